// What each Path Clinic command picks from a scan: the shapes to select or
// delete, by scan index, and the counts its message tells. Platform-free;
// the commands (win/pch_commands.cpp) act on the document with the result.
#pragma once

#include <vector>

#include "host/clinic/check_engine.h"
#include "host/clinic/clinic_scan.h"

namespace qkclinic {

struct ClassPick {
    std::vector<int> chosen;  // shapes of the class, in scan order
    int mixed = 0;            // shapes with open and closed sub-paths, whatever the class asked
};

// cls: PC_CLASS_OPEN, PC_CLASS_CLOSED or PC_CLASS_MIXED.
ClassPick PickByClass(const CheckEngineState& st, int cls, bool byStoredFlagOnly);

struct SizeQuery {
    bool byArea = false;  // closed shapes only (ignored when byLength)
    bool under = false;   // below the limit, else above; both strict
    double areaLimit = 0.0;
    bool byLength = false;  // length instead of closed area
    double lengthLimit = 0.0;
};

// Readable shapes whose length or closed area lies strictly under or over
// the limit; a NaN never selects.
std::vector<int> PickBySize(const CheckEngineState& st, const SizeQuery& q);

struct DuplicatePick {
    std::vector<int> chosen;  // every copy but the first met of its group
    int groups = 0;           // groups met (the originals left out)
};

// After FindDuplicates on st: walks keepOrder (see KeepOrder).
DuplicatePick PickDuplicates(const CheckEngineState& st, const std::vector<int>& keepOrder);

struct OverlapPick {
    std::vector<int> found;  // shapes whose every sub-path is drawn wholly by others, in scan order
    int curved = 0;          // sub-paths left out as curves
};

// Runs the overlap engine over the scan with tol (<= 0 or not finite: 0.001).
OverlapPick PickDrawnTwice(const std::vector<ScannedShape>& shapes, double tol);

// The tolerance the overlap command works with.
double OverlapTolerance(double tol);

}  // namespace qkclinic
