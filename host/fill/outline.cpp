// Outline indexes and queries shared by the fill engines.
#include "host/fill/outline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qkfill {

namespace {

// Segment numbers are int32; stop well before they could wrap.
constexpr std::size_t kMaxSegments = std::size_t{1} << 30;
// Entries an index may hold before its cells are coarsened. A pathological
// outline (many long segments crossing the whole box) would otherwise need
// segments x cells entries; coarser cells answer every query the same.
constexpr int64_t kMinEntryBudget = int64_t{1} << 26;
// Item-grid cells: bounds the grid of a needle-thin box, where the cell
// side from the area alone would give billions of cells along its length.
constexpr double kItemGridSpan = 4.0e6;
constexpr std::size_t kMaxItemCells = std::size_t{1} << 25;
// Rings within this many millimetres of the origin have their area summed
// as it always was.
constexpr double kPlainSumReach = 65536.0;

int64_t EntryBudget(std::size_t segmentCount) {
    const int64_t scaled = static_cast<int64_t>(std::min<std::size_t>(segmentCount, kMaxSegments)) * 4;
    return std::min<int64_t>(std::max(kMinEntryBudget, scaled), std::numeric_limits<int32_t>::max() - 1);
}

bool OnSegment(const OutlineSegment& s, double x, double y) {
    const double cross = (s.x1 - s.x0) * (y - s.y0) - (s.y1 - s.y0) * (x - s.x0);
    return cross == 0.0 && x >= std::min(s.x0, s.x1) && x <= std::max(s.x0, s.x1) && y >= std::min(s.y0, s.y1) &&
           y <= std::max(s.y0, s.y1);
}

// Rings other than `self` whose boundary passes exactly through (x, y).
// Such a segment's box holds the point, so it is listed in the point's cell.
void RingsThrough(const Outline& o, const std::vector<int32_t>& ringOf, int32_t self, double x, double y,
                  std::vector<int32_t>& out) {
    out.clear();
    const SegmentGrid& g = o.grid;
    const int32_t c = CellIndex((x - g.originX) / g.cell, g.cols);
    const int32_t r = CellIndex((y - g.originY) / g.cell, g.rows);
    const std::size_t i = static_cast<std::size_t>(r) * g.cols + c;
    for (int32_t k = g.cellStart[i]; k < g.cellStart[i + 1]; ++k) {
        const int32_t seg = g.segmentIds[static_cast<std::size_t>(k)];
        const int32_t ring = ringOf[static_cast<std::size_t>(seg)];
        if (ring != self && OnSegment(o.segments[static_cast<std::size_t>(seg)], x, y) &&
            std::find(out.begin(), out.end(), ring) == out.end()) {
            out.push_back(ring);
        }
    }
}

// Crossing parity at (x, y) by the half-open rule over the point's band:
// of the rings in `set` when onlySet, else of every ring but `self` and those
// in `set`.
bool CrossingParity(const Outline& o, const std::vector<int32_t>& ringOf, int32_t self,
                    const std::vector<int32_t>& set, bool onlySet, double x, double y) {
    if (x < o.box.minX || x > o.box.maxX || y < o.box.minY || y > o.box.maxY) {
        return false;
    }
    const BandIndex& b = o.bands;
    const int32_t band = CellIndex((y - b.originY) / b.bandHeight, b.bands);
    bool odd = false;
    for (int32_t k = b.bandStart[static_cast<std::size_t>(band)]; k < b.bandStart[static_cast<std::size_t>(band) + 1];
         ++k) {
        const int32_t seg = b.segmentIds[static_cast<std::size_t>(k)];
        const int32_t ring = ringOf[static_cast<std::size_t>(seg)];
        const bool listed = std::find(set.begin(), set.end(), ring) != set.end();
        if (onlySet ? !listed : (ring == self || listed)) {
            continue;
        }
        double xi = 0.0;
        if (RowCrossing(o.segments[static_cast<std::size_t>(seg)], y, xi) && xi > x) {
            odd = !odd;
        }
    }
    return odd;
}

// Signed area of one ring, 0 below three points. Summed from the closing
// pair (last vertex to first), as the outline's segments run: the areas
// the engines report and the coverage keep the bits they have always had.
// Far from the origin the products of that sum lose the ring's own digits
// (at 1e9 mm a 150 x 200 mm ring came out 29952 mm2), so a ring that
// reaches beyond kPlainSumReach is summed about its first vertex instead.
double RingSignedArea(const Ring& ring) {
    const std::size_t n = ring.size();
    if (n < 3) {
        return 0.0;
    }
    const bool far = std::any_of(ring.begin(), ring.end(), [](const Vertex& p) {
        return std::fabs(p.x) > kPlainSumReach || std::fabs(p.y) > kPlainSumReach;
    });
    if (!far) {
        return qne::ShoelaceSum(ring.data(), n, n - 1) * 0.5;
    }
    Ring local(n);
    for (std::size_t i = 0; i < n; ++i) {
        local[i] = {ring[i].x - ring[0].x, ring[i].y - ring[0].y};
    }
    return qne::ShoelaceSum(local.data(), n, n - 1) * 0.5;
}

// Even-odd area from the built indexes: each ring's area counts with the
// parity of the rings around it (rings assumed not to cross). Whether ring
// j is around ring i is asked at the first vertex of i, then edge midpoint,
// that does not lie on j's boundary (a point on it says nothing); one band
// scan answers for every ring at once, later points only for the rings the
// earlier ones touched. A ring lying wholly on another counts as inside it
// when listed after it, so a doubled ring cancels as the inside test has it.
double NestedArea(const Outline& o, const std::vector<Ring>& rings, const std::vector<int32_t>& ringOf) {
    double total = 0.0;
    std::vector<int32_t> through;
    std::vector<int32_t> open;
    std::vector<int32_t> ask;
    std::vector<int32_t> still;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const Ring& ring = rings[i];
        const double a = std::fabs(RingSignedArea(ring));
        if (!(a > 0.0)) {
            continue;
        }
        const int32_t self = static_cast<int32_t>(i);
        const std::size_t n = ring.size();
        bool odd = false;
        for (std::size_t k = 0; k < 2 * n; ++k) {
            Vertex p = ring[k % n];
            if (k >= n) {
                const Vertex& q = ring[(k + n - 1) % n];
                p = {q.x * 0.5 + p.x * 0.5, q.y * 0.5 + p.y * 0.5};
            }
            RingsThrough(o, ringOf, self, p.x, p.y, through);
            if (k == 0) {
                odd = CrossingParity(o, ringOf, self, through, false, p.x, p.y);
                open = through;
            } else {
                ask.clear();
                still.clear();
                for (int32_t j : open) {
                    (std::find(through.begin(), through.end(), j) == through.end() ? ask : still).push_back(j);
                }
                if (!ask.empty()) {
                    odd = odd != CrossingParity(o, ringOf, self, ask, true, p.x, p.y);
                }
                open.swap(still);
            }
            if (open.empty()) {
                break;
            }
        }
        for (int32_t j : open) {
            odd = odd != (j < self);
        }
        total += odd ? -a : a;
    }
    return std::fabs(total);
}

void MeasureSegment(const std::vector<OutlineSegment>& segments, int32_t id, double x, double y, double& best,
                    int32_t& nearest) {
    const double d = SegmentDistance(segments[static_cast<std::size_t>(id)], x, y);
    if (d < best) {
        best = d;
        nearest = id;
    }
}

}  // namespace

double EvenOddArea(const std::vector<Ring>& rings) {
    Outline o;
    BuildOutline(o, rings);
    return o.area;
}

void BuildOutline(Outline& outline, const std::vector<Ring>& rings) {
    outline.segments.clear();
    std::vector<int32_t> ringOf;  // ring number of each segment
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const Ring& ring = rings[r];
        const std::size_t n = ring.size();
        if (n < 2) {
            continue;
        }
        for (std::size_t i = 0; i < n && outline.segments.size() < kMaxSegments; ++i) {
            const Vertex& a = ring[(i + n - 1) % n];
            const Vertex& b = ring[i];
            outline.segments.push_back({a.x, a.y, b.x, b.y});
            ringOf.push_back(static_cast<int32_t>(r));
        }
    }

    outline.box = qne::kZeroBox;
    outline.length = 0.0;
    if (!outline.segments.empty()) {
        const OutlineSegment& first = outline.segments[0];
        outline.box = {first.x0, first.y0, first.x0, first.y0};
        for (const OutlineSegment& s : outline.segments) {
            outline.box.Widen(s.x0, s.y0);
            outline.box.Widen(s.x1, s.y1);
            const double dx = s.x1 - s.x0;
            const double dy = s.y1 - s.y0;
            outline.length += std::sqrt(dx * dx + dy * dy);
        }
    }

    BuildSegmentGrid(outline.grid, outline.segments, outline.box.minX, outline.box.minY, outline.box.maxX,
                     outline.box.maxY);
    BuildBandIndex(outline.bands, outline.segments, outline.box.minY, outline.box.maxY);
    // The indexes answer the nesting questions the area needs.
    outline.area = NestedArea(outline, rings, ringOf);
}

void BuildSegmentGrid(SegmentGrid& grid, const std::vector<OutlineSegment>& segments,
                      double minX, double minY, double maxX, double maxY) {
    const double w = std::max(maxX - minX, 1e-9);
    const double h = std::max(maxY - minY, 1e-9);
    const double n = static_cast<double>(std::max<std::size_t>(segments.size(), 1));
    double s = std::sqrt(w * h / n);
    if (!(s > 0.0)) {
        s = 1.0;
    }
    const int64_t cw = TruncClamp(w / s, 0, 1023) + 1;
    const int64_t ch = TruncClamp(h / s, 0, 1023) + 1;
    double cell = std::max(w / static_cast<double>(cw), h / static_cast<double>(ch));
    if (!(cell > 0.0)) {
        cell = 1.0;
    }
    grid.originX = minX;
    grid.originY = minY;

    struct Span {
        int32_t c0, c1, r0, r1;
    };
    std::vector<Span> spans(segments.size());
    const int64_t budget = EntryBudget(segments.size());
    int64_t entries = 0;
    for (;;) {
        grid.cell = cell;
        grid.cols = static_cast<int32_t>(TruncClamp(w / cell, 0, 1024) + 1);
        grid.rows = static_cast<int32_t>(TruncClamp(h / cell, 0, 1024) + 1);
        entries = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const OutlineSegment& sg = segments[i];
            Span& sp = spans[i];
            sp.c0 = CellIndex((std::min(sg.x0, sg.x1) - grid.originX) / cell, grid.cols);
            sp.c1 = CellIndex((std::max(sg.x0, sg.x1) - grid.originX) / cell, grid.cols);
            sp.r0 = CellIndex((std::min(sg.y0, sg.y1) - grid.originY) / cell, grid.rows);
            sp.r1 = CellIndex((std::max(sg.y0, sg.y1) - grid.originY) / cell, grid.rows);
            entries += int64_t{sp.c1 - sp.c0 + 1} * int64_t{sp.r1 - sp.r0 + 1};
        }
        if (entries <= budget || (grid.cols == 1 && grid.rows == 1)) {
            break;
        }
        cell *= 2.0;
    }

    const std::size_t cellCount = static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows);
    const auto forCells = [&](std::size_t i, auto&& visit) {
        const Span& sp = spans[i];
        for (int32_t r = sp.r0; r <= sp.r1; ++r) {
            for (int32_t c = sp.c0; c <= sp.c1; ++c) {
                visit(static_cast<std::size_t>(r) * grid.cols + c);
            }
        }
    };
    qne::FillCellLists(cellCount, spans.size(), forCells, grid.cellStart, grid.segmentIds);
}

void BuildBandIndex(BandIndex& bandIndex, const std::vector<OutlineSegment>& segments,
                    double minY, double maxY) {
    const double n = static_cast<double>(std::max<std::size_t>(segments.size(), 1));
    int64_t bands = 2 * TruncClamp(std::sqrt(n), 0, 4096) + 1;
    bands = std::clamp<int64_t>(bands, 1, 4096);
    const double height = std::max(maxY - minY, 1e-9);
    bandIndex.originY = minY;

    struct Span {
        int32_t b0, b1;
    };
    std::vector<Span> spans(segments.size());
    const int64_t budget = EntryBudget(segments.size());
    int64_t entries = 0;
    for (;;) {
        bandIndex.bands = static_cast<int32_t>(bands);
        double bh = height / static_cast<double>(bands);
        if (!(bh > 0.0)) {
            bh = 1.0;
        }
        bandIndex.bandHeight = bh;
        entries = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const OutlineSegment& sg = segments[i];
            spans[i].b0 = CellIndex((std::min(sg.y0, sg.y1) - minY) / bh, bandIndex.bands);
            spans[i].b1 = CellIndex((std::max(sg.y0, sg.y1) - minY) / bh, bandIndex.bands);
            entries += spans[i].b1 - spans[i].b0 + 1;
        }
        if (entries <= budget || bands == 1) {
            break;
        }
        bands = std::max<int64_t>(1, bands / 2);
    }

    const auto forBands = [&](std::size_t i, auto&& visit) {
        for (int32_t b = spans[i].b0; b <= spans[i].b1; ++b) {
            visit(static_cast<std::size_t>(b));
        }
    };
    qne::FillCellLists(static_cast<std::size_t>(bandIndex.bands), spans.size(), forBands, bandIndex.bandStart,
                       bandIndex.segmentIds);
}

double NearestEdgeDistance(const Outline& outline, double x, double y, double cap) {
    int32_t segment = -1;
    return NearestEdge(outline, x, y, cap, segment);
}

double NearestEdge(const Outline& outline, double x, double y, double cap, int32_t& segment) {
    segment = -1;
    double best = cap + 1.0;
    const SegmentGrid& g = outline.grid;
    const std::size_t cellCount = static_cast<std::size_t>(g.cols) * static_cast<std::size_t>(g.rows);
    if (outline.segments.empty() || g.cols < 1 || g.rows < 1 || g.cellStart.size() != cellCount + 1) {
        return best;
    }
    const int32_t cx = CellIndex((x - g.originX) / g.cell, g.cols);
    const int32_t cy = CellIndex((y - g.originY) / g.cell, g.rows);
    // Rings past the grid's far side hold no cells, so they end the search too.
    const int64_t lastRing = NearestSearchLastRing(g, cap);

    auto visitCell = [&](int64_t c, int64_t r) {
        const std::size_t i = static_cast<std::size_t>(r * g.cols + c);
        for (int32_t k = g.cellStart[i]; k < g.cellStart[i + 1]; ++k) {
            MeasureSegment(outline.segments, g.segmentIds[static_cast<std::size_t>(k)], x, y, best, segment);
        }
    };

    for (int64_t ring = 0; ring <= lastRing; ++ring) {
        if (NearestSearchStopsBefore(g, ring, best)) {
            break;
        }
        const int64_t rowLo = cy - ring;
        const int64_t rowHi = cy + ring;
        const int64_t colLo = cx - ring;
        const int64_t colHi = cx + ring;
        for (int64_t r = std::max<int64_t>(rowLo, 0); r <= std::min<int64_t>(rowHi, g.rows - 1); ++r) {
            if (r == rowLo || r == rowHi) {
                for (int64_t c = std::max<int64_t>(colLo, 0); c <= std::min<int64_t>(colHi, g.cols - 1); ++c) {
                    visitCell(c, r);
                }
            } else {
                if (colLo >= 0) {
                    visitCell(colLo, r);
                }
                if (colHi <= g.cols - 1) {
                    visitCell(colHi, r);
                }
            }
        }
    }
    return best;
}

bool PointInOutline(const Outline& outline, double x, double y) {
    if (x < outline.box.minX || x > outline.box.maxX || y < outline.box.minY || y > outline.box.maxY) {
        return false;
    }
    const BandIndex& b = outline.bands;
    if (b.bands < 1 || b.bandStart.size() != static_cast<std::size_t>(b.bands) + 1) {
        return false;
    }
    const int32_t band = CellIndex((y - b.originY) / b.bandHeight, b.bands);
    bool inside = false;
    for (int32_t k = b.bandStart[static_cast<std::size_t>(band)]; k < b.bandStart[static_cast<std::size_t>(band) + 1];
         ++k) {
        const OutlineSegment& s = outline.segments[static_cast<std::size_t>(b.segmentIds[static_cast<std::size_t>(k)])];
        double xi = 0.0;
        if (RowCrossing(s, y, xi) && xi > x) {
            inside = !inside;
        }
    }
    return inside;
}

qne::CellGrid PlacedItemFrame(double minX, double minY, double maxX, double maxY, double divisor, double minCell) {
    const double w = std::max(maxX - minX, 1e-9);
    const double h = std::max(maxY - minY, 1e-9);
    double cell = std::max(std::sqrt(w * h / divisor), minCell);
    if (!(cell > 0.0)) {
        cell = 1.0;
    }
    // Larger cells find the same neighbours (the walk's reach is counted in
    // cells), so bounding the count changes no result.
    cell = std::max(cell, (w + h) / kItemGridSpan);
    qne::CellGrid frame;
    for (;;) {
        frame.cols = static_cast<int32_t>(TruncClamp(w / cell, 0, int64_t{1} << 24) + 1);
        frame.rows = static_cast<int32_t>(TruncClamp(h / cell, 0, int64_t{1} << 24) + 1);
        if (static_cast<std::size_t>(frame.cols) * static_cast<std::size_t>(frame.rows) <= kMaxItemCells) {
            break;
        }
        cell *= 2.0;
    }
    frame.cell = cell;
    frame.originX = minX;
    frame.originY = minY;
    return frame;
}

void InitPlacedItemGrid(PlacedItemGrid& grid, double minX, double minY, double maxX, double maxY,
                        double divisor, double minCell) {
    static_cast<qne::CellGrid&>(grid) = PlacedItemFrame(minX, minY, maxX, maxY, divisor, minCell);
    grid.head.assign(static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows), -1);
    grid.next.clear();
}

void PlacedItemCell(const qne::CellGrid& grid, double x, double y, int32_t& column, int32_t& row) {
    column = CellIndex((x - grid.originX) / grid.cell, std::max(grid.cols, 1));
    row = CellIndex((y - grid.originY) / grid.cell, std::max(grid.rows, 1));
}

void InsertPlacedItem(PlacedItemGrid& grid, int32_t item, double x, double y) {
    if (item < 0 || grid.cols < 1 || grid.rows < 1 ||
        grid.head.size() != static_cast<std::size_t>(grid.cols) * static_cast<std::size_t>(grid.rows)) {
        return;
    }
    int32_t column = 0;
    int32_t row = 0;
    PlacedItemCell(grid, x, y, column, row);
    const std::size_t i = static_cast<std::size_t>(row) * grid.cols + column;
    if (grid.next.size() < static_cast<std::size_t>(item) + 1) {
        grid.next.resize(static_cast<std::size_t>(item) + 1, -1);
    }
    grid.next[static_cast<std::size_t>(item)] = grid.head[i];
    grid.head[i] = item;
}

}  // namespace qkfill
