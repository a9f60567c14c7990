// Random Circles engine: fills one closed area (rings combined even-odd)
// with non-overlapping items of a few quantised sizes by dart throwing.
// Pure geometry on doubles in millimetres; one process-wide instance behind
// the RCF_* exports; not re-entrant. The layout depends only on the rings,
// sizes, options and seed, and is the same on every platform.
#pragma once

#include <cstdint>
#include <vector>

#include "host/fill/outline.h"
#include "host/fill/rcf_exports.h"

namespace qkfill {

struct FillItem {
    double x = 0.0;  // centre, mm
    double y = 0.0;
    double size = 0.0;       // circle diameter, or the larger side of an element copy
    double angle = 0.0;      // degrees; 0 when not rotated
    double clearance = 0.0;  // size x radius factor
};

// Placed items for the clearance query. The sizes fall into classes whose
// clearances lie within a factor of two of each other, and each class has
// its own grid with cells sized for its items, so small items among large
// ones cost a dart no more than items of one size. The reference frame is
// the single grid the query is defined on (cells of at least the largest
// clearance plus the gap): an item counts for a point only when its frame
// cell lies within `reach` cells of the point's.
struct ItemClassGrid : qne::CellGrid {
    double clearance = 0.0;  // the largest clearance radius in the class
    int32_t items = 0;
    std::vector<int32_t> head;  // newest item per cell, -1 for none
};

struct PlacedItemIndex {
    qne::CellGrid frame;
    int32_t reach = 1;
    std::vector<int32_t> classOf;        // per size index
    std::vector<ItemClassGrid> classes;  // ascending clearance
    std::vector<int32_t> next;           // per item: the next older item of its cell
    std::vector<int32_t> frameCell;      // per item: frame column and row
};

struct RandomFillEngine {
    bool begun = false;
    std::vector<Ring> areaRings;
    std::vector<Ring> elementRings;
    Outline outline;  // segments, box, area and both indexes of the area rings
    bool elementPresent = false;
    double elementWidth = 0.0;
    double elementHeight = 0.0;
    double elementRefSize = 0.0;
    double elementArea = 0.0;
    double radiusFactor = 0.5;
    std::vector<double> sizes;  // ascending
    std::vector<int32_t> usage;
    double gap = 0.0;
    double edgePad = 0.0;
    bool keepInside = true;
    bool evenMix = true;
    bool rotate = false;
    int32_t tries = 8;
    int32_t seed = 1;
    int32_t maxItems = RCF_MAX_ITEMS;
    PlacedItemIndex placed;
    std::vector<FillItem> results;
    uint64_t s0 = 0;
    uint64_t s1 = 0;
    int32_t lastMs = 0;
    int64_t darts = 0;  // 64 bits: the largest settings throw more than 2^31
    double coverage = 0.0;
};

// xorshift128+ on the engine's s0, s1, seeded from a 32-bit seed.
void SeedGenerator(RandomFillEngine& e, int32_t seed);
uint64_t NextRandom(RandomFillEngine& e);
double NextUniform(RandomFillEngine& e);                // [0, 1), 53 bits
uint64_t NextPick(RandomFillEngine& e, uint64_t count);  // 0 .. count - 1; 0 when count is 0

// The process-wide instance the exports work on.
RandomFillEngine& TheRandomFill();

// Reset to the state after Begin, begun set.
void BeginRandomFill(RandomFillEngine& e);
void EndRandomFill(RandomFillEngine& e);
// Ring index from 0, or -1 (not begun, fewer than 3 points, a non-finite coordinate).
int32_t AddFillRing(RandomFillEngine& e, std::vector<Ring>& list, const double* xy, int32_t n);
// Number of sizes, or 0 when refused (list kept).
int32_t SetFillSizes(RandomFillEngine& e, double a, double b, int32_t count);
// 1, or 0 when not begun or gap / edgePad is not finite (options kept).
int32_t SetFillOptions(RandomFillEngine& e, double gap, double edgePad, int32_t keepInside, int32_t evenMix,
                       int32_t rotate, int32_t tries, int32_t seed, int32_t maxItems);
// Items placed, or -1.
int32_t RunRandomFill(RandomFillEngine& e);

// The clock-derived value that stands in for seed 0.
int32_t ClockSeed();

}  // namespace qkfill
