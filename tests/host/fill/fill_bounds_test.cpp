// Both fill engines through their exports on sizes, counts and places a
// user can give but no layout can use as given: each sequence ends with a
// defined result (this test asserts the result; the benchmarks show the
// time), and a run that refuses leaves the last layout readable.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "host/fill/rcf_exports.h"
#include "host/fill/rst_exports.h"
#include "tests/support/geometry.h"

namespace {

using qktest::Rect;
using qktest::Ring;

// Adds `r` to the circle engine as flat x, y pairs through qktest::AddFlatRing. The tests below
// expect 0 back for the first ring after Begin and 1 for the second.
int AddCircleRing(const Ring& r) { return qktest::AddFlatRing(RCF_AddRing, r); }

// Same as AddCircleRing, but it feeds the stone engine through RST_AddRing.
int AddStoneRing(const Ring& r) { return qktest::AddFlatRing(RST_AddRing, r); }

// Has a 10 mm base and is 8 mm high, so its area is 40 mm².
const Ring kTriangle = {{0, 0}, {10, 0}, {5, 8}};

// The 150 x 200 mm rectangle moved by `offset` in x and y.
Ring MovedRect(double offset) { return Rect(offset, offset, offset + 150, offset + 200); }

// 0.1 mm circles, no gaps, at most maxItems of them.
int FillFineCircles(const Ring& area, int maxItems) {
    AddCircleRing(area);
    // A single size (count 1), so every circle placed counts toward step 0, which the loop below
    // checks against the returned total.
    RCF_SetSizes(0.1, 0.1, 1);
    // The last option is the item cap. The cases pass RCF_MAX_ITEMS, 2147483647 and 150000 through
    // it, and the first two must both end at RCF_MAX_ITEMS.
    RCF_SetOptions(0, 0, 1, 1, 0, 8, 7, maxItems);
    return RCF_Run();
}

// Each case opens a fresh session, makes its calls and expects an exact count or the engine's
// FAILED code. A result of 0 is a finished run that placed nothing, which differs from RST_FAILED.
TEST(FillBounds, SizesNoLayoutCanUseEndWithADefinedResult) {
    struct Case {
        const char* name;
        // Picks which Begin, StepCount and End the loop calls for this case.
        bool circles;              // Random Circles, else Rhinestones
        std::function<int()> run;  // the calls after Begin, ending with Run
        int result;
    };
    const std::vector<Case> cases = {
        {"circles of 0.1 and 100 mm in a 100 mm square", true,
         [] {
             AddCircleRing(Rect(0, 0, 100, 100));
             // Two sizes from 0.1 to 100 mm. The loop then requires all 300000 placed circles to
             // be in step 0, so the 100 mm size places none.
             RCF_SetSizes(0.1, 100, 2);
             return RCF_Run();
         },
         300000},
        {"maxItems at its limit", true, [] { return FillFineCircles(MovedRect(0), RCF_MAX_ITEMS); }, RCF_MAX_ITEMS},
        {"maxItems beyond its limit", true, [] { return FillFineCircles(MovedRect(0), 2147483647); }, RCF_MAX_ITEMS},
        {"0.01 mm circles on a 70 x 50 mm plate, as many as asked for", true,
         [] {
             AddCircleRing(Rect(0, 0, 70, 50));
             RCF_SetSizes(0.01, 0.01, 1);
             // Asks for 2147483647 tiny circles on 3500 mm². The run must stop at RCF_MAX_ITEMS
             // rather than refuse.
             RCF_SetOptions(0, 0, 1, 1, 0, 8, 7, 2147483647);
             return RCF_Run();
         },
         RCF_MAX_ITEMS},
        {"the rectangle moved by 1e6 mm", true, [] { return FillFineCircles(MovedRect(1e6), 150000); }, 150000},
        {"the rectangle moved by 1e12 mm", true, [] { return FillFineCircles(MovedRect(1e12), 150000); }, 150000},
        {"the rectangle moved by 1e300 mm is one point", true,
         [] { return FillFineCircles(MovedRect(1e300), 150000); }, 0},
        {"stones of 1e-9 mm: the stone limit in a few grid cells", false,
         [] {
             AddStoneRing(kTriangle);
             RST_SetStone(1e-9, 0, 0.5, 0);
             RST_SetLayout(RST_MODE_OUTLINE, 1, 1, 0, 1, 0);
             // The 1e-9 mm stones on this 40 mm² triangle must end in RST_FAILED, not in a partial
             // count.
             return RST_Run();
         },
         RST_FAILED},
        {"a stone of 1e200 mm on the outline", false,
         [] {
             AddStoneRing(Rect(-1000, -1000, 1000, 1000));
             RST_SetStone(1e200, 0, 0, 0);
             RST_SetLayout(RST_MODE_OUTLINE, 1, 0, 0, 1, 0);
             // The run completes with 0 stones, so a stone far larger than the 2000 mm square is
             // not a refusal.
             return RST_Run();
         },
         0},
        {"even rows on a comb with an edge pad of 1e20 mm", false,
         [] {
             AddStoneRing(qktest::Comb(100, 60, 10, 5, 10));
             RST_SetLayout(RST_MODE_EVEN_ROWS, 1, 1, 1e20, 1, 0);
             // The 1e20 edge pad leaves no room on the comb. The result is 0 stones, not
             // RST_FAILED.
             return RST_Run();
         },
         0},
        {"rows until full with a gap of 1e300 mm", false,
         [] {
             AddStoneRing(kTriangle);
             RST_SetStone(1e-9, 1e300, 0, 0);
             // No SetLayout call here, so the layout left by RST_Begin applies.
             return RST_Run();
         },
         RST_FAILED},
    };
    for (const Case& c : cases) {
        // ASSERT ends the test at the first Begin that fails, so no case runs on a session that
        // was never opened.
        ASSERT_EQ(c.circles ? RCF_Begin() : RST_Begin(), 1) << c.name;
        EXPECT_EQ(c.run(), c.result) << c.name;
        if (c.circles) {
            // In every circle case all placed items come from the first size.
            EXPECT_EQ(RCF_StepCount(0), c.result) << c.name << ": only the first size fits";
            RCF_End();
        } else {
            RST_End();
        }
    }
}

// Each engine first completes one run. Then it gets inputs it refuses, and every readout must
// still match the completed run.
TEST(FillBounds, RefusedRunsLeaveTheLastLayout) {
    auto circles = [] {
        std::vector<double> all;
        for (int i = 0; i < RCF_Count(); ++i) {
            double v[4] = {};
            RCF_Get(i, &v[0], &v[1], &v[2], &v[3]);
            all.insert(all.end(), v, v + 4);
        }
        return all;
    };
    ASSERT_EQ(RCF_Begin(), 1);
    ASSERT_EQ(AddCircleRing(Rect(0, 0, 40, 30)), 0);
    // SetSizes is expected to return its third argument, here 2 and at the next call 1.
    ASSERT_EQ(RCF_SetSizes(2, 4, 2), 2);
    const int placed = RCF_Run();
    ASSERT_GT(placed, 10);
    const std::vector<double> layout = circles();
    // A size whose clearance radius rounds to zero refuses the run.
    ASSERT_EQ(AddCircleRing(Rect(100, 100, 200, 200)), 1);
    // 4.9e-324 is the smallest positive subnormal double.
    ASSERT_EQ(RCF_SetSizes(4.9e-324, 4.9e-324, 1), 1);
    EXPECT_EQ(RCF_Run(), RCF_FAILED);
    EXPECT_EQ(RCF_Count(), placed);
    EXPECT_EQ(circles(), layout);
    // 1200 is 40 × 30, the first ring alone. The second ring added before the refused run, 10000
    // mm², is not counted.
    EXPECT_EQ(RCF_ContainerArea(), 1200.0);
    RCF_End();

    auto stones = [] {
        std::vector<double> all;
        for (int i = 0; i < RST_Count(); ++i) {
            double v[4] = {};
            int row = 0;
            RST_Get(i, &v[0], &v[1], &v[2], &row, &v[3]);
            all.insert(all.end(), v, v + 4);
            all.push_back(row);
        }
        return all;
    };
    ASSERT_EQ(RST_Begin(), 1);
    ASSERT_EQ(AddStoneRing(Rect(0, 0, 50, 40)), 0);
    // No SetStone or SetLayout has been called, so this run uses what RST_Begin set.
    const int set = RST_Run();
    ASSERT_GT(set, 10);
    const std::vector<double> rows = stones();
    const int rowCount = RST_Rows();
    const int rejected = RST_Rejected();
    // A spacing far too fine for the outline, then an outline too wide.
    ASSERT_EQ(RST_SetStone(1e-6, 0, 0, 0), 1);
    EXPECT_EQ(RST_Run(), RST_FAILED);
    // The stone here is accepted, so the next refusal comes from the ring alone.
    ASSERT_EQ(RST_SetStone(3, 0.5, 0.5, 0), 1);
    // At 1e16 adjacent doubles are 2 apart, so this 10 mm square spans only a few representable
    // steps.
    ASSERT_EQ(AddStoneRing(Rect(1e16, 0, 1e16 + 10, 10)), 1);
    EXPECT_EQ(RST_Run(), RST_FAILED);
    EXPECT_EQ(stones(), rows);
    EXPECT_EQ(RST_Rows(), rowCount);
    EXPECT_EQ(RST_Rejected(), rejected);
    // 2000 is 50 × 40 and 180 is 2 × (50 + 40), both from the first ring alone.
    EXPECT_EQ(RST_ShapeArea(), 2000.0);
    EXPECT_EQ(RST_OutlineLength(), 180.0);
    RST_End();
}

}  // namespace
