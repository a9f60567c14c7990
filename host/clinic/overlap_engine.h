// Path Clinic's overlap engine: finds paths drawn wholly by other paths.
// Paths are judged shortest first and a dead path covers nothing, so of two
// identical paths exactly one dies. Pure geometry in millimetres; one calling
// thread, no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/portable/cell_lists.h"
#include "engine/portable/geom_types.h"

namespace qkclinic {

inline constexpr int kMaxCoverIntervals = 512;

struct OverlapPath {
    int32_t id = 0;
    bool closed = false;
    bool eligible = false;
    bool dead = false;
    double length = 0.0;  // the testing order
    std::vector<double> xs;
    std::vector<double> ys;
};

struct OverlapSegment : qne::Segment {
    int32_t path = 0;
};

struct OverlapState {
    std::vector<OverlapPath> paths;
    std::vector<OverlapSegment> segments;
    // Grid over the segments: each segment listed in every cell of its box.
    qne::CellGrid grid;
    std::vector<int64_t> cellStart;  // per cell plus one
    std::vector<int32_t> cellItems;  // segment indices
    int32_t partial = 0;
    // Per-query visit marks, so a segment listed in several cells counts once.
    std::vector<uint32_t> visitMark;
    uint32_t visitStamp = 0;
};

// Adds a path; -1 for null points or fewer than 2 of them.
int AddOverlapPath(OverlapState& st, int id, const double* xy, int pointCount, bool closed,
                   bool eligible, double length);

void BuildOverlapGrid(OverlapState& st, double tol);

// True when segment a-b of path p lies, within tol, on live segments of other paths.
bool CoveredByOthers(OverlapState& st, int p, double ax, double ay, double bx, double by, double tol);

// Marks dead paths; returns how many died.
int RunOverlap(OverlapState& st, double tol);

}  // namespace qkclinic
