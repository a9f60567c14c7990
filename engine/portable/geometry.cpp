/*
 * Implements the ring operations the engine builds on: signed area, rotation, translation and
 * reflections, convex hull, convex Minkowski sum, outward offset with rounded corners, point and
 * ring containment, and farthest-point (Douglas–Peucker) simplification. Trigonometry and lengths
 * go through the portable Sin, Cos, Atan2 and Hypot, so results match to the bit across platforms.
 * The hull and Minkowski routines reuse the vectors of a caller's HullWork as scratch; the
 * Minkowski sum keeps its raw points in work.sum, which the hull only reads before filling its own
 * fields. Closeness tests use kSameVertex, kLengthEps and kCrossEps.
 */
#include "engine/portable/geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/portable/fpmath.h"

namespace qne {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Bounds the arc points in OffsetConvex: the step never falls below pi/1024, so a corner of at
// most a half turn gets at most 1024 arc points.
constexpr double kMaxArcSteps = 1024;  // per half turn

// Perpendicular distance from p to the line through s and e (to s for a
// chord too short to have a direction).
double ChordDistance(Vertex p, Vertex s, Vertex e) {
    Vertex d = e - s;
    double len = Hypot(d.x, d.y);
    if (len < kLengthEps) return Hypot(p.x - s.x, p.y - s.y);
    return std::fabs(Cross(d, p - s)) / len;
}

}  // namespace

bool SameVertex(Vertex a, Vertex b) {
    // This is a strict per-axis test, so points kSameVertex apart on either axis count as
    // different.
    return std::fabs(a.x - b.x) < kSameVertex && std::fabs(a.y - b.y) < kSameVertex;
}

Box BoundingBox(const std::vector<Vertex>& pts) { return BoundsOf(pts); }

// Returns twice the signed area; start only picks the first edge summed, which changes the
// rounding but not the exact value. An empty list gives 0.
double ShoelaceSum(const Vertex* pts, std::size_t n, std::size_t start) {
    double s = 0.0;
    if (n == 0) return s;
    std::size_t i = start % n;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t j = i + 1 == n ? 0 : i + 1;
        const Vertex& a = pts[i];
        const Vertex& b = pts[j];
        s += a.x * b.y - b.x * a.y;
        i = j;
    }
    return s;
}

// Positive for counter-clockwise rings: for the unit square (0,0),(1,0),(1,1),(0,1), the terms are
// 0, 1, 1, 0, the sum is 2 and the area is 1.
double SignedArea(const Ring& r) { return 0.5 * ShoelaceSum(r.data(), r.size()); }

Ring RotateRing(const Ring& r, double degrees) {
    // Rotates counter-clockwise about the origin; a single SinCos call serves every vertex.
    const double a = degrees * kPi / 180.0;
    double s, c;
    SinCos(a, s, c);
    Ring out;
    out.reserve(r.size());
    for (const Vertex& v : r) out.push_back({v.x * c - v.y * s, v.x * s + v.y * c});
    return out;
}

Ring TranslateRing(const Ring& r, double dx, double dy) {
    Ring out;
    out.reserve(r.size());
    for (const Vertex& v : r) out.push_back({v.x + dx, v.y + dy});
    return out;
}

// A half turn about the origin without trigonometry, so coordinates only change sign.
Ring NegateRing(const Ring& r) {
    Ring out;
    out.reserve(r.size());
    for (const Vertex& v : r) out.push_back({-v.x, -v.y});
    return out;
}

// Reflects across the y axis, which reverses the winding, so a counter-clockwise ring comes back
// clockwise.
Ring MirrorRingX(const Ring& r) {
    Ring out;
    out.reserve(r.size());
    for (const Vertex& v : r) out.push_back({-v.x, v.y});
    return out;
}

void ConvexHullInto(const std::vector<Vertex>& input, HullWork& work, Ring& out) {
    // Sorted and thinned in place: the engine builds hulls by the thousand,
    // and every allocation saved counts (more so on heaps that search free
    // lists).
    Ring& uniq = work.sorted;
    // Sorting by x, then y, is the order the monotone-chain hull needs.
    uniq.assign(input.begin(), input.end());
    std::sort(uniq.begin(), uniq.end(), [](const Vertex& a, const Vertex& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    size_t kept = 0;
    for (size_t i = 0; i < uniq.size(); ++i)
        if (kept == 0 || !SameVertex(uniq[kept - 1], uniq[i])) uniq[kept++] = uniq[i];
    uniq.resize(kept);
    const size_t n = uniq.size();
    out.clear();
    // Up to two distinct points come back as they are, not as a polygon; HullOrBox tests this size
    // to fall back to a box.
    if (n <= 2) {
        out.assign(uniq.begin(), uniq.end());
        return;
    }

    // The chains hold indexes into uniq, so a vertex kept by both chains can
    // be told apart from two distinct ones.
    std::vector<size_t>& h = work.chain;
    // Each chain pushes an index at most once, so 2n slots are enough.
    h.resize(2 * n);
    size_t k = 0;
    const auto turn = [&](size_t i) {
        return Cross(uniq[h[k - 1]] - uniq[h[k - 2]], uniq[i] - uniq[h[k - 2]]);
    };
    for (size_t i = 0; i < n; ++i) {
        while (k >= 2 && turn(i) <= 0) --k;
        h[k++] = i;
    }
    // The upper chain runs from n-2 down to 0; lower = k + 1 keeps the pops out of the finished
    // lower chain.
    for (size_t i = n - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(i) <= 0) --k;
        h[k++] = i;
    }
    // Near-collinear input can make the two chains disagree in floating
    // point, so both keep a middle vertex; a convex ring lists it once.
    std::vector<char>& seen = work.seen;
    seen.assign(n, 0);
    out.reserve(k - 1);  // the last chain entry repeats the first
    for (size_t j = 0; j + 1 < k; ++j) {
        if (seen[h[j]]) continue;
        seen[h[j]] = 1;
        out.push_back(uniq[h[j]]);
    }
}

Ring ConvexHull(const std::vector<Vertex>& input) {
    HullWork work;
    Ring out;
    ConvexHullInto(input, work, out);
    return out;
}

Ring HullOrBox(const std::vector<Vertex>& pts) {
    Ring hull = ConvexHull(pts);
    if (hull.size() >= 3) return hull;
    // With fewer than three hull points, the box of the points is grown by 0.05 on every side, so
    // a point or a segment still yields a ring with area; no points at all give a 0.1 square at
    // the origin.
    Box b = pts.empty() ? Box{0.0, 0.0, 0.0, 0.0} : BoundingBox(pts);
    const double g = 0.05;
    return {{b.minX - g, b.minY - g}, {b.maxX + g, b.minY - g}, {b.maxX + g, b.maxY + g},
            {b.minX - g, b.maxY + g}};
}

void StartAtLowestVertex(Ring& r) {
    if (r.empty()) return;
    size_t best = 0;
    for (size_t i = 1; i < r.size(); ++i) {
        // Picks the lowest y, with ties going to the lowest x, so the start does not depend on
        // where the ring's list began.
        if (r[i].y < r[best].y || (r[i].y == r[best].y && r[i].x < r[best].x)) best = i;
    }
    std::rotate(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(best), r.end());
}

// For two convex counter-clockwise rings, merges their edges by direction in n + m steps. If
// either ring has fewer than three points, it takes the hull of all pairwise sums instead.
void MinkowskiSumConvexInto(const Ring& a0, const Ring& b0, HullWork& work, Ring& out) {
    Ring& sum = work.sum;
    sum.clear();
    if (a0.size() < 3 || b0.size() < 3) {
        sum.reserve(a0.size() * b0.size());
        for (const Vertex& p : a0)
            for (const Vertex& q : b0) sum.push_back(p + q);
        ConvexHullInto(sum, work, out);
        if (out.size() < 3) out = HullOrBox(sum);
        return;
    }
    Ring& a = work.a;
    Ring& b = work.b;
    a.assign(a0.begin(), a0.end());
    b.assign(b0.begin(), b0.end());
    StartAtLowestVertex(a);
    StartAtLowestVertex(b);
    const size_t n = a.size(), m = b.size();
    // a[n] = a[0] lets an exhausted ring keep adding its start point, and a[n] also ends a's last
    // edge for the cross product.
    a.push_back(a[0]);
    a.push_back(a[1]);
    b.push_back(b[0]);
    b.push_back(b[1]);

    sum.reserve(n + m + 1);
    size_t i = 0, j = 0;
    // Every step advances at least one index, so n + m steps always suffice.
    // Once a ring is exhausted the other advances unconditionally: rounding
    // can otherwise keep the cross product on the wrong side and never end.
    for (size_t steps = 0; steps <= n + m && (i < n || j < m); ++steps) {
        sum.push_back(a[i] + b[j]);
        if (i >= n) {
            ++j;
        } else if (j >= m) {
            ++i;
        } else {
            // If the cross product is positive, a's edge has the smaller direction angle and i
            // advances. Zero means the edges are parallel and both advance, so two unit squares
            // merge matching sides into a single side of length 2.
            const double c = Cross(a[i + 1] - a[i], b[j + 1] - b[j]);
            const bool advI = c >= 0;
            const bool advJ = c <= 0;
            if (advI) ++i;
            if (advJ) ++j;
            if (!advI && !advJ) ++i;  // NaN input: keep moving
        }
    }
    // The hull pass removes collinear runs and repeats that the merge leaves.
    ConvexHullInto(sum, work, out);
}

Ring MinkowskiSumConvex(const Ring& a, const Ring& b) {
    HullWork work;
    Ring out;
    MinkowskiSumConvexInto(a, b, work, out);
    return out;
}

// Grows a convex ring outward by r, with arc points at most s radians apart at each corner. If r
// is at or below kLengthEps, r is NaN, or the ring has fewer than three points, the input is
// returned unchanged.
Ring OffsetConvex(const Ring& input, double r, double s) {
    if (!(r > kLengthEps) || input.size() < 3) return input;
    // A repeated vertex would leave its corner without any offset point, so
    // the clearance there would be lost: work on the distinct vertices.
    Ring p;
    p.reserve(input.size());
    for (const Vertex& v : input) {
        const Vertex d = p.empty() ? Vertex{1, 1} : v - p.back();
        if (Hypot(d.x, d.y) >= kLengthEps) p.push_back(v);
    }
    // Drops trailing points that close back onto the first, so the corner at p[0] gets a real
    // incoming edge.
    while (p.size() >= 2 && Hypot(p.back().x - p[0].x, p.back().y - p[0].y) < kLengthEps)
        p.pop_back();
    const size_t n = p.size();
    if (n < 3) return input;
    // A tiny step would make the arc vertex count explode (or overflow).
    if (!(s > 0.0) || !std::isfinite(s)) s = kPi / 6;
    s = std::max(s, kPi / kMaxArcSteps);
    Ring out;
    out.reserve(n * 6);
    for (size_t i = 0; i < n; ++i) {
        const Vertex u = p[(i + n - 1) % n];
        const Vertex v = p[i];
        const Vertex w = p[(i + 1) % n];
        const Vertex e1 = v - u, e2 = w - v;
        const double l1 = Hypot(e1.x, e1.y), l2 = Hypot(e2.x, e2.y);
        if (l1 < kLengthEps || l2 < kLengthEps) continue;
        // These are outward normals of the incoming and outgoing edges when the ring is
        // counter-clockwise: each edge turned a quarter clockwise.
        const Vertex u1{e1.y / l1, -e1.x / l1};
        const Vertex u2{e2.y / l2, -e2.x / l2};
        const double th1 = Atan2(u1.y, u1.x);
        double t = Atan2(u2.y, u2.x) - th1;
        while (t < 0) t += 2 * kPi;
        const double tc = std::min(kPi, t);
        // When the turn is smaller than one step, the corner gets a single point: the intersection
        // of the two offset edge lines, or the first offset point when the edges are near
        // parallel.
        if (s > tc) {
            const double g = Cross(e1, e2);
            if (std::fabs(g) < kCrossEps) {
                out.push_back({v.x + r * u1.x, v.y + r * u1.y});
            } else {
                const Vertex p1{u.x + r * u1.x, u.y + r * u1.y};
                const Vertex p2{v.x + r * u2.x, v.y + r * u2.y};
                const double k = Cross(p2 - p1, e2) / g;
                out.push_back({p1.x + k * e1.x, p1.y + k * e1.y});
            }
        } else {
            // Otherwise the corner gets k equal steps, and the mid-step points sit at r /
            // cos(step/2) so the chords between them touch the circle of radius r instead of
            // cutting inside it. For example, tc = pi/2 and s = pi/6 give k = 3, step = pi/6 and
            // rr ≈ 1.035 r.
            const int k = std::max(1, static_cast<int>(std::ceil(tc / s)));
            const double step = tc / k;
            const double rr = r / Cos(step / 2);
            out.push_back({v.x + r * u1.x, v.y + r * u1.y});
            for (int j = 0; j < k; ++j) {
                const double a = th1 + (j + 0.5) * step;
                out.push_back({v.x + rr * Cos(a), v.y + rr * Sin(a)});
            }
            out.push_back({v.x + r * u2.x, v.y + r * u2.y});
        }
    }
    // The hull removes any non-convex or repeated points the corners produce and guarantees at
    // least a box.
    return HullOrBox(out);
}

// Even-odd test with a ray to the right of p; an empty ring gives false.
bool PointInRing(const Ring& r, Vertex p) {
    bool inside = false;
    const size_t n = r.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vertex& a = r[i];
        const Vertex& b = r[j];
        // The straddle test is evaluated first, so b.y - a.y is never zero in the division.
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y))
            inside = !inside;
    }
    return inside;
}

bool SegmentsCross(Vertex p1, Vertex p2, Vertex q1, Vertex q2) {
    // Endpoints shared within kSameVertex never count as a crossing, so adjacent edges and
    // touching rings pass.
    if (SameVertex(p1, q1) || SameVertex(p1, q2) || SameVertex(p2, q1) || SameVertex(p2, q2))
        return false;
    const auto opposite = [](double d1, double d2) {
        // Both points must lie strictly beyond kCrossEps on opposite sides, so touching or
        // collinear overlap is not a crossing.
        return (d1 > kCrossEps && d2 < -kCrossEps) || (d1 < -kCrossEps && d2 > kCrossEps);
    };
    const double d1 = Cross(q2 - q1, p1 - q1), d2 = Cross(q2 - q1, p2 - q1);
    if (!opposite(d1, d2)) return false;
    const double d3 = Cross(p2 - p1, q1 - p1), d4 = Cross(p2 - p1, q2 - p1);
    return opposite(d3, d4);
}

// True only when every vertex of a lies inside b and no edge of a properly crosses an edge of b;
// this checks n * m edge pairs.
bool RingInsideRing(const Ring& a, const Ring& b) {
    if (a.empty() || b.size() < 3) return false;
    for (const Vertex& v : a)
        if (!PointInRing(b, v)) return false;
    const size_t n = a.size(), m = b.size();
    for (size_t i = 0; i < n; ++i) {
        const Vertex& p1 = a[i];
        const Vertex& p2 = a[(i + 1) % n];
        for (size_t j = 0; j < m; ++j)
            if (SegmentsCross(p1, p2, b[j], b[(j + 1) % m])) return false;
    }
    return true;
}

// Compacts the ring in place, then drops a last point that repeats the first, since rings close
// implicitly.
void RemoveDuplicatePoints(Ring& r) {
    size_t k = 0;
    for (size_t i = 0; i < r.size(); ++i)
        if (k == 0 || !SameVertex(r[k - 1], r[i])) r[k++] = r[i];
    r.resize(k);
    if (r.size() >= 2 && SameVertex(r.back(), r.front())) r.pop_back();
}

Ring SimplifyRing(const Ring& input, double tol) {
    Ring r = input;
    RemoveDuplicatePoints(r);
    // With fewer than five points, or a tolerance at or below kLengthEps or NaN, the deduplicated
    // ring comes back unsimplified.
    if (r.size() < 5 || !(tol > kLengthEps)) return r;
    size_t a = 0, b = 0;
    for (size_t i = 1; i < r.size(); ++i) {
        // The leftmost and rightmost points (the first found on ties) split the closed ring into
        // two chains, giving each chain a starting chord.
        if (r[i].x < r[a].x) a = i;
        if (r[i].x > r[b].x) b = i;
    }
    // a equals b only when every point shares one x.
    if (a == b) return r;
    const size_t n = r.size();
    std::rotate(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(a), r.end());
    // After the rotation, c is the rightmost point's index; line repeats the leftmost point at
    // index n to close the second chain.
    const size_t c = (b + n - a) % n;
    Ring line = r;
    line.push_back(r[0]);

    std::vector<char> keep(n + 1, 0);
    keep[0] = keep[c] = keep[n] = 1;
    // Explicit stack: a deep recursion on long outlines could overflow a
    // worker thread's stack.
    std::vector<std::pair<size_t, size_t>> spans{{c, n}, {0, c}};
    while (!spans.empty()) {
        const auto [s, e] = spans.back();
        spans.pop_back();
        // A span with no interior point is finished.
        if (e <= s + 1) continue;
        size_t far = s + 1;
        double best = -1.0;
        for (size_t i = s + 1; i < e; ++i) {
            const double d = ChordDistance(line[i], line[s], line[e]);
            if (d > best) {
                best = d;
                far = i;
            }
        }
        // The farthest point is kept and both halves are split again only when it lies more than
        // tol from the chord; otherwise every interior point of the span is dropped.
        if (best > tol) {
            keep[far] = 1;
            spans.push_back({far, e});
            spans.push_back({s, far});
        }
    }
    Ring out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(line[i]);
    // Both chains collapse to their ends when no interior point survives; two points are no ring,
    // so the deduplicated ring is returned.
    if (out.size() < 3) return r;
    return out;
}

}  // namespace qne
