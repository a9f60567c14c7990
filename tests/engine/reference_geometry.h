// Brute-force geometry used as the tests' own reference: slow, simple and
// independent of the engine's algorithms.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "engine/geometry.h"

namespace refgeo {

using qne::Ring;
using qne::Vertex;

inline double Orient(Vertex o, Vertex a, Vertex b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// About the first vertex, so that far-off coordinates do not cancel.
inline double Area(const Ring& r) {
    if (r.empty()) return 0.0;
    const Vertex o = r[0];
    double s = 0.0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Vertex& a = r[i];
        const Vertex& b = r[(i + 1) % r.size()];
        s += ((a.x - o.x) - (b.x - o.x)) * ((a.y - o.y) + (b.y - o.y));
    }
    return 0.5 * s;
}

inline double Perimeter(const Ring& r) {
    double s = 0.0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Vertex& a = r[i];
        const Vertex& b = r[(i + 1) % r.size()];
        s += std::hypot(b.x - a.x, b.y - a.y);
    }
    return s;
}

// Gift wrapping: counter-clockwise, collinear and repeated points dropped,
// starting at the smallest-x (then smallest-y) point. Exact on inputs whose
// orientation tests are exact (small integers times a power of two).
inline Ring GiftWrapHull(const std::vector<Vertex>& pts) {
    Ring hull;
    if (pts.empty()) return hull;
    size_t start = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i].x < pts[start].x || (pts[i].x == pts[start].x && pts[i].y < pts[start].y))
            start = i;
    const auto same = [](Vertex a, Vertex b) { return a.x == b.x && a.y == b.y; };
    const auto dist2 = [](Vertex a, Vertex b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    };
    Vertex p = pts[start];
    // A hull never has more vertices than points: the bound only guards
    // against rounding on inexact input.
    for (size_t guard = 0; guard <= pts.size(); ++guard) {
        hull.push_back(p);
        bool have = false;
        Vertex q{};
        for (const Vertex& r : pts) {
            if (same(r, p)) continue;
            if (!have) {
                q = r;
                have = true;
                continue;
            }
            const double c = Orient(p, q, r);
            if (c < 0 || (c == 0 && dist2(p, r) > dist2(p, q))) q = r;
        }
        if (!have || same(q, pts[start])) break;
        p = q;
    }
    return hull;
}

inline double SegmentDistance(Vertex p, Vertex a, Vertex b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

inline double BoundaryDistance(const Ring& r, Vertex p) {
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < r.size(); ++i)
        best = std::min(best, SegmentDistance(p, r[i], r[(i + 1) % r.size()]));
    return best;
}

// Winding number, so it does not share the engine's even-odd formula.
inline int Winding(const Ring& r, Vertex p) {
    int w = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Vertex& a = r[i];
        const Vertex& b = r[(i + 1) % r.size()];
        if (a.y <= p.y) {
            if (b.y > p.y && Orient(a, b, p) > 0) ++w;
        } else if (b.y <= p.y && Orient(a, b, p) < 0) {
            --w;
        }
    }
    return w;
}

// 0 inside a simple ring (either orientation), else the distance to it.
inline double DistanceOutside(const Ring& r, Vertex p) {
    if (r.size() >= 3 && Winding(r, p) != 0) return 0.0;
    if (r.empty()) return std::numeric_limits<double>::infinity();
    return BoundaryDistance(r, p);
}

inline double MaxAbsCoordinate(const std::vector<Vertex>& pts) {
    double m = 0.0;
    for (const Vertex& v : pts) m = std::max({m, std::fabs(v.x), std::fabs(v.y)});
    return m;
}

}  // namespace refgeo
