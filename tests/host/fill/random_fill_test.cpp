// Random Circles engine through its RCF_* exports: refusals and clamps,
// layouts checked by brute force, determinism, termination, and the
// generator against reference values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "host/fill/random_fill.h"
#include "host/fill/rcf_exports.h"
#include "tests/support/digest.h"
#include "tests/support/geometry.h"

namespace {

using qktest::BruteInside;
using qktest::BruteNearest;
using qktest::Rect;
using qktest::Reversed;
using qktest::Ring;
using qktest::TestRng;

// Passes the ring through the shared flattening helper to RCF_AddRing. The tests below read the
// result as the new ring's index (0, then 1) or as -1 when the ring is refused.
int AddRing(const Ring& r) { return qktest::AddFlatRing(RCF_AddRing, r); }

// Does the same for the element outline, which goes to RCF_AddElemRing instead of the container.
int AddElemRing(const Ring& r) { return qktest::AddFlatRing(RCF_AddElemRing, r); }

// Holds one placed item as RCF_Get reports it. The defaulted equality compares all four doubles
// with ==, so two layouts count as equal only when every coordinate, size and angle matches
// exactly.
struct Item {
    double x, y, size, angle;
    bool operator==(const Item&) const = default;
};

// Sizes the vector from the first RCF_Count and reads each index in order. Every read must report
// 1, so a failed fetch shows up as a test failure instead of a zeroed item.
std::vector<Item> Items() {
    std::vector<Item> out(static_cast<std::size_t>(RCF_Count()));
    for (int i = 0; i < RCF_Count(); ++i) {
        Item& it = out[static_cast<std::size_t>(i)];
        EXPECT_EQ(RCF_Get(i, &it.x, &it.y, &it.size, &it.angle), 1);
    }
    return out;
}

// FNV-1a over the bit patterns of every item, in placement order.
uint64_t LayoutHash(const std::vector<Item>& items) {
    qktest::Fnv1a h;
    // Each item feeds x, y, size and angle in that order, so reordering these values would change
    // every reference hash below.
    for (const Item& it : items)
        for (double v : {it.x, it.y, it.size, it.angle}) h.Add(v);
    return h.value();
}

// Every run begins afresh and ends, as the Random Circles action does.
class RandomFill : public ::testing::Test {
protected:
    // ASSERT here stops the test at once when the engine cannot start, so no test body runs
    // against a stale engine.
    void SetUp() override { ASSERT_EQ(RCF_Begin(), 1); }
    // TearDown still runs after a failed assertion, so every test leaves the engine ended.
    void TearDown() override { RCF_End(); }
};

TEST_F(RandomFill, RingsAreCopiedWithoutTheirClosingPointAndRefusedWhenShort) {
    const double closed3[] = {0, 0, 5, 0, 0, 0};
    // The ring in closed3 has three points and its last point repeats the first.
    EXPECT_EQ(RCF_AddRing(closed3, 3), -1);  // two points remain
    const double closed4[] = {0, 0, 5, 0, 5, 5, 0, 0};
    // Four points whose last repeats the first are stored as three, as the next two checks
    // confirm.
    EXPECT_EQ(RCF_AddRing(closed4, 4), 0);
    ASSERT_EQ(qkfill::TheRandomFill().areaRings.size(), 1u);
    EXPECT_EQ(qkfill::TheRandomFill().areaRings[0].size(), 3u);
    // The last point differs from the first by 1e-12. It is not taken as a closing point, so all
    // four points are kept.
    const double nearlyClosed[] = {0, 0, 5, 0, 5, 5, 0, 1e-12};
    EXPECT_EQ(RCF_AddRing(nearlyClosed, 4), 1);
    EXPECT_EQ(qkfill::TheRandomFill().areaRings[1].size(), 4u);
    // A null array, a count below three and a negative count are each refused.
    EXPECT_EQ(RCF_AddRing(nullptr, 4), -1);
    EXPECT_EQ(RCF_AddRing(closed4, 2), -1);
    EXPECT_EQ(RCF_AddRing(closed4, -7), -1);
    // Element rings follow the same rules: a closed square is accepted and the two-point ring is
    // refused.
    EXPECT_EQ(RCF_AddElemRing(closed4, 4), 0);
    EXPECT_EQ(RCF_AddElemRing(closed3, 3), -1);
    // After RCF_End, both ring exports refuse and both setters report 0, their refusal value.
    RCF_End();
    EXPECT_EQ(RCF_AddRing(closed4, 4), -1);
    EXPECT_EQ(RCF_AddElemRing(closed4, 4), -1);
    EXPECT_EQ(RCF_SetSizes(1, 2, 2), 0);
    EXPECT_EQ(RCF_SetOptions(0, 0, 1, 1, 0, 8, 1, 0), 0);
}

TEST_F(RandomFill, NonFiniteInputIsRefusedAndNothingIsStored) {
    // Each bad ring puts one non-finite value (NaN, +inf or -inf) at a different coordinate. Every
    // ring is tried against both exports.
    const double bad[][6] = {{0, 0, NAN, 0, 5, 5}, {0, 0, 5, 0, 5, INFINITY}, {-INFINITY, 0, 5, 0, 5, 5}};
    for (const auto& xy : bad) {
        EXPECT_EQ(RCF_AddRing(xy, 3), -1);
        EXPECT_EQ(RCF_AddElemRing(xy, 3), -1);
    }
    EXPECT_TRUE(qkfill::TheRandomFill().areaRings.empty());
    EXPECT_TRUE(qkfill::TheRandomFill().elementRings.empty());

    // Builds the list 1, 2, 3. The refused calls that follow must leave it in place, which the
    // last two checks show.
    ASSERT_EQ(RCF_SetSizes(1, 3, 3), 3);
    EXPECT_EQ(RCF_SetSizes(NAN, 3, 3), 0);
    EXPECT_EQ(RCF_SetSizes(1, INFINITY, 3), 0);
    EXPECT_EQ(RCF_SetSizes(-INFINITY, 2, 3), 0);
    EXPECT_EQ(RCF_Steps(), 3);
    EXPECT_EQ(RCF_StepSize(2), 3.0);

    // Stores seed 7 first. The refused calls pass seed 9, so any partial write on refusal would
    // show in the seed check.
    ASSERT_EQ(RCF_SetOptions(0.5, 0.25, 1, 1, 0, 8, 7, 100), 1);
    EXPECT_EQ(RCF_SetOptions(NAN, 0, 1, 1, 0, 8, 9, 100), 0);
    EXPECT_EQ(RCF_SetOptions(0, INFINITY, 1, 1, 0, 8, 9, 100), 0);
    EXPECT_EQ(qkfill::TheRandomFill().gap, 0.5);
    EXPECT_EQ(qkfill::TheRandomFill().edgePad, 0.25);
    EXPECT_EQ(qkfill::TheRandomFill().seed, 7);
}

TEST_F(RandomFill, SizeListsFromEndsAndCount) {
    struct Case {
        double a, b;
        int count;
        std::vector<double> sizes;
    };
    // The cases show sizes spread evenly and ascending between the two ends, whichever end is
    // larger. For example, 10, 2, 5 gives a step of (10 - 2) / 4 = 2, so 2, 4, 6, 8, 10. An end of
    // zero or below leaves the other end repeated (0, 5 and -4, 6). A count of one or less gives
    // only the larger end.
    const std::vector<Case> cases = {
        {10, 2, 5, {2, 4, 6, 8, 10}}, {0, 5, 3, {5, 5, 5}}, {1, 5, 1, {5}},  {3, 3, 2, {3, 3}},
        {-4, 6, 2, {6, 6}},           {1, 5, 0, {5}},       {1, 5, -9, {5}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RCF_SetSizes(c.a, c.b, c.count), static_cast<int>(c.sizes.size())) << c.a << " " << c.b;
        ASSERT_EQ(RCF_Steps(), static_cast<int>(c.sizes.size()));
        for (int i = 0; i < RCF_Steps(); ++i) {
            EXPECT_DOUBLE_EQ(RCF_StepSize(i), c.sizes[static_cast<std::size_t>(i)]) << c.a << " " << c.b << " " << i;
            // A new list starts every step's placed count at zero.
            EXPECT_EQ(RCF_StepCount(i), 0);
        }
    }
    // A count of 1000 is cut to 256 steps. Indices outside 0..255 read as size 0 and count 0.
    ASSERT_EQ(RCF_SetSizes(1, 5, 1000), 256);
    EXPECT_EQ(RCF_StepSize(0), 1.0);
    EXPECT_EQ(RCF_StepSize(255), 5.0);
    EXPECT_EQ(RCF_StepSize(256), 0.0);
    EXPECT_EQ(RCF_StepSize(-1), 0.0);
    EXPECT_EQ(RCF_StepCount(256), 0);
    // A list that cannot be made leaves the previous one.
    EXPECT_EQ(RCF_SetSizes(-3, -1, 4), 0);
    // Two ends at zero leave nothing positive to spread, so the call is refused like the negative
    // pair.
    EXPECT_EQ(RCF_SetSizes(0, 0, 4), 0);
    EXPECT_EQ(RCF_SetSizes(1, 1.797e308, 3), 0) << "its steps overflow";
    // These checks confirm that the 256-step list from the clamped call survives all three
    // refusals.
    EXPECT_EQ(RCF_Steps(), 256);
    EXPECT_EQ(RCF_StepSize(255), 5.0);
}

TEST_F(RandomFill, OptionsAreClamped) {
    const qkfill::RandomFillEngine& e = qkfill::TheRandomFill();
    // Negative gap and pad become 0, and any nonzero flag (5 here) reads as true. Tries of 0
    // becomes 8, and maxItems 0 becomes the default 300000.
    ASSERT_EQ(RCF_SetOptions(-1, -2, 0, 0, 5, 0, 3, 0), 1);
    EXPECT_EQ(e.gap, 0.0);
    EXPECT_EQ(e.edgePad, 0.0);
    EXPECT_FALSE(e.keepInside);
    EXPECT_FALSE(e.evenMix);
    EXPECT_TRUE(e.rotate);
    EXPECT_EQ(e.tries, 8);
    EXPECT_EQ(e.maxItems, 300000);
    // Flags of -1 and 7 both read as true, tries of 5000 is cut to 4096, and a negative maxItems
    // also gives the default.
    ASSERT_EQ(RCF_SetOptions(1, 2, -1, 7, 0, 5000, 3, -5), 1);
    EXPECT_TRUE(e.keepInside);
    EXPECT_TRUE(e.evenMix);
    EXPECT_FALSE(e.rotate);
    EXPECT_EQ(e.tries, 4096);
    EXPECT_EQ(e.maxItems, 300000);
    // The seed is stored unchanged even at INT_MIN, while INT_MAX for maxItems is cut to
    // RCF_MAX_ITEMS.
    ASSERT_EQ(RCF_SetOptions(1, 2, 1, 1, 0, 4096, INT_MIN, INT_MAX), 1);
    EXPECT_EQ(e.tries, 4096);
    EXPECT_EQ(e.seed, INT_MIN);
    EXPECT_EQ(e.maxItems, RCF_MAX_ITEMS) << "no run places more than the limit";
    // Values just under the limit are kept as given.
    ASSERT_EQ(RCF_SetOptions(1, 2, 1, 1, 0, 4096, 1, RCF_MAX_ITEMS - 1), 1);
    EXPECT_EQ(e.maxItems, RCF_MAX_ITEMS - 1);
}

TEST_F(RandomFill, RunRefusesWithoutRingsOrSizesAndResultsOutliveEnd) {
    // The run is refused with neither rings nor sizes, then again below with a ring but no sizes.
    EXPECT_EQ(RCF_Run(), -1);
    ASSERT_EQ(AddRing(Rect(0, 0, 40, 30)), 0);
    EXPECT_EQ(RCF_Run(), -1);  // no sizes yet
    ASSERT_EQ(RCF_SetSizes(2, 4, 2), 2);
    const int placed = RCF_Run();
    ASSERT_GT(placed, 10);
    const std::vector<Item> before = Items();
    // RCF_End stops further runs but keeps the results: the count and every item read back
    // unchanged.
    RCF_End();
    EXPECT_EQ(RCF_Run(), -1);
    EXPECT_EQ(RCF_Count(), placed);
    EXPECT_EQ(Items(), before);
    // An index equal to the count and a negative index are refused with 0. Null output pointers
    // are accepted for a valid index.
    EXPECT_EQ(RCF_Get(placed, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(RCF_Get(-1, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(RCF_Get(0, nullptr, nullptr, nullptr, nullptr), 1);
    // Begin clears everything again.
    ASSERT_EQ(RCF_Begin(), 1);
    EXPECT_EQ(RCF_Count(), 0);
    EXPECT_EQ(RCF_Steps(), 0);
    EXPECT_EQ(RCF_Darts(), 0);
    EXPECT_EQ(RCF_ContainerArea(), 0.0);
    EXPECT_EQ(RCF_Version(), 1);
}

// ---- layouts checked by brute force --------------------------------------

struct FillShape {
    // Names the shape in failure messages. The rings are added in order, so the first is the outer
    // outline.
    const char* name;
    std::vector<Ring> rings;
};

std::vector<FillShape> FillShapes() {
    // A fixed seed makes the random stars the same on every run.
    TestRng rng(31);
    return {
        {"rectangle", {Rect(0, 0, 60, 35)}},
        {"rectangle with holes",
         {Rect(0, 0, 60, 50), Reversed(Rect(10, 10, 25, 30)), Rect(35, 5, 50, 20), Rect(40, 30, 55, 45)}},
        {"star", {qktest::RandomStar(rng, 90, 5, -3, 12, 34)}},
        {"pentagram", {{{0, 40}, {23.5, -32.4}, {-38, 12.4}, {38, 12.4}, {-23.5, -32.4}}}},
        {"sliver", {Rect(-100, 0, 100, 3.5)}},
        {"ring of rings", {qktest::RandomStar(rng, 40, 0, 0, 30, 32), qktest::RandomStar(rng, 40, 0, 0, 14, 16)}},
    };
}

// Mirrors the RCF_SetOptions arguments plus the size-list inputs. The element field selects a
// rectangular element ring.
struct Options {
    double gap, edgePad;
    int keepInside, evenMix, rotate, tries, seed;
    double a, b;
    int count;
    bool element;
};

// Factor turns an item's size into its clearance radius: 0.5 for circles, or the element's half
// diagonal over its longer side. The checks cover each size being in the list, the angle range,
// the centre lying inside by brute force, the edge clearance, the per-step counts and the pairwise
// spacing. The spacing check is quadratic in the item count.
void CheckLayout(const FillShape& shape, const Options& o, double factor) {
    const std::vector<Item> items = Items();
    const std::string where = std::string(shape.name) + " keepInside " + std::to_string(o.keepInside) + " gap " +
                              std::to_string(o.gap) + " pad " + std::to_string(o.edgePad) + " seed " +
                              std::to_string(o.seed);
    // Counts the items found at each step independently, to compare against RCF_StepCount.
    std::vector<int> perSize(static_cast<std::size_t>(RCF_Steps()), 0);
    for (const Item& it : items) {
        // The last step of equal size wins. Equal sizes therefore all count toward one step, which
        // the a == b trials can produce.
        int step = -1;
        for (int i = 0; i < RCF_Steps(); ++i) {
            if (RCF_StepSize(i) == it.size) {
                step = i;
            }
        }
        ASSERT_GE(step, 0) << where << ": size " << it.size << " is not in the list";
        ++perSize[static_cast<std::size_t>(step)];
        if (!o.rotate) {
            // Without rotation every angle must be exactly 0. With rotation it must lie in the
            // half-open range 0 to 360.
            EXPECT_EQ(it.angle, 0.0);
        } else {
            EXPECT_GE(it.angle, 0.0);
            EXPECT_LT(it.angle, 360.0);
        }
        ASSERT_TRUE(BruteInside(shape.rings, it.x, it.y)) << where << ": centre (" << it.x << ", " << it.y
                                                          << ") outside";
        if (o.keepInside) {
            const double r = it.size * factor;
            // With keepInside set, the nearest outline edge must be at least the radius plus the
            // edge pad away, within 1e-9.
            ASSERT_GE(BruteNearest(shape.rings, it.x, it.y), r + o.edgePad - 1e-9)
                << where << ": item at (" << it.x << ", " << it.y << ") size " << it.size << " too near the outline";
        }
    }
    for (int i = 0; i < RCF_Steps(); ++i) {
        EXPECT_EQ(RCF_StepCount(i), perSize[static_cast<std::size_t>(i)]) << where;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const double dx = items[i].x - items[j].x;
            const double dy = items[i].y - items[j].y;
            // Two items need the sum of their radii plus the gap. For example, sizes 2 and 4 with
            // factor 0.5 and gap 1 need a distance of 4.
            const double need = (items[i].size + items[j].size) * factor + o.gap;
            ASSERT_GE(std::sqrt(dx * dx + dy * dy), need - 1e-9)
                << where << ": items " << i << " and " << j << " overlap";
        }
    }
}

TEST_F(RandomFill, LayoutsKeepGapsPadsAndCentresInsideOnRandomShapesAndOptions) {
    TestRng rng(4242);
    int checked = 0;
    for (const FillShape& shape : FillShapes()) {
        // Six trials over each of the six shapes give 36 runs. keepInside alternates between
        // trials, and an element is used on trials 2 and 5.
        for (int trial = 0; trial < 6; ++trial) {
            Options o{};
            // A third of the draws use an exact zero gap or pad, so the boundary case of zero is
            // covered.
            o.gap = rng.Int(3) == 0 ? 0.0 : rng.Uniform(0, 2);
            o.edgePad = rng.Int(3) == 0 ? 0.0 : rng.Uniform(0, 3);
            o.keepInside = trial % 2 == 0;
            o.evenMix = rng.Int(2);
            o.rotate = rng.Int(2);
            // Tries range from 1 to 40.
            o.tries = 1 + rng.Int(40);
            o.seed = static_cast<int>(rng.Next());
            // The smaller end is at least 1.2 and the larger end is never below it.
            o.a = rng.Uniform(1.2, 3);
            o.b = o.a + rng.Uniform(0, 5);
            o.count = 1 + rng.Int(5);
            o.element = trial % 3 == 2;
            ASSERT_EQ(RCF_Begin(), 1);
            for (const Ring& r : shape.rings) {
                ASSERT_GE(AddRing(r), 0);
            }
            // Circles have a radius of half their size.
            double factor = 0.5;
            if (o.element) {
                const double w = rng.Uniform(1, 10);
                const double h = rng.Uniform(1, 10);
                ASSERT_EQ(AddElemRing(Rect(3, 4, 3 + w, 4 + h)), 0);
                // For example, w = 8 and h = 6 give a diagonal of 10, half of 5, over 8, so 0.625.
                // An item of size 8 then clears by 5, the element's half diagonal.
                factor = std::sqrt(w * w + h * h) / 2 / std::max(w, h);
            }
            // Both ends are positive, so the list always has exactly o.count steps.
            ASSERT_EQ(RCF_SetSizes(o.a, o.b, o.count), o.count);
            // A maxItems of 0 selects the default limit.
            ASSERT_EQ(RCF_SetOptions(o.gap, o.edgePad, o.keepInside, o.evenMix, o.rotate, o.tries, o.seed, 0), 1);
            const int placed = RCF_Run();
            ASSERT_GE(placed, 0);
            EXPECT_EQ(placed, RCF_Count());
            // The sliver is only 3.5 tall. With keepInside, a radius of at least 0.6 plus a pad of
            // up to 3 can leave no room, so only that combination may place nothing.
            if (shape.name != std::string("sliver") || !o.keepInside) {
                EXPECT_GT(placed, 0) << shape.name;
            }
            CheckLayout(shape, o, factor);
            checked += placed;
        }
    }
    // The total across all 36 runs keeps the brute-force checks from passing on near-empty
    // layouts.
    EXPECT_GT(checked, 1000);
}

TEST_F(RandomFill, ItemsStayDenseUntilTheCellsGiveUp) {
    // The property above proves no overlap; this one proves the fill is
    // not trivially sparse: after the run no item of the smallest size
    // fits at any point of a fine lattice that misses every item.
    ASSERT_EQ(AddRing(Rect(0, 0, 30, 20)), 0);
    ASSERT_EQ(RCF_SetSizes(2, 2, 1), 1);
    // Gap and pad are 0, centres are kept inside, and 4096 tries are allowed per cell.
    ASSERT_EQ(RCF_SetOptions(0, 0, 1, 1, 0, 4096, 5, 0), 1);
    ASSERT_GT(RCF_Run(), 50);
    const std::vector<Item> items = Items();
    int freeSpots = 0;
    // The lattice stays 1 from the outline, the radius of a size-2 item, so every spot could take
    // an item. It has 113 by 73 spots, 8249 in all. A spot is free when every centre is at least 2
    // away, the sum of two radii of 1.
    for (double x = 1.0; x <= 29.0; x += 0.25) {
        for (double y = 1.0; y <= 19.0; y += 0.25) {
            bool fits = true;
            for (const Item& it : items) {
                const double dx = it.x - x;
                const double dy = it.y - y;
                fits = fits && std::sqrt(dx * dx + dy * dy) >= 2.0;
            }
            freeSpots += fits ? 1 : 0;
        }
    }
    // With 8 tries some 80 lattice spots stay free; 4096 misses in a row
    // per cell leave next to none.
    EXPECT_LE(freeSpots, 4) << freeSpots;
}

TEST_F(RandomFill, ElementSizesTheClearanceAndTheCoverage) {
    ASSERT_EQ(AddRing(Rect(0, 0, 200, 150)), 0);
    // The element is 20 by 10, so its half diagonal is sqrt(500) / 2, about 11.18.
    ASSERT_EQ(AddElemRing(Rect(5, 5, 25, 15)), 0);  // 20 x 10
    ASSERT_EQ(RCF_SetSizes(20, 20, 1), 1);
    ASSERT_EQ(RCF_SetOptions(0.5, 0, 1, 1, 1, 16, 3, 0), 1);
    const int placed = RCF_Run();
    ASSERT_GT(placed, 10);
    double w = 0;
    double h = 0;
    EXPECT_EQ(RCF_ElemInfo(&w, &h), 1);
    EXPECT_EQ(w, 20.0);
    EXPECT_EQ(h, 10.0);
    EXPECT_EQ(RCF_ElemInfo(nullptr, nullptr), 1);
    // The factor is about 11.18 / 20, about 0.559. An item of size 20 matches the element's longer
    // side and clears by the full half diagonal.
    const double factor = std::sqrt(500.0) / 2 / 20;
    EXPECT_DOUBLE_EQ(qkfill::TheRandomFill().radiusFactor, factor);
    for (const qkfill::FillItem& it : qkfill::TheRandomFill().results) {
        // Every item has size 20, so each clearance is 20 times the factor, which is sqrt(125).
        EXPECT_DOUBLE_EQ(it.clearance, 11.180339887498949);
    }
    // At size 20 each item covers the element's full 200 area, against a 30000 container.
    EXPECT_DOUBLE_EQ(RCF_Coverage(), placed * 200.0 / (200.0 * 150.0));
    // The options repeat those set above so the brute-force spacing uses the same gap and factor.
    CheckLayout({"element", {Rect(0, 0, 200, 150)}}, {0.5, 0, 1, 1, 1, 16, 3, 20, 20, 1, true}, factor);
}

TEST_F(RandomFill, AreaAndCoverageCountHolesByNestingWhateverTheirWinding) {
    // The hole runs the same way as the outer ring: it still subtracts.
    ASSERT_EQ(AddRing(Rect(0, 0, 40, 40)), 0);
    // The hole is wound the same way as the outer square, unlike the reversed holes elsewhere.
    ASSERT_EQ(AddRing(Rect(10, 10, 30, 30)), 1);
    ASSERT_EQ(RCF_SetSizes(1, 3, 3), 3);
    ASSERT_EQ(RCF_SetOptions(0.2, 0, 1, 1, 0, 8, 9, 0), 1);
    const int placed = RCF_Run();
    ASSERT_GT(placed, 0);
    // The area is 1600 minus the 400 hole.
    EXPECT_EQ(RCF_ContainerArea(), 1600.0 - 400.0);
    double covered = 0;
    for (const Item& it : Items()) {
        // No centre may fall strictly inside the hole.
        EXPECT_FALSE(it.x > 10 && it.x < 30 && it.y > 10 && it.y < 30) << "item in the hole";
        // Coverage for circles counts each item as a disc of diameter size.
        covered += 3.14159265358979323846 * (it.size / 2) * (it.size / 2);
    }
    EXPECT_NEAR(RCF_Coverage(), covered / 1200.0, 1e-12);
    EXPECT_LT(RCF_Coverage(), 1.0);

    // An element with a same-wound hole: its area is 200 - 40.
    ASSERT_EQ(AddElemRing(Rect(0, 0, 20, 10)), 0);
    // The element's hole is also same-wound. Its 40 area comes off the element's 200.
    ASSERT_EQ(AddElemRing(Rect(5, 3, 15, 7)), 1);
    ASSERT_EQ(RCF_SetSizes(4, 4, 1), 1);
    const int withElement = RCF_Run();
    ASSERT_GT(withElement, 0);
    EXPECT_EQ(RCF_Count(), withElement);
    EXPECT_EQ(qkfill::TheRandomFill().elementArea, 160.0);
    // A size of 4 against the element's 20 scales it by 0.2, so each item covers 0.04 times 160,
    // which is 6.4.
    EXPECT_DOUBLE_EQ(RCF_Coverage(), RCF_Count() * (4.0 / 20) * (4.0 / 20) * 160.0 / 1200.0);
}

TEST_F(RandomFill, EvenMixKeepsTwoSizesLevelWhileTheresRoom) {
    // A sparse fill of a large area: every hit has room for either size.
    ASSERT_EQ(AddRing(Rect(0, 0, 2000, 2000)), 0);
    // Two sizes, 0.1 and 0.2, are placed with centres only inside and the limit set to 101 items.
    ASSERT_EQ(RCF_SetSizes(0.1, 0.2, 2), 2);
    ASSERT_EQ(RCF_SetOptions(0, 0, 0, 1, 0, 8, 77, 101), 1);
    ASSERT_EQ(RCF_Run(), 101);
    int small = 0;
    int large = 0;
    for (const Item& it : Items()) {
        (it.size == 0.1 ? small : large) += 1;
        // The two counts may differ by at most one after every placement, not just at the end.
        ASSERT_LE(std::abs(small - large), 1);
    }
    EXPECT_EQ(RCF_StepCount(0) + RCF_StepCount(1), 101);
    // Without the mix every hit takes the largest size that fits.
    ASSERT_EQ(RCF_SetOptions(0, 0, 0, 0, 0, 8, 77, 101), 1);
    ASSERT_EQ(RCF_Run(), 101);
    // With the mix off, every one of the 101 items takes step 1, the larger size.
    EXPECT_EQ(RCF_StepCount(1), 101);
}

// ---- determinism ------------------------------------------------------------

void LoadFixture() {
    // Exact coordinates only: the fingerprint must not depend on a platform's
    // trigonometry.
    const Ring outer = {{0, 0}, {80, 0}, {80, 25}, {45, 25}, {45, 60}, {0, 60}};
    // The hole lies inside the outer outline and is added reversed.
    const Ring hole = {{10, 10}, {20, 12}, {22, 30}, {12, 40}, {8, 22}};
    ASSERT_EQ(AddRing(outer), 0);
    ASSERT_EQ(AddRing(Reversed(hole)), 1);
    // The list is 1.5, 3, 4.5 and 6.
    ASSERT_EQ(RCF_SetSizes(1.5, 6, 4), 4);
}

TEST_F(RandomFill, SameSeedSameLayoutAndDifferentSeedsDiffer) {
    LoadFixture();
    ASSERT_EQ(RCF_SetOptions(0.4, 0.3, 1, 1, 1, 12, 1, 0), 1);
    ASSERT_GT(RCF_Run(), 0);
    const std::vector<Item> first = Items();
    // The dart count must repeat too, so a second run on the same engine replays the same draws
    // from the seed.
    const int darts = RCF_Darts();
    ASSERT_GT(RCF_Run(), 0);
    EXPECT_EQ(Items(), first);
    EXPECT_EQ(RCF_Darts(), darts);
    // A fresh begin with the same inputs repeats it too.
    ASSERT_EQ(RCF_Begin(), 1);
    LoadFixture();
    ASSERT_EQ(RCF_SetOptions(0.4, 0.3, 1, 1, 1, 12, 1, 0), 1);
    ASSERT_GT(RCF_Run(), 0);
    EXPECT_EQ(Items(), first);
    // Only the seed changes, from 1 to 2. The layout must then differ.
    ASSERT_EQ(RCF_SetOptions(0.4, 0.3, 1, 1, 1, 12, 2, 0), 1);
    ASSERT_GT(RCF_Run(), 0);
    EXPECT_NE(Items(), first);
}

TEST_F(RandomFill, ClockSeedIsFixedOnceSoRunsRepeat) {
    LoadFixture();
    // A seed of 0 selects a clock seed.
    ASSERT_EQ(RCF_SetOptions(0, 0, 0, 1, 1, 8, 0, 0), 1);
    // The value read right after RCF_SetOptions must still hold after both runs, so both runs draw
    // from it.
    const int32_t stored = qkfill::TheRandomFill().seed;
    ASSERT_GT(RCF_Run(), 0);
    const std::vector<Item> first = Items();
    ASSERT_GT(RCF_Run(), 0);
    EXPECT_EQ(Items(), first);
    EXPECT_EQ(qkfill::TheRandomFill().seed, stored);
}

TEST_F(RandomFill, FixtureFingerprintIsTheSameOnEveryPlatform) {
    // The same constants hold in the native and in the Windows build.
    LoadFixture();
    // Gap 0.4 and pad 0.3, centres kept inside, evenMix and rotation on, 12 tries and seed 12345.
    ASSERT_EQ(RCF_SetOptions(0.4, 0.3, 1, 1, 1, 12, 12345, 0), 1);
    const int placed = RCF_Run();
    EXPECT_EQ(placed, 307);
    EXPECT_EQ(RCF_Darts(), 10012);
    EXPECT_EQ(LayoutHash(Items()), 9037605898614742368ULL);
    // Centres only inside, with an element.
    ASSERT_EQ(AddElemRing({{0, 0}, {7, 0}, {7, 3}, {0, 3}}), 0);
    // Without a new Begin, the rings and sizes stay and only the element and options change.
    // Centres only inside, no mix, no rotation and a negative seed are used here.
    ASSERT_EQ(RCF_SetOptions(0.25, 0, 0, 0, 0, 20, -7, 0), 1);
    ASSERT_GT(RCF_Run(), 0);
    EXPECT_EQ(LayoutHash(Items()), 6070196674840619121ULL);
}

TEST_F(RandomFill, WideSizeRangesKeepTheirFingerprints) {
    // Items far smaller than the largest size are searched on grids of
    // their own; the layouts must be the ones a walk of the whole
    // neighbourhood gives. These figures were taken from that walk.
    struct Case {
        // Square selects a 100 by 100 square, otherwise the fixture is loaded. Element adds the 7
        // by 3 element.
        bool square, element;
        double a, b;
        int count;
        double gap, pad;
        // A maxItems of 0 selects the default limit.
        int keepInside, evenMix, rotate, tries, seed, maxItems;
        int placed, darts;
        uint64_t hash;
    };
    // Where placed equals maxItems (4000, 3000, 6000), the run stopped at the limit. The third
    // case stops below its 5000 on its own.
    const Case cases[] = {
        {true, false, 0.5, 20, 2, 0.2, 0, 1, 1, 0, 8, 7, 4000, 4000, 10194, 13791779124978335589ULL},
        {true, false, 0.1, 100, 2, 0, 0, 1, 1, 0, 8, 11, 3000, 3000, 3021, 736805361237028987ULL},
        {false, false, 0.3, 12, 6, 0.1, 0.5, 0, 0, 1, 20, -3, 5000, 4038, 308259, 2459251292360543430ULL},
        {false, true, 1, 30, 4, 0.5, 0, 1, 1, 1, 12, 99, 0, 693, 17659, 5017558514405681926ULL},
        {true, false, 0.2, 40, 9, 0.05, 1, 1, 1, 0, 16, 2024, 6000, 6000, 14258, 1737681531772278710ULL},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RCF_Begin(), 1);
        if (c.square) {
            ASSERT_EQ(AddRing(Rect(0, 0, 100, 100)), 0);
        } else {
            LoadFixture();
        }
        if (c.element) {
            ASSERT_EQ(AddElemRing({{0, 0}, {7, 0}, {7, 3}, {0, 3}}), 0);
        }
        // Every smaller end is positive, so each list has exactly the stated count.
        ASSERT_EQ(RCF_SetSizes(c.a, c.b, c.count), c.count);
        ASSERT_EQ(RCF_SetOptions(c.gap, c.pad, c.keepInside, c.evenMix, c.rotate, c.tries, c.seed, c.maxItems), 1);
        EXPECT_EQ(RCF_Run(), c.placed) << c.a << " - " << c.b;
        EXPECT_EQ(RCF_Darts(), c.darts) << c.a << " - " << c.b;
        EXPECT_EQ(LayoutHash(Items()), c.hash) << c.a << " - " << c.b;
    }
}

TEST(RandomFillGenerator, SeedingAndStepsMatchReferenceValues) {
    struct Case {
        int32_t seed;
        uint64_t s0, s1;
        uint64_t out[3];
    };
    const Case cases[] = {
        {1, 0x6e789e6aa1b965f4ULL, 0x945c2a9a7ae1d440ULL,
         {0x63d0708d92200f36ULL, 0xe589b8f35534f9f9ULL, 0x3700259477da32e8ULL}},
        {0, 0xe220a8397b1dcdafULL, 0xd7208c20d483ca34ULL,
         {0x00de61a4f7d6a414ULL, 0x18b5517307996f7dULL, 0xf452eeda9905740aULL}},
        // seed + 1 wraps to 0: the first state word is 0, the second is not.
        {-1, 0x0ULL, 0xe220a8397b1dcdafULL, {0xc441503b6e5591a0ULL, 0xfede99aa38279c5dULL, 0x1b22a4cc3ec44cc3ULL}},
        {INT32_MAX, 0xc051d9eb6c8fad4eULL, 0x49a53e93f096ffceULL,
         {0xc5e7f8e38ddf1389ULL, 0xf86289e1bdce8814ULL, 0xa3b3cb9f89251767ULL}},
        {INT32_MIN, 0x706ede5cfcdc9a1cULL, 0x1d5192d4d276bf79ULL,
         {0x6092a09eff3d28b8ULL, 0x77baad97f37c7cf5ULL, 0xc6a841e3a39ee411ULL}},
    };
    for (const Case& c : cases) {
        qkfill::RandomFillEngine e;
        // Seeding alone sets both state words, which are checked before any output is drawn.
        qkfill::SeedGenerator(e, c.seed);
        EXPECT_EQ(e.s0, c.s0) << c.seed;
        EXPECT_EQ(e.s1, c.s1) << c.seed;
        for (uint64_t want : c.out) {
            EXPECT_EQ(qkfill::NextRandom(e), want) << c.seed;
        }
    }
    qkfill::RandomFillEngine e;
    qkfill::SeedGenerator(e, 1);
    // The shift by 11 keeps the top 53 bits of the first output. Dividing by 2^53 puts the value
    // in the range 0 inclusive to 1 exclusive.
    EXPECT_EQ(qkfill::NextUniform(e), static_cast<double>(0x63d0708d92200f36ULL >> 11) / 9007199254740992.0);
    // The pick uses the second output, since the uniform draw consumed the first, and reduces it
    // modulo the bound.
    EXPECT_EQ(qkfill::NextPick(e, 1000), 0xe589b8f35534f9f9ULL % 1000);
    // A bound of 0 gives 0 instead of dividing by zero.
    EXPECT_EQ(qkfill::NextPick(e, 0), 0u);
}

// ---- termination and bounds ----------------------------------------------

TEST_F(RandomFill, AreaTooSmallGivesNothingAfterBoundedDarts) {
    ASSERT_EQ(AddRing(Rect(0, 0, 3, 2)), 0);
    // The smallest size, 5, exceeds both sides of the 3 by 2 rectangle.
    ASSERT_EQ(RCF_SetSizes(5, 8, 3), 3);
    ASSERT_EQ(RCF_SetOptions(0, 0, 1, 1, 0, 100, 4, 0), 1);
    EXPECT_EQ(RCF_Run(), 0);
    // One dart cell (its side is at least the smallest size), given up
    // after 100 misses at most.
    EXPECT_LE(RCF_Darts(), 100);
    EXPECT_EQ(RCF_Coverage(), 0.0);
    // With centres only inside, one item may cross the outline.
    ASSERT_EQ(RCF_SetOptions(0, 0, 0, 1, 0, 100, 4, 0), 1);
    // The rectangle's diagonal is sqrt(13), about 3.61, which is below 5, the least distance two
    // smallest items need. At most one item fits, and with centres only inside exactly one does.
    EXPECT_EQ(RCF_Run(), 1);
    // A sliver narrower than the smallest item, among cells far outside.
    ASSERT_EQ(RCF_Begin(), 1);
    // The sliver is 0.5 wide but runs diagonally across a 60.5 by 60 box.
    ASSERT_EQ(AddRing({{0, 0}, {60, 60}, {60.5, 60}, {0.5, 0}}), 0);
    ASSERT_EQ(RCF_SetSizes(6, 6, 1), 1);
    ASSERT_EQ(RCF_SetOptions(0, 0, 1, 1, 0, 50, 4, 0), 1);
    EXPECT_EQ(RCF_Run(), 0);
    // The cell side is at least 6, so 60.5 / 6 rounds up to 11 cells a side, each given up after
    // 50 misses.
    EXPECT_LE(RCF_Darts(), 11 * 11 * 50);
}

TEST_F(RandomFill, MostTriesOnANearlyFullAreaStillEnds) {
    ASSERT_EQ(AddRing(Rect(0, 0, 12, 12)), 0);
    ASSERT_EQ(RCF_SetSizes(1, 2, 2), 2);
    // The mix is off and 4096 tries are allowed.
    ASSERT_EQ(RCF_SetOptions(0, 0, 1, 0, 0, 4096, 8, 0), 1);
    const int placed = RCF_Run();
    ASSERT_GT(placed, 20);
    // Dart cells of side 1: every cell gives up after 4096 misses in a row,
    // and each hit restarts one cell's count.
    EXPECT_LE(static_cast<int64_t>(RCF_Darts()), (13 * 13 + static_cast<int64_t>(placed)) * 4096);
    // Coverage above 0.4 shows the run ended because the area filled, not early.
    EXPECT_GT(RCF_Coverage(), 0.4);
}

TEST_F(RandomFill, MaxItemsOnePlacesExactlyOne) {
    ASSERT_EQ(AddRing(Rect(0, 0, 50, 50)), 0);
    ASSERT_EQ(RCF_SetSizes(1, 4, 4), 4);
    // A maxItems of 1 stops the run after the first hit.
    ASSERT_EQ(RCF_SetOptions(0, 0, 1, 1, 0, 8, 3, 1), 1);
    EXPECT_EQ(RCF_Run(), 1);
    EXPECT_EQ(RCF_Count(), 1);
    EXPECT_GE(RCF_Darts(), 1);
}

TEST_F(RandomFill, DartCountSaturatesAtTheExport) {
    static_assert(sizeof(qkfill::RandomFillEngine::darts) == 8);
    // The low 32 bits of 5 << 32 are zero, so plain truncation would report 0 instead of INT_MAX.
    qkfill::TheRandomFill().darts = int64_t{5} << 32;
    EXPECT_EQ(RCF_Darts(), INT_MAX);
    // One past INT_MAX would wrap to INT_MIN if narrowed, so the export must saturate.
    qkfill::TheRandomFill().darts = int64_t{INT_MAX} + 1;
    EXPECT_EQ(RCF_Darts(), INT_MAX);
    qkfill::TheRandomFill().darts = 12345;
    EXPECT_EQ(RCF_Darts(), 12345);
}

TEST_F(RandomFill, ExtremeButFiniteInputEndsWithoutFault) {
    struct Case {
        const char* name;
        Ring ring;
        double a, b, gap, pad;
        int keepInside;
    };
    // Each case pushes a different input toward overflow or underflow, with sizes always two steps
    // apart.
    const std::vector<Case> cases = {
        {"huge coordinates", Rect(-1e300, -1e300, 1e300, 1e300), 1, 2, 0, 0, 1},
        {"far away", Rect(1e15, 1e15, 1e15 + 10, 1e15 + 10), 1, 2, 0, 0, 1},
        {"huge sizes", Rect(0, 0, 10, 10), 1e300, 1.7e308, 0, 0, 1},
        {"huge gap", Rect(0, 0, 10, 10), 1, 2, 1e300, 0, 1},
        {"huge pad", Rect(0, 0, 10, 10), 1, 2, 0, 1e308, 1},
        {"huge sizes outside", Rect(0, 0, 10, 10), 1e300, 1.7e308, 1e300, 0, 0},
        {"needle", Rect(0, 0, 100, 1e-9), 1e-3, 2e-3, 0, 0, 1},
        {"needle, centres only", Rect(0, 0, 100, 1e-9), 1e-3, 2e-3, 0, 0, 0},
        {"tiny sizes", Rect(0, 0, 1, 1), 1e-300, 2e-300, 0, 0, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RCF_Begin(), 1);
        ASSERT_EQ(AddRing(c.ring), 0) << c.name;
        ASSERT_GT(RCF_SetSizes(c.a, c.b, 2), 0) << c.name;
        // The limit is 2000 items.
        ASSERT_EQ(RCF_SetOptions(c.gap, c.pad, c.keepInside, 1, 1, 8, 5, 2000), 1) << c.name;
        const int placed = RCF_Run();
        // -1 is allowed, since the run may refuse such input, but any count must stay within the
        // limit.
        EXPECT_GE(placed, -1) << c.name;
        EXPECT_LE(placed, 2000) << c.name;
        // The huge square's area, about 4e600, overflows a double, so only that case may report a
        // non-finite area.
        EXPECT_TRUE(std::isfinite(RCF_ContainerArea()) || std::string(c.name) == "huge coordinates") << c.name;
        for (const Item& it : Items()) {
            EXPECT_TRUE(std::isfinite(it.x) && std::isfinite(it.y)) << c.name;
        }
    }
}

}  // namespace
