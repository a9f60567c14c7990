// RCF_* exports: the Random Circles engine as plain C functions. No
// exception leaves them; a fault inside becomes the refusal result.
#include "host/fill/rcf_exports.h"

#include <limits>

#include "engine/portable/guarded.h"
#include "host/fill/random_fill.h"

using qne::Guarded;
using qkfill::FillItem;
using qkfill::RandomFillEngine;
using qkfill::TheRandomFill;

namespace {

// A negative index is refused before the cast to size_t, where -1 would otherwise become a huge
// value and the length test would read it wrongly.
bool InRange(const std::size_t count, int i) { return i >= 0 && static_cast<std::size_t>(i) < count; }

}  // namespace

extern "C" {

// Gives RCF_OK after the reset; RCF_REFUSED comes back only when Guarded catches a fault in the
// reset.
int RCF_Begin() {
    return Guarded(RCF_REFUSED, []() -> int {
        qkfill::BeginRandomFill(TheRandomFill());
        return RCF_OK;
    });
}

void RCF_End() { qkfill::EndRandomFill(TheRandomFill()); }

// Area rings and element rings go to two separate lists of the same engine. AddFillRing's -1 has
// the same value as RCF_FAILED.
int RCF_AddRing(const double* xy, int n) {
    return Guarded(RCF_FAILED, [&]() -> int {
        RandomFillEngine& e = TheRandomFill();
        return qkfill::AddFillRing(e, e.areaRings, xy, n);
    });
}

int RCF_AddElemRing(const double* xy, int n) {
    return Guarded(RCF_FAILED, [&]() -> int {
        RandomFillEngine& e = TheRandomFill();
        return qkfill::AddFillRing(e, e.elementRings, xy, n);
    });
}

int RCF_SetSizes(double a, double b, int count) {
    return Guarded(RCF_REFUSED, [&]() -> int { return qkfill::SetFillSizes(TheRandomFill(), a, b, count); });
}

int RCF_SetOptions(double gap, double edgePad, int keepInside, int evenMix, int rotate, int tries, int seed,
                   int maxItems) {
    return qkfill::SetFillOptions(TheRandomFill(), gap, edgePad, keepInside, evenMix, rotate, tries, seed,
                                  maxItems);
}

int RCF_Run() {
    return Guarded(RCF_FAILED, []() -> int { return qkfill::RunRandomFill(TheRandomFill()); });
}

// Reads the results of the last run. These stay readable after RCF_End, and they are empty after
// RCF_Begin until RCF_Run has run.
int RCF_Count() { return static_cast<int>(TheRandomFill().results.size()); }

// Each out-pointer is written only when it is non-null. An index out of range writes nothing.
int RCF_Get(int i, double* x, double* y, double* size, double* angleDeg) {
    const RandomFillEngine& e = TheRandomFill();
    if (!InRange(e.results.size(), i)) {
        return 0;
    }
    const FillItem& it = e.results[static_cast<std::size_t>(i)];
    if (x) *x = it.x;
    if (y) *y = it.y;
    if (size) *size = it.size;
    if (angleDeg) *angleDeg = it.angle;
    return 1;
}

// StepSize and StepCount each check their index against their own vector (sizes and usage), so a
// length that differs from RCF_Steps gives 0 and never an out-of-range read.
int RCF_Steps() { return static_cast<int>(TheRandomFill().sizes.size()); }

double RCF_StepSize(int i) {
    const RandomFillEngine& e = TheRandomFill();
    return InRange(e.sizes.size(), i) ? e.sizes[static_cast<std::size_t>(i)] : 0.0;
}

int RCF_StepCount(int i) {
    const RandomFillEngine& e = TheRandomFill();
    return InRange(e.usage.size(), i) ? e.usage[static_cast<std::size_t>(i)] : 0;
}

double RCF_ContainerArea() { return TheRandomFill().outline.area; }

double RCF_Coverage() { return TheRandomFill().coverage; }

// The count is kept in 64 bits; the 32-bit result saturates.
int RCF_Darts() {
    const int64_t d = TheRandomFill().darts;
    return d > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(d);
}

int RCF_LastMs() { return TheRandomFill().lastMs; }

int RCF_ElemInfo(double* w, double* h) {
    const RandomFillEngine& e = TheRandomFill();
    if (w) *w = e.elementWidth;
    if (h) *h = e.elementHeight;
    return e.elementPresent ? 1 : 0;
}

// A constant the caller can test before relying on this set of exports.
int RCF_Version() { return 1; }

}  // extern "C"
