// Geometry kernel: edge cases by table, and seeded property tests of the
// hull, the Minkowski sum and the offset against brute-force references.
#include "engine/portable/geometry.h"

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

using qne::Box;
using qne::Ring;
using qne::Vertex;
using qktest::Describe;
using qktest::Rect;
using qktest::Reversed;
using qktest::SameExactly;

// Angles throughout this file are in radians, with this double value of pi; the one call that
// takes degrees is RotateRing.
constexpr double kPi = 3.14159265358979323846;

// Compares each coordinate separately, a box test rather than a Euclidean distance, and the bound
// is inclusive: (0, 0) and (1e-12, 1e-12) match at eps 1e-12.
bool Near(Vertex a, Vertex b, double eps) {
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps;
}

// Same vertex sequence within eps, allowing any starting vertex.
bool SameCyclic(const Ring& a, const Ring& b, double eps) {
    // Tries every shift s of b against a, so the cost is quadratic in the ring size. The ring is
    // never reversed, so the same polygon traced in the opposite direction does not match.
    if (a.size() != b.size()) return false;
    // Two empty rings count as the same.
    if (a.empty()) return true;
    for (size_t s = 0; s < b.size(); ++s) {
        bool ok = true;
        for (size_t i = 0; i < a.size() && ok; ++i) ok = Near(a[i], b[(s + i) % b.size()], eps);
        if (ok) return true;
    }
    return false;
}

// Every test builds its own generator from a fixed seed, so a failing iteration can be replayed. A
// fresh distribution is made on each call, so the values depend only on the seed and the order of
// draws. Adding or moving one draw changes every later value.
class Rand {
public:
    explicit Rand(uint64_t seed) : g_(seed) {}
    // Draws from the half-open range [lo, hi), as std::uniform_real_distribution does.
    double U(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g_); }
    // The exponent is uniform, so magnitudes spread evenly over decades. Pow10(-7, -3) gives
    // values from 1e-7 to 1e-3, with each decade about equally likely.
    double Pow10(double lo, double hi) { return std::pow(10.0, U(lo, hi)); }
    // Both ends are included, unlike U.
    int I(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g_); }
    bool Coin() { return I(0, 1) == 1; }

private:
    std::mt19937_64 g_;
};

// Rotates each point about the origin by angle, then shifts it by (ox, oy). Vertex order is
// unchanged, and a rotation keeps orientation, so a counter-clockwise input stays
// counter-clockwise.
Ring Transform(const std::vector<Vertex>& pts, double angle, double ox, double oy) {
    const double c = std::cos(angle), s = std::sin(angle);
    Ring out;
    for (const Vertex& v : pts) out.push_back({ox + v.x * c - v.y * s, oy + v.x * s + v.y * c});
    return out;
}

// The same ring starting at another vertex (the sum must not care).
Ring Spin(Ring r, Rand& rnd) {
    // Picks a new first vertex uniformly from all positions. Rings of zero or one vertex draw no
    // number at all, which keeps the later draws of such a run unchanged.
    if (r.size() > 1)
        std::rotate(r.begin(), r.begin() + rnd.I(0, static_cast<int>(r.size()) - 1), r.end());
    return r;
}

// ---- random convex rings -----------------------------------------------------

enum class Family { General, Sliver, NearParallel, Tiny, Huge, ManyVertices, Mixed };

// Used only to label failure messages; "?" covers a value outside the enum.
const char* FamilyName(Family f) {
    switch (f) {
        case Family::General: return "general";
        case Family::Sliver: return "sliver";
        case Family::NearParallel: return "near-parallel";
        case Family::Tiny: return "tiny";
        case Family::Huge: return "huge";
        case Family::ManyVertices: return "many-vertices";
        case Family::Mixed: return "mixed";
    }
    return "?";
}

// Scatters k points in a square of half-width scale about (ox, oy) and hulls them with the
// reference gift wrap. If the hull has fewer than three vertices, for example because every point
// was the same, the whole cloud is drawn again.
Ring CloudRing(Rand& rnd, double scale, double ox, double oy, int minPts, int maxPts) {
    for (;;) {
        std::vector<Vertex> pts;
        const int k = rnd.I(minPts, maxPts);
        for (int i = 0; i < k; ++i) pts.push_back({ox + rnd.U(-scale, scale), oy + rnd.U(-scale, scale)});
        Ring h = qktest::GiftWrapHull(pts);
        if (h.size() >= 3) return h;
    }
}

// A long thin convex ring: points spread over length L and width w.
Ring SliverRing(Rand& rnd, double angle, double w) {
    // The length, 1 to 100, is drawn once and kept across retries. Only the points and the
    // placement are drawn again when the hull collapses.
    const double len = rnd.Pow10(0, 2);
    for (;;) {
        std::vector<Vertex> pts;
        const int k = rnd.I(3, 12);
        for (int i = 0; i < k; ++i) pts.push_back({rnd.U(0, len), rnd.U(0, w)});
        Ring h = qktest::GiftWrapHull(Transform(pts, angle, rnd.U(-50, 50), rnd.U(-50, 50)));
        if (h.size() >= 3) return h;
    }
}

// Axes run from 0.1 to 100. Each angle is pushed forward by at most half a step, so the points
// keep their order around the ellipse. Unlike the cloud helpers, there is no retry loop.
Ring EllipseRing(Rand& rnd, int n) {
    std::vector<Vertex> pts;
    const double ax = rnd.Pow10(-1, 2), ay = rnd.Pow10(-1, 2), phase = rnd.U(0, 2 * kPi);
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * kPi * i / n + rnd.U(0, 0.5 * 2 * kPi / n);
        pts.push_back({ax * std::cos(a), ay * std::sin(a)});
    }
    return qktest::GiftWrapHull(Transform(pts, rnd.U(0, kPi), rnd.U(-10, 10), rnd.U(-10, 10)));
}

// NearParallel and Mixed are handled by PairOf, so here they fall to the default: a cloud of scale
// 10 at the origin.
Ring RingOf(Family f, Rand& rnd) {
    switch (f) {
        case Family::General: return CloudRing(rnd, rnd.Pow10(-1, 2), rnd.U(-100, 100), rnd.U(-100, 100), 3, 30);
        case Family::Sliver: return SliverRing(rnd, rnd.U(0, 2 * kPi), rnd.Pow10(-7, -3));
        case Family::Tiny: {
            // Both the size and the offset are 1e-4 to 1e-3, so coordinates and edges are equally
            // tiny.
            const double s = rnd.Pow10(-4, -3);
            return CloudRing(rnd, s, rnd.U(-s, s), rnd.U(-s, s), 3, 20);
        }
        case Family::Huge: {
            // Coordinates of 1e5 to 1e8 in magnitude, against a part only 1e2 to 1e4 across. This
            // tests rounding when the offset dwarfs the shape.
            const double off = rnd.Pow10(5, 8);
            return CloudRing(rnd, rnd.Pow10(2, 4), rnd.Coin() ? off : -off, rnd.U(-off, off), 3, 20);
        }
        case Family::ManyVertices: return EllipseRing(rnd, rnd.I(60, 200));
        default: return CloudRing(rnd, 10, 0, 0, 3, 10);
    }
}

// Builds the two operands of one Minkowski test. Only NearParallel and Mixed build them together;
// every other family draws two rings of its own kind, one after the other.
std::pair<Ring, Ring> PairOf(Family f, Rand& rnd) {
    if (f == Family::NearParallel) {
        // Edges of the two rings differ in direction by a hair (or by a
        // hair plus a half turn).
        const double angle = rnd.U(0, 2 * kPi);
        // delta is 1e-15 to 1e-8 radians, of either sign. Half the time a half turn is added, so
        // the edges of the two rings are nearly parallel or nearly antiparallel.
        const double delta = (rnd.Coin() ? 1 : -1) * rnd.Pow10(-15, -8) + (rnd.Coin() ? kPi : 0.0);
        // Widths run from 1e-7 to 1, lengths from 1 to 100, so thin rectangles are common.
        const double w1 = rnd.Pow10(-7, 0), w2 = rnd.Pow10(-7, 0);
        const double l1 = rnd.Pow10(0, 2), l2 = rnd.Pow10(0, 2);
        Ring a = Transform(Rect(0, 0, l1, w1), angle, rnd.U(-9, 9), rnd.U(-9, 9));
        Ring b = Transform(Rect(0, 0, l2, w2), angle + delta, rnd.U(-9, 9), rnd.U(-9, 9));
        // Half the time b becomes a sliver at the same tilted angle, which gives it more than four
        // nearly parallel edges.
        if (rnd.Coin()) b = SliverRing(rnd, angle + delta, w2);
        return {a, b};
    }
    if (f == Family::Mixed) {
        // Each operand picks its kind separately from these four, so a pair can mix, say, a tiny
        // ring with a many-vertex one.
        static const Family kinds[] = {Family::General, Family::Sliver, Family::Tiny, Family::ManyVertices};
        return {RingOf(kinds[rnd.I(0, 3)], rnd), RingOf(kinds[rnd.I(0, 3)], rnd)};
    }
    return {RingOf(f, rnd), RingOf(f, rnd)};
}

// A ring lies within tol of a convex reference: every vertex inside or
// within tol of its boundary.
void ExpectWithin(const Ring& ring, const Ring& ref, double tol, const char* what) {
    // The check goes one way only. The hull test calls it in both directions, which makes the two
    // rings agree within tol.
    for (const Vertex& v : ring) {
        const double d = qktest::DistanceOutside(ref, v);
        EXPECT_LE(d, tol) << what << ": vertex (" << v.x << ", " << v.y << ") outside by " << d;
    }
}

// ---- edge cases ----------------------------------------------------------------

TEST(GeometryBasics, BoundingBoxOfEmptyAndFilledLists) {
    // The box of no points is inverted: its minimum is 1e300 and its maximum -1e300.
    const Box e = qne::BoundingBox({});
    EXPECT_EQ(e.minX, 1e300);
    EXPECT_EQ(e.minY, 1e300);
    EXPECT_EQ(e.maxX, -1e300);
    EXPECT_EQ(e.maxY, -1e300);

    const Box one = qne::BoundingBox({{-2.5, 7}});
    EXPECT_EQ(one.minX, -2.5);
    EXPECT_EQ(one.maxX, -2.5);
    EXPECT_EQ(one.minY, 7);
    EXPECT_EQ(one.maxY, 7);

    const Box b = qne::BoundingBox({{3, -1}, {-4, 2}, {0, 9}, {1, -6}});
    EXPECT_EQ(b.minX, -4);
    EXPECT_EQ(b.minY, -6);
    EXPECT_EQ(b.maxX, 3);
    EXPECT_EQ(b.maxY, 9);

    // The default box is empty, the zero box is not; a box takes boxes and
    // rings of rings in, and keeps its own coordinate where one ties.
    EXPECT_TRUE(e.IsEmpty());
    // kZeroBox has no size but is not empty, so emptiness means inverted bounds, not zero width.
    EXPECT_FALSE(qne::kZeroBox.IsEmpty());
    EXPECT_FALSE(one.IsEmpty());
    Box w = one;
    w.Widen(b);
    EXPECT_TRUE(w.minX == -4 && w.minY == -6 && w.maxX == 3 && w.maxY == 9);
    // These rings include an empty list and a one-vertex ring. The empty list must add nothing,
    // giving bounds from (1, 2), (5, -3) and (-7, 0.5).
    const std::vector<std::vector<qne::Ring>> lists = {{{{1, 2}, {5, -3}}}, {}, {{{-7, 0.5}}}};
    const Box all = qne::BoundsOf(lists);
    EXPECT_TRUE(all.minX == -7 && all.minY == -3 && all.maxX == 5 && all.maxY == 2);
    EXPECT_TRUE(qne::BoundsOf(std::vector<qne::Ring>{}).IsEmpty());
    // -0.0 compares equal to 0.0, so neither bound moves, and the box keeps its positive zeros
    // rather than taking the signed ones.
    Box zero{0.0, 0.0, 0.0, 0.0};
    zero.Widen(-0.0, -0.0);
    EXPECT_FALSE(std::signbit(zero.minX) || std::signbit(zero.maxY));
}

TEST(GeometryBasics, SignedAreaFollowsOrientation) {
    const struct {
        Ring ring;
        double area;
    } cases[] = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1.0},
        {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, -1.0},
        {{}, 0.0},
        {{{3, 4}}, 0.0},
        {{{3, 4}, {-1, 7}}, 0.0},
        {{{1, 1}, {5, 1}, {1, 4}}, 6.0},
        {Rect(-3, -2, 5, 6), 64.0},
        {{{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}, 10.0},  // concave
    };
    // The area is positive when counter-clockwise and zero below three vertices. For the concave
    // case, the 4 by 4 square has 16, less the notch triangle (4, 4), (2, 1), (0, 4) of 4·3/2 = 6,
    // which leaves 10.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(qne::SignedArea(c.ring), c.area) << Describe(c.ring);
}

// ShoelaceSum's third argument is the vertex the sum starts from. A start of size or more must act
// as start mod size, so starts up to twice the size are tried against a copy turned by hand.
TEST(GeometryBasics, ShoelaceSumRunsRoundTheRingFromItsStart) {
    // Products that round, so the order of the sum shows in its bits.
    const Ring q{{1.1, 2.3}, {7.7, 0.9}, {9.3, 6.1}, {2.9, 8.3}};
    for (std::size_t start = 0; start < 2 * q.size(); ++start) {
        Ring turned;
        for (std::size_t k = 0; k < q.size(); ++k) turned.push_back(q[(start + k) % q.size()]);
        EXPECT_EQ(qne::ShoelaceSum(q.data(), q.size(), start), qne::ShoelaceSum(turned.data(), turned.size()))
            << "start " << start;
    }
    // Starting at another vertex changes the rounded result, so a bit-exact area needs the start
    // vertex chosen the same way on every run.
    EXPECT_NE(qne::ShoelaceSum(q.data(), q.size(), 0), qne::ShoelaceSum(q.data(), q.size(), 3));
    // SignedArea is exactly half of the sum taken from vertex 0, with no other rounding step.
    EXPECT_EQ(qne::SignedArea(q), 0.5 * qne::ShoelaceSum(q.data(), q.size()));
    // With no vertices, the start index is never used, and the sum is 0.
    EXPECT_EQ(qne::ShoelaceSum(nullptr, 0, 2), 0.0);
}

// RotateRing takes degrees. cos(90°) is not exactly 0 in double, so the rotated points are
// compared within 1e-15 and not exactly.
TEST(GeometryBasics, TransformsKeepOrMirrorOrientation) {
    const Ring tri{{1, 0}, {3, 0}, {1, 2}};
    const Ring rot = qne::RotateRing(tri, 90);
    ASSERT_EQ(rot.size(), 3u);
    // Counter-clockwise about the origin: (1, 0) goes to (0, 1).
    EXPECT_TRUE(Near(rot[0], {0, 1}, 1e-15));
    EXPECT_TRUE(Near(rot[1], {0, 3}, 1e-15));
    EXPECT_TRUE(Near(rot[2], {-2, 1}, 1e-15));
    EXPECT_TRUE(SameExactly(qne::TranslateRing(tri, -1, 0.5), Ring{{0, 0.5}, {2, 0.5}, {0, 2.5}}));
    // Negating both coordinates is a half turn, which keeps the area sign. Mirroring x alone
    // reverses orientation and flips the sign.
    const Ring neg = qne::NegateRing(tri);
    EXPECT_TRUE(SameExactly(neg, Ring{{-1, -0}, {-3, -0}, {-1, -2}}));
    EXPECT_DOUBLE_EQ(qne::SignedArea(neg), qne::SignedArea(tri));
    const Ring mir = qne::MirrorRingX(tri);
    EXPECT_TRUE(SameExactly(mir, Ring{{-1, 0}, {-3, 0}, {-1, 2}}));
    EXPECT_DOUBLE_EQ(qne::SignedArea(mir), -qne::SignedArea(tri));
}

// StartAtLowestVertex rotates the ring without reordering it. In the fifth case, (0, 0) at index 1
// wins over its copy at index 3, and the cyclic order after it is kept.
TEST(GeometryBasics, StartAtLowestVertexPrefersSmallestYThenX) {
    const struct {
        Ring in;
        Ring out;
    } cases[] = {
        {{}, {}},
        {{{2, 5}}, {{2, 5}}},
        {{{1, 1}, {0, 0}, {1, 0}}, {{0, 0}, {1, 0}, {1, 1}}},
        // y ties: smallest x wins.
        {{{4, 0}, {4, 4}, {0, 4}, {0, 0}}, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
        // A repeated lowest vertex: the first one.
        {{{5, 5}, {0, 0}, {3, 3}, {0, 0}}, {{0, 0}, {3, 3}, {0, 0}, {5, 5}}},
    };
    for (const auto& c : cases) {
        Ring r = c.in;
        qne::StartAtLowestVertex(r);
        EXPECT_TRUE(SameExactly(r, c.out)) << Describe(c.in) << " gave " << Describe(r);
    }
}

// HullOrBox gives the hull when it has at least three vertices. Otherwise it gives the points'
// bounding box padded by 0.05 on each side, counter-clockwise from the lower-left corner. The
// repeats within 4e-10 collapse to the one hull point (2, 3), but the box still spans their true
// extremes.
TEST(ConvexHull, DegenerateInputsAndBoxFallback) {
    const struct {
        const char* name;
        std::vector<Vertex> pts;
        Ring hull;     // ConvexHull
        Ring orBox;    // HullOrBox
    } cases[] = {
        {"empty", {}, {}, Rect(-0.05, -0.05, 0.05, 0.05)},
        {"one point", {{2, 3}}, {{2, 3}}, Rect(1.95, 2.95, 2.05, 3.05)},
        {"repeats of one point", {{2, 3}, {2, 3}, {2 + 4e-10, 3 - 4e-10}}, {{2, 3}}, Rect(1.95, 2.95 - 4e-10, 2.05 + 4e-10, 3.05)},
        {"two points", {{5, 1}, {1, 2}}, {{1, 2}, {5, 1}}, Rect(0.95, 0.95, 5.05, 2.05)},
        {"collinear", {{2, 2}, {0, 0}, {3, 3}, {1, 1}, {2, 2}}, {{0, 0}, {3, 3}}, Rect(-0.05, -0.05, 3.05, 3.05)},
        {"vertical", {{1, 5}, {1, -2}, {1, 0}, {1, 3}}, {{1, -2}, {1, 5}}, Rect(0.95, -2.05, 1.05, 5.05)},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}, {1, 1}}, {{0, 0}, {4, 0}, {0, 3}}, {{0, 0}, {4, 0}, {0, 3}}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(SameExactly(qne::ConvexHull(c.pts), c.hull)) << c.name << ": " << Describe(qne::ConvexHull(c.pts));
        const Ring box = qne::HullOrBox(c.pts);
        EXPECT_TRUE(SameCyclic(box, c.orBox, 1e-12)) << c.name << ": " << Describe(box);
        // SameCyclic accepts any start, so for a box the first corner is checked separately.
        if (box.size() == 4) {
            EXPECT_TRUE(Near(box[0], c.orBox[0], 1e-12)) << c.name;
        }
        EXPECT_GT(qne::SignedArea(box), 0.0) << c.name;
    }
}

// Each cloud is random in size (0 to 40 points, so empty input occurs), grid (grid 1 gives only a
// 3 by 3 lattice, full of repeats), scale and offset. Shape 1 puts every point on y = 2x - 1,
// shape 2 puts about half on y = -x, and shape 3 repeats earlier points. The first mismatch stops
// the test.
TEST(ConvexHull, MatchesGiftWrappingExactlyOnGridClouds) {
    // Small integers times a power of two keep every orientation test
    // exact, so the hulls must agree vertex for vertex.
    Rand rnd(0x5eed01);
    const double scales[] = {1.0, std::ldexp(1.0, -20), std::ldexp(1.0, 20)};
    const double offsets[] = {0.0, std::ldexp(1.0, 30), -std::ldexp(3.0, 10)};
    const int grids[] = {1, 3, 6, 40};
    for (int iter = 0; iter < 1500; ++iter) {
        const int grid = grids[rnd.I(0, 3)];
        const double scale = scales[rnd.I(0, 2)];
        // The offset is scaled with the grid, so the lattice keeps the same makeup relative to its
        // offset at each scale.
        const double off = offsets[rnd.I(0, 2)] * scale;
        std::vector<Vertex> pts;
        const int n = rnd.I(0, 40);
        const int shape = rnd.I(0, 3);
        for (int i = 0; i < n; ++i) {
            int x = rnd.I(-grid, grid), y = rnd.I(-grid, grid);
            if (shape == 1) y = 2 * x - 1;              // all collinear
            if (shape == 2 && rnd.Coin()) y = -x;       // many collinear
            // A repeat still uses up one of the n slots, so the cloud can end with fewer distinct
            // points.
            if (shape == 3 && !pts.empty() && rnd.Coin()) {
                pts.push_back(pts[rnd.I(0, static_cast<int>(pts.size()) - 1)]);  // duplicate
                continue;
            }
            pts.push_back({off + x * scale, off + y * scale});
        }
        const Ring got = qne::ConvexHull(pts);
        const Ring want = qktest::GiftWrapHull(pts);
        ASSERT_TRUE(SameExactly(got, want)) << "iteration " << iter << "\n got " << Describe(got) << "\nwant "
                                            << Describe(want);
    }
}

// Unlike the grid clouds, these coordinates round, so the hull is checked for its properties and
// not matched vertex for vertex. Kind 0 repeats a point and kind 1 puts one on a segment between
// two earlier points; the other four of the six kinds draw a fresh point.
TEST(ConvexHull, AgreesWithGiftWrappingOnRandomClouds) {
    Rand rnd(0x5eed02);
    for (int iter = 0; iter < 600; ++iter) {
        const double scale = rnd.Pow10(-3, 4);
        const double off = rnd.Coin() ? 0.0 : rnd.Pow10(0, 6);
        std::vector<Vertex> pts;
        const int n = rnd.I(3, 120);
        for (int i = 0; i < n; ++i) {
            const int kind = rnd.I(0, 5);
            if (kind == 0 && !pts.empty()) {
                pts.push_back(pts[rnd.I(0, static_cast<int>(pts.size()) - 1)]);
            } else if (kind == 1 && pts.size() >= 2) {
                // On the segment between two earlier points.
                const Vertex a = pts[rnd.I(0, static_cast<int>(pts.size()) - 1)];
                const Vertex b = pts[rnd.I(0, static_cast<int>(pts.size()) - 1)];
                const double t = rnd.U(0, 1);
                pts.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
            } else {
                pts.push_back({off + rnd.U(-scale, scale), off + rnd.U(-scale, scale)});
            }
        }
        const Ring got = qne::ConvexHull(pts);
        const Ring want = qktest::GiftWrapHull(pts);
        const std::string ctx = "iteration " + std::to_string(iter) + " got " + Describe(got);
        // When the reference has collapsed to a point or a segment, only the vertex count is
        // compared.
        if (want.size() < 3) {
            // Everything collinear or repeated: the end points only.
            EXPECT_EQ(got.size(), want.size()) << ctx;
            continue;
        }
        ASSERT_GE(got.size(), 3u) << ctx;
        // The tolerance scales with the coordinates: a scale of 10 at an offset of 1e6 allows
        // about 1e-6.
        const double tol = 1e-12 * (scale + off);
        // Starts at the smallest-x, then smallest-y input point.
        Vertex low = pts[0];
        // Lexicographic by x, then y. This is the reverse of StartAtLowestVertex, which puts y
        // first.
        for (const Vertex& p : pts)
            if (p.x < low.x || (p.x == low.x && p.y < low.y)) low = p;
        EXPECT_TRUE(got[0].x == low.x && got[0].y == low.y) << ctx;
        // Counter-clockwise with no collinear vertex.
        for (size_t i = 0; i < got.size(); ++i) {
            const Vertex& a = got[(i + got.size() - 1) % got.size()];
            const Vertex& b = got[i];
            const Vertex& c = got[(i + 1) % got.size()];
            // A strictly positive turn at every vertex rules out clockwise order, collinear
            // vertices and consecutive repeats all at once.
            EXPECT_GT(qktest::Orient(a, b, c), 0.0) << ctx << " at " << i;
        }
        ExpectWithin(got, want, tol, "hull vertex outside reference");
        ExpectWithin(want, got, tol, "reference vertex outside hull");
        for (const Vertex& p : pts) EXPECT_LE(qktest::DistanceOutside(got, p), tol) << ctx;
        // A boundary moved by tol changes the area by at most about tol times the perimeter. The
        // 1e-300 keeps the bound above zero.
        EXPECT_NEAR(qktest::Area(got), qktest::Area(want), tol * qktest::Perimeter(want) + 1e-300) << ctx;
    }
}

// ---- Minkowski sum -------------------------------------------------------------

TEST(MinkowskiSum, AxisSquaresGiveOneSquare) {
    // For two axis-aligned rectangles, the mins add and the maxes add: (0 + 10, 0 + 20) to (2 +
    // 13, 2 + 23). The result must match Rect's vertex order exactly.
    const Ring sum = qne::MinkowskiSumConvex(Rect(0, 0, 2, 2), Rect(10, 20, 13, 23));
    EXPECT_TRUE(SameExactly(sum, Rect(10, 20, 15, 25))) << Describe(sum);
}

// A point plus a triangle just shifts the triangle. A segment plus a square stays exact. Sums that
// collapse to a point or a segment, including an empty operand (treated like no points, boxed
// about the origin), come back as the 0.05-padded box.
TEST(MinkowskiSum, SmallOperandsFallBackToHullOrBoxOfSums) {
    const struct {
        const char* name;
        Ring a, b, want;
    } cases[] = {
        {"point plus triangle", {{1, 2}}, {{0, 0}, {4, 0}, {0, 3}}, {{1, 2}, {5, 2}, {1, 5}}},
        {"segment plus square", {{0, 0}, {2, 0}}, Rect(0, 0, 1, 1), Rect(0, 0, 3, 1)},
        {"point plus point", {{1, 1}}, {{2, 3}}, Rect(2.95, 3.95, 3.05, 4.05)},
        {"empty plus square", {}, Rect(0, 0, 1, 1), Rect(-0.05, -0.05, 0.05, 0.05)},
        {"collinear segments", {{0, 0}, {1, 1}}, {{0, 0}, {2, 2}}, Rect(-0.05, -0.05, 3.05, 3.05)},
    };
    for (const auto& c : cases) {
        const Ring ab = qne::MinkowskiSumConvex(c.a, c.b);
        EXPECT_TRUE(SameCyclic(ab, c.want, 1e-12)) << c.name << ": " << Describe(ab);
        const Ring ba = qne::MinkowskiSumConvex(c.b, c.a);
        EXPECT_TRUE(SameCyclic(ba, c.want, 1e-12)) << c.name << " swapped: " << Describe(ba);
    }
}

// The sum is right within tol when every pairwise vertex sum lies in it and
// each of its vertices is one of those sums. This needs no reference hull,
// so it also holds for needles where gift wrapping itself rounds badly.
void ExpectSumCoversExactlyTheSums(const Ring& got, const std::vector<Vertex>& sums, double tol,
                                   const std::string& where) {
    // First half: every pairwise sum lies in the result. Second half: every result vertex is one
    // of the sums. The exact match uses a binary search in lexicographic order, and the linear
    // nearest-sum scan runs only when that fails.
    for (const Vertex& v : sums) {
        const double d = qktest::DistanceOutside(got, v);
        ASSERT_LE(d, tol) << where << "\nvertex sum (" << v.x << ", " << v.y << ") outside the result by " << d;
    }
    const auto less = [](Vertex a, Vertex b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    std::vector<Vertex> sorted = sums;
    std::sort(sorted.begin(), sorted.end(), less);
    for (const Vertex& v : got) {
        // Usually bit-identical to a sum; otherwise the nearest one.
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), v, less);
        if (it != sorted.end() && it->x == v.x && it->y == v.y) continue;
        double best = std::numeric_limits<double>::infinity();
        for (const Vertex& w : sums) best = std::min(best, std::hypot(v.x - w.x, v.y - w.y));
        ASSERT_LE(best, tol) << where << "\nresult vertex (" << v.x << ", " << v.y << ") is no vertex sum";
    }
}

// Gives n times m points, in a's order on the outside and b's on the inside.
std::vector<Vertex> PairwiseSums(const Ring& a, const Ring& b) {
    std::vector<Vertex> sums;
    for (const Vertex& p : a)
        for (const Vertex& q : b) sums.push_back(p + q);
    return sums;
}

// Compares the engine's sum with the gift-wrapped hull of all pairwise sums. For coordinates near
// 1e8, tol comes to 4e-9 + 1e-5. The size bound of n + m holds because each edge of either ring
// adds at most one edge to a convex sum.
void CheckSumAgainstBruteForce(const Ring& a, const Ring& b, const std::string& ctx) {
    const std::vector<Vertex> sums = PairwiseSums(a, b);
    const Ring want = qktest::GiftWrapHull(sums);
    const Ring got = qne::MinkowskiSumConvex(a, b);
    const std::string where = ctx + "\nA " + Describe(a) + "\nB " + Describe(b) + "\ngot " + Describe(got);
    // Rounding of the sums themselves, plus the 1e-9 merge of near
    // repeats in the final hull.
    const double tol = 4e-9 + 1e-13 * qktest::MaxAbsCoordinate(sums);
    ASSERT_GE(got.size(), 3u) << where;
    EXPECT_LE(got.size(), a.size() + b.size()) << where;
    for (const Vertex& v : got) {
        const double d = qktest::DistanceOutside(want, v);
        EXPECT_LE(d, tol) << where << "\nsum vertex outside the hull of sums by " << d;
    }
    for (const Vertex& v : want) {
        const double d = qktest::DistanceOutside(got, v);
        EXPECT_LE(d, tol) << where << "\nhull-of-sums vertex outside the sum by " << d;
    }
    // The area bound adds both perimeters, since both outlines may stray by up to tol.
    EXPECT_NEAR(qktest::Area(got), qktest::Area(want), tol * (qktest::Perimeter(want) + qktest::Perimeter(got)))
        << where;
    ExpectSumCoversExactlyTheSums(got, sums, tol, where);
}

TEST(MinkowskiSum, EqualsHullOfPairwiseSums) {
    const struct {
        Family family;
        int count;
    } runs[] = {
        {Family::General, 300}, {Family::Sliver, 400},      {Family::NearParallel, 400}, {Family::Tiny, 300},
        {Family::Huge, 300},    {Family::ManyVertices, 25}, {Family::Mixed, 300},
    };
    for (const auto& run : runs) {
        // Adding the enum value gives each family its own seed, so changing the draws of one
        // family leaves every other family's cases as they were.
        Rand rnd(0xa11ce + static_cast<uint64_t>(run.family));
        for (int iter = 0; iter < run.count; ++iter) {
            auto [a, b] = PairOf(run.family, rnd);
            // Spinning both rings checks that the sum does not depend on which vertex comes first.
            a = Spin(a, rnd);
            b = Spin(b, rnd);
            CheckSumAgainstBruteForce(a, b, std::string(FamilyName(run.family)) + " #" + std::to_string(iter));
            // The first failure ends the run, so only one case's report is printed. The iteration
            // number in the context names the case to replay.
            if (HasFatalFailure() || HasNonfatalFailure()) return;
        }
    }
}

// Needle pairs where one ring's edges run out first while rounding keeps the
// cross product on the side that does not advance the other ring: the merge
// must still end and give the hull of the sums.
TEST(MinkowskiSum, NeedlesWhereOneRingRunsOutFirst) {
    // Fixed coordinate literals, each run in both operand orders, since which ring runs out first
    // depends on the order.
    const struct {
        Ring a, b;
    } cases[] = {
        {{{-197.46797722616799, -157.83709732053558},
          {-17.781923143374978, 70.811120288015147},
          {-141.11132615303691, -86.123975876391142},
          {-141.16931392806401, -86.197764582313312}},
         {{136.42526564241263, 8.5377557761125278},
          {164.13815794992121, 43.802058636087665},
          {161.58330197417138, 40.551036913319003},
          {141.78364810873549, 15.356229287835934}}},
        {{{-354.06389567785817, 282.34250677024636},
          {-305.98204431590477, 218.33024540476637},
          {-268.88068754239771, 168.93652033953484}},
         {{-43.905779262317488, 82.899099609610232},
          {-12.115947541584445, 40.576706456454531},
          {-10.814294680244441, 38.843791836757653},
          {0.79285867124075637, 23.390973091254782}}},
        {{{35.006385740619201, 45.081971149481618},
          {52.38056510558814, 63.335370541371603},
          {144.90577397548006, 160.54281590281752},
          {136.7443342132417, 151.96836663165595},
          {59.526157596595183, 70.842565608842051},
          {59.433955874646664, 70.745698020451684}},
         {{17.215851576817986, 11.506411478446253},
          {18.963044431630021, 13.342020995511726},
          {17.409151531850927, 11.709493374145156}}},
    };
    // k only numbers the fixtures in failure messages.
    int k = 0;
    for (const auto& c : cases) {
        CheckSumAgainstBruteForce(c.a, c.b, "needle fixture " + std::to_string(k));
        CheckSumAgainstBruteForce(c.b, c.a, "needle fixture swapped " + std::to_string(k));
        ++k;
    }
}

// Needles far thinner than any real part (relative width down to 1e-18), the
// kind that made the merge spin: it must always end, within tolerance.
TEST(MinkowskiSum, DegenerateNeedlesAlwaysEnd) {
    // Both rings share one direction, turned a half turn at random. The second also differs by up
    // to 1e-13 radians. Widths are 1e-18 to 1e-12 of the length. The test can only fail here by an
    // assertion or by never returning.
    Rand rnd(0x0ddba11);
    for (int iter = 0; iter < 4000; ++iter) {
        const double angle = rnd.U(0, 2 * kPi);
        Ring rings[2];
        for (int r = 0; r < 2; ++r) {
            const double dir = angle + (rnd.Coin() ? kPi : 0.0) + (r ? rnd.U(-1e-13, 1e-13) : 0.0);
            const double len = rnd.Pow10(0, 3), noise = rnd.Pow10(-18, -12) * len;
            const double ox = rnd.U(-1, 1) * rnd.Pow10(0, 4), oy = rnd.U(-1, 1) * rnd.Pow10(0, 4);
            std::vector<Vertex> pts;
            const int k = rnd.I(3, 6);
            for (int i = 0; i < k; ++i) pts.push_back({rnd.U(0, len), rnd.U(-noise, noise)});
            // The engine's own hull, as the pieces it sums come from it.
            rings[r] = qne::ConvexHull(Transform(pts, dir, ox, oy));
        }
        // Pairs whose hull collapsed below three vertices at this thinness are skipped.
        if (rings[0].size() < 3 || rings[1].size() < 3) continue;
        const Ring got = qne::MinkowskiSumConvex(rings[0], rings[1]);
        const std::vector<Vertex> sums = PairwiseSums(rings[0], rings[1]);
        const double tol = 4e-9 + 1e-13 * qktest::MaxAbsCoordinate(sums);
        const std::string where = "needle #" + std::to_string(iter) + "\nA " + Describe(rings[0]) + "\nB " +
                                  Describe(rings[1]) + "\ngot " + Describe(got);
        // At most n + m sums are emitted; at this thinness rounding can let
        // the final chain hull keep one of them on both chains.
        ASSERT_LE(got.size(), 2 * (rings[0].size() + rings[1].size())) << where;
        ExpectSumCoversExactlyTheSums(got, sums, tol, where);
        // Only a fatal failure ends the loop; a nonfatal one lets later needles still run.
        if (HasFatalFailure()) return;
    }
}

// ---- offset ----------------------------------------------------------------

struct OffsetCorner {
    // firstNormal is where the corner's quarter-turn arc starts, and the arc ends a quarter turn
    // later, at the outgoing edge's normal.
    Vertex corner;
    double firstNormal;  // angle of the incoming edge's outward normal
};

// Listed in the counter-clockwise order of Rect(0, 0, 10, 10). Each incoming edge's outward normal
// is its direction turned a quarter turn clockwise.
const OffsetCorner kSquareCorners[] = {
    {{0, 0}, kPi},         // incoming edge (0,10)->(0,0), normal -x
    {{10, 0}, -kPi / 2},   // incoming edge (0,0)->(10,0), normal -y
    {{10, 10}, 0.0},       // incoming edge (10,0)->(10,10), normal +x
    {{0, 10}, kPi / 2},    // incoming edge (10,10)->(0,10), normal +y
};

// Arc vertices sit at the middle of each step, at radius R = 1 / cos(step / 2), so the chords
// between them touch the unit circle and the polygon encloses the true arc. A quarter turn divided
// by the step gives k: π/6 gives 3 vertices per corner and π/4 gives 2, with R about 1.0824 for
// π/4.
TEST(OffsetConvex, SquareCornersTurnInEqualSteps) {
    const Ring square = Rect(0, 0, 10, 10);
    const struct {
        double step;
        int k;
    } cases[] = {{kPi / 6, 3}, {kPi / 4, 2}};
    for (const auto& c : cases) {
        const Ring out = qne::OffsetConvex(square, 1.0, c.step);
        const double R = 1.0 / std::cos(c.step / 2);
        std::vector<Vertex> arc, edge;
        for (const auto& oc : kSquareCorners) {
            for (int j = 0; j < c.k; ++j) {
                const double a = oc.firstNormal + (j + 0.5) * c.step;
                arc.push_back({oc.corner.x + R * std::cos(a), oc.corner.y + R * std::sin(a)});
            }
            // The corner's two edge-offset points: the unit normal of the incoming edge, and of
            // the outgoing one a quarter turn later.
            edge.push_back({oc.corner.x + std::cos(oc.firstNormal), oc.corner.y + std::sin(oc.firstNormal)});
            edge.push_back({oc.corner.x + std::cos(oc.firstNormal + kPi / 2),
                            oc.corner.y + std::sin(oc.firstNormal + kPi / 2)});
        }
        const auto contains = [](const std::vector<Vertex>& set, Vertex v) {
            return std::any_of(set.begin(), set.end(), [&](Vertex w) { return Near(v, w, 1e-12); });
        };
        // Every arc vertex is there; edge-offset vertices may have been
        // dropped as collinear; nothing else.
        for (const Vertex& v : arc) EXPECT_TRUE(contains(out, v)) << "step " << c.step << " missing (" << v.x << ", " << v.y << ")";
        for (const Vertex& v : out)
            EXPECT_TRUE(contains(arc, v) || contains(edge, v)) << "step " << c.step << " stray (" << v.x << ", " << v.y << ")";
        EXPECT_GT(qne::SignedArea(out), 0.0);
        // Contains the square grown by 1: edges shifted out and unit arcs.
        for (int i = 0; i <= 40; ++i) {
            const double t = 10.0 * i / 40;
            for (const Vertex p : {Vertex{t, -1}, Vertex{11, t}, Vertex{t, 11}, Vertex{-1, t}})
                EXPECT_LE(qktest::DistanceOutside(out, p), 1e-12) << "(" << p.x << ", " << p.y << ")";
            for (const auto& oc : kSquareCorners) {
                const double a = oc.firstNormal + (kPi / 2) * i / 40;
                const Vertex p{oc.corner.x + std::cos(a), oc.corner.y + std::sin(a)};
                EXPECT_LE(qktest::DistanceOutside(out, p), 1e-12) << "(" << p.x << ", " << p.y << ")";
            }
        }
    }
}

// A distance of zero, 1e-13 or less than zero, or a ring of fewer than three vertices, returns the
// input unchanged. The zero case starts at (10, 10) and is not re-rotated.
TEST(OffsetConvex, NoDistanceOrTooFewVerticesGiveInputBack) {
    const struct {
        const char* name;
        Ring ring;
        double r;
    } cases[] = {
        {"zero distance", {{10, 10}, {0, 10}, {0, 0}, {10, 0}}, 0.0},
        {"tiny distance", Rect(0, 0, 10, 10), 1e-13},
        {"negative distance", Rect(0, 0, 10, 10), -2.0},
        {"segment", {{0, 0}, {5, 0}}, 1.0},
        {"point", {{3, 3}}, 1.0},
        {"empty", {}, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(SameExactly(qne::OffsetConvex(c.ring, c.r, kPi / 6), c.ring)) << c.name;
}

// A convex ring whose middle-of-edge vertices bulge out by a hair, so
// neighbouring edges are almost parallel.
Ring BulgedRing(Rand& rnd) {
    // A hexagon whose bottom and right edges bend out at their midpoints by 1e-11 to 1e-5 times
    // the side. The two halves of each bent edge differ in direction by an angle on the order of
    // bulge/side.
    const double side = rnd.Pow10(0, 2), bulge = rnd.Pow10(-11, -5) * side;
    Ring r{{0, 0}, {side / 2, -bulge}, {side, 0}, {side + bulge, side / 2}, {side, side}, {0, side}};
    return Transform(r, rnd.U(0, 2 * kPi), rnd.U(-20, 20), rnd.U(-20, 20));
}

// The offset of p by r with arc step s contains every point at distance r
// (each edge shifted out, and the arc at each vertex) and has every vertex
// between r and r / cos(s/2) from p.
void CheckOffset(const Ring& p, double r, double s, Rand& rnd, const std::string& name) {
    // p must be counter-clockwise with no consecutive repeats, since l1 or l2 of zero would divide
    // by zero. eps grows with r and with the coordinates, and has a 1e-13 floor.
    const Ring out = qne::OffsetConvex(p, r, s);
    const std::string ctx = name + " r=" + std::to_string(r) + " s=" + std::to_string(s) + "\nP " + Describe(p) +
                            "\nout " + Describe(out);
    const double eps = 1e-9 * r + 1e-14 * qktest::MaxAbsCoordinate(p) + 1e-13;
    ASSERT_GE(out.size(), 3u) << ctx;
    ASSERT_GT(qktest::Area(out), 0.0) << ctx;
    const size_t n = p.size();
    for (size_t i = 0; i < n; ++i) {
        const Vertex u = p[(i + n - 1) % n], v = p[i], w = p[(i + 1) % n];
        const double l1 = std::hypot(v.x - u.x, v.y - u.y), l2 = std::hypot(w.x - v.x, w.y - v.y);
        // atan2(-dx, dy) is the angle of (dy, -dx), the outward normal of a counter-clockwise
        // edge. a2 is unwrapped to at least a1, so the arc runs counter-clockwise from the
        // incoming normal to the outgoing one.
        const double a1 = std::atan2(-(v.x - u.x) / l1, (v.y - u.y) / l1);
        double a2 = std::atan2(-(w.x - v.x) / l2, (w.y - v.y) / l2);
        while (a2 < a1) a2 += 2 * kPi;
        // The edge into v shifted out by r, and the arc about v.
        std::vector<Vertex> samples;
        // Five points on the shifted incoming edge (both ends, a quarter, the middle and one
        // random), then five on the arc about v.
        for (double t : {0.0, 0.25, 0.5, 1.0, rnd.U(0, 1)})
            samples.push_back({u.x + t * (v.x - u.x) + r * std::cos(a1), u.y + t * (v.y - u.y) + r * std::sin(a1)});
        for (double f : {0.0, 0.5, 1.0, rnd.U(0, 1), rnd.U(0, 1)}) {
            const double a = a1 + f * (a2 - a1);
            samples.push_back({v.x + r * std::cos(a), v.y + r * std::sin(a)});
        }
        for (const Vertex& q : samples) {
            const double d = qktest::DistanceOutside(out, q);
            ASSERT_LE(d, eps) << ctx << "\noffset point (" << q.x << ", " << q.y << ") outside by " << d;
        }
    }
    // The corner vertices sit at r / cos(s / 2) at most. At s = 1.5, cos(0.75) is about 0.7317,
    // which allows about 1.367 r. No vertex may come closer than r.
    const double bound = r / std::cos(s / 2);
    for (const Vertex& v : out) {
        const double d = qktest::DistanceOutside(p, v);
        ASSERT_LE(d, bound + eps) << ctx << "\nvertex (" << v.x << ", " << v.y << ") too far out";
        ASSERT_GE(d, r - eps) << ctx << "\nvertex (" << v.x << ", " << v.y << ") too close";
    }
}

TEST(OffsetConvex, ContainsTrueOffsetAndStaysWithinArcBound) {
    const struct {
        Family family;
        int count;
    } runs[] = {
        {Family::General, 300}, {Family::Sliver, 300}, {Family::NearParallel, 300}, {Family::Tiny, 200},
        {Family::Huge, 200},    {Family::ManyVertices, 60},
    };
    for (const auto& run : runs) {
        Rand rnd(0x0ff5e7 + static_cast<uint64_t>(run.family));
        for (int iter = 0; iter < run.count; ++iter) {
            const Ring p = run.family == Family::NearParallel ? BulgedRing(rnd) : Spin(RingOf(run.family, rnd), rnd);
            const qne::Box box = qne::BoundingBox(p);
            const double size = std::max(box.maxX - box.minX, box.maxY - box.minY);
            const double r = size * rnd.Pow10(-3, 0.5);
            const double s = rnd.U(0.01, 1.5);
            CheckOffset(p, r, s, rnd, std::string(FamilyName(run.family)) + " #" + std::to_string(iter));
            if (HasFatalFailure()) return;
        }
    }
}

// Each edge cut into k equal parts (the extra vertices are collinear).
Ring Densify(const Ring& ring, int k) {
    // Each edge adds k points, starting with its own first vertex and leaving its end to the next
    // edge. A square with k = 5 gives 20 vertices, four inside each edge.
    Ring dense;
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vertex a = ring[i], b = ring[(i + 1) % ring.size()];
        for (int j = 0; j < k; ++j) dense.push_back({a.x + (b.x - a.x) * j / k, a.y + (b.y - a.y) * j / k});
    }
    return dense;
}

TEST(OffsetConvex, CollinearAndRepeatedVertices) {
    // Exactly parallel neighbouring edges take the edge-offset point, not a
    // division by a zero cross product.
    const struct {
        const char* name;
        Ring ring;
    } collinear[] = {
        {"edge midpoints", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}}},
        {"thin triangle", {{0, 0}, {10, 0}, {0, 1}}},
        {"tilted square, four points per edge", Densify(qktest::RegularPolygon(4, 7, 0, 0, 0.3), 5)},
    };
    // The seed feeds only CheckOffset's random sample positions.
    Rand rnd(0xc011);
    for (const auto& c : collinear) {
        for (double s : {kPi / 6, kPi / 4, 1.2}) {
            CheckOffset(c.ring, 0.5, s, rnd, c.name);
            if (HasFatalFailure()) return;
        }
    }
    // A repeated vertex must not cost its corner the offset: the result is
    // the one of the distinct vertices.
    const struct {
        // A consecutive repeat, a closing repeat of the first vertex, and a triple. The results
        // are compared cyclically, because dropping a repeat may change the start.
        Ring repeated, distinct;
    } repeats[] = {
        {{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {{{0, 0}, {0, 0}, {0, 0}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}, {0, 10}}},
    };
    for (const auto& c : repeats) {
        const Ring got = qne::OffsetConvex(c.repeated, 0.5, kPi / 6);
        const Ring want = qne::OffsetConvex(c.distinct, 0.5, kPi / 6);
        EXPECT_TRUE(SameCyclic(got, want, 1e-12)) << Describe(c.repeated) << " -> " << Describe(got);
    }
    // A tiny arc step stays bounded instead of emitting millions of vertices.
    const Ring fine = qne::OffsetConvex({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.5, 1e-12);
    EXPECT_LE(fine.size(), 4u * 1024u + 8u);
    CheckOffset({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.5, kPi / 512, rnd, "fine step");
}

TEST(ConvexHull, NearCollinearTripleListsEachVertexOnce) {
    // Both chains kept the middle vertex here in floating point.
    const Ring pts{{11.470813614556864, -7.2754210837809197},
                   {55.733079500751153, -35.34898528463868},
                   {71.321362794556634, -45.23593216971225}};
    const Ring hull = qne::ConvexHull(pts);
    // However the near-collinear middle point is judged, the hull may have at most three vertices.
    // No two may count as the same under the engine's SameVertex.
    ASSERT_LE(hull.size(), 3u) << Describe(hull);
    for (size_t i = 0; i < hull.size(); ++i)
        for (size_t j = i + 1; j < hull.size(); ++j)
            EXPECT_FALSE(qne::SameVertex(hull[i], hull[j])) << Describe(hull);
}

// ---- point and ring tests ---------------------------------------------------------

TEST(SegmentsCross, Cases) {
    // Only a proper crossing counts: touching, a T, a collinear overlap, or ends that are the same
    // within 1e-9 all give false. In the 1e-9 case, q2 is about 7.1e-10 from p1 and counts as a
    // shared end. Moved to about 7.1e-9 away, it crosses.
    const struct {
        const char* name;
        Vertex p1, p2, q1, q2;
        bool cross;
    } cases[] = {
        {"square diagonals", {0, 0}, {1, 1}, {1, 0}, {0, 1}, true},
        {"skewed X", {-3, 1}, {5, 2}, {0, -4}, {1, 7}, true},
        {"shared endpoint", {0, 0}, {1, 1}, {1, 1}, {2, 0}, false},
        // Would cross by a hair, but the ends count as the same point.
        {"endpoint same within 1e-9", {0, 0}, {2, 2}, {2, 0}, {-5e-10, 5e-10}, false},
        {"endpoint 1e-8 past", {0, 0}, {2, 2}, {2, 0}, {-5e-9, 5e-9}, true},
        {"collinear overlap", {0, 0}, {3, 0}, {1, 0}, {5, 0}, false},
        {"collinear contained", {0, 0}, {3, 3}, {1, 1}, {2, 2}, false},
        {"T touch", {0, 0}, {2, 0}, {1, 0}, {1, 2}, false},
        {"T touch from below", {0, 0}, {2, 0}, {1, -2}, {1, 0}, false},
        {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false},
        {"disjoint", {0, 0}, {1, 0}, {2, -1}, {2, 1}, false},
        {"would cross if extended", {0, 0}, {1, 1}, {3, 0}, {2, 1}, false},
        {"near miss", {0, 0}, {1, 0}, {0.5, 1e-7}, {0.5, 1}, false},
        {"thin crossing", {0, 0}, {1, 0}, {0.5, -1e-7}, {0.5, 1e-7}, true},
    };
    // Each case is tried with p reversed, with q reversed, and with the two segments swapped.
    for (const auto& c : cases) {
        // The answer cannot depend on the order of segments or endpoints.
        EXPECT_EQ(qne::SegmentsCross(c.p1, c.p2, c.q1, c.q2), c.cross) << c.name;
        EXPECT_EQ(qne::SegmentsCross(c.p2, c.p1, c.q1, c.q2), c.cross) << c.name;
        EXPECT_EQ(qne::SegmentsCross(c.p1, c.p2, c.q2, c.q1), c.cross) << c.name;
        EXPECT_EQ(qne::SegmentsCross(c.q1, c.q2, c.p1, c.p2), c.cross) << c.name;
    }
}

TEST(PointInRing, EvenOddRule) {
    // A U whose notch spans x 2 to 4 and y 2 to 6.
    const Ring u{{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}};
    // Pentagram: the middle is wound twice, so even-odd leaves it out.
    Ring star;
    for (int i = 0; i < 5; ++i) {
        const double a = kPi / 2 + i * 4 * kPi / 5;
        // The points go round in steps of 144 degrees, so the edges cross one another and form a
        // pentagram.
        star.push_back({10 * std::cos(a), 10 * std::sin(a)});
    }
    const struct {
        const char* name;
        Ring ring;
        Vertex p;
        bool inside;
    } cases[] = {
        {"inside square", Rect(0, 0, 4, 4), {1, 3}, true},
        {"inside clockwise square", Reversed(Rect(0, 0, 4, 4)), {1, 3}, true},
        {"left of square", Rect(0, 0, 4, 4), {-1, 2}, false},
        {"right of square", Rect(0, 0, 4, 4), {5, 2}, false},
        {"above square", Rect(0, 0, 4, 4), {2, 5}, false},
        {"U arm", u, {1, 5}, true},
        {"U notch", u, {3, 4}, false},
        {"U base", u, {3, 1}, true},
        {"level with U tips", u, {3, 6.5}, false},
        {"star point", star, {0, 8}, true},
        {"star middle", star, {0, 0}, false},
        {"empty ring", {}, {0, 0}, false},
        {"two-vertex ring", {{0, 0}, {4, 4}}, {1, 2}, false},
    };
    // Orientation does not matter, and a ring of fewer than three vertices contains nothing.
    for (const auto& c : cases) EXPECT_EQ(qne::PointInRing(c.ring, c.p), c.inside) << c.name;
}

// A inside B needs more than A's vertices inside B. In the bridging case, all four vertices lie in
// the U's arms, but the edges across the notch make it false.
TEST(RingInsideRing, Cases) {
    const Ring big = Rect(0, 0, 10, 10);
    const Ring u{{0, 0}, {6, 0}, {6, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {0, 6}};
    const struct {
        const char* name;
        Ring a, b;
        bool inside;
    } cases[] = {
        {"small in big", Rect(2, 2, 4, 4), big, true},
        {"small in big, clockwise", Reversed(Rect(2, 2, 4, 4)), Reversed(big), true},
        {"big in small", big, Rect(2, 2, 4, 4), false},
        {"overlapping", Rect(5, 5, 15, 15), big, false},
        {"apart", Rect(20, 20, 21, 21), big, false},
        // Both vertices sit in the arms, the edges span the notch.
        {"bridging the U notch", {{1, 5}, {5, 5}, {5, 5.5}, {1, 5.5}}, u, false},
        {"in the U arm", Rect(0.5, 3, 1.5, 5), u, true},
        {"empty A", {}, big, false},
        {"B too small", Rect(2, 2, 4, 4), {{0, 0}, {10, 10}}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(qne::RingInsideRing(c.a, c.b), c.inside) << c.name;
}

// ---- cleaning ---------------------------------------------------------------------

TEST(RemoveDuplicatePoints, Cases) {
    // A point within 1e-9 of the last kept point is dropped, and the last point is also checked
    // against the first. With 0, 6e-10 and 1.2e-9, the middle point goes, but 1.2e-9 stays because
    // it is more than 1e-9 from 0. A repeat that is not next to its copy stays.
    const struct {
        const char* name;
        Ring in, out;
    } cases[] = {
        {"closing duplicate", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {{0, 0}, {1, 0}, {1, 1}}},
        {"closing near duplicate", {{0, 0}, {1, 0}, {1, 1}, {5e-10, -5e-10}}, {{0, 0}, {1, 0}, {1, 1}}},
        {"runs", {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 0}, {1, 1}}},
        {"within 1e-9 of the last kept", {{0, 0}, {6e-10, 0}, {1.2e-9, 0}, {1, 1}}, {{0, 0}, {1.2e-9, 0}, {1, 1}}},
        {"apart by more than 1e-9", {{0, 0}, {2e-9, 0}, {1, 1}}, {{0, 0}, {2e-9, 0}, {1, 1}}},
        {"all the same", {{3, 3}, {3, 3}, {3, 3}}, {{3, 3}}},
        {"two the same", {{3, 3}, {3, 3}}, {{3, 3}}},
        {"one", {{3, 3}}, {{3, 3}}},
        {"empty", {}, {}},
        {"non-consecutive repeat kept", {{0, 0}, {1, 0}, {0, 0}, {0, 1}}, {{0, 0}, {1, 0}, {0, 0}, {0, 1}}},
    };
    for (const auto& c : cases) {
        Ring r = c.in;
        qne::RemoveDuplicatePoints(r);
        EXPECT_TRUE(SameExactly(r, c.out)) << c.name << ": " << Describe(r);
    }
}

// Four or fewer distinct vertices come back as they are. A ring with no width is only
// deduplicated. A tolerance of zero or 1e-12 leaves even the exactly collinear (5, 0) in place. At
// 0.1, the 0.05 bump goes but the 0.2 one stays.
TEST(SimplifyRing, Cases) {
    const struct {
        const char* name;
        Ring in;
        double tol;
        Ring out;
    } cases[] = {
        {"four vertices, huge tolerance", {{0, 0}, {10, 1}, {9, 9}, {1, 8}}, 1e9, {{0, 0}, {10, 1}, {9, 9}, {1, 8}}},
        {"four vertices after dedup", {{0, 0}, {0, 0}, {10, 1}, {9, 9}, {1, 8}, {0, 0}}, 1e9, {{0, 0}, {10, 1}, {9, 9}, {1, 8}}},
        {"all on one x", {{1, 0}, {1, 2}, {1, 2}, {1, 5}, {1, 3}, {1, 1}}, 0.5, {{1, 0}, {1, 2}, {1, 5}, {1, 3}, {1, 1}}},
        {"zero tolerance", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 0.0, {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"tolerance 1e-12", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 1e-12, {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}},
        // Starts at the first smallest-x vertex; collinear vertices go.
        {"collinear midpoints", {{10, 10}, {5, 10}, {0, 10}, {0, 5}, {0, 0}, {5, 0}, {10, 0}, {10, 5}}, 1e-6,
         {{0, 10}, {0, 0}, {10, 0}, {10, 10}}},
        {"bump below tolerance", {{0, 0}, {5, 0.05}, {10, 0}, {10, 10}, {5, 10.2}, {0, 10}}, 0.1,
         {{0, 0}, {10, 0}, {10, 10}, {5, 10.2}, {0, 10}}},
        // Two vertices equally far from the chord: the first one is kept,
        // and the second then lies within tolerance of the new chord.
        {"tie keeps the first", {{0, 0}, {2, -5}, {4, 0}, {3, 1}, {1, 1}}, 0.7, {{0, 0}, {2, -5}, {4, 0}, {3, 1}}},
        // Everything within tolerance: only the anchors survive, so the
        // deduplicated ring comes back, rotated to its smallest x.
        {"too few kept", {{5, 0.01}, {10, 0}, {5, -0.01}, {0, 0}, {2, 0.001}}, 1.0,
         {{0, 0}, {2, 0.001}, {5, 0.01}, {10, 0}, {5, -0.01}}},
    };
    for (const auto& c : cases) {
        const Ring got = qne::SimplifyRing(c.in, c.tol);
        EXPECT_TRUE(SameExactly(got, c.out)) << c.name << ": " << Describe(got);
    }
}

// A noisy circle with a tolerance of 0.1 to 10 times the noise. Every input vertex must lie within
// tol of the output's boundary. The output must also be a subsequence of the input, found by
// locating out[0] and walking the input cyclically from there.
TEST(SimplifyRing, KeepsRingWithinToleranceOfInput) {
    Rand rnd(0x51e9);
    for (int iter = 0; iter < 300; ++iter) {
        // A noisy circle: every dropped vertex must lie within tol of the
        // simplified outline.
        const int n = rnd.I(5, 200);
        const double radius = rnd.Pow10(-1, 3), noise = rnd.Pow10(-4, -1) * radius;
        Ring in;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * kPi * i / n, rr = radius + rnd.U(-noise, noise);
            in.push_back({rr * std::cos(a), rr * std::sin(a)});
        }
        const double tol = noise * rnd.Pow10(-1, 1);
        const Ring out = qne::SimplifyRing(in, tol);
        ASSERT_GE(out.size(), 3u);
        ASSERT_LE(out.size(), in.size());
        for (const Vertex& v : in) EXPECT_LE(qktest::BoundaryDistance(out, v), tol * (1 + 1e-9));
        // The output is a subsequence of the input, in cyclic order.
        size_t pos = 0;
        while (pos < in.size() && !SameExactly({in[pos]}, {out[0]})) ++pos;
        // out[0] must be bit-identical to some input vertex; SameExactly on one-vertex rings gives
        // that comparison.
        ASSERT_LT(pos, in.size());
        size_t k = 0;
        for (size_t i = 0; i < in.size() && k < out.size(); ++i)
            if (SameExactly({in[(pos + i) % in.size()]}, {out[k]})) ++k;
        EXPECT_EQ(k, out.size());
    }
}

// ---- degenerate input --------------------------------------------------------------

TEST(GeometryDegenerate, NonFiniteInputReturns) {
    // Each coordinate is NaN or an infinity with one chance in ten and finite otherwise, so most
    // rings mix a few bad vertices with good ones. Each call only has to return.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Rand rnd(0xbad);
    for (int iter = 0; iter < 300; ++iter) {
        Ring r;
        const int n = rnd.I(1, 40);
        for (int i = 0; i < n; ++i) {
            const int k = rnd.I(0, 9);
            r.push_back({k == 0 ? nan : k == 1 ? inf : rnd.U(-5, 5), k == 2 ? nan : k == 3 ? -inf : rnd.U(-5, 5)});
        }
        // Only that each returns, without touching memory it does not own.
        (void)qne::ConvexHull(r);
        // Even with non-finite input, HullOrBox still returns at least three vertices, and
        // removing duplicates never adds any.
        EXPECT_GE(qne::HullOrBox(r).size(), 3u);
        (void)qne::MinkowskiSumConvex(r, Rect(0, 0, 1, 1));
        (void)qne::MinkowskiSumConvex(Rect(0, 0, 1, 1), r);
        (void)qne::MinkowskiSumConvex(r, r);
        (void)qne::OffsetConvex(r, 1.0, kPi / 6);
        (void)qne::OffsetConvex(Rect(0, 0, 1, 1), rnd.Coin() ? nan : inf, kPi / 6);
        (void)qne::OffsetConvex(Rect(0, 0, 1, 1), 1.0, nan);
        (void)qne::SimplifyRing(r, 0.1);
        (void)qne::PointInRing(r, {0, 0});
        (void)qne::RingInsideRing(r, Rect(-1, -1, 1, 1));
        Ring d = r;
        qne::RemoveDuplicatePoints(d);
        EXPECT_LE(d.size(), r.size());
    }
}

}  // namespace
