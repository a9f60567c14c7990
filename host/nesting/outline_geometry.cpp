/*
 * Turns a shape's display outlines into the rings the nesting engine nests, and measures finished
 * rings. BuildPartRings either passes the closed rings through with their holes, or hands them to
 * BuildNestRings. BuildNestRings drops every ring lying within a larger closed outline (within
 * MergeMargin), groups the rest under the first larger outline whose grown box holds them, and
 * reduces each group to one ring: a lone closed ring as it is, else the convex hull of the group's
 * points. BuildContainerRings prefers the first form and falls back to the second. NetArea,
 * MinAreaRect and the flatten and count helpers then work on the finished rings.
 */
#include "host/nesting/outline_geometry.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/portable/fpmath.h"
#include "engine/portable/geometry.h"
#include "host/nesting/shape_rings.h"

namespace qknest {

namespace {

// b's box lies within a's box grown by m on every side (inclusive).
bool GrownBoxContains(const OutlineRing& a, double m, const OutlineRing& b) {
    return a.box.minX - m <= b.box.minX && a.box.minY - m <= b.box.minY && b.box.maxX <= a.box.maxX + m &&
           b.box.maxY <= a.box.maxY + m;
}

// Whether inner lies inside outer or along it, within m. The nine samples
// refuse most rings cheaply; a ring they pass is confirmed point by point,
// since a ring of more points can leave outer between two samples and
// would be lost from the outline the engine nests.
bool LiesWithin(const Ring& outer, const Ring& inner, double m) {
    // The samples lie evenly along the points in index order, so the edge closing the ring back to
    // its first point is never sampled. An empty inner ring is never within.
    Vertex s[9];
    const int n = RingSamples(inner, s);
    if (n == 0) return false;
    for (int i = 0; i < n; ++i)
        if (!PointNearRing(outer, s[i].x, s[i].y, m)) return false;
    for (const Vertex& p : inner)
        if (!PointNearRing(outer, p.x, p.y, m)) return false;
    return true;
}

// A hull of two points: the rectangle of half-width m round the segment.
Ring ThinRectangle(Vertex p0, Vertex p1, double m) {
    // p0 and p1 must differ, since len divides; the one caller passes only a two-point hull of
    // non-zero length. n is the unit normal scaled to m, so the four corners run round the
    // rectangle in order.
    const Vertex d0 = p1 - p0;
    const double len = std::sqrt(Dot(d0, d0));
    const Vertex d{d0.x / len, d0.y / len};
    const Vertex n{-d.y * m, d.x * m};
    return {p0 + n, p0 - n, p1 - n, p1 + n};
}

double BoxArea(const OutlineRing& r) { return (r.box.maxX - r.box.minX) * (r.box.maxY - r.box.minY); }

}  // namespace

// Twice the accuracy's tolerance, never under 0.1: the default 0.05 gives 0.1, High 0.02 gives
// 0.04 raised to 0.1, text 0.15 gives 0.3, draft boxes 0.3 give 0.6.
double MergeMargin(int approx) {
    double t = 0.05;
    if (approx == kApproxHigh) t = 0.02;
    if (approx == kApproxText) t = 0.15;
    if (approx == kApproxBoxes) t = 0.3;
    return std::max(0.1, 2.0 * t);
}

// Nine points evenly spread by index, interpolated between neighbours. With 5 points t = s * 4 /
// 8, so sample 3 has t = 1.5, halfway between ring[1] and ring[2]. For sample 8, g is clamped to c
// - 2 and f becomes 1, giving the last point exactly. One point gives one sample; an empty ring
// gives none.
int RingSamples(const Ring& ring, Vertex (&out)[9]) {
    const std::size_t c = ring.size();
    if (c == 0) return 0;
    if (c == 1) {
        out[0] = ring[0];
        return 1;
    }
    for (int s = 0; s <= 8; ++s) {
        const double t = s * static_cast<double>(c - 1) / 8.0;
        std::size_t g = static_cast<std::size_t>(t);
        if (g >= c - 1) g = c - 2;
        const double f = t - static_cast<double>(g);
        const Vertex a = ring[g];
        const Vertex b = ring[g + 1];
        out[s] = {a.x + f * (b.x - a.x), a.y + f * (b.y - a.y)};
    }
    return 9;
}

// Appends to nest without clearing it; rings dropped as lying inside an outer contour contribute
// no points, since they keep parent kNone.
void BuildNestRings(const std::vector<OutlineRing>& R, double m, std::vector<Ring>& nest) {
    const std::size_t n = R.size();
    std::vector<double> area(n);
    for (std::size_t i = 0; i < n; ++i) area[i] = R[i].closed ? RingArea(R[i].xy) : 0.0;

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Closed rings before open ones, larger areas first, so a ring can only be dropped into a
    // closed ring tested before it and no smaller than it.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (R[a].closed != R[b].closed) return R[a].closed;
        return area[a] > area[b];
    });

    // Outer contours and loose pieces; a ring lying inside an outer contour
    // (or along it, within the margin) is dropped.
    std::vector<std::size_t> outer;
    std::vector<std::size_t> loose;
    for (std::size_t i : order) {
        bool inside = false;
        for (std::size_t k : outer) {
            if (GrownBoxContains(R[k], m, R[i]) && LiesWithin(R[k].xy, R[i].xy, m)) {
                inside = true;
                break;
            }
        }
        if (inside) continue;
        (R[i].closed && R[i].xy.size() >= 3 ? outer : loose).push_back(i);
    }
    // firstRoot scans outers in this order, so a ring joins the outer with the largest box that
    // can hold it.
    std::stable_sort(outer.begin(), outer.end(),
                     [&](std::size_t a, std::size_t b) { return BoxArea(R[a]) > BoxArea(R[b]); });

    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> parent(n, kNone);
    // Only outers still their own root can adopt, so groups are one level deep. An outer whose box
    // lies in an earlier root's grown box joins that root even though it was not within its
    // outline.
    const auto firstRoot = [&](std::size_t i, std::size_t before) {
        for (std::size_t b = 0; b < before; ++b) {
            const std::size_t j = outer[b];
            if (parent[j] == j && GrownBoxContains(R[j], m, R[i])) return j;
        }
        return i;
    };
    for (std::size_t a = 0; a < outer.size(); ++a) parent[outer[a]] = firstRoot(outer[a], a);
    for (std::size_t r : loose) parent[r] = firstRoot(r, outer.size());

    std::vector<Vertex> pool;
    for (std::size_t root = 0; root < n; ++root) {
        if (parent[root] != root) continue;
        bool alone = true;
        // Alone when no other ring names this root as its parent.
        for (std::size_t i = 0; i < n && alone; ++i) alone = i == root || parent[i] != root;
        if (alone && R[root].closed && R[root].xy.size() >= 3) {
            nest.push_back(R[root].xy);
            continue;
        }
        pool.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (parent[i] == root) pool.insert(pool.end(), R[i].xy.begin(), R[i].xy.end());
        Ring hull = ConvexHullRing(pool);
        // Collinear points give a two-point hull, widened into a strip 2m across; a single loose
        // point gives no ring at all.
        if (hull.size() == 2) {
            const Vertex d = hull[1] - hull[0];
            if (Dot(d, d) > 0.0) nest.push_back(ThinRectangle(hull[0], hull[1], m));
        } else if (hull.size() >= 3) {
            nest.push_back(std::move(hull));
        }
    }
}

void BuildPartRings(const std::vector<OutlineRing>& display, int approx, bool keepHoles, std::vector<Ring>& nest) {
    // Every closed ring of three or more points goes through unchanged, holes included; open rings
    // are left out.
    if (keepHoles) {
        for (const OutlineRing& r : display)
            if (r.closed && r.xy.size() >= 3) nest.push_back(r.xy);
        return;
    }
    BuildNestRings(display, MergeMargin(approx), nest);
}

void BuildContainerRings(const std::vector<OutlineRing>& display, int approx, std::vector<Ring>& rings) {
    const std::size_t before = rings.size();
    BuildPartRings(display, approx, true, rings);
    // No closed ring was added, so hulls stand in and an open container still gives an outline.
    if (rings.size() == before) BuildPartRings(display, approx, false, rings);
}

// Even-odd area: a ring adds its area when its first vertex lies inside an even number of the
// other rings, else subtracts it. A 10 x 10 square with a 5 x 5 hole gives 100 - 25 = 75. Rings
// under three points are ignored, and a negative sum becomes 0.
double NetArea(const std::vector<Ring>& rings) {
    struct Measured {
        const Ring* ring;
        qne::Box box;
        double area;
    };
    std::vector<Measured> m;
    for (const Ring& r : rings)
        if (r.size() >= 3) m.push_back({&r, qne::BoundingBox(r), RingArea(r)});
    double net = 0.0;
    for (std::size_t j = 0; j < m.size(); ++j) {
        const Vertex p = m[j].ring->front();
        int depth = 0;
        for (std::size_t k = 0; k < m.size(); ++k) {
            if (k == j) continue;
            const qne::Box& b = m[k].box;
            if (p.x >= b.minX && p.x <= b.maxX && p.y >= b.minY && p.y <= b.maxY &&
                PointInNestRing(*m[k].ring, p.x, p.y))
                ++depth;
        }
        net += depth % 2 == 0 ? m[j].area : -m[j].area;
    }
    return std::max(net, 0.0);
}

double RingArea(const Ring& ring) { return ring.size() < 3 ? 0.0 : std::fabs(qne::SignedArea(ring)); }

bool PointInNestRing(const Ring& ring, double x, double y) {
    return ring.size() >= 3 && qne::PointInRing(ring, {x, y});
}

bool PointNearRing(const Ring& ring, double x, double y, double distance) {
    if (PointInNestRing(ring, x, y)) return true;
    const std::size_t n = ring.size();
    // j starts at the last point, so the closing edge is measured too.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const qne::Segment edge{ring[j].x, ring[j].y, ring[i].x, ring[i].y};
        if (qne::SegmentDistance(edge, x, y) <= distance) return true;
    }
    return false;
}

Ring ConvexHullRing(const std::vector<Vertex>& points) { return qne::ConvexHull(points); }

// xy holds x, y pairs. For each hull edge, the hull is turned by minus that edge's angle so the
// edge lies along x, and the smallest-area box is kept. Edges with squared length under 1e-12 are
// skipped. Returns false, with width and height untouched, when the hull has under three points or
// every edge was skipped.
bool MinAreaRect(const std::vector<double>& xy, double& width, double& height) {
    std::vector<Vertex> pts(xy.size() / 2);
    for (std::size_t i = 0; i < pts.size(); ++i) pts[i] = {xy[2 * i], xy[2 * i + 1]};
    const Ring hull = ConvexHullRing(pts);
    if (hull.size() < 3) return false;
    double best = 1e300;
    bool measured = false;
    for (std::size_t k = 0; k < hull.size(); ++k) {
        const Vertex d = hull[(k + 1) % hull.size()] - hull[k];
        if (Dot(d, d) < 1e-12) continue;
        double s = 0.0;
        double c = 1.0;
        qne::SinCos(-qne::Atan2(d.y, d.x), s, c);
        double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
        for (const Vertex& p : hull) {
            const double rx = p.x * c - p.y * s;
            const double ry = p.x * s + p.y * c;
            x0 = std::min(x0, rx);
            x1 = std::max(x1, rx);
            y0 = std::min(y0, ry);
            y1 = std::max(y1, ry);
        }
        measured = true;
        const double w = x1 - x0;
        const double h = y1 - y0;
        if (w * h < best) {
            best = w * h;
            width = w;
            height = h;
        }
    }
    return measured;
}

// The x, y of every nest ring in ring order; RingPointCounts gives the counts to cut the list back
// into rings.
std::vector<double> FlattenPartRings(const NestPart& part) {
    std::size_t total = 0;
    for (const Ring& r : part.nestRings) total += 2 * r.size();
    std::vector<double> out;
    out.reserve(total);
    for (const Ring& r : part.nestRings)
        for (const Vertex& v : r) {
            out.push_back(v.x);
            out.push_back(v.y);
        }
    return out;
}

std::vector<int> RingPointCounts(const NestPart& part) {
    std::vector<int> out;
    out.reserve(part.nestRings.size());
    for (const Ring& r : part.nestRings) out.push_back(static_cast<int>(r.size()));
    return out;
}

void BoundsOfRings(const std::vector<Ring>& rings, double& minX, double& minY, double& maxX, double& maxY) {
    const qne::Box box = qne::BoundsOf(rings);
    // No points at all leave the box inverted; all four bounds then read 0.
    if (box.minX > box.maxX) {
        minX = minY = maxX = maxY = 0.0;
        return;
    }
    minX = box.minX;
    minY = box.minY;
    maxX = box.maxX;
    maxY = box.maxY;
}

}  // namespace qknest
