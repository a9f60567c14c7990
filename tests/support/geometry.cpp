/*
 * Implements the tests' geometry: a portable seeded generator, shape builders, random part
 * drawing, a mirror-rotate-move transform, and slow reference measures and inside tests. Builders
 * and RandomPart produce rings that PlaceRings then places; the measures take single rings or
 * regions, which are vectors of rings combined under the even-odd rule. Several references build
 * on one another: SegmentSegmentDistance on SegmentsMeet and PointSegmentDistance, and
 * PenetrationInto on a point from DeepPoint, on CutParameters and on RegionBoundaryDistance. The
 * only state is a TestRng's, which each draw advances.
 */
#include "tests/support/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <utility>

#include "engine/portable/fpmath.h"

namespace qktest {

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// ---- seeded generator --------------------------------------------------------

uint64_t TestRng::Next() {
    // The state advances by a fixed odd increment before each output, so one seed gives one
    // sequence everywhere; unsigned 64-bit arithmetic wraps by the language's rules.
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double TestRng::Uniform(double lo, double hi) {
    // The top 53 bits of Next scaled by 2 to the -53 give u with 0 <= u < 1; the result is lo + u
    // (hi - lo), and lo when lo == hi.
    return lo + static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) * (hi - lo);
}

// n must be positive: the result is Next() modulo n.
int TestRng::Int(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }

// ---- builders ----------------------------------------------------------------

Ring Rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Reversing the vertex order flips the orientation; Frame relies on this to list its hole
// clockwise.
Ring Reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

// With n = 4, radius 1 and phase 0 the vertices are near (1, 0), (0, 1), (-1, 0), (0, -1), as cos
// and sin are not exact there.
Ring RegularPolygon(int n, double radius, double cx, double cy, double phase) {
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * kPi * i / n;
        r.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return r;
}

namespace {

// `uniform(lo, hi)` draws from [lo, hi).
template <class Uniform>
Ring Star(const StarSpec& s, Uniform uniform) {
    Ring r;
    for (int i = 0; i < s.n; ++i) {
        // An empty turn range makes no draw, so such a spec advances the generator only for the
        // radius.
        const double t = s.turnLo == s.turnHi ? s.turnLo : uniform(s.turnLo, s.turnHi);
        // Even i draws from [rLo, rHi), odd i from [oddLo, oddHi).
        const double rad = i % 2 ? uniform(s.oddLo, s.oddHi) : uniform(s.rLo, s.rHi);
        double sn = 0, cs = 0;
        // For n = 4 and t = 0.5, vertex 1 lies at 2 pi 1.5 / 4 = 3 pi / 4.
        qne::SinCos(2 * kPi * (i + t) / s.n, sn, cs);
        r.push_back({s.cx + rad * cs, s.cy + rad * sn});
    }
    return r;
}

}  // namespace

Ring RandomStar(TestRng& rng, const StarSpec& star) {
    // Both overloads share Star; only the way one [lo, hi) draw is made differs.
    return Star(star, [&](double lo, double hi) { return rng.Uniform(lo, hi); });
}

Ring RandomStar(std::mt19937& rng, const StarSpec& star) {
    return Star(star, [&](double lo, double hi) {
        // A new distribution per draw, so no state carries between draws except the generator's.
        return lo + (hi - lo) * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    });
}

Ring RandomStar(TestRng& rng, int n, double cx, double cy, double rLo, double rHi) {
    // The braced list fills StarSpec in declaration order: n, cx, cy, rLo, rHi, then the same
    // range again for the odd vertices; the turn range stays 0 to 0, so no turn is drawn.
    return RandomStar(rng, {n, cx, cy, rLo, rHi, rLo, rHi});
}

// x then y per vertex, so the result has twice as many entries as the ring has vertices.
std::vector<double> Flat(const Ring& r) {
    std::vector<double> xy;
    for (const Vertex& p : r) {
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    return xy;
}

int AddFlatRing(int (*add)(const double*, int), const Ring& r) {
    const std::vector<double> xy = Flat(r);
    // The count passed is the number of vertices, not the number of doubles.
    return add(xy.data(), static_cast<int>(r.size()));
}

// Listed counter-clockwise: along the bottom, up the right end to t, in to the corner, up the
// inner arm, across and down the left side.
Ring LShape(double w, double h, double t) { return {{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}}; }

// The teeth are walked from right to left so that the outline stays counter-clockwise. Without an
// inset, the points (w, s) and (0, s) would lie on the outer ends of the outermost teeth, so those
// points are left out.
Ring Comb(double w, double h, double s, int teeth, double tw, double inset) {
    Ring r{{0, 0}, {w, 0}};
    const bool flush = inset == 0;
    if (!flush) r.push_back({w, s});
    // w 20, inset 0, tw 4 and three teeth give step (20 - 4) / 2 = 8: teeth at x 0, 8 and 16, the
    // last ending at 20. With one tooth the step is 0 and the tooth starts at the inset.
    const double step = teeth > 1 ? (w - 2 * inset - tw) / (teeth - 1) : 0.0;
    for (int k = teeth - 1; k >= 0; --k) {
        const double x0 = inset + k * step;
        if (k != teeth - 1 || !flush) r.push_back({x0 + tw, s});
        r.push_back({x0 + tw, h});
        r.push_back({x0, h});
        if (k != 0 || !flush) r.push_back({x0, s});
    }
    if (!flush) r.push_back({0, s});
    return r;
}

std::vector<Ring> Frame(double w, double h, double t) {
    // The hole is inset by t on every side, so w and h must exceed 2t.
    return {Rect(0, 0, w, h), Reversed(Rect(t, t, w - t, h - t))};
}

std::vector<Ring> RandomPart(PartKind kind, std::mt19937& rng) {
    // Integer draws with both ends included.
    const auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    switch (kind) {
    // Draws go into named values first: the order in which a call's
    // arguments are evaluated is not fixed.
    case PartKind::LShapes: {
        const int w = u(12, 30), h = u(12, 28);
        // The arm width runs from 3 to half the shorter side: w 12, h 20 gives t in 3 to 6.
        return {LShape(w, h, u(3, std::min(w, h) / 2))};
    }
    case PartKind::Combs: {
        const int teeth = u(2, 4);
        const double tw = u(2, 4);
        // Teeth 3, tw 2 and a gap of 4 give w = 2 (2 + 4) + 2 = 14, so Comb's step is (14 - 2) / 2
        // = 6, above tw as Comb needs.
        const double w = (teeth - 1) * (tw + u(2, 5)) + tw;
        const double h = u(10, 20), spine = u(2, 4);
        return {Comb(w, h, spine, teeth, tw)};
    }
    case PartKind::Frames: {
        // Every other part is small enough for a frame's hole.
        if (u(0, 1)) {
            const int w = u(26, 36), h = u(24, 34);
            return Frame(w, h, u(4, 6));
        }
        const int w = u(5, 12), h = u(5, 12);
        return {Rect(0, 0, w, h)};
    }
    case PartKind::Triangles: {
        const double w = u(6, 20), h = u(6, 20);
        // Half the time the apex sits at x 0, otherwise at a drawn x from 0 to 10, so the number
        // of draws per triangle varies, and so do the draws left for later parts.
        const double top = u(0, 1) ? 0 : u(0, 10);
        return {{{0, 0}, {w, 0}, {top, h}}};
    }
    case PartKind::Diamonds: {
        // Edges at 45 degrees: neighbours meet across the diagonal.
        const double a = u(5, 14) + 0.37, b = u(5, 14) + 0.61;
        // Every edge has slope 1 or -1: a rectangle with sides a and b times the square root of 2,
        // turned 45 degrees, its coordinates off the integer grid.
        return {{{a, 0}, {a + b, b}, {b, a + b}, {0, a}}};
    }
    case PartKind::Mixed: {
        // k is drawn before the one-in-five test, even when a triangle results. Values 0 to 3 are
        // Rectangles through Frames in enum order.
        const auto k = static_cast<PartKind>(u(0, 3));
        if (u(0, 4) == 0) return RandomPart(PartKind::Triangles, rng);
        return RandomPart(k, rng);
    }
    case PartKind::AllKinds:
        // 0 to 5 covers Rectangles through Diamonds, so neither Mixed nor AllKinds is drawn again
        // and the recursion stops after one step.
        return RandomPart(static_cast<PartKind>(u(0, 5)), rng);
    case PartKind::Rectangles:
    // Any value outside the enum's named kinds also gives a rectangle.
    default: {
        const int w = u(4, 30), h = u(4, 24);
        return {Rect(0, 0, w, h)};
    }
    }
}

std::vector<Ring> PlaceRings(const std::vector<Ring>& rings, double angle, bool mirrored, double x, double y) {
    double c, s;
    const double q = angle / 90.0;
    // An angle within 1e-12 of a multiple of 90 degrees counts as a right angle.
    if (std::fabs(q - std::round(q)) < 1e-12) {
        // Right angles exactly, so that rectilinear parts stay exact.
        const int k = static_cast<int>(((static_cast<long>(std::llround(q)) % 4) + 4) % 4);
        const double cs[4] = {1, 0, -1, 0}, sn[4] = {0, 1, 0, -1};
        c = cs[k];
        s = sn[k];
    } else {
        const double a = angle * kPi / 180.0;
        c = std::cos(a);
        s = std::sin(a);
    }
    std::vector<Ring> out;
    for (const Ring& r : rings) {
        Ring t;
        for (Vertex v : r) {
            // Mirroring comes before the rotation.
            if (mirrored) v.x = -v.x;
            t.push_back({v.x * c - v.y * s, v.x * s + v.y * c});
        }
        out.push_back(std::move(t));
    }
    const Box b = BoxOf(out);
    for (Ring& r : out)
        for (Vertex& v : r) v = {v.x - b.minX + x, v.y - b.minY + y};
    return out;
}

// ---- comparing and describing --------------------------------------------------

bool SameExactly(const Ring& a, const Ring& b) {
    if (a.size() != b.size()) return false;
    // Exact comparison from the same first vertex; -0.0 and 0.0 count as equal.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    return true;
}

bool SameCycle(const Ring& a, const Ring& b, double tol) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    // Each shift s of a is tried against b's first vertex: n squared comparisons, and a ring
    // listed the other way round never matches.
    for (size_t s = 0; s < a.size(); ++s) {
        bool same = true;
        for (size_t i = 0; i < a.size() && same; ++i) {
            const Vertex p = a[(s + i) % a.size()];
            same = std::fabs(p.x - b[i].x) <= tol && std::fabs(p.y - b[i].y) <= tol;
        }
        if (same) return true;
    }
    return false;
}

std::string Describe(const Ring& r) {
    std::string s = "{";
    char buf[96];
    for (const Vertex& v : r) {
        // %.17g prints enough digits to read each double back exactly.
        std::snprintf(buf, sizeof buf, " (%.17g, %.17g)", v.x, v.y);
        s += buf;
    }
    return s + " }";
}

std::string Describe(const std::vector<Ring>& rings) {
    std::string s;
    for (const Ring& r : rings) s += Describe(r);
    return s;
}

// ---- measures ------------------------------------------------------------------

double Orient(Vertex o, Vertex a, Vertex b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double Area(const Ring& r) {
    if (r.empty()) return 0.0;
    const Vertex o = r[0];
    double s = 0.0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Vertex& a = r[i];
        const Vertex& b = r[(i + 1) % r.size()];
        // Each term is (x_i - x_i+1)(y_i + y_i+1) on coordinates taken relative to r[0]. The unit
        // square (0,0), (1,0), (1,1), (0,1) gives terms 0, 0, 2 and 0, so an area of 1, positive
        // for counter-clockwise.
        s += ((a.x - o.x) - (b.x - o.x)) * ((a.y - o.y) + (b.y - o.y));
    }
    return 0.5 * s;
}

double Perimeter(const Ring& r) {
    double s = 0.0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Vertex& a = r[i];
        const Vertex& b = r[(i + 1) % r.size()];
        // The closing edge from the last vertex back to the first is included; one vertex gives 0.
        s += std::hypot(b.x - a.x, b.y - a.y);
    }
    return s;
}

Box BoxOf(const std::vector<Ring>& rings) {
    // With no vertices the Box is returned as its default constructor leaves it.
    Box b;
    for (const Ring& r : rings)
        for (const Vertex& v : r) {
            b.minX = std::min(b.minX, v.x);
            b.minY = std::min(b.minY, v.y);
            b.maxX = std::max(b.maxX, v.x);
            b.maxY = std::max(b.maxY, v.y);
        }
    return b;
}

double MaxAbsCoordinate(const std::vector<Vertex>& pts) {
    double m = 0.0;
    // 0 for no points.
    for (const Vertex& v : pts) m = std::max({m, std::fabs(v.x), std::fabs(v.y)});
    return m;
}

Ring GiftWrapHull(const std::vector<Vertex>& pts) {
    Ring hull;
    if (pts.empty()) return hull;
    size_t start = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i].x < pts[start].x || (pts[i].x == pts[start].x && pts[i].y < pts[start].y)) start = i;
    const auto same = [](Vertex a, Vertex b) { return a.x == b.x && a.y == b.y; };
    const auto dist2 = [](Vertex a, Vertex b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); };
    Vertex p = pts[start];
    // A hull never has more vertices than points: the bound only guards
    // against rounding on inexact input.
    for (size_t guard = 0; guard <= pts.size(); ++guard) {
        hull.push_back(p);
        bool have = false;
        Vertex q{};
        for (const Vertex& r : pts) {
            // Copies of p are skipped, so repeated points never become the next vertex.
            if (same(r, p)) continue;
            if (!have) {
                q = r;
                have = true;
                continue;
            }
            const double c = Orient(p, q, r);
            // r replaces q when it lies right of p to q, or on that line and farther away, so the
            // final q has every point on its left and collinear middle points are passed over.
            if (c < 0 || (c == 0 && dist2(p, r) > dist2(p, q))) q = r;
        }
        // Stops when every point equals p (a one-vertex hull) or the wrap returns to the start.
        if (!have || same(q, pts[start])) break;
        p = q;
    }
    return hull;
}

double PointSegmentDistance(Vertex p, Vertex a, Vertex b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    // A zero-length segment keeps t at 0, giving the distance to a.
    if (len2 != 0.0) {
        t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
        // p (5, 1) against a (0, 0), b (2, 0): t = 10 / 4 = 2.5 is clamped to 1, giving the
        // distance from (2, 0), which is the square root of 10.
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    }
    const double ex = p.x - (a.x + t * dx);
    const double ey = p.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

namespace {

bool OnSegmentBox(Vertex p, Vertex a, Vertex b) {
    // A box test that is enough only once the point is known to be collinear with the segment.
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

}  // namespace

bool SegmentsMeet(Vertex a, Vertex b, Vertex c, Vertex d) {
    const double d1 = Orient(c, d, a), d2 = Orient(c, d, b);
    const double d3 = Orient(a, b, c), d4 = Orient(a, b, d);
    // Strictly opposite signs on both sides mean a proper crossing; the four tests below catch an
    // endpoint lying on the other segment.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    if (d1 == 0 && OnSegmentBox(a, c, d)) return true;
    if (d2 == 0 && OnSegmentBox(b, c, d)) return true;
    if (d3 == 0 && OnSegmentBox(c, a, b)) return true;
    if (d4 == 0 && OnSegmentBox(d, a, b)) return true;
    return false;
}

double SegmentSegmentDistance(Vertex a, Vertex b, Vertex c, Vertex d) {
    // When the segments do not meet, the closest pair always includes an endpoint, so the four
    // endpoint-to-segment distances cover every case.
    if (SegmentsMeet(a, b, c, d)) return 0.0;
    return std::min(std::min(PointSegmentDistance(a, c, d), PointSegmentDistance(b, c, d)),
                    std::min(PointSegmentDistance(c, a, b), PointSegmentDistance(d, a, b)));
}

// ---- inside tests and distances to rings -----------------------------------------

int Winding(const Ring& r, Vertex p) {
    int w = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Vertex& a = r[i];
        const Vertex& b = r[(i + 1) % r.size()];
        // An upward edge passing right of p adds 1 and a downward one subtracts 1. The test is
        // half-open in y, so a vertex on p's line is counted once. Inside, a counter-clockwise
        // ring gives 1 and a clockwise one gives -1.
        if (a.y <= p.y) {
            if (b.y > p.y && Orient(a, b, p) > 0) ++w;
        } else if (b.y <= p.y && Orient(a, b, p) < 0) {
            --w;
        }
    }
    return w;
}

double BoundaryDistance(const Ring& r, Vertex p) {
    double best = std::numeric_limits<double>::infinity();
    // Every edge, the closing one included; an empty ring gives infinity.
    for (size_t i = 0; i < r.size(); ++i) best = std::min(best, PointSegmentDistance(p, r[i], r[(i + 1) % r.size()]));
    return best;
}

double DistanceOutside(const Ring& r, Vertex p) {
    // Fewer than three vertices cannot enclose p, so these go straight to the boundary distance.
    if (r.size() >= 3 && Winding(r, p) != 0) return 0.0;
    if (r.empty()) return std::numeric_limits<double>::infinity();
    return BoundaryDistance(r, p);
}

bool InsideRegion(const std::vector<Ring>& region, Vertex p) {
    bool in = false;
    for (const Ring& r : region) {
        // j trails i as the previous vertex, starting at the last one so the closing edge is
        // covered; for an empty ring the loop never runs, so the wrapped j is never used.
        for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
            const Vertex& a = r[i];
            const Vertex& b = r[j];
            // The first test makes sure a.y and b.y differ before the division. One flag is shared
            // by every ring, so a point inside a hole that lies within an outer ring ends up
            // outside.
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
    }
    return in;
}

double RegionBoundaryDistance(const std::vector<Ring>& region, Vertex p) {
    // 1e300 stands for no edge, as for an empty region.
    double d = 1e300;
    for (const Ring& r : region)
        for (size_t i = 0; i < r.size(); ++i) d = std::min(d, PointSegmentDistance(p, r[i], r[(i + 1) % r.size()]));
    return d;
}

double RegionDistance(const std::vector<Ring>& a, const std::vector<Ring>& b) {
    // Every pair of edges. Regions whose boundaries never come close stay apart even when one lies
    // wholly inside the other, so the distance is positive then.
    double d = 1e300;
    for (const Ring& r : a)
        for (size_t i = 0; i < r.size(); ++i)
            for (const Ring& s : b)
                for (size_t j = 0; j < s.size(); ++j)
                    d = std::min(d, SegmentSegmentDistance(r[i], r[(i + 1) % r.size()], s[j], s[(j + 1) % s.size()]));
    return d;
}

bool RingInside(const Ring& inner, const Ring& outer) {
    // Only inner's first vertex is tested, which decides for the whole ring only if the two
    // boundaries do not cross.
    return !inner.empty() && outer.size() >= 3 && InsideRegion({outer}, inner[0]);
}

void CutParameters(Vertex a, Vertex b, const std::vector<Ring>& region, std::vector<double>& ts) {
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double len2 = ex * ex + ey * ey;
    // A zero-length a to b adds nothing.
    if (len2 <= 0) return;
    for (const Ring& r : region) {
        for (size_t i = 0; i < r.size(); ++i) {
            const Vertex c = r[i], d = r[(i + 1) % r.size()];
            const double fx = d.x - c.x, fy = d.y - c.y;
            const double den = ex * fy - ey * fx;
            const double scale = std::sqrt(len2 * (fx * fx + fy * fy));
            // The cross product is compared with the product of the two lengths, so the parallel
            // test does not depend on scale.
            if (std::fabs(den) > 1e-12 * scale) {
                const double t = ((c.x - a.x) * fy - (c.y - a.y) * fx) / den;
                const double u = ((c.x - a.x) * ey - (c.y - a.y) * ex) / den;
                // t runs along a to b and u along c to d; both in [0, 1] means the closed segments
                // meet, ends included.
                if (t >= 0 && t <= 1 && u >= 0 && u <= 1) ts.push_back(t);
            } else if (PointSegmentDistance(c, a, b) < 1e-9 || PointSegmentDistance(d, a, b) < 1e-9) {
                for (const Vertex& p : {c, d}) {
                    const double t = ((p.x - a.x) * ex + (p.y - a.y) * ey) / len2;
                    if (t > 0 && t < 1) ts.push_back(t);
                }
            }
        }
    }
}

Vertex DeepPoint(const std::vector<Ring>& region) {
    const Box b = BoxOf(region);
    Vertex best{b.minX, b.minY};
    double bestDepth = -1;
    for (int k = 0; k < 16; ++k) {
        // The lines sit at k + 0.5123 sixteenths of the box height; for a box from y 0 to 16 that
        // is 0.5123, 1.5123 and so on.
        const double y = b.minY + (b.maxY - b.minY) * (k + 0.5 + 0.0123) / 16.0;
        std::vector<double> xs;
        for (const Ring& r : region)
            for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
                if ((r[i].y > y) != (r[j].y > y))
                    xs.push_back((r[j].x - r[i].x) * (y - r[i].y) / (r[j].y - r[i].y) + r[i].x);
        std::sort(xs.begin(), xs.end());
        // The sorted crossings pair into spans inside the region, as under the even-odd rule; the
        // span midpoint farthest from every boundary wins. With no crossings the box's lower-left
        // corner is returned.
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const Vertex p{(xs[i] + xs[i + 1]) / 2, y};
            const double d = RegionBoundaryDistance(region, p);
            if (d > bestDepth) {
                bestDepth = d;
                best = p;
            }
        }
    }
    return best;
}

double PenetrationInto(const std::vector<Ring>& a, Vertex aDeep, const std::vector<Ring>& b) {
    double depth = 0.0;
    const auto probe = [&](Vertex p) {
        // Only points inside b count, each by its distance to b's boundary.
        if (InsideRegion(b, p)) depth = std::max(depth, RegionBoundaryDistance(b, p));
    };
    probe(aDeep);
    std::vector<double> ts;
    for (const Ring& r : a) {
        for (size_t i = 0; i < r.size(); ++i) {
            const Vertex p = r[i], q = r[(i + 1) % r.size()];
            probe(p);
            // Each edge restarts from its two ends; after the cuts are added, every piece lies
            // wholly inside or outside b, and the midpoint of each piece probes it.
            ts.assign({0.0, 1.0});
            CutParameters(p, q, b, ts);
            std::sort(ts.begin(), ts.end());
            for (size_t k = 0; k + 1 < ts.size(); ++k) {
                // Zero-length pieces from repeated cuts are skipped.
                if (ts[k + 1] - ts[k] <= 0) continue;
                const double t = (ts[k] + ts[k + 1]) / 2;
                probe({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
    }
    return depth;
}

double BruteNearest(const std::vector<Ring>& rings, double x, double y) {
    double best = INFINITY;
    for (const Ring& r : rings) {
        if (r.size() < 2) {
            continue;
        }
        for (std::size_t i = 0; i < r.size(); ++i) {
            // Each edge runs from the previous vertex to r[i], so vertex 0 pairs with the last
            // one.
            const double d = PointSegmentDistance({x, y}, r[(i + r.size() - 1) % r.size()], r[i]);
            best = d < best ? d : best;
        }
    }
    return best;
}

bool BruteInside(const std::vector<Ring>& rings, double x, double y) {
    int crossings = 0;
    for (const Ring& r : rings) {
        if (r.size() < 2) {
            continue;
        }
        for (std::size_t i = 0; i < r.size(); ++i) {
            const Vertex a = r[(i + r.size() - 1) % r.size()];
            const Vertex b = r[i];
            // The half-open test in y means an edge meeting the line only at one end is counted
            // once between the two edges that share that vertex; only crossings strictly right of
            // x count.
            if ((y >= a.y) != (y >= b.y)) {
                const double xi = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (xi > x) {
                    ++crossings;
                }
            }
        }
    }
    // The crossings of all rings are counted together, so holes take part in the even-odd rule.
    return crossings % 2 == 1;
}

}  // namespace qktest
