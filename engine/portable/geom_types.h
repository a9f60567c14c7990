// The geometry values every module shares, on double coordinates: a point,
// a ring of points, a ring with a closed flag, a box and a segment, with
// the inline arithmetic on points. Values only, so the host and the tools
// take them without the engine; the functions on them are in geometry.h.
#pragma once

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

// The default box is empty: any point widens it.
struct Box {
    double minX = 1e300;
    double minY = 1e300;
    double maxX = -1e300;
    double maxY = -1e300;
};

// The box of a record that holds 0s while it has no point: the fill
// engines' outline after Begin, a check shape without points, the nesting
// tool's display ring and preview part.
inline constexpr Box kZeroBox{0.0, 0.0, 0.0, 0.0};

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
