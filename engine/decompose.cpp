/*
 * Splits part outlines into convex counter-clockwise pieces. DecomposePartConvex simplifies the
 * rings and sorts them into solids and holes by how many other rings contain each one. It joins
 * each solid's holes to its outline with BridgeHoles, ear-clips that single ring with
 * TriangulateEars, and regrows convex pieces with MergeTriangles; when clipping fails it falls
 * back to one HullOrBox piece. DecomposeSlabs instead cuts the rings into vertical trapezoids and
 * merges their triangles the same way.
 */
#include "engine/decompose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <utility>

namespace qne {

namespace {

constexpr double kMinRingArea = 1e-6;

// Simplified rings that still enclose something.
std::vector<Ring> UsableRings(const std::vector<Ring>& rings, double tol) {
    std::vector<Ring> kept;
    for (const Ring& r : rings) {
        Ring s = SimplifyRing(r, tol);
        // Either winding is kept here; callers reorient the rings themselves.
        if (s.size() >= 3 && std::fabs(SignedArea(s)) > kMinRingArea) kept.push_back(std::move(s));
    }
    return kept;
}

// Edge keys sit on a 1e-6 grid so shared edges meet even when their
// coordinates were computed along different paths.
int64_t GridCoord(double v) {
    const double s = v * 1e6;
    // NaN fails the self-comparison and maps to 0. The clamp keeps llround inside the int64 range:
    // 1e13 scales to 1e19 and is clamped to 9e18.
    if (!(s == s)) return 0;
    return std::llround(std::clamp(s, -9.0e18, 9.0e18));
}

using EdgeKey = std::array<int64_t, 4>;

// Endpoints are ordered lexicographically, so (1,0)->(0,0) and (0,0)->(1,0) give the same key.
EdgeKey MakeEdgeKey(Vertex a, Vertex b) {
    const int64_t ax = GridCoord(a.x), ay = GridCoord(a.y);
    const int64_t bx = GridCoord(b.x), by = GridCoord(b.y);
    if (ax < bx || (ax == bx && ay <= by)) return {ax, ay, bx, by};
    return {bx, by, ax, ay};
}

// Twice the signed area of prev, cur, next: positive at a left turn, near zero when the three are
// collinear.
double TurnCross(Vertex prev, Vertex cur, Vertex next) { return Cross(cur - prev, next - prev); }

// Both pieces without their shared edge, collinear vertices dropped; empty
// when the union is not convex.
Ring MergeCandidate(const Ring& p, size_t e, const Ring& q, size_t f) {
    const size_t np = p.size(), nq = q.size();
    Ring c;
    c.reserve(np + nq);
    // The shared edge runs p[e]->p[e+1] in p and in reverse in q, so taking all of p after e, then
    // q from two past f, skips both copies of it. For p=(0,0),(1,0),(1,1) with e=2 and
    // q=(0,0),(1,1),(0,1) with f=0, the result is (0,0),(1,0),(1,1),(0,1).
    for (size_t k = 0; k < np; ++k) c.push_back(p[(e + 1 + k) % np]);
    for (size_t k = 0; k + 2 < nq; ++k) c.push_back(q[(f + 2 + k) % nq]);
    // Drops one collinear vertex per pass and rescans, never going below three vertices.
    for (bool removed = true; removed && c.size() >= 4;) {
        removed = false;
        const size_t n = c.size();
        for (size_t i = 0; i < n; ++i) {
            if (std::fabs(TurnCross(c[(i + n - 1) % n], c[i], c[(i + 1) % n])) < 1e-9) {
                c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
                break;
            }
        }
    }
    if (c.size() < 3) return {};
    const size_t n = c.size();
    // Any clear right turn makes the union non-convex; turns within 1e-9 of straight are
    // tolerated.
    for (size_t i = 0; i < n; ++i)
        if (TurnCross(c[(i + n - 1) % n], c[i], c[(i + 1) % n]) < -1e-9) return {};
    return c;
}

}  // namespace

// Expects a counter-clockwise ring, because ears must turn left by more than 1e-12. Triangles
// appended before a failure stay in the caller's vector.
bool TriangulateEars(const Ring& ring, std::vector<Triangle>& triangles) {
    const size_t n = ring.size();
    if (n < 3) return false;
    if (n == 3) {
        triangles.push_back({ring[0], ring[1], ring[2]});
        return true;
    }
    std::vector<size_t> rem(n);
    std::iota(rem.begin(), rem.end(), size_t{0});
    // Each pass removes a vertex on valid input; the budget only stops
    // pathological rings.
    uint64_t budget = static_cast<uint64_t>(n) * n + 64;
    while (rem.size() > 3) {
        const size_t r = rem.size();
        bool clipped = false;
        for (size_t j = 0; j < r; ++j) {
            if (budget-- == 0) return false;
            const size_t ia = rem[(j + r - 1) % r], ib = rem[j], ic = rem[(j + 1) % r];
            const Vertex a = ring[ia], b = ring[ib], c = ring[ic];
            // Reflex and flat corners are never ears; the negated test also rejects NaN.
            if (!(Cross(b - a, c - a) > 1e-12)) continue;
            bool blocked = false;
            for (size_t k = 0; k < r && !blocked; ++k) {
                const size_t ip = rem[k];
                if (ip == ia || ip == ib || ip == ic) continue;
                const Vertex p = ring[ip];
                // A vertex at the same spot as a corner, such as the doubled ends of a hole
                // bridge, does not block the ear. A vertex on the triangle's border does block it.
                if (SameVertex(p, a) || SameVertex(p, b) || SameVertex(p, c)) continue;
                blocked = Cross(b - a, p - a) >= -1e-12 && Cross(c - b, p - b) >= -1e-12 &&
                          Cross(a - c, p - c) >= -1e-12;
            }
            if (blocked) continue;
            triangles.push_back({a, b, c});
            rem.erase(rem.begin() + static_cast<std::ptrdiff_t>(j));
            clipped = true;
            break;
        }
        if (!clipped) return false;
    }
    const Triangle last{ring[rem[0]], ring[rem[1]], ring[rem[2]]};
    // A clockwise remainder means the ring was not simple (traced twice, say):
    // fail so the caller falls back to the hull rather than keep a bad piece.
    if (Cross(last[1] - last[0], last[2] - last[0]) < -1e-9) return false;
    triangles.push_back(last);
    return true;
}

// Greedy. Each round rebuilds the edge map over all pieces, merges the first mergeable pair in key
// order, and restarts; it stops when a round merges nothing. Near-zero triangles are dropped
// first, whatever their winding.
std::vector<Ring> MergeTriangles(const std::vector<Triangle>& triangles) {
    std::vector<Ring> pieces;
    for (const Triangle& t : triangles)
        if (std::fabs(Cross(t[1] - t[0], t[2] - t[0])) >= 1e-9) pieces.push_back({t[0], t[1], t[2]});

    for (bool merged = true; merged;) {
        merged = false;
        std::map<EdgeKey, std::vector<std::pair<size_t, size_t>>> edges;
        for (size_t p = 0; p < pieces.size(); ++p) {
            const Ring& r = pieces[p];
            for (size_t e = 0; e < r.size(); ++e)
                edges[MakeEdgeKey(r[e], r[(e + 1) % r.size()])].push_back({p, e});
        }
        for (const auto& [key, list] : edges) {
            // An edge used three or more times is left alone.
            if (list.size() != 2) continue;
            const auto [p, e] = list[0];
            const auto [q, f] = list[1];
            if (p == q) continue;
            const Ring& rp = pieces[p];
            const Ring& rq = pieces[q];
            // The two pieces must run the shared edge in opposite directions.
            if (!SameVertex(rp[e], rq[(f + 1) % rq.size()]) ||
                !SameVertex(rp[(e + 1) % rp.size()], rq[f]))
                continue;
            Ring c = MergeCandidate(rp, e, rq, f);
            if (c.empty()) continue;
            // Erasing q shifts the piece indices, which is why the edge map is rebuilt every
            // round.
            pieces[p] = std::move(c);
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(q));
            merged = true;
            break;
        }
    }
    return pieces;
}

// Expects a counter-clockwise outer and clockwise holes. Holes are bridged in falling order of
// their largest x. A later hole may join a vertex of an earlier bridged hole, since that hole is
// by then part of outer. allRings keeps every cut from crossing any original boundary.
Ring BridgeHoles(const Ring& outerIn, const std::vector<Ring>& holesIn,
                 const std::vector<Ring>& allRings) {
    const auto maxX = [](const Ring& r) {
        double m = -1e300;
        for (const Vertex& v : r) m = std::max(m, v.x);
        return m;
    };
    std::vector<const Ring*> holes;
    for (const Ring& h : holesIn)
        if (!h.empty()) holes.push_back(&h);
    std::stable_sort(holes.begin(), holes.end(),
                     [&](const Ring* a, const Ring* b) { return maxX(*a) > maxX(*b); });

    const auto crossesRing = [](const Ring& r, Vertex a, Vertex b) {
        const size_t n = r.size();
        for (size_t i = 0; i < n; ++i)
            if (SegmentsCross(a, b, r[i], r[(i + 1) % n])) return true;
        return false;
    };

    Ring outer = outerIn;
    for (const Ring* hp : holes) {
        const Ring& hole = *hp;
        size_t b = 0;
        for (size_t i = 1; i < hole.size(); ++i)
            if (hole[i].x > hole[b].x) b = i;
        const Vertex h = hole[b];

        std::vector<size_t> order(outer.size());
        std::iota(order.begin(), order.end(), size_t{0});
        const auto dist2 = [&](size_t i) {
            const Vertex d = outer[i] - h;
            return d.x * d.x + d.y * d.y;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t i, size_t j) { return dist2(i) < dist2(j); });

        // Takes the nearest outer vertex to h whose cut crosses no ring and whose midpoint is
        // inside outer and outside every hole. A value of outer.size() means no such vertex was
        // found.
        size_t k = outer.size();
        for (size_t idx : order) {
            const Vertex v = outer[idx];
            if (SameVertex(v, h)) continue;
            if (crossesRing(outer, h, v)) continue;
            bool blocked = false;
            for (const Ring& r : allRings)
                if (crossesRing(r, h, v)) {
                    blocked = true;
                    break;
                }
            if (blocked) continue;
            const Vertex mid{(h.x + v.x) / 2, (h.y + v.y) / 2};
            if (!PointInRing(outer, mid)) continue;
            bool inHole = false;
            for (const Ring* other : holes)
                if (PointInRing(*other, mid)) {
                    inHole = true;
                    break;
                }
            if (inHole) continue;
            k = idx;
            break;
        }
        if (k == outer.size()) continue;  // unreachable hole: counts as solid

        Ring next;
        next.reserve(outer.size() + hole.size() + 2);
        // Outer through v, the whole hole from h round to h, then v again and the rest. With 4
        // outer vertices, k=1 and a 3-vertex hole, this gives 2+4+3 = 9 vertices.
        next.insert(next.end(), outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        for (size_t i = 0; i <= hole.size(); ++i) next.push_back(hole[(b + i) % hole.size()]);
        next.insert(next.end(), outer.begin() + static_cast<std::ptrdiff_t>(k), outer.end());
        outer = std::move(next);
    }
    return outer;
}

// depth counts the rings that contain each ring; even depth is solid. For an outline with a hole
// holding an island, the depths are 0, 1 and 2, so the island is decomposed as a solid of its own.
std::vector<Ring> DecomposePartConvex(const std::vector<Ring>& rings, double tol, int pieceLimit) {
    const std::vector<Ring> kept = UsableRings(rings, tol);
    if (kept.empty()) return {};
    const size_t n = kept.size();
    std::vector<int> depth(n, 0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j && RingInsideRing(kept[i], kept[j])) ++depth[i];

    std::vector<Ring> result;
    for (size_t i = 0; i < n; ++i) {
        if (depth[i] % 2 != 0) continue;
        Ring outer = kept[i];
        if (SignedArea(outer) < 0) std::reverse(outer.begin(), outer.end());
        std::vector<Ring> holes;
        for (size_t j = 0; j < n; ++j) {
            // Only holes one level deeper and inside this ring belong to it, so an island's holes
            // go to that island.
            if (depth[j] % 2 == 0 || depth[j] != depth[i] + 1) continue;
            if (!RingInsideRing(kept[j], kept[i])) continue;
            Ring h = kept[j];
            if (SignedArea(h) > 0) std::reverse(h.begin(), h.end());
            holes.push_back(std::move(h));
        }
        const Ring merged = holes.empty() ? outer : BridgeHoles(outer, holes, kept);
        std::vector<Triangle> tris;
        if (TriangulateEars(merged, tris)) {
            std::vector<Ring> pieces = MergeTriangles(tris);
            for (Ring& p : pieces) result.push_back(std::move(p));
        } else {
            std::vector<Vertex> all = outer;
            for (const Ring& h : holes) all.insert(all.end(), h.begin(), h.end());
            result.push_back(HullOrBox(all));
        }
    }
    // A negative pieceLimit acts as 0, which rejects every result; 12 pieces against a limit of 10
    // also return empty.
    if (result.empty() || result.size() > static_cast<size_t>(std::max(pieceLimit, 0))) return {};
    return result;
}

// Cuts fall at each distinct vertex x, with values closer than 1e-7 merged. Inside each slab, the
// edges crossing its middle are sorted by height and paired first with second, third with fourth
// (even-odd), and an odd last edge goes unpaired. For the square (0,0),(2,0),(2,1),(0,1) the one
// slab, 0 to 2, pairs the bottom and top edges into the square itself.
std::vector<Ring> DecomposeSlabs(const std::vector<Ring>& rings, double tol) {
    const std::vector<Ring> kept = UsableRings(rings, tol);
    if (kept.empty()) return {};

    struct Edge {
        double x1, y1, x2, y2;
        double At(double x) const { return y1 + (x - x1) / (x2 - x1) * (y2 - y1); }
    };
    std::vector<double> xs;
    std::vector<Edge> edges;
    for (const Ring& r : kept) {
        const size_t m = r.size();
        for (size_t i = 0; i < m; ++i) {
            const Vertex a = r[i], b = r[(i + 1) % m];
            xs.push_back(a.x);
            if (std::fabs(b.x - a.x) > 1e-9) edges.push_back({a.x, a.y, b.x, b.y});
        }
    }
    std::sort(xs.begin(), xs.end());
    std::vector<double> cuts;
    for (double x : xs)
        if (cuts.empty() || x - cuts.back() >= 1e-7) cuts.push_back(x);

    std::vector<Ring> traps;
    std::vector<std::pair<double, size_t>> crossing;
    for (size_t s = 0; s + 1 < cuts.size(); ++s) {
        const double h = cuts[s], l = cuts[s + 1];
        if (l - h < 1e-7) continue;
        const double t = (h + l) / 2;
        crossing.clear();
        for (size_t e = 0; e < edges.size(); ++e) {
            const Edge& g = edges[e];
            if (std::min(g.x1, g.x2) + 1e-12 < t && t < std::max(g.x1, g.x2) - 1e-12)
                crossing.push_back({g.At(t), e});
        }
        std::stable_sort(crossing.begin(), crossing.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t k = 0; k + 1 < crossing.size(); k += 2) {
            const Edge& lo = edges[crossing[k].second];
            const Edge& up = edges[crossing[k + 1].second];
            // Each edge's line is evaluated at the slab bounds h and l to give the trapezoid's
            // lower and upper sides.
            Ring q{{h, lo.At(h)}, {l, lo.At(l)}, {l, up.At(l)}, {h, up.At(h)}};
            // Where the two edges meet at a bound, the trapezoid becomes a triangle.
            RemoveDuplicatePoints(q);
            if (q.size() < 3) continue;
            const double area = SignedArea(q);
            if (!(std::fabs(area) > 1e-7)) continue;
            if (area < 0) std::reverse(q.begin(), q.end());
            traps.push_back(std::move(q));
        }
    }

    std::vector<Triangle> tris;
    for (const Ring& q : traps)
        for (size_t i = 2; i < q.size(); ++i) tris.push_back({q[0], q[i - 1], q[i]});
    std::vector<Ring> merged = MergeTriangles(tris);
    return merged.empty() ? traps : merged;
}

}  // namespace qne
