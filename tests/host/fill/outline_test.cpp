// Outline indexes: nearest-edge and inside queries against brute force,
// index layouts, the even-odd area, and the placed-item grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "host/fill/outline.h"
#include "tests/support/geometry.h"

namespace {

using qkfill::BuildOutline;
using qkfill::NearestEdgeDistance;
using qkfill::Outline;
using qkfill::PlacedItemGrid;
using qkfill::PointInOutline;
using qktest::BruteInside;
using qktest::BruteNearest;
using qktest::Describe;
using qktest::Rect;
using qktest::Reversed;
using qktest::Ring;
using qktest::TestRng;

// Returns a freshly built Outline by value, so no index state carries from one case to the next.
Outline Build(const std::vector<Ring>& rings) {
    Outline o;
    BuildOutline(o, rings);
    return o;
}

// A named ring set shared by both oracle tests. The name goes into every failure message.
struct OracleCase {
    const char* name;
    std::vector<Ring> rings;
};

std::vector<OracleCase> OracleCases() {
    // Fixed seed, so the random stars, and the points in any failure message, repeat from run to
    // run.
    TestRng rng(7);
    std::vector<OracleCase> cases;
    cases.push_back({"square", {Rect(0, 0, 10, 10)}});
    cases.push_back({"hole opposite winding", {Rect(0, 0, 10, 10), Reversed(Rect(3, 3, 7, 7))}});
    cases.push_back({"hole same winding", {Rect(0, 0, 10, 10), Rect(3, 3, 7, 7)}});
    cases.push_back({"island in hole", {Rect(0, 0, 30, 30), Rect(5, 5, 25, 25), Rect(10, 10, 20, 20)}});
    // This hole shares the outer edge x = 0 from y 2 to 6.
    cases.push_back({"hole touching the outer edge", {Rect(0, 0, 10, 10), Reversed(Rect(0, 2, 4, 6))}});
    // A self-crossing ring. By even-odd it is two triangles that meet at (5, 5).
    cases.push_back({"bow tie", {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}}});
    cases.push_back({"pentagram", {{{0, 10}, {5.878, -8.09}, {-9.511, 3.09}, {9.511, 3.09}, {-5.878, -8.09}}}});
    // Repeated points make zero-length segments. SegmentDistance handles them as point distances,
    // because len2 == 0 leaves t at 0.
    cases.push_back({"zero-length segments",
                     {{{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 5}, {2.5, 7}, {2.5, 7}, {0, 5}}}});
    cases.push_back({"wide sliver", {Rect(-500, 0, 500, 0.001)}});
    cases.push_back({"tall needle", {{{0, 0}, {1e-6, 0}, {1e-6, 400}, {0, 400}}}});
    // All points lie on one line, so no point is inside. The inside test below exempts this case
    // from needing an inside point.
    cases.push_back({"collinear ring", {{{0, 0}, {4, 4}, {8, 8}}}});
    cases.push_back({"disjoint rings", {Rect(0, 0, 2, 2), Rect(50, 50, 53, 51), Reversed(Rect(-20, 30, -10, 40))}});
    cases.push_back({"random star", {qktest::RandomStar(rng, 400, 3, -2, 5, 40)}});
    cases.push_back({"stars overlapping",
                     {qktest::RandomStar(rng, 60, 0, 0, 4, 20), qktest::RandomStar(rng, 45, 10, 5, 4, 20)}});
    // Long spokes through the whole box: the worst case for the grid.
    Ring spokes;
    for (int i = 0; i < 301; ++i) {
        // Since 150 and 301 share no factor, i * 150 % 301 visits each of the 301 angles once.
        // Each step is 150/301 of a turn, nearly half, so every edge passes close to the centre.
        const double a = 2 * 3.14159265358979323846 * (i * 150 % 301) / 301.0;
        spokes.push_back({50 * std::cos(a), 50 * std::sin(a)});
    }
    cases.push_back({"spoked star", {spokes}});
    return cases;
}

// Query points: random ones around the box, vertices, points at vertex
// heights and on edges, and some far away.
std::vector<qkfill::Vertex> QueryPoints(const Outline& o, const std::vector<Ring>& rings, TestRng& rng) {
    std::vector<qkfill::Vertex> pts;
    const double w = o.box.maxX - o.box.minX;
    const double h = o.box.maxY - o.box.minY;
    // The margin is 30% of the larger side, at least 0.3, so random points also fall outside the
    // box.
    const double m = std::max({w, h, 1.0}) * 0.3;
    for (int i = 0; i < 400; ++i) {
        pts.push_back({rng.Uniform(o.box.minX - m, o.box.maxX + m), rng.Uniform(o.box.minY - m, o.box.maxY + m)});
    }
    for (const Ring& r : rings) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            const qkfill::Vertex a = r[i];
            const qkfill::Vertex b = r[(i + 1) % r.size()];
            // Per edge this adds the vertex and the midpoint, which lie exactly on the outline. It
            // also adds a random x at the vertex height and a point left of the box at that
            // height, which test the half-open crossing rule.
            pts.push_back(a);
            pts.push_back({a.x * 0.5 + b.x * 0.5, a.y * 0.5 + b.y * 0.5});
            pts.push_back({rng.Uniform(o.box.minX - m, o.box.maxX + m), a.y});
            pts.push_back({o.box.minX - rng.Uniform(0, m), a.y});
        }
    }
    // One point far below-left, and one past the right side at mid-height.
    pts.push_back({o.box.minX - 1e6, o.box.minY - 1e6});
    pts.push_back({o.box.maxX + 3 * m, o.box.minY * 0.5 + o.box.maxY * 0.5});
    return pts;
}

// Within the cap the distance must equal brute force exactly; beyond it, any value in (cap, cap +
// 1]. Both counters must be nonzero per case so neither branch goes unchecked.
TEST(OutlineOracle, NearestEdgeDistanceMatchesBruteForceWithinCapAndStaysInBandBeyond) {
    TestRng rng(11);
    for (const OracleCase& c : OracleCases()) {
        const Outline o = Build(c.rings);
        // The 1e-3 floor keeps the scaled caps positive if a box collapses to a point.
        const double extent = std::max({o.box.maxX - o.box.minX, o.box.maxY - o.box.minY, 1e-3});
        // Cap 0 forces nearly every point into the capped branch, and 1e9 forces every finite one
        // into the exact branch.
        const double caps[] = {0.0, 0.3, 1.7, extent * 0.05, extent * 0.5, extent * 3, 1e9};
        int exact = 0;
        int capped = 0;
        for (const qkfill::Vertex& p : QueryPoints(o, c.rings, rng)) {
            const double truth = BruteNearest(c.rings, p.x, p.y);
            for (double cap : caps) {
                const double d = NearestEdgeDistance(o, p.x, p.y, cap);
                if (truth <= cap) {
                    // This is exact equality, so the index must reach the same segment and the
                    // same arithmetic as the brute walk.
                    ASSERT_EQ(d, truth) << c.name << " at (" << p.x << ", " << p.y << ") cap " << cap << "\n"
                                        << Describe(c.rings);
                    ++exact;
                } else {
                    ASSERT_GT(d, cap) << c.name << " at (" << p.x << ", " << p.y << ") cap " << cap;
                    ASSERT_LE(d, cap + 1) << c.name << " at (" << p.x << ", " << p.y << ") cap " << cap;
                    ++capped;
                }
            }
        }
        EXPECT_GT(exact, 0) << c.name;
        EXPECT_GT(capped, 0) << c.name;
    }
}

// Inside must agree with the even-odd parity of BruteInside for every query point, including
// vertices and midpoints on edges.
TEST(OutlineOracle, PointInOutlineMatchesBruteForceCrossingCount) {
    TestRng rng(12);
    for (const OracleCase& c : OracleCases()) {
        const Outline o = Build(c.rings);
        int inside = 0;
        int outside = 0;
        for (const qkfill::Vertex& p : QueryPoints(o, c.rings, rng)) {
            const bool want = BruteInside(c.rings, p.x, p.y);
            ASSERT_EQ(PointInOutline(o, p.x, p.y), want)
                << c.name << " at (" << p.x << ", " << p.y << ")\n" << Describe(c.rings);
            (want ? inside : outside) += 1;
        }
        EXPECT_GT(outside, 0) << c.name;
        if (std::string(c.name) != "collinear ring") {
            EXPECT_GT(inside, 0) << c.name;
        }
    }
}

TEST(OutlineQueries, SquareEdgesAreHalfOpenAndDistanceIsCapped) {
    const Outline o = Build({Rect(0, 0, 10, 10)});
    // The edges are half-open: points on x = 0 and y = 0 are inside, and points on x = 10 and y =
    // 10 are outside.
    EXPECT_TRUE(PointInOutline(o, 0, 5));
    EXPECT_TRUE(PointInOutline(o, 5, 0));
    EXPECT_FALSE(PointInOutline(o, 10, 5));
    EXPECT_FALSE(PointInOutline(o, 5, 10));
    // The centre is 5 from every side.
    EXPECT_EQ(NearestEdgeDistance(o, 5, 5, 100), 5.0);
    const double capped = NearestEdgeDistance(o, 5, 5, 2);
    EXPECT_GT(capped, 2.0);
    EXPECT_LE(capped, 3.0);
    // Left of the grid: the start cell is clamped, the distance still exact.
    EXPECT_EQ(NearestEdgeDistance(o, -3, 4, 5), 3.0);
    // (-3, -4) is nearest the corner (0, 0), a 3-4-5 triangle. DOUBLE_EQ allows for the square
    // root.
    EXPECT_DOUBLE_EQ(NearestEdgeDistance(o, -3, -4, 10), 5.0);
}

TEST(OutlineQueries, EmptyOutlineAnswersWithoutSegments) {
    const Outline reset;  // the state after Begin
    const Outline built = Build({});
    for (const Outline* o : {&reset, &built}) {
        // With no segments the answer is cap + 1, so 4 gives 5 and 0.5 gives 1.5, whatever the
        // point.
        EXPECT_EQ(NearestEdgeDistance(*o, 0, 0, 4), 5.0);
        EXPECT_EQ(NearestEdgeDistance(*o, 1e9, -3, 0.5), 1.5);
        EXPECT_FALSE(PointInOutline(*o, 0, 0));
        EXPECT_FALSE(PointInOutline(*o, 0.5, 0.5));
    }
}

TEST(OutlineQueries, ZeroLengthSegmentIsMeasuredToItsPoint) {
    // A ring whose points all coincide but one: two segments of length zero.
    const Outline o = Build({{{2, 2}, {2, 2}, {6, 2}}});
    // (2, 5) lies 3 above the point (2, 2). (-1, -2) is 5 from (2, 2), as in a 3-4-5 triangle.
    EXPECT_EQ(NearestEdgeDistance(o, 2, 5, 10), 3.0);
    EXPECT_EQ(NearestEdgeDistance(o, -1, -2, 10), 5.0);
}

TEST(OutlineQueries, NonFiniteAndFarQueriesStayBounded) {
    const Outline o = Build({Rect(0, 0, 10, 10), Reversed(Rect(2, 2, 4, 4))});
    // Points with NaN or infinite coordinates are never inside.
    EXPECT_FALSE(PointInOutline(o, NAN, 5));
    EXPECT_FALSE(PointInOutline(o, 5, NAN));
    EXPECT_FALSE(PointInOutline(o, INFINITY, 5));
    // EXPECT_GT fails on NaN, so this requires a real number above the cap for a NaN query.
    EXPECT_GT(NearestEdgeDistance(o, NAN, NAN, 3), 3.0);
    EXPECT_GT(NearestEdgeDistance(o, 1e300, -1e300, 1e300), 1e300 * 0.999);
    // (1e12, 5) is nearest the right side x = 10, and 1e12 - 10 is exact.
    EXPECT_EQ(NearestEdgeDistance(o, 1e12, 5, 2e12), 1e12 - 10);
    // Minus infinity gives cap + 1 = 5, like the empty outline.
    EXPECT_EQ(NearestEdgeDistance(o, -INFINITY, 5, 4), 5.0);
}

// The triangle gives 3 segments and the rectangle 4. The one-point ring adds none and does not
// widen the box past (5, 9). Each ring's segments start with its closing edge, last point to
// first.
TEST(OutlineLayout, SegmentsStartWithTheClosingEdgeAndTheBoxCoversAllRings) {
    const Outline o = Build({{{1, 2}, {5, 2}, {5, 7}}, {{-3, 0}, {-2, 0}, {-2, 9}, {-3, 9}}, {{100, 100}}});
    ASSERT_EQ(o.segments.size(), 7u);
    EXPECT_EQ(o.segments[0].x0, 5);
    EXPECT_EQ(o.segments[0].y0, 7);
    EXPECT_EQ(o.segments[0].x1, 1);
    EXPECT_EQ(o.segments[0].y1, 2);
    EXPECT_EQ(o.segments[3].x0, -3);
    EXPECT_EQ(o.segments[3].y0, 9);
    EXPECT_EQ(o.segments[3].x1, -3);
    EXPECT_EQ(o.segments[3].y1, 0);
    EXPECT_EQ(o.box.minX, -3);
    EXPECT_EQ(o.box.maxX, 5);
    EXPECT_EQ(o.box.minY, 0);
    EXPECT_EQ(o.box.maxY, 9);
    // The triangle's sides are 4, 5 and sqrt(16 + 25), and the 1 × 9 rectangle adds 20.
    EXPECT_DOUBLE_EQ(o.length, 4 + 5 + std::sqrt(41.0) + 2 * (1 + 9));
}

TEST(OutlineLayout, SquareGridAndBands) {
    const Outline o = Build({Rect(0, 0, 10, 10)});
    // 4 segments: cell side 10 / 3, 4 x 4 cells (the box's far edge gets
    // its own row and column); 5 bands of height 2.
    EXPECT_EQ(o.grid.cell, 10.0 / 3);
    EXPECT_EQ(o.grid.cols, 4);
    EXPECT_EQ(o.grid.rows, 4);
    // Each start array holds one offset per cell or band plus an end offset: 16 + 1 = 17 and 5 + 1
    // = 6.
    ASSERT_EQ(o.grid.cellStart.size(), 17u);
    EXPECT_EQ(o.bands.bands, 5);
    EXPECT_EQ(o.bands.bandHeight, 2.0);
    ASSERT_EQ(o.bands.bandStart.size(), 6u);
    // Segment 3 runs along y = 10 (band index 5 clamped to 4); the top band
    // also holds the two vertical sides.
    const std::vector<int32_t> top(o.bands.segmentIds.begin() + o.bands.bandStart[4],
                                   o.bands.segmentIds.begin() + o.bands.bandStart[5]);
    EXPECT_EQ(top, (std::vector<int32_t>{0, 2, 3}));
    // Every cell's list ascends and names only segments whose box meets it.
    for (int32_t i = 0; i < o.grid.cols * o.grid.rows; ++i) {
        for (int32_t k = o.grid.cellStart[i]; k + 1 < o.grid.cellStart[i + 1]; ++k) {
            EXPECT_LT(o.grid.segmentIds[k], o.grid.segmentIds[k + 1]);
        }
    }
    const std::vector<int32_t> corner(o.grid.segmentIds.begin() + o.grid.cellStart[0],
                                      o.grid.segmentIds.begin() + o.grid.cellStart[1]);
    // Cell (0, 0) touches the left side (segment 0, the closing edge) and the bottom (segment 1).
    EXPECT_EQ(corner, (std::vector<int32_t>{0, 1}));
}

TEST(OutlineLayout, DenseOutlineGridAndBandsAreCapped) {
    // 2048^2 tiny segments over a 1000 x 1000 box: the grid is capped at
    // 1024 cells (1025 with the rounding) per side and the bands at 4096.
    std::vector<qkfill::OutlineSegment> segs(std::size_t{2048} * 2048);
    for (std::size_t i = 0; i < segs.size(); ++i) {
        // The points are 1000/2047 apart and each segment has zero length, so it lies in exactly
        // one cell. That is why the entry counts below equal the segment count.
        const double x = static_cast<double>(i % 2048) * (1000.0 / 2047);
        const double y = static_cast<double>(i / 2048) * (1000.0 / 2047);
        segs[i] = {x, y, x, y};
    }
    qkfill::SegmentGrid grid;
    qkfill::BuildSegmentGrid(grid, segs, 0, 0, 1000, 1000);
    // The cap gives a cell of 1000 / 1024 instead of one sized by the segment count.
    EXPECT_EQ(grid.cell, 1000.0 / 1024);
    EXPECT_EQ(grid.cols, 1025);
    EXPECT_EQ(grid.rows, 1025);
    EXPECT_EQ(grid.segmentIds.size(), segs.size());
    qkfill::BandIndex bands;
    qkfill::BuildBandIndex(bands, segs, 0, 1000);
    EXPECT_EQ(bands.bands, 4096);
    EXPECT_EQ(bands.segmentIds.size(), segs.size());
}

TEST(OutlineLayout, CrowdedGridIsCoarsenedAndStillExact) {
    // 20000 long chords of a circle: every chord's box covers most of the
    // cells, far more entries than an index should hold.
    Ring chords;
    for (int i = 0; i < 20000; ++i) {
        // 9973 shares no factor with 20000, so each point is used once. Each step is about 0.4987
        // of a turn, so nearly every chord is close to a diameter.
        const double a = 2 * 3.14159265358979323846 * (static_cast<long long>(i) * 9973 % 20000) / 20000.0;
        chords.push_back({100 * std::cos(a), 100 * std::sin(a)});
    }
    const std::vector<Ring> rings{chords};
    const Outline o = Build(rings);
    // Both indexes stay at or below 1 << 26 entries.
    EXPECT_LE(o.grid.segmentIds.size(), std::size_t{1} << 26);
    EXPECT_LE(o.bands.segmentIds.size(), std::size_t{1} << 26);
    TestRng rng(5);
    for (int i = 0; i < 40; ++i) {
        const double x = rng.Uniform(-120, 120);
        const double y = rng.Uniform(-120, 120);
        // After coarsening, the answers must still equal brute force exactly.
        EXPECT_EQ(NearestEdgeDistance(o, x, y, 300), BruteNearest(rings, x, y));
        EXPECT_EQ(PointInOutline(o, x, y), BruteInside(rings, x, y));
    }
}

TEST(OutlineArea, HolesSubtractWhicheverWayTheyRun) {
    struct Case {
        const char* name;
        std::vector<Ring> rings;
        double area;
    };
    const Ring outer = Rect(0, 0, 10, 10);
    const Ring hole = Rect(3, 3, 7, 7);
    const std::vector<Case> cases = {
        {"opposite winding", {outer, Reversed(hole)}, 84},
        {"same winding", {outer, hole}, 84},
        {"both clockwise", {Reversed(outer), Reversed(hole)}, 84},
        {"hole listed first", {hole, outer}, 84},
        {"island in hole", {Rect(0, 0, 30, 30), Rect(5, 5, 25, 25), Rect(10, 10, 20, 20)}, 900 - 400 + 100},
        {"disjoint rings add", {Rect(0, 0, 2, 2), Reversed(Rect(5, 5, 8, 6))}, 4 + 3},
        {"hole touching the outer edge", {outer, Rect(0, 0, 4, 10)}, 60},
        {"doubled ring cancels", {outer, outer}, 0},
        {"collinear ring", {{{0, 0}, {1, 1}, {2, 2}}}, 0},
        {"1e9 mm from the origin", {Rect(1e9, 1e9, 1e9 + 150, 1e9 + 200), Rect(1e9 + 50, 1e9 + 50, 1e9 + 100, 1e9 + 100)},
         27500},
        {"1e15 mm from the origin", {Rect(1e15, -1e15, 1e15 + 150, -1e15 + 200)}, 30000},
    };
    for (const Case& c : cases) {
        // The free function and the area field of a built Outline must agree with the same
        // expected value.
        EXPECT_DOUBLE_EQ(qkfill::EvenOddArea(c.rings), c.area) << c.name;
        EXPECT_DOUBLE_EQ(Build(c.rings).area, c.area) << c.name;
    }
}

TEST(OutlineArea, SumsEachRingFromItsClosingPair) {
    // The reported areas keep their bits: this ring sums to 78.92000000000002
    // from its closing pair (last point to first), to 78.92 from its first point.
    const Ring q{{1.1, 2.3}, {7.7, 0.9}, {9.3, 6.1}, {2.9, 8.3}};
    // The value is half of 78.92000000000002, the sum taken from the closing pair.
    EXPECT_EQ(qkfill::EvenOddArea({q}), 39.46000000000001);
}

TEST(OutlineArea, ThousandsOfHolesInADenseOuterRing) {
    // Outer square with 1000 points per side, 4900 small holes of either
    // winding, every tenth holding an island.
    Ring outer;
    for (int i = 0; i < 1000; ++i) {
        outer.push_back({i * 1.0, 0});
    }
    for (int i = 0; i < 1000; ++i) {
        outer.push_back({1000, i * 1.0});
    }
    for (int i = 0; i < 1000; ++i) {
        outer.push_back({1000 - i * 1.0, 1000});
    }
    for (int i = 0; i < 1000; ++i) {
        outer.push_back({0, 1000 - i * 1.0});
    }
    std::vector<Ring> rings{outer};
    double want = 1e6;
    for (int h = 0; h < 4900; ++h) {
        // The pitch is 14 mm, with 70 holes per row over 70 rows. The last hole ends at 984,
        // inside the outer square. Exact equality works because every term is a whole number: 1e6
        // - 4900 × 64 + 490 × 16.
        const double x = 10 + (h % 70) * 14;
        const double y = 10 + (h / 70) * 14;
        const Ring hole = Rect(x, y, x + 8, y + 8);
        // Odd holes keep Rect's winding, the same as the outer ring, and even holes are reversed.
        rings.push_back(h % 2 ? hole : Reversed(hole));
        want -= 64;
        if (h % 10 == 0) {
            rings.push_back(Rect(x + 2, y + 2, x + 6, y + 6));
            want += 16;
        }
    }
    EXPECT_EQ(qkfill::EvenOddArea(rings), want);
}

// Nested and side-by-side rectangles on whole numbers, wound at random: the
// area must equal the number of unit cells whose centres test inside.
void AddNested(TestRng& rng, int x0, int y0, int x1, int y1, int depth, std::vector<Ring>& rings) {
    Ring r = Rect(x0, y0, x1, y1);
    // A random start vertex and winding, so the area cannot depend on either.
    std::rotate(r.begin(), r.begin() + rng.Int(4), r.end());
    rings.push_back(rng.Int(2) ? Reversed(r) : r);
    if (depth == 0) {
        return;
    }
    const int nx = 1 + rng.Int(3);
    const int ny = 1 + rng.Int(3);
    // This splits the rectangle into 1 to 3 slots per axis. Integer division drops any remainder
    // at the far edge.
    const int sw = (x1 - x0) / nx;
    const int sh = (y1 - y0) / ny;
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            if (rng.Int(3) == 0) {
                continue;
            }
            // Random margins of 0 to 2 keep each child within its slot, so siblings never overlap.
            // The check below skips a child narrower than 1.
            const int mx0 = rng.Int(3);
            const int mx1 = rng.Int(3);
            const int my0 = rng.Int(3);
            const int my1 = rng.Int(3);
            const int cx0 = x0 + i * sw + mx0;
            const int cy0 = y0 + j * sh + my0;
            const int cx1 = x0 + (i + 1) * sw - mx1;
            const int cy1 = y0 + (j + 1) * sh - my1;
            if (cx1 - cx0 >= 1 && cy1 - cy0 >= 1) {
                AddNested(rng, cx0, cy0, cx1, cy1, depth - 1, rings);
            }
        }
    }
}

// Every edge lies on whole numbers, so the even-odd area equals the count of unit cells whose
// centres test inside.
TEST(OutlineArea, AreaAgreesWithTheInsideTestOnRandomNestings) {
    TestRng rng(2024);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<Ring> rings;
        AddNested(rng, 0, 0, 72, 72, 3, rings);
        if (rng.Int(2)) {
            // The second group lies beside the first at x 80 to 100. The 100 × 72 cell scan below
            // covers both.
            AddNested(rng, 80, 10, 100, 40, 1, rings);
        }
        // Shuffle the ring order: nesting must not depend on it.
        for (std::size_t i = rings.size(); i > 1; --i) {
            std::swap(rings[i - 1], rings[static_cast<std::size_t>(rng.Int(static_cast<int>(i)))]);
        }
        const Outline o = Build(rings);
        long long cells = 0;
        for (int x = 0; x < 100; ++x) {
            for (int y = 0; y < 72; ++y) {
                cells += PointInOutline(o, x + 0.5, y + 0.5) ? 1 : 0;
            }
        }
        ASSERT_EQ(o.area, static_cast<double>(cells)) << "trial " << trial << "\n" << Describe(rings);
    }
}

TEST(PlacedItemGrid, ResetGridIgnoresInsertsAndWalks) {
    // With no cells, both insert and walk do nothing.
    PlacedItemGrid g;  // the state after Begin: no cells
    qkfill::InsertPlacedItem(g, 0, 0, 0);
    int visits = 0;
    qkfill::WalkPlacedItems(g, 0, 0, 3, [&](int32_t) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST(PlacedItemGrid, SizedByAreaDivisorAndMinimumCell) {
    PlacedItemGrid g;
    // 0.1 is the square root of 200 × 100 / 2000000, above the 0.01 minimum.
    qkfill::InitPlacedItemGrid(g, 0, 0, 200, 100, 2000000, 0.01);
    EXPECT_DOUBLE_EQ(g.cell, 0.1);
    EXPECT_EQ(g.cols * g.rows, static_cast<int32_t>(g.head.size()));
    // The 7.5 minimum wins here. 190 / 7.5 = 25.3 gives 26 columns, and 80 / 7.5 = 10.7 gives 11
    // rows.
    qkfill::InitPlacedItemGrid(g, 10, 20, 200, 100, 2000000, 7.5);
    EXPECT_EQ(g.cell, 7.5);
    EXPECT_EQ(g.cols, 26);
    EXPECT_EQ(g.rows, 11);
    EXPECT_EQ(g.originX, 10);
    EXPECT_EQ(g.originY, 20);
    // Every head is -1, an empty list, and next stays empty until the first insert.
    EXPECT_TRUE(std::all_of(g.head.begin(), g.head.end(), [](int32_t v) { return v == -1; }));
    EXPECT_TRUE(g.next.empty());
}

TEST(PlacedItemGrid, NeedleBoxKeepsTheGridSmall) {
    // Area alone would give a cell of 2e-8 and 5e10 cells along the needle.
    PlacedItemGrid g;
    qkfill::InitPlacedItemGrid(g, 0, 0, 1000, 1e-9, 2000000, 1e-9);
    // Cells of 1e-9 would give about 1e12 along the needle. The grid must stay at or below 6000000
    // heads.
    EXPECT_LE(g.head.size(), std::size_t{6000000});
    qkfill::InsertPlacedItem(g, 0, 999.9, 0);
    qkfill::InsertPlacedItem(g, 1, 0.0, 0);
    std::vector<int32_t> seen;
    // Item 1 is 999.9 away, out of reach with k = 1, so only item 0 is visited.
    qkfill::WalkPlacedItems(g, 999.9, 0, 1, [&](int32_t i) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<int32_t>{0}));
}

TEST(PlacedItemGrid, WalkFindsEveryItemWithinReachOnce) {
    TestRng rng(99);
    for (int trial = 0; trial < 20; ++trial) {
        const double w = rng.Uniform(1, 300);
        const double h = rng.Uniform(1, 300);
        PlacedItemGrid g;
        qkfill::InitPlacedItemGrid(g, -5, 3, -5 + w, 3 + h, 2000, rng.Uniform(0.1, 20));
        std::vector<qkfill::Vertex> items;
        for (int i = 0; i < 300; ++i) {
            // Some land outside the box, in its border cells.
            items.push_back({rng.Uniform(-10, w), rng.Uniform(-2, 8 + h)});
            qkfill::InsertPlacedItem(g, i, items.back().x, items.back().y);
        }
        for (int q = 0; q < 50; ++q) {
            const double x = rng.Uniform(-5, -5 + w);
            const double y = rng.Uniform(3, 3 + h);
            const double reach = rng.Uniform(0, 40);
            // k is the reach in cells, plus one. For example, reach 12 with cell 5 gives k = 3.
            const int32_t k = static_cast<int32_t>(reach / g.cell) + 1;
            std::vector<int> count(items.size(), 0);
            qkfill::WalkPlacedItems(g, x, y, k, [&](int32_t i) { ++count[static_cast<std::size_t>(i)]; });
            for (std::size_t i = 0; i < items.size(); ++i) {
                // No item may be visited twice, whether it lies inside the box or in a clamped
                // border cell.
                ASSERT_LE(count[i], 1);
                const double dx = items[i].x - x;
                const double dy = items[i].y - y;
                // Within the box the walk reaches every item closer than reach.
                if (items[i].x >= -5 && items[i].x <= -5 + w && items[i].y >= 3 && items[i].y <= 3 + h &&
                    std::sqrt(dx * dx + dy * dy) <= reach) {
                    ASSERT_EQ(count[i], 1) << "trial " << trial << " item " << i;
                }
            }
        }
    }
}

TEST(PlacedItemGrid, CellListsNewestFirstAndWalkCanStopEarly) {
    PlacedItemGrid g;
    // 10 / 5 = 2 cells per side, and the far edge gets its own row and column, so the grid is 3 ×
    // 3.
    qkfill::InitPlacedItemGrid(g, 0, 0, 10, 10, 100, 5);  // cells of 5, 3 x 3
    qkfill::InsertPlacedItem(g, 0, 1, 1);
    qkfill::InsertPlacedItem(g, 1, 2, 2);
    qkfill::InsertPlacedItem(g, 4, -50, -50);  // clamped into cell (0, 0)
    qkfill::InsertPlacedItem(g, 2, 9, 9);
    // next is indexed by item id, so ids up to 4 make it size 5. Id 3 was never inserted and stays
    // -1.
    ASSERT_EQ(g.next.size(), 5u);
    EXPECT_EQ(g.next[3], -1);
    std::vector<int32_t> order;
    qkfill::WalkPlacedItems(g, 1, 1, 0, [&](int32_t i) { order.push_back(i); });
    // The cell list runs newest first: 4, then 1, then 0. Item 2 at (9, 9) is in cell (1, 1), out
    // of reach with k = 0.
    EXPECT_EQ(order, (std::vector<int32_t>{4, 1, 0}));
    order.clear();
    // A callback that returns false stops the walk, and the walk then returns false.
    const bool finished = qkfill::WalkPlacedItems(g, 1, 1, 5, [&](int32_t i) {
        order.push_back(i);
        return i != 1;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(order, (std::vector<int32_t>{4, 1}));
    // A huge reach visits every cell once and nothing more.
    order.clear();
    // A reach of 2000000000 must not overflow. Each of the four items is visited once.
    qkfill::WalkPlacedItems(g, 1, 1, 2000000000, [&](int32_t i) { order.push_back(i); });
    EXPECT_EQ(order.size(), 4u);
}

}  // namespace
