// Geometry pieces both Path Clinic engines use: the distance, and the
// uniform cell grid each lays over its segments (sized the same way, with
// the same clamping of coordinates to cells).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "engine/portable/cell_lists.h"
#include "engine/portable/geom_types.h"

namespace qkclinic {

inline constexpr int kMaxGridCells = 400000;
inline constexpr int kMaxGridSide = 2000;

inline double Dist(double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    // sqrt is correctly rounded everywhere; hypot is not, and results must match on both builds.
    return std::sqrt(dx * dx + dy * dy);
}

// Cell column or row of a coordinate, clamped; NaN lands in cell 0.
inline int CellOf(double v, double origin, double cell, int count) {
    const double c = std::floor((v - origin) / cell);
    if (!(c >= 0.0)) return 0;
    if (c >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<int>(c);
}

// Cells of about two segments' share of the box each, no smaller than
// minCell, coarsened until the grid stays within its caps.
inline qne::CellGrid FitGrid(const qne::Box& box, std::size_t count, double minCell) {
    qne::CellGrid g;
    g.originX = box.minX;
    g.originY = box.minY;
    double w = box.maxX - box.minX;
    double h = box.maxY - box.minY;
    if (!(w > 0.0)) w = 1.0;
    if (!(h > 0.0)) h = 1.0;
    double cell = std::sqrt(w * h * 2.0 / static_cast<double>(count));
    if (cell <= minCell) cell = minCell;
    if (!(cell > 0.0)) cell = 1.0;
    // A span beyond the double range: one cell holds everything.
    g.cell = std::numeric_limits<double>::infinity();
    if (!std::isfinite(cell)) return g;
    for (int guard = 0; guard < 100000; ++guard) {
        const double cols = std::floor(w / cell) + 1.0;
        const double rows = std::floor(h / cell) + 1.0;
        if (cols * rows > kMaxGridCells || cols > kMaxGridSide || rows > kMaxGridSide) {
            cell *= 1.5;
            continue;
        }
        g.cell = cell;
        g.cols = static_cast<int>(cols);
        g.rows = static_cast<int>(rows);
        return g;
    }
    return g;
}

inline bool FiniteEnds(const qne::Segment& s) {
    return std::isfinite(s.x0) && std::isfinite(s.y0) && std::isfinite(s.x1) && std::isfinite(s.y1);
}

// Box of the segments whose ends are all finite; false when there is none.
// Each engine's segments are its own records built on the shared segment.
template <class Segment>
bool FiniteBox(const std::vector<Segment>& segments, qne::Box& box) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    box = {kInf, kInf, -kInf, -kInf};
    bool any = false;
    for (const qne::Segment& s : segments) {
        if (!FiniteEnds(s)) continue;
        any = true;
        box.Widen(s.x0, s.y0);
        box.Widen(s.x1, s.y1);
    }
    return any;
}

}  // namespace qkclinic
