// Brute-force references and small builders for the fill engine tests.
// The references walk the rings directly, never the engines' indexes.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/fill/outline.h"

namespace qkfilltest {

using qkfill::Vertex;
using qkfill::Ring;

// Seeded test generator with the same sequence on every platform.
struct TestRng {
    uint64_t state;
    explicit TestRng(uint64_t seed) : state(seed) {}
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double Uniform(double lo, double hi) {
        return lo + static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) * (hi - lo);
    }
    int Int(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
};

inline Ring Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline Ring Reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

// Star-shaped ring with radii drawn between rLo and rHi, counter-clockwise.
inline Ring RandomStar(TestRng& rng, int n, double cx, double cy, double rLo, double rHi) {
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * 3.14159265358979323846 * i / n;
        const double rad = rng.Uniform(rLo, rHi);
        r.push_back({cx + rad * std::cos(a), cy + rad * std::sin(a)});
    }
    return r;
}

// Distance to the closest point of the segment a-b (projection clamped).
inline double SegmentDistance(double x, double y, Vertex a, Vertex b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 != 0.0) {
        t = ((x - a.x) * dx + (y - a.y) * dy) / len2;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    }
    const double ex = x - (a.x + t * dx);
    const double ey = y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

// Minimum over every edge of every ring of two or more points; infinity for none.
inline double BruteNearest(const std::vector<Ring>& rings, double x, double y) {
    double best = INFINITY;
    for (const Ring& r : rings) {
        if (r.size() < 2) {
            continue;
        }
        for (std::size_t i = 0; i < r.size(); ++i) {
            const double d = SegmentDistance(x, y, r[(i + r.size() - 1) % r.size()], r[i]);
            best = d < best ? d : best;
        }
    }
    return best;
}

// Half-open even-odd crossing count over every edge.
inline bool BruteInside(const std::vector<Ring>& rings, double x, double y) {
    int crossings = 0;
    for (const Ring& r : rings) {
        if (r.size() < 2) {
            continue;
        }
        for (std::size_t i = 0; i < r.size(); ++i) {
            const Vertex a = r[(i + r.size() - 1) % r.size()];
            const Vertex b = r[i];
            if ((y >= a.y) != (y >= b.y)) {
                const double xi = a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (xi > x) {
                    ++crossings;
                }
            }
        }
    }
    return crossings % 2 == 1;
}

inline std::string Describe(const std::vector<Ring>& rings) {
    std::string s;
    char buf[96];
    for (const Ring& r : rings) {
        s += "{";
        for (const Vertex& p : r) {
            std::snprintf(buf, sizeof buf, " (%.17g, %.17g)", p.x, p.y);
            s += buf;
        }
        s += " }";
    }
    return s;
}

// Flat x, y pairs as the exports take them.
inline std::vector<double> Flat(const Ring& r) {
    std::vector<double> xy;
    for (const Vertex& p : r) {
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    return xy;
}

}  // namespace qkfilltest
