// Rhinestones engine: state, setters, the run, and the row modes (signed
// distance field, marching squares, stones spaced along each contour).
#include "host/fill/rhinestone.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "host/fill/kept_on_fault.h"
#include "host/fill/rhinestone_spacing.h"

namespace qkfill {

namespace {

// This is 180 / pi; it turns the Atan2 result for a stone's direction into degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
// The field cell is sqrt(w * h / 4e6), so the box holds about four million cells. For example, a
// 200 x 100 mm box gives sqrt(20000 / 4e6) = 0.0707 mm before the stone-based floor applies.
constexpr double kFieldCellDivisor = 4000000.0;
// The stone grid cell is sqrt(w * h / 1e6). For example, a 200 x 100 mm box gives about 0.141 mm.
// The same divisor goes to InitPlacedItemGrid.
constexpr double kStoneGridDivisor = 1000000.0;
// This is the row limit in until-full mode. Such runs end earlier, when a row adds no stone or the
// offset passes the field's limit.
constexpr int32_t kModeRowsUntilFull = 1048576;
// A needle-thin box gets a field of millions of cells along its length; past
// this many nodes the cells grow instead (no ordinary outline comes near).
constexpr double kMaxFieldNodes = 16777216.0;
constexpr int32_t kFieldBlock = 16;  // cells per side of a marching-squares block
// A node is split while it holds more than this many segments. A leaf holds 1 to 4.
constexpr int32_t kBvhLeaf = 4;
constexpr double kMaxExtent = 1e15;  // mm
// A stone pushed off one edge may come near another in a narrow place; after
// this many pushes it is dropped.
constexpr int kMaxClearancePushes = 3;

// Stored as a float; a distance beyond the float range (an outline far
// larger than any drawing) is clamped in double first.
float FieldValue(double d) {
    // A NaN passes both comparisons and stays NaN after the cast.
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(d > kMax ? kMax : (d < -kMax ? -kMax : d));
}

// Bounding-volume tree over the outline's segments for exact nearest-segment
// queries: the field's deep nodes would otherwise scan most of the segment
// grid each. Its shape never matters to a result, only to the time.
class SegmentTree {
public:
    // The tree is built with an explicit stack instead of recursion. nth_element permutes order_
    // so that each node owns one contiguous range of it. The midpoints use x0 * 0.5 + x1 * 0.5,
    // which cannot overflow where x0 + x1 could.
    explicit SegmentTree(const std::vector<OutlineSegment>& segments) : segments_(segments) {
        const int32_t n = static_cast<int32_t>(segments.size());
        order_.resize(static_cast<std::size_t>(n));
        std::vector<double> cx(static_cast<std::size_t>(n)), cy(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            const OutlineSegment& s = segments[static_cast<std::size_t>(i)];
            order_[static_cast<std::size_t>(i)] = i;
            cx[static_cast<std::size_t>(i)] = s.x0 * 0.5 + s.x1 * 0.5;
            cy[static_cast<std::size_t>(i)] = s.y0 * 0.5 + s.y1 * 0.5;
        }
        // With no segments there are no nodes, and Nearest returns +infinity at once.
        if (n == 0) {
            return;
        }
        // This reserve is only an estimate of the node count; push_back still grows the vector if
        // it falls short.
        nodes_.reserve(static_cast<std::size_t>(n / kBvhLeaf * 2 + 2));
        // The root covers all n segments. Its box is filled in when it is popped.
        nodes_.push_back(Node{0, 0, 0, 0, 0, n, -1});
        std::vector<int32_t> pending{0};
        while (!pending.empty()) {
            const int32_t ni = pending.back();
            pending.pop_back();
            const int32_t b = nodes_[static_cast<std::size_t>(ni)].first;
            const int32_t en = b + nodes_[static_cast<std::size_t>(ni)].count;
            constexpr double kInf = std::numeric_limits<double>::infinity();
            // Both boxes start inverted (min at +inf, max at -inf), so the first Widen sets them.
            qne::Box box{kInf, kInf, -kInf, -kInf};
            qne::Box centres = box;
            for (int32_t k = b; k < en; ++k) {
                const auto si = static_cast<std::size_t>(order_[static_cast<std::size_t>(k)]);
                const OutlineSegment& s = segments[si];
                box.Widen(s.x0, s.y0);
                box.Widen(s.x1, s.y1);
                centres.Widen(cx[si], cy[si]);
            }
            Node& node = nodes_[static_cast<std::size_t>(ni)];
            node.minX = box.minX;
            node.minY = box.minY;
            node.maxX = box.maxX;
            node.maxY = box.maxY;
            // A small range stays a leaf: count > 0 and child -1.
            if (en - b <= kBvhLeaf) {
                continue;
            }
            // Median split on the longer side of the centre box: depth stays
            // log2(n) even when all centres coincide.
            const std::vector<double>& key = (centres.maxX - centres.minX >= centres.maxY - centres.minY) ? cx : cy;
            // For example, a range of 10 splits 5 and 5, and a range of 9 splits 4 and 5.
            const int32_t mid = b + (en - b) / 2;
            std::nth_element(order_.begin() + b, order_.begin() + mid, order_.begin() + en,
                             [&key](int32_t a, int32_t c) {
                                 const double ka = key[static_cast<std::size_t>(a)];
                                 const double kc = key[static_cast<std::size_t>(c)];
                                 // Ties are broken by segment id, which makes this a strict total
                                 // order even when many centres share a key.
                                 return ka < kc || (ka == kc && a < c);
                             });
            const int32_t left = static_cast<int32_t>(nodes_.size());
            nodes_[static_cast<std::size_t>(ni)].child = left;
            // A count of 0 with child >= 0 marks an interior node. Nearest tests only child < 0 to
            // find a leaf.
            nodes_[static_cast<std::size_t>(ni)].count = 0;
            nodes_.push_back(Node{0, 0, 0, 0, b, mid - b, -1});
            nodes_.push_back(Node{0, 0, 0, 0, mid, en - mid, -1});
            pending.push_back(left);
            pending.push_back(left + 1);
        }
    }

    // Smallest segment distance from (x, y) when one lies within bound
    // (seg set), else +infinity and seg -1. Every segment that could beat
    // the best found is measured, so the value is the exact minimum. `hint`
    // (a segment likely near) only tightens the search early.
    double Nearest(double x, double y, double bound, int32_t hint, int32_t& seg) {
        seg = -1;
        double best = std::numeric_limits<double>::infinity();
        if (nodes_.empty()) {
            return best;
        }
        // Box tests allow for the rounding of the measure; a looser test
        // only measures more.
        const double slack = 1e-9 * (1.0 + std::fabs(x) + std::fabs(y));
        // The hint is measured first so that best starts small, and the box test then discards
        // more nodes from the start.
        if (hint >= 0) {
            const double d = SegmentDistance(segments_[static_cast<std::size_t>(hint)], x, y);
            if (d <= bound + slack) {
                best = d;
                seg = hint;
            }
        }
        stack_.clear();
        stack_.push_back(0);
        while (!stack_.empty()) {
            const Node& node = nodes_[static_cast<std::size_t>(stack_.back())];
            stack_.pop_back();
            // A node is pruned when its box is farther than both the best found and the bound.
            const double reach = std::min(best, bound) + slack;
            if (BoxDistance2(node, x, y) > reach * reach) {
                continue;
            }
            if (node.child < 0) {
                for (int32_t k = node.first; k < node.first + node.count; ++k) {
                    const int32_t si = order_[static_cast<std::size_t>(k)];
                    const double d = SegmentDistance(segments_[static_cast<std::size_t>(si)], x, y);
                    // The strict < keeps the first segment among equal distances. Because the hint
                    // is measured first, it wins a tie.
                    if (d < best && d <= bound + slack) {
                        best = d;
                        seg = si;
                    }
                }
                continue;
            }
            const Node& a = nodes_[static_cast<std::size_t>(node.child)];
            const Node& b = nodes_[static_cast<std::size_t>(node.child + 1)];
            // Nearer child on top, so it is searched first.
            if (BoxDistance2(a, x, y) <= BoxDistance2(b, x, y)) {
                stack_.push_back(node.child + 1);
                stack_.push_back(node.child);
            } else {
                stack_.push_back(node.child);
                stack_.push_back(node.child + 1);
            }
        }
        return best;
    }

private:
    struct Node {
        double minX, minY, maxX, maxY;
        int32_t first, count;  // segments order_[first .. first + count - 1] of a leaf
        int32_t child;         // first of two children, -1 for a leaf
    };

    // This is the squared distance from the point to the box, and 0 when the point is inside. For
    // example, for x in 0..2 and a point at x = 5, dx = 3.
    static double BoxDistance2(const Node& n, double x, double y) {
        const double dx = std::max({n.minX - x, x - n.maxX, 0.0});
        const double dy = std::max({n.minY - y, y - n.maxY, 0.0});
        return dx * dx + dy * dy;
    }

    // This is held by reference, so the tree must not outlive the segment vector. In
    // BuildDistanceField it is a local, and the outline's segments outlive it.
    const std::vector<OutlineSegment>& segments_;
    std::vector<int32_t> order_;
    std::vector<Node> nodes_;
    // The stack is kept between queries so that each query does not allocate again.
    std::vector<int32_t> stack_;
};

// An inclusive range of columns c0..c1 and rows r0..r1.
struct CellRect {
    int32_t c0, c1, r0, r1;
};

// Cells of the segment grid that list each segment, read from the grid
// itself, so the ring of the grid search that meets a segment is known.
std::vector<CellRect> SegmentCells(const SegmentGrid& g, std::size_t segmentCount) {
    // Each rectangle starts inverted. A segment that no cell lists keeps c1 = -1, which
    // BuildDistanceField tests before trusting the rectangle.
    std::vector<CellRect> rects(
        segmentCount, CellRect{std::numeric_limits<int32_t>::max(), -1, std::numeric_limits<int32_t>::max(), -1});
    for (int32_t r = 0; r < g.rows; ++r) {
        for (int32_t c = 0; c < g.cols; ++c) {
            const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(g.cols) + c;
            // Cell i lists segmentIds[cellStart[i] .. cellStart[i + 1] - 1]. GridUsable checks the
            // length this needs.
            for (int32_t k = g.cellStart[i]; k < g.cellStart[i + 1]; ++k) {
                const int32_t s = g.segmentIds[static_cast<std::size_t>(k)];
                // An id outside the segment list is skipped, so rects is never indexed out of
                // range.
                if (s < 0 || static_cast<std::size_t>(s) >= segmentCount) {
                    continue;
                }
                CellRect& cr = rects[static_cast<std::size_t>(s)];
                cr.c0 = std::min(cr.c0, c);
                cr.c1 = std::max(cr.c1, c);
                cr.r0 = std::min(cr.r0, r);
                cr.r1 = std::max(cr.r1, r);
            }
        }
    }
    return rects;
}

bool GridUsable(const SegmentGrid& g) {
    return g.cols >= 1 && g.rows >= 1 &&
           g.cellStart.size() == static_cast<std::size_t>(g.cols) * static_cast<std::size_t>(g.rows) + 1;
}

bool BandsUsable(const BandIndex& b) {
    return b.bands >= 1 && b.bandStart.size() == static_cast<std::size_t>(b.bands) + 1;
}

// Crossings of the line at height y, as the inside test computes them, for
// every segment of the band the inside test would read; ascending.
void RowCrossings(const Outline& o, double y, std::vector<double>& xs) {
    xs.clear();
    const BandIndex& b = o.bands;
    const int32_t band = CellIndex((y - b.originY) / b.bandHeight, b.bands);
    for (int32_t k = b.bandStart[static_cast<std::size_t>(band)]; k < b.bandStart[static_cast<std::size_t>(band) + 1];
         ++k) {
        double xi = 0.0;
        if (RowCrossing(o.segments[static_cast<std::size_t>(b.segmentIds[static_cast<std::size_t>(k)])], y, xi)) {
            xs.push_back(xi);
        }
    }
    // The crossings are sorted so that BuildDistanceField can sweep a row from left to right,
    // counting the crossings it has passed.
    std::sort(xs.begin(), xs.end());
}

}  // namespace


// ---- state and setters ----------------------------------------------------------

RhinestoneEngine& TheRhinestones() {
    // A function-local static: one engine per process, built on the first call.
    static RhinestoneEngine engine;
    return engine;
}

void BeginRhinestones(RhinestoneEngine& e) {
    // Assigning a default engine clears the rings, results, field and options together; only begun
    // is then set.
    e = RhinestoneEngine{};
    e.begun = true;
}

void EndRhinestones(RhinestoneEngine& e) { e.begun = false; }

int32_t AddStoneRing(RhinestoneEngine& e, const double* xy, int32_t n) {
    // The ring is refused unless Begin has run, xy is non-null and at least 3 points are given.
    if (!e.begun || xy == nullptr || n < 3) {
        return -1;
    }
    Ring ring;
    ring.reserve(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // The points are interleaved as x, y pairs. The index is computed in size_t, so 2 * i
        // cannot overflow int32.
        const double x = xy[2 * static_cast<std::size_t>(i)];
        const double y = xy[2 * static_cast<std::size_t>(i) + 1];
        // A non-finite point would poison every index and quotient of the run.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return -1;
        }
        ring.push_back(Vertex{x, y});
    }
    // A repeated closing point is dropped. A square given as 5 points with the first repeated
    // keeps 4. Three points closed this way keep 2 and are refused below.
    if (ring.back().x == ring.front().x && ring.back().y == ring.front().y) {
        ring.pop_back();
    }
    // The count is bounded so that the returned index always fits in int32.
    if (ring.size() < 3 || e.rings.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    e.rings.push_back(std::move(ring));
    return static_cast<int32_t>(e.rings.size() - 1);
}

namespace {
// NaN, infinity, negative values and zero all become 0.
double NonNegative(double v) { return (std::isfinite(v) && v > 0.0) ? v : 0.0; }
}  // namespace

int32_t SetStone(RhinestoneEngine& e, double diameter, double gap, double rowGap, double hole) {
    // !(diameter > 0) also refuses NaN. When the diameter is refused, none of the four values
    // change.
    if (!e.begun || !(diameter > 0.0) || !std::isfinite(diameter)) {
        return 0;
    }
    e.diameter = diameter;
    e.gap = NonNegative(gap);
    e.rowGap = NonNegative(rowGap);
    e.hole = NonNegative(hole);
    return 1;
}

int32_t SetStoneLayout(RhinestoneEngine& e, uint32_t mode, int32_t rows, int32_t keepInside, double edgePad,
                       int32_t stagger, int32_t maxStones) {
    if (!e.begun) {
        return 0;
    }
    // Any mode above RST_MODE_EVEN_ROWS falls back to RST_MODE_UNTIL_FULL. Values at or below it
    // are kept as given.
    e.mode = mode > RST_MODE_EVEN_ROWS ? RST_MODE_UNTIL_FULL : static_cast<int32_t>(mode);
    e.rows = rows <= 0 ? 1 : rows;
    e.keepInside = keepInside != 0 ? 1 : 0;
    e.edgePad = NonNegative(edgePad);
    e.stagger = stagger != 0 ? 1 : 0;
    // A value of 0 or less, or one above RST_MAX_STONES, means the cap itself.
    e.maxStones = maxStones <= 0 || maxStones > RST_MAX_STONES ? RST_MAX_STONES : maxStones;
    return 1;
}

// ---- distance field ---------------------------------------------------------------

void BuildDistanceField(RhinestoneEngine& e, double limit) {
    // Builds a signed distance field on nodes spaced cell apart, starting two cells outside the
    // outline's box. A node's value is its distance to the nearest edge, positive inside and
    // negative outside. Rows later trace contours of this field at their offsets.
    const Outline& o = e.outline;
    DistanceField& f = e.field;
    // The 1e-9 floor keeps a flat box's cell size and divisions finite.
    const double w = std::max(o.box.maxX - o.box.minX, 1e-9);
    const double h = std::max(o.box.maxY - o.box.minY, 1e-9);
    const double p = e.diameter + e.rowGap;
    // The cell is the larger of the area-based size and a third of the smaller of pitch and
    // diameter. For example, a 200 x 100 box with diameter 3 and row gap 1 gives max(0.0707, 1) =
    // 1 mm.
    double cell = std::max(std::sqrt(h * w / kFieldCellDivisor), std::min(p, e.diameter) / 3.0);
    // A NaN, infinite or zero size falls back to 1 mm.
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        cell = 1.0;
    }
    // floor(w / cell) + 6 is the number of nodes per row (cols + 1 below). The cell doubles until
    // rows times columns of nodes fit the limit.
    while ((std::floor(w / cell) + 6.0) * (std::floor(h / cell) + 6.0) > kMaxFieldNodes) {
        cell *= 2.0;
    }
    f.cell = cell;
    // Adding 5 gives two margin cells on each side plus one for the remainder. For example, w =
    // 200 and cell = 1 give 205 cells, reaching 3 cells past maxX.
    f.cols = static_cast<int32_t>(TruncClamp(w / cell, 0, std::numeric_limits<int32_t>::max() - 8) + 5);
    f.rows = static_cast<int32_t>(TruncClamp(h / cell, 0, std::numeric_limits<int32_t>::max() - 8) + 5);
    f.originX = o.box.minX - 2.0 * cell;
    f.originY = o.box.minY - 2.0 * cell;
    const std::size_t nx = static_cast<std::size_t>(f.cols) + 1;
    const std::size_t ny = static_cast<std::size_t>(f.rows) + 1;
    f.values.assign(nx * ny, 0.0f);
    // Distances are asked for only up to cap: the largest offset a row traces (limit) plus two
    // cells.
    const double cap = 2.0 * cell + limit;

    const SegmentGrid& g = o.grid;
    if (o.segments.empty() || !GridUsable(g) || !BandsUsable(o.bands)) {
        // Nothing to accelerate: the queries answer at once.
        for (std::size_t j = 0; j < ny; ++j) {
            const double y = f.originY + static_cast<double>(j) * cell;
            for (std::size_t i = 0; i < nx; ++i) {
                const double x = f.originX + static_cast<double>(i) * cell;
                const double d = NearestEdgeDistance(o, x, y, cap);
                // The sign comes from the inside test, so nodes inside the outline hold positive
                // values.
                f.values[j * nx + i] = FieldValue(PointInOutline(o, x, y) ? d : -d);
            }
        }
        return;
    }

    // Each node's value is what the capped grid query would return. The
    // tree finds the nearest segment and its exact distance D; the query
    // returns D whenever its ring search reaches a cell listing that
    // segment before it may stop, and cap + 1 when D is at least cap + 1.
    // Any other node (a tie with a ring boundary, or a distance just past
    // the cap) asks the query itself.
    SegmentTree tree(o.segments);
    const std::vector<CellRect> rects = SegmentCells(g, o.segments.size());
    const double capPlus1 = cap + 1.0;
    // This is the last ring of cells the capped grid search would visit; a segment listed only
    // beyond it is never found by that search.
    const int64_t lastRing = NearestSearchLastRing(g, cap);
    std::vector<double> crossings;
    // The nearest segment of the previous row's first node seeds this row. Along a row, each
    // node's hint is its neighbour's segment, which is often its own.
    int32_t rowHint = -1;
    for (std::size_t j = 0; j < ny; ++j) {
        const double y = f.originY + static_cast<double>(j) * cell;
        // A row outside the box has no crossings, so every node on it is outside.
        const bool rowInBox = !(y < o.box.minY || y > o.box.maxY);
        if (rowInBox) {
            RowCrossings(o, y, crossings);
        } else {
            crossings.clear();
        }
        const int32_t cy = CellIndex((y - g.originY) / g.cell, g.rows);
        // For example, with crossings at 10 and 30: x = 20 passes 1, leaving 1 crossing to its
        // right (odd, inside); x = 40 leaves 0 (outside).
        std::size_t passed = 0;  // crossings at or left of x
        int32_t hint = rowHint;
        for (std::size_t i = 0; i < nx; ++i) {
            const double x = f.originX + static_cast<double>(i) * cell;
            while (passed < crossings.size() && crossings[passed] <= x) {
                ++passed;
            }
            const bool inside =
                rowInBox && !(x < o.box.minX || x > o.box.maxX) && ((crossings.size() - passed) % 2 == 1);
            int32_t seg = -1;
            const double nearest = tree.Nearest(x, y, capPlus1, hint, seg);
            // With no segment within cap + 1, the node takes cap + 1, as the capped query would.
            double d = capPlus1;
            if (seg >= 0 && nearest < capPlus1) {
                const CellRect& cr = rects[static_cast<std::size_t>(seg)];
                const int32_t cx = CellIndex((x - g.originX) / g.cell, g.cols);
                // The ring is the Chebyshev distance in cells from the node's cell to the
                // segment's cell rectangle. For example, a node at cell (5, 5) and a segment in
                // columns 8..9, rows 4..6 give ring 3.
                const int64_t ringX = std::max<int64_t>({0, int64_t{cr.c0} - cx, int64_t{cx} - cr.c1});
                const int64_t ringY = std::max<int64_t>({0, int64_t{cr.r0} - cy, int64_t{cy} - cr.r1});
                const int64_t ring = std::max(ringX, ringY);
                // c1 >= 0 means some cell lists the segment. Only then can the grid search have
                // met it.
                if (cr.c1 >= 0 && ring <= lastRing && !NearestSearchStopsBefore(g, ring, nearest)) {
                    d = nearest;
                } else {
                    d = NearestEdgeDistance(o, x, y, cap);
                }
            }
            // The hint follows the tree's result even when the distance came from the query.
            if (seg >= 0) {
                hint = seg;
                if (i == 0) {
                    rowHint = seg;
                }
            }
            f.values[j * nx + i] = FieldValue(inside ? d : -d);
        }
    }
}

// ---- marching squares ---------------------------------------------------------------

ContourTracer::ContourTracer(const DistanceField& field) : field_(field) {
    // With a field of the wrong shape, no blocks are set up, and Trace returns no contours.
    if (field.cols <= 0 || field.rows <= 0 ||
        field.values.size() !=
            (static_cast<std::size_t>(field.cols) + 1) * (static_cast<std::size_t>(field.rows) + 1)) {
        return;
    }
    // Ceiling division: 100 cells give 7 blocks, the last one 4 cells wide.
    blockCols_ = (field.cols + kFieldBlock - 1) / kFieldBlock;
    blockRows_ = (field.rows + kFieldBlock - 1) / kFieldBlock;
    const std::size_t blocks = static_cast<std::size_t>(blockCols_) * static_cast<std::size_t>(blockRows_);
    blockMin_.assign(blocks, std::numeric_limits<float>::infinity());
    blockMax_.assign(blocks, -std::numeric_limits<float>::infinity());
    const std::size_t nx = static_cast<std::size_t>(field.cols) + 1;
    maxValue_ = -std::numeric_limits<double>::infinity();
    for (int32_t br = 0; br < blockRows_; ++br) {
        const int32_t j0 = br * kFieldBlock;
        const int32_t j1 = std::min(j0 + kFieldBlock, field.rows);
        for (int32_t bc = 0; bc < blockCols_; ++bc) {
            const int32_t i0 = bc * kFieldBlock;
            const int32_t i1 = std::min(i0 + kFieldBlock, field.cols);
            float lo = std::numeric_limits<float>::infinity();
            float hi = -lo;
            // The ranges are inclusive, so each block takes in the nodes on its far sides, which
            // it shares with its neighbours. Its min and max then cover every corner its cells
            // read.
            for (int32_t j = j0; j <= j1; ++j) {
                for (int32_t i = i0; i <= i1; ++i) {
                    const float v = field.values[static_cast<std::size_t>(j) * nx + static_cast<std::size_t>(i)];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
            const std::size_t b = static_cast<std::size_t>(br) * static_cast<std::size_t>(blockCols_) + bc;
            blockMin_[b] = lo;
            blockMax_[b] = hi;
            // This is the largest value in the field. No contour exists above it, and both Trace
            // and the row loop stop there.
            maxValue_ = std::max(maxValue_, static_cast<double>(hi));
        }
    }
}

// Edges are numbered with the horizontal edges first: cols per node row, over rows + 1 rows. The
// vertical edges follow, cols + 1 per row. For example, with cols = 4 and rows = 3 there are 16
// horizontal edges; edge 6 runs from node (2, 1) to (3, 1), and edge 23 runs from (2, 1) to (2,
// 2).
int32_t ContourTracer::EdgeSlot(int64_t edge, double t) {
    int32_t& slot = edgeSlot_[static_cast<std::size_t>(edge)];
    // Each edge gets one record per trace, so the two cells sharing an edge refer to the same
    // point, and their segments link up.
    if (slot >= 0) {
        return slot;
    }
    const DistanceField& f = field_;
    const int64_t cols = f.cols;
    const int64_t horizontal = cols * (int64_t{f.rows} + 1);
    int64_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    if (edge < horizontal) {
        r1 = r2 = edge / cols;
        c1 = edge % cols;
        c2 = c1 + 1;
    } else {
        const int64_t k = edge - horizontal;
        c1 = c2 = k % (cols + 1);
        r1 = k / (cols + 1);
        r2 = r1 + 1;
    }
    const std::size_t nx = static_cast<std::size_t>(cols) + 1;
    const double v1 = f.values[static_cast<std::size_t>(r1) * nx + static_cast<std::size_t>(c1)];
    const double v2 = f.values[static_cast<std::size_t>(r2) * nx + static_cast<std::size_t>(c2)];
    // This is only reached for an edge whose end values lie on opposite sides of t, so v2 != v1
    // and frac lies in [0, 1]. For example, v1 = 2, v2 = -1 and t = 0.5 give 0.5.
    const double frac = (t - v1) / (v2 - v1);
    const double x1 = f.originX + static_cast<double>(c1) * f.cell;
    const double y1 = f.originY + static_cast<double>(r1) * f.cell;
    const double x2 = f.originX + static_cast<double>(c2) * f.cell;
    const double y2 = f.originY + static_cast<double>(r2) * f.cell;
    slot = static_cast<int32_t>(records_.size());
    records_.push_back(EdgeRecord{x1 + frac * (x2 - x1), y1 + frac * (y2 - y1), {-1, -1}});
    // touched_ lists the slots to reset at the end of Trace.
    touched_.push_back(edge);
    return slot;
}

std::vector<Contour> ContourTracer::Trace(double t) {
    std::vector<Contour> contours;
    const DistanceField& f = field_;
    // The test !(t <= maxValue_) also refuses a NaN t.
    if (blockCols_ == 0 || blockRows_ == 0 || !(t <= maxValue_)) {
        return contours;
    }
    const int64_t cols = f.cols;
    const int64_t rows = f.rows;
    const int64_t horizontal = cols * (rows + 1);
    // The slot table is allocated on the first trace and then reused. Only the touched entries are
    // reset, so later traces cost in proportion to their contours.
    if (edgeSlot_.empty()) {
        edgeSlot_.assign(static_cast<std::size_t>(horizontal + (cols + 1) * rows), -1);
    }
    records_.clear();
    segments_.clear();
    records_.reserve(4096);
    segments_.reserve(4096);
    const std::size_t nx = static_cast<std::size_t>(cols) + 1;
    auto value = [&](int64_t c, int64_t r) -> double {
        return f.values[static_cast<std::size_t>(r) * nx + static_cast<std::size_t>(c)];
    };
    auto addSegment = [&](int64_t from, int64_t to) {
        const int32_t a = EdgeSlot(from, t);
        const int32_t b = EdgeSlot(to, t);
        const int32_t k = static_cast<int32_t>(segments_.size());
        segments_.push_back(Segment{a, b});
        for (const int32_t slot : {a, b}) {
            EdgeRecord& rec = records_[static_cast<std::size_t>(slot)];
            if (rec.seg[0] < 0) {
                rec.seg[0] = k;
            } else if (rec.seg[1] < 0) {
                rec.seg[1] = k;
            }
        }
    };

    std::vector<int32_t> active;
    for (int32_t br = 0; br < blockRows_; ++br) {
        // Blocks whose nodes all lie on one side of t hold only cases 0 and
        // 15; skipping them keeps the cells' row-major order.
        active.clear();
        for (int32_t bc = 0; bc < blockCols_; ++bc) {
            const std::size_t b = static_cast<std::size_t>(br) * static_cast<std::size_t>(blockCols_) + bc;
            // A block is active when min < t <= max. With every node >= t, all its cells are case
            // 15; with every node < t, all are case 0.
            if (!(t <= static_cast<double>(blockMin_[b])) && !(t > static_cast<double>(blockMax_[b]))) {
                active.push_back(bc);
            }
        }
        if (active.empty()) {
            continue;
        }
        const int64_t r0 = int64_t{br} * kFieldBlock;
        const int64_t r1 = std::min<int64_t>(r0 + kFieldBlock, rows);
        for (int64_t r = r0; r < r1; ++r) {
            for (const int32_t bc : active) {
                const int64_t c0 = int64_t{bc} * kFieldBlock;
                const int64_t c1 = std::min<int64_t>(c0 + kFieldBlock, cols);
                for (int64_t c = c0; c < c1; ++c) {
                    const double v00 = value(c, r);
                    const double v10 = value(c + 1, r);
                    const double v11 = value(c + 1, r + 1);
                    const double v01 = value(c, r + 1);
                    // A bit is set for each corner at or above t: 1 bottom-left, 2 bottom-right, 4
                    // top-right, 8 top-left.
                    const int cs = (t <= v00 ? 1 : 0) | (t <= v10 ? 2 : 0) | (t <= v11 ? 4 : 0) | (t <= v01 ? 8 : 0);
                    if (cs == 0 || cs == 15) {
                        continue;
                    }
                    // These are the numbers of the cell's bottom, top, left and right edges, in
                    // EdgeSlot's numbering.
                    const int64_t B = r * cols + c;
                    const int64_t T = (r + 1) * cols + c;
                    const int64_t L = horizontal + r * (cols + 1) + c;
                    const int64_t Rt = L + 1;
                    switch (cs) {
                        case 1:
                        case 14:
                            // Case 1 has only the bottom-left corner at or above t, so the contour
                            // cuts the left and bottom edges.
                            addSegment(L, B);
                            break;
                        case 2:
                        case 13:
                            addSegment(B, Rt);
                            break;
                        case 3:
                        case 12:
                            addSegment(L, Rt);
                            break;
                        case 4:
                        case 11:
                            addSegment(Rt, T);
                            break;
                        case 6:
                        case 9:
                            addSegment(B, T);
                            break;
                        case 7:
                        case 8:
                            addSegment(L, T);
                            break;
                        // The mean of the four corners stands for the cell's centre. When the
                        // centre lies on the same side as the set corners, those corners join, and
                        // the two segments cut off the other two corners.
                        default: {  // 5, 10: the saddle
                            const double mean = (v00 + v10 + v11 + v01) / 4.0;
                            if ((t <= mean) != (cs == 5)) {
                                addSegment(L, B);
                                addSegment(Rt, T);
                            } else {
                                addSegment(L, T);
                                addSegment(B, Rt);
                            }
                            break;
                        }
                    }
                }
            }
        }
    }

    // Each record lists at most two segments. A walk starts at segment k's to edge and steps
    // through the other segment of each record it reaches.
    std::vector<char> marked(segments_.size(), 0);
    for (std::size_t k = 0; k < segments_.size(); ++k) {
        if (marked[k] != 0) {
            continue;
        }
        Contour contour;
        marked[k] = 1;
        int32_t current = static_cast<int32_t>(k);
        int32_t edge = segments_[k].to;
        contour.xy.push_back(
            Vertex{records_[static_cast<std::size_t>(edge)].x, records_[static_cast<std::size_t>(edge)].y});
        for (;;) {
            const EdgeRecord& rec = records_[static_cast<std::size_t>(edge)];
            const int32_t other = rec.seg[0] == current ? rec.seg[1] : rec.seg[0];
            // An edge used by only one segment ends the walk.
            if (other < 0) {
                break;
            }
            if (marked[static_cast<std::size_t>(other)] != 0) {
                // A walk that reaches the start segment again is closed.
                contour.closed = other == static_cast<int32_t>(k);
                break;
            }
            marked[static_cast<std::size_t>(other)] = 1;
            const Segment& s = segments_[static_cast<std::size_t>(other)];
            edge = s.from == edge ? s.to : s.from;
            current = other;
            contour.xy.push_back(
                Vertex{records_[static_cast<std::size_t>(edge)].x, records_[static_cast<std::size_t>(edge)].y});
        }
        // A contour with fewer than 3 points is not returned.
        if (contour.xy.size() >= 3) {
            contours.push_back(std::move(contour));
        }
    }

    for (const int64_t edge : touched_) {
        edgeSlot_[static_cast<std::size_t>(edge)] = -1;
    }
    touched_.clear();
    return contours;
}

// The tracer is used once here. RunRhinestones keeps one tracer across all its rows instead, so
// the block bounds are computed only once.
std::vector<Contour> OutlineOffsetContours(const DistanceField& field, double t) {
    ContourTracer tracer(field);
    return tracer.Trace(t);
}

// ---- stones along a contour ------------------------------------------------------------

bool StoneClear(const RhinestoneEngine& e, double x, double y, int32_t reach, double minDist2) {
    // The callback answers false for any placed stone closer than sqrt(minDist2).
    return WalkPlacedItems(e.stoneGrid, x, y, reach, [&](int32_t item) {
        const StoneItem& st = e.results[static_cast<std::size_t>(item)];
        const double dx = st.x - x;
        const double dy = st.y - y;
        return !(dx * dx + dy * dy < minDist2);
    });
}

// The item id is the stone's index in results. The grid and results stay in step because stones
// are added only here.
void AddStone(RhinestoneEngine& e, const StoneItem& stone) {
    const int32_t item = static_cast<int32_t>(e.results.size());
    InsertPlacedItem(e.stoneGrid, item, stone.x, stone.y);
    e.results.push_back(stone);
    // The per-row counts grow to cover this row, and rows that get no stones stay at 0.
    const std::size_t row = static_cast<std::size_t>(stone.row);
    if (e.stonesPerRow.size() < row + 1) {
        e.stonesPerRow.resize(row + 1, 0);
    }
    ++e.stonesPerRow[row];
}

// Returns true with x and y moved, when needed, to a point at least clear from every edge (within
// the tolerance). Returns false when the point is outside, lies on an edge, or is still too close
// after the pushes.
bool KeepClearOfOutline(const Outline& o, double clear, double& x, double& y) {
    // Rounding of the field's float values leaves stones on a straight wall
    // a hair's breadth short; they stay where the rows put them.
    const double tolerance = 1e-6 * (1.0 + clear);
    double px = x, py = y;
    for (int push = 0; push <= kMaxClearancePushes; ++push) {
        if (!PointInOutline(o, px, py)) {
            return false;
        }
        int32_t seg = -1;
        const double d = NearestEdge(o, px, py, clear, seg);
        if (!(d < clear - tolerance)) {
            x = px;
            y = py;
            return true;
        }
        // A point within the tolerance of an edge has no direction to be pushed in.
        if (seg < 0 || push == kMaxClearancePushes || !(d > tolerance)) {
            return false;
        }
        // Straight away from the nearest point of that edge, to the clearance.
        const Vertex q = qne::SegmentClosestPoint(o.segments[static_cast<std::size_t>(seg)], px, py);
        // The point moves along the line from q to the point, out to distance clear. For example,
        // q = (0, 0), p = (1, 0), d = 1 and clear = 3 give (3, 0).
        px = q.x + (px - q.x) * (clear / d);
        py = q.y + (py - q.y) * (clear / d);
    }
    return false;
}

// Treats the contour as closed: the last point joins the first. Its length is divided into q equal
// steps of at least s, and a stone is tried at each step, shifted by the phase.
void PlaceStonesAlongContour(RhinestoneEngine& e, const Contour& contour, double s, double phase, int32_t row, double m,
                             double cut, double clear) {
    const std::vector<Vertex>& pts = contour.xy;
    const std::size_t n = pts.size();
    if (n < 2 || !(s > 0.0)) {
        return;
    }
    // cum[k] is the arc length up to point k; cum[n] adds the closing edge.
    std::vector<double> cum(n + 1, 0.0);
    for (std::size_t k = 0; k < n; ++k) {
        const Vertex& a = pts[k];
        const Vertex& b = pts[(k + 1) % n];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        cum[k + 1] = cum[k] + std::sqrt(dx * dx + dy * dy);
    }
    const double length = cum[n];
    if (!(length > 1e-9)) {
        return;
    }
    // The count is clamped as a double: a tiny spacing on a long contour
    // would overflow the conversion (maxStones ends such a run long before).
    const double qd = std::max(std::floor(length / s), 1.0);
    const int64_t q = TruncClamp(qd, 1, std::numeric_limits<int32_t>::max());
    const double step = length / static_cast<double>(q);
    const double m2 = m * m;
    // This many grid cells cover the spacing m. For example, m = 5 and a 2 mm cell give 2 + 1 = 3.
    const int32_t reach = static_cast<int32_t>(TruncClamp(m / e.stoneGrid.cell, 0, 1 << 20) + 1);
    std::size_t k = 0;
    for (int64_t j = 0; j < q; ++j) {
        double u = (static_cast<double>(j) + phase) * step;
        if (u >= length) {
            u -= length;
        }
        // u grows with j, so k only moves forward. After a wrap, the search starts again from 0.
        if (u < cum[k]) {
            k = 0;
        }
        while (k + 1 < n && cum[k + 1] < u) {
            ++k;
        }
        const Vertex& a = pts[k];
        const Vertex& b = pts[(k + 1) % n];
        const double segLen = cum[k + 1] - cum[k];
        // On a zero-length piece the stone takes its first point.
        const double g = segLen > 1e-12 ? (u - cum[k]) / segLen : 0.0;
        double x = a.x + g * (b.x - a.x);
        double y = a.y + g * (b.y - a.y);
        // The cap is checked before each stone, so a run ends exactly at maxStones.
        if (e.results.size() >= static_cast<std::size_t>(e.maxStones)) {
            return;
        }
        if (clear > 0.0 && !KeepClearOfOutline(e.outline, clear, x, y)) {
            ++e.rejected;
            continue;
        }
        if (!e.results.empty() && !StoneClear(e, x, y, reach, m2)) {
            ++e.rejected;
            continue;
        }
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        // The stone's angle is the direction of the contour piece it lies on, in degrees.
        const double angle = (dx == 0.0 && dy == 0.0) ? 0.0 : stonemath::Atan2(dy, dx) * kDegreesPerRadian;
        AddStone(e, StoneItem{x, y, cut, angle, row});
    }
}

// ---- the run ------------------------------------------------------------------------

double RunEdgePad(const RhinestoneEngine& e) {
    // The pad never exceeds the smaller side of the outline's box.
    const Outline& o = e.outline;
    return std::min(e.edgePad, std::min(o.box.maxX - o.box.minX, o.box.maxY - o.box.minY));
}

int32_t RunRhinestones(RhinestoneEngine& e) {
    if (!e.begun || e.rings.empty() || !(e.diameter > 0.0)) {
        return -1;
    }
    const auto started = std::chrono::steady_clock::now();
    // Everything that can refuse is checked before the last results go.
    Outline outline;
    // The outline is built into a local, so a refusal below leaves the previous outline and
    // results untouched.
    BuildOutline(outline, e.rings);
    const double w = outline.box.maxX - outline.box.minX;
    const double h = outline.box.maxY - outline.box.minY;
    // Squared lengths of a box beyond this overflow or lose every
    // millimetre of resolution; no layout can be computed on it.
    if (!(w <= kMaxExtent) || !(h <= kMaxExtent)) {
        return -1;
    }
    const bool rowMode = e.mode != RST_MODE_EVEN_ROWS;
    // m is the least spacing between stone centres for this mode. The check below refuses a
    // spacing finer than the stone grid can resolve.
    const double m = LeastStoneSpacing(e.diameter, e.gap, e.rowGap, static_cast<uint32_t>(e.mode));
    const double gridCell = std::sqrt(std::max(w, 1e-9) * std::max(h, 1e-9) / kStoneGridDivisor);
    if (rowMode && m * kFinestSpacingCells < gridCell) {
        return -1;
    }

    // The fields given to kept come back unless Done is reached; Done is called only at the end of
    // a completed run.
    KeptOnFault kept(e.outline, e.results, e.stonesPerRow, e.rejected, e.lastMs, e.autoPitchMin, e.autoPitchMax,
                     e.autoAngle);
    e.outline = std::move(outline);
    e.results.clear();
    e.stonesPerRow.clear();
    e.rejected = 0;
    // The size recorded for each stone is the hole when one is set, else the diameter.
    const double cut = e.hole > 0.0 ? e.hole : e.diameter;
    const double pad = RunEdgePad(e);

    if (!rowMode) {
        if (!EvenRowsLayout(e, cut)) {
            return RST_TOO_FINE;  // the last results come back
        }
    } else {
        const double p = e.diameter + e.rowGap;
        const double s = e.diameter + e.gap;
        // The first row's offset: half a diameter plus the pad when stones must lie inside. For
        // example, diameter 3 and pad 0.5 give 2.
        const double f = e.keepInside != 0 ? e.diameter / 2.0 + pad : pad;
        // Every stone of a shape it must lie inside keeps the first row's offset
        // from the outline itself.
        const double clear = e.keepInside != 0 ? f : 0.0;
        const int32_t maxRows =
            e.mode == RST_MODE_OUTLINE ? 1 : (e.mode == RST_MODE_ROWS ? e.rows : kModeRowsUntilFull);
        // A horizontal line through an inside point crosses the outline on both sides within the
        // box, so no inside point lies farther than min(w, h) / 2 from an edge.
        const double u = std::min(w, h) / 2.0 + p;
        const double v = e.mode == RST_MODE_UNTIL_FULL ? u : static_cast<double>(maxRows) * p + f;
        // For example, a 200 x 100 box with p = 4, f = 2 and 3 rows gives u = 54, v = 14 and limit
        // = 14.
        const double limit = std::min(u, std::max(f + p, v));

        // A stone larger than the outline's box has nothing to follow, and
        // a first row beyond the limit none to run on: no stones, and no
        // field (its cells would be sized by the stone, not the outline).
        if (e.diameter > std::max(w, h) || f > limit) {
            e.field = DistanceField{};
        } else {
            BuildDistanceField(e, limit);
            const qne::Box& box = e.outline.box;
            InitPlacedItemGrid(e.stoneGrid, box.minX, box.minY, box.maxX, box.maxY, kStoneGridDivisor, m);
            // One tracer serves every row, so the block bounds are computed once.
            ContourTracer tracer(e.field);
            for (int32_t i = 0; i < maxRows; ++i) {
                const double offset = f + static_cast<double>(i) * p;
                // Past the field's largest value no row has a contour, so none
                // could add a stone: stopping here changes nothing.
                if (offset > limit || !(offset <= tracer.MaxValue())) {
                    break;
                }
                const std::vector<Contour> contours = tracer.Trace(offset);
                // With stagger on, each odd row starts half a step along its contour.
                const double phase = (e.stagger != 0 && i % 2 == 1) ? 0.5 : 0.0;
                const std::size_t before = e.results.size();
                for (const Contour& c : contours) {
                    PlaceStonesAlongContour(e, c, s, phase, i, m, cut, clear);
                }
                // Until-full mode stops after a row that adds no stone; every mode stops at the
                // stone cap.
                if ((e.mode == RST_MODE_UNTIL_FULL && e.results.size() == before) ||
                    e.results.size() >= static_cast<std::size_t>(e.maxStones)) {
                    break;
                }
            }
        }
    }

    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    // The time saturates at the int32 maximum instead of wrapping.
    e.lastMs = static_cast<int32_t>(std::min<int64_t>(ns / 1000000, std::numeric_limits<int32_t>::max()));
    kept.Done();
    return static_cast<int32_t>(e.results.size());
}

}  // namespace qkfill
