// The union of the members' areas, traced as its boundary, in whole steps
// of a grid so that every decision is exact. Floating-point cuts of nearly
// coincident edges disagree about which side a point lies on; on the grid
// the same questions are sums of integer products and have one answer.
// Four stages (area_union_stages.h):
//
// 1. Grid rounding: every point is rounded to the grid (a power of two,
//    about 2^-30 of the group's half-width, so the work is the same
//    wherever the group lies).
// 2. Snap rounding: where two edges cross, the crossing's nearest grid point
//    is a hot point, and so is every end. Each edge is led through the hot
//    points of its crossings and every hot point whose grid square it
//    passes, in order along it; rounds on the pieces follow until no two
//    cross and no hot point lies on a piece it does not end at. Then two
//    pieces are apart, meet at an end or are the same piece: copies a hair
//    apart become one piece where they run within half a step of each
//    other, and cross at a grid point where they do not.
// 3. Side classification: each distinct piece is asked, per member whose
//    box holds its middle, the member's crossing parity just beside it by
//    the half-open rule along a ray from its middle, leaving out the pieces
//    that lie on it (each of those flips its member's parity once across):
//    member by member, or by one ray through all pieces where the boxes of
//    many members hold it (long slanted ones do). The piece is boundary
//    when the union lies on one side and not on the other, and is kept
//    turned so that the union lies on its left.
// 4. Chaining: the kept pieces are chained into rings, taking at each point
//    the turn furthest left, so that shapes touching at a point give
//    separate rings.
//
// Every point moves by at most about a step in all this, so the result lies
// within two steps of the true union.
#include "host/fill/area_union.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

#include "host/fill/area_union_stages.h"
#include "host/fill/outline.h"

namespace qkfill {

namespace union_stages {

namespace {

constexpr int kGridBits = 30;
// Rounds of snap rounding before the union is given up; in every group
// tried the first round left nothing for the second to do.
constexpr int kMaxRounds = 24;

// Floor and ceiling of n / d, d > 0.
Wide FloorDiv(Wide n, Wide d) {
    const Wide q = n / d;
    return n % d != 0 && n < 0 ? q - 1 : q;
}

Wide CeilDiv(Wide n, Wide d) {
    const Wide q = n / d;
    return n % d != 0 && n > 0 ? q + 1 : q;
}

Wide Abs(Wide v) { return v < 0 ? -v : v; }

}  // namespace

// The grid's primitives.

int64_t RoundDiv(Wide n, Wide d) {
    if (d < 0) {
        n = -n;
        d = -d;
    }
    return static_cast<int64_t>(FloorDiv(2 * n + d, 2 * d));
}

bool PassesSquare(GridPoint a, GridPoint b, GridPoint h) {
    if (h.x < std::min(a.x, b.x) || h.x > std::max(a.x, b.x) || h.y < std::min(a.y, b.y) || h.y > std::max(a.y, b.y))
        return false;
    const Wide reach = Wide{std::abs(b.x - a.x)} + Wide{std::abs(b.y - a.y)};
    return 2 * Abs(Orient(a, b, h)) < reach;
}

std::optional<GridPoint> CrossingPoint(GridPoint a, GridPoint b, GridPoint c, GridPoint d) {
    const int o1 = Sign(Orient(a, b, c)), o2 = Sign(Orient(a, b, d));
    if (o1 == 0 || o2 == 0 || o1 == o2) return std::nullopt;
    const int o3 = Sign(Orient(c, d, a)), o4 = Sign(Orient(c, d, b));
    if (o3 == 0 || o4 == 0 || o3 == o4) return std::nullopt;
    const GridPoint e = Minus(b, a), f = Minus(d, c);
    const Wide den = Cross(e, f);
    const Wide num = Cross(Minus(c, a), f);
    return GridPoint{a.x + RoundDiv(Wide{e.x} * num, den), a.y + RoundDiv(Wide{e.y} * num, den)};
}

// 1. Grid rounding.

std::optional<GridFrame> FrameOf(const std::vector<AreaRings>& members) {
    qne::Box box;
    for (const AreaRings& rings : members)
        for (const qne::Ring& ring : rings)
            for (const Vertex& v : ring) {
                if (!std::isfinite(v.x) || !std::isfinite(v.y)) return std::nullopt;
                box.minX = std::min(box.minX, v.x);
                box.minY = std::min(box.minY, v.y);
                box.maxX = std::max(box.maxX, v.x);
                box.maxY = std::max(box.maxY, v.y);
            }
    GridFrame frame;
    if (box.minX > box.maxX) return frame;
    frame.empty = false;
    frame.centre = {box.minX * 0.5 + box.maxX * 0.5, box.minY * 0.5 + box.maxY * 0.5};
    const double maxAbs = std::max(
        {frame.centre.x - box.minX, box.maxX - frame.centre.x, frame.centre.y - box.minY, box.maxY - frame.centre.y});
    if (!std::isfinite(maxAbs)) return std::nullopt;
    int exponent = 0;
    std::frexp(maxAbs, &exponent);
    frame.stepExponent = std::max(exponent - kGridBits, -1000);
    return frame;
}

std::vector<GridSegment> RoundToGrid(const std::vector<AreaRings>& members, const GridFrame& frame) {
    const auto onGrid = [&](Vertex v) {
        return GridPoint{std::llround(std::ldexp(v.x - frame.centre.x, -frame.stepExponent)),
                         std::llround(std::ldexp(v.y - frame.centre.y, -frame.stepExponent))};
    };
    std::vector<GridSegment> segments;
    int32_t ring = 0;
    std::vector<GridPoint> pts;
    for (std::size_t m = 0; m < members.size(); ++m)
        for (const qne::Ring& r : members[m]) {
            pts.clear();
            for (const Vertex& v : r) {
                const GridPoint g = onGrid(v);
                if (pts.empty() || !(pts.back() == g)) pts.push_back(g);
            }
            while (pts.size() >= 2 && pts.back() == pts.front()) pts.pop_back();
            if (pts.size() < 3) continue;
            for (std::size_t k = 0; k < pts.size(); ++k)
                segments.push_back({pts[k], pts[(k + 1) % pts.size()], static_cast<int32_t>(m), ring});
            ++ring;
        }
    return segments;
}

Vertex FromGrid(GridPoint p, const GridFrame& frame) {
    return {frame.centre.x + std::ldexp(static_cast<double>(p.x), frame.stepExponent),
            frame.centre.y + std::ldexp(static_cast<double>(p.y), frame.stepExponent)};
}

// 2. Snap rounding.

namespace {

struct GridBox {
    GridPoint min, max;
};

// Square cells of 2^shift steps from `origin`: a grid point p lies in
// column (p.x - origin.x) >> shift and row (p.y - origin.y) >> shift, so
// which cell holds a point is exact, and a cell's sides lie on grid lines.
struct CellFrame {
    GridPoint origin, span;  // span: the far corner minus the origin
    int shift = 0;
    int64_t cols = 1, rows = 1;

    int64_t Column(int64_t x) const { return std::clamp<int64_t>((x - origin.x) >> shift, 0, cols - 1); }
    int64_t Row(int64_t y) const { return std::clamp<int64_t>((y - origin.y) >> shift, 0, rows - 1); }
    std::size_t Cell(int64_t c, int64_t r) const { return static_cast<std::size_t>(r * cols + c); }
    std::size_t Count() const { return static_cast<std::size_t>(cols * rows); }
    void SetShift(int s) {
        shift = s;
        cols = (span.x >> s) + 1;
        rows = (span.y >> s) + 1;
    }
};

// The frame over `box` with at most `target` cells (at least one), made
// coarser while entries(frame), a bound on the cell entries the items
// would make, exceeds 32 per item or 2^24, whichever is more.
template <class Entries>
CellFrame FrameOver(const GridBox& box, std::size_t target, Entries&& entries) {
    CellFrame f;
    f.origin = box.min;
    f.span = Minus(box.max, box.min);
    const int64_t most = static_cast<int64_t>(std::max<std::size_t>(target, 1));
    int s = 0;
    for (f.SetShift(s); f.cols * f.rows > most; f.SetShift(++s)) {
    }
    const int64_t budget = std::max<int64_t>(32 * most, int64_t{1} << 24);
    while (f.Count() > 1 && entries(f) > budget) f.SetShift(++s);
    return f;
}

// Items listed per cell: cell k lists items[start[k]] .. items[start[k + 1] - 1].
struct CellLists {
    CellFrame frame;
    std::vector<int64_t> start;
    std::vector<int32_t> items;
};

template <class ForCells>
CellLists ListInCells(const CellFrame& frame, std::size_t count, ForCells&& forCells) {
    CellLists lists;
    lists.frame = frame;
    qne::FillCellLists(
        frame.Count(), count, [&](std::size_t i, auto&& visit) { forCells(frame, i, visit); }, lists.start,
        lists.items);
    return lists;
}

// Visits each cell that may hold a point p of the segment's box with
// 2 |Orient(a, b, p)| <= reach, that is within reach / (2 |b - a|) of its
// line: any point of the plane when `anyPoint`, else grid points only. Row
// by row: in a row the band about the line spans, in x, the line's x at
// the row's lowest and highest y widened by reach / (2 |dy|) each way, the
// line's x being monotone in y; floors and ceilings keep every such point.
template <class Visit>
void ForCellsNear(const CellFrame& f, GridPoint a, GridPoint b, int64_t reach, bool anyPoint, Visit&& visit) {
    if (b.y < a.y) std::swap(a, b);
    const int64_t x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
    const int64_t dx = b.x - a.x, dy = b.y - a.y;
    const int64_t r0 = f.Row(a.y), r1 = f.Row(b.y);
    for (int64_t r = r0; r <= r1; ++r) {
        int64_t from = x0, to = x1;
        if (dy != 0) {
            // A point between grid lines in y lies in the row below it, so
            // rows reach up to the next one's first line for any point.
            const int64_t rowLow = f.origin.y + (r << f.shift);
            const int64_t rowHigh = rowLow + (int64_t{1} << f.shift) - (anyPoint ? 0 : 1);
            const int64_t yLow = std::max(a.y, rowLow), yHigh = std::min(b.y, rowHigh);
            const int64_t yLeft = dx >= 0 ? yLow : yHigh, yRight = dx >= 0 ? yHigh : yLow;
            const Wide den = 2 * Wide{dy};
            from = std::max<int64_t>(from,
                                     static_cast<int64_t>(a.x + FloorDiv(2 * Wide{dx} * (yLeft - a.y) - reach, den)));
            to = std::min<int64_t>(to, static_cast<int64_t>(a.x + CeilDiv(2 * Wide{dx} * (yRight - a.y) + reach, den)));
            if (from > to) continue;
        }
        for (int64_t c = f.Column(from), c1 = f.Column(to); c <= c1; ++c) visit(f.Cell(c, r));
    }
}

// How far along the segment h lies, scaled by its length squared.
Wide Along(GridPoint a, GridPoint b, GridPoint h) { return Dot(Minus(h, a), Minus(b, a)); }

GridBox BoxOf(const std::vector<GridPoint>& sorted) {
    GridBox box{sorted.front(), sorted.back()};
    for (const GridPoint& p : sorted) {
        box.min.y = std::min(box.min.y, p.y);
        box.max.y = std::max(box.max.y, p.y);
    }
    return box;
}

// A segment as its two ends, the lower (by x, then y) first.
struct Span {
    GridPoint lo, hi;
    bool operator==(const Span&) const = default;
    bool operator<(const Span& o) const { return lo == o.lo ? hi < o.hi : lo < o.lo; }
};

// The distinct segments, sorted, so that each is worked on once however
// many members draw it; segments[k] is spans[of[k]].
struct DistinctSpans {
    std::vector<Span> spans;
    std::vector<int32_t> of;
};

DistinctSpans DistinctOf(const std::vector<GridSegment>& segments) {
    std::vector<std::pair<Span, int32_t>> sorted;
    sorted.reserve(segments.size());
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const GridSegment& s = segments[k];
        sorted.push_back({s.b < s.a ? Span{s.b, s.a} : Span{s.a, s.b}, static_cast<int32_t>(k)});
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    DistinctSpans d;
    d.of.resize(segments.size());
    for (const auto& [span, k] : sorted) {
        if (d.spans.empty() || !(d.spans.back() == span)) d.spans.push_back(span);
        d.of[static_cast<std::size_t>(k)] = static_cast<int32_t>(d.spans.size() - 1);
    }
    return d;
}

GridBox BoxOfSpan(const Span& s) { return {{s.lo.x, std::min(s.lo.y, s.hi.y)}, {s.hi.x, std::max(s.lo.y, s.hi.y)}}; }

// Every span that crosses another properly, with the crossing's grid
// point: (span, point) pairs sorted, each once. Spans that cross both pass
// the cell holding the crossing, so each pair is tried in the cells both
// pass (more than once near a cell's side, hence the final unique).
std::vector<std::pair<int32_t, GridPoint>> CrossingsOf(const std::vector<Span>& spans, const GridBox& all) {
    std::vector<GridBox> boxes;
    boxes.reserve(spans.size());
    for (const Span& s : spans) boxes.push_back(BoxOfSpan(s));
    // A span visits at most three cells a row and one more per column.
    const auto entries = [&](const CellFrame& f) {
        int64_t n = 0;
        for (const GridBox& b : boxes)
            n += 3 * (f.Row(b.max.y) - f.Row(b.min.y) + 1) + f.Column(b.max.x) - f.Column(b.min.x);
        return n;
    };
    const CellLists lines = ListInCells(FrameOver(all, spans.size(), entries), spans.size(),
                                        [&](const CellFrame& f, std::size_t i, auto&& visit) {
                                            ForCellsNear(f, spans[i].lo, spans[i].hi, 0, true, visit);
                                        });
    std::vector<std::pair<int32_t, GridPoint>> crossings;
    for (std::size_t cell = 0; cell + 1 < lines.start.size(); ++cell) {
        const int64_t begin = lines.start[cell], end = lines.start[cell + 1];
        for (int64_t p = begin; p < end; ++p) {
            const std::size_t i = static_cast<std::size_t>(lines.items[static_cast<std::size_t>(p)]);
            const GridBox& bi = boxes[i];
            for (int64_t q = p + 1; q < end; ++q) {
                const std::size_t j = static_cast<std::size_t>(lines.items[static_cast<std::size_t>(q)]);
                const GridBox& bj = boxes[j];
                if (bi.max.x < bj.min.x || bj.max.x < bi.min.x || bi.max.y < bj.min.y || bj.max.y < bi.min.y) continue;
                if (const std::optional<GridPoint> at =
                        CrossingPoint(spans[i].lo, spans[i].hi, spans[j].lo, spans[j].hi)) {
                    crossings.push_back({static_cast<int32_t>(i), *at});
                    crossings.push_back({static_cast<int32_t>(j), *at});
                }
            }
        }
    }
    std::sort(crossings.begin(), crossings.end(), [](const auto& p, const auto& q) {
        return p.first != q.first ? p.first < q.first : p.second < q.second;
    });
    crossings.erase(std::unique(crossings.begin(), crossings.end()), crossings.end());
    return crossings;
}

// The hot points each span is led through, in order from its lower end:
// path[start[i]] .. path[start[i + 1] - 1].
struct Paths {
    std::vector<int32_t> start;
    std::vector<GridPoint> path;
};

// The first round leads every span through the grid points of its
// crossings and each hot point whose square it passes; a later one only a
// span that still crosses another (the same way), or one with a hot point
// on it (cut there, where it lies). Leading every piece again through
// every square it passes could go round in circles: a piece may pass the
// square of a point its segment never came near.
Paths LeadThrough(const std::vector<Span>& spans, const std::vector<std::pair<int32_t, GridPoint>>& crossings,
                  const std::vector<GridPoint>& hot, const GridBox& all, bool first) {
    // The hot points cell by cell, each in the one cell that holds it.
    const CellLists near = ListInCells(
        FrameOver(all, hot.size(), [](const CellFrame&) { return 0; }), hot.size(),
        [&](const CellFrame& f, std::size_t k, auto&& visit) { visit(f.Cell(f.Column(hot[k].x), f.Row(hot[k].y))); });
    std::vector<GridPoint> byCell;
    byCell.reserve(near.items.size());
    for (const int32_t k : near.items) byCell.push_back(hot[static_cast<std::size_t>(k)]);

    Paths paths;
    paths.start.assign(spans.size() + 1, 0);
    std::vector<std::pair<Wide, GridPoint>> through;
    std::size_t next = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const GridPoint a = spans[i].lo, b = spans[i].hi;
        through.clear();
        const bool crosses = next < crossings.size() && crossings[next].first == static_cast<int32_t>(i);
        for (; next < crossings.size() && crossings[next].first == static_cast<int32_t>(i); ++next) {
            const GridPoint h = crossings[next].second;
            if (!(h == a) && !(h == b)) through.push_back({Along(a, b, h), h});
        }
        // A square the span passes is that of a point with 2 |Orient| below
        // |dx| + |dy|; a span that crosses nothing needs only the points on
        // its line.
        const bool onlyOn = !first && !crosses;
        const int64_t reach = onlyOn ? 0 : std::abs(b.x - a.x) + std::abs(b.y - a.y);
        ForCellsNear(near.frame, a, b, reach, false, [&](std::size_t cell) {
            for (int64_t k = near.start[cell]; k < near.start[cell + 1]; ++k) {
                const GridPoint h = byCell[static_cast<std::size_t>(k)];
                if (h == a || h == b || !PassesSquare(a, b, h)) continue;
                if (onlyOn && Orient(a, b, h) != 0) continue;
                through.push_back({Along(a, b, h), h});
            }
        });
        std::sort(through.begin(), through.end(), [](const auto& p, const auto& q) {
            return p.first != q.first ? p.first < q.first : p.second < q.second;
        });
        through.erase(std::unique(through.begin(), through.end()), through.end());
        for (const auto& [along, h] : through) paths.path.push_back(h);
        paths.start[i + 1] = static_cast<int32_t>(paths.path.size());
    }
    return paths;
}

// Each segment replaced by its pieces along its span's path, in its own
// direction, so that a ring's pieces still follow each other.
std::vector<GridSegment> CutAlong(const std::vector<GridSegment>& segments, const DistinctSpans& d,
                                  const Paths& paths) {
    std::vector<GridSegment> out;
    out.reserve(segments.size() + paths.path.size());
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const GridSegment& s = segments[k];
        const bool forward = s.a < s.b;
        const std::size_t i = static_cast<std::size_t>(d.of[k]);
        const int32_t begin = paths.start[i], end = paths.start[i + 1];
        GridPoint from = s.a;
        for (int32_t n = 0; n < end - begin; ++n) {
            const GridPoint h = paths.path[static_cast<std::size_t>(forward ? begin + n : end - 1 - n)];
            out.push_back({from, h, s.member, s.ring});
            from = h;
        }
        out.push_back({from, s.b, s.member, s.ring});
    }
    return out;
}

// One round of snap rounding. hot comes in as the round before left it
// (the segments' ends, after the first) and goes out with this round's
// crossings added. False when nothing changed; the hot points are then the
// segments' ends.
bool SnapRoundOnce(std::vector<GridSegment>& segments, std::vector<GridPoint>& hot, bool first) {
    const DistinctSpans distinct = DistinctOf(segments);
    if (first) {
        hot.clear();
        hot.reserve(distinct.spans.size() * 2);
        for (const Span& s : distinct.spans) {
            hot.push_back(s.lo);
            hot.push_back(s.hi);
        }
        std::sort(hot.begin(), hot.end());
        hot.erase(std::unique(hot.begin(), hot.end()), hot.end());
    }
    // A crossing's grid point is the nearest to a point within both spans'
    // boxes, whose sides are whole, so every hot point lies in this box.
    const GridBox all = BoxOf(hot);
    const std::vector<std::pair<int32_t, GridPoint>> crossings = CrossingsOf(distinct.spans, all);
    {
        std::vector<GridPoint> fresh;
        fresh.reserve(crossings.size());
        for (const auto& c : crossings) fresh.push_back(c.second);
        std::sort(fresh.begin(), fresh.end());
        fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        std::vector<GridPoint> merged;
        merged.reserve(hot.size() + fresh.size());
        std::set_union(hot.begin(), hot.end(), fresh.begin(), fresh.end(), std::back_inserter(merged));
        hot = std::move(merged);
    }
    const Paths paths = LeadThrough(distinct.spans, crossings, hot, all, first);
    if (paths.path.empty()) return false;
    segments = CutAlong(segments, distinct, paths);
    return true;
}

}  // namespace

std::optional<std::vector<GridPoint>> SnapRound(std::vector<GridSegment>& segments) {
    std::vector<GridPoint> hot;
    if (segments.empty()) return hot;
    for (int round = 0; SnapRoundOnce(segments, hot, round == 0);)
        if (++round == kMaxRounds) return std::nullopt;
    return hot;
}

// 3. Side classification.

Arrangement ArrangementOf(const std::vector<GridSegment>& segments, std::vector<GridPoint> points,
                          std::size_t memberCount) {
    Arrangement arr;
    arr.points = std::move(points);
    arr.memberCount = memberCount;
    const auto number = [&](GridPoint p) {
        return static_cast<int32_t>(std::lower_bound(arr.points.begin(), arr.points.end(), p) - arr.points.begin());
    };
    arr.pieces.reserve(segments.size());
    for (const GridSegment& s : segments) {
        const int32_t a = number(s.a), b = number(s.b);
        arr.pieces.push_back({std::min(a, b), std::max(a, b), s.member});
    }
    std::sort(arr.pieces.begin(), arr.pieces.end(), [](const Piece& p, const Piece& q) {
        return p.lo != q.lo ? p.lo < q.lo : p.hi != q.hi ? p.hi < q.hi : p.member < q.member;
    });
    for (std::size_t k = 0; k < arr.pieces.size(); ++k)
        if (k == 0 || arr.pieces[k].lo != arr.pieces[k - 1].lo || arr.pieces[k].hi != arr.pieces[k - 1].hi)
            arr.group.push_back(static_cast<int32_t>(k));
    arr.group.push_back(static_cast<int32_t>(arr.pieces.size()));
    return arr;
}

namespace {

// The box of two grid points, as the double grids take it.
OutlineSegment BoxOf(GridPoint a, GridPoint b) {
    return {static_cast<double>(std::min(a.x, b.x)), static_cast<double>(std::min(a.y, b.y)),
            static_cast<double>(std::max(a.x, b.x)), static_cast<double>(std::max(a.y, b.y))};
}

// A grid over boxes, each listed in every cell it reaches.
SegmentGrid GridOver(const std::vector<OutlineSegment>& boxes) {
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const OutlineSegment& b : boxes) {
        minX = std::min(minX, b.x0);
        minY = std::min(minY, b.y0);
        maxX = std::max(maxX, b.x1);
        maxY = std::max(maxY, b.y1);
    }
    SegmentGrid grid;
    BuildSegmentGrid(grid, boxes, minX, minY, maxX, maxY);
    return grid;
}

struct CellSpan {
    int32_t c0, c1, r0, r1;
};

CellSpan SpanOf(const SegmentGrid& g, const OutlineSegment& b) {
    return {CellIndex((b.x0 - g.originX) / g.cell, g.cols), CellIndex((b.x1 - g.originX) / g.cell, g.cols),
            CellIndex((b.y0 - g.originY) / g.cell, g.rows), CellIndex((b.y1 - g.originY) / g.cell, g.rows)};
}

// The distinct pieces as one view's rays take them: as they are (rays
// along x) or with x and y swapped (rays along y), listed in a grid's cells
// with what a ray asks of them, so that a ray reads one row's run.
struct RayEntry {
    int32_t ax, ay, bx, by;  // the ends, which fit: |x|, |y| <= 2^30
    int32_t c0, c1;          // the columns it reaches
    int32_t piece;
    int32_t member;  // the one member that draws it, or -1
};

struct PieceView {
    SegmentGrid grid;
    std::vector<RayEntry> entries;  // in the order of grid.segmentIds
};

GridPoint InView(GridPoint p, int view) { return view == 1 ? GridPoint{p.y, p.x} : p; }

// The distinct pieces (their members pieces[group[d]] .. pieces[group[d + 1]
// - 1]) in one view.
PieceView ViewOf(const std::vector<Piece>& pieces, const std::vector<int32_t>& group,
                 const std::vector<GridPoint>& points, int view) {
    PieceView pv;
    std::vector<OutlineSegment> boxes;
    boxes.reserve(group.size() - 1);
    for (std::size_t d = 0; d + 1 < group.size(); ++d) {
        const Piece& p = pieces[static_cast<std::size_t>(group[d])];
        boxes.push_back(BoxOf(InView(points[static_cast<std::size_t>(p.lo)], view),
                              InView(points[static_cast<std::size_t>(p.hi)], view)));
    }
    pv.grid = GridOver(boxes);
    pv.entries.reserve(pv.grid.segmentIds.size());
    for (const int32_t d : pv.grid.segmentIds) {
        const OutlineSegment& box = boxes[static_cast<std::size_t>(d)];
        const Piece& p = pieces[static_cast<std::size_t>(group[static_cast<std::size_t>(d)])];
        const GridPoint u = InView(points[static_cast<std::size_t>(p.lo)], view);
        const GridPoint v = InView(points[static_cast<std::size_t>(p.hi)], view);
        const CellSpan span = SpanOf(pv.grid, box);
        const bool one = group[static_cast<std::size_t>(d) + 1] - group[static_cast<std::size_t>(d)] == 1;
        pv.entries.push_back({static_cast<int32_t>(u.x), static_cast<int32_t>(u.y), static_cast<int32_t>(v.x),
                              static_cast<int32_t>(v.y), span.c0, span.c1, d, one ? p.member : -1});
    }
    return pv;
}

uint64_t KeyOf(int32_t lo, int32_t hi) { return uint64_t{static_cast<uint32_t>(lo)} << 32 | static_cast<uint32_t>(hi); }

// A member's pieces as the inside test takes them: as they are (rays to the
// right) and with x and y swapped (rays up).
struct MemberIndex {
    std::vector<uint64_t> keys;             // of its pieces, in the order of across
    std::vector<OutlineSegment> across[2];  // whole numbers, exact as doubles
    BandIndex bands[2];
    GridPoint min, max;
};

// What a piece asks of every member first, kept together: the member's
// box and the pieces in one of its bands on average, per view.
struct MemberBox {
    GridPoint min, max;
    int64_t perBand[2];
    bool Holds(GridPoint twice) const {
        return twice.x >= 2 * min.x && twice.x <= 2 * max.x && twice.y >= 2 * min.y && twice.y <= 2 * max.y;
    }
};

// A member costs its band's reading and about this many pieces' worth more;
// below kRayWorth in all, a piece reads its members without a look at rays.
constexpr int64_t kMemberCost = 4;
constexpr int64_t kRayWorth = 64;

// The member's parity at m (twice the coordinates, with x and y swapped
// for view 1) by the half-open rule along a ray to the right, leaving out
// its pieces on `key`.
bool ParityAt(const MemberIndex& mi, int view, GridPoint m, uint64_t key) {
    const BandIndex& b = mi.bands[view];
    const std::size_t band =
        static_cast<std::size_t>(CellIndex((static_cast<double>(m.y) * 0.5 - b.originY) / b.bandHeight, b.bands));
    bool odd = false;
    for (int32_t k = b.bandStart[band]; k < b.bandStart[band + 1]; ++k) {
        const std::size_t local = static_cast<std::size_t>(b.segmentIds[static_cast<std::size_t>(k)]);
        if (mi.keys[local] == key) continue;
        const OutlineSegment& sg = mi.across[view][local];
        GridPoint u{2 * static_cast<int64_t>(sg.x0), 2 * static_cast<int64_t>(sg.y0)};
        GridPoint v{2 * static_cast<int64_t>(sg.x1), 2 * static_cast<int64_t>(sg.y1)};
        if ((u.y > m.y) == (v.y > m.y)) continue;
        if (u.y > v.y) std::swap(u, v);
        if (Orient(u, v, m) > 0) odd = !odd;
    }
    return odd;
}

}  // namespace

std::vector<Kept> KeptByQuery(const Arrangement& arr) {
    const std::vector<Piece>& pieces = arr.pieces;
    const std::vector<int32_t>& group = arr.group;
    const std::vector<GridPoint>& points = arr.points;
    // Each member's pieces apart, and a grid over the members' boxes: a
    // member has no parity where its box does not reach.
    std::vector<MemberIndex> index(arr.memberCount);
    for (const Piece& p : pieces) {
        MemberIndex& mi = index[static_cast<std::size_t>(p.member)];
        const GridPoint u = points[static_cast<std::size_t>(p.lo)], v = points[static_cast<std::size_t>(p.hi)];
        if (mi.keys.empty()) mi.min = mi.max = u;
        mi.keys.push_back(KeyOf(p.lo, p.hi));
        for (const GridPoint& q : {u, v}) {
            mi.min = {std::min(mi.min.x, q.x), std::min(mi.min.y, q.y)};
            mi.max = {std::max(mi.max.x, q.x), std::max(mi.max.y, q.y)};
        }
        const double ux = static_cast<double>(u.x), uy = static_cast<double>(u.y);
        const double vx = static_cast<double>(v.x), vy = static_cast<double>(v.y);
        mi.across[0].push_back({ux, uy, vx, vy});
        mi.across[1].push_back({uy, ux, vy, vx});
    }
    std::vector<MemberBox> boxOf(arr.memberCount);
    std::vector<OutlineSegment> memberBoxes;
    std::vector<int32_t> boxMember;
    for (std::size_t m = 0; m < index.size(); ++m) {
        MemberIndex& mi = index[m];
        if (mi.keys.empty()) continue;
        BuildBandIndex(mi.bands[0], mi.across[0], static_cast<double>(mi.min.y), static_cast<double>(mi.max.y));
        BuildBandIndex(mi.bands[1], mi.across[1], static_cast<double>(mi.min.x), static_cast<double>(mi.max.x));
        boxOf[m] = {mi.min,
                    mi.max,
                    {static_cast<int64_t>(mi.bands[0].segmentIds.size()) / mi.bands[0].bands,
                     static_cast<int64_t>(mi.bands[1].segmentIds.size()) / mi.bands[1].bands}};
        memberBoxes.push_back(BoxOf(mi.min, mi.max));
        boxMember.push_back(static_cast<int32_t>(m));
    }
    const SegmentGrid near = GridOver(memberBoxes);

    const std::size_t distinct = arr.Distinct();
    // Built when a piece first needs it.
    std::optional<PieceView> views[2];
    const auto viewOf = [&](int view) -> const PieceView& {
        if (!views[view]) views[view] = ViewOf(pieces, group, points, view);
        return *views[view];
    };

    // Each piece asks, beside its middle by the half-open rule, the parity
    // of every member whose box holds that middle, whichever way reads
    // fewer pieces: each member's own pieces in its band, or one ray
    // through the cells of the piece's row towards the nearer end of those
    // boxes, which flips the parity of the members that draw each piece it
    // crosses (visited in the first cell of its own on the way). The
    // piece's own members flip `drawn`, their parity across it; a ray to
    // the left gives the right one's parity flipped by that, as the whole
    // line crosses each member evenly.
    std::vector<char> parity(arr.memberCount, 0), drawn(arr.memberCount, 0), holds(arr.memberCount, 0);
    std::vector<int32_t> holding;
    std::vector<Kept> kept(distinct, Kept::No);
    for (std::size_t d = 0; d < distinct; ++d) {
        const Piece& first = pieces[static_cast<std::size_t>(group[d])];
        const GridPoint u = points[static_cast<std::size_t>(first.lo)], v = points[static_cast<std::size_t>(first.hi)];
        // Side one is right of a piece that rises or falls, above a flat one.
        const int view = u.y == v.y ? 1 : 0;
        const GridPoint middle{u.x + v.x, u.y + v.y};  // twice the middle
        const GridPoint m = InView(middle, view);
        for (int32_t q = group[d]; q < group[d + 1]; ++q)
            drawn[static_cast<std::size_t>(pieces[static_cast<std::size_t>(q)].member)] ^= 1;

        const std::size_t nearCell = static_cast<std::size_t>(CellIndex(
                                         (static_cast<double>(middle.y) * 0.5 - near.originY) / near.cell, near.rows)) *
                                         static_cast<std::size_t>(near.cols) +
                                     static_cast<std::size_t>(CellIndex(
                                         (static_cast<double>(middle.x) * 0.5 - near.originX) / near.cell, near.cols));
        int64_t low = INT64_MAX, high = INT64_MIN, bandCost = 0;
        for (int32_t k = near.cellStart[nearCell]; k < near.cellStart[nearCell + 1]; ++k) {
            const int32_t member = boxMember[static_cast<std::size_t>(near.segmentIds[static_cast<std::size_t>(k)])];
            const MemberBox& box = boxOf[static_cast<std::size_t>(member)];
            if (!box.Holds(middle)) continue;
            holding.push_back(member);
            holds[static_cast<std::size_t>(member)] = 1;
            low = std::min(low, InView(box.min, view).x);
            high = std::max(high, InView(box.max, view).x);
            bandCost += box.perBand[view] + kMemberCost;
        }
        bool ray = false, right = true;
        if (bandCost > kRayWorth) {
            const PieceView& pv = viewOf(view);
            const SegmentGrid& g = pv.grid;
            const auto column = [&](int64_t x) {
                return CellIndex((static_cast<double>(x) - g.originX) / g.cell, g.cols);
            };
            const int32_t row = CellIndex((static_cast<double>(m.y) * 0.5 - g.originY) / g.cell, g.rows);
            const int32_t col = CellIndex((static_cast<double>(m.x) * 0.5 - g.originX) / g.cell, g.cols);
            const int32_t from = column(low), to = column(high);
            right = to - col <= col - from;
            const std::size_t rowStart = static_cast<std::size_t>(row) * static_cast<std::size_t>(g.cols);
            const std::size_t c0 = rowStart + static_cast<std::size_t>(right ? col : from);
            const std::size_t c1 = rowStart + static_cast<std::size_t>(right ? to : col);
            ray = g.cellStart[c1 + 1] - g.cellStart[c0] < bandCost;
            for (std::size_t cell = c0; ray && cell <= c1; ++cell)
                for (int32_t k = g.cellStart[cell]; k < g.cellStart[cell + 1]; ++k) {
                    const RayEntry& e = pv.entries[static_cast<std::size_t>(k)];
                    const std::size_t other = static_cast<std::size_t>(e.piece);
                    const int32_t c = static_cast<int32_t>(cell - rowStart);
                    if (other == d || c != (right ? std::max(e.c0, col) : std::min(e.c1, col))) continue;
                    GridPoint lower{2 * int64_t{e.ax}, 2 * int64_t{e.ay}}, upper{2 * int64_t{e.bx}, 2 * int64_t{e.by}};
                    if ((lower.y > m.y) == (upper.y > m.y)) continue;
                    if (lower.y > upper.y) std::swap(lower, upper);
                    const Wide side = Orient(lower, upper, m);
                    if (right ? side <= 0 : side >= 0) continue;
                    if (e.member >= 0) {
                        parity[static_cast<std::size_t>(e.member)] ^= holds[static_cast<std::size_t>(e.member)];
                        continue;
                    }
                    for (int32_t q = group[other]; q < group[other + 1]; ++q) {
                        const std::size_t i = static_cast<std::size_t>(pieces[static_cast<std::size_t>(q)].member);
                        parity[i] ^= holds[i];
                    }
                }
        }

        const uint64_t key = KeyOf(first.lo, first.hi);
        bool unionOne = false, unionTwo = false;
        for (const int32_t member : holding) {
            const std::size_t i = static_cast<std::size_t>(member);
            const bool one = !ray ? ParityAt(index[i], view, m, key) : right ? parity[i] : parity[i] != drawn[i];
            unionOne = unionOne || one;
            unionTwo = unionTwo || one != static_cast<bool>(drawn[i]);
            parity[i] = drawn[i] = holds[i] = 0;
        }
        holding.clear();
        if (unionOne != unionTwo) {
            const bool oneIsLeft = view == 1 ? v.x > u.x : v.y < u.y;
            kept[d] = unionOne == oneIsLeft ? Kept::LoToHi : Kept::HiToLo;
        }
    }

    return kept;
}

// 4. Chaining.

namespace {

// Whether out turns further left than other, both leaving where in
// arrives: a turn back is furthest left, then left turns, straight on,
// right turns.
bool FurtherLeft(GridPoint in, GridPoint out, GridPoint other) {
    const auto upper = [&](GridPoint d) {
        const Wide c = Cross(in, d);
        return c > 0 || (c == 0 && Dot(in, d) < 0);
    };
    const bool uo = upper(out), ur = upper(other);
    if (uo != ur) return uo;
    return Cross(other, out) > 0;
}

// Drops points that lie on the straight line on from the point before.
std::vector<GridPoint> WithoutStraightPoints(const std::vector<GridPoint>& in) {
    const auto straight = [](GridPoint a, GridPoint b, GridPoint c) {
        const GridPoint u = Minus(b, a), v = Minus(c, b);
        return Cross(u, v) == 0 && Dot(u, v) > 0;
    };
    std::vector<GridPoint> out;
    out.reserve(in.size());
    for (const GridPoint& p : in) {
        while (out.size() >= 2 && straight(out[out.size() - 2], out.back(), p)) out.pop_back();
        out.push_back(p);
    }
    std::size_t front = 0;
    for (bool changed = true; changed && out.size() - front >= 3;) {
        changed = false;
        if (straight(out[out.size() - 2], out.back(), out[front])) {
            out.pop_back();
            changed = true;
        } else if (straight(out.back(), out[front], out[front + 1])) {
            ++front;
            changed = true;
        }
    }
    out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(front));
    return out;
}

struct Directed {
    int32_t from, to;
};

}  // namespace

std::optional<std::vector<std::vector<GridPoint>>> ChainRings(const Arrangement& arr, const std::vector<Kept>& kept) {
    std::vector<Directed> pieces;
    for (std::size_t d = 0; d < kept.size(); ++d) {
        if (kept[d] == Kept::No) continue;
        const Piece& p = arr.pieces[static_cast<std::size_t>(arr.group[d])];
        pieces.push_back(kept[d] == Kept::LoToHi ? Directed{p.lo, p.hi} : Directed{p.hi, p.lo});
    }
    const std::vector<GridPoint>& points = arr.points;
    std::vector<int32_t> start(points.size() + 1, 0);
    for (const Directed& d : pieces) ++start[static_cast<std::size_t>(d.from) + 1];
    for (std::size_t k = 0; k < points.size(); ++k) start[k + 1] += start[k];
    std::vector<int32_t> outgoing(pieces.size());
    {
        std::vector<int32_t> cursor(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < pieces.size(); ++k)
            outgoing[static_cast<std::size_t>(cursor[static_cast<std::size_t>(pieces[k].from)]++)] =
                static_cast<int32_t>(k);
    }
    std::vector<std::vector<GridPoint>> rings;
    std::vector<char> used(pieces.size(), 0);
    std::vector<GridPoint> ring;
    for (std::size_t first = 0; first < pieces.size(); ++first) {
        if (used[first]) continue;
        ring.clear();
        const int32_t origin = pieces[first].from;
        std::size_t piece = first;
        for (;;) {
            used[piece] = 1;
            const Directed& d = pieces[piece];
            ring.push_back(points[static_cast<std::size_t>(d.from)]);
            if (d.to == origin) break;
            const GridPoint at = points[static_cast<std::size_t>(d.to)];
            const GridPoint in = Minus(at, points[static_cast<std::size_t>(d.from)]);
            std::size_t next = pieces.size();
            GridPoint best;
            for (int32_t k = start[static_cast<std::size_t>(d.to)]; k < start[static_cast<std::size_t>(d.to) + 1];
                 ++k) {
                const std::size_t o = static_cast<std::size_t>(outgoing[static_cast<std::size_t>(k)]);
                if (used[o]) continue;
                const GridPoint out = Minus(points[static_cast<std::size_t>(pieces[o].to)], at);
                if (next == pieces.size() || FurtherLeft(in, out, best)) {
                    next = o;
                    best = out;
                }
            }
            if (next == pieces.size()) return std::nullopt;
            piece = next;
        }
        std::vector<GridPoint> r = WithoutStraightPoints(ring);
        if (r.size() >= 3) rings.push_back(std::move(r));
    }
    return rings;
}

}  // namespace union_stages

std::optional<std::vector<qne::Ring>> UnionOfAreas(const std::vector<AreaRings>& members) {
    using namespace union_stages;
    const std::optional<GridFrame> frame = FrameOf(members);
    if (!frame) return std::nullopt;
    if (frame->empty) return std::vector<qne::Ring>{};
    std::vector<GridSegment> segments = RoundToGrid(members, *frame);
    if (segments.empty()) return std::vector<qne::Ring>{};
    std::optional<std::vector<GridPoint>> hot = SnapRound(segments);
    if (!hot) return std::nullopt;
    const Arrangement arr = ArrangementOf(segments, std::move(*hot), members.size());
    const std::optional<std::vector<std::vector<GridPoint>>> traced = ChainRings(arr, KeptByQuery(arr));
    if (!traced) return std::nullopt;
    std::vector<qne::Ring> rings;
    rings.reserve(traced->size());
    for (const std::vector<GridPoint>& t : *traced) {
        qne::Ring& r = rings.emplace_back();
        r.reserve(t.size());
        for (const GridPoint& p : t) r.push_back(FromGrid(p, *frame));
    }
    return rings;
}

}  // namespace qkfill
