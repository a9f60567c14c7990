// RST_* exports: the Rhinestones engine as plain C functions. No exception
// leaves them; a fault inside becomes the refusal result.
#include "host/fill/rst_exports.h"

#include <limits>

#include "engine/portable/guarded.h"
#include "host/fill/rhinestone.h"

using qne::Guarded;
using qkfill::RhinestoneEngine;
using qkfill::StoneItem;
using qkfill::TheRhinestones;

namespace {

// True only for an index from 0 to count - 1; a negative i fails before the cast, so it can never
// wrap to a huge size_t.
bool InRange(std::size_t count, int i) { return i >= 0 && static_cast<std::size_t>(i) < count; }

}  // namespace

extern "C" {

int RST_Begin() {
    // Any exception from BeginRhinestones comes back as RST_REFUSED (0) instead of crossing the C
    // boundary.
    return Guarded(RST_REFUSED, []() -> int {
        qkfill::BeginRhinestones(TheRhinestones());
        return RST_OK;
    });
}

void RST_End() { qkfill::EndRhinestones(TheRhinestones()); }

int RST_AddRing(const double* xy, int n) {
    // A throw while the ring is added gives RST_FAILED; otherwise the engine's own result passes
    // through.
    return Guarded(RST_FAILED, [&]() -> int { return qkfill::AddStoneRing(TheRhinestones(), xy, n); });
}

int RST_SetStone(double diameter, double gap, double rowGap, double hole) {
    return qkfill::SetStone(TheRhinestones(), diameter, gap, rowGap, hole);
}

int RST_SetLayout(unsigned mode, int rows, int keepInside, double edgePad, int stagger, int maxStones) {
    return qkfill::SetStoneLayout(TheRhinestones(), mode, rows, keepInside, edgePad, stagger, maxStones);
}

int RST_Run() {
    // A run that fails part-way puts the last results back itself.
    return Guarded(RST_FAILED, []() -> int { return qkfill::RunRhinestones(TheRhinestones()); });
}

int RST_Count() { return static_cast<int>(TheRhinestones().results.size()); }

// Reads stone i of the last results. Each out-pointer that is null is skipped, so a caller may ask
// for any subset of the fields. An index out of range returns 0 and writes nothing.
int RST_Get(int i, double* x, double* y, double* cutDiameter, int* row, double* angleDeg) {
    const RhinestoneEngine& e = TheRhinestones();
    if (!InRange(e.results.size(), i)) {
        return 0;
    }
    const StoneItem& s = e.results[static_cast<std::size_t>(i)];
    if (x != nullptr) {
        *x = s.x;
    }
    if (y != nullptr) {
        *y = s.y;
    }
    if (cutDiameter != nullptr) {
        *cutDiameter = s.cutDiameter;
    }
    if (row != nullptr) {
        *row = s.row;
    }
    if (angleDeg != nullptr) {
        *angleDeg = s.angle;
    }
    return 1;
}

int RST_Rows() { return static_cast<int>(TheRhinestones().stonesPerRow.size()); }

int RST_RowCount(int i) {
    const RhinestoneEngine& e = TheRhinestones();
    // An index out of range gives 0, which a caller cannot tell from an empty row.
    return InRange(e.stonesPerRow.size(), i) ? e.stonesPerRow[static_cast<std::size_t>(i)] : 0;
}

int RST_Rejected() {
    const int64_t r = TheRhinestones().rejected;
    // The 64-bit count is clamped rather than wrapped when narrowed: 3000000000 reads as
    // 2147483647.
    return r > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(r);
}

int RST_LastMs() { return TheRhinestones().lastMs; }

double RST_OutlineLength() { return TheRhinestones().outline.length; }

double RST_ShapeArea() { return TheRhinestones().outline.area; }

double RST_AutoPitch() { return TheRhinestones().autoPitchMin; }

double RST_AutoPitchMax() { return TheRhinestones().autoPitchMax; }

double RST_AutoAngle() { return TheRhinestones().autoAngle; }

int RST_Version() { return 1; }
}
