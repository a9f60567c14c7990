// The geometry values every module shares, on double coordinates: a point,
// a ring of points, a ring with a closed flag, a box and a segment, with
// the inline arithmetic on points. Values only, so the host and the tools
// take them without the engine; the functions on them are in geometry.h.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

namespace qne {

struct Vertex {
    double x = 0.0;
    double y = 0.0;
};

// Closed implicitly (no repeated closing vertex); counter-clockwise is
// positive in a y-up frame.
using Ring = std::vector<Vertex>;

// A ring that may be open: its points (no repeated closing point) and
// whether the last joins the first. Outlines as drawn, preview rings and
// offset curves.
struct Contour {
    std::vector<Vertex> xy;
    bool closed = false;
};

// An axis-aligned box. The default box is empty (its minimum above its
// maximum), so the first point widened into it becomes the box. Widening
// keeps the box's own coordinate where one ties, so a box grown point by
// point comes out the same to the bit in any module.
struct Box {
    double minX = 1e300;
    double minY = 1e300;
    double maxX = -1e300;
    double maxY = -1e300;

    constexpr void Widen(double x, double y) noexcept {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    constexpr void Widen(Vertex v) noexcept { Widen(v.x, v.y); }
    constexpr void Widen(const Box& o) noexcept {
        minX = std::min(minX, o.minX);
        minY = std::min(minY, o.minY);
        maxX = std::max(maxX, o.maxX);
        maxY = std::max(maxY, o.maxY);
    }
    // No point taken yet: a minimum above its maximum.
    constexpr bool IsEmpty() const noexcept { return minX > maxX || minY > maxY; }
};

// The other convention: a record that holds 0s while it has no point (the
// fill engines' outline after Begin, a check shape without points, the
// nesting tool's display ring and preview part). It is not empty, so it is
// set, never widened from.
inline constexpr Box kZeroBox{0.0, 0.0, 0.0, 0.0};

// The box of every point of a range of points, or of a range of such
// ranges (rings, lists of rings), widened from start.
template <class Points>
constexpr Box BoundsOf(const Points& points, Box start = {}) noexcept {
    for (const auto& p : points) {
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, Vertex>)
            start.Widen(p);
        else
            start = BoundsOf(p, start);
    }
    return start;
}

// A straight piece from (x0, y0) to (x1, y1).
struct Segment {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

inline Vertex operator+(Vertex a, Vertex b) { return {a.x + b.x, a.y + b.y}; }
inline Vertex operator-(Vertex a, Vertex b) { return {a.x - b.x, a.y - b.y}; }
inline double Cross(Vertex a, Vertex b) { return a.x * b.y - a.y * b.x; }
inline double Dot(Vertex a, Vertex b) { return a.x * b.x + a.y * b.y; }

}  // namespace qne
