/*
 * Finds where straight edges of different shapes with the same style key lie on one another, and
 * rewrites the later shape's curve records to leave those stretches out. CollectStraightEdges
 * flattens the usable sub-paths into StraightEdge lists. SolveSharedLines sorts the edges by left
 * x, sweeps over the pairs, and turns each coinciding overlap into a fractional LineCut on the
 * losing edge; MergeCuts joins the cuts and CutLength sums them. RewriteCurve then uses
 * PieceWriter and WalkLine to redraw each cut sub-path as open pieces. Nothing is shared between
 * calls: every function works only on its arguments.
 */
#include "host/clinic/shared_lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace qkclinic {
namespace {

using qkfw::kCurveClosedFlag;
using qkfw::kCurveControlPoint;
using qkfw::kCurveLinePoint;
using qkfw::kCurveSubPathStart;

// Two points on one another, as a closed sub-path's end lies on its start.
constexpr double kSamePoint = 1e-9;
// Fractions closer than this count as one.
constexpr double kFractionEps = 1e-12;
// Flags of the pieces: a piece's start, and each record after it.
constexpr std::int32_t kPieceStartFlags = 0x84;
constexpr std::int32_t kPieceFlag = 4;

// A half-open record range; SubPaths never yields an empty one.
struct Span {
    std::size_t begin, end;  // records [begin, end)
};

// Sub-paths: a run from one start record to the next (the first run begins
// at record 0 whatever its type).
std::vector<Span> SubPaths(const std::vector<CurveInfoRecord>& r) {
    // An empty record list gives no spans; types start, line, line, start, line give [0,3) and
    // [3,5).
    std::vector<Span> out;
    std::size_t begin = 0;
    for (std::size_t k = 1; k <= r.size(); ++k)
        if (k == r.size() || r[k].elementType == kCurveSubPathStart) {
            if (k > begin) out.push_back({begin, k});
            begin = k;
        }
    return out;
}

// Only the start record's flag counts, so a first run that does not begin with a start record
// reads as open.
bool IsClosed(const CurveInfoRecord& start) {
    return start.elementType == kCurveSubPathStart && (start.flags & kCurveClosedFlag) != 0;
}

// A closed sub-path that fails this test is left out of CollectStraightEdges and copied unchanged
// by RewriteCurve.
bool EndsOnStart(const std::vector<CurveInfoRecord>& r, const Span& s) {
    return s.end - s.begin > 1 && std::abs(r[s.end - 1].x - r[s.begin].x) < kSamePoint &&
           std::abs(r[s.end - 1].y - r[s.begin].y) < kSamePoint;
}

double Distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

double MinX(const StraightEdge& e) { return std::min(e.x0, e.x1); }

// Distance of (px, py) from the line through the edge of length len.
double LineDistance(const StraightEdge& e, double len, double px, double py) {
    return std::abs((e.x1 - e.x0) * (py - e.y0) - (e.y1 - e.y0) * (px - e.x0)) / len;
}

// The index of the record before element that is not a control point.
std::size_t SegmentStart(const std::vector<CurveInfoRecord>& r, std::size_t element) {
    std::size_t k = element;
    while (k > 0) {
        --k;
        if (r[k].elementType != kCurveControlPoint) return k;
    }
    return element;
}

// Builds the open pieces of one rewritten sub-path.
class PieceWriter {
public:
    PieceWriter(std::vector<CurveInfoRecord>& out, double minPiece) : out_(out), minPiece_(minPiece) {}

    // Does nothing while a piece is open, so draws on consecutive segments extend one piece and
    // uncut corners stay joined.
    void Open(double x, double y) {
        if (!piece_.empty()) return;
        CurveInfoRecord start;
        start.x = x;
        start.y = y;
        start.elementType = kCurveSubPathStart;
        start.flags = kPieceStartFlags;
        piece_.push_back(start);
        length_ = 0.0;
    }
    void Append(CurveInfoRecord r) {
        // The closed flag is cleared because every piece is written as an open path.
        r.flags = (r.flags & ~kCurveClosedFlag) | kPieceFlag;
        piece_.push_back(r);
    }
    // Used for a curve's control points, which keep their own flags.
    void AppendAsIs(const CurveInfoRecord& r) { piece_.push_back(r); }
    void AddLength(double d) { length_ += d; }
    // A piece too short to cut is left out.
    void End() {
        // A piece shorter than two records or than minPiece is dropped; a curve segment counts
        // only its chord toward length_.
        if (piece_.size() >= 2 && length_ >= minPiece_) out_.insert(out_.end(), piece_.begin(), piece_.end());
        piece_.clear();
        length_ = 0.0;
    }

private:
    std::vector<CurveInfoRecord>& out_;
    std::vector<CurveInfoRecord> piece_;
    double length_ = 0.0;
    double minPiece_;
};

struct Stretch {
    double t0, t1;
};

// A straight segment from S to E drawn from fraction d to e, leaving out
// the cuts (sorted by t0).
void WalkLine(PieceWriter& w, const CurveInfoRecord& s, const CurveInfoRecord& e, std::span<const Stretch> cuts,
              double d, double end) {
    const double len = Distance(s.x, s.y, e.x, e.y);
    auto draw = [&](double from, double to) {
        // Leaves out stretches no longer than kFractionEps, so a cut that begins at d opens no
        // empty piece.
        if (!(to > from + kFractionEps)) return;
        // The segment's own ends exactly, so that uncut corners stay where they were.
        w.Open(from == 0.0 ? s.x : s.x + from * (e.x - s.x), from == 0.0 ? s.y : s.y + from * (e.y - s.y));
        CurveInfoRecord r = e;
        // At to equal to 1 the original end record is kept as it is, reserved field included; an
        // interpolated point gets reserved set to 0.
        if (to < 1.0) {
            r.x = s.x + to * (e.x - s.x);
            r.y = s.y + to * (e.y - s.y);
            r.reserved = 0;
        }
        w.Append(r);
        w.AddLength((to - from) * len);
    };
    for (const Stretch& c : cuts) {
        draw(d, std::min(c.t0, end));
        // A cut that starts at or after end closes nothing; the next line then moves d to at least
        // end and returns.
        if (c.t0 < end) w.End();
        d = std::max(d, c.t1);
        if (d >= end) return;
    }
    draw(d, end);
}

}  // namespace

// A negative tolerance also becomes 1e-6 through the max.
double SmallestTolerance(double tol) { return std::isfinite(tol) ? std::max(1e-6, tol) : 1e-6; }

std::int32_t StyleKeyOf(const OutlineStyleValues& v) {
    // h is unsigned so the wrap is well defined. A shape with neither outline nor fill mixes
    // nothing and gets key 17.
    std::uint32_t h = 17;
    auto mix = [&h](std::int32_t value) { h = h * 31u + static_cast<std::uint32_t>(value); };
    if (v.hasOutline) {
        // Width in thousandths, so 0.2 mixes 200 and widths closer together than about 0.0005 can
        // share a key.
        const double w = v.width * 1000.0;
        std::int32_t width = 0;
        if (std::isfinite(w)) {
            const double r = std::round(w);  // half away from zero
            if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
                r <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
                width = static_cast<std::int32_t>(r);
        }
        mix(width);
        mix(v.type);
        mix(v.color);
    }
    if (v.withFill) {
        mix(v.fillType);
        if (v.fillType == 1) mix(v.fillColor);
    }
    return static_cast<std::int32_t>(h);
}

std::vector<StraightEdge> CollectStraightEdges(const std::vector<CurveShape>& shapes, double& straightLength) {
    std::vector<StraightEdge> edges;
    straightLength = 0.0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::vector<CurveInfoRecord>& r = shapes[i].records;
        for (const Span& s : SubPaths(r)) {
            if (IsClosed(r[s.begin]) && !EndsOnStart(r, s)) continue;
            // px, py follow the last record that is not a control point, so a line after a curve
            // starts where the curve ends.
            double px = r[s.begin].x, py = r[s.begin].y;
            for (std::size_t k = s.begin + 1; k < s.end; ++k) {
                if (r[k].elementType == kCurveControlPoint) continue;
                if (r[k].elementType == kCurveLinePoint) {
                    const double len = Distance(px, py, r[k].x, r[k].y);
                    // Zero-length edges are dropped, which keeps LineDistance from dividing by 0.
                    if (len > 0.0) {
                        edges.push_back({static_cast<int>(i), static_cast<int>(k), px, py, r[k].x, r[k].y});
                        straightLength += len;
                    }
                }
                px = r[k].x;
                py = r[k].y;
            }
        }
    }
    return edges;
}

SharedLineResult SolveSharedLines(const std::vector<CurveShape>& shapes, double tol, double minLength) {
    SharedLineResult result;
    std::vector<StraightEdge> edges = CollectStraightEdges(shapes, result.straightLength);
    // A sweep over the edges by their left ends: each meets only those that
    // start before its right end (plus tol).
    std::stable_sort(edges.begin(), edges.end(),
                     [](const StraightEdge& a, const StraightEdge& b) { return MinX(a) < MinX(b); });
    for (std::size_t ai = 0; ai < edges.size(); ++ai) {
        const StraightEdge& a = edges[ai];
        const double la = Distance(a.x0, a.y0, a.x1, a.y1);
        // Written as !(>=) so that a NaN length is skipped too.
        if (!(la >= minLength)) continue;
        const double ux = (a.x1 - a.x0) / la, uy = (a.y1 - a.y0) / la;
        const double yLow = std::min(a.y0, a.y1) - tol, yHigh = std::max(a.y0, a.y1) + tol;
        const double right = std::max(a.x0, a.x1) + tol;
        for (std::size_t bi = ai + 1; bi < edges.size(); ++bi) {
            const StraightEdge& b = edges[bi];
            // The edges are sorted by MinX, so once one starts right of a's right end plus tol, no
            // later one can reach a.
            if (MinX(b) > right) break;
            // Pairs within one shape are never cut, and neither are pairs from shapes whose style
            // keys differ.
            if (b.shape == a.shape ||
                shapes[static_cast<std::size_t>(b.shape)].styleKey != shapes[static_cast<std::size_t>(a.shape)].styleKey)
                continue;
            if (std::max(b.y0, b.y1) < yLow || std::min(b.y0, b.y1) > yHigh) continue;
            const double lb = Distance(b.x0, b.y0, b.x1, b.y1);
            if (!(lb >= minLength)) continue;
            // Both ends of each edge must lie within tol of the other edge's line, which rules out
            // a short edge crossing a long one at an angle.
            if (!(LineDistance(a, la, b.x0, b.y0) <= tol && LineDistance(a, la, b.x1, b.y1) <= tol &&
                  LineDistance(b, lb, a.x0, a.y0) <= tol && LineDistance(b, lb, a.x1, a.y1) <= tol))
                continue;
            // b's ends projected onto a from a's start. For a (0,0)-(10,0) and b
            // (4,0.01)-(14,0.01), s0 is 4 and s1 is 14, so lo is 4, hi is 10 and the overlap is 6.
            const double s0 = (b.x0 - a.x0) * ux + (b.y0 - a.y0) * uy;
            const double s1 = (b.x1 - a.x0) * ux + (b.y1 - a.y0) * uy;
            const double lo = std::max(0.0, std::min(s0, s1)), hi = std::min(la, std::max(s0, s1));
            if (!(hi - lo >= minLength)) continue;
            // The later shape loses the stretch; the other keeps it.
            const StraightEdge& u = a.shape > b.shape ? a : b;
            const StraightEdge& keep = a.shape > b.shape ? b : a;
            const double dx = u.x1 - u.x0, dy = u.y1 - u.y0, lu2 = dx * dx + dy * dy, lu = std::sqrt(lu2);
            auto fraction = [&](double along) {
                const double px = a.x0 + along * ux, py = a.y0 + along * uy;
                // Projects a point on a onto u as a fraction of u: along 4 gives (4,0), so 0;
                // along 10 gives 60/100, so 0.6.
                return ((px - u.x0) * dx + (py - u.y0) * dy) / lu2;
            };
            double q0 = fraction(lo), q1 = fraction(hi);
            if (q0 > q1) std::swap(q0, q1);
            // Ends within tol of u's nodes snap to 0 or 1 so that no sliver is left at a corner;
            // the clamps then keep both fractions in [0,1].
            if (q0 < tol / lu) q0 = 0.0;
            if (q1 > 1.0 - tol / lu) q1 = 1.0;
            q0 = std::clamp(q0, 0.0, 1.0);
            q1 = std::clamp(q1, 0.0, 1.0);
            result.raw.push_back({u.shape, u.element, q0, q1, keep.shape});
        }
    }
    result.cuts = MergeCuts(result.raw);
    // The merged cuts are grouped by shape, so each run of equal shapes is measured against that
    // shape's records.
    for (std::size_t k = 0; k < result.cuts.size();) {
        std::size_t next = k;
        while (next < result.cuts.size() && result.cuts[next].shape == result.cuts[k].shape) ++next;
        result.sharedLength += CutLength(shapes[static_cast<std::size_t>(result.cuts[k].shape)].records,
                                         std::span<const LineCut>(result.cuts).subspan(k, next - k));
        k = next;
    }
    return result;
}

std::vector<LineCut> MergeCuts(std::vector<LineCut> cuts) {
    // Takes the cuts by value, so the caller's list keeps its order.
    std::sort(cuts.begin(), cuts.end(), [](const LineCut& a, const LineCut& b) {
        if (a.shape != b.shape) return a.shape < b.shape;
        if (a.element != b.element) return a.element < b.element;
        return a.t0 < b.t0;
    });
    std::vector<LineCut> merged;
    for (LineCut c : cuts) {
        c.keeper = -1;
        // Cuts [0.1,0.3] and [0.3,0.5] join into [0.1,0.5]; a cut inside the previous one leaves
        // t1 as it is through the max.
        if (!merged.empty() && merged.back().shape == c.shape && merged.back().element == c.element &&
            c.t0 <= merged.back().t1 + kFractionEps)
            merged.back().t1 = std::max(merged.back().t1, c.t1);
        else
            merged.push_back(c);
    }
    return merged;
}

double CutLength(const std::vector<CurveInfoRecord>& records, std::span<const LineCut> cuts) {
    double total = 0.0;
    for (const LineCut& c : cuts) {
        // Elements at 0 or outside the records add nothing.
        if (c.element <= 0 || static_cast<std::size_t>(c.element) >= records.size()) continue;
        const CurveInfoRecord& e = records[static_cast<std::size_t>(c.element)];
        const CurveInfoRecord& s = records[SegmentStart(records, static_cast<std::size_t>(c.element))];
        // Measured along the chord from the segment's start record to the element's record.
        total += (c.t1 - c.t0) * Distance(s.x, s.y, e.x, e.y);
    }
    return total;
}

bool CutEnds(const std::vector<CurveInfoRecord>& records, const LineCut& cut, double& x0, double& y0, double& x1,
             double& y1) {
    if (cut.element <= 0 || static_cast<std::size_t>(cut.element) >= records.size() ||
        records[static_cast<std::size_t>(cut.element)].elementType != kCurveLinePoint)
        return false;
    const CurveInfoRecord& e = records[static_cast<std::size_t>(cut.element)];
    const CurveInfoRecord& s = records[SegmentStart(records, static_cast<std::size_t>(cut.element))];
    // Straight interpolation along the segment from its start node.
    x0 = s.x + cut.t0 * (e.x - s.x);
    y0 = s.y + cut.t0 * (e.y - s.y);
    x1 = s.x + cut.t1 * (e.x - s.x);
    y1 = s.y + cut.t1 * (e.y - s.y);
    return true;
}

std::vector<CurveInfoRecord> RewriteCurve(const std::vector<CurveInfoRecord>& records, std::span<const LineCut> cuts,
                                          double minPiece) {
    // The cuts of each line point, sorted by t0.
    std::vector<std::vector<Stretch>> cutsAt(records.size());
    // Cuts whose element is not a line point of these records are dropped.
    for (const LineCut& c : cuts)
        if (c.element > 0 && static_cast<std::size_t>(c.element) < records.size() &&
            records[static_cast<std::size_t>(c.element)].elementType == kCurveLinePoint)
            cutsAt[static_cast<std::size_t>(c.element)].push_back({c.t0, c.t1});
    for (std::vector<Stretch>& list : cutsAt)
        std::sort(list.begin(), list.end(), [](const Stretch& a, const Stretch& b) { return a.t0 < b.t0; });

    std::vector<CurveInfoRecord> out;
    PieceWriter w(out, minPiece);
    for (const Span& s : SubPaths(records)) {
        bool cut = false;
        // Every line point ends a segment, so when this finds a cut, the segment search below
        // finds it too.
        for (std::size_t k = s.begin + 1; k < s.end && !cut; ++k) cut = !cutsAt[k].empty();
        const bool closed = IsClosed(records[s.begin]);
        // Uncut sub-paths, and closed ones that do not end on their start, are copied record for
        // record.
        if (!cut || (closed && !EndsOnStart(records, s))) {
            out.insert(out.end(), records.begin() + static_cast<std::ptrdiff_t>(s.begin),
                       records.begin() + static_cast<std::ptrdiff_t>(s.end));
            continue;
        }
        // Segments: each record that is not a control point ends one.
        struct Segment {
            std::size_t from, to;
        };
        std::vector<Segment> segments;
        std::size_t from = s.begin;
        for (std::size_t k = s.begin + 1; k < s.end; ++k)
            if (records[k].elementType != kCurveControlPoint) {
                segments.push_back({from, k});
                from = k;
            }
        auto visit = [&](const Segment& g, std::span<const Stretch> lineCuts, double d, double e) {
            const CurveInfoRecord& start = records[g.from];
            const CurveInfoRecord& end = records[g.to];
            if (end.elementType == kCurveLinePoint) {
                WalkLine(w, start, end, lineCuts, d, e);
                return;
            }
            // A curve segment is kept whole, its control points as they are.
            w.Open(start.x, start.y);
            for (std::size_t k = g.from + 1; k < g.to; ++k) w.AppendAsIs(records[k]);
            w.Append(end);
            w.AddLength(Distance(start.x, start.y, end.x, end.y));
        };
        auto all = [&](const Segment& g) { return std::span<const Stretch>(cutsAt[g.to]); };
        if (!closed) {
            for (const Segment& g : segments) visit(g, all(g), 0.0, 1.0);
        } else {
            std::size_t first = 0;
            while (first < segments.size() && cutsAt[segments[first].to].empty()) ++first;
            const std::vector<Stretch>& c = cutsAt[segments[first].to];
            // The front cut is skipped because drawing starts at its t1; later cuts on this
            // segment are still honoured.
            visit(segments[first], std::span<const Stretch>(c).subspan(1), c.front().t1, 1.0);
            for (std::size_t j = 1; j < segments.size(); ++j) {
                const Segment& g = segments[(first + j) % segments.size()];
                visit(g, all(g), 0.0, 1.0);
            }
            visit(segments[first], {}, 0.0, c.front().t0);
        }
        // Flushes the last piece, so a piece never runs into the next sub-path.
        w.End();
    }
    return out;
}

bool SameCurveRecords(const std::vector<CurveInfoRecord>& a, const std::vector<CurveInfoRecord>& b, double tol) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k].elementType != b[k].elementType || !(std::abs(a[k].x - b[k].x) <= tol) ||
            !(std::abs(a[k].y - b[k].y) <= tol))
            return false;
    return true;
}

}  // namespace qkclinic
