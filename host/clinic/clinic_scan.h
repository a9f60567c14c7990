// What Path Clinic's scan keeps of each shape it read, and how that is
// handed to the check and overlap engines. Platform-free: the scan itself
// (win/clinic_session.h) fills these records from the document; everything
// here works on plain numbers in millimetres.
#pragma once

#include <string>
#include <vector>

#include "host/clinic/check_engine.h"
#include "host/clinic/overlap_engine.h"

namespace qkclinic {

// ScanOptions: the bit set every scanning command takes; other bits are ignored.
inline constexpr int kScanLookInsideGroups = 1;
inline constexpr int kScanSelectionOnly = 2;
inline constexpr int kScanUngroupFirst = 4;

// The check engine's join tolerance for every command but class selection.
inline constexpr double kScanJoinTol = 0.05;

struct ScannedSubPath {
    // x0, y0, x1, y1, ... in document millimetres: at least two points, no two
    // consecutive ones equal, and a closed sub-path of three or more points
    // does not repeat its first point at the end.
    std::vector<double> points;
    bool closed = false;
    double hostLength = -1.0;  // the program's own length; -1 when unreadable
    bool closedRead = true;    // false: the program would not give the flag (read as open)
};

// One scanned shape; its index in the scan is also its index in the engines.
// The reference to the shape in the document is kept beside it by the scan.
struct ScannedShape {
    std::vector<ScannedSubPath> subPaths;
    bool unreadable = false;  // nothing could be read (no copy, no curve, no points)
};

// Keeps the first point and each later one that differs from the last kept
// point (exactly; NaN counts as different); a closed run of three or more
// then loses a last point equal to the first. Fewer than two points: unchanged.
void DropRepeatedPoints(std::vector<double>& points, bool closed);

// Restarts st with joinTol (a negative one gives the engine's default) and
// adds every scanned shape in scan order, unreadable ones as empty shapes,
// so that engine index = scan index.
void FeedCheckEngine(CheckEngineState& st, const std::vector<ScannedShape>& shapes, double joinTol);

// Adds the sub-paths of shapes[scanIndex] to the overlap engine, appending
// scanIndex to pathOwners per path (engine path index -> scan index) and
// counting them in pathCounts[scanIndex]. A sub-path whose flattened length
// falls short of the program's length by more than polyLength x 1e-6 + tol
// (a curve) is added as not eligible. Returns how many were not eligible.
int FeedOverlapEngine(OverlapState& st, int scanIndex, const ScannedShape& shape, double tol,
                      std::vector<int>& pathOwners, std::vector<int>& pathCounts);

// The order in which duplicate copies are met, so that the first copy met
// of each group stays: layers by first appearance from the last scanned shape
// back, within each its shapes from the last back, sorted by z-order (larger
// first, stably) when every z-order on that layer read as 1 or more.
// zOrder and layerName have one entry per scanned shape.
std::vector<int> KeepOrder(const std::vector<int>& zOrder, const std::vector<std::wstring>& layerName);

}  // namespace qkclinic
