#include "engine/search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>

#include "engine/orient.h"

namespace qne {

namespace {

constexpr double kInsideMargin = 1e-7;
constexpr size_t kBlock = 2048;
constexpr size_t kParallelBlockMin = 256;
constexpr size_t kMaxCrossBoxes = 256;

struct Candidate {
    double score;
    double x;
    double y;
};

// One moved piece of the no-fit polygons of the sheet's items.
struct GridPiece {
    const NfpPiece* piece;
    double ox;
    double oy;
    Box moved;
    size_t record;  // index into the call's PlacedNfp list
};

// Uniform grid over the moved pieces, so a feasibility test only looks at
// the pieces of one cell.
struct PieceGrid {
    int n = 1;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    double cellW = 1, cellH = 1;
    std::vector<size_t> offsets;  // n*n + 1
    std::vector<size_t> indexes;

    int Col(double x) const { return ClampCell((x - minX) / cellW); }
    int Row(double y) const { return ClampCell((y - minY) / cellH); }
    int ClampCell(double v) const {
        if (!(v > 0)) return 0;
        if (v >= n - 1) return n - 1;
        return static_cast<int>(v);
    }

    void Build(const std::vector<GridPiece>& pieces) {
        Box all;
        for (const GridPiece& p : pieces) {
            all.minX = std::min(all.minX, p.moved.minX);
            all.minY = std::min(all.minY, p.moved.minY);
            all.maxX = std::max(all.maxX, p.moved.maxX);
            all.maxY = std::max(all.maxY, p.moved.maxY);
        }
        minX = all.minX;
        minY = all.minY;
        maxX = all.maxX;
        maxY = all.maxY;
        n = std::min(48, std::max(1, static_cast<int>(std::sqrt(pieces.size() * 0.25)) + 1));
        cellW = std::max((maxX - minX) / n, 1e-6);
        cellH = std::max((maxY - minY) / n, 1e-6);
        const size_t cells = static_cast<size_t>(n) * n;
        offsets.assign(cells + 1, 0);
        for (const GridPiece& p : pieces)
            ForCells(p.moved, [&](size_t c) { ++offsets[c + 1]; });
        for (size_t c = 0; c < cells; ++c) offsets[c + 1] += offsets[c];
        indexes.assign(offsets[cells], 0);
        std::vector<size_t> fill(offsets.begin(), offsets.end() - 1);
        for (size_t i = 0; i < pieces.size(); ++i)
            ForCells(pieces[i].moved, [&](size_t c) { indexes[fill[c]++] = i; });
    }

    template <class F>
    void ForCells(const Box& b, F&& f) const {
        const int c0 = Col(b.minX), c1 = Col(b.maxX), r0 = Row(b.minY), r1 = Row(b.maxY);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) f(static_cast<size_t>(r) * n + c);
    }
};

struct Search {
    explicit Search(NestJob& j) : job(j) {}

    NestJob& job;
    double w = 0, h = 0;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool fromMaxX = false, fromMaxY = false;
    bool fillX = false;
    int code = 0;
    bool hasPreferred = false;
    int preferredCode = 0;
    std::vector<PlacedNfp> placed;
    std::vector<GridPiece> pieces;
    PieceGrid grid;

    double GravityX() const { return fromMaxX ? xMax : xMin; }
    double GravityY() const { return fromMaxY ? yMax : yMin; }

    double ScoreCandidate(double x, double y) const {
        const double far = fillX ? (fromMaxX ? job.sheetW - job.margin - x : x + w - job.margin)
                                 : (fromMaxY ? job.sheetH - job.margin - y : y + h - job.margin);
        const double band = std::floor(far / 8.0 + 1e-9);
        const double dx = fromMaxX ? xMax - x : x - xMin;
        const double dy = fromMaxY ? yMax - y : y - yMin;
        const double across = fillX ? dy : dx;
        const double along = fillX ? dx : dy;
        const bool wrongWay = fillX ? h < w - 1e-9 : w < h - 1e-9;
        const double penalty = wrongWay ? 3.0 : 0.0;
        const double bonus = hasPreferred && preferredCode == code ? 0.001 : 0.0;
        return band * 1e12 + across * 1e6 + along * 10 + penalty - bonus;
    }

    bool CandidateFeasible(double x, double y) const {
        if (pieces.empty()) return true;
        if (x < grid.minX || x > grid.maxX || y < grid.minY || y > grid.maxY) return true;
        const size_t cell = static_cast<size_t>(grid.Row(y)) * grid.n + grid.Col(x);
        for (size_t k = grid.offsets[cell]; k < grid.offsets[cell + 1]; ++k) {
            const GridPiece& g = pieces[grid.indexes[k]];
            if (PointInsideNfpPiece(*g.piece, x - g.ox, y - g.oy, kInsideMargin)) return false;
        }
        return true;
    }

    bool InDomain(double x, double y) const {
        return x >= xMin - 1e-9 && x <= xMax + 1e-9 && y >= yMin - 1e-9 && y <= yMax + 1e-9;
    }

    void Take(SearchResult& result, double x, double y, double score, double angle,
              int mirrored) const {
        result = {true, x, y, score, angle, mirrored};
    }

    void Prefetch(const std::vector<PlacedItem>& sheet, uint64_t shapeKey);
    std::vector<Candidate> Candidates(bool hasHint, double hintX, double hintY) const;
    void TestCandidates(std::vector<Candidate>& cands, SearchResult& result, double angle,
                        int mirrored) const;
    void CrossingPhase(SearchResult& result, double angle, int mirrored) const;
};

void Search::Prefetch(const std::vector<PlacedItem>& sheet, uint64_t shapeKey) {
    if (IsWorkerThread() || sheet.size() < 8) return;
    std::vector<std::pair<uint64_t, OrientationKey>> fixed;
    fixed.reserve(sheet.size());
    for (const PlacedItem& it : sheet) fixed.push_back({it.shapeKey, it.orientationKey});
    const auto missing = MissingNfps(job, fixed, shapeKey, code);
    if (missing.size() < 2) return;
    RunParallelStep(missing.size(), NfpWorkerCount(), true, [&](size_t i) {
        GetNfp(job, missing[i].first, missing[i].second, shapeKey, code);
    });
}

// Rounded to 0.1, deduplicated, sorted.
std::vector<double> RoundUniqueTenths(std::vector<double> v) {
    for (double& x : v) x = std::round(x * 10.0) / 10.0;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

std::vector<Candidate> Search::Candidates(bool hasHint, double hintX, double hintY) const {
    std::vector<Vertex> pts{{xMin, yMin}, {xMax, yMin}, {xMin, yMax}, {xMax, yMax}};
    for (const PlacedNfp& p : placed) {
        for (const NfpPiece& piece : p.entry->pieces) {
            for (const Vertex& v : piece.exposed) pts.push_back({v.x + p.ox, v.y + p.oy});
            InnerFitCrossings(piece.ring, p.ox, p.oy, xMin, xMax, yMin, yMax, pts);
        }
        for (const Vertex& v : p.entry->extraPoints) pts.push_back({v.x + p.ox, v.y + p.oy});
    }
    std::vector<double> xs, ys;
    xs.reserve(pts.size() - 4);
    ys.reserve(pts.size() - 4);
    for (size_t i = 4; i < pts.size(); ++i) {
        xs.push_back(pts[i].x);
        ys.push_back(pts[i].y);
    }
    const double gx = GravityX(), gy = GravityY();
    for (double x : RoundUniqueTenths(std::move(xs))) pts.push_back({x, gy});
    for (double y : RoundUniqueTenths(std::move(ys))) pts.push_back({gx, y});
    if (hasHint) pts.push_back({hintX, hintY});

    std::vector<Candidate> cands;
    cands.reserve(pts.size());
    for (const Vertex& v : pts)
        if (InDomain(v.x, v.y)) cands.push_back({ScoreCandidate(v.x, v.y), v.x, v.y});
    return cands;
}

void Search::TestCandidates(std::vector<Candidate>& cands, SearchResult& result, double angle,
                            int mirrored) const {
    std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score < b.score;
        if (a.x != b.x) return a.x < b.x;
        return a.y < b.y;
    });
    const double limit = result.score;
    const size_t cut = static_cast<size_t>(
        std::lower_bound(cands.begin(), cands.end(), limit,
                         [](const Candidate& c, double s) { return c.score < s; }) -
        cands.begin());
    std::vector<size_t> order;
    order.reserve(cut);
    for (size_t i = 0; i < cut; ++i)
        if (i == 0 || cands[i].x != cands[i - 1].x || cands[i].y != cands[i - 1].y)
            order.push_back(i);

    const int workers = IsWorkerThread() ? 1 : NfpWorkerCount();
    std::vector<char> freeFlag;
    for (size_t start = 0; start < order.size(); start += kBlock) {
        const size_t size = std::min(kBlock, order.size() - start);
        if (workers > 1 && size >= kParallelBlockMin) {
            freeFlag.assign(size, 0);
            const size_t chunk = (size + workers - 1) / workers;
            RunParallelStep(static_cast<size_t>(workers), workers, false, [&](size_t c) {
                const size_t end = std::min(size, (c + 1) * chunk);
                for (size_t k = c * chunk; k < end; ++k) {
                    const Candidate& cd = cands[order[start + k]];
                    freeFlag[k] = CandidateFeasible(cd.x, cd.y) ? 1 : 0;
                }
            });
            for (size_t k = 0; k < size; ++k) {
                if (freeFlag[k]) {
                    const Candidate& cd = cands[order[start + k]];
                    Take(result, cd.x, cd.y, cd.score, angle, mirrored);
                    return;
                }
            }
        } else {
            for (size_t k = 0; k < size; ++k) {
                const Candidate& cd = cands[order[start + k]];
                if (CandidateFeasible(cd.x, cd.y)) {
                    Take(result, cd.x, cd.y, cd.score, angle, mirrored);
                    return;
                }
            }
        }
    }
}

bool BoxesOverlap(const Box& a, const Box& b, double slack) {
    return a.minX <= b.maxX + slack && b.minX <= a.maxX + slack && a.minY <= b.maxY + slack &&
           b.minY <= a.maxY + slack;
}

Box EdgeBox(Vertex a, Vertex b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// An edge's box grown by what SegmentIntersection's parameter slack (and
// rounding) lets a crossing stray outside it.
Box Widened(const Box& b) {
    const double g = 2e-9 * ((b.maxX - b.minX) + (b.maxY - b.minY)) + 1e-9;
    return {b.minX - g, b.minY - g, b.maxX + g, b.maxY + g};
}

void Search::CrossingPhase(SearchResult& result, double angle, int mirrored) const {
    struct CrossBox {
        double score;
        Box box;
        const GridPiece* piece;
    };
    const Box domain{xMin - 1e-9, yMin - 1e-9, xMax + 1e-9, yMax + 1e-9};
    const auto nearestCorner = [&](const Box& b) {
        return ScoreCandidate(fromMaxX ? b.maxX : b.minX, fromMaxY ? b.maxY : b.minY);
    };
    std::vector<CrossBox> boxes;
    for (const GridPiece& g : pieces) {
        const Box c{std::max(g.moved.minX, domain.minX), std::max(g.moved.minY, domain.minY),
                    std::min(g.moved.maxX, domain.maxX), std::min(g.moved.maxY, domain.maxY)};
        if (c.minX > c.maxX || c.minY > c.maxY) continue;
        const double s = nearestCorner(c);
        if (s < result.score) boxes.push_back({s, c, &g});
    }
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const CrossBox& a, const CrossBox& b) { return a.score < b.score; });
    int64_t budget = INT64_MAX;
    if (boxes.size() > kMaxCrossBoxes) {
        boxes.resize(kMaxCrossBoxes);
        budget = result.found ? 250000 : 300000;
    }

    struct Pair {
        double score;
        size_t i, j;
    };
    std::vector<Pair> pairs;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].score >= result.score) break;
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (boxes[j].score >= result.score) break;
            const GridPiece& pi = *boxes[i].piece;
            const GridPiece& pj = *boxes[j].piece;
            if (pi.record == pj.record) {
                const PlacedNfp& rec = placed[pi.record];
                if (rec.entry->pieces.size() > 12 && !rec.locked) continue;
            }
            const Box& a = boxes[i].box;
            const Box& b = boxes[j].box;
            const Box c{std::max(a.minX, b.minX), std::max(a.minY, b.minY),
                        std::min(a.maxX, b.maxX), std::min(a.maxY, b.maxY)};
            if (c.minX > c.maxX || c.minY > c.maxY) continue;
            const double s = nearestCorner(c);
            if (s < result.score) pairs.push_back({s, i, j});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.score < b.score; });

    struct Edge {
        Vertex a, b;
        Box box;
    };
    std::vector<Edge> edgesJ;
    for (const Pair& pr : pairs) {
        if (pr.score >= result.score || budget <= 0) break;
        const GridPiece& gi = *boxes[pr.i].piece;
        const GridPiece& gj = *boxes[pr.j].piece;
        const Ring& ri = gi.piece->ring;
        const Ring& rj = gj.piece->ring;
        budget -= static_cast<int64_t>(ri.size()) * static_cast<int64_t>(rj.size());
        // An edge of j that meets the box of an edge of i meets i's box, so
        // this prefilter keeps every pair the test below would look at.
        edgesJ.clear();
        for (size_t b = 0; b < rj.size(); ++b) {
            const Vertex q0{rj[b].x + gj.ox, rj[b].y + gj.oy};
            const Vertex q1{rj[(b + 1) % rj.size()].x + gj.ox, rj[(b + 1) % rj.size()].y + gj.oy};
            const Box qb = EdgeBox(q0, q1);
            // The score only grows away from the gravity corner, so an edge
            // whose nearest corner cannot win has no crossing that can.
            if (BoxesOverlap(qb, gi.moved, 1e-9) && nearestCorner(Widened(qb)) < result.score)
                edgesJ.push_back({q0, q1, qb});
        }
        if (edgesJ.empty()) continue;
        for (size_t a = 0; a < ri.size(); ++a) {
            const Vertex p0{ri[a].x + gi.ox, ri[a].y + gi.oy};
            const Vertex p1{ri[(a + 1) % ri.size()].x + gi.ox, ri[(a + 1) % ri.size()].y + gi.oy};
            const Box eb = EdgeBox(p0, p1);
            if (!BoxesOverlap(eb, gj.moved, 1e-9) || !(nearestCorner(Widened(eb)) < result.score))
                continue;
            for (const Edge& e : edgesJ) {
                if (!BoxesOverlap(e.box, eb, 1e-9)) continue;
                const auto x = SegmentIntersection(p0, p1, e.a, e.b);
                if (!x || !InDomain(x->x, x->y)) continue;
                const double s = ScoreCandidate(x->x, x->y);
                if (s < result.score && CandidateFeasible(x->x, x->y))
                    Take(result, x->x, x->y, s, angle, mirrored);
            }
        }
    }
}

}  // namespace

void FindBestPosition(NestJob& job, const std::vector<PlacedItem>& sheet, uint64_t shapeKey,
                      double angle, int mirrored, bool hasPreferred, int preferredCode,
                      SearchResult& result, bool thorough, bool hasHint, double hintX,
                      double hintY) {
    Search s(job);
    s.code = OrientationKeyOf(angle, mirrored != 0);
    const OrientedShape& os = GetOrientedShape(job, shapeKey, s.code);
    s.w = os.width;
    s.h = os.height;
    s.xMin = s.yMin = job.margin;
    s.xMax = job.sheetW - job.margin - s.w;
    s.yMax = job.sheetH - job.margin - s.h;
    if (!(s.xMax >= job.margin - 1e-9) || !(s.yMax >= job.margin - 1e-9)) return;
    s.fromMaxX = GathersAtHighX(job.options.gravityCorner);
    s.fromMaxY = GathersAtHighY(job.options.gravityCorner);
    s.fillX = job.options.fillAxis == FillAxis::AlongX;
    s.hasPreferred = hasPreferred;
    s.preferredCode = preferredCode;

    s.Prefetch(sheet, shapeKey);
    s.placed.reserve(sheet.size());
    // Copies of one part in one orientation share an entry: one cache look-up
    // (and one lock) per distinct pair, not per item.
    std::map<std::pair<uint64_t, OrientationKey>, NfpHandle> seen;
    for (const PlacedItem& it : sheet) {
        NfpHandle& h = seen[{it.shapeKey, it.orientationKey}];
        if (!h) h = GetNfp(job, it.shapeKey, it.orientationKey, shapeKey, s.code);
        s.placed.push_back({h, it.x, it.y, it.locked});
    }
    for (size_t r = 0; r < s.placed.size(); ++r) {
        const PlacedNfp& p = s.placed[r];
        for (const NfpPiece& piece : p.entry->pieces) {
            const Box m{piece.box.minX + p.ox, piece.box.minY + p.oy, piece.box.maxX + p.ox,
                        piece.box.maxY + p.oy};
            s.pieces.push_back({&piece, p.ox, p.oy, m, r});
        }
    }
    if (!s.pieces.empty()) s.grid.Build(s.pieces);

    std::vector<Candidate> cands = s.Candidates(hasHint, hintX, hintY);
    s.TestCandidates(cands, result, angle, mirrored);
    if (thorough) s.CrossingPhase(result, angle, mirrored);
}

}  // namespace qne
