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
// 3. Side classification: a distinct piece is boundary when the union lies
//    on one side of it and not on the other, and is kept turned so that the
//    union lies on its left. The union lies beside a piece where some
//    member's crossing parity there is odd. One ray per ring gives every
//    member's parity beside the ring's first piece; walking on along the
//    ring, just beside it, passes no piece but those met at the points
//    between its pieces, so the parities change only there.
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
                box.Widen(v);
            }
    GridFrame frame;
    if (box.IsEmpty()) return frame;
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

namespace {

// The one member that draws distinct piece d, or -1 when several do.
int32_t SoleMember(const Arrangement& arr, std::size_t d) {
    const int32_t begin = arr.group[d];
    return arr.group[d + 1] - begin == 1 ? arr.pieces[static_cast<std::size_t>(begin)].member : -1;
}

}  // namespace

Arrangement ArrangementOf(const std::vector<GridSegment>& segments, std::vector<GridPoint> points,
                          std::size_t memberCount) {
    Arrangement arr;
    arr.points = std::move(points);
    arr.memberCount = memberCount;
    const auto number = [&](GridPoint p) {
        return static_cast<int32_t>(std::lower_bound(arr.points.begin(), arr.points.end(), p) - arr.points.begin());
    };
    struct Drawn {
        Piece piece;
        int32_t segment;
        bool forward;
    };
    std::vector<Drawn> drawn;
    drawn.reserve(segments.size());
    // A ring's segments follow each other: each starts where the one
    // before ends.
    int32_t b = -1;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        const bool follows = k > 0 && segments[k].ring == segments[k - 1].ring;
        const int32_t a = follows ? b : number(segments[k].a);
        b = number(segments[k].b);
        drawn.push_back({{std::min(a, b), std::max(a, b), segments[k].member}, static_cast<int32_t>(k), a < b});
    }
    std::sort(drawn.begin(), drawn.end(), [](const Drawn& s, const Drawn& t) {
        const Piece &p = s.piece, &q = t.piece;
        return p.lo != q.lo ? p.lo < q.lo : p.hi != q.hi ? p.hi < q.hi : p.member < q.member;
    });
    arr.pieces.reserve(drawn.size());
    arr.placing.resize(drawn.size());
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const Piece& p = drawn[k].piece;
        if (k == 0 || p.lo != arr.pieces.back().lo || p.hi != arr.pieces.back().hi)
            arr.group.push_back(static_cast<int32_t>(k));
        arr.pieces.push_back(p);
    }
    arr.group.push_back(static_cast<int32_t>(arr.pieces.size()));
    for (std::size_t d = 0; d + 1 < arr.group.size(); ++d) {
        const int32_t sole = SoleMember(arr, d);
        for (int32_t k = arr.group[d]; k < arr.group[d + 1]; ++k) {
            const Drawn& s = drawn[static_cast<std::size_t>(k)];
            arr.placing[static_cast<std::size_t>(s.segment)] = {static_cast<int32_t>(d),
                                                                s.forward ? s.piece.hi : s.piece.lo, sole, s.forward};
        }
    }
    return arr;
}

namespace {

// Each member's parity at one place, and how many are odd; a clear undoes
// only the members flipped since the last one.
class ParityState {
  public:
    explicit ParityState(std::size_t members) : odd_(members, 0) {}
    void Flip(int32_t member) {
        char& o = odd_[static_cast<std::size_t>(member)];
        o ^= 1;
        if (o) {
            ++oddCount_;
            flipped_.push_back(member);
        } else {
            --oddCount_;
        }
    }
    bool AnyOdd() const { return oddCount_ > 0; }
    void Clear() {
        for (const int32_t m : flipped_) odd_[static_cast<std::size_t>(m)] = 0;
        flipped_.clear();
        oddCount_ = 0;
    }

  private:
    std::vector<char> odd_;
    std::vector<int32_t> flipped_;
    int64_t oddCount_ = 0;
};

// Crossing distinct piece d flips the parity of each member that draws it,
// once for each time it does; `sole` is its one member, or -1.
void CrossPiece(const Arrangement& arr, std::size_t d, int32_t sole, ParityState& state) {
    if (sole >= 0) {
        state.Flip(sole);
        return;
    }
    for (int32_t q = arr.group[d]; q < arr.group[d + 1]; ++q)
        state.Flip(arr.pieces[static_cast<std::size_t>(q)].member);
}

// Which way piece d is kept, from the parities on its left (from lo to
// hi) when `left`, else on its right; those across are the same with the
// piece crossed.
Kept KeptFrom(const Arrangement& arr, std::size_t d, int32_t sole, ParityState& state, bool left) {
    const bool here = state.AnyOdd();
    CrossPiece(arr, d, sole, state);
    const bool there = state.AnyOdd();
    CrossPiece(arr, d, sole, state);
    const bool onLeft = left ? here : there, onRight = left ? there : here;
    return onLeft == onRight ? Kept::No : onLeft ? Kept::LoToHi : Kept::HiToLo;
}

GridPoint InView(GridPoint p, int view) { return view == 1 ? GridPoint{p.y, p.x} : p; }

// A member's pieces as the inside test takes them, each once with the
// distinct piece it is, in bands over y for rays to the right and over x
// for rays up (x and y swapped).
struct MemberIndex {
    struct Edge {
        int32_t x0, y0, x1, y1;  // the ends, which fit: |x|, |y| <= 2^30
        int32_t piece;
    };
    std::vector<Edge> edges;
    BandIndex bands[2];
    GridBox box;
};

// The member's parity at m (twice the coordinates, with x and y swapped
// for view 1) by the half-open rule along a ray to the right, leaving out
// its pieces on distinct piece d.
bool ParityAt(const MemberIndex& mi, int view, GridPoint m, std::size_t d) {
    const BandIndex& b = mi.bands[view];
    const std::size_t band =
        static_cast<std::size_t>(CellIndex((static_cast<double>(m.y) * 0.5 - b.originY) / b.bandHeight, b.bands));
    bool odd = false;
    for (int32_t k = b.bandStart[band]; k < b.bandStart[band + 1]; ++k) {
        const MemberIndex::Edge& e = mi.edges[static_cast<std::size_t>(b.segmentIds[static_cast<std::size_t>(k)])];
        if (static_cast<std::size_t>(e.piece) == d) continue;
        GridPoint u = InView({2 * int64_t{e.x0}, 2 * int64_t{e.y0}}, view);
        GridPoint v = InView({2 * int64_t{e.x1}, 2 * int64_t{e.y1}}, view);
        if ((u.y > m.y) == (v.y > m.y)) continue;
        if (u.y > v.y) std::swap(u, v);
        if (Orient(u, v, m) > 0) odd = !odd;
    }
    return odd;
}

// Every member's parity just beside a distinct piece, exactly: that of a
// ray from the piece's middle (to the right of a piece that rises or falls,
// up from a flat one) by the half-open rule, the piece's own copies left
// out, since no other piece passes through the middle (none crosses
// another or has an end inside one). A member whose box does not hold the
// middle is even there.
class ParityQuery {
  public:
    explicit ParityQuery(const Arrangement& arr) : arr_(arr), index_(arr.memberCount) {
        for (std::size_t d = 0; d < arr.Distinct(); ++d)
            for (int32_t q = arr.group[d]; q < arr.group[d + 1]; ++q) {
                const Piece& p = arr.pieces[static_cast<std::size_t>(q)];
                MemberIndex& mi = index_[static_cast<std::size_t>(p.member)];
                const GridPoint u = arr.points[static_cast<std::size_t>(p.lo)],
                                v = arr.points[static_cast<std::size_t>(p.hi)];
                if (mi.edges.empty()) mi.box = {u, u};
                for (const GridPoint& w : {u, v}) {
                    mi.box.min = {std::min(mi.box.min.x, w.x), std::min(mi.box.min.y, w.y)};
                    mi.box.max = {std::max(mi.box.max.x, w.x), std::max(mi.box.max.y, w.y)};
                }
                mi.edges.push_back({static_cast<int32_t>(u.x), static_cast<int32_t>(u.y), static_cast<int32_t>(v.x),
                                    static_cast<int32_t>(v.y), static_cast<int32_t>(d)});
            }
        // One member's edges in one view, whole numbers exact as doubles.
        std::vector<OutlineSegment> across;
        for (std::size_t m = 0; m < index_.size(); ++m) {
            MemberIndex& mi = index_[m];
            if (mi.edges.empty()) continue;
            for (int view = 0; view < 2; ++view) {
                across.clear();
                for (const MemberIndex::Edge& e : mi.edges) {
                    const GridPoint u = InView({e.x0, e.y0}, view), v = InView({e.x1, e.y1}, view);
                    across.push_back({static_cast<double>(u.x), static_cast<double>(u.y), static_cast<double>(v.x),
                                      static_cast<double>(v.y)});
                }
                const GridPoint low = InView(mi.box.min, view), high = InView(mi.box.max, view);
                BuildBandIndex(mi.bands[view], across, static_cast<double>(low.y), static_cast<double>(high.y));
            }
            drawing_.push_back(static_cast<int32_t>(m));
        }
        // Each member's box in every cell it reaches, so that a point's
        // cell lists every box that holds it.
        const auto cellsOf = [&](const CellFrame& f, std::size_t i, auto&& visit) {
            const GridBox& b = index_[static_cast<std::size_t>(drawing_[i])].box;
            for (int64_t r = f.Row(b.min.y); r <= f.Row(b.max.y); ++r)
                for (int64_t c = f.Column(b.min.x); c <= f.Column(b.max.x); ++c) visit(f.Cell(c, r));
        };
        const auto entries = [&](const CellFrame& f) {
            int64_t n = 0;
            for (const int32_t m : drawing_) {
                const GridBox& b = index_[static_cast<std::size_t>(m)].box;
                n += (f.Row(b.max.y) - f.Row(b.min.y) + 1) * (f.Column(b.max.x) - f.Column(b.min.x) + 1);
            }
            return n;
        };
        if (!arr.points.empty())
            boxes_ = ListInCells(FrameOver(BoxOf(arr.points), drawing_.size(), entries), drawing_.size(), cellsOf);
    }

    // Flips into `state` (all even) each member's parity just beside piece
    // d: on its left (going from lo to hi) when `left`, else on its right.
    void Beside(std::size_t d, bool left, ParityState& state) const {
        const Piece& first = arr_.pieces[static_cast<std::size_t>(arr_.group[d])];
        const GridPoint u = arr_.points[static_cast<std::size_t>(first.lo)];
        const GridPoint v = arr_.points[static_cast<std::size_t>(first.hi)];
        const int view = u.y == v.y ? 1 : 0;
        const GridPoint middle{u.x + v.x, u.y + v.y};  // twice the middle
        const GridPoint m = InView(middle, view);
        const CellFrame& f = boxes_.frame;
        const std::size_t cell = f.Cell(f.Column(middle.x >> 1), f.Row(middle.y >> 1));
        for (int64_t k = boxes_.start[cell]; k < boxes_.start[cell + 1]; ++k) {
            const int32_t member = drawing_[static_cast<std::size_t>(boxes_.items[static_cast<std::size_t>(k)])];
            const MemberIndex& mi = index_[static_cast<std::size_t>(member)];
            if (middle.x < 2 * mi.box.min.x || middle.x > 2 * mi.box.max.x || middle.y < 2 * mi.box.min.y ||
                middle.y > 2 * mi.box.max.y)
                continue;
            if (ParityAt(mi, view, m, d)) state.Flip(member);
        }
        // The ray's side: right of a rising or falling piece is its left
        // going from lo to hi when it falls; above a flat one (lo left of
        // hi) is its left.
        const bool rayIsLeft = view == 1 || v.y < u.y;
        if (rayIsLeft != left) CrossPiece(arr_, d, -1, state);
    }

  private:
    const Arrangement& arr_;
    std::vector<MemberIndex> index_;
    std::vector<int32_t> drawing_;  // the members with pieces
    CellLists boxes_;
};

// Whether q points strictly inside the turn counter-clockwise from o to r;
// all the way round but r itself when r points along o.
bool InTurn(GridPoint o, GridPoint r, GridPoint q) {
    const auto along = [&](GridPoint w) { return Cross(o, w) == 0 && Dot(o, w) > 0; };
    // Turns from o of half a turn or more.
    const auto back = [&](GridPoint w) {
        const Wide c = Cross(o, w);
        return c < 0 || (c == 0 && Dot(o, w) < 0);
    };
    if (along(q)) return false;
    if (along(r)) return true;
    const bool bq = back(q), br = back(r);
    if (bq != br) return br;
    return Cross(q, r) > 0;
}

// The distinct pieces leaving each point, which way they leave and
// their sole member (or -1): leaving[start[p]] .. leaving[start[p + 1] - 1].
struct Leaving {
    GridPoint way;
    int32_t piece, sole;
};
struct Stars {
    std::vector<int32_t> start;
    std::vector<Leaving> leaving;
};

Stars StarsOf(const Arrangement& arr) {
    Stars stars;
    stars.start.assign(arr.points.size() + 1, 0);
    stars.leaving.resize(2 * arr.Distinct());
    for (std::size_t d = 0; d < arr.Distinct(); ++d) {
        const Piece& p = arr.pieces[static_cast<std::size_t>(arr.group[d])];
        ++stars.start[static_cast<std::size_t>(p.lo) + 1];
        ++stars.start[static_cast<std::size_t>(p.hi) + 1];
    }
    for (std::size_t k = 0; k < arr.points.size(); ++k) stars.start[k + 1] += stars.start[k];
    std::vector<int32_t> cursor(stars.start.begin(), stars.start.end() - 1);
    for (std::size_t d = 0; d < arr.Distinct(); ++d) {
        const Piece& p = arr.pieces[static_cast<std::size_t>(arr.group[d])];
        const int32_t sole = SoleMember(arr, d);
        const GridPoint u = arr.points[static_cast<std::size_t>(p.lo)], v = arr.points[static_cast<std::size_t>(p.hi)];
        stars.leaving[static_cast<std::size_t>(cursor[static_cast<std::size_t>(p.lo)]++)] = {
            Minus(v, u), static_cast<int32_t>(d), sole};
        stars.leaving[static_cast<std::size_t>(cursor[static_cast<std::size_t>(p.hi)]++)] = {
            Minus(u, v), static_cast<int32_t>(d), sole};
    }
    return stars;
}

}  // namespace

std::vector<Kept> KeptByQuery(const Arrangement& arr) {
    const ParityQuery query(arr);
    ParityState state(arr.memberCount);
    std::vector<Kept> kept(arr.Distinct(), Kept::No);
    for (std::size_t d = 0; d < arr.Distinct(); ++d) {
        query.Beside(d, true, state);
        kept[d] = KeptFrom(arr, d, -1, state, true);
        state.Clear();
    }
    return kept;
}

std::vector<Kept> KeptByWalk(const Arrangement& arr, const std::vector<GridSegment>& segments) {
    const std::size_t distinct = arr.Distinct();
    const Stars stars = StarsOf(arr);
    const ParityQuery query(arr);
    ParityState state(arr.memberCount);
    // Each distinct piece's answer, -1 until its first segment is walked.
    std::vector<int8_t> answer(distinct, -1);
    for (std::size_t begin = 0, end = 0; begin < segments.size(); begin = end) {
        bool unknown = false;
        for (end = begin; end < segments.size() && segments[end].ring == segments[begin].ring; ++end)
            unknown = unknown || answer[static_cast<std::size_t>(arr.placing[end].piece)] < 0;
        if (!unknown) continue;
        // The parities on the ring's left as it runs, asked once.
        query.Beside(static_cast<std::size_t>(arr.placing[begin].piece), arr.placing[begin].forward, state);
        for (std::size_t k = begin;; ++k) {
            // The points ahead lie anywhere in memory: their entries are
            // asked for some steps before they are read.
            if (k + 8 < end) {
                const Placing& ahead = arr.placing[k + 8];
                __builtin_prefetch(&answer[static_cast<std::size_t>(ahead.piece)]);
                __builtin_prefetch(&stars.start[static_cast<std::size_t>(ahead.end)]);
                __builtin_prefetch(&stars.leaving[static_cast<std::size_t>(
                    stars.start[static_cast<std::size_t>(arr.placing[k + 4].end)])]);
            }
            const Placing& at = arr.placing[k];
            int8_t& a = answer[static_cast<std::size_t>(at.piece)];
            if (a < 0)
                a = static_cast<int8_t>(KeptFrom(arr, static_cast<std::size_t>(at.piece), at.sole, state, at.forward));
            if (k + 1 == end) break;
            // On to the next piece, just beside the ring on its left: along
            // a piece nothing is passed (no piece crosses it or ends inside
            // it), and round the point between the two exactly the pieces
            // that leave it strictly inside the turn from the way on to the
            // way back, each flipping its members' parities.
            const GridPoint v = segments[k].b;
            const GridPoint on = Minus(segments[k + 1].b, v), back = Minus(segments[k].a, v);
            for (int32_t e = stars.start[static_cast<std::size_t>(at.end)];
                 e < stars.start[static_cast<std::size_t>(at.end) + 1]; ++e) {
                const Leaving& l = stars.leaving[static_cast<std::size_t>(e)];
                if (InTurn(on, back, l.way)) CrossPiece(arr, static_cast<std::size_t>(l.piece), l.sole, state);
            }
        }
        state.Clear();
    }
    std::vector<Kept> kept(distinct);
    for (std::size_t d = 0; d < distinct; ++d) kept[d] = static_cast<Kept>(answer[d]);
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
    const std::optional<std::vector<std::vector<GridPoint>>> traced = ChainRings(arr, KeptByWalk(arr, segments));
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
