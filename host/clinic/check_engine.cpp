#include "host/clinic/check_engine.h"

#include "engine/portable/geometry.h"
#include "host/clinic/clinic_grid.h"
#include "host/clinic/pc_exports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace qkclinic {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kParallelEps = 1e-12;
constexpr int kMaxWalkSteps = 100000;
// Below this many entries a cell's pairs are tried directly; above it a sweep
// on x keeps crowded cells (clustered drawings) from going quadratic.
constexpr size_t kDirectPairLimit = 24;
// Buckets up to this size are compared all-pairs; larger ones use an index.
constexpr size_t kDirectBucketLimit = 16;

// ---- grid walk of the crossing search -----------------------------------------

// Calls visit(cellIndex) for each cell the edge's line passes through, from
// its start cell to its end cell; each cell at most once.
template <class Visit>
void WalkCells(const qne::CellGrid& g, const CheckEdge& e, Visit&& visit) {
    int cx = CellOf(e.x0, g.originX, g.cell, g.cols);
    int cy = CellOf(e.y0, g.originY, g.cell, g.rows);
    const int ex = CellOf(e.x1, g.originX, g.cell, g.cols);
    const int ey = CellOf(e.y1, g.originY, g.cell, g.rows);
    visit(static_cast<size_t>(cy) * static_cast<size_t>(g.cols) + static_cast<size_t>(cx));
    if (cx == ex && cy == ey) return;
    const double dx = e.x1 - e.x0;
    const double dy = e.y1 - e.y0;
    int stepX = 0, stepY = 0;
    double tMaxX = kInf, tMaxY = kInf, tDeltaX = kInf, tDeltaY = kInf;
    if (dx > 0) {
        stepX = 1;
        tMaxX = (g.originX + (cx + 1) * g.cell - e.x0) / dx;
        tDeltaX = g.cell / dx;
    } else if (dx < 0) {
        stepX = -1;
        tMaxX = (g.originX + cx * g.cell - e.x0) / dx;
        tDeltaX = -g.cell / dx;
    }
    if (dy > 0) {
        stepY = 1;
        tMaxY = (g.originY + (cy + 1) * g.cell - e.y0) / dy;
        tDeltaY = g.cell / dy;
    } else if (dy < 0) {
        stepY = -1;
        tMaxY = (g.originY + cy * g.cell - e.y0) / dy;
        tDeltaY = -g.cell / dy;
    }
    for (int step = 0; step < kMaxWalkSteps; ++step) {
        bool colStep = tMaxX < tMaxY;  // a tie takes the row step
        if (!colStep && stepY == 0) colStep = true;
        if (colStep && stepX == 0) return;  // cannot move: stop rather than spin
        if (colStep) {
            cx += stepX;
            tMaxX += tDeltaX;
        } else {
            cy += stepY;
            tMaxY += tDeltaY;
        }
        if (cx < 0 || cx >= g.cols || cy < 0 || cy >= g.rows) return;
        visit(static_cast<size_t>(cy) * static_cast<size_t>(g.cols) + static_cast<size_t>(cx));
        if (cx == ex && cy == ey) return;
    }
}

// ---- crossings ---------------------------------------------------------------

// Hit identity: the 0.001 mm lattice point and the kind, compared exactly.
struct HitKey {
    double qx;
    double qy;
    int32_t kind;
    bool operator==(const HitKey& o) const { return qx == o.qx && qy == o.qy && kind == o.kind; }
};

struct HitKeyHash {
    size_t operator()(const HitKey& k) const {
        uint64_t a = 0, b = 0;
        std::memcpy(&a, &k.qx, sizeof a);
        std::memcpy(&b, &k.qy, sizeof b);
        uint64_t h = a * 0x9E3779B97F4A7C15ull;
        h ^= (b + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2));
        h ^= static_cast<uint64_t>(k.kind) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<size_t>(h ^ (h >> 31));
    }
};

HitKey KeyOf(double x, double y, int kind) {
    // round() halves away from zero, like llround; adding 0.0 folds -0 into +0.
    return {std::round(x * 1000.0) + 0.0, std::round(y * 1000.0) + 0.0, kind};
}

class CrossingSearch {
public:
    CrossingSearch(CheckEngineState& st, bool between, bool self, double tol)
        : st_(st), between_(between), self_(self), tol_(tol) {}

    void Run() {
        const std::vector<CheckEdge>& edges = st_.edges;
        qne::Box box;
        // Edges with non-finite ends can never give a hit, so they stay off the grid.
        if (!FiniteBox(edges, box)) return;
        const qne::CellGrid g = FitGrid(box, edges.size(), 0.0);
        const size_t cells = static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows);

        // Each edge is listed in every cell its line passes through.
        std::vector<size_t> start;
        std::vector<int32_t> items;
        qne::FillCellLists(
            cells, edges.size(),
            [&](size_t i, auto&& visit) {
                if (FiniteEnds(edges[i])) WalkCells(g, edges[i], visit);
            },
            start, items);

        for (size_t c = 0; c < cells; ++c) {
            const int32_t* list = items.data() + start[c];
            const size_t k = start[c + 1] - start[c];
            if (k < 2) continue;
            if (!ScanCell(list, k)) return;  // cap reached: nothing further can change
        }
    }

private:
    static double MinX(const CheckEdge& e) { return std::min(e.x0, e.x1); }
    static double MaxX(const CheckEdge& e) { return std::max(e.x0, e.x1); }

    // Tests edges e < f; fills hit and returns true for a crossing.
    bool TestPair(int32_t ei, int32_t fi, CheckHit& hit) const {
        const CheckEdge& e = st_.edges[static_cast<size_t>(ei)];
        const CheckEdge& f = st_.edges[static_cast<size_t>(fi)];
        int kind;
        if (e.shape == f.shape) {
            if (!self_) return false;
            if (e.serial == f.serial) {
                const int d = std::abs(e.k - f.k);
                if (d <= 1) return false;
                if (e.closed && d == e.n - 1) return false;
            }
            kind = PC_HIT_WITHIN_SHAPE;
        } else {
            if (!between_) return false;
            kind = PC_HIT_BETWEEN_SHAPES;
        }
        if (MaxX(e) < MinX(f) || MaxX(f) < MinX(e)) return false;
        if (std::max(e.y0, e.y1) < std::min(f.y0, f.y1) || std::max(f.y0, f.y1) < std::min(e.y0, e.y1)) return false;
        const double rx = e.x1 - e.x0, ry = e.y1 - e.y0;
        const double sx = f.x1 - f.x0, sy = f.y1 - f.y0;
        const double den = rx * sy - ry * sx;
        if (!(std::abs(den) >= kParallelEps)) return false;
        const double qx = f.x0 - e.x0, qy = f.y0 - e.y0;
        const double t = (qx * sy - qy * sx) / den;
        const double u = (qx * ry - qy * rx) / den;
        if (!(t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0)) return false;
        const double px = e.x0 + t * rx;
        const double py = e.y0 + t * ry;
        if (e.serial != f.serial) {
            // Vertices that merely touch are not crossings.
            const bool nearE = Dist(px, py, e.x0, e.y0) <= tol_ || Dist(px, py, e.x1, e.y1) <= tol_;
            const bool nearF = Dist(px, py, f.x0, f.y0) <= tol_ || Dist(px, py, f.x1, f.y1) <= tol_;
            if (nearE && nearF) return false;
        }
        hit = {px, py, kind};
        return true;
    }

    // Returns false once the hit cap is reached.
    bool Accept(const CheckHit& hit) {
        const HitKey key = KeyOf(hit.x, hit.y, hit.kind);
        if (seen_.count(key)) return true;
        if (st_.hits.size() >= static_cast<size_t>(kMaxCheckHits)) {
            st_.overflow = 1;
            return false;
        }
        seen_.insert(key);
        st_.hits.push_back(hit);
        return true;
    }

    // Pairs of one cell in entry order (earlier entry first). A crowded cell
    // finds its crossing pairs by a sweep on x and then replays them in entry
    // order, so the outcome does not depend on the method.
    bool ScanCell(const int32_t* list, size_t k) {
        CheckHit hit;
        if (k <= kDirectPairLimit) {
            for (size_t a = 0; a + 1 < k; ++a)
                for (size_t b = a + 1; b < k; ++b)
                    if (TestPair(list[a], list[b], hit) && !Accept(hit)) return false;
            return true;
        }
        order_.assign(list, list + k);
        std::sort(order_.begin(), order_.end(), [&](int32_t a, int32_t b) {
            const double ax = MinX(st_.edges[static_cast<size_t>(a)]);
            const double bx = MinX(st_.edges[static_cast<size_t>(b)]);
            return ax < bx || (ax == bx && a < b);
        });
        // Only the first `room` new lattice points (and one more, to know of an
        // overflow) can matter, so the list is trimmed to those as it grows.
        const size_t room = static_cast<size_t>(kMaxCheckHits) - st_.hits.size();
        const size_t trimAt = 4 * (room + 1) + 1024;
        found_.clear();
        for (size_t p = 0; p + 1 < k; ++p) {
            const int32_t a = order_[p];
            const double reach = MaxX(st_.edges[static_cast<size_t>(a)]);
            for (size_t q = p + 1; q < k; ++q) {
                const int32_t b = order_[q];
                if (MinX(st_.edges[static_cast<size_t>(b)]) > reach) break;
                const int32_t e = std::min(a, b), f = std::max(a, b);
                if (!TestPair(e, f, hit)) continue;
                found_.push_back({e, f, hit});
                if (found_.size() >= trimAt) TrimFound(room + 1);
            }
        }
        TrimFound(room + 1);
        for (const Candidate& c : found_)
            if (!Accept(c.hit)) return false;
        return true;
    }

    struct Candidate {
        int32_t e, f;
        CheckHit hit;
    };

    // Sorts the found pairs into entry order and keeps, for the first `keep`
    // lattice points not yet stored, the earliest pair that gives each. A
    // point dropped here cannot come back into the first `keep`: later pairs
    // only add points or bring others earlier.
    void TrimFound(size_t keep) {
        std::sort(found_.begin(), found_.end(), [](const Candidate& x, const Candidate& y) {
            return x.e < y.e || (x.e == y.e && x.f < y.f);
        });
        trimSeen_.clear();
        size_t out = 0;
        for (size_t i = 0; i < found_.size() && trimSeen_.size() < keep; ++i) {
            const HitKey key = KeyOf(found_[i].hit.x, found_[i].hit.y, found_[i].hit.kind);
            if (seen_.count(key) || !trimSeen_.insert(key).second) continue;
            found_[out++] = found_[i];
        }
        found_.resize(out);
    }

    CheckEngineState& st_;
    const bool between_;
    const bool self_;
    const double tol_;
    std::unordered_set<HitKey, HitKeyHash> seen_;
    std::unordered_set<HitKey, HitKeyHash> trimSeen_;
    std::vector<int32_t> order_;
    std::vector<Candidate> found_;
};

void BuildEdges(CheckEngineState& st) {
    st.edges.clear();
    size_t upper = 0;
    for (const CheckShape& s : st.shapes)
        if (!s.empty) upper += s.points.size();
    st.edges.reserve(upper);
    int32_t serial = 0;
    for (size_t si = 0; si < st.shapes.size(); ++si) {
        const CheckShape& s = st.shapes[si];
        if (s.empty) continue;
        for (const CheckSubPath& sp : s.subPaths) {
            ++serial;
            const int m = sp.last - sp.first + 1;
            if (m < 2) continue;
            const int rawEdges = sp.closed ? m : m - 1;
            const size_t begin = st.edges.size();
            int32_t kept = 0;
            for (int k = 0; k < rawEdges; ++k) {
                const Vertex& a = s.points[static_cast<size_t>(sp.first + k)];
                const Vertex& b = s.points[static_cast<size_t>(sp.first + (k + 1) % m)];
                if (a.x == b.x && a.y == b.y) continue;
                CheckEdge e;
                e.x0 = a.x;
                e.y0 = a.y;
                e.x1 = b.x;
                e.y1 = b.y;
                e.shape = static_cast<int32_t>(si);
                e.serial = serial;
                // Numbered over the kept edges, so the edges either side of a
                // dropped zero-length edge (a repeated point, or the closing
                // edge of a path whose ends coincide) count as neighbours.
                e.k = kept++;
                e.closed = sp.closed ? 1 : 0;
                st.edges.push_back(e);
            }
            for (size_t i = begin; i < st.edges.size(); ++i) st.edges[i].n = kept;
        }
    }
}

// ---- duplicates --------------------------------------------------------------

bool PointsAgree(const Vertex& a, const Vertex& b, double ox, double oy, double v) {
    return std::abs(a.x + ox - b.x) <= v && std::abs(a.y + oy - b.y) <= v;
}

bool PointTest(const CheckShape& a, const CheckShape& b, bool samePlace, double v) {
    if (a.points.size() != b.points.size() || a.subPaths.size() != b.subPaths.size()) return false;
    for (size_t j = 0; j < a.subPaths.size(); ++j)
        if (a.subPaths[j].last - a.subPaths[j].first != b.subPaths[j].last - b.subPaths[j].first)
            return false;
    const double ox = samePlace ? 0.0 : b.box.minX - a.box.minX;
    const double oy = samePlace ? 0.0 : b.box.minY - a.box.minY;
    if (a.subPaths.empty()) return true;
    const CheckSubPath& a0 = a.subPaths[0];
    const int m0 = a0.last - a0.first + 1;
    // Only a closed outline has no fixed start; an open path's ends are real.
    const int shifts = (a.subPaths.size() == 1 && a0.closed) ? m0 : 1;
    for (int s = 0; s < shifts; ++s) {
        bool all = true;
        for (size_t j = 0; j < a.subPaths.size() && all; ++j) {
            const CheckSubPath& sa = a.subPaths[j];
            const CheckSubPath& sb = b.subPaths[j];
            const int m = sa.last - sa.first + 1;
            for (int k = 0; k < m; ++k) {
                const int ka = j == 0 ? static_cast<int>((static_cast<int64_t>(k) + s) % m) : k;
                if (!PointsAgree(a.points[static_cast<size_t>(sa.first + ka)],
                                 b.points[static_cast<size_t>(sb.first + k)], ox, oy, v)) {
                    all = false;
                    break;
                }
            }
        }
        if (all) return true;
    }
    return false;
}

bool IsCopy(const CheckShape& a, const CheckShape& b, bool samePlace, double v) {
    const double wa = a.box.maxX - a.box.minX, ha = a.box.maxY - a.box.minY;
    const double wb = b.box.maxX - b.box.minX, hb = b.box.maxY - b.box.minY;
    if (!(std::abs(wa - wb) <= v && std::abs(ha - hb) <= v)) return false;
    if (!(std::abs(a.length - b.length) <= 4.0 * v)) return false;
    if (!(std::abs(a.closedArea - b.closedArea) <= std::max(v, (a.length + b.length) * v * 0.5)))
        return false;
    if (samePlace && !(std::abs(a.box.minX - b.box.minX) <= v && std::abs(a.box.minY - b.box.minY) <= v)) return false;
    return PointTest(a, b, samePlace, v);
}

std::string BucketKey(const CheckShape& s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d/%d", static_cast<int>(s.points.size()),
                  static_cast<int>(s.subPaths.size()), s.closedCount, s.openCount);
    return buf;
}

struct CellKey {
    int64_t a, b, c;
    bool operator==(const CellKey& o) const { return a == o.a && b == o.b && c == o.c; }
};

struct CellKeyHash {
    size_t operator()(const CellKey& k) const {
        uint64_t h = static_cast<uint64_t>(k.a) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.b) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.c) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Cell of a value; clamping keeps neighbouring values in neighbouring cells.
int64_t Quantise(double value, double cell) {
    const double q = std::floor(value / cell);
    constexpr double kLimit = 4611686018427387904.0;  // 2^62
    if (!(q > -kLimit)) return -static_cast<int64_t>(kLimit);
    if (q > kLimit) return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(q);
}

// Greedy grouping of one bucket; candidate pairs come from a hash grid over
// three of the compared values (width, height and length, or the box corner
// and width in place), so only near shapes are compared. A shape whose keyed
// values are not finite can match nothing and stays out of the index.
class BucketGrouper {
public:
    BucketGrouper(CheckEngineState& st, const std::vector<int>& members, bool samePlace, double v,
                  std::vector<char>& taken, int& groups)
        : st_(st), members_(members), samePlace_(samePlace), v_(v), taken_(taken), groups_(groups) {}

    void Run() {
        const size_t k = members_.size();
        if (k <= kDirectBucketLimit) {
            for (size_t ia = 0; ia < k; ++ia) {
                const int a = members_[ia];
                if (taken_[static_cast<size_t>(a)]) continue;
                copies_.clear();
                for (size_t ib = ia + 1; ib < k; ++ib) Try(a, members_[ib]);
                Close(a);
            }
            return;
        }
        double scale[3] = {0.0, 0.0, 0.0};
        std::vector<char> indexed(k, 0);
        for (size_t i = 0; i < k; ++i) {
            double vals[3];
            Values(members_[i], vals);
            if (!(std::isfinite(vals[0]) && std::isfinite(vals[1]) && std::isfinite(vals[2]))) continue;
            indexed[i] = 1;
            for (int d = 0; d < 3; ++d) scale[d] = std::max(scale[d], std::abs(vals[d]));
        }
        // Cells at least twice the tolerance of each test, and coarse enough that
        // value / cell stays well inside double precision.
        const double base[3] = {2.0 * v_, 2.0 * v_, samePlace_ ? 2.0 * v_ : 8.0 * v_};
        for (int d = 0; d < 3; ++d) cell_[d] = std::max(base[d], scale[d] * 0x1p-40);
        std::vector<CellKey> keyOf(k);
        for (size_t i = 0; i < k; ++i) {
            if (!indexed[i]) continue;
            keyOf[i] = KeyOf(members_[i]);
            grid_[keyOf[i]].push_back(static_cast<int32_t>(i));
        }
        for (size_t ia = 0; ia < k; ++ia) {
            const int a = members_[ia];
            if (taken_[static_cast<size_t>(a)] || !indexed[ia]) continue;
            copies_.clear();
            const CellKey c = keyOf[ia];
            for (int64_t da = -1; da <= 1; ++da)
                for (int64_t db = -1; db <= 1; ++db)
                    for (int64_t dc = -1; dc <= 1; ++dc) {
                        auto it = grid_.find({c.a + da, c.b + db, c.c + dc});
                        if (it == grid_.end()) continue;
                        std::vector<int32_t>& list = it->second;
                        // Drop entries no later query can use: earlier members and taken ones.
                        size_t keep = 0;
                        for (int32_t ib : list) {
                            if (static_cast<size_t>(ib) <= ia) continue;
                            const int b = members_[static_cast<size_t>(ib)];
                            if (taken_[static_cast<size_t>(b)]) continue;
                            list[keep++] = ib;
                        }
                        list.resize(keep);
                        for (int32_t ib : list) Try(a, members_[static_cast<size_t>(ib)]);
                    }
            Close(a);
        }
    }

private:
    void Values(int i, double* out) const {
        const CheckShape& s = st_.shapes[static_cast<size_t>(i)];
        if (samePlace_) {
            out[0] = s.box.minX;
            out[1] = s.box.minY;
            out[2] = s.box.maxX - s.box.minX;
        } else {
            out[0] = s.box.maxX - s.box.minX;
            out[1] = s.box.maxY - s.box.minY;
            out[2] = s.length;
        }
    }

    CellKey KeyOf(int i) const {
        double vals[3];
        Values(i, vals);
        return {Quantise(vals[0], cell_[0]), Quantise(vals[1], cell_[1]), Quantise(vals[2], cell_[2])};
    }

    void Try(int a, int b) {
        if (taken_[static_cast<size_t>(b)]) return;
        if (!IsCopy(st_.shapes[static_cast<size_t>(a)], st_.shapes[static_cast<size_t>(b)], samePlace_, v_))
            return;
        taken_[static_cast<size_t>(b)] = 1;
        copies_.push_back(b);
    }

    void Close(int a) {
        if (copies_.empty()) return;
        const int32_t g = groups_++;
        taken_[static_cast<size_t>(a)] = 1;
        st_.groupOf[static_cast<size_t>(a)] = g;
        for (int b : copies_) st_.groupOf[static_cast<size_t>(b)] = g;
    }

    CheckEngineState& st_;
    const std::vector<int>& members_;
    const bool samePlace_;
    const double v_;
    std::vector<char>& taken_;
    int& groups_;
    double cell_[3] = {1.0, 1.0, 1.0};
    std::unordered_map<CellKey, std::vector<int32_t>, CellKeyHash> grid_;
    std::vector<int> copies_;
};

}  // namespace

double NormalisedJoinTol(double joinTol) {
    return (joinTol >= 0.0) ? joinTol : kDefaultJoinTol;
}

int AddCheckShape(CheckEngineState& st, int id, const double* xy, const int* pointCounts,
                  const int* closedFlags, int subPathCount) {
    CheckShape s;
    s.id = id;
    if (xy && pointCounts && subPathCount > 0) {
        size_t cursor = 0;  // in x, y pairs
        for (int i = 0; i < subPathCount; ++i) {
            const int n = pointCounts[i];
            if (n <= 0) continue;
            if (n == 1) {
                ++cursor;
                continue;
            }
            // Point indices are 32-bit; a shape cannot grow past that.
            if (s.points.size() + static_cast<size_t>(n) > static_cast<size_t>(INT32_MAX)) break;
            CheckSubPath sp;
            sp.first = static_cast<int32_t>(s.points.size());
            for (int j = 0; j < n; ++j) {
                const double* p = xy + 2 * (cursor + static_cast<size_t>(j));
                s.points.push_back({p[0], p[1]});
            }
            sp.last = static_cast<int32_t>(s.points.size() - 1);
            cursor += static_cast<size_t>(n);
            const Vertex* pts = s.points.data() + sp.first;
            sp.callerClosed = closedFlags && closedFlags[i] != 0;
            sp.closed = sp.callerClosed || Dist(pts[n - 1].x, pts[n - 1].y, pts[0].x, pts[0].y) <= st.joinTol;
            double len = 0.0;
            for (int j = 0; j + 1 < n; ++j) len += Dist(pts[j].x, pts[j].y, pts[j + 1].x, pts[j + 1].y);
            if (sp.closed) len += Dist(pts[n - 1].x, pts[n - 1].y, pts[0].x, pts[0].y);
            sp.length = len;
            // From the first point on, the closing pair last.
            sp.area = std::abs(qne::ShoelaceSum(pts, static_cast<size_t>(n))) * 0.5;
            s.subPaths.push_back(sp);
        }
    }
    if (s.points.empty()) {
        s.empty = 1;
        s.subPaths.clear();
    } else {
        s.empty = 0;
        s.box.minX = s.box.maxX = s.points[0].x;
        s.box.minY = s.box.maxY = s.points[0].y;
        for (const Vertex& p : s.points) {
            if (p.x < s.box.minX) s.box.minX = p.x;
            if (p.x > s.box.maxX) s.box.maxX = p.x;
            if (p.y < s.box.minY) s.box.minY = p.y;
            if (p.y > s.box.maxY) s.box.maxY = p.y;
        }
        for (const CheckSubPath& sp : s.subPaths) {
            s.length += sp.length;
            if (sp.closed) {
                ++s.closedCount;
                s.closedArea += sp.area;
            } else {
                ++s.openCount;
            }
        }
    }
    st.shapes.push_back(std::move(s));
    return static_cast<int>(st.shapes.size() - 1);
}

int ClassifyShape(const CheckEngineState& st, int index, bool byStoredFlagOnly) {
    if (index < 0 || static_cast<size_t>(index) >= st.shapes.size()) return PC_CLASS_NONE;
    const CheckShape& s = st.shapes[static_cast<size_t>(index)];
    if (s.empty || s.subPaths.empty()) return PC_CLASS_NONE;
    bool anyOpen = false, anyClosed = false;
    for (const CheckSubPath& sp : s.subPaths) {
        const bool closed = byStoredFlagOnly ? sp.callerClosed : sp.closed;
        (closed ? anyClosed : anyOpen) = true;
    }
    if (!anyOpen) return PC_CLASS_CLOSED;
    if (!anyClosed) return PC_CLASS_OPEN;
    return PC_CLASS_MIXED;
}

int FindDuplicates(CheckEngineState& st, bool samePlace, double tol) {
    st.groupOf.assign(st.shapes.size(), -1);
    // Keyed by text and walked in byte order, which fixes the group numbering.
    std::map<std::string, std::vector<int>> buckets;
    for (size_t i = 0; i < st.shapes.size(); ++i)
        if (!st.shapes[i].empty) buckets[BucketKey(st.shapes[i])].push_back(static_cast<int>(i));
    const double v = tol > 0.0 ? tol : 0.01;
    std::vector<char> taken(st.shapes.size(), 0);
    int groups = 0;
    for (const auto& bucket : buckets) {
        if (bucket.second.size() < 2) continue;
        BucketGrouper(st, bucket.second, samePlace, v, taken, groups).Run();
    }
    return groups;
}

int FindIntersections(CheckEngineState& st, bool betweenShapes, bool selfCrossings, double tol) {
    st.hits.clear();
    st.overflow = 0;
    if (!betweenShapes && !selfCrossings) return 0;
    if (!(tol > 0.0)) tol = 0.01;
    BuildEdges(st);
    if (st.edges.size() < 2) return 0;
    CrossingSearch(st, betweenShapes, selfCrossings, tol).Run();
    return static_cast<int>(st.hits.size());
}

}  // namespace qkclinic
