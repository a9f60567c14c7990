// Rhinestones mode 3, the even rows: the helpers against plain references,
// the rectangle and L-shape strip layouts, the lattice fit, and the bounds
// that keep a run short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "host/fill/rhinestone.h"
#include "tests/host/fill/rhinestone_util.h"

namespace {

using qkfill::LatticeWall;
using qkfill::PitchRange;
using qkfill::RhinestoneEngine;
using rsttest::BruteInside;
using rsttest::BruteNearest;
using rsttest::Circle;
using rsttest::Rect;
using rsttest::Ring;
using rsttest::Rng;

int32_t RunEven(RhinestoneEngine& e, const std::vector<Ring>& rings, double d, double edgePad = 0.0,
                int32_t maxStones = 0) {
    qkfill::BeginRhinestones(e);
    rsttest::AddStoneRings(e, rings);
    qkfill::SetStone(e, d, 0.5, 0.5, 0.0);
    qkfill::SetStoneLayout(e, 3, 1, 1, edgePad, 0, maxStones);
    return qkfill::RunRhinestones(e);
}

// ---- helpers -------------------------------------------------------------------------

TEST(RhinestoneEvenHelpers, DivideSpanEvenlyCases) {
    struct Case {
        double a, b;
        std::vector<double> want;
        bool step;
    };
    const std::vector<Case> cases = {
        {0, 10, {0, 10.0 / 3, 20.0 / 3, 10}, true},  // n = ceil(2.122) = 3
        {0, 3, {1.5}, false},                        // one step of 3 would be below 3.3
        {5, 4, {}, false},
        {2, 2, {2}, false},
        {2, 2 - 5e-10, {2 - 2.5e-10}, false},  // a hair below zero still gives the middle
        {0, 4.5, {0, 4.5}, true},
        {0, 6.6, {0, 3.3, 6.6}, true},  // ceil(1.367) = 2 steps of exactly the least
        {0, 6.59, {0, 6.59}, true},     // two steps would be 3.295 < 3.3
        {-7, 20, {-7, -2.5, 2, 6.5, 11, 15.5, 20}, true},
    };
    for (const Case& c : cases) {
        PitchRange range;
        const auto got = qkfill::DivideSpanEvenly(c.a, c.b, 4.5, 3.3, &range);
        ASSERT_EQ(got.size(), c.want.size()) << c.a << " .. " << c.b;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.want[i], 1e-12) << c.a << " .. " << c.b << " #" << i;
        }
        if (c.step) {
            EXPECT_NEAR(range.min, (c.b - c.a) / (got.size() - 1), 1e-12);
            EXPECT_EQ(range.min, range.max);
        } else {
            EXPECT_GT(range.min, range.max) << "no step recorded";
        }
    }
}

TEST(RhinestoneEvenHelpers, DivideSpanEvenlyMatchesItsDefinition) {
    Rng rng(8);
    for (int trial = 0; trial < 3000; ++trial) {
        const double a = rng.Uniform(-100, 100);
        const double b = a + rng.Uniform(-2, 150);
        const double least = rng.Uniform(0.2, 5);
        const double preferred = least * rng.Uniform(1.0, 2.0);
        const auto got = qkfill::DivideSpanEvenly(a, b, preferred, least);
        const double span = b - a;
        if (span < -1e-9) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        long n = static_cast<long>(std::ceil(span / preferred - 0.1));
        while (n >= 1 && span / n < least) {
            --n;
        }
        if (n < 1) {
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0], (a + b) / 2);
            continue;
        }
        ASSERT_EQ(got.size(), static_cast<std::size_t>(n) + 1);
        EXPECT_EQ(got.front(), a);
        EXPECT_NEAR(got.back(), b, 1e-12 * (1 + std::fabs(b)));
        for (std::size_t i = 1; i < got.size(); ++i) {
            EXPECT_NEAR(got[i] - got[i - 1], span / n, 1e-9);
            EXPECT_GE(got[i] - got[i - 1], least * (1 - 1e-12));
        }
    }
}

TEST(RhinestoneEvenHelpers, DivideSpanEvenlyStaysBounded) {
    // A tiny pitch over a long span would ask for 10^15 positions.
    const auto got = qkfill::DivideSpanEvenly(0, 1e9, 1e-6, 0.7e-6);
    EXPECT_LE(got.size(), 1000001u);
    EXPECT_EQ(got.front(), 0.0);
    EXPECT_EQ(got.back(), 1e9);
    EXPECT_TRUE(qkfill::DivideSpanEvenly(0, NAN, 4.5, 3.3).empty());
    EXPECT_EQ(qkfill::DivideSpanEvenly(0, 10, 0.0, 0.0).size(), 1000001u);
}

TEST(RhinestoneEvenHelpers, SortAndMergeKeepsValuesApart) {
    Rng rng(3);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<double> v;
        const int n = rng.Int(40);
        for (int i = 0; i < n; ++i) {
            v.push_back(std::round(rng.Uniform(0, 20)) * 1e-6 * (rng.Int(2) ? 1 : 0.5) + (rng.Int(4) ? 0 : 1));
        }
        std::vector<double> want = v;
        std::sort(want.begin(), want.end());
        std::vector<double> kept;
        for (const double x : want) {
            if (kept.empty() || x - kept.back() > 1e-6) {
                kept.push_back(x);
            }
        }
        qkfill::SortAndMergeValues(v, 1e-6);
        EXPECT_EQ(v, kept);
    }
}

TEST(RhinestoneEvenHelpers, LatticePhasesFindTheMidlines) {
    // Walls midway between lines phase + k p, plus one stray wall.
    const double p = 4.5, phase = 1.2;
    std::vector<LatticeWall> walls;
    for (int k = -3; k < 5; ++k) {
        walls.push_back({phase + (k + 0.5) * p, 10.0});
    }
    EXPECT_NEAR(qkfill::CircularMeanPhase(walls, p), phase, 1e-9);
    walls.push_back({phase + 0.9, 6.0});
    const double mean = qkfill::CircularMeanPhase(walls, p);
    EXPECT_GT(std::fabs(mean - phase), 0.01) << "the stray wall pulls the plain mean";
    std::vector<LatticeWall> trimmed = walls;
    EXPECT_NEAR(qkfill::TrimmedLatticePhase(trimmed, p), phase, 1e-9);
    EXPECT_EQ(trimmed.size(), walls.size() - 1) << "the stray wall is trimmed away";
    std::vector<LatticeWall> none;
    EXPECT_EQ(qkfill::CircularMeanPhase(none, p), 0.0);
    EXPECT_EQ(qkfill::TrimmedLatticePhase(none, p), 0.0);
    std::vector<LatticeWall> weightless = {{3.0, 0.0}};
    EXPECT_EQ(qkfill::CircularMeanPhase(weightless, p), 0.0);
}

TEST(RhinestoneEvenHelpers, DominantAngleOfTurnedRectangles) {
    for (const double deg : {0.0, 12.5, 30.0, 44.0, -20.0, 60.0}) {
        qkfill::Outline o;
        qkfill::BuildOutline(o, {rsttest::Rotated(Rect(0, 0, 50, 30), deg, 7, 3)});
        const double theta = qkfill::DominantAngle(o, 3.0) * 180 / rsttest::kPi;
        // Directions are taken modulo 90 degrees, into -45 .. 45.
        double want = std::fmod(deg + 45.0, 90.0);
        want = (want < 0 ? want + 90.0 : want) - 45.0;
        EXPECT_NEAR(theta, want, 1e-9) << deg;
    }
    qkfill::Outline tiny;
    qkfill::BuildOutline(tiny, {Rect(0, 0, 0.5, 0.5)});
    EXPECT_EQ(qkfill::DominantAngle(tiny, 3.0), 0.0) << "no edge of 0.3 d or more";
}

// ---- strips ----------------------------------------------------------------------------

struct ExpectedStone {
    double x, y;
    int row;
};

std::vector<ExpectedStone> RectangleExpectation() {
    std::vector<ExpectedStone> want;
    for (int r = 0; r < 7; ++r) {
        for (int i = 0; i < 12; ++i) {
            want.push_back({1.5 + i * 47.0 / 11, 1.5 + r * 4.5, r});
        }
    }
    return want;
}

TEST(RhinestoneEvenRows, RectangleGivesTheStatedRowsAndPitches) {
    RhinestoneEngine e;
    ASSERT_EQ(RunEven(e, {Rect(0, 0, 50, 30)}, 3.0), 84);
    EXPECT_EQ(e.stonesPerRow, std::vector<int32_t>(7, 12));
    EXPECT_NEAR(e.autoPitchMin, 47.0 / 11, 1e-12);
    EXPECT_NEAR(e.autoPitchMax, 4.5, 1e-12);
    EXPECT_NEAR(e.autoAngle, 0.0, 1e-9);
    EXPECT_EQ(e.rejected, 0);
    const auto want = RectangleExpectation();
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_NEAR(e.results[k].x, want[k].x, 1e-9) << k;
        EXPECT_NEAR(e.results[k].y, want[k].y, 1e-9) << k;
        EXPECT_EQ(e.results[k].row, want[k].row);
        EXPECT_EQ(e.results[k].angle, e.autoAngle);
    }
}

TEST(RhinestoneEvenRows, TurnedRectangleKeepsItsCountsAndFindsTheAngle) {
    for (const double deg : {30.0, -17.0}) {
        const double cx = 12, cy = -4;
        RhinestoneEngine e;
        ASSERT_EQ(RunEven(e, {rsttest::Rotated(Rect(0, 0, 50, 30), deg, cx, cy)}, 3.0), 84) << deg;
        EXPECT_EQ(e.stonesPerRow, std::vector<int32_t>(7, 12));
        EXPECT_NEAR(e.autoAngle, deg, 1e-9);
        EXPECT_NEAR(e.autoPitchMin, 47.0 / 11, 1e-9);
        EXPECT_NEAR(e.autoPitchMax, 4.5, 1e-9);
        // The same stones, turned with the shape.
        const auto want = RectangleExpectation();
        const double a = deg * rsttest::kPi / 180;
        for (std::size_t k = 0; k < want.size(); ++k) {
            const double dx = want[k].x - cx, dy = want[k].y - cy;
            EXPECT_NEAR(e.results[k].x, cx + dx * std::cos(a) - dy * std::sin(a), 1e-9);
            EXPECT_NEAR(e.results[k].y, cy + dx * std::sin(a) + dy * std::cos(a), 1e-9);
            EXPECT_NEAR(e.results[k].angle, deg, 1e-9);
        }
    }
}

TEST(RhinestoneEvenRows, LShapeStripsLineUpAtTheJoint) {
    // Arm up x 0..10, y 0..40; arm right x 0..40, y 0..10.
    const std::vector<Ring> l = {{{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 40}, {0, 40}}};
    RhinestoneEngine e;
    const int n = RunEven(e, l, 3.0);
    ASSERT_GT(n, 0);
    // The corner cell belongs to the upright strip (its runs tie at 40),
    // so that strip comes first: three rows up at x = 1.5, 5, 8.5.
    std::map<int, std::vector<const qkfill::StoneItem*>> byRow;
    for (const auto& s : e.results) {
        byRow[s.row].push_back(&s);
    }
    ASSERT_EQ(byRow.size(), 6u);
    const double across[3] = {1.5, 5.0, 8.5};
    std::vector<double> upright;  // y positions of the upright strip
    for (int r = 0; r < 3; ++r) {
        for (const auto* s : byRow[r]) {
            EXPECT_NEAR(s->x, across[r], 1e-12);
        }
        if (r == 0) {
            for (const auto* s : byRow[r]) {
                upright.push_back(s->y);
            }
        }
    }
    // Up the upright arm: the other strip's rows 1.5, 5, 8.5, then an even
    // division from 8.5 up to the closed end at 38.5.
    std::vector<double> want = {1.5, 5.0, 8.5};
    for (int i = 1; i <= 7; ++i) {
        want.push_back(8.5 + i * 30.0 / 7);
    }
    ASSERT_EQ(upright.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(upright[i], want[i], 1e-9) << i;
    }
    // The lying strip's rows run at the upright strip's positions 1.5, 5,
    // 8.5; along them its stones start after the upright strip's last row
    // (8.5, not included) and line up with the same division.
    for (int r = 3; r < 6; ++r) {
        ASSERT_EQ(byRow[r].size(), 7u) << r;
        for (std::size_t i = 0; i < byRow[r].size(); ++i) {
            EXPECT_NEAR(byRow[r][i]->y, across[r - 3], 1e-12);
            EXPECT_NEAR(byRow[r][i]->x, 8.5 + (i + 1) * 30.0 / 7, 1e-9);
        }
    }
    EXPECT_NEAR(e.autoPitchMin, 3.5, 1e-12);
    EXPECT_NEAR(e.autoPitchMax, 30.0 / 7, 1e-12);
}

TEST(RhinestoneEvenRows, CrossingsTooCloseAtAJointAreRejected) {
    // A T: the stem's rows end in the bar, whose own rows run through the
    // same area at another spacing.
    const std::vector<Ring> t = {{{0, 30}, {0, 40}, {37, 40}, {37, 30}, {21, 30}, {21, 0}, {16, 0}, {16, 30}}};
    RhinestoneEngine e;
    const int n = RunEven(e, t, 3.0);
    ASSERT_GT(n, 0);
    std::vector<rsttest::Stone> stones;
    for (const auto& s : e.results) {
        stones.push_back({s.x, s.y, s.cutDiameter, s.angle, s.row});
        EXPECT_TRUE(BruteInside(t, s.x, s.y));
        EXPECT_GE(BruteNearest(t, s.x, s.y), 1.5 - 1e-6);
    }
    EXPECT_GE(rsttest::MinPairDistance(stones), 1.1 * 3.0 - 1e-6);
}

TEST(RhinestoneEvenRows, NonRectilinearEdgeFallsBackToTheLattice) {
    // One edge leans 10 degrees: no strips, one lattice with one pitch.
    double s = 0, c = 0;
    rsttest::SinCos(10 * rsttest::kPi / 180, s, c);
    const std::vector<Ring> shape = {{{0, 0}, {60, 0}, {60, 40}, {0 + 40 * s / c, 40}}};
    RhinestoneEngine e;
    const int n = RunEven(e, shape, 3.0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(e.autoPitchMin, e.autoPitchMax);
    EXPECT_GE(e.autoPitchMin, 1.2 * 3.0);
    EXPECT_LE(e.autoPitchMin, 2.0 * 3.0);
    // Every stone sits on the lattice of that pitch in the turned frame.
    const double a = e.autoAngle * rsttest::kPi / 180, p = e.autoPitchMin;
    const auto& first = e.results[0];
    for (const auto& st : e.results) {
        const double dx = st.x - first.x, dy = st.y - first.y;
        const double u = (dx * std::cos(a) + dy * std::sin(a)) / p;
        const double v = (-dx * std::sin(a) + dy * std::cos(a)) / p;
        EXPECT_NEAR(u, std::round(u), 1e-6);
        EXPECT_NEAR(v, std::round(v), 1e-6);
        EXPECT_GE(BruteNearest(shape, st.x, st.y), 1.5 - 1e-6);
    }
}

TEST(RhinestoneEvenRows, CircleFallsBackToTheLatticeAtTheDefaultPitch) {
    // Edges of 0.08 mm: none long enough to be a wall or to turn the rows.
    const std::vector<Ring> circle = {Circle(3, -2, 25, 2000)};
    RhinestoneEngine e;
    const int n = RunEven(e, circle, 3.0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(e.autoPitchMin, 4.5);
    EXPECT_EQ(e.autoPitchMax, 4.5);
    EXPECT_EQ(e.autoAngle, 0.0);
    // The phases come from the turned box's centre, so a node sits there.
    const double a = e.autoAngle * rsttest::kPi / 180;
    double minU = INFINITY, maxU = -INFINITY, minV = INFINITY, maxV = -INFINITY;
    for (const auto& p : circle[0]) {
        const double u = p.x * std::cos(a) + p.y * std::sin(a), v = -p.x * std::sin(a) + p.y * std::cos(a);
        minU = std::min(minU, u);
        maxU = std::max(maxU, u);
        minV = std::min(minV, v);
        maxV = std::max(maxV, v);
    }
    const double mu = (minU + maxU) / 2, mv = (minV + maxV) / 2;
    const double cx = mu * std::cos(a) - mv * std::sin(a), cy = mu * std::sin(a) + mv * std::cos(a);
    double nearest = INFINITY;
    for (const auto& st : e.results) {
        nearest = std::min(nearest, std::hypot(st.x - cx, st.y - cy));
        EXPECT_GE(BruteNearest(circle, st.x, st.y), 1.5 - 1e-9);
    }
    EXPECT_LT(nearest, 1e-9);
}

// Rows are numbered from the lowest lattice row that got a stone.
TEST(RhinestoneEvenRows, LatticeRowsStartAtTheFirstRowWithAStone) {
    for (const auto& rings : {std::vector<Ring>{Circle(0, 0, 25, 160)}, std::vector<Ring>{Circle(40, 17, 9, 90)},
                              std::vector<Ring>{rsttest::Flower(0, 0, 30, 6, 5, 300)}}) {
        RhinestoneEngine e;
        const int n = RunEven(e, rings, 2.0);
        ASSERT_GT(n, 0);
        ASSERT_EQ(e.autoPitchMin, e.autoPitchMax) << "the lattice was used";
        ASSERT_FALSE(e.stonesPerRow.empty());
        EXPECT_GT(e.stonesPerRow.front(), 0);
        EXPECT_GT(e.stonesPerRow.back(), 0);
        // Count the distinct rows independently: v of each stone, in pitches.
        const double a = e.autoAngle * rsttest::kPi / 180, p = e.autoPitchMin;
        std::map<long, int> rows;
        const double v0 = -e.results[0].x * std::sin(a) + e.results[0].y * std::cos(a);
        for (const auto& st : e.results) {
            rows[std::lround((-st.x * std::sin(a) + st.y * std::cos(a) - v0) / p)]++;
        }
        EXPECT_EQ(e.stonesPerRow.size(), static_cast<std::size_t>(rows.rbegin()->first - rows.begin()->first + 1));
        int r = 0;
        for (const auto& [v, count] : rows) {
            EXPECT_EQ(e.stonesPerRow[static_cast<std::size_t>(v - rows.begin()->first)], count) << r++;
        }
    }
}

TEST(RhinestoneEvenRows, LatticeFitPutsParallelWallsMidwayBetweenLines) {
    // A frame-like outline: walls 13 mm apart are not a pitch multiple of
    // 4.5; the fit picks a pitch whose lines sit midway between the walls.
    const std::vector<Ring> frame = {Circle(0, 0, 60, 1000), rsttest::Reversed(Rect(-20, -20, 19, 19))};
    qkfill::Outline o;
    qkfill::BuildOutline(o, frame);
    const qkfill::LatticeFit fit = qkfill::FitLattice(o, 3.0, 1.0, 0.0);
    EXPECT_GE(fit.pitch, 1.2 * 3.0);
    EXPECT_LE(fit.pitch, 2.0 * 3.0);
    for (const double wall : {-20.0, 19.0}) {
        const double k = (wall - fit.phaseU) / fit.pitch - 0.5;
        EXPECT_NEAR(k, std::round(k), 1e-6) << wall;
        const double kv = (wall - fit.phaseV) / fit.pitch - 0.5;
        EXPECT_NEAR(kv, std::round(kv), 1e-6) << wall;
    }
}

// ---- bounds ------------------------------------------------------------------------------

TEST(RhinestoneEvenRows, TinyStoneOnALargeSparseShapeIsRefusedPromptly) {
    // A thin ring a metre across: at 0.001 mm the lattice would have 10^12
    // nodes, and the rows its first 2^23 make hold fewer stones than the
    // limit. The run refuses as too fine, changing nothing, instead of
    // running for hours.
    const std::vector<Ring> ring = {Circle(0, 0, 500, 720), rsttest::Reversed(Circle(0, 0, 497, 720))};
    RhinestoneEngine e;
    EXPECT_EQ(RunEven(e, ring, 0.001), RST_TOO_FINE);
    EXPECT_TRUE(e.results.empty());
    EXPECT_EQ(e.autoPitchMin, 0.0) << "nothing changed";
    // At 0.01 mm its lowest rows already hold the stone limit.
    EXPECT_EQ(RunEven(e, ring, 0.01), RST_MAX_STONES);
    EXPECT_DOUBLE_EQ(e.autoPitchMin, 0.015);
    EXPECT_TRUE(std::isfinite(e.autoAngle));
    // Near the limit it still works: a coarser stone on the same ring.
    RhinestoneEngine ok;
    EXPECT_GT(RunEven(ok, ring, 0.6), 0);
}

TEST(RhinestoneEvenRows, TinyStoneOnARectangleStaysBounded) {
    RhinestoneEngine e;
    const int n = RunEven(e, {Rect(0, 0, 1000, 800)}, 1e-4, 0.0, 5000);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 5000);
    RhinestoneEngine pad;
    EXPECT_EQ(RunEven(pad, {Rect(0, 0, 10, 10)}, 1e-5, 6.0), 0) << "the pad leaves no room";
}

}  // namespace
