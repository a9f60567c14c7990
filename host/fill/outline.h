// Outline indexes shared by the fill engines: the segment list of a closed
// outline (rings combined even-odd), a uniform segment grid for nearest-edge
// queries, horizontal bands for the inside test, and a grid of placed items.
// One implementation; each engine owns its own instances and rebuilds them
// at the start of every run. Nothing here is thread-aware or re-entrant.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/portable/cell_lists.h"
#include "engine/portable/geom_types.h"
#include "engine/portable/geometry.h"

namespace qkfill {

// The shared geometry values; rings are closed implicitly (no repeated
// closing point).
using qne::Ring;
using qne::Vertex;
using OutlineSegment = qne::Segment;
using qne::CellIndex;
using qne::SegmentDistance;
using qne::TruncClamp;

// Uniform square cells over the outline's box; cell i = row * cols + column
// lists segmentIds[cellStart[i]] .. segmentIds[cellStart[i + 1] - 1].
struct SegmentGrid : qne::CellGrid {
    std::vector<int32_t> cellStart;
    std::vector<int32_t> segmentIds;
};

// Horizontal bands over the outline's height, same compressed layout.
struct BandIndex {
    double originY = 0.0;
    double bandHeight = 1.0;
    int32_t bands = 1;
    std::vector<int32_t> bandStart;
    std::vector<int32_t> segmentIds;
};

// Items already placed, linked per cell (newest first). Item numbers index
// the owning engine's result list; the grid keeps no coordinates.
struct PlacedItemGrid : qne::CellGrid {
    std::vector<int32_t> head;
    std::vector<int32_t> next;
};

// The outline fields an engine holds. A default-constructed value is the
// state after the engine's Begin.
struct Outline {
    std::vector<OutlineSegment> segments;
    qne::Box box = qne::kZeroBox;  // of the segments' ends
    double area = 0.0;    // even-odd area (holes subtract whatever their winding)
    double length = 0.0;  // total segment length, closing segments included
    SegmentGrid grid;
    BandIndex bands;
};

// Whether the segment crosses the line at height y by the inside test's
// half-open rule, and where (xi, set only then).
inline bool RowCrossing(const OutlineSegment& s, double y, double& xi) {
    if ((y >= s.y0) == (y >= s.y1)) {
        return false;
    }
    xi = s.x0 + (y - s.y0) / (s.y1 - s.y0) * (s.x1 - s.x0);
    return true;
}

// The nearest-edge query visits square rings of cells around the point's
// cell, ring 0 .. NearestSearchLastRing, and stops before ring k once the
// best distance found no longer exceeds k - 1 cells.
inline int64_t NearestSearchLastRing(const SegmentGrid& g, double cap) {
    return TruncClamp(cap / g.cell, -3, g.cols > g.rows ? g.cols : g.rows) + 2;
}

inline bool NearestSearchStopsBefore(const SegmentGrid& g, int64_t ring, double best) {
    return ring >= 1 && best <= static_cast<double>(ring - 1) * g.cell;
}

// Area covered by the rings under the even-odd rule, for rings that do not
// cross each other: each ring's area counts with the sign of its nesting
// depth (outer +, hole -, island in a hole +), so the result agrees with
// PointInOutline whichever way the rings run.
double EvenOddArea(const std::vector<Ring>& rings);

// Fills the segments (the first of each ring is its closing segment), box,
// length, both indexes and the area. Rings of fewer than 2 points give no
// segments.
void BuildOutline(Outline& outline, const std::vector<Ring>& rings);

void BuildSegmentGrid(SegmentGrid& grid, const std::vector<OutlineSegment>& segments,
                      double minX, double minY, double maxX, double maxY);

void BuildBandIndex(BandIndex& bandIndex, const std::vector<OutlineSegment>& segments,
                    double minY, double maxY);

// Distance from (x, y) to the nearest segment. Exact when that segment lies
// within cap; otherwise some value in (cap, cap + 1] (cap + 1 with no
// segments), which callers must not read as a distance.
double NearestEdgeDistance(const Outline& outline, double x, double y, double cap);
// The same distance, with the segment it was measured to (an index into
// outline.segments, -1 when none was); only one within cap is sure to be
// the nearest.
double NearestEdge(const Outline& outline, double x, double y, double cap, int32_t& segment);

// Even-odd inside test over all rings, half-open in y (left and bottom
// edges of a square count as inside, right and top as outside).
bool PointInOutline(const Outline& outline, double x, double y);

// The frame of an item grid over the box: cell side at least
// sqrt(box area / divisor) and at least minCell.
qne::CellGrid PlacedItemFrame(double minX, double minY, double maxX, double maxY, double divisor, double minCell);

// Empties the grid and sizes it as PlacedItemFrame does.
void InitPlacedItemGrid(PlacedItemGrid& grid, double minX, double minY, double maxX, double maxY,
                        double divisor, double minCell);

// Links item number `item` into the cell holding (x, y); points outside the
// box land in the border cells.
void InsertPlacedItem(PlacedItemGrid& grid, int32_t item, double x, double y);

// Column and row of the cell holding (x, y), clamped into the grid.
void PlacedItemCell(const qne::CellGrid& grid, double x, double y, int32_t& column, int32_t& row);

// Visits every item linked in the cells up to k cells away (both ways) from
// the cell of (x, y): rows ascending, columns ascending, newest item first
// within a cell. visit(int32_t item) may return bool; false ends the walk,
// and the walk then returns false.
template <class Visit>
bool WalkPlacedItems(const PlacedItemGrid& grid, double x, double y, int32_t k, Visit&& visit) {
    if (grid.head.empty() || k < 0 || grid.cols < 1 || grid.rows < 1 ||
        static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows) != grid.head.size()) {
        return true;
    }
    int32_t column = 0;
    int32_t row = 0;
    PlacedItemCell(grid, x, y, column, row);
    // Cells beyond the grid hold nothing, so a wider k adds no work.
    const int64_t kk = k;
    const int64_t r0 = row - kk < 0 ? 0 : row - kk;
    const int64_t r1 = row + kk > grid.rows - 1 ? grid.rows - 1 : row + kk;
    const int64_t c0 = column - kk < 0 ? 0 : column - kk;
    const int64_t c1 = column + kk > grid.cols - 1 ? grid.cols - 1 : column + kk;
    const int64_t itemCount = static_cast<int64_t>(grid.next.size());
    for (int64_t r = r0; r <= r1; ++r) {
        for (int64_t c = c0; c <= c1; ++c) {
            int32_t item = grid.head[static_cast<std::size_t>(r * grid.cols + c)];
            int64_t guard = itemCount;  // a damaged chain cannot loop forever
            while (item >= 0 && item < itemCount && guard-- >= 0) {
                if constexpr (std::is_same_v<std::invoke_result_t<Visit&, int32_t>, bool>) {
                    if (!visit(item)) {
                        return false;
                    }
                } else {
                    visit(item);
                }
                item = grid.next[static_cast<std::size_t>(item)];
            }
        }
    }
    return true;
}

}  // namespace qkfill
