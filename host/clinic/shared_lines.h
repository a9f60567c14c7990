// Shared-line cutting on plain curve records: where straight edges of two
// shapes drawn in one outline style lie on one another, the stretch is cut
// from the later shape so that a blade runs along it once. Platform-free;
// win/shared_line_commands.cpp reads the records from the document and
// writes the rewritten ones back. Coordinates are millimetres.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/framework/curve_record.h"

namespace qkclinic {

using qkfw::CurveInfoRecord;

// One shape read for cutting: its whole curve and its outline style.
struct CurveShape {
    std::vector<CurveInfoRecord> records;
    std::int32_t styleKey = 0;
};

// A straight segment of a CurveShape: element is the index of the line
// point that ends it.
struct StraightEdge {
    int shape = 0;
    int element = 0;
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};

// A stretch to remove from one straight segment, as fractions from its
// start node; keeper is the shape whose edge draws the stretch on.
struct LineCut {
    int shape = 0;
    int element = 0;
    double t0 = 0.0, t1 = 0.0;
    int keeper = -1;
};

struct SharedLineResult {
    std::vector<LineCut> raw;   // one per coinciding pair, with its keeper
    std::vector<LineCut> cuts;  // raw sorted and merged (keeper -1)
    double sharedLength = 0.0;
    double straightLength = 0.0;
};

// The outline style as read from a shape; fields that could not be read
// keep 0. A width that is not finite or does not fit counts as 0.
struct OutlineStyleValues {
    bool hasOutline = false;
    double width = 0.0;
    std::int32_t type = 0;
    std::int32_t color = 0;
    bool withFill = false;
    std::int32_t fillType = 0;
    std::int32_t fillColor = 0;  // used for a uniform fill (type 1) only
};

// A tolerance from outside, at least 1e-6; one that is not finite reads as 1e-6.
double SmallestTolerance(double tol);

// 17, then x 31 + each value in 32-bit arithmetic that wraps.
std::int32_t StyleKeyOf(const OutlineStyleValues& v);

// Every straight segment of every usable sub-path (open ones, and closed
// ones that end on their start), with the total of their lengths.
std::vector<StraightEdge> CollectStraightEdges(const std::vector<CurveShape>& shapes, double& straightLength);

// The coinciding stretches, at least minLength long, within tol of each
// other's lines, between shapes of one style; each cut goes to the shape
// later in the list. tol and minLength come bounded by the caller.
SharedLineResult SolveSharedLines(const std::vector<CurveShape>& shapes, double tol, double minLength);

// Sorted by shape, element and t0, overlapping and touching stretches of
// one segment joined; the keepers are dropped.
std::vector<LineCut> MergeCuts(std::vector<LineCut> cuts);

// The length of the cuts of one shape's records (fractions times the
// length of each cut's segment).
double CutLength(const std::vector<CurveInfoRecord>& records, std::span<const LineCut> cuts);

// The two ends of a cut's stretch on its segment; false when the cut's
// element is no line point of the records.
bool CutEnds(const std::vector<CurveInfoRecord>& records, const LineCut& cut, double& x0, double& y0, double& x1,
             double& y1);

// The records with the merged cuts of this shape removed: each sub-path
// with a cut becomes open pieces (at least two records and minPiece long),
// a closed one starting after its first cut; others stay as they are. Empty
// when nothing of the shape is left to draw.
std::vector<CurveInfoRecord> RewriteCurve(const std::vector<CurveInfoRecord>& records, std::span<const LineCut> cuts,
                                          double minPiece);

// The same count, and each record of the same element type within tol in x and y.
bool SameCurveRecords(const std::vector<CurveInfoRecord>& a, const std::vector<CurveInfoRecord>& b, double tol);

}  // namespace qkclinic
