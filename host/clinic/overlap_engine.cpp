/*
 * Finds paths whose every segment is already drawn by other paths that are still alive.
 * AddOverlapPath stores points and a length. RunOverlap then cuts eligible paths into segments,
 * indexes them in a grid and tests paths from shortest to longest. A path is marked dead when
 * CoveredByOthers accepts each of its segments. Dead paths stop counting as cover, so of two
 * identical copies only one dies.
 */
#include "host/clinic/overlap_engine.h"

#include "host/clinic/clinic_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace qkclinic {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double PolylineLength(const double* xy, size_t n, bool closed) {
    double len = 0.0;
    for (size_t i = 0; i + 1 < n; ++i) len += Dist(xy[2 * i], xy[2 * i + 1], xy[2 * i + 2], xy[2 * i + 3]);
    if (closed) len += Dist(xy[2 * (n - 1)], xy[2 * (n - 1) + 1], xy[0], xy[1]);
    return len;
}

// Testing order key; a NaN length (from NaN points) sorts last.
double OrderKey(const OverlapPath& p) { return std::isnan(p.length) ? kInf : p.length; }

struct Interval {
    double s1, s2;
};

}  // namespace

int AddOverlapPath(OverlapState& st, int id, const double* xy, int pointCount, bool closed,
                   bool eligible, double length) {
    if (!xy || pointCount < 2) return -1;
    OverlapPath p;
    p.id = id;
    p.closed = closed;
    p.eligible = eligible;
    p.dead = false;
    // A length of 0 or less, such as a host length of -1, falls back to the flattened polyline
    // length.
    p.length = (length > 0.0) ? length : PolylineLength(xy, static_cast<size_t>(pointCount), closed);
    p.xs.resize(static_cast<size_t>(pointCount));
    p.ys.resize(static_cast<size_t>(pointCount));
    for (int i = 0; i < pointCount; ++i) {
        p.xs[static_cast<size_t>(i)] = xy[2 * static_cast<size_t>(i)];
        p.ys[static_cast<size_t>(i)] = xy[2 * static_cast<size_t>(i) + 1];
    }
    st.paths.push_back(std::move(p));
    return static_cast<int>(st.paths.size() - 1);
}

void BuildOverlapGrid(OverlapState& st, double tol) {
    qne::Box box;
    // Nothing finite to index: one cell at the origin.
    if (!FiniteBox(st.segments, box)) box = {0.0, 0.0, 0.0, 0.0};
    // FitGrid gets the segment count and twice the tolerance. The grid it returns gives the
    // origin, cell size, columns and rows that CellOf uses here and in CoveredByOthers.
    st.grid = FitGrid(box, st.segments.size(), 2.0 * tol);
    const qne::CellGrid& g = st.grid;

    const size_t cells = static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows);
    // Each segment is listed in every cell of its box; non-finite segments
    // can never cover anything and stay off the grid.
    const auto forCells = [&](size_t i, auto&& visit) {
        const OverlapSegment& s = st.segments[i];
        if (!FiniteEnds(s)) return;
        const int c0 = CellOf(std::min(s.x0, s.x1), g.originX, g.cell, g.cols);
        const int c1 = CellOf(std::max(s.x0, s.x1), g.originX, g.cell, g.cols);
        const int r0 = CellOf(std::min(s.y0, s.y1), g.originY, g.cell, g.rows);
        const int r1 = CellOf(std::max(s.y0, s.y1), g.originY, g.cell, g.rows);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                visit(static_cast<size_t>(r) * static_cast<size_t>(g.cols) + static_cast<size_t>(c));
    };
    // The layout read later: the segments of cell c are cellItems[cellStart[c]] up to, but not
    // including, cellStart[c + 1].
    qne::FillCellLists(cells, st.segments.size(), forCells, st.cellStart, st.cellItems);
}

bool CoveredByOthers(OverlapState& st, int p, double ax, double ay, double bx, double by, double tol) {
    const double len = Dist(ax, ay, bx, by);
    // A segment no longer than tol counts as covered, so tiny steps never keep a path alive.
    if (len <= tol) return true;
    if (!std::isfinite(len)) return false;  // nothing can lie along it
    const double dx = (bx - ax) / len;
    const double dy = (by - ay) / len;
    const qne::CellGrid& g = st.grid;
    const int c0 = CellOf(std::min(ax, bx) - tol, g.originX, g.cell, g.cols);
    const int c1 = CellOf(std::max(ax, bx) + tol, g.originX, g.cell, g.cols);
    const int r0 = CellOf(std::min(ay, by) - tol, g.originY, g.cell, g.rows);
    const int r1 = CellOf(std::max(ay, by) + tol, g.originY, g.cell, g.rows);

    // visitMark stamps the segments judged in this call. A size change resets it, and when the
    // stamp wraps to 0 every mark is cleared so old stamps cannot match.
    if (st.visitMark.size() != st.segments.size()) {
        st.visitMark.assign(st.segments.size(), 0);
        st.visitStamp = 0;
    }
    if (++st.visitStamp == 0) {
        std::fill(st.visitMark.begin(), st.visitMark.end(), 0);
        st.visitStamp = 1;
    }
    const uint32_t stamp = st.visitStamp;

    Interval found[kMaxCoverIntervals];
    int count = 0;
    bool touched = false;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const size_t cell = static_cast<size_t>(r) * static_cast<size_t>(g.cols) + static_cast<size_t>(c);
            const int64_t end = st.cellStart[cell + 1];
            for (int64_t k = st.cellStart[cell]; k < end; ++k) {
                const int32_t si = st.cellItems[static_cast<size_t>(k)];
                const OverlapSegment& s = st.segments[static_cast<size_t>(si)];
                const double ex0 = s.x0 - ax, ey0 = s.y0 - ay;
                const double ex1 = s.x1 - ax, ey1 = s.y1 - ay;
                // Both end points must lie within tol of the infinite line through a and b,
                // measured by the cross product with the unit direction.
                if (std::abs(ex0 * dy - ey0 * dx) > tol || std::abs(ex1 * dy - ey1 * dx) > tol) continue;
                if (s.path == p || st.paths[static_cast<size_t>(s.path)].dead) continue;
                // A segment listed in several cells is judged once, so copies
                // of one segment cannot crowd others out of the interval list.
                // (The tests above give the same answer every time it is met.)
                if (st.visitMark[static_cast<size_t>(si)] == stamp) continue;
                st.visitMark[static_cast<size_t>(si)] = stamp;
                // Projections onto a to b, clipped to [0, len]; only a shared stretch longer than
                // tol counts.
                double s1 = ex0 * dx + ey0 * dy;
                double s2 = ex1 * dx + ey1 * dy;
                if (s1 > s2) std::swap(s1, s2);
                if (s1 < 0.0) s1 = 0.0;
                if (s2 > len) s2 = len;
                if (s2 - s1 > tol) {
                    touched = true;
                    // Past kMaxCoverIntervals, further stretches are dropped, but touched is still
                    // set.
                    if (count < kMaxCoverIntervals) found[count++] = {s1, s2};
                }
            }
        }
    }
    bool covered = false;
    if (count > 0) {
        // Once sorted by start, the stretches must begin within tol of a, leave no gap over tol
        // and reach within tol of b. Example: len 10, tol 0.001, [0, 6] and [6.0005, 10]: a gap of
        // 0.0005 is allowed and a reach of 10 is at least 9.999, so the segment is covered.
        std::sort(found, found + count, [](const Interval& a, const Interval& b) { return a.s1 < b.s1; });
        covered = found[0].s1 <= tol;
        double reach = found[0].s2;
        for (int i = 1; covered && i < count; ++i) {
            if (found[i].s1 > reach + tol) covered = false;
            reach = std::max(reach, found[i].s2);
        }
        covered = covered && reach >= len - tol;
    }
    if (!covered && touched) ++st.partial;
    return covered;
}

int RunOverlap(OverlapState& st, double tol) {
    // Written so that a NaN tolerance also falls back to 0.001.
    if (!(tol > 0.0)) tol = 0.001;
    st.partial = 0;
    // Each run starts afresh: dead flags, partial and the segment list are rebuilt from the stored
    // paths.
    for (OverlapPath& p : st.paths) p.dead = false;
    st.segments.clear();
    for (size_t pi = 0; pi < st.paths.size(); ++pi) {
        const OverlapPath& p = st.paths[pi];
        const size_t n = p.xs.size();
        // Not-eligible paths give no segments, so they neither die nor cover others.
        if (!p.eligible || n < 2) continue;
        auto add = [&](size_t a, size_t b) {
            // Zero-length segments stay off the list; CoveredByOthers accepts them when they are
            // tested.
            if (p.xs[a] == p.xs[b] && p.ys[a] == p.ys[b]) return;
            st.segments.push_back({p.xs[a], p.ys[a], p.xs[b], p.ys[b], static_cast<int32_t>(pi)});
        };
        for (size_t j = 0; j + 1 < n; ++j) add(j, j + 1);
        if (p.closed) add(n - 1, 0);
    }
    // With one segment or none, nothing can cover another path and no path dies.
    if (st.segments.size() <= 1) return 0;
    BuildOverlapGrid(st, tol);

    std::vector<int> order(st.paths.size());
    std::iota(order.begin(), order.end(), 0);
    // Shortest first, with ties kept in insertion order. Example: two identical squares at indices
    // 0 and 1, each 40 long. Path 0 is tested first, is covered by path 1 and dies. Path 1 then
    // finds only dead cover and stays.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return OrderKey(st.paths[static_cast<size_t>(a)]) < OrderKey(st.paths[static_cast<size_t>(b)]);
    });
    int died = 0;
    for (int pi : order) {
        OverlapPath& p = st.paths[static_cast<size_t>(pi)];
        if (!p.eligible || p.dead) continue;
        const size_t n = p.xs.size();
        bool all = true;
        // Testing stops at the first uncovered segment, so partial counts only the segments met up
        // to there.
        for (size_t i = 0; i + 1 < n && all; ++i)
            all = CoveredByOthers(st, pi, p.xs[i], p.ys[i], p.xs[i + 1], p.ys[i + 1], tol);
        if (all && p.closed) all = CoveredByOthers(st, pi, p.xs[n - 1], p.ys[n - 1], p.xs[0], p.ys[0], tol);
        if (all) {
            p.dead = true;
            ++died;
        }
    }
    return died;
}

}  // namespace qkclinic
