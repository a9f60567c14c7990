// Grids of square cells: the frame, the conversion of computed doubles to
// indexes and counts, and items listed per cell in compressed rows: cell c
// lists items[start[c]] .. items[start[c + 1] - 1], item numbers ascending.
// Each grid keeps its own sizing and its own rule for which cells an item
// belongs to; the fill is this one: count, sum, then write in item order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qne {

// int(v) truncated towards zero, then clamped into lo .. hi; NaN gives lo.
// Every conversion of a computed double to an index or a count goes
// through here.
inline int64_t TruncClamp(double v, int64_t lo, int64_t hi) {
    if (!(v > static_cast<double>(lo))) {
        return lo;
    }
    if (v >= static_cast<double>(hi)) {
        return hi;
    }
    return static_cast<int64_t>(v);
}

// Cell (or band) number of the scaled offset v among count cells.
inline int32_t CellIndex(double v, int32_t count) { return static_cast<int32_t>(TruncClamp(v, 0, count - 1)); }

// The frame of a uniform grid of square cells: the lower-left corner, the
// side of a cell and the counts; cell i = row * cols + column.
struct CellGrid {
    double originX = 0.0;
    double originY = 0.0;
    double cell = 1.0;
    int32_t cols = 1;
    int32_t rows = 1;
};

// forCells(i, visit) calls visit(cell) once for each cell item i belongs
// to, the same cells on every call. Start and Item are integer types wide
// enough for the entry count and the item numbers.
template <class Start, class Item, class ForCells>
void FillCellLists(std::size_t cellCount, std::size_t itemCount, ForCells&& forCells, std::vector<Start>& start,
                   std::vector<Item>& items) {
    start.assign(cellCount + 1, 0);
    for (std::size_t i = 0; i < itemCount; ++i) forCells(i, [&](std::size_t c) { ++start[c + 1]; });
    for (std::size_t c = 0; c < cellCount; ++c) start[c + 1] += start[c];
    items.assign(static_cast<std::size_t>(start[cellCount]), Item{});
    std::vector<Start> cursor(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < itemCount; ++i)
        forCells(i, [&](std::size_t c) { items[static_cast<std::size_t>(cursor[c]++)] = static_cast<Item>(i); });
}

}  // namespace qne
