// Convex decomposition: every piece convex and counter-clockwise, and the
// pieces together cover exactly the region (checked by area and by seeded
// sample points against an even-odd reference of the tests' own).
#include "engine/decompose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/geometry.h"
#include "tests/support/geometry.h"

namespace {

using qne::Ring;
using qne::Triangle;
using qne::Vertex;
using qktest::Comb;
using qktest::Describe;
using qktest::LShape;
using qktest::Rect;
using qktest::RegularPolygon;
using qktest::Reversed;
using qktest::SameExactly;

constexpr double kPi = 3.14159265358979323846;

std::string DescribeAll(const std::vector<Ring>& pieces) {
    std::string s;
    for (const Ring& p : pieces) s += "\n  " + Describe(p);
    return s;
}

// Same vertices in the same cyclic order, any start.
bool SameCyclic(const Ring& a, const Ring& b) {
    if (a.size() != b.size()) return false;
    for (size_t s = 0; s < b.size(); ++s) {
        bool ok = true;
        for (size_t i = 0; i < a.size() && ok; ++i) {
            const Vertex& u = a[i];
            const Vertex& w = b[(s + i) % b.size()];
            ok = std::fabs(u.x - w.x) < 1e-12 && std::fabs(u.y - w.y) < 1e-12;
        }
        if (ok) return true;
    }
    return a.empty();
}

// Convex and counter-clockwise: no clockwise turn beyond the merge
// tolerance, positive area, and the turns add up to one full turn (a
// star-shaped polygon winding twice has only left turns too).
::testing::AssertionResult ConvexCcw(const Ring& r) {
    if (r.size() < 3) return ::testing::AssertionFailure() << "fewer than 3 vertices: " << Describe(r);
    if (!(qktest::Area(r) > 0)) return ::testing::AssertionFailure() << "area not positive: " << Describe(r);
    const size_t n = r.size();
    double turning = 0;
    for (size_t i = 0; i < n; ++i) {
        const Vertex a = r[(i + n - 1) % n], b = r[i], c = r[(i + 1) % n];
        if (qktest::Orient(a, b, c) < -1e-9)
            return ::testing::AssertionFailure() << "clockwise turn at " << i << ": " << Describe(r);
        const double t = std::atan2(qne::Cross(b - a, c - b), qne::Dot(b - a, c - b));
        turning += t;
    }
    if (std::fabs(turning - 2 * kPi) > 1e-6)
        return ::testing::AssertionFailure() << "turns add up to " << turning << ": " << Describe(r);
    return ::testing::AssertionSuccess();
}

// Even-odd over all rings, by the reference's own winding test.
bool InRegion(const std::vector<Ring>& rings, Vertex p) {
    bool in = false;
    for (const Ring& r : rings)
        if (qktest::Winding(r, p) != 0) in = !in;
    return in;
}

// Area of properly nested rings: each ring counts with the sign of its
// nesting depth (found from a vertex that is not on another ring).
double NestedArea(const std::vector<Ring>& rings) {
    double total = 0;
    for (size_t i = 0; i < rings.size(); ++i) {
        int depth = 0;
        for (size_t j = 0; j < rings.size(); ++j)
            if (i != j && qktest::Winding(rings[j], rings[i][0]) != 0) ++depth;
        total += (depth % 2 ? -1 : 1) * std::fabs(qktest::Area(rings[i]));
    }
    return total;
}

double PieceArea(const std::vector<Ring>& pieces) {
    double total = 0;
    for (const Ring& p : pieces) total += qktest::Area(p);
    return total;
}

// Every piece valid; areas add up to the region's; random points inside
// fall in exactly one piece and points outside (holes included) in none.
void ExpectExactCover(const std::vector<Ring>& pieces, const std::vector<Ring>& region, uint64_t seed,
                      const std::string& name) {
    ASSERT_FALSE(pieces.empty()) << name;
    for (const Ring& p : pieces) ASSERT_TRUE(ConvexCcw(p)) << name;
    const double area = NestedArea(region);
    EXPECT_NEAR(PieceArea(pieces), area, 1e-9 * area + 1e-12) << name << DescribeAll(pieces);

    std::vector<Vertex> all;
    for (const Ring& r : region) all.insert(all.end(), r.begin(), r.end());
    const qne::Box box = qne::BoundingBox(all);
    const double pad = 0.05 * std::max(box.maxX - box.minX, box.maxY - box.minY);
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> ux(box.minX - pad, box.maxX + pad), uy(box.minY - pad, box.maxY + pad);
    // Only pieces whose box holds the point can hold it or be near it.
    std::vector<qne::Box> boxes;
    for (const Ring& r : pieces) boxes.push_back(qne::BoundingBox(r));
    int inside = 0, outside = 0;
    for (int s = 0; s < 6000; ++s) {
        const Vertex p{ux(g), uy(g)};
        bool nearEdge = false;
        int count = 0;
        for (size_t i = 0; i < pieces.size() && !nearEdge; ++i) {
            const qne::Box& b = boxes[i];
            if (p.x < b.minX - 1e-6 || p.x > b.maxX + 1e-6 || p.y < b.minY - 1e-6 || p.y > b.maxY + 1e-6) continue;
            nearEdge = qktest::BoundaryDistance(pieces[i], p) < 1e-6;
            count += qktest::Winding(pieces[i], p) != 0;
        }
        for (const Ring& r : region) nearEdge = nearEdge || qktest::BoundaryDistance(r, p) < 1e-6;
        if (nearEdge) continue;
        if (InRegion(region, p)) {
            ++inside;
            ASSERT_EQ(count, 1) << name << ": (" << p.x << ", " << p.y << ") inside" << DescribeAll(pieces);
        } else {
            ++outside;
            ASSERT_EQ(count, 0) << name << ": (" << p.x << ", " << p.y << ") outside" << DescribeAll(pieces);
        }
    }
    // The sampling must have looked at both sides.
    EXPECT_GT(inside, 100) << name;
    EXPECT_GT(outside, 100) << name;
}

// ---- shapes ---------------------------------------------------------------------

Ring UShape() { return {{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}}; }

// A "B": outline with a notch on its right and two counters, the counters
// given counter-clockwise as drawn (the decomposition must orient them).
std::vector<Ring> LetterB() {
    return {
        {{0, 0}, {6, 0}, {8, 2}, {8, 4}, {7, 5}, {8, 6}, {8, 8}, {6, 10}, {0, 10}},
        {{2, 2}, {5.5, 2}, {6, 2.5}, {6, 3.5}, {5.5, 4}, {2, 4}},
        {{2, 6}, {5.5, 6}, {6, 6.5}, {6, 7.5}, {5.5, 8}, {2, 8}},
    };
}

// A band wound twice around the origin.
Ring Spiral() {
    const int n = 120;
    const double turns = 4 * kPi, width = 2.5;
    Ring r;
    for (int k = 0; k <= n; ++k) {
        const double a = turns * k / n, rad = 3 + a;
        r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    for (int k = n; k >= 0; --k) {
        const double a = turns * k / n, rad = 3 + a - width;
        r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    return r;
}

struct CoverCase {
    const char* name;
    std::vector<Ring> rings;
};

std::vector<CoverCase> CoverCases() {
    return {
        {"square", {Rect(0, 0, 10, 10)}},
        {"clockwise square", {Reversed(Rect(0, 0, 10, 10))}},
        {"L", {LShape(10, 10, 4)}},
        {"comb", {Comb(9, 5, 1, 5, 1)}},
        {"U", {UShape()}},
        {"holed square", {Rect(0, 0, 10, 10), Rect(3, 3, 7, 7)}},
        {"holed square, orientations swapped", {Reversed(Rect(0, 0, 10, 10)), Rect(3, 3, 7, 7)}},
        {"two holes", {Rect(0, 0, 20, 10), Reversed(Rect(2, 2, 8, 8)), RegularPolygon(6, 3, 14, 5)}},
        // The hole's leftmost vertex lies on the outline's left edge: the
        // even-odd test counts it inside, so the ring is a hole and is
        // bridged; the region is the square minus the diamond.
        {"hole touching the outline", {Rect(0, 0, 10, 10), {{3, 8}, {6, 5}, {3, 2}, {0, 5}}}},
        {"letter B", LetterB()},
        {"island in a hole", {Rect(0, 0, 12, 12), Rect(2, 2, 10, 10), Rect(4, 4, 8, 8)}},
        // The innermost ring is a hole of the island, not of the outline.
        {"nested four deep", {Rect(0, 0, 16, 16), Rect(2, 2, 14, 14), Rect(4, 4, 12, 12), Rect(6, 6, 10, 10)}},
        {"two outlines", {Rect(0, 0, 4, 4), Rect(10, 0, 16, 6), Rect(12, 2, 14, 4), qne::TranslateRing(LShape(10, 10, 4), 20, 0)}},
        {"200-gon", {RegularPolygon(200, 50, 3, -2, 0.1)}},
        {"spiral", {Spiral()}},
    };
}

// ---- DecomposePartConvex ----------------------------------------------------------

TEST(DecomposePartConvex, PiecesCoverTheRegionExactly) {
    uint64_t seed = 0xdec0;
    for (const CoverCase& c : CoverCases()) {
        // A tiny tolerance keeps the outline as given, so the cover must be
        // exact.
        const std::vector<Ring> pieces = qne::DecomposePartConvex(c.rings, 1e-9, 100000);
        ExpectExactCover(pieces, c.rings, ++seed, c.name);
        // Reproducible.
        const std::vector<Ring> again = qne::DecomposePartConvex(c.rings, 1e-9, 100000);
        ASSERT_EQ(again.size(), pieces.size()) << c.name;
        for (size_t i = 0; i < pieces.size(); ++i) EXPECT_TRUE(SameExactly(again[i], pieces[i])) << c.name;
    }
}

TEST(DecomposePartConvex, MorePiecesThanTheLimitGiveNothing) {
    for (const CoverCase& c : CoverCases()) {
        const std::vector<Ring> pieces = qne::DecomposePartConvex(c.rings, 1e-9, 100000);
        ASSERT_FALSE(pieces.empty()) << c.name;
        const int count = static_cast<int>(pieces.size());
        EXPECT_EQ(qne::DecomposePartConvex(c.rings, 1e-9, count).size(), pieces.size()) << c.name;
        EXPECT_TRUE(qne::DecomposePartConvex(c.rings, 1e-9, count - 1).empty()) << c.name;
        EXPECT_TRUE(qne::DecomposePartConvex(c.rings, 1e-9, 0).empty()) << c.name;
        EXPECT_TRUE(qne::DecomposePartConvex(c.rings, 1e-9, -5).empty()) << c.name;
    }
}

TEST(DecomposePartConvex, SquareIsOnePieceAndLIsTwo) {
    const std::vector<Ring> square = qne::DecomposePartConvex({Rect(0, 0, 10, 10)}, 1e-9, 120);
    ASSERT_EQ(square.size(), 1u) << DescribeAll(square);
    EXPECT_TRUE(SameCyclic(square[0], Rect(0, 0, 10, 10))) << DescribeAll(square);

    const std::vector<Ring> l = qne::DecomposePartConvex({LShape(10, 10, 4)}, 1e-9, 120);
    EXPECT_EQ(l.size(), 2u) << DescribeAll(l);

    const std::vector<Ring> holed = qne::DecomposePartConvex({Rect(0, 0, 10, 10), Rect(3, 3, 7, 7)}, 1e-9, 120);
    EXPECT_GE(holed.size(), 4u) << DescribeAll(holed);
}

TEST(DecomposePartConvex, NoUsableRingGivesNothing) {
    const struct {
        const char* name;
        std::vector<Ring> rings;
    } cases[] = {
        {"no rings", {}},
        {"area just under 1e-6", {Rect(0, 0, 1e-3, 0.999e-3)}},
        {"needle", {{{0, 0}, {100, 0}, {100, 1e-9}}}},
        {"two vertices after dedup", {{{0, 0}, {5, 5}, {5, 5}, {0, 0}}}},
        {"repeated point", {{{1, 1}, {1, 1}, {1, 1}}}},
        {"collinear", {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}}},
        {"only tiny rings", {Rect(0, 0, 1e-4, 1e-4), Rect(5, 5, 5.0005, 5.001)}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(qne::DecomposePartConvex(c.rings, 1e-9, 120).empty()) << c.name;
        EXPECT_TRUE(qne::DecomposeSlabs(c.rings, 1e-9).empty()) << c.name;
    }
    // A usable ring next to an unusable one: only the usable one counts.
    const std::vector<Ring> pieces = qne::DecomposePartConvex({Rect(0, 0, 1e-4, 1e-4), Rect(2, 2, 3, 3)}, 1e-9, 120);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(SameCyclic(pieces[0], Rect(2, 2, 3, 3))) << DescribeAll(pieces);
}

// The diamond touches the outline with its rightmost vertex: even-odd puts
// that vertex outside the square, so the diamond is not inside it and counts
// as a second outline. The square stays solid and the diamond is covered
// a second time (conservative: it only loses placements).
TEST(DecomposePartConvex, HoleTouchingOnItsRightIsAnotherOutline) {
    const Ring diamond{{7, 8}, {4, 5}, {7, 2}, {10, 5}};
    const std::vector<Ring> pieces = qne::DecomposePartConvex({Rect(0, 0, 10, 10), diamond}, 1e-9, 120);
    ASSERT_FALSE(pieces.empty());
    for (const Ring& p : pieces) ASSERT_TRUE(ConvexCcw(p));
    EXPECT_NEAR(PieceArea(pieces), 100.0 + 18.0, 1e-9) << DescribeAll(pieces);
    std::mt19937_64 g(77);
    std::uniform_real_distribution<double> u(-1, 11);
    for (int s = 0; s < 3000; ++s) {
        const Vertex p{u(g), u(g)};
        bool nearEdge = qktest::BoundaryDistance(diamond, p) < 1e-6 || qktest::BoundaryDistance(Rect(0, 0, 10, 10), p) < 1e-6;
        for (const Ring& r : pieces) nearEdge = nearEdge || qktest::BoundaryDistance(r, p) < 1e-6;
        if (nearEdge) continue;
        int count = 0;
        for (const Ring& r : pieces) count += qktest::Winding(r, p) != 0;
        const int want = (qktest::Winding(Rect(0, 0, 10, 10), p) != 0) + (qktest::Winding(diamond, p) != 0);
        ASSERT_EQ(count, want) << "(" << p.x << ", " << p.y << ")" << DescribeAll(pieces);
    }
}

// Ear clipping cannot finish a self-crossing outline: that outline becomes
// one piece, its convex hull; other outlines are cut as usual.
TEST(DecomposePartConvex, FailedEarClippingFallsBackToTheHull) {
    const Ring crossing{{0, 6}, {3, 10}, {3, 3}, {1, 4}, {10, 9}, {4, 8}};
    std::vector<Triangle> tris;
    ASSERT_FALSE(qne::TriangulateEars(crossing, tris));
    const std::vector<Ring> pieces = qne::DecomposePartConvex({crossing, qne::TranslateRing(LShape(10, 10, 4), 30, 0)}, 1e-9, 120);
    ASSERT_EQ(pieces.size(), 3u) << DescribeAll(pieces);
    EXPECT_TRUE(SameCyclic(pieces[0], qktest::GiftWrapHull(crossing))) << DescribeAll(pieces);
    ExpectExactCover({pieces[1], pieces[2]}, {qne::TranslateRing(LShape(10, 10, 4), 30, 0)}, 9, "L beside");
}

TEST(DecomposePartConvex, CoarseToleranceStillGivesConvexPieces) {
    // Simplification may change the outline; the pieces must stay valid.
    for (const CoverCase& c : CoverCases()) {
        for (double tol : {0.05, 0.5}) {
            const std::vector<Ring> pieces = qne::DecomposePartConvex(c.rings, tol, 100000);
            ASSERT_FALSE(pieces.empty()) << c.name << " tol " << tol;
            for (const Ring& p : pieces) EXPECT_TRUE(ConvexCcw(p)) << c.name << " tol " << tol;
        }
    }
}

// ---- BridgeHoles ---------------------------------------------------------------------

TEST(BridgeHoles, Cases) {
    const Ring square = Rect(0, 0, 10, 10);
    const Ring u = UShape();
    // A slot up from the bottom edge lies between the hole and its nearest
    // outer vertex, the tip of a notch down from the top edge.
    const Ring slotted{{0, 0},   {9.9, 0},  {9.9, 9.9}, {10.1, 9.9}, {10.1, 0}, {20, 0},
                       {20, 10}, {14.5, 10}, {14, 5},    {13.5, 10},  {0, 10}};
    const Ring slotHole{{9.5, 5}, {8.5, 4}, {8.5, 6}};
    const struct {
        const char* name;
        Ring outer;
        std::vector<Ring> holes, all;
        Ring want;
    } cases[] = {
        // Rightmost hole vertex first met (6,7); nearest outer vertex (10,10).
        {"one hole", square, {Reversed(Rect(3, 3, 6, 7))}, {square, Reversed(Rect(3, 3, 6, 7))},
         {{0, 0}, {10, 0}, {10, 10}, {6, 7}, {6, 3}, {3, 3}, {3, 7}, {6, 7}, {10, 10}, {0, 10}}},
        // A ring around the hole blocks every bridge: the hole is left out.
        {"unreachable", square, {Reversed(Rect(4, 4, 6, 5))}, {square, Rect(2, 2, 8, 8), Reversed(Rect(4, 4, 6, 5))},
         square},
        // The hole touches the U at its reflex corner (2,2): that vertex is
        // skipped as the same point, the bridge along the notch's floor has
        // its midpoint outside, so the bridge goes to (0,0).
        {"touching at a reflex corner", u, {{{2, 2}, {0.5, 1}, {1, 4}}}, {u, {{2, 2}, {0.5, 1}, {1, 4}}},
         {{0, 0}, {2, 2}, {0.5, 1}, {1, 4}, {2, 2}, {0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}}},
        // The outer ring's own edges block the bridge even when the list of
        // all rings is empty.
        {"blocked by the outline", slotted, {slotHole}, {},
         {{0, 0}, {9.9, 0}, {9.9, 9.9}, {9.5, 5}, {8.5, 4}, {8.5, 6}, {9.5, 5}, {9.9, 9.9}, {10.1, 9.9}, {10.1, 0},
          {20, 0}, {20, 10}, {14.5, 10}, {14, 5}, {13.5, 10}, {0, 10}}},
    };
    for (const auto& c : cases) {
        const Ring merged = qne::BridgeHoles(c.outer, c.holes, c.all);
        EXPECT_TRUE(SameExactly(merged, c.want)) << c.name << ": " << Describe(merged);
    }
    // The bridged ring of the first case triangulates into an exact cover.
    const Ring merged = qne::BridgeHoles(square, {Reversed(Rect(3, 3, 6, 7))}, {square, Rect(3, 3, 6, 7)});
    std::vector<Triangle> tris;
    ASSERT_TRUE(qne::TriangulateEars(merged, tris));
    ExpectExactCover(qne::MergeTriangles(tris), {square, Rect(3, 3, 6, 7)}, 5, "bridged");
}

TEST(BridgeHoles, BridgesAvoidOtherHoles) {
    // The right hole is bridged first; the left one then bridges to the
    // right hole's ring, which has become part of the outline.
    const Ring outer = Rect(0, 0, 30, 10);
    const Ring left = Reversed(Rect(3, 4, 9, 6));
    const Ring right = Reversed(Rect(12, 1, 20, 9));
    const Ring merged = qne::BridgeHoles(outer, {left, right}, {outer, left, right});
    ASSERT_EQ(merged.size(), outer.size() + left.size() + right.size() + 4) << Describe(merged);
    for (size_t i = 0; i < merged.size(); ++i) {
        const Vertex a = merged[i], b = merged[(i + 1) % merged.size()];
        for (const Ring* r : {&outer, &left, &right})
            for (size_t j = 0; j < r->size(); ++j)
                EXPECT_FALSE(qne::SegmentsCross(a, b, (*r)[j], (*r)[(j + 1) % r->size()]))
                    << "edge " << i << " of " << Describe(merged);
    }
    std::vector<Triangle> tris;
    ASSERT_TRUE(qne::TriangulateEars(merged, tris)) << Describe(merged);
    ExpectExactCover(qne::MergeTriangles(tris), {outer, left, right}, 6, "two bridged holes");
}

// ---- TriangulateEars and MergeTriangles ------------------------------------------------

TEST(TriangulateEars, Cases) {
    const struct {
        const char* name;
        Ring ring;
        bool ok;
        size_t triangles;
    } cases[] = {
        {"empty", {}, false, 0},
        {"two vertices", {{0, 0}, {1, 0}}, false, 0},
        {"triangle as it stands", {{0, 0}, {0, 1}, {1, 0}}, true, 1},  // even clockwise
        {"square", Rect(0, 0, 1, 1), true, 2},
        {"L", LShape(10, 10, 4), true, 4},
        {"comb", Comb(9, 5, 1, 5, 1), true, 18},
        {"clockwise square has no ear", Reversed(Rect(0, 0, 1, 1)), false, 0},
        {"collinear ring has no ear", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, false, 0},
    };
    for (const auto& c : cases) {
        std::vector<Triangle> tris;
        EXPECT_EQ(qne::TriangulateEars(c.ring, tris), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(tris.size(), c.triangles) << c.name;
        if (c.ring.size() == 3) {
            ASSERT_EQ(tris.size(), 1u);
            EXPECT_TRUE(SameExactly({tris[0][0], tris[0][1], tris[0][2]}, c.ring)) << c.name;
            continue;
        }
        double area = 0;
        for (const Triangle& t : tris) {
            const Ring tr{t[0], t[1], t[2]};
            EXPECT_GT(qktest::Area(tr), 0.0) << c.name << ": " << Describe(tr);
            area += qktest::Area(tr);
        }
        EXPECT_NEAR(area, qktest::Area(c.ring), 1e-12) << c.name;
    }
}

TEST(MergeTriangles, MergesOnlyIntoConvexPieces) {
    const struct {
        const char* name;
        std::vector<Triangle> tris;
        std::vector<Ring> pieces;
    } cases[] = {
        {"two halves of a square", {{{{0, 0}, {1, 0}, {1, 1}}}, {{{0, 0}, {1, 1}, {0, 1}}}}, {{{1, 1}, {0, 1}, {0, 0}, {1, 0}}}},
        // The shared edge meets a reflex corner: the union is not convex.
        {"touching, union not convex", {{{{0, 0}, {4, 0}, {1, 1}}}, {{{0, 0}, {1, 1}, {0, 4}}}},
         {{{0, 0}, {4, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 4}}}},
        // Merging would leave (1,0) collinear: it is dropped.
        {"halves of a triangle", {{{{0, 0}, {1, 0}, {1, 1}}}, {{{1, 0}, {2, 0}, {1, 1}}}}, {{{1, 1}, {0, 0}, {2, 0}}}},
        {"sharing only a vertex", {{{{0, 0}, {1, 0}, {0, 1}}}, {{{0, 0}, {0, -1}, {-1, 0}}}},
         {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {0, -1}, {-1, 0}}}},
        // Same direction along the shared edge: not a proper neighbour.
        {"overlapping copies", {{{{0, 0}, {1, 0}, {0, 1}}}, {{{0, 0}, {1, 0}, {0, 1}}}},
         {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 1}}}},
        {"sliver dropped", {{{{0, 0}, {1, 0}, {2, 1e-10}}}, {{{5, 5}, {6, 5}, {5, 6}}}}, {{{5, 5}, {6, 5}, {5, 6}}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        const std::vector<Ring> got = qne::MergeTriangles(c.tris);
        ASSERT_EQ(got.size(), c.pieces.size()) << c.name << DescribeAll(got);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(SameCyclic(got[i], c.pieces[i])) << c.name << DescribeAll(got);
    }
}

TEST(MergeTriangles, FanOfConvexPolygonMergesBackToOnePiece) {
    for (int n : {5, 12, 60}) {
        const Ring poly = RegularPolygon(n, 10, 1, 2, 0.3);
        std::vector<Triangle> fan;
        for (int i = 2; i < n; ++i) fan.push_back({poly[0], poly[i - 1], poly[i]});
        const std::vector<Ring> got = qne::MergeTriangles(fan);
        ASSERT_EQ(got.size(), 1u) << n << DescribeAll(got);
        EXPECT_TRUE(SameCyclic(got[0], poly)) << n << DescribeAll(got);
    }
}

TEST(MergeTriangles, EdgesMeetOnTheMicroGrid) {
    // The shared edge differs by less than half a grid step between the
    // triangles: still one edge, and the vertices still count as the same.
    const std::vector<Triangle> tris{{{{0, 0}, {1, 0}, {1, 1}}}, {{{3e-10, -2e-10}, {1, 1 + 4e-10}, {0, 1}}}};
    EXPECT_EQ(qne::MergeTriangles(tris).size(), 1u);
}

// ---- DecomposeSlabs ---------------------------------------------------------------------

TEST(DecomposeSlabs, CoversTheFrameAroundTheContainer) {
    const Ring frame = Rect(0, 0, 100, 80);
    const struct {
        const char* name;
        Ring container;
    } cases[] = {
        {"rectangle", Rect(10, 15, 70, 60)},
        {"clockwise rectangle", Reversed(Rect(10, 15, 70, 60))},
        {"triangle", {{20, 10}, {90, 20}, {40, 70}}},
        {"U", qne::TranslateRing(UShape(), 20, 10)},
        {"octagon", RegularPolygon(8, 30, 50, 40, 0.2)},
    };
    uint64_t seed = 0x51ab;
    for (const auto& c : cases) {
        const std::vector<Ring> pieces = qne::DecomposeSlabs({frame, c.container}, 1e-9);
        ExpectExactCover(pieces, {frame, c.container}, ++seed, c.name);
    }
    // The rectangle case, in words: four margins, nothing inside.
    const std::vector<Ring> pieces = qne::DecomposeSlabs({frame, Rect(10, 15, 70, 60)}, 1e-9);
    const Ring margins[] = {Rect(0, 0, 10, 80), Rect(10, 0, 70, 15), Rect(10, 60, 70, 80), Rect(70, 0, 100, 80)};
    ASSERT_EQ(pieces.size(), 4u) << DescribeAll(pieces);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(SameCyclic(pieces[i], margins[i])) << DescribeAll(pieces);
    for (const Vertex p : {Vertex{5, 40}, Vertex{85, 40}, Vertex{40, 7}, Vertex{40, 70}}) {
        int count = 0;
        for (const Ring& r : pieces) count += qktest::Winding(r, p) != 0;
        EXPECT_EQ(count, 1) << "margin point (" << p.x << ", " << p.y << ")";
    }
    for (const Ring& r : pieces) EXPECT_EQ(qktest::Winding(r, {40, 40}), 0) << Describe(r);
}

TEST(DecomposeSlabs, ConvexRingMergesBackToOnePiece) {
    // Neighbouring slabs of a convex ring share whole edges and merge.
    const Ring poly = RegularPolygon(12, 10, 0, 0, 0.1);
    const std::vector<Ring> pieces = qne::DecomposeSlabs({poly}, 1e-9);
    ASSERT_EQ(pieces.size(), 1u) << DescribeAll(pieces);
    EXPECT_TRUE(SameCyclic(pieces[0], poly)) << DescribeAll(pieces);
}

TEST(DecomposeSlabs, SingleRingIsCovered) {
    uint64_t seed = 0x51ac;
    for (const CoverCase& c : CoverCases()) {
        if (c.rings.size() != 1) continue;
        ExpectExactCover(qne::DecomposeSlabs(c.rings, 1e-9), c.rings, ++seed, c.name);
    }
}

// ---- degenerate input ------------------------------------------------------------------

TEST(DecomposeDegenerate, NonFiniteAndHugeCoordinatesReturn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::mt19937_64 g(0xbad5);
    std::uniform_int_distribution<int> kind(0, 12), count(3, 12);
    std::uniform_real_distribution<double> u(-10, 10);
    const auto coord = [&](int k) {
        switch (k) {
            case 0: return nan;
            case 1: return inf;
            case 2: return -inf;
            case 3: return 1e300;
            case 4: return -1e300;
            default: return u(g);
        }
    };
    for (int iter = 0; iter < 300; ++iter) {
        std::vector<Ring> rings{Rect(-20, -20, 20, 20)};
        for (int r = 0; r < 2; ++r) {
            Ring ring;
            for (int i = count(g); i > 0; --i) ring.push_back({coord(kind(g)), coord(kind(g))});
            rings.push_back(ring);
        }
        // Only that each returns, without touching memory it does not own.
        for (const Ring& p : qne::DecomposePartConvex(rings, 1e-9, 120)) EXPECT_GE(p.size(), 3u);
        for (const Ring& p : qne::DecomposeSlabs(rings, 1e-9)) EXPECT_GE(p.size(), 3u);
        std::vector<Triangle> tris;
        (void)qne::TriangulateEars(rings[1], tris);
        (void)qne::MergeTriangles(tris);
        (void)qne::BridgeHoles(rings[0], {rings[1], rings[2]}, rings);
    }
}

}  // namespace
