// The union of the members' areas, traced as its boundary: every member's
// edge is cut where any other edge meets it, each piece is kept when the
// union lies on one side of it and not on the other, and the kept pieces,
// turned so that the union lies on their left, are chained into rings.
//
// The two sides of a piece are asked with the fill engines' own half-open
// crossing rule at a point of the edge the piece was cut from, leaving out
// the edges the piece lies on: that parity is the member's on one side of
// the edge, and each edge left out flips it once across. The ray runs
// across the edge (up from a flat one, rightwards from a steep one), so
// the point is never where the edge ends whatever the rounding. Pieces
// that lie on one another (shared or collinear edges) are one boundary
// piece, kept once or not at all by the same question, so two members
// meeting edge to edge leave no seam and two copies of one shape leave one
// outline.
#include "host/fill/area_union.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "host/fill/outline.h"

namespace qkfill {

namespace {

using qne::Cross;
using qne::Dot;

struct Edge {
    Vertex a, b;
    double length;
    int32_t member;
    int32_t pa, pb;  // point numbers of the ends
};

// A point where an edge is cut, at parameter t along it.
struct Cut {
    int32_t edge;
    double t;
    int32_t point;
};

// A member's edges as the inside test takes them: as they are, and with x
// and y swapped, for rays that run up.
struct EdgeView {
    std::vector<OutlineSegment> segments;
    BandIndex bands;
};

struct MemberIndex {
    int32_t firstEdge = 0;
    EdgeView across[2];  // [0] rays to the right, [1] rays up
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};

// A piece of an edge between two snapped points, in the edge's direction:
// from the point at parameter t0 to the one at t1 > t0.
struct Piece {
    uint64_t key;  // the two points, the lower number first
    int32_t edge;
    int32_t from, to;
    double t0, t1;
};

// A boundary piece with the union on its left.
struct Directed {
    int32_t from, to;
};

// > 0 when p lies left of the edge, 0 on its line (exactly, as computed).
double SideOf(const Edge& e, Vertex p) { return Cross(e.b - e.a, p - e.a); }

// Where p lies along the edge on its longer axis: 0 at a, 1 at b.
double Along(const Edge& e, Vertex p) {
    const double dx = e.b.x - e.a.x;
    const double dy = e.b.y - e.a.y;
    return std::fabs(dx) >= std::fabs(dy) ? (p.x - e.a.x) / dx : (p.y - e.a.y) / dy;
}

bool Strictly(double t) { return t > 0.0 && t < 1.0; }
bool Opposite(double a, double b) { return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0); }

// The cuts two edges make in each other. An end of one lying on the other
// (within tol of its line, inside its stretch) cuts it there, at that very
// point; so does each end of an edge lying along the other, so that both
// are cut into the same pieces. Otherwise a proper crossing cuts both at
// one point, made once so that both pieces end on the same point.
void MeetEdges(int32_t i, int32_t j, const std::vector<Edge>& edges, double tol, std::vector<Vertex>& points,
               std::vector<Cut>& cuts) {
    const Edge& e = edges[static_cast<std::size_t>(i)];
    const Edge& f = edges[static_cast<std::size_t>(j)];
    if (std::max(e.a.x, e.b.x) + tol < std::min(f.a.x, f.b.x) || std::max(f.a.x, f.b.x) + tol < std::min(e.a.x, e.b.x) ||
        std::max(e.a.y, e.b.y) + tol < std::min(f.a.y, f.b.y) || std::max(f.a.y, f.b.y) + tol < std::min(e.a.y, e.b.y)) {
        return;
    }
    // Sides scaled by the length of the edge they are measured from.
    const double e0 = SideOf(f, e.a), e1 = SideOf(f, e.b);
    const double f0 = SideOf(e, f.a), f1 = SideOf(e, f.b);
    const bool e0on = std::fabs(e0) <= tol * f.length, e1on = std::fabs(e1) <= tol * f.length;
    const bool f0on = std::fabs(f0) <= tol * e.length, f1on = std::fabs(f1) <= tol * e.length;
    const bool along = (e0on && e1on) || (f0on && f1on);
    const std::size_t before = cuts.size();
    const auto cutAt = [&](int32_t edge, const Edge& on, Vertex p, int32_t point) {
        const double t = Along(on, p);
        if (Strictly(t)) cuts.push_back({edge, t, point});
    };
    if (along || f0on) cutAt(i, e, f.a, f.pa);
    if (along || f1on) cutAt(i, e, f.b, f.pb);
    if (along || e0on) cutAt(j, f, e.a, e.pa);
    if (along || e1on) cutAt(j, f, e.b, e.pb);
    if (along || cuts.size() != before || !Opposite(e0, e1) || !Opposite(f0, f1)) return;
    const double t = e0 / (e0 - e1);
    const double u = f0 / (f0 - f1);
    const int32_t point = static_cast<int32_t>(points.size());
    points.push_back({e.a.x + t * (e.b.x - e.a.x), e.a.y + t * (e.b.y - e.a.y)});
    cuts.push_back({i, t, point});
    cuts.push_back({j, u, point});
}

// Every pair of edges whose boxes, grown by tol, share a cell of one grid,
// each pair once (in the first cell both lie in).
void CutEdges(const std::vector<Edge>& edges, double tol, std::vector<Vertex>& points, std::vector<Cut>& cuts) {
    // Each edge as the diagonal of its grown box: the grid takes boxes.
    std::vector<OutlineSegment> segments;
    segments.reserve(edges.size());
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const Edge& e : edges) {
        const OutlineSegment box{std::min(e.a.x, e.b.x) - tol, std::min(e.a.y, e.b.y) - tol,
                                 std::max(e.a.x, e.b.x) + tol, std::max(e.a.y, e.b.y) + tol};
        segments.push_back(box);
        minX = std::min(minX, box.x0);
        minY = std::min(minY, box.y0);
        maxX = std::max(maxX, box.x1);
        maxY = std::max(maxY, box.y1);
    }
    SegmentGrid grid;
    BuildSegmentGrid(grid, segments, minX, minY, maxX, maxY);
    const auto firstCell = [&](const OutlineSegment& s, int32_t& column, int32_t& row) {
        column = CellIndex((s.x0 - grid.originX) / grid.cell, grid.cols);
        row = CellIndex((s.y0 - grid.originY) / grid.cell, grid.rows);
    };
    for (int32_t r = 0; r < grid.rows; ++r) {
        for (int32_t c = 0; c < grid.cols; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.cols) +
                                     static_cast<std::size_t>(c);
            const int32_t begin = grid.cellStart[cell];
            const int32_t end = grid.cellStart[cell + 1];
            for (int32_t p = begin; p < end; ++p) {
                const int32_t i = grid.segmentIds[static_cast<std::size_t>(p)];
                int32_t ci = 0, ri = 0;
                firstCell(segments[static_cast<std::size_t>(i)], ci, ri);
                for (int32_t q = p + 1; q < end; ++q) {
                    const int32_t j = grid.segmentIds[static_cast<std::size_t>(q)];
                    int32_t cj = 0, rj = 0;
                    firstCell(segments[static_cast<std::size_t>(j)], cj, rj);
                    if (std::max(ci, cj) == c && std::max(ri, rj) == r) MeetEdges(i, j, edges, tol, points, cuts);
                }
            }
        }
    }
}

// Each point's representative: the first point met within tol of it (on
// both axes). Representatives lie more than tol apart, so a square cell of
// side tol holds at most one.
std::vector<int32_t> SnapPoints(const std::vector<Vertex>& points, double tol) {
    struct CellHash {
        std::size_t operator()(const std::pair<int64_t, int64_t>& k) const noexcept {
            return std::hash<int64_t>()(k.first) * 0x9E3779B97F4A7C15ull ^ std::hash<int64_t>()(k.second);
        }
    };
    std::unordered_map<std::pair<int64_t, int64_t>, int32_t, CellHash> cells;
    cells.reserve(points.size());
    std::vector<int32_t> rep(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Vertex p = points[k];
        const int64_t cx = static_cast<int64_t>(std::floor(p.x / tol));
        const int64_t cy = static_cast<int64_t>(std::floor(p.y / tol));
        int32_t found = -1;
        for (int64_t dx = -1; dx <= 1 && found < 0; ++dx) {
            for (int64_t dy = -1; dy <= 1 && found < 0; ++dy) {
                const auto it = cells.find({cx + dx, cy + dy});
                if (it == cells.end()) continue;
                const Vertex q = points[static_cast<std::size_t>(it->second)];
                if (std::fabs(q.x - p.x) <= tol && std::fabs(q.y - p.y) <= tol) found = it->second;
            }
        }
        if (found < 0) {
            found = static_cast<int32_t>(k);
            cells.emplace(std::make_pair(cx, cy), found);
        }
        rep[k] = found;
    }
    return rep;
}

// The member's crossing parity at p by the half-open rule along a ray to
// the right (up: view 1, p given with x and y swapped), leaving out the
// edges of the pieces in skip.
bool ParityWithout(const MemberIndex& m, int view, Vertex p, const Piece* skip, std::size_t skipCount) {
    const EdgeView& v = m.across[view];
    const BandIndex& b = v.bands;
    const int32_t band = CellIndex((p.y - b.originY) / b.bandHeight, b.bands);
    bool odd = false;
    for (int32_t k = b.bandStart[static_cast<std::size_t>(band)]; k < b.bandStart[static_cast<std::size_t>(band) + 1];
         ++k) {
        const int32_t local = b.segmentIds[static_cast<std::size_t>(k)];
        double xi = 0.0;
        if (!RowCrossing(v.segments[static_cast<std::size_t>(local)], p.y, xi) || !(xi > p.x)) continue;
        const int32_t edge = m.firstEdge + local;
        if (std::none_of(skip, skip + skipCount, [&](const Piece& s) { return s.edge == edge; })) odd = !odd;
    }
    return odd;
}

// Orders turns from the incoming direction: larger is further left.
double TurnKey(Vertex in, Vertex out) {
    const double c = Cross(in, out);
    const double d = Dot(in, out);
    const double sum = std::fabs(c) + std::fabs(d);
    if (!(sum > 0.0)) return -3.0;
    const double p = d / sum;  // 1 straight on, -1 straight back
    return c > 0.0 || (c == 0.0 && d < 0.0) ? 1.0 - p : p - 1.0;
}

// Drops points that lie on the straight line on from the point before.
qne::Ring WithoutStraightPoints(const std::vector<Vertex>& in) {
    const auto straight = [](Vertex a, Vertex b, Vertex c) {
        const Vertex u = b - a, v = c - b;
        return Cross(u, v) == 0.0 && Dot(u, v) > 0.0;
    };
    qne::Ring out;
    out.reserve(in.size());
    for (const Vertex& p : in) {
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

// The kept pieces chained into rings, taking at each point the turn
// furthest left, so that shapes touching at a point give separate rings.
std::vector<qne::Ring> ChainPieces(const std::vector<Directed>& kept, const std::vector<Vertex>& points) {
    std::vector<int32_t> start(points.size() + 1, 0);
    for (const Directed& d : kept) ++start[static_cast<std::size_t>(d.from) + 1];
    for (std::size_t k = 0; k < points.size(); ++k) start[k + 1] += start[k];
    std::vector<int32_t> outgoing(kept.size());
    {
        std::vector<int32_t> cursor(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < kept.size(); ++k)
            outgoing[static_cast<std::size_t>(cursor[static_cast<std::size_t>(kept[k].from)]++)] =
                static_cast<int32_t>(k);
    }
    std::vector<char> used(kept.size(), 0);
    std::vector<qne::Ring> rings;
    std::vector<Vertex> ring;
    for (std::size_t first = 0; first < kept.size(); ++first) {
        if (used[first]) continue;
        ring.clear();
        const int32_t origin = kept[first].from;
        std::size_t piece = first;
        for (;;) {
            used[piece] = 1;
            const Directed& d = kept[piece];
            ring.push_back(points[static_cast<std::size_t>(d.from)]);
            if (d.to == origin) break;
            const Vertex in = points[static_cast<std::size_t>(d.to)] - points[static_cast<std::size_t>(d.from)];
            std::size_t next = kept.size();
            double best = -4.0;
            for (int32_t k = start[static_cast<std::size_t>(d.to)]; k < start[static_cast<std::size_t>(d.to) + 1]; ++k) {
                const std::size_t o = static_cast<std::size_t>(outgoing[static_cast<std::size_t>(k)]);
                if (used[o]) continue;
                const Vertex out = points[static_cast<std::size_t>(kept[o].to)] - points[static_cast<std::size_t>(d.to)];
                const double key = TurnKey(in, out);
                if (key > best) {
                    best = key;
                    next = o;
                }
            }
            if (next == kept.size()) {
                // Only where rounding lost a piece: the ring closes across the gap.
                ring.push_back(points[static_cast<std::size_t>(d.to)]);
                break;
            }
            piece = next;
        }
        qne::Ring r = WithoutStraightPoints(ring);
        if (r.size() >= 3) rings.push_back(std::move(r));
    }
    return rings;
}

}  // namespace

std::vector<qne::Ring> UnionOfAreas(const std::vector<AreaRings>& members) {
    // Worked on about the middle of the box, so that how close two points
    // must be to count as one depends on the group's size, not on where it
    // lies; near the middle the shift is exact.
    qne::Box box;
    for (const AreaRings& rings : members)
        for (const qne::Ring& ring : rings)
            for (const Vertex& v : ring) {
                if (!std::isfinite(v.x) || !std::isfinite(v.y)) return {};
                box.minX = std::min(box.minX, v.x);
                box.minY = std::min(box.minY, v.y);
                box.maxX = std::max(box.maxX, v.x);
                box.maxY = std::max(box.maxY, v.y);
            }
    if (box.minX > box.maxX) return {};
    const Vertex centre{box.minX * 0.5 + box.maxX * 0.5, box.minY * 0.5 + box.maxY * 0.5};
    const double maxAbs = std::max({centre.x - box.minX, box.maxX - centre.x, centre.y - box.minY, box.maxY - centre.y});

    // The members' edges, their ends numbered as points.
    std::vector<Vertex> points;
    std::vector<Edge> edges;
    std::vector<MemberIndex> index(members.size());
    for (std::size_t m = 0; m < members.size(); ++m) {
        index[m].firstEdge = static_cast<int32_t>(edges.size());
        for (const qne::Ring& ring : members[m]) {
            std::vector<int32_t> ids;
            for (const Vertex& original : ring) {
                const Vertex v = original - centre;
                const bool repeat = !ids.empty() && points[static_cast<std::size_t>(ids.back())].x == v.x &&
                                    points[static_cast<std::size_t>(ids.back())].y == v.y;
                if (repeat) continue;
                ids.push_back(static_cast<int32_t>(points.size()));
                points.push_back(v);
            }
            while (ids.size() >= 2 && points[static_cast<std::size_t>(ids.back())].x == points[static_cast<std::size_t>(ids[0])].x &&
                   points[static_cast<std::size_t>(ids.back())].y == points[static_cast<std::size_t>(ids[0])].y)
                ids.pop_back();
            if (ids.size() < 3) continue;
            for (std::size_t k = 0; k < ids.size(); ++k) {
                const int32_t pa = ids[k], pb = ids[(k + 1) % ids.size()];
                const Vertex a = points[static_cast<std::size_t>(pa)], b = points[static_cast<std::size_t>(pb)];
                edges.push_back({a, b, std::hypot(b.x - a.x, b.y - a.y), static_cast<int32_t>(m), pa, pb});
            }
        }
        MemberIndex& mi = index[m];
        if (edges.size() == static_cast<std::size_t>(mi.firstEdge)) continue;
        mi.minX = mi.maxX = edges[static_cast<std::size_t>(mi.firstEdge)].a.x;
        mi.minY = mi.maxY = edges[static_cast<std::size_t>(mi.firstEdge)].a.y;
        for (std::size_t k = static_cast<std::size_t>(mi.firstEdge); k < edges.size(); ++k) {
            const Edge& e = edges[k];
            mi.across[0].segments.push_back({e.a.x, e.a.y, e.b.x, e.b.y});
            mi.across[1].segments.push_back({e.a.y, e.a.x, e.b.y, e.b.x});
            mi.minX = std::min(mi.minX, e.a.x);
            mi.maxX = std::max(mi.maxX, e.a.x);
            mi.minY = std::min(mi.minY, e.a.y);
            mi.maxY = std::max(mi.maxY, e.a.y);
        }
        BuildBandIndex(mi.across[0].bands, mi.across[0].segments, mi.minY, mi.maxY);
        BuildBandIndex(mi.across[1].bands, mi.across[1].segments, mi.minX, mi.maxX);
    }
    if (edges.empty()) return {};

    // What counts as touching: the engine's own 1e-9, and for a very large
    // group a few thousand steps of the coordinates' last digit, so that
    // rounding never decides which side of an edge a point lies on.
    const double tol = std::max(qne::kSameVertex, maxAbs * 0x1p-40);
    std::vector<Cut> cuts;
    CutEdges(edges, tol, points, cuts);
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) {
        return a.edge != b.edge ? a.edge < b.edge : a.t < b.t;
    });
    const std::vector<int32_t> rep = SnapPoints(points, tol);

    // The pieces of every edge between snapped points, those lying on one
    // another side by side.
    std::vector<Piece> pieces;
    pieces.reserve(edges.size() + cuts.size());
    std::size_t c = 0;
    for (std::size_t k = 0; k < edges.size(); ++k) {
        int32_t last = rep[static_cast<std::size_t>(edges[k].pa)];
        double lastT = 0.0;
        const auto add = [&](int32_t point, double t) {
            const int32_t r = rep[static_cast<std::size_t>(point)];
            if (r == last) return;
            const uint64_t lo = static_cast<uint32_t>(std::min(r, last)), hi = static_cast<uint32_t>(std::max(r, last));
            pieces.push_back({lo << 32 | hi, static_cast<int32_t>(k), last, r, lastT, t});
            last = r;
            lastT = t;
        };
        for (; c < cuts.size() && cuts[c].edge == static_cast<int32_t>(k); ++c) add(cuts[c].point, cuts[c].t);
        add(edges[k].pb, 1.0);
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.key != b.key ? a.key < b.key : a.edge < b.edge; });

    // The members whose boxes, grown by tol, reach each cell of a grid.
    std::vector<OutlineSegment> memberBoxes;
    for (const MemberIndex& mi : index)
        memberBoxes.push_back({mi.minX - tol, mi.minY - tol, mi.maxX + tol, mi.maxY + tol});
    SegmentGrid near;
    BuildSegmentGrid(near, memberBoxes, -maxAbs - tol, -maxAbs - tol, maxAbs + tol, maxAbs + tol);

    std::vector<Directed> kept;
    for (std::size_t g = 0; g < pieces.size();) {
        std::size_t end = g + 1;
        while (end < pieces.size() && pieces[end].key == pieces[g].key) ++end;
        // Asked on the first edge of those under the piece, at the middle of
        // its stretch of that edge: side one is above a flat edge and right
        // of a steep one.
        const Piece& piece = pieces[g];
        const Edge& e = edges[static_cast<std::size_t>(piece.edge)];
        const Vertex d = e.b - e.a;
        const int view = std::fabs(d.x) >= std::fabs(d.y) ? 1 : 0;
        const double t = piece.t0 * 0.5 + piece.t1 * 0.5;
        const Vertex at{e.a.x + t * d.x, e.a.y + t * d.y};
        const Vertex asked = view == 1 ? Vertex{at.y, at.x} : at;
        bool unionOne = false, unionTwo = false;
        const std::size_t cell =
            static_cast<std::size_t>(CellIndex((at.y - near.originY) / near.cell, near.rows)) *
                static_cast<std::size_t>(near.cols) +
            static_cast<std::size_t>(CellIndex((at.x - near.originX) / near.cell, near.cols));
        for (int32_t k = near.cellStart[cell]; k < near.cellStart[cell + 1] && !(unionOne && unionTwo); ++k) {
            const int32_t m = near.segmentIds[static_cast<std::size_t>(k)];
            const MemberIndex& mi = index[static_cast<std::size_t>(m)];
            int on = 0;
            for (std::size_t q = g; q < end; ++q) on += edges[static_cast<std::size_t>(pieces[q].edge)].member == m;
            // A member's own piece may be asked just off its box (rounding):
            // only members with no edge under the piece go by their box.
            if (mi.across[0].segments.empty() ||
                (on == 0 && (at.x < mi.minX || at.x > mi.maxX || at.y < mi.minY || at.y > mi.maxY)))
                continue;
            const bool one = ParityWithout(mi, view, asked, &pieces[g], end - g);
            unionOne = unionOne || one;
            unionTwo = unionTwo || (one != (on % 2 == 1));
        }
        if (unionOne != unionTwo) {
            const bool oneIsLeft = view == 1 ? d.x > 0.0 : d.y < 0.0;
            kept.push_back(unionOne == oneIsLeft ? Directed{piece.from, piece.to} : Directed{piece.to, piece.from});
        }
        g = end;
    }
    std::vector<qne::Ring> rings = ChainPieces(kept, points);
    for (qne::Ring& r : rings)
        for (Vertex& v : r) v = v + centre;
    return rings;
}

}  // namespace qkfill
