#include "engine/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/orient.h"
#include "engine/scratch_lease.h"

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

// One moved piece of the no-fit polygons of the sheet's items, with what
// its point test reads first beside it, so that most tests never leave this
// array.
struct GridPiece {
    GridPiece(const NfpPiece& p, double x, double y, size_t rec)
        : piece(&p),
          ox(x),
          oy(y),
          moved{p.box.minX + x, p.box.minY + y, p.box.maxX + x, p.box.maxY + y},
          record(rec),
          inner{p.box.minX + kInsideMargin, p.box.minY + kInsideMargin,
                p.box.maxX - kInsideMargin, p.box.maxY - kInsideMargin},
          centre(p.centre) {
        // A point of the disc of radius depth - margin about the centre is
        // at least margin inside every edge. The guard covers the rounding
        // of both distances (a few units in the last place of the piece's
        // size) many times over, so the disc never accepts a point that the
        // edge test would not.
        const Box& box = p.box;
        const double guard = ((box.maxX - box.minX) + (box.maxY - box.minY)) * 1e-12 + 1e-15;
        const double r = p.depth - kInsideMargin - guard;
        discR2 = r > 0 ? r * r : -1.0;
    }

    const NfpPiece* piece;
    double ox;
    double oy;
    Box moved;
    size_t record;  // index into the call's PlacedNfp list
    Box inner;      // piece->box shrunk by the margin, as InsideBoxBy rounds it
    Vertex centre;  // piece->centre
    double discR2;  // squared radius of the disc, or -1

    // InsideBoxBy(piece->box, x, y, kInsideMargin), with one branch.
    bool InBox(double x, double y) const {
        return (x >= inner.minX) & (x <= inner.maxX) & (y >= inner.minY) & (y <= inner.maxY);
    }

    // Blocks every point of r: r lies in the disc and in the box by the
    // margin (both tests are monotone in the point, so its corners decide).
    bool BlocksAll(const Box& r) const {
        if (!(InBox(r.minX - ox, r.minY - oy) & InBox(r.maxX - ox, r.maxY - oy))) return false;
        const double x0 = r.minX - ox - centre.x, x1 = r.maxX - ox - centre.x;
        const double y0 = r.minY - oy - centre.y, y1 = r.maxY - oy - centre.y;
        return std::max(x0 * x0, x1 * x1) + std::max(y0 * y0, y1 * y1) < discR2;
    }

    // PointInsideNfpPiece(*piece, x - ox, y - oy, kInsideMargin).
    bool Blocks(double x, double y) const {
        const double px = x - ox, py = y - oy;
        if (!InBox(px, py)) return false;
        const double dx = px - centre.x, dy = py - centre.y;
        if (dx * dx + dy * dy < discR2) return true;
        return InsideEdgesBy(*piece, px, py, kInsideMargin);
    }
};

// floor(v) for every double without the library call, which the score
// makes for every candidate.
inline double Floor(double v) {
    if (v == 0.0 || !(std::fabs(v) < 4503599627370496.0)) return std::floor(v);  // 2^52
    const double t = static_cast<double>(static_cast<int64_t>(v));  // towards zero
    return t > v ? t - 1.0 : t;
}

constexpr size_t kNoPiece = SIZE_MAX;

// An unsigned key in the order of the doubles, both zeros alike (no NaN).
inline uint64_t ScoreKey(double s) {
    s += 0.0;  // -0 becomes +0
    uint64_t b;
    std::memcpy(&b, &s, sizeof b);
    return (b >> 63) ? ~b : b | (uint64_t{1} << 63);
}

// Sorts by ScoreKey(score) keeping the order of equal scores, as a stable
// sort by score would, byte by byte: the comparisons of a comparison sort on
// these keys are mostly mispredicted branches. tmp, key and keyTmp are
// working memory.
template <class T>
void StableSortByScore(std::vector<T>& v, std::vector<T>& tmp, std::vector<uint64_t>& key,
                       std::vector<uint64_t>& keyTmp) {
    if (v.size() < 2) return;
    key.resize(v.size());
    keyTmp.resize(v.size());
    tmp.resize(v.size());
    for (size_t i = 0; i < v.size(); ++i) key[i] = ScoreKey(v[i].score);
    for (int shift = 0; shift < 64; shift += 8) {
        size_t count[257] = {};
        for (uint64_t k : key) ++count[((k >> shift) & 0xff) + 1];
        if (*std::max_element(count + 1, count + 257) == v.size()) continue;  // one bucket
        for (int b = 0; b < 256; ++b) count[b + 1] += count[b];
        for (size_t i = 0; i < v.size(); ++i) {
            const size_t to = count[(key[i] >> shift) & 0xff]++;
            tmp[to] = v[i];
            keyTmp[to] = key[i];
        }
        v.swap(tmp);
        key.swap(keyTmp);
    }
}

// Uniform grid over the moved pieces, so a feasibility test only looks at
// the pieces of one cell.
struct PieceGrid {
    int n = 1;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    double cellW = 1, cellH = 1;
    std::vector<size_t> offsets;  // n*n + 1
    std::vector<size_t> indexes;
    std::vector<size_t> fill;     // working memory of Build

    int Col(double x) const { return ClampCell((x - minX) / cellW); }
    int Row(double y) const { return ClampCell((y - minY) / cellH); }
    int ClampCell(double v) const {
        if (!(v > 0)) return 0;
        if (v >= n - 1) return n - 1;
        return static_cast<int>(v);
    }

    void Build(const std::vector<GridPiece>& pieces) {
        Box all;
        for (const GridPiece& p : pieces) all.Widen(p.moved);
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
        fill.assign(offsets.begin(), offsets.end() - 1);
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

// The crossing phase's records: a piece's box clipped to the domain, a pair
// of such boxes, and a moved edge of a box's piece.
struct CrossBox {
    double score;
    Box box;
    size_t piece;  // index into the search's pieces
};

struct CrossPair {
    double score;
    uint32_t i, j;  // indexes into the boxes
};

struct MovedEdge {
    Vertex a, b;
    Box box;
    double hiX, hiY;  // box.maxX and box.maxY + 1e-9, for the overlap tests
    double corner;    // score of the nearest corner of the widened box
    Box reach;        // every point SegmentIntersection can give on this edge, rounding included
    int buried;       // reach lies inside one piece: -1 not known yet, 0 no, 1 yes
};

// What the innermost loop reads of an edge of the second piece of a pair,
// side by side.
struct OtherEdge {
    double minX, minY, hiX, hiY;
    Vertex a, b;
};

// The working memory of one search. Kept from search to search: made anew
// per call, its allocations (and the page faults of a heap that grows and
// shrinks with them) cost more than many a small search itself.
struct SearchScratch {
    std::vector<PlacedNfp> placed;
    std::vector<GridPiece> pieces;
    PieceGrid grid;
    std::vector<Vertex> pts;
    std::vector<double> xs, ys;
    std::vector<Candidate> cands;
    std::vector<size_t> order;
    std::vector<char> freeFlag;
    std::vector<CrossBox> boxes, boxesTmp;
    std::vector<CrossPair> pairs, pairsTmp;
    std::vector<uint64_t> keys, keysTmp;
    std::vector<MovedEdge> edges;
    std::vector<OtherEdge> edgesJ;
    std::vector<uint32_t> hitsJ;
    std::vector<size_t> edgeStart;
    std::vector<int32_t> firstOfPair;  // FindBestPosition's table of distinct neighbours
};

// A search's working memory, kept from search to search.
class SearchLease : public ScratchLease<SearchScratch> {
public:
    // No search keeps an entry of the cache alive once it is over.
    ~SearchLease() { (**this).placed.clear(); }
};

struct Search {
    Search(NestJob& j, SearchScratch& m)
        : job(j), mem(m), placed(m.placed), pieces(m.pieces), grid(m.grid) {
        placed.clear();
        pieces.clear();
    }

    NestJob& job;
    SearchScratch& mem;
    double w = 0, h = 0;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool fromMaxX = false, fromMaxY = false;
    bool fillX = false;
    int code = 0;
    bool hasPreferred = false;
    int preferredCode = 0;
    std::vector<PlacedNfp>& placed;
    std::vector<GridPiece>& pieces;
    PieceGrid& grid;

    double GravityX() const { return fromMaxX ? xMax : xMin; }
    double GravityY() const { return fromMaxY ? yMax : yMin; }

    double ScoreCandidate(double x, double y) const {
        const double far = fillX ? (fromMaxX ? job.sheetW - job.margin - x : x + w - job.margin)
                                 : (fromMaxY ? job.sheetH - job.margin - y : y + h - job.margin);
        const double band = Floor(far / 8.0 + 1e-9);
        const double dx = fromMaxX ? xMax - x : x - xMin;
        const double dy = fromMaxY ? yMax - y : y - yMin;
        const double across = fillX ? dy : dx;
        const double along = fillX ? dx : dy;
        const bool wrongWay = fillX ? h < w - 1e-9 : w < h - 1e-9;
        const double penalty = wrongWay ? 3.0 : 0.0;
        const double bonus = hasPreferred && preferredCode == code ? 0.001 : 0.0;
        return band * 1e12 + across * 1e6 + along * 10 + penalty - bonus;
    }

    // lastBlocker: the piece that blocked the caller's previous test, tried
    // first (nearby candidates are mostly blocked by the same piece); the
    // answer is the same in any order.
    bool CandidateFeasible(double x, double y, size_t& lastBlocker) const {
        if (pieces.empty()) return true;
        if (x < grid.minX || x > grid.maxX || y < grid.minY || y > grid.maxY) return true;
        const size_t cell = static_cast<size_t>(grid.Row(y)) * grid.n + grid.Col(x);
        const size_t* first = grid.indexes.data() + grid.offsets[cell];
        const size_t* last = grid.indexes.data() + grid.offsets[cell + 1];
        if (lastBlocker != kNoPiece && std::find(first, last, lastBlocker) != last) {
            if (pieces[lastBlocker].Blocks(x, y)) return false;
        } else {
            lastBlocker = kNoPiece;
        }
        for (const size_t* k = first; k != last; ++k) {
            if (*k == lastBlocker) continue;
            if (pieces[*k].Blocks(x, y)) {
                lastBlocker = *k;
                return false;
            }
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
    void Candidates(bool hasHint, double hintX, double hintY);
    void TestCandidates(SearchResult& result, double angle, int mirrored);
    void CrossingPhase(SearchResult& result, double angle, int mirrored);
};

void Search::Prefetch(const std::vector<PlacedItem>& sheet, uint64_t shapeKey) {
    if (IsWorkerThread() || sheet.size() < 8) return;
    std::vector<std::pair<uint64_t, OrientationKey>> fixed;
    fixed.reserve(sheet.size());
    for (const PlacedItem& it : sheet) fixed.push_back({it.shapeKey, it.orientationKey});
    const auto missing = job.nfpCache.Missing(fixed, shapeKey, code);
    if (missing.size() < 2) return;
    RunParallelStep(missing.size(), NfpWorkerCount(), true, [&](size_t i) {
        GetNfp(job, missing[i].first, missing[i].second, shapeKey, code);
    });
}

// Rounded to 0.1, deduplicated, sorted.
void RoundUniqueTenths(std::vector<double>& v) {
    for (double& x : v) x = std::round(x * 10.0) / 10.0;
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

void Search::Candidates(bool hasHint, double hintX, double hintY) {
    std::vector<Vertex>& pts = mem.pts;
    pts.assign({{xMin, yMin}, {xMax, yMin}, {xMin, yMax}, {xMax, yMax}});
    for (const PlacedNfp& p : placed) {
        for (const NfpPiece& piece : p.entry->pieces) {
            for (const Vertex& v : piece.exposed) pts.push_back({v.x + p.ox, v.y + p.oy});
            InnerFitCrossings(piece.ring, p.ox, p.oy, xMin, xMax, yMin, yMax, pts);
        }
        for (const Vertex& v : p.entry->extraPoints) pts.push_back({v.x + p.ox, v.y + p.oy});
    }
    std::vector<double>& xs = mem.xs;
    std::vector<double>& ys = mem.ys;
    xs.clear();
    ys.clear();
    for (size_t i = 4; i < pts.size(); ++i) {
        xs.push_back(pts[i].x);
        ys.push_back(pts[i].y);
    }
    const double gx = GravityX(), gy = GravityY();
    RoundUniqueTenths(xs);
    RoundUniqueTenths(ys);
    for (double x : xs) pts.push_back({x, gy});
    for (double y : ys) pts.push_back({gx, y});
    if (hasHint) pts.push_back({hintX, hintY});

    std::vector<Candidate>& cands = mem.cands;
    cands.clear();
    for (const Vertex& v : pts)
        if (InDomain(v.x, v.y)) cands.push_back({ScoreCandidate(v.x, v.y), v.x, v.y});
}

void Search::TestCandidates(SearchResult& result, double angle, int mirrored) {
    std::vector<Candidate>& cands = mem.cands;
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
    std::vector<size_t>& order = mem.order;
    order.clear();
    for (size_t i = 0; i < cut; ++i)
        if (i == 0 || cands[i].x != cands[i - 1].x || cands[i].y != cands[i - 1].y)
            order.push_back(i);

    const int workers = IsWorkerThread() ? 1 : NfpWorkerCount();
    std::vector<char>& freeFlag = mem.freeFlag;
    size_t blocker = kNoPiece;
    for (size_t start = 0; start < order.size(); start += kBlock) {
        const size_t size = std::min(kBlock, order.size() - start);
        if (workers > 1 && size >= kParallelBlockMin) {
            freeFlag.assign(size, 0);
            const size_t chunk = (size + workers - 1) / workers;
            RunParallelStep(static_cast<size_t>(workers), workers, false, [&](size_t c) {
                const size_t end = std::min(size, (c + 1) * chunk);
                size_t blocker = kNoPiece;
                for (size_t k = c * chunk; k < end; ++k) {
                    const Candidate& cd = cands[order[start + k]];
                    freeFlag[k] = CandidateFeasible(cd.x, cd.y, blocker) ? 1 : 0;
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
                if (CandidateFeasible(cd.x, cd.y, blocker)) {
                    Take(result, cd.x, cd.y, cd.score, angle, mirrored);
                    return;
                }
            }
        }
    }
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

void Search::CrossingPhase(SearchResult& result, double angle, int mirrored) {
    const Box domain{xMin - 1e-9, yMin - 1e-9, xMax + 1e-9, yMax + 1e-9};
    const auto nearestCorner = [&](const Box& b) {
        return ScoreCandidate(fromMaxX ? b.maxX : b.minX, fromMaxY ? b.maxY : b.minY);
    };
    std::vector<CrossBox>& boxes = mem.boxes;
    boxes.clear();
    for (size_t k = 0; k < pieces.size(); ++k) {
        const GridPiece& g = pieces[k];
        const Box c{std::max(g.moved.minX, domain.minX), std::max(g.moved.minY, domain.minY),
                    std::min(g.moved.maxX, domain.maxX), std::min(g.moved.maxY, domain.maxY)};
        if (c.minX > c.maxX || c.minY > c.maxY) continue;
        const double s = nearestCorner(c);
        if (s < result.score) boxes.push_back({s, c, k});
    }
    StableSortByScore(boxes, mem.boxesTmp, mem.keys, mem.keysTmp);  // ties in piece order
    int64_t budget = INT64_MAX;
    if (boxes.size() > kMaxCrossBoxes) {
        boxes.resize(kMaxCrossBoxes);
        budget = result.found ? 250000 : 300000;
    }

    std::vector<CrossPair>& pairs = mem.pairs;
    pairs.clear();
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].score >= result.score) break;
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            if (boxes[j].score >= result.score) break;
            const GridPiece& pi = pieces[boxes[i].piece];
            const GridPiece& pj = pieces[boxes[j].piece];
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
            if (s < result.score)
                pairs.push_back({s, static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
        }
    }
    StableSortByScore(pairs, mem.pairsTmp, mem.keys, mem.keysTmp);  // ties in the order made

    // The moved edges of a box's piece, made once however many pairs it is
    // in: end points, box, and the score of the nearest corner of the box
    // grown by what SegmentIntersection's parameter slack (and rounding)
    // lets a crossing stray outside it. The score only grows away from the
    // gravity corner, so an edge whose corner score cannot win has no
    // crossing that can.
    // Boxes that overlap within a slack of 1e-9, given each box's maxima
    // plus the slack.
    const auto overlaps = [](const Box& a, double aHiX, double aHiY, const Box& b, double bHiX,
                             double bHiY) {
        return (a.minX <= bHiX) & (b.minX <= aHiX) & (a.minY <= bHiY) & (b.minY <= aHiY);
    };
    std::vector<MovedEdge>& edges = mem.edges;
    edges.clear();
    std::vector<size_t>& edgeStart = mem.edgeStart;
    edgeStart.assign(boxes.size(), SIZE_MAX);
    // Makes them when missing; an index, since making more moves the array.
    const auto edgesOf = [&](size_t box) {
        if (edgeStart[box] == SIZE_MAX) {
            const GridPiece& g = pieces[boxes[box].piece];
            const Ring& r = g.piece->ring;
            edgeStart[box] = edges.size();
            const size_t n = r.size();
            for (size_t k = 0; k < n; ++k) {
                const Vertex p0{r[k].x + g.ox, r[k].y + g.oy};
                const Vertex p1{r[(k + 1) % n].x + g.ox, r[(k + 1) % n].y + g.oy};
                const Box eb = EdgeBox(p0, p1);
                // p0 + t (p1 - p0) with t within 1e-9 of [0, 1], plus a few
                // roundings of the coordinates, many times over.
                const double reach =
                    2e-9 * ((eb.maxX - eb.minX) + (eb.maxY - eb.minY)) +
                    1e-15 * (std::fabs(p0.x) + std::fabs(p0.y) + std::fabs(p1.x) + std::fabs(p1.y)) +
                    1e-12;
                edges.push_back({p0, p1, eb, eb.maxX + 1e-9, eb.maxY + 1e-9,
                                 nearestCorner(Widened(eb)),
                                 {eb.minX - reach, eb.minY - reach, eb.maxX + reach, eb.maxY + reach},
                                 -1});
            }
        }
        return edgeStart[box];
    };

    std::vector<OtherEdge>& edgesJ = mem.edgesJ;
    std::vector<uint32_t>& hitsJ = mem.hitsJ;
    size_t blocker = kNoPiece;
    // Every crossing on an edge whose reach lies in one piece's disc is
    // blocked by that piece, which is listed in the crossing's grid cell, so
    // the edge's crossings can be left out, in every pair it is part of.
    // Listed in the cell needs the margin to stay far above the rounding of
    // the coordinates, which holds within 1e7 of the origin. A piece that
    // holds the reach holds its centre and is listed in the centre's cell.
    const bool certain = std::max({std::fabs(grid.minX), std::fabs(grid.maxX),
                                   std::fabs(grid.minY), std::fabs(grid.maxY)}) < 1e7;
    // The piece that buried the last edge is tried first (neighbouring
    // edges mostly lie in the same piece), and a disc too small for the
    // reach's diagonal (with a percent to spare) is passed over.
    size_t lastBurier = kNoPiece;
    const auto buried = [&](MovedEdge& e) {
        if (e.buried < 0) {
            e.buried = 0;
            const Box& r = e.reach;
            if (certain && lastBurier != kNoPiece && pieces[lastBurier].BlocksAll(r)) {
                e.buried = 1;
            } else if (certain) {
                const double w = r.maxX - r.minX, h = r.maxY - r.minY;
                const double least = 0.99 * 0.25 * (w * w + h * h);
                const size_t cell =
                    static_cast<size_t>(grid.Row(0.5 * (r.minY + r.maxY))) * grid.n +
                    grid.Col(0.5 * (r.minX + r.maxX));
                for (size_t k = grid.offsets[cell]; k < grid.offsets[cell + 1]; ++k) {
                    const GridPiece& g = pieces[grid.indexes[k]];
                    if (g.discR2 >= least && g.BlocksAll(r)) {
                        e.buried = 1;
                        lastBurier = grid.indexes[k];
                        break;
                    }
                }
            }
        }
        return e.buried == 1;
    };
    for (const CrossPair& pr : pairs) {
        if (pr.score >= result.score || budget <= 0) break;
        const GridPiece& gi = pieces[boxes[pr.i].piece];
        const GridPiece& gj = pieces[boxes[pr.j].piece];
        const double giHiX = gi.moved.maxX + 1e-9, giHiY = gi.moved.maxY + 1e-9;
        const double gjHiX = gj.moved.maxX + 1e-9, gjHiY = gj.moved.maxY + 1e-9;
        const size_t ni = gi.piece->ring.size();
        const size_t nj = gj.piece->ring.size();
        budget -= static_cast<int64_t>(ni) * static_cast<int64_t>(nj);
        const size_t startI = edgesOf(pr.i), startJ = edgesOf(pr.j);
        MovedEdge* ei = edges.data() + startI;
        const MovedEdge* ej = edges.data() + startJ;
        bool gotJ = false;
        for (size_t a = 0; a < ni; ++a) {
            MovedEdge& p = ei[a];
            if (!overlaps(p.box, p.hiX, p.hiY, gj.moved, gjHiX, gjHiY) || !(p.corner < result.score))
                continue;
            if (buried(p)) continue;
            if (!gotJ) {
                // Made at the first edge of i that needs them, before any
                // crossing of the pair can lower the score. An edge of j
                // that meets the box of an edge of i meets i's box, so this
                // prefilter keeps every pair the test below would look at.
                gotJ = true;
                edgesJ.clear();
                for (size_t b = 0; b < nj; ++b)
                    if (overlaps(ej[b].box, ej[b].hiX, ej[b].hiY, gi.moved, giHiX, giHiY) &&
                        ej[b].corner < result.score)
                        edgesJ.push_back({ej[b].box.minX, ej[b].box.minY, ej[b].hiX, ej[b].hiY,
                                          ej[b].a, ej[b].b});
            }
            if (edgesJ.empty()) break;
            // The edges of j whose boxes meet this edge's, in their order,
            // found without a branch per edge.
            hitsJ.resize(edgesJ.size());
            size_t hits = 0;
            for (size_t k = 0; k < edgesJ.size(); ++k) {
                const OtherEdge& e = edgesJ[k];
                hitsJ[hits] = static_cast<uint32_t>(k);
                hits += (e.minX <= p.hiX) & (p.box.minX <= e.hiX) & (e.minY <= p.hiY) &
                        (p.box.minY <= e.hiY);
            }
            for (size_t k = 0; k < hits; ++k) {
                const OtherEdge& e = edgesJ[hitsJ[k]];
                const auto x = SegmentIntersection(p.a, p.b, e.a, e.b);
                if (!x || !InDomain(x->x, x->y)) continue;
                const double s = ScoreCandidate(x->x, x->y);
                if (s < result.score && CandidateFeasible(x->x, x->y, blocker))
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
    const SearchLease memory;
    Search s(job, *memory);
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
    // Copies of one part in one orientation share an entry: one cache look-up
    // (and one lock) per distinct pair, not per item, in the order of the
    // items. An open-addressed table of the first item of each pair.
    std::vector<int32_t>& first = (*memory).firstOfPair;
    size_t slots = 16;
    while (slots < 2 * sheet.size()) slots *= 2;
    first.assign(slots, -1);
    const auto slotOf = [&](const PlacedItem& it) {
        const uint64_t code = static_cast<uint32_t>(it.orientationKey);
        const uint64_t h = (it.shapeKey ^ (code * 0x9e3779b97f4a7c15ull)) * 0xff51afd7ed558ccdull;
        return static_cast<size_t>(h >> 32) & (slots - 1);
    };
    for (const PlacedItem& it : sheet) {
        size_t at = slotOf(it);
        NfpHandle entry;
        for (;; at = (at + 1) & (slots - 1)) {
            if (first[at] < 0) {
                first[at] = static_cast<int32_t>(s.placed.size());
                entry = GetNfp(job, it.shapeKey, it.orientationKey, shapeKey, s.code);
                break;
            }
            const PlacedItem& other = sheet[static_cast<size_t>(first[at])];
            if (other.shapeKey == it.shapeKey && other.orientationKey == it.orientationKey) {
                entry = s.placed[static_cast<size_t>(first[at])].entry;
                break;
            }
        }
        s.placed.push_back({std::move(entry), it.x, it.y, it.locked});
    }
    for (size_t r = 0; r < s.placed.size(); ++r) {
        const PlacedNfp& p = s.placed[r];
        for (const NfpPiece& piece : p.entry->pieces) s.pieces.emplace_back(piece, p.ox, p.oy, r);
    }
    if (!s.pieces.empty()) s.grid.Build(s.pieces);

    s.Candidates(hasHint, hintX, hintY);
    s.TestCandidates(result, angle, mirrored);
    if (thorough) s.CrossingPhase(result, angle, mirrored);
}

}  // namespace qne
