// Flattening of cubic segments, checked against the curve's Bernstein form.
#include "host/framework/bezier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/geometry.h"

namespace {

using qkfw::CubicBezier;
using qkfw::FlattenCubicBezier;
using qkfw::Vertex;
using qktest::PointSegmentDistance;

Vertex Eval(const CubicBezier& c, double t) {
    const double s = 1.0 - t;
    const double b0 = s * s * s;
    const double b1 = 3.0 * s * s * t;
    const double b2 = 3.0 * s * t * t;
    const double b3 = t * t * t;
    return {b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x,
            b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y};
}

double Dist(Vertex a, Vertex b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}

std::vector<double> Flatten(const CubicBezier& c, double tol, int depth = qkfw::kBezierDepth) {
    std::vector<double> out;
    FlattenCubicBezier(c.p0.x, c.p0.y, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y, tol, depth,
                       out);
    return out;
}

std::string Describe(const CubicBezier& c) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "(%.17g,%.17g) (%.17g,%.17g) (%.17g,%.17g) (%.17g,%.17g)",
                  c.p0.x, c.p0.y, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
    return buf;
}

// Independent check of one flattening: the pieces are dyadic parameter
// intervals walked from 0 to 1, so each output point must be the curve at
// t_prev + 2^-k for some k <= depth. Then every piece must keep its stretch
// of the curve within tol of its chord. Returns the failure, or "".
std::string CheckFlattening(const CubicBezier& c, double tol, int depth,
                            const std::vector<double>& out) {
    if (out.empty() || out.size() % 2 != 0) return "output is not a list of points";
    const size_t n = out.size() / 2;
    if (depth >= 0 && depth < 30 && n > (size_t(1) << depth)) return "more than 2^depth points";
    if (out[out.size() - 2] != c.p3.x || out[out.size() - 1] != c.p3.y)
        return "last point is not p3";
    const double scale = 1.0 + std::max({std::fabs(c.p0.x), std::fabs(c.p0.y), std::fabs(c.p1.x),
                                         std::fabs(c.p1.y), std::fabs(c.p2.x), std::fabs(c.p2.y),
                                         std::fabs(c.p3.x), std::fabs(c.p3.y)});
    const double onCurve = 1e-12 * scale;
    double tPrev = 0.0;
    Vertex prev = c.p0;
    for (size_t i = 0; i < n; ++i) {
        const Vertex q{out[2 * i], out[2 * i + 1]};
        double tNext = -1.0;
        for (int k = 0; k <= std::max(depth, 0); ++k) {
            const double t = tPrev + std::ldexp(1.0, -k);
            if (t > 1.0) continue;
            if (Dist(Eval(c, t), q) <= onCurve) {
                tNext = t;
                break;
            }
        }
        if (tNext < 0.0)
            return "point " + std::to_string(i) + " is not on the curve after the previous one";
        // The curve between the two ends of the piece stays within tol of it.
        for (int s = 1; s < 32; ++s) {
            const double t = tPrev + (tNext - tPrev) * s / 32.0;
            const double d = PointSegmentDistance(Eval(c, t), prev, q);
            if (d > tol + 1e-9 * scale) {
                return "curve at t=" + std::to_string(t) + " lies " + std::to_string(d) +
                       " from its piece";
            }
        }
        tPrev = tNext;
        prev = q;
    }
    if (tPrev != 1.0) return "the pieces do not reach t=1";
    return "";
}

TEST(BezierFlatten, EdgeCases) {
    struct Case {
        const char* name;
        CubicBezier c;
        double tol;
        int depth;
        size_t points;
    };
    const Case cases[] = {
        {"controls on the chord", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.01, 18, 1},
        {"controls at the ends", {{0, 0}, {0, 0}, {3, 3}, {3, 3}}, 0.01, 18, 1},
        {"controls on the chord, reversed", {{0, 0}, {2, 2}, {1, 1}, {3, 3}}, 0.0, 18, 1},
        {"tolerance 0, straight", {{-5, 2}, {-3, 2}, {1, 2}, {7, 2}}, 0.0, 18, 1},
        {"depth 0, curved", {{0, 0}, {0, 50}, {50, 50}, {50, 0}}, 0.01, 0, 1},
        {"negative depth, curved", {{0, 0}, {0, 50}, {50, 50}, {50, 0}}, 0.01, -3, 1},
        {"tolerance 0, curved, full depth", {{0, 0}, {0, 50}, {50, 50}, {50, 0}}, 0.0, 6, 64},
        {"negative tolerance", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, -1.0, 4, 16},
        {"infinite tolerance",
         {{0, 0}, {0, 50}, {50, 50}, {50, 0}},
         std::numeric_limits<double>::infinity(),
         18,
         1},
        {"all four points equal", {{4, 4}, {4, 4}, {4, 4}, {4, 4}}, 0.0, 18, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<double> out = Flatten(k.c, k.tol, k.depth);
        ASSERT_EQ(out.size(), 2 * k.points);
        EXPECT_EQ(out[out.size() - 2], k.c.p3.x);
        EXPECT_EQ(out[out.size() - 1], k.c.p3.y);
        if (k.depth > 0 && k.tol > 0.0) {
            EXPECT_EQ(CheckFlattening(k.c, k.tol, k.depth, out), "");
        }
    }
}

TEST(BezierFlatten, AppendsAfterWhatIsThere) {
    std::vector<double> out = {-1.0, -2.0};
    FlattenCubicBezier(0, 0, 0, 10, 10, 10, 10, 0, 0.1, 18, out);
    ASSERT_GT(out.size(), 4u);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], -2.0);
    // p0 is the caller's; it never comes back as the first appended point.
    EXPECT_FALSE(out[2] == 0.0 && out[3] == 0.0);
}

TEST(BezierFlatten, NonFiniteInputGivesTheEndPointAlone) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const CubicBezier bad[] = {
        {{nan, 0}, {0, 10}, {10, 10}, {10, 0}},
        {{0, 0}, {0, inf}, {10, 10}, {10, 0}},
        {{0, 0}, {0, 10}, {10, -inf}, {10, 0}},
        {{0, 0}, {0, 10}, {10, 10}, {10, nan}},
    };
    for (const CubicBezier& c : bad) {
        const std::vector<double> out = Flatten(c, 0.01);
        EXPECT_EQ(out.size(), 2u) << Describe(c);
    }
    EXPECT_EQ(Flatten({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, nan).size(), 2u);
}

// A segment that starts and ends at one point: flatness is measured from
// the start point, so the loop is drawn out rather than collapsed.
TEST(BezierFlatten, ClosedLoopIsDrawnOut) {
    for (double gap : {0.0, 4e-7, 3e-6}) {
        SCOPED_TRACE(gap);
        const CubicBezier c{{0, 0}, {40, 40}, {-40, 40}, {gap, 0}};
        const double tol = 0.05;
        const std::vector<double> out = Flatten(c, tol);
        EXPECT_EQ(CheckFlattening(c, tol, qkfw::kBezierDepth, out), "");
        double far = 0.0;
        for (size_t i = 0; i < out.size(); i += 2) far = std::max(far, out[i + 1]);
        // The loop's top is 0.75 * 40 = 30 above the start.
        EXPECT_GT(far, 30.0 - tol);
        EXPECT_GT(out.size(), 20u);
    }
    // A loop whose control points sit within tolerance of the start is flat.
    EXPECT_EQ(Flatten({{5, 5}, {5.01, 5}, {5, 5.01}, {5, 5}}, 0.05).size(), 2u);
}

// Control points on the chord's line but beyond its ends: the curve swings
// past its end points, and the pieces must follow it there.
TEST(BezierFlatten, CollinearOvershootIsKept) {
    struct Case {
        CubicBezier c;
        double minX;  // extent of the curve along the line
        double maxX;
    };
    auto extent = [](const CubicBezier& c, double& lo, double& hi) {
        lo = 1e300;
        hi = -1e300;
        for (int i = 0; i <= 100000; ++i) {
            const Vertex p = Eval(c, i / 100000.0);
            lo = std::min(lo, p.x);
            hi = std::max(hi, p.x);
        }
    };
    const CubicBezier shapes[] = {
        {{0, 0}, {4, 0}, {-3, 0}, {1, 0}},    // past both ends
        {{0, 0}, {2, 0}, {2, 0}, {1, 0}},     // past the end only
        {{0, 0}, {-1, 0}, {0.5, 0}, {1, 0}},  // behind the start only
        {{0, 0}, {3, 3}, {3, 3}, {1, 1}},     // diagonal
    };
    for (const CubicBezier& c : shapes) {
        SCOPED_TRACE(Describe(c));
        EXPECT_FALSE(qkfw::IsFlatCubic(c, 0.01));
        double lo = 0, hi = 0;
        extent(c, lo, hi);
        const double tol = 0.01;
        const std::vector<double> out = Flatten(c, tol);
        EXPECT_EQ(CheckFlattening(c, tol, qkfw::kBezierDepth, out), "");
        double plo = c.p0.x, phi = c.p0.x;
        for (size_t i = 0; i < out.size(); i += 2) {
            plo = std::min(plo, out[i]);
            phi = std::max(phi, out[i]);
        }
        EXPECT_LT(plo, lo + tol);
        EXPECT_GT(phi, hi - tol);
    }
    // Within the chord the same line is flat.
    EXPECT_TRUE(qkfw::IsFlatCubic({{0, 0}, {0.9, 0}, {0.1, 0}, {1, 0}}, 0.0));
    EXPECT_TRUE(qkfw::IsFlatCubic({{0, 0}, {0, 0}, {1, 0}, {1, 0}}, 0.0));
}

TEST(BezierFlatten, SplitHalvesAreTheCurve) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    for (int i = 0; i < 200; ++i) {
        const CubicBezier c{{u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}, {u(rng), u(rng)}};
        CubicBezier a, b;
        qkfw::SplitCubicHalf(c, a, b);
        for (int s = 0; s <= 16; ++s) {
            const double t = s / 16.0;
            EXPECT_LT(Dist(Eval(a, t), Eval(c, t / 2)), 1e-10) << Describe(c);
            EXPECT_LT(Dist(Eval(b, t), Eval(c, 0.5 + t / 2)), 1e-10) << Describe(c);
        }
        // Splitting in place gives the same halves.
        CubicBezier self = c, other;
        qkfw::SplitCubicHalf(self, self, other);
        EXPECT_EQ(Dist(self.p3, a.p3), 0.0);
        EXPECT_EQ(Dist(other.p1, b.p1), 0.0);
    }
}

// Random cubics of every kind (general, collinear with overshoot, closed
// loops, repeated points, tiny): every point on the curve in order, every
// stretch of the curve within tolerance of its piece.
TEST(BezierFlatten, PropertyRandomCubics) {
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> coord(-100.0, 100.0);
    std::uniform_real_distribution<double> along(-1.0, 2.0);
    std::uniform_int_distribution<int> kind(0, 5);
    const double tols[] = {0.5, 0.05, 0.01, 0.002};
    int failures = 0;
    for (int i = 0; i < 600 && failures < 5; ++i) {
        CubicBezier c{{coord(rng), coord(rng)},
                      {coord(rng), coord(rng)},
                      {coord(rng), coord(rng)},
                      {coord(rng), coord(rng)}};
        switch (kind(rng)) {
            case 1: {  // on the chord's line, possibly past its ends
                const double a = along(rng), b = along(rng);
                c.p1 = {c.p0.x + a * (c.p3.x - c.p0.x), c.p0.y + a * (c.p3.y - c.p0.y)};
                c.p2 = {c.p0.x + b * (c.p3.x - c.p0.x), c.p0.y + b * (c.p3.y - c.p0.y)};
                break;
            }
            case 2:  // closed loop
                c.p3 = c.p0;
                break;
            case 3:  // repeated control points
                c.p1 = c.p0;
                if (i % 2) c.p2 = c.p3;
                break;
            case 4:  // tiny segment
                c.p1 = {c.p0.x + 1e-4, c.p0.y};
                c.p2 = {c.p0.x, c.p0.y + 1e-4};
                c.p3 = {c.p0.x + 2e-4, c.p0.y - 1e-4};
                break;
            default:
                break;
        }
        const double tol = tols[i % 4];
        const std::vector<double> out = Flatten(c, tol);
        const std::string why = CheckFlattening(c, tol, qkfw::kBezierDepth, out);
        if (!why.empty()) {
            ++failures;
            ADD_FAILURE() << why << " for " << Describe(c) << " tol " << tol;
        }
    }
}

}  // namespace
