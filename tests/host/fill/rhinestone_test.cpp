// Rhinestones engine, row modes: setters and refusals, the distance field
// against per-node queries, marching squares against a plain reference,
// stone placement along the contours, and layouts checked by brute force.
#include "host/fill/rhinestone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <utility>

#include "host/fill/area_union.h"
#include "tests/host/fill/rhinestone_util.h"

namespace {

using qkfill::Contour;
using qkfill::DistanceField;
using qkfill::RhinestoneEngine;
using rsttest::BruteInside;
using rsttest::BruteNearest;
using rsttest::Circle;
using rsttest::Rect;
using rsttest::Reversed;
using rsttest::Ring;
using rsttest::Rng;

// Holds one run's inputs with the defaults used across these tests: a 3 mm stone, 0.5 gap within a
// row and 0.5 between rows, no separate hole, mode 2 (rows until the shape is full), one row,
// stones kept inside, no edge pad, stagger on, and the stone limit. Each test changes only the
// fields it studies.
struct Settings {
    double d = 3.0, gap = 0.5, rowGap = 0.5, hole = 0.0;
    uint32_t mode = 2;
    int32_t rows = 1, keepInside = 1;
    double edgePad = 0.0;
    int32_t stagger = 1, maxStones = RST_MAX_STONES;
};

// Runs one whole layout in the order the engine requires: Begin first, since every setter refuses
// before it, then the rings, the stone and the layout, then the run. It returns the stone count,
// or -1 if the run refuses. Calling it twice on one engine relies on Begin starting over, as the
// Begin-after-End check in the export test shows.
int32_t RunStones(RhinestoneEngine& e, const std::vector<Ring>& rings, const Settings& s) {
    qkfill::BeginRhinestones(e);
    EXPECT_EQ(rsttest::AddStoneRings(e, rings), 0);
    qkfill::SetStone(e, s.d, s.gap, s.rowGap, s.hole);
    qkfill::SetStoneLayout(e, s.mode, s.rows, s.keepInside, s.edgePad, s.stagger, s.maxStones);
    return qkfill::RunRhinestones(e);
}

// Copies the engine's results into the helper's stone type, which MinPairDistance and the layout
// checks take, keeping the x, y, cut, angle, row order of its fields.
std::vector<rsttest::Stone> Stones(const RhinestoneEngine& e) {
    std::vector<rsttest::Stone> out;
    for (const auto& s : e.results) {
        out.push_back({s.x, s.y, s.cutDiameter, s.angle, s.row});
    }
    return out;
}

// ---- setters, refusals, exports -------------------------------------------------------

TEST(RhinestoneSetters, RefusalsAndClamps) {
    // Refusals are reported two ways: AddStoneRing and RunRhinestones return -1, while SetStone
    // and SetStoneLayout return 0 on refusal and 1 on acceptance.
    RhinestoneEngine e;
    const double tri[] = {0, 0, 10, 0, 0, 10};
    // Not begun: everything refuses.
    EXPECT_EQ(qkfill::AddStoneRing(e, tri, 3), -1);
    EXPECT_EQ(qkfill::SetStone(e, 2, 0, 0, 0), 0);
    EXPECT_EQ(qkfill::SetStoneLayout(e, 1, 1, 1, 0, 1, 5), 0);
    EXPECT_EQ(qkfill::RunRhinestones(e), -1);

    qkfill::BeginRhinestones(e);
    EXPECT_EQ(qkfill::RunRhinestones(e), -1) << "no ring";
    // The diameter must be finite and above zero; zero, negative, NaN and infinite values all
    // refuse the whole call, so gap, rowGap and hole are left alone as well.
    EXPECT_EQ(qkfill::SetStone(e, 0, 1, 1, 1), 0);
    EXPECT_EQ(qkfill::SetStone(e, -2, 1, 1, 1), 0);
    EXPECT_EQ(qkfill::SetStone(e, NAN, 1, 1, 1), 0);
    EXPECT_EQ(qkfill::SetStone(e, INFINITY, 1, 1, 1), 0);
    // The 3.0 kept here is the diameter the engine holds straight after Begin, the same as the
    // Settings default.
    EXPECT_EQ(e.diameter, 3.0) << "a refused stone keeps the previous diameter";
    EXPECT_EQ(e.gap, 0.5);

    // Once the diameter is accepted, negative gap, rowGap and hole values are not refused but
    // clamped to zero.
    EXPECT_EQ(qkfill::SetStone(e, 2.5, -1, -0.5, -3), 1);
    EXPECT_EQ(e.diameter, 2.5);
    EXPECT_EQ(e.gap, 0.0);
    EXPECT_EQ(e.rowGap, 0.0);
    EXPECT_EQ(e.hole, 0.0);
    // Non-finite secondary values are treated like negative ones: they become zero rather than
    // refusing the call.
    EXPECT_EQ(qkfill::SetStone(e, 2.5, NAN, INFINITY, NAN), 1);
    EXPECT_EQ(e.gap, 0.0);
    EXPECT_EQ(e.rowGap, 0.0);
    EXPECT_EQ(e.hole, 0.0);
    EXPECT_EQ(qkfill::SetStone(e, 2.5, 0.3, 0.7, 4), 1);
    EXPECT_EQ(e.gap, 0.3);
    EXPECT_EQ(e.rowGap, 0.7);
    EXPECT_EQ(e.hole, 4.0);

    // Every argument is out of range here, and each one falls back to a default: mode 7 becomes 2,
    // rows 0 becomes 1, keepInside 5 and stagger 2 become 1, the negative pad becomes 0, and a
    // maxStones of 0 becomes the 200000 limit.
    EXPECT_EQ(qkfill::SetStoneLayout(e, 7, 0, 5, -1, 2, 0), 1);
    EXPECT_EQ(e.mode, 2);
    EXPECT_EQ(e.rows, 1);
    EXPECT_EQ(e.keepInside, 1);
    EXPECT_EQ(e.edgePad, 0.0);
    EXPECT_EQ(e.stagger, 1);
    EXPECT_EQ(e.maxStones, 200000);
    // Zero keepInside and stagger are kept as zero, which shows the flags collapse nonzero values
    // to 1 but keep 0. A NaN pad also becomes 0.
    EXPECT_EQ(qkfill::SetStoneLayout(e, static_cast<uint32_t>(-1), -4, 0, NAN, 0, -9), 1);
    EXPECT_EQ(e.mode, 2) << "a negative mode arrives as a large unsigned";
    EXPECT_EQ(e.keepInside, 0);
    EXPECT_EQ(e.stagger, 0);
    EXPECT_EQ(e.edgePad, 0.0);
    // Mode 3 is accepted as given, so the valid modes run from 0 to 3. Rows, pad and limit are
    // kept as passed when they are in range.
    EXPECT_EQ(qkfill::SetStoneLayout(e, 3, 9, 1, 1.25, 1, 77), 1);
    EXPECT_EQ(e.mode, 3);
    EXPECT_EQ(e.rows, 9);
    EXPECT_EQ(e.edgePad, 1.25);
    EXPECT_EQ(e.maxStones, 77);
    // An infinite edge pad is cleared to zero, just as a NaN or negative one is.
    EXPECT_EQ(qkfill::SetStoneLayout(e, 0, 1, 1, INFINITY, 1, 77), 1);
    EXPECT_EQ(e.edgePad, 0.0);
    EXPECT_EQ(RST_MAX_STONES, 200000) << "the limit is also the default";
    // Any request above the limit is cut down to it, while values below the limit are kept as
    // given.
    EXPECT_EQ(qkfill::SetStoneLayout(e, 0, 1, 1, 0, 1, 2147483647), 1);
    EXPECT_EQ(e.maxStones, RST_MAX_STONES) << "no run places more than the limit";
    EXPECT_EQ(qkfill::SetStoneLayout(e, 0, 1, 1, 0, 1, RST_MAX_STONES - 1), 1);
    EXPECT_EQ(e.maxStones, RST_MAX_STONES - 1);
}

// Checks what a ring must have to be stored: a pointer, at least three distinct points once a
// closing repeat is dropped, and finite coordinates throughout. On success the call returns the
// ring's index.
TEST(RhinestoneSetters, AddRingRules) {
    RhinestoneEngine e;
    qkfill::BeginRhinestones(e);
    const double sq[] = {0, 0, 10, 0, 10, 10, 0, 10, 0, 0};
    EXPECT_EQ(qkfill::AddStoneRing(e, nullptr, 4), -1);
    // Two points can never enclose an area, so the call refuses.
    EXPECT_EQ(qkfill::AddStoneRing(e, sq, 2), -1);
    // Five points whose last equals the first are stored as four, and the returned 0 is the index
    // of this first ring.
    EXPECT_EQ(qkfill::AddStoneRing(e, sq, 5), 0);
    ASSERT_EQ(e.rings.size(), 1u);
    EXPECT_EQ(e.rings[0].size(), 4u) << "the repeated closing point is dropped";
    EXPECT_EQ(qkfill::AddStoneRing(e, sq, 4), 1);
    EXPECT_EQ(e.rings[1].size(), 4u);
    // Three points whose first and last are equal leave only two once the closing point is
    // dropped, so the ring is refused.
    const double closedTriangle[] = {0, 0, 5, 0, 0, 0};
    EXPECT_EQ(qkfill::AddStoneRing(e, closedTriangle, 3), -1) << "two points left";
    // A single NaN or infinite coordinate refuses the whole ring.
    const double nanPoint[] = {0, 0, 5, NAN, 0, 5};
    const double infPoint[] = {0, 0, 5, 0, -INFINITY, 5};
    EXPECT_EQ(qkfill::AddStoneRing(e, nanPoint, 3), -1);
    EXPECT_EQ(qkfill::AddStoneRing(e, infPoint, 3), -1);
    EXPECT_EQ(e.rings.size(), 2u) << "refused rings leave nothing behind";
}

// Exercises the flat RST_ exports, which take no engine argument and so work on one engine held
// inside the library. Begin, End and the getters must keep their rules across several runs of that
// engine.
TEST(RhinestoneExports, LifecycleAndGetters) {
    EXPECT_EQ(RST_Version(), 1);
    ASSERT_EQ(RST_Begin(), 1);
    // With no ring yet, the run refuses, and both automatic values read zero until an even-rows
    // run sets them.
    EXPECT_EQ(RST_Run(), -1);
    EXPECT_EQ(RST_AutoPitch(), 0.0);
    EXPECT_EQ(RST_AutoAngle(), 0.0);
    // A 30 by 20 rectangle given without a closing point: its outline length is 2 × (30 + 20) =
    // 100 and its area is 30 × 20 = 600, as checked below.
    const double sq[] = {0, 0, 30, 0, 30, 20, 0, 20};
    EXPECT_EQ(RST_AddRing(sq, 4), 0);
    EXPECT_EQ(RST_SetStone(3, 0.5, 0.5, 0), 1);
    // Mode 3 is the even-rows layout, and a maxStones of 0 falls back to the limit. This run sets
    // the automatic pitch that the row-mode run below must not touch.
    EXPECT_EQ(RST_SetLayout(3, 1, 1, 0, 0, 0), 1);
    const int even = RST_Run();
    ASSERT_GT(even, 0);
    const double pitch = RST_AutoPitch();
    EXPECT_GT(pitch, 0.0);
    // A row-mode run leaves the even-rows values alone.
    EXPECT_EQ(RST_SetLayout(2, 1, 1, 0, 1, 0), 1);
    const int n = RST_Run();
    ASSERT_GT(n, 0);
    EXPECT_EQ(RST_AutoPitch(), pitch);
    EXPECT_EQ(RST_Count(), n);
    EXPECT_NEAR(RST_OutlineLength(), 100.0, 1e-12);
    EXPECT_NEAR(RST_ShapeArea(), 600.0, 1e-9);
    // After End the results stay readable until the next Begin, but every setter and Run refuse.
    RST_End();
    // Results stay readable after End; setters refuse.
    EXPECT_EQ(RST_Count(), n);
    EXPECT_EQ(RST_SetStone(3, 0, 0, 0), 0);
    EXPECT_EQ(RST_Run(), -1);
    double x = 0, y = 0, cut = 0, angle = 0;
    int row = -1;
    // Output pointers may be null; the call still reports success for an index in range. The row
    // and cut read below come from the first call, which had real pointers.
    EXPECT_EQ(RST_Get(0, &x, &y, &cut, &row, &angle), 1);
    EXPECT_EQ(RST_Get(0, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(row, 0);
    // No hole was set, so the cut diameter equals the stone diameter of 3.
    EXPECT_EQ(cut, 3.0);
    // Indices below zero or at Count and above return 0 and leave the outputs alone.
    EXPECT_EQ(RST_Get(-1, &x, &y, &cut, &row, &angle), 0);
    EXPECT_EQ(RST_Get(n, &x, &y, &cut, &row, &angle), 0);
    int total = 0;
    // The per-row counts add up to the total, and the row list is trimmed so that its last entry
    // is never empty. Rows outside 0 to Rows()-1 read as zero.
    for (int i = 0; i < RST_Rows(); ++i) {
        total += RST_RowCount(i);
    }
    EXPECT_EQ(total, n);
    EXPECT_GT(RST_RowCount(RST_Rows() - 1), 0) << "the list ends at the last row with a stone";
    EXPECT_EQ(RST_RowCount(-1), 0);
    EXPECT_EQ(RST_RowCount(RST_Rows()), 0);
    EXPECT_GE(RST_LastMs(), 0);
    EXPECT_GE(RST_Rejected(), 0);
    // A fresh Begin clears the results, the row list and the automatic pitch left by the earlier
    // runs.
    ASSERT_EQ(RST_Begin(), 1);
    EXPECT_EQ(RST_Count(), 0);
    EXPECT_EQ(RST_Rows(), 0);
    EXPECT_EQ(RST_AutoPitch(), 0.0);
    RST_End();
}

// A positive hole size becomes every stone's cut diameter in place of the stone's own size; with
// the hole at zero the cut falls back to the 3 mm diameter.
TEST(RhinestoneExports, HoleIsTheCutDiameter) {
    RhinestoneEngine e;
    Settings s;
    s.hole = 1.8;
    ASSERT_GT(RunStones(e, {Rect(0, 0, 40, 40)}, s), 0);
    for (const auto& st : e.results) {
        EXPECT_EQ(st.cutDiameter, 1.8);
    }
    s.hole = 0;
    ASSERT_GT(RunStones(e, {Rect(0, 0, 40, 40)}, s), 0);
    EXPECT_EQ(e.results[0].cutDiameter, 3.0);
}

// ---- distance field ----------------------------------------------------------------

// Every node, bit for bit, against the capped query of its own.
void ExpectFieldMatchesQueries(const RhinestoneEngine& e, double limit, const std::string& label) {
    // Rebuilds the grid geometry the engine should have chosen, then compares every node with a
    // direct query capped at the same depth. A field built by any shortcut must match those
    // per-node answers bit for bit.
    const qkfill::Outline& o = e.outline;
    const DistanceField& f = e.field;
    // Both extents are floored at 1e-9, so a flat outline can never give a zero cell size or a
    // zero area.
    const double w = std::max(o.box.maxX - o.box.minX, 1e-9), h = std::max(o.box.maxY - o.box.minY, 1e-9);
    const double p = e.diameter + e.rowGap;
    // The cell is the larger of the size that puts about four million cells over the box and a
    // third of the smaller of pitch and diameter. For a 100 by 100 box with d 3: sqrt(10000 / 4e6)
    // = 0.05 against 3 / 3 = 1, so the cell is 1.
    double cell = std::max(std::sqrt(h * w / 4000000.0), std::min(p, e.diameter) / 3.0);
    ASSERT_EQ(f.cell, cell) << label;
    // The origin sits two cells before the box, and floor(w / cell) + 5 columns then puts the last
    // node column more than two cells past its far side. With w 100 and cell 1 that gives 105
    // columns starting at minX − 2.
    ASSERT_EQ(f.cols, static_cast<int>(w / cell) + 5) << label;
    ASSERT_EQ(f.rows, static_cast<int>(h / cell) + 5) << label;
    ASSERT_EQ(f.originX, o.box.minX - 2 * cell) << label;
    ASSERT_EQ(f.originY, o.box.minY - 2 * cell) << label;
    // The values are row-major nodes, cols + 1 to a row, so node (i, j) sits at j × (cols + 1) +
    // i.
    ASSERT_EQ(f.values.size(), static_cast<std::size_t>(f.cols + 1) * (f.rows + 1)) << label;
    // The cap reaches two cells past the deepest row the run can need. Beyond that depth only the
    // sign and the capped value have to agree.
    const double cap = 2 * cell + limit;
    int mismatches = 0;
    for (int j = 0; j <= f.rows; ++j) {
        for (int i = 0; i <= f.cols; ++i) {
            const double x = f.originX + i * cell, y = f.originY + j * cell;
            const double d = qkfill::NearestEdgeDistance(o, x, y, cap);
            const float want = static_cast<float>(qkfill::PointInOutline(o, x, y) ? d : -d);
            const float got = f.values[static_cast<std::size_t>(j) * (f.cols + 1) + i];
            // Comparing bit patterns catches differences that == would let through, such as −0.0
            // against 0.0, and any difference in float rounding. Only the first five mismatches
            // are printed, to keep the output short.
            if (std::bit_cast<uint32_t>(want) != std::bit_cast<uint32_t>(got) && ++mismatches <= 5) {
                ADD_FAILURE() << label << " node (" << i << ", " << j << ") at (" << x << ", " << y << "): field "
                              << got << ", query " << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << label;
}

// Gives the deepest offset any row of this run can reach, which is the depth the field has to be
// exact to.
double RowLimit(const RhinestoneEngine& e) {
    const double p = e.diameter + e.rowGap;
    // The first row lies half a diameter plus the pad inside the outline when stones must stay
    // inside, and at the pad alone when they need not. With the defaults this gives 1.5.
    const double f = e.keepInside ? e.diameter / 2 + e.edgePad : e.edgePad;
    const double rMax = e.mode == 0 ? 1 : (e.mode == 1 ? e.rows : 1048576);
    const double w = e.outline.box.maxX - e.outline.box.minX, h = e.outline.box.maxY - e.outline.box.minY;
    const double u = std::min(w, h) / 2 + p;
    // Row modes 0 and 1 reach rMax pitches past the first row. Mode 2, and mode 3 through its huge
    // rMax, reach the middle of the smaller side plus one pitch. For mode 1, two rows, d 3, rowGap
    // 0.5 on a 100 by 100 square: v = 2 × 3.5 + 1.5 = 8.5, u = 53.5, so the limit is 8.5.
    const double v = e.mode == 2 ? u : rMax * p + f;
    return std::min(u, std::max(f + p, v));
}

TEST(RhinestoneDistanceField, MatchesPerNodeQueriesOnRandomShapes) {
    Rng rng(2024);
    for (int trial = 0; trial < 24; ++trial) {
        std::vector<Ring> rings;
        // The four kinds of shape cycle through the trials: a star, a circle with a reversed star
        // hole, a skyline, and integer rectangles.
        const int kind = trial % 4;
        if (kind == 0) {
            rings = {rsttest::RandomStar(rng, 5 + rng.Int(200), 0, 0, 8, 30)};
        } else if (kind == 1) {
            rings = {Circle(0, 0, 30, 50 + rng.Int(400)), Reversed(rsttest::RandomStar(rng, 9, 2, 1, 6, 14))};
        } else if (kind == 2) {
            rings = {rsttest::RandomSkyline(rng, 3 + rng.Int(6), 8, 5, 40)};
        } else {
            // Grid-aligned integers: distances tie with cell boundaries.
            rings = {Rect(0, 0, 40, 30), Rect(10, 10, 20, 20), Rect(60, 0, 70, 12)};
        }
        RhinestoneEngine e;
        Settings s;
        // Kind 3 fixes d 3 and rowGap 0, so the cell is max(sqrt(70 × 30 / 4e6), 1) = 1 and every
        // node falls on an integer coordinate of the rectangles' edges.
        s.d = kind == 3 ? 3.0 : rng.Uniform(0.8, 4.0);
        s.gap = rng.Uniform(0, 1);
        s.rowGap = kind == 3 ? 0.0 : rng.Uniform(0, 1);
        s.mode = static_cast<uint32_t>(rng.Int(3));
        s.rows = 1 + rng.Int(4);
        s.keepInside = rng.Int(2);
        s.edgePad = rng.Int(3) == 0 ? rng.Uniform(0, 2) : 0.0;
        // An empty layout is allowed here, since the field is built and checked even when no stone
        // fits.
        ASSERT_GE(RunStones(e, rings, s), 0);
        ExpectFieldMatchesQueries(e, RowLimit(e), "trial " + std::to_string(trial));
    }
}

// Finely divided outlines, shallow rows: many nodes lie just past the
// query's cap, where its answer depends on the cells it visited.
TEST(RhinestoneDistanceField, MatchesPerNodeQueriesPastTheCap) {
    const std::vector<std::vector<Ring>> shapes = {
        {rsttest::Flower(0, 0, 20, 3, 7, 20000)},
        {Circle(0, 0, 15, 5000), Reversed(Circle(1, 0, 6, 3000))},
    };
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        // Each of the two finely divided shapes is checked in every row mode, with a 1 mm stone
        // and two rows keeping the cap shallow.
        for (const uint32_t mode : {0u, 1u, 2u}) {
            RhinestoneEngine e;
            Settings s;
            s.d = 1.0;
            s.gap = s.rowGap = 0.2;
            s.mode = mode;
            s.rows = 2;
            ASSERT_GT(RunStones(e, shapes[k], s), 0);
            ExpectFieldMatchesQueries(e, RowLimit(e), "shape " + std::to_string(k) + " mode " + std::to_string(mode));
        }
    }
}

// With an annulus whose hole ring is reversed, the field must be positive exactly at the nodes the
// brute-force inside test calls inside, including around the hole.
TEST(RhinestoneDistanceField, SignFollowsTheInsideTest) {
    RhinestoneEngine e;
    Settings s;
    s.mode = 0;
    ASSERT_GT(RunStones(e, {Circle(0, 0, 20, 64), Reversed(Circle(0, 0, 8, 64))}, s), 0);
    const DistanceField& f = e.field;
    for (int j = 0; j <= f.rows; j += 3) {
        for (int i = 0; i <= f.cols; i += 3) {
            const double x = f.originX + i * f.cell, y = f.originY + j * f.cell;
            const float v = f.values[static_cast<std::size_t>(j) * (f.cols + 1) + i];
            const double truth = BruteNearest(e.rings, x, y);
            // Nodes within 1e-6 of an edge are skipped, because there the sign of a near-zero
            // value says nothing reliable about the side.
            if (truth < 1e-6) {
                continue;
            }
            EXPECT_EQ(v > 0, BruteInside(e.rings, x, y)) << x << ", " << y;
        }
    }
}

// ---- marching squares ----------------------------------------------------------------

// The contour rules written out plainly: every edge's point computed up
// front, segments cell by cell, chained by the first two on each edge.
std::vector<Contour> ReferenceContours(const DistanceField& f, double t) {
    // The indices are computed in 64 bits, so large fields cannot overflow them.
    const int64_t cols = f.cols, rows = f.rows;
    auto v = [&](int64_t c, int64_t r) -> double { return f.values[static_cast<std::size_t>(r * (cols + 1) + c)]; };
    // Horizontal edges are numbered first, r × cols + c; vertical edges follow from hCount, as
    // hCount + r × (cols + 1) + c. For 3 by 3 cells: horizontal 0 to 11, vertical 12 to 27, and 28
    // edges in all.
    const int64_t hCount = cols * (rows + 1);
    const int64_t edges = hCount + (cols + 1) * rows;
    std::vector<qkfill::Vertex> pt(static_cast<std::size_t>(edges));
    auto setPoint = [&](int64_t e, int64_t c1, int64_t r1, int64_t c2, int64_t r2) {
        const double a = v(c1, r1), b = v(c2, r2);
        // An edge is crossed when exactly one of its ends is at or above t; a node equal to t
        // counts as above. This tie rule must match the tracer's, or tied fields would trace
        // differently.
        if ((t <= a) != (t <= b)) {
            // The divisor cannot be zero, because the two ends lie on opposite sides of t. For a =
            // −1, b = 1, t = 0 the fraction is 0.5, so the point falls at the edge's middle.
            const double fr = (t - a) / (b - a);
            const double x1 = f.originX + c1 * f.cell, y1 = f.originY + r1 * f.cell;
            const double x2 = f.originX + c2 * f.cell, y2 = f.originY + r2 * f.cell;
            pt[static_cast<std::size_t>(e)] = {x1 + fr * (x2 - x1), y1 + fr * (y2 - y1)};
        }
    };
    for (int64_t r = 0; r <= rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            setPoint(r * cols + c, c, r, c + 1, r);
        }
    }
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c <= cols; ++c) {
            setPoint(hCount + r * (cols + 1) + c, c, r, c, r + 1);
        }
    }
    std::vector<std::pair<int64_t, int64_t>> segs;
    for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
            // The case bits, each set when the node is at or above t, are bottom-left 1,
            // bottom-right 2, top-right 4 and top-left 8, taking r + 1 as the top.
            const int cs =
                (t <= v(c, r)) + 2 * (t <= v(c + 1, r)) + 4 * (t <= v(c + 1, r + 1)) + 8 * (t <= v(c, r + 1));
            // B and T are the cell's lower and upper horizontal edges, L is its left vertical
            // edge, and R = L + 1 is its right one.
            const int64_t B = r * cols + c, T = (r + 1) * cols + c, L = hCount + r * (cols + 1) + c, R = L + 1;
            // A case and its complement (1 and 14, 2 and 13, and so on) cross the same two edges,
            // so they share one segment.
            if (cs == 1 || cs == 14) segs.push_back({L, B});
            if (cs == 2 || cs == 13) segs.push_back({B, R});
            if (cs == 3 || cs == 12) segs.push_back({L, R});
            if (cs == 4 || cs == 11) segs.push_back({R, T});
            if (cs == 6 || cs == 9) segs.push_back({B, T});
            if (cs == 7 || cs == 8) segs.push_back({L, T});
            // In a saddle the mean of the four corners decides the pairing. A mean at or above t
            // joins the two corners that are above t through the cell's middle; a lower mean joins
            // the two below. Case 5 with mean ≥ t takes L–T and B–R, cutting off the two low
            // corners.
            if (cs == 5 || cs == 10) {
                const double mean = (v(c, r) + v(c + 1, r) + v(c + 1, r + 1) + v(c, r + 1)) / 4;
                if ((t <= mean) != (cs == 5)) {
                    segs.push_back({L, B});
                    segs.push_back({R, T});
                } else {
                    segs.push_back({L, T});
                    segs.push_back({B, R});
                }
            }
        }
    }
    // Each edge records the first two segments that touch it. An edge borders at most two cells
    // and each cell touches it at most once, so two slots are enough.
    std::vector<std::array<int, 2>> on(static_cast<std::size_t>(edges), {-1, -1});
    for (std::size_t k = 0; k < segs.size(); ++k) {
        for (const int64_t e : {segs[k].first, segs[k].second}) {
            auto& slot = on[static_cast<std::size_t>(e)];
            if (slot[0] < 0) {
                slot[0] = static_cast<int>(k);
            } else if (slot[1] < 0) {
                slot[1] = static_cast<int>(k);
            }
        }
    }
    std::vector<bool> seen(segs.size(), false);
    std::vector<Contour> out;
    for (std::size_t k = 0; k < segs.size(); ++k) {
        if (seen[k]) {
            continue;
        }
        Contour ct;
        seen[k] = true;
        int cur = static_cast<int>(k);
        // The walk starts from the segment's second edge. A closed loop comes back round to the
        // first edge, so every point appears once; an open line never emits the first edge's
        // point.
        int64_t edge = segs[k].second;
        ct.xy.push_back(pt[static_cast<std::size_t>(edge)]);
        while (true) {
            const auto& slot = on[static_cast<std::size_t>(edge)];
            const int other = slot[0] == cur ? slot[1] : slot[0];
            // An edge with no second segment lies on the field's border, so the line ends there
            // open.
            if (other < 0) {
                break;
            }
            if (seen[static_cast<std::size_t>(other)]) {
                // Reaching a segment already seen ends the walk. The contour counts as closed only
                // if that segment is the one it started from.
                ct.closed = other == static_cast<int>(k);
                break;
            }
            seen[static_cast<std::size_t>(other)] = true;
            edge = segs[static_cast<std::size_t>(other)].first == edge ? segs[static_cast<std::size_t>(other)].second
                                                                       : segs[static_cast<std::size_t>(other)].first;
            cur = other;
            ct.xy.push_back(pt[static_cast<std::size_t>(edge)]);
        }
        // Chains with fewer than three points are dropped, as the tracer must drop them too.
        if (ct.xy.size() >= 3) {
            out.push_back(ct);
        }
    }
    return out;
}

// Contours must agree exactly, in count, order, start point and every coordinate, so the tracer
// has to visit segments in the same order as the reference.
void ExpectSameContours(const std::vector<Contour>& got, const std::vector<Contour>& want, const std::string& label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k].closed, want[k].closed) << label << " contour " << k;
        ASSERT_EQ(got[k].xy.size(), want[k].xy.size()) << label << " contour " << k;
        for (std::size_t i = 0; i < got[k].xy.size(); ++i) {
            ASSERT_EQ(got[k].xy[i].x, want[k].xy[i].x) << label << " contour " << k << " point " << i;
            ASSERT_EQ(got[k].xy[i].y, want[k].xy[i].y) << label << " contour " << k << " point " << i;
        }
    }
}

void ExpectNoRepeatedPoint(const std::vector<Contour>& contours, const std::string& label) {
    for (std::size_t k = 0; k < contours.size(); ++k) {
        std::set<std::pair<double, double>> seen;
        for (const auto& p : contours[k].xy) {
            EXPECT_TRUE(seen.insert({p.x, p.y}).second)
                << label << " contour " << k << " repeats (" << p.x << ", " << p.y << ")";
        }
    }
}

// Builds a field by hand with cell 1, leaving the origin as the type sets it. The values are laid
// out row-major, cols + 1 to a row.
DistanceField SmallField(int cols, int rows, const std::vector<float>& values) {
    DistanceField f;
    f.cols = cols;
    f.rows = rows;
    f.cell = 1;
    f.values = values;
    return f;
}

TEST(RhinestoneContours, MatchReferenceOnRandomFields) {
    Rng rng(99);
    for (int trial = 0; trial < 60; ++trial) {
        // Sizes range upward from a single cell, so one-row and one-column fields are exercised as
        // well.
        const int cols = 1 + rng.Int(70), rows = 1 + rng.Int(70);
        DistanceField f = SmallField(cols, rows, {});
        f.originX = rng.Uniform(-5, 5);
        f.originY = rng.Uniform(-5, 5);
        f.cell = rng.Uniform(0.1, 2);
        // Smooth bumps plus quantised noise, so saddles and exact ties occur.
        for (int j = 0; j <= rows; ++j) {
            for (int i = 0; i <= cols; ++i) {
                double s1 = 0, c1 = 0, s2 = 0, c2 = 0;
                rsttest::SinCos(i * 0.37 + trial, s1, c1);
                rsttest::SinCos(j * 0.29 - trial, s2, c2);
                const double noise = rng.Int(3) == 0 ? std::round(rng.Uniform(-2, 2)) * 0.25 : 0.0;
                f.values.push_back(static_cast<float>(s1 * c2 + noise));
            }
        }
        // One tracer traces several levels in turn, so Trace must not carry state from one level
        // to the next.
        qkfill::ContourTracer tracer(f);
        for (const double t : {-0.5, 0.0, 0.25, 0.6}) {
            const std::string label = "trial " + std::to_string(trial) + " t " + std::to_string(t);
            const auto got = tracer.Trace(t);
            ExpectSameContours(got, ReferenceContours(f, t), label);
            ExpectNoRepeatedPoint(got, label);
        }
    }
}

// Here the contours are traced on real distance fields, at depths 0, 1.3, 2.6 and on up to 15.6.
TEST(RhinestoneContours, MatchReferenceOnDistanceFields) {
    Rng rng(5);
    for (int trial = 0; trial < 8; ++trial) {
        RhinestoneEngine e;
        Settings s;
        s.d = rng.Uniform(0.6, 3);
        s.mode = 0;
        ASSERT_GT(RunStones(e, {rsttest::RandomStar(rng, 40, 0, 0, 10, 30), Reversed(Circle(0, 0, 5, 30))}, s), 0);
        qkfill::ContourTracer tracer(e.field);
        for (double t = 0; t < 16; t += 1.3) {
            const auto got = tracer.Trace(t);
            ExpectSameContours(got, ReferenceContours(e.field, t), "trial " + std::to_string(trial));
            ExpectNoRepeatedPoint(got, "trial " + std::to_string(trial));
        }
    }
}

// Each case gives a depth t into the shape and how many contours the field should have there. All
// of them must be closed loops of at least four points.
TEST(RhinestoneContours, TopologyOfSimpleShapes) {
    struct Case {
        const char* name;
        std::vector<Ring> rings;
        double t;
        size_t contours;
    };
    // A 50 mm square has no points deeper than 25, so it has no contour at 26. The dumbbell's neck
    // is 4 high, 2 deep at its middle: at 3.3 it splits into two loops, while at 1.3 one loop
    // passes through the neck. The hole wound the same way as the outer ring still counts as a
    // hole.
    const std::vector<Case> cases = {
        {"square", {Rect(0, 0, 50, 50)}, 3.3, 1},
        {"annulus", {Circle(0, 0, 40, 200), Reversed(Circle(0, 0, 20, 120))}, 3.3, 2},
        {"annulus, hole wound the same way", {Circle(0, 0, 40, 200), Circle(0, 0, 20, 120)}, 3.3, 2},
        {"two blobs", {Circle(0, 0, 10, 80), Circle(40, 5, 12, 80)}, 2.2, 2},
        {"square too deep", {Rect(0, 0, 50, 50)}, 26.0, 0},
        {"dumbbell splits",
         {{{0, 0},
           {20, 0},
           {20, 8},
           {30, 8},
           {30, 0},
           {50, 0},
           {50, 20},
           {30, 20},
           {30, 12},
           {20, 12},
           {20, 20},
           {0, 20}}},
         3.3,
         2},
        {"dumbbell joined",
         {{{0, 0},
           {20, 0},
           {20, 8},
           {30, 8},
           {30, 0},
           {50, 0},
           {50, 20},
           {30, 20},
           {30, 12},
           {20, 12},
           {20, 20},
           {0, 20}}},
         1.3,
         1},
    };
    for (const Case& c : cases) {
        RhinestoneEngine e;
        Settings s;
        s.mode = 2;
        // The run's count is not checked here; only the field it leaves behind is used.
        RunStones(e, c.rings, s);
        const auto contours = qkfill::OutlineOffsetContours(e.field, c.t);
        EXPECT_EQ(contours.size(), c.contours) << c.name;
        for (const auto& ct : contours) {
            EXPECT_TRUE(ct.closed) << c.name;
            EXPECT_GE(ct.xy.size(), 4u) << c.name;
        }
        ExpectNoRepeatedPoint(contours, c.name);
    }
}

// A saddle in the middle of 3 x 3 cells, every other node far outside:
// joined inside corners give one contour round both, separated ones two.
TEST(RhinestoneContours, SaddleCellsPairAsTheMeanSays) {
    struct Case {
        const char* name;
        float a, b, c, d;  // nodes (1,1), (2,1), (2,2), (1,2)
        size_t contours;
    };
    const std::vector<Case> cases = {
        {"case 5, mean at t: joined", 1.0f, -1.0f, 1.0f, -1.0f, 1},
        {"case 5, mean above t: joined", 2.0f, -1.0f, 1.0f, -1.0f, 1},
        {"case 5, mean below t: separated", 1.0f, -1.5f, 1.0f, -1.0f, 2},
        {"case 10, mean at t: joined", -1.0f, 1.0f, -1.0f, 1.0f, 1},
        {"case 10, mean below t: separated", -1.0f, 1.0f, -1.25f, 1.0f, 2},
    };
    for (const Case& c : cases) {
        // A 4 by 4 grid of nodes makes 3 by 3 cells, with every node at −3 except the middle
        // cell's four corners, indexed j × 4 + i.
        std::vector<float> v(16, -3.0f);
        v[1 * 4 + 1] = c.a;
        v[1 * 4 + 2] = c.b;
        v[2 * 4 + 2] = c.c;
        v[2 * 4 + 1] = c.d;
        const DistanceField f = SmallField(3, 3, v);
        const auto contours = qkfill::OutlineOffsetContours(f, 0.0);
        ASSERT_EQ(contours.size(), c.contours) << c.name;
        size_t points = 0;
        for (const auto& ct : contours) {
            EXPECT_TRUE(ct.closed) << c.name;
            points += ct.xy.size();
        }
        // The two nodes above zero sit on a diagonal, and each of them has four edges leading to
        // nodes below zero. That makes eight crossings, and each must appear exactly once across
        // the contours.
        EXPECT_EQ(points, 8u) << c.name << ": every crossed edge once";
        ExpectNoRepeatedPoint(contours, c.name);
        ExpectSameContours(contours, ReferenceContours(f, 0.0), c.name);
    }
}

TEST(RhinestoneContours, OpenAtTheFieldBorder) {
    // Values rise to the right: the iso line crosses the whole field.
    std::vector<float> v;
    for (int j = 0; j <= 4; ++j) {
        for (int i = 0; i <= 5; ++i) {
            // Row j crosses zero at i = 2.5 − 0.1j, between 2.1 and 2.5, so each of the five rows
            // of horizontal edges is crossed between columns 2 and 3.
            v.push_back(static_cast<float>(i) - 2.5f + 0.1f * j);
        }
    }
    const auto contours = qkfill::OutlineOffsetContours(SmallField(5, 4, v), 0.0);
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_FALSE(contours[0].closed);
    // The walk runs on from the first segment's end only, so an open line
    // lacks the point on the first segment's start edge.
    ASSERT_EQ(contours[0].xy.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(contours[0].xy[static_cast<std::size_t>(k)].y, k + 1.0);
    }
}

// ---- the 100 x 100 square, two rows ------------------------------------------------------

double ArcPosition(const Contour& ct, double x, double y, double& offCurve) {
    double cum = 0, bestArc = 0;
    offCurve = INFINITY;
    const std::size_t n = ct.xy.size();
    for (std::size_t k = 0; k < n; ++k) {
        const auto a = ct.xy[k], b = ct.xy[(k + 1) % n];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double d = qktest::PointSegmentDistance({x, y}, a, b);
        if (d < offCurve) {
            offCurve = d;
            bestArc = cum + std::hypot(x - a.x, y - a.y);
        }
        cum += len;
    }
    return bestArc;
}

TEST(RhinestoneRows, SquareTwoRowsFollowTheOutline) {
    RhinestoneEngine e;
    Settings s;
    s.mode = 1;
    s.rows = 2;
    const std::vector<Ring> square = {Rect(0, 0, 100, 100)};
    const int n = RunStones(e, square, s);
    ASSERT_GT(n, 0);
    ASSERT_EQ(e.stonesPerRow.size(), 2u);
    EXPECT_EQ(e.stonesPerRow[0] + e.stonesPerRow[1], n);

    // Row 0 lies half a diameter deep, at 1.5. Row 1 lies one pitch of d + rowGap = 3.5 further
    // in, at 5.0.
    const double offsets[2] = {1.5, 5.0};
    int64_t candidates = 0;
    for (int row = 0; row < 2; ++row) {
        const auto contours = qkfill::OutlineOffsetContours(e.field, offsets[row]);
        ASSERT_EQ(contours.size(), 1u);
        const Contour& ct = contours[0];
        double length = 0;
        for (std::size_t k = 0; k < ct.xy.size(); ++k) {
            const auto a = ct.xy[k], b = ct.xy[(k + 1) % ct.xy.size()];
            length += std::hypot(b.x - a.x, b.y - a.y);
        }
        const double side = 100 - 2 * offsets[row];
        // The traced curve is a little shorter than the true square, because cells cut across its
        // corners, but by less than 2 mm.
        EXPECT_LT(length, 4 * side + 1e-9);
        EXPECT_GT(length, 4 * side - 2.0);
        // The positions are floor(length / (d + gap)). Row 0 has side 97 and 388 / 3.5 = 110.9, so
        // 110 positions; row 1 has side 90 and 360 / 3.5 = 102.9, so 102. Step = length / q
        // spreads them evenly.
        const int q = static_cast<int>(std::floor(length / 3.5));
        EXPECT_EQ(q, static_cast<int>(std::floor(4 * side / 3.5))) << "row " << row;
        candidates += q;
        const double step = length / q;
        for (const auto& st : e.results) {
            if (st.row != row) {
                continue;
            }
            // On the offset curve, at the offset from the outline (exact on
            // the sides, a little deeper where the cells cut the corners).
            const double d = BruteNearest(square, st.x, st.y);
            const double fromCorner = std::min({std::hypot(st.x - offsets[row], st.y - offsets[row]),
                                                std::hypot(st.x - 100 + offsets[row], st.y - offsets[row]),
                                                std::hypot(st.x - offsets[row], st.y - 100 + offsets[row]),
                                                std::hypot(st.x - 100 + offsets[row], st.y - 100 + offsets[row])});
            // Only stones more than two cells from a corner sit at the exact offset, with angles
            // along their side: on a horizontal side the sine is 0, on a vertical side the cosine
            // is 0.
            if (fromCorner > 2 * e.field.cell) {
                EXPECT_NEAR(d, offsets[row], 1e-9) << "row " << row << " (" << st.x << ", " << st.y << ")";
                const double a = st.angle * rsttest::kPi / 180;
                const bool horizontalSide = std::fabs(std::min(st.y, 100 - st.y) - offsets[row]) < 1e-9;
                EXPECT_NEAR(horizontalSide ? std::sin(a) : std::cos(a), 0.0, 1e-9) << "along the side";
            } else {
                EXPECT_GE(d, offsets[row] - 1e-9);
                EXPECT_LE(d, offsets[row] + e.field.cell);
            }
            // Even spacing along the curve; row 1 starts half a step on.
            double off = 0;
            const double arc = ArcPosition(ct, st.x, st.y, off);
            EXPECT_LT(off, 1e-9);
            // With stagger on, row 1 is shifted by half a step, so its stones sit at (k + 0.5)
            // steps along the curve.
            const double k = arc / step - (row == 1 ? 0.5 : 0.0);
            EXPECT_NEAR(k, std::round(k), 1e-6) << "row " << row << " arc " << arc << " step " << step;
        }
    }
    // Every position is either a stone or counted as rejected.
    EXPECT_EQ(n + e.rejected, candidates);
    EXPECT_GT(e.rejected, 0) << "positions across a corner come too close";
    EXPECT_GE(rsttest::MinPairDistance(Stones(e)), 3.5);
}

TEST(RhinestoneRows, ModeZeroPlacesOnlyTheFirstRow) {
    RhinestoneEngine e;
    Settings s;
    s.mode = 0;
    ASSERT_GT(RunStones(e, {Rect(0, 0, 60, 40)}, s), 0);
    EXPECT_EQ(e.stonesPerRow.size(), 1u);
    for (const auto& st : e.results) {
        EXPECT_EQ(st.row, 0);
    }
}

// The rectangle's smaller side is 40, so no row can lie deeper than 20. Rows at 1.5 + 3.5k stop at
// k = 5, which is 19.0, so there are six rows.
TEST(RhinestoneRows, RowsUntilFullStopsAtTheMiddle) {
    RhinestoneEngine e;
    Settings s;  // mode 2
    const int n = RunStones(e, {Rect(0, 0, 60, 40)}, s);
    ASSERT_GT(n, 0);
    // Offsets 1.5, 5, 8.5, ... up to 20 + 3.5: rows whose curve exists (offset < 20).
    const std::size_t expectRows = static_cast<std::size_t>(std::floor((20.0 - 1.5) / 3.5)) + 1;
    EXPECT_EQ(e.stonesPerRow.size(), expectRows);
    for (std::size_t r = 0; r < e.stonesPerRow.size(); ++r) {
        EXPECT_GT(e.stonesPerRow[r], 0) << r;
    }
    // Asking for more rows than fit gives the same layout.
    RhinestoneEngine e1;
    s.mode = 1;
    s.rows = 50;
    ASSERT_EQ(RunStones(e1, {Rect(0, 0, 60, 40)}, s), n);
    EXPECT_EQ(e1.stonesPerRow, e.stonesPerRow);
}

TEST(RhinestoneRows, WithoutKeepInsideTheFirstRowRunsOnTheOutline) {
    RhinestoneEngine e;
    Settings s;
    s.mode = 0;
    s.keepInside = 0;
    // The circle is a 90-sided polygon, so nearness is measured against its straight edges, within
    // 0.05.
    const std::vector<Ring> rings = {Circle(0, 0, 25, 90)};
    ASSERT_GT(RunStones(e, rings, s), 0);
    for (const auto& st : e.results) {
        EXPECT_LT(BruteNearest(rings, st.x, st.y), 0.05) << st.x << ", " << st.y;
    }
    // An edge pad moves it inward by the pad alone.
    s.edgePad = 2.0;
    ASSERT_GT(RunStones(e, rings, s), 0);
    for (const auto& st : e.results) {
        EXPECT_NEAR(BruteNearest(rings, st.x, st.y), 2.0, 0.05);
        EXPECT_TRUE(BruteInside(rings, st.x, st.y));
    }
}

TEST(RhinestoneRows, ExactlyTheMinimumDistanceIsPlaced) {
    // One earlier stone at the origin; the contour's first position lies
    // exactly 3.5 from it.
    const Contour contour{{{0, 3.5}, {10, 3.5}, {10, 10}, {0, 10}}, true};
    struct Case {
        double m;
        int placed;
        int rejected;
    };
    // A stone exactly at the minimum distance is placed, while the next double above 3.5 rejects
    // it. This shows the test is distance ≥ minimum.
    for (const Case c : {Case{3.5, 1, 0}, Case{std::nextafter(3.5, 4.0), 0, 1}}) {
        RhinestoneEngine e;
        qkfill::BeginRhinestones(e);
        qkfill::InitPlacedItemGrid(e.stoneGrid, -20, -20, 20, 20, 1e6, c.m);
        // A first stone at the origin is entered both in the results and in the grid at index 0,
        // and row 0 is given a count of 1, so that placing in row 1 adds a second entry to the row
        // list.
        e.results.push_back({0, 0, 3, 0, 0});
        qkfill::InsertPlacedItem(e.stoneGrid, 0, 0, 0);
        e.stonesPerRow = {1};
        // A spacing of the whole contour length: one position, at its start.
        qkfill::PlaceStonesAlongContour(e, contour, 33.0, 0.0, 1, c.m, 3.0, 0.0);
        EXPECT_EQ(static_cast<int>(e.results.size()) - 1, c.placed) << c.m;
        EXPECT_EQ(e.rejected, c.rejected) << c.m;
        if (c.placed == 1) {
            EXPECT_EQ(e.results[1].x, 0.0);
            EXPECT_EQ(e.results[1].y, 3.5);
            EXPECT_EQ(e.results[1].angle, 0.0);
            EXPECT_EQ(e.results[1].row, 1);
            ASSERT_EQ(e.stonesPerRow.size(), 2u);
            EXPECT_EQ(e.stonesPerRow[1], 1);
        }
    }
}

TEST(RhinestoneRows, PositionsAreEvenAlongTheContour) {
    // 33 mm of contour at spacing 4: eight positions 4.125 apart; those
    // across a corner come closer than 3.5 and are rejected.
    const Contour contour{{{0, 3.5}, {10, 3.5}, {10, 10}, {0, 10}}, true};
    RhinestoneEngine e;
    qkfill::BeginRhinestones(e);
    qkfill::InitPlacedItemGrid(e.stoneGrid, -20, -20, 20, 20, 1e6, 3.5);
    // With spacing 4 the 33 mm give floor(33 / 4) = 8 positions, each 4.125 apart, and the 0.5
    // shifts them to arcs (k + 0.5) × 4.125: 2.0625, 6.1875, 10.3125 and so on. The angles follow
    // each segment's heading: 0, 90, 180 and −90 degrees.
    qkfill::PlaceStonesAlongContour(e, contour, 4.0, 0.5, 0, 3.5, 3.0, 0.0);
    const std::vector<std::array<double, 3>> want = {
        {2.0625, 3.5, 0}, {6.1875, 3.5, 0}, {10, 3.8125, 90}, {10, 7.9375, 90}, {3.8125, 10, 180}, {0, 9.6875, -90},
    };
    // Arc 18.5625 (7.9375, 10) and 30.9375 (0, 5.5625) come within 2.92 of
    // the stones before them, across the corners.
    ASSERT_EQ(e.results.size(), want.size());
    EXPECT_EQ(e.rejected, 2);
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(e.results[i].x, want[i][0], 1e-12) << i;
        EXPECT_NEAR(e.results[i].y, want[i][1], 1e-12) << i;
        EXPECT_NEAR(e.results[i].angle, want[i][2], 1e-12) << i;
    }
    double prev = -1;
    for (const auto& st : e.results) {
        double off = 0;
        const double arc = ArcPosition(contour, st.x, st.y, off);
        EXPECT_LT(off, 1e-12);
        // Every stone kept must lie at (k + 0.5) × 4.125 along the arc, and each must lie beyond
        // the one before.
        EXPECT_NEAR(arc / 4.125 - 0.5, std::round(arc / 4.125 - 0.5), 1e-12);
        EXPECT_GT(arc, prev);
        prev = arc;
    }
    EXPECT_GE(rsttest::MinPairDistance(Stones(e)), 3.5);
}

// ---- invariants over random shapes and modes ----------------------------------------------

TEST(RhinestoneLayouts, NoTwoStonesCloserThanTheMinimumDistance) {
    Rng rng(31337);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<Ring> rings;
        switch (trial % 4) {
            case 0:
                rings = {rsttest::RandomStar(rng, 6 + rng.Int(60), 0, 0, 10, 35)};
                break;
            case 1:
                rings = {rsttest::RandomSkyline(rng, 2 + rng.Int(5), 10, 6, 35)};
                break;
            case 2:
                rings = {Circle(0, 0, 30, 100), Reversed(rsttest::RandomStar(rng, 12, 0, 0, 5, 15))};
                break;
            default:
                rings = {rsttest::Rotated(rsttest::RandomSkyline(rng, 3, 12, 8, 30), rng.Uniform(0, 90), 0, 0)};
                break;
        }
        RhinestoneEngine e;
        Settings s;
        s.d = rng.Uniform(1.0, 4.0);
        s.gap = rng.Uniform(0, 1.5);
        s.rowGap = rng.Uniform(0, 1.5);
        s.mode = static_cast<uint32_t>(rng.Int(4));
        s.rows = 1 + rng.Int(5);
        s.keepInside = rng.Int(4) == 0 ? 0 : 1;
        s.edgePad = rng.Int(3) == 0 ? rng.Uniform(0, 1.5) : 0.0;
        s.stagger = rng.Int(2);
        const int n = RunStones(e, rings, s);
        ASSERT_GE(n, 0);
        const auto stones = Stones(e);
        const std::string label = "trial " + std::to_string(trial) + " mode " + std::to_string(s.mode);
        double minimum = 0.0;
        // In row modes, stones in a row keep d + gap apart and stones in different rows d +
        // rowGap, so the smaller of the two bounds every pair.
        if (s.mode < 3) {
            minimum = s.d + std::min(s.gap, s.rowGap);
        } else if (e.autoPitchMin == e.autoPitchMax && e.autoPitchMin >= 1.2 * s.d) {
            minimum = std::min(1.1 * s.d - 1e-6, e.autoPitchMin * (1 - 1e-9));  // lattice: nodes a pitch apart
        } else {
            minimum = 1.1 * s.d - 1e-6;
        }
        EXPECT_GE(rsttest::MinPairDistance(stones), minimum) << label;
        int total = 0;
        for (const int c : e.stonesPerRow) {
            total += c;
        }
        EXPECT_EQ(total, n) << label;
        // The row list must end at a row that has stones, in every mode.
        if (!e.stonesPerRow.empty()) {
            EXPECT_GT(e.stonesPerRow.back(), 0) << label;
        }
        for (const auto& st : stones) {
            ASSERT_GE(st.row, 0);
            ASSERT_LT(static_cast<std::size_t>(st.row), e.stonesPerRow.size());
            ASSERT_TRUE(std::isfinite(st.x) && std::isfinite(st.y) && std::isfinite(st.angle));
            // Mode 3 keeps stones inside whatever keepInside says, with half a diameter plus the
            // pad of clearance.
            if (s.mode == 3) {
                EXPECT_TRUE(BruteInside(rings, st.x, st.y)) << label;
                EXPECT_GE(BruteNearest(rings, st.x, st.y), s.d / 2 + s.edgePad - 1e-6) << label;
            } else if (s.keepInside) {
                // Held off the outline itself, not only off the sampled field's curve.
                EXPECT_TRUE(BruteInside(rings, st.x, st.y)) << label;
                EXPECT_GE(BruteNearest(rings, st.x, st.y), s.d / 2 + s.edgePad - 1e-5) << label;
            }
        }
        // The same input gives the same layout.
        RhinestoneEngine again;
        ASSERT_EQ(RunStones(again, rings, s), n);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(again.results[static_cast<std::size_t>(i)].x, e.results[static_cast<std::size_t>(i)].x);
            ASSERT_EQ(again.results[static_cast<std::size_t>(i)].y, e.results[static_cast<std::size_t>(i)].y);
        }
    }
}

// The union of many small rectangles: one outline with inward corners
// everywhere, where the rows' sampled curves cut across the corner. Every
// stone that must lie inside keeps its half diameter and the edge pad from
// the rings' own edges, and the stones keep their distance, in every mode.
TEST(RhinestoneLayouts, StonesKeepClearOfInwardCorners) {
    Rng rng(43);
    std::vector<qkfill::AreaRings> members;
    for (int i = 0; i < 400; ++i) {
        const double x = rng.Uniform(0, 180), y = rng.Uniform(0, 180);
        // The 400 rectangles are 4 to 16 mm on a side and start anywhere in 0 to 180, so they
        // overlap into one jagged outline with many inward corners.
        members.push_back({Rect(x, y, x + rng.Uniform(4, 16), y + rng.Uniform(4, 16))});
    }
    const std::optional<std::vector<Ring>> joined = qkfill::UnionOfAreas(members);
    ASSERT_TRUE(joined.has_value());
    const std::vector<Ring>& rings = *joined;
    ASSERT_FALSE(rings.empty());
    for (const double pad : {0.0, 0.5}) {
        for (uint32_t mode = 0; mode < 4; ++mode) {
            RhinestoneEngine e;
            // Fields not named keep the Settings defaults, so stones stay inside with stagger on
            // and the stone limit applied.
            const Settings s{.d = 2.8, .gap = 0.4, .rowGap = 0.4, .mode = mode, .rows = 3, .edgePad = pad};
            const int n = RunStones(e, rings, s);
            const std::string label = "mode " + std::to_string(mode) + " pad " + std::to_string(pad);
            ASSERT_GT(n, 100) << label;
            for (const auto& st : e.results) {
                ASSERT_TRUE(BruteInside(rings, st.x, st.y)) << label;
                ASSERT_GE(BruteNearest(rings, st.x, st.y), s.d / 2 + pad - 1e-5)
                    << label << ", stone at " << st.x << ", " << st.y;
            }
            // Even rows space by their own pitch, at least 1.1 diameters.
            const double apart = mode < 3 ? s.d + s.gap : 1.1 * s.d - 1e-6;
            EXPECT_GE(rsttest::MinPairDistance(Stones(e)), apart - 1e-9) << label;
        }
    }
}

// A capped run must return exactly the cap, and its stones must be the first cap stones of the
// uncapped run in the same order. This shows placement stops rather than being trimmed afterward.
TEST(RhinestoneLayouts, MaxStonesStopsExactly) {
    struct Case {
        uint32_t mode;
        int cap;
        std::vector<Ring> rings;
        double d = 3.0;
    };
    const std::vector<Case> cases = {
        {0, 10, {Rect(0, 0, 100, 100)}},  {1, 10, {Rect(0, 0, 100, 100)}}, {2, 10, {Rect(0, 0, 100, 100)}},
        {2, 137, {Rect(0, 0, 100, 100)}}, {3, 10, {Rect(0, 0, 50, 30)}},   {3, 10, {Circle(0, 0, 30, 200)}},
        {0, 1, {Circle(0, 0, 30, 200)}},
        // Even rows with more places than one run visits (strips, then the
        // lattice): stopped at the stone limit, as the row modes are.
        {3, 1000, {Rect(0, 0, 600, 600)}, 0.1}, {3, 1000, {Circle(300, 300, 300, 720)}, 0.1},
    };
    for (const Case& c : cases) {
        RhinestoneEngine full, capped;
        Settings s;
        s.d = c.d;
        s.mode = c.mode;
        s.rows = 3;
        const int all = RunStones(full, c.rings, s);
        // Each case must place more stones than its cap, or the cap would not stop anything.
        ASSERT_GT(all, c.cap);
        s.maxStones = c.cap;
        ASSERT_EQ(RunStones(capped, c.rings, s), c.cap) << "mode " << c.mode;
        for (int i = 0; i < c.cap; ++i) {
            EXPECT_EQ(capped.results[static_cast<std::size_t>(i)].x, full.results[static_cast<std::size_t>(i)].x);
            EXPECT_EQ(capped.results[static_cast<std::size_t>(i)].y, full.results[static_cast<std::size_t>(i)].y);
        }
    }
}

// Degenerate input must end promptly with a defined result.
TEST(RhinestoneLayouts, DegenerateInputEndsWithADefinedResult) {
    // Each case gives a shape, a stone size and a pad, and whether the run must refuse it. It is
    // tried in every mode.
    struct Case {
        const char* name;
        std::vector<Ring> rings;
        double d;
        double edgePad;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"collinear", {{{0, 0}, {10, 0}, {20, 0}}}, 3, 0, false},
        {"one point four times", {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}, 3, 0, false},
        {"needle", {{{0, 0}, {1000, 0.001}, {1000, 0}}}, 3, 0, false},
        {"far away", {Rect(1e9, 1e9, 1e9 + 20, 1e9 + 20)}, 3, 0, false},
        {"collapsed far away", {Rect(1e300, 1e300, 1e300 + 20, 1e300 + 20)}, 3, 0, false},
        {"wider than a double can square", {Rect(-1e300, -1e300, 1e300, 1e300)}, 3, 0, true},
        {"wider than a double holds", {Rect(-1e308, -1e308, 1e308, 1e308)}, 3, 0, true},
        {"a light year", {Rect(0, 0, 1e19, 10)}, 3, 0, true},
        {"tiny stone", {Rect(0, 0, 10, 10)}, 1e-7, 0, false},
        {"huge stone", {Rect(0, 0, 10, 10)}, 1e6, 0, false},
        {"huge pad", {Rect(0, 0, 10, 10)}, 1, 1e200, false},
        {"repeated points", {{{0, 0}, {0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 10}}}, 2, 0, false},
    };
    for (const Case& c : cases) {
        for (uint32_t mode = 0; mode < 4; ++mode) {
            RhinestoneEngine e;
            Settings s;
            s.d = c.d;
            s.edgePad = c.edgePad;
            s.mode = mode;
            s.rows = 3;
            // The limit of 2000 keeps the tiny-stone case from placing millions of stones.
            s.maxStones = 2000;
            const int n = RunStones(e, c.rings, s);
            if (c.refused) {
                // A refused run returns −1 and leaves no results behind.
                EXPECT_EQ(n, -1) << c.name << " mode " << mode;
                EXPECT_TRUE(e.results.empty()) << c.name;
                continue;
            }
            EXPECT_GE(n, 0) << c.name << " mode " << mode;
            EXPECT_LE(n, 2000) << c.name;
            // The automatic angle and pitch must be finite even after row-mode runs and collapsed
            // shapes.
            EXPECT_TRUE(std::isfinite(e.autoAngle) && std::isfinite(e.autoPitchMin)) << c.name;
            for (const auto& st : e.results) {
                EXPECT_TRUE(std::isfinite(st.x) && std::isfinite(st.y) && std::isfinite(st.angle)) << c.name;
            }
        }
    }
}

// The same layouts on every platform: these figures were taken from a
// native build, and the Windows build must reproduce them.
TEST(RhinestoneLayouts, GoldenLayoutsAgreeAcrossPlatforms) {
    for (const rsttest::GoldenLayout& g : rsttest::GoldenLayouts()) {
        const rsttest::Layout l = rsttest::RunLayout(rsttest::LinkedApi(), rsttest::FixtureRings(g.plan.shape), g.plan);
        double sx = 0, sy = 0;
        for (const auto& st : l.stones) {
            sx += st.x;
            sy += st.y;
        }
        EXPECT_EQ(l.result, g.count) << g.plan.name;
        // Row-mode layouts are compared by an exact digest; even-row layouts only by the sums of
        // their coordinates, within 1e-6.
        if (g.plan.mode < 3) {
            EXPECT_EQ(rsttest::Digest(l), g.digest) << g.plan.name;
        } else {
            EXPECT_NEAR(sx, g.sumX, 1e-6) << g.plan.name;
            EXPECT_NEAR(sy, g.sumY, 1e-6) << g.plan.name;
        }
    }
}

// Real sizes next to the limits a run now puts on sizes: the finest
// spacing the row modes accept, a stone as wide as the outline, and edge
// pads up to the outline's smaller side. Figures taken before the limits.
TEST(RhinestoneLayouts, RealSizesNextToTheLimitsKeepTheirLayouts) {
    struct Case {
        std::vector<Ring> rings;
        rsttest::LayoutPlan plan;
        int count, rejected;
        // The digest is checked only in modes 0 to 2, and the two sums only in mode 3.
        uint64_t digest;    // modes 0-2
        double sumX, sumY;  // mode 3
    };
    // The third case places nothing and rejects all 134 positions, since a pad as wide as the
    // strip leaves no room. The fourth case's sums give a mean stone position of 12800 / 128 = 100
    // and 640 / 128 = 5, the middle of the 200 by 10 strip.
    const std::vector<Case> cases = {
        {{Rect(0, 0, 2000, 2000)},
         {"1 mm stones without gaps on a 2 m square", 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0},
         7990, 4, 0x83a4fcb3dacb2cecULL, 0, 0},
        {{Rect(0, 0, 10, 10)},
         {"a 10 mm stone on the outline of a 10 mm square", 0, 10, 0.5, 0.5, 0, 0, 1, 0, 0, 1, 0},
         2, 1, 0x245f46a100baae66ULL, 0, 0},
        {{Rect(0, 0, 200, 10)},
         {"even rows, an edge pad as wide as the strip", 0, 1, 0.5, 0.5, 0, 3, 1, 1, 10, 1, 0},
         0, 134, 0, 0, 0},
        {{Rect(0, 0, 200, 10)},
         {"even rows, an edge pad leaving one row", 0, 1, 0.5, 0.5, 0, 3, 1, 1, 4.4, 1, 0},
         128, 6, 0, 12800.000000000004, 640.00000000000011},
    };
    for (const Case& c : cases) {
        // Each case runs through the linked library and must match its recorded count and rejected
        // total, then the digest or the sums, according to its mode.
        const rsttest::Layout l = rsttest::RunLayout(rsttest::LinkedApi(), c.rings, c.plan);
        EXPECT_EQ(l.result, c.count) << c.plan.name;
        EXPECT_EQ(l.rejected, c.rejected) << c.plan.name;
        if (c.plan.mode < 3) {
            EXPECT_EQ(rsttest::Digest(l), c.digest) << c.plan.name;
        } else {
            double sx = 0, sy = 0;
            for (const auto& st : l.stones) {
                sx += st.x;
                sy += st.y;
            }
            EXPECT_NEAR(sx, c.sumX, 1e-6) << c.plan.name;
            EXPECT_NEAR(sy, c.sumY, 1e-6) << c.plan.name;
        }
    }
}

}  // namespace
