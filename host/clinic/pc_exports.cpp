// The PC_* and PC_Ov* exports: thin wrappers over the two engines, each on
// one process-wide state. No exception leaves an export: a failure gives the
// export's "nothing" answer.
#include "host/clinic/pc_exports.h"

#include <memory>

#include "engine/portable/guarded.h"
#include "host/clinic/check_engine.h"
#include "host/clinic/overlap_engine.h"

using qne::Guarded;

namespace {

// Each state lives from its Begin to its End or to the next Begin. While a pointer is null there
// is no session, and each export that checks for one gives its nothing answer instead.
std::unique_ptr<qkclinic::CheckEngineState> g_check;
std::unique_ptr<qkclinic::OverlapState> g_overlap;

// Null when there is no check session or i is outside the shapes; PC_ShapeId and PC_Metrics turn
// that into -1 and 0.
const qkclinic::CheckShape* ShapeAt(int i) {
    if (!g_check || i < 0 || static_cast<size_t>(i) >= g_check->shapes.size()) return nullptr;
    return &g_check->shapes[static_cast<size_t>(i)];
}

// The overlap counterpart of ShapeAt, behind PC_OvIsDead and PC_OvPathId.
const qkclinic::OverlapPath* PathAt(int i) {
    if (!g_overlap || i < 0 || static_cast<size_t>(i) >= g_overlap->paths.size()) return nullptr;
    return &g_overlap->paths[static_cast<size_t>(i)];
}

}  // namespace

extern "C" {

int PC_Version() { return 1; }

int PC_Begin(double joinTol) {
    return Guarded(PC_REFUSED, [&]() -> int {
        // The old state is freed before the new one is made, so if allocation throws, g_check
        // stays null and later calls answer as with no session rather than using stale shapes.
        // PC_OvBegin does the same.
        g_check.reset();
        auto st = std::make_unique<qkclinic::CheckEngineState>();
        st->joinTol = qkclinic::NormalisedJoinTol(joinTol);
        g_check = std::move(st);
        return PC_OK;
    });
}

void PC_End() { g_check.reset(); }

int PC_AddShape(int id, const double* xy, const int* pointCounts, const int* closedFlags, int subPathCount) {
    if (!g_check) return PC_FAILED;
    return Guarded(PC_FAILED, [&]() -> int {
        return qkclinic::AddCheckShape(*g_check, id, xy, pointCounts, closedFlags, subPathCount);
    });
}

int PC_ShapeCount() { return g_check ? static_cast<int>(g_check->shapes.size()) : 0; }

int PC_ShapeId(int i) {
    const qkclinic::CheckShape* s = ShapeAt(i);
    return s ? s->id : -1;
}

int PC_Classify(int i, int byStoredFlagOnly) {
    if (!g_check) return PC_CLASS_NONE;
    return qkclinic::ClassifyShape(*g_check, i, byStoredFlagOnly != 0);
}

// The out-values are written for any valid index, an empty shape included, so only the return
// value tells whether the shape has geometry; width and height are the extents of its box.
int PC_Metrics(int i, double* closedArea, double* length, double* width, double* height, int* openCount,
               int* closedCount) {
    const qkclinic::CheckShape* s = ShapeAt(i);
    if (!s) return 0;
    if (closedArea) *closedArea = s->closedArea;
    if (length) *length = s->length;
    if (width) *width = s->box.maxX - s->box.minX;
    if (height) *height = s->box.maxY - s->box.minY;
    if (openCount) *openCount = s->openCount;
    if (closedCount) *closedCount = s->closedCount;
    return s->empty ? 0 : 1;
}

int PC_FindDuplicates(int samePlace, double tol) {
    if (!g_check) return 0;
    return Guarded(
        0, [&]() -> int { return qkclinic::FindDuplicates(*g_check, samePlace != 0, tol); },
        [] { g_check->groupOf.clear(); });  // reads as "no groups"
}

// Also -1 before any FindDuplicates run and after a failed one, since groupOf is then empty.
int PC_GroupOf(int i) {
    if (!g_check || i < 0 || static_cast<size_t>(i) >= g_check->groupOf.size()) return -1;
    return g_check->groupOf[static_cast<size_t>(i)];
}

int PC_FindIntersections(int betweenShapes, int selfCrossings, double tol) {
    if (!g_check) return 0;
    return Guarded(
        0,
        [&]() -> int { return qkclinic::FindIntersections(*g_check, betweenShapes != 0, selfCrossings != 0, tol); },
        [] {
            // Cleared together so that PC_HitCount and PC_Overflowed then read 0 and no hits from
            // an earlier search are left behind.
            g_check->hits.clear();
            g_check->overflow = 0;
        });
}

int PC_HitCount() { return g_check ? static_cast<int>(g_check->hits.size()) : 0; }

int PC_GetHit(int i, double* x, double* y, int* kind) {
    if (!g_check || i < 0 || static_cast<size_t>(i) >= g_check->hits.size()) return 0;
    const qkclinic::CheckHit& h = g_check->hits[static_cast<size_t>(i)];
    if (x) *x = h.x;
    if (y) *y = h.y;
    if (kind) *kind = h.kind;
    return 1;
}

int PC_Overflowed() { return g_check && g_check->overflow ? 1 : 0; }

int PC_SegCount() { return g_check ? static_cast<int>(g_check->edges.size()) : 0; }

int PC_OvBegin() {
    return Guarded(PC_REFUSED, []() -> int {
        g_overlap.reset();
        g_overlap = std::make_unique<qkclinic::OverlapState>();
        return PC_OK;
    });
}

void PC_OvEnd() { g_overlap.reset(); }

int PC_OvAddPath(int id, const double* xy, int pointCount, int closed, int eligible, double length) {
    if (!g_overlap) return PC_FAILED;
    return Guarded(PC_FAILED, [&]() -> int {
        return qkclinic::AddOverlapPath(*g_overlap, id, xy, pointCount, closed != 0, eligible != 0, length);
    });
}

int PC_OvRun(double tol) {
    if (!g_overlap) return 0;
    return Guarded(
        0, [&]() -> int { return qkclinic::RunOverlap(*g_overlap, tol); },
        [] {
            // Every path is revived and partial is zeroed, so a failed run marks nothing dead, in
            // line with its return of 0.
            for (qkclinic::OverlapPath& p : g_overlap->paths) p.dead = false;
            g_overlap->partial = 0;
        });
}

// Returns 0 for a bad index as well as for a live path, so callers check the index against
// PC_OvPathCount.
int PC_OvIsDead(int i) {
    const qkclinic::OverlapPath* p = PathAt(i);
    return p && p->dead ? 1 : 0;
}

int PC_OvPathCount() { return g_overlap ? static_cast<int>(g_overlap->paths.size()) : 0; }

int PC_OvPathId(int i) {
    const qkclinic::OverlapPath* p = PathAt(i);
    return p ? p->id : -1;
}

int PC_OvPartial() { return g_overlap ? g_overlap->partial : 0; }

}  // extern "C"
