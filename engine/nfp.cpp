/*
 * Builds and caches no-fit polygons as unions of convex pieces. Every convex piece of the fixed
 * shape is summed with every negated convex piece of the moving shape, so 3 by 2 pieces give 6.
 * Each piece carries its box, edge lengths, vertex centre and depth, plus the vertices no other
 * piece covers, which are found through a uniform grid of piece boxes. A fixed shape of two or
 * more pieces also stores crossing points of coarser pieces built against the moving shape's hull.
 * Temporaries live in a leased NfpWork, and the entry goes to the job's cache with a size
 * estimate.
 */
#include "engine/nfp.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/portable/fpmath.h"
#include "engine/scratch_lease.h"

namespace qne {

namespace {

// Each grid side is capped here, so a grid has at most 256 by 256 cells.
constexpr int kMaxGridCells = 256;
// A point counts as covered only when it lies at least this far inside every edge of a piece.
constexpr double kCoverMargin = 1e-7;
constexpr double kBoxSlack = 1e-9;
constexpr double kParamSlack = 1e-9;
constexpr double kDedupe = 1e-6;

bool BoxesOverlap(const Box& a, const Box& b, double slack) {
    return a.minX <= b.maxX + slack && b.minX <= a.maxX + slack && a.minY <= b.maxY + slack &&
           b.minY <= a.maxY + slack;
}

Box SegmentBox(Vertex a, Vertex b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// Grid cell of a coordinate already divided by the cell size; NaN and values
// off the grid land on its border cells.
int CellOf(double v, int count) {
    // The negated test sends NaN and negative values to cell 0.
    if (!(v >= 0.0)) return 0;
    if (v >= static_cast<double>(count)) return count - 1;
    return static_cast<int>(v);
}

int GridCount(double extent, double mean) {
    // About one cell per mean piece size: extent 10 with mean 3 gives 3 cells, and NaN or a result
    // below 1 gives 1.
    const double n = std::floor(extent / mean);
    if (!(n >= 1.0)) return 1;
    if (n > kMaxGridCells) return kMaxGridCells;
    return static_cast<int>(n);
}

// Stored lengths are used only when there is one per vertex.
double EdgeLength(const NfpPiece& piece, size_t k) {
    const size_t n = piece.ring.size();
    if (piece.edgeLengths.size() == n) return piece.edgeLengths[k];
    const Vertex d = piece.ring[(k + 1) % n] - piece.ring[k];
    return Hypot(d.x, d.y);
}

// Pieces listed per cell of a uniform grid over their boxes.
struct PieceGrid {
    double x0 = 0.0, y0 = 0.0, cellW = 1.0, cellH = 1.0;
    int cols = 1, rows = 1;
    std::vector<size_t> start;  // cols * rows + 1 offsets into items
    std::vector<size_t> items;

    int Col(double x) const { return CellOf((x - x0) / cellW, cols); }
    int Row(double y) const { return CellOf((y - y0) / cellH, rows); }
};

// count and fill are working memory.
void BuildGrid(const std::vector<NfpPiece>& pieces, PieceGrid& g, std::vector<size_t>& count,
               std::vector<size_t>& fill) {
    const size_t n = pieces.size();
    double sumW = 0.0, sumH = 0.0;
    Box all;
    for (const NfpPiece& p : pieces) {
        all.Widen(p.box);
        sumW += p.box.maxX - p.box.minX;
        sumH += p.box.maxY - p.box.minY;
    }
    g.x0 = all.minX;
    g.y0 = all.minY;
    // The 1e-9 floors keep the cell sizes positive when every box is flat or a single point.
    const double w = std::max(1e-9, all.maxX - g.x0);
    const double h = std::max(1e-9, all.maxY - g.y0);
    const double meanW = n ? std::max(1e-9, sumW / static_cast<double>(n)) : 1.0;
    const double meanH = n ? std::max(1e-9, sumH / static_cast<double>(n)) : 1.0;
    g.cols = GridCount(w, meanW);
    g.rows = GridCount(h, meanH);
    g.cellW = w / g.cols;
    g.cellH = h / g.rows;

    // A counting sort in two passes: count the pieces per cell, turn the counts into start
    // offsets, then write each index at its cell's running fill position. A piece is listed in
    // every cell its box overlaps, so a point inside a box finds that piece in its own cell.
    const size_t cells = static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows);
    count.assign(cells, 0);
    const auto forCells = [&](const NfpPiece& p, auto&& visit) {
        const int c0 = g.Col(p.box.minX), c1 = g.Col(p.box.maxX);
        const int r0 = g.Row(p.box.minY), r1 = g.Row(p.box.maxY);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) visit(static_cast<size_t>(r) * g.cols + c);
    };
    for (const NfpPiece& p : pieces) forCells(p, [&](size_t cell) { ++count[cell]; });
    g.start.assign(cells + 1, 0);
    for (size_t c = 0; c < cells; ++c) g.start[c + 1] = g.start[c] + count[c];
    g.items.resize(g.start[cells]);
    fill.assign(g.start.begin(), g.start.end() - 1);
    for (size_t i = 0; i < n; ++i)
        forCells(pieces[i], [&](size_t cell) { g.items[fill[cell]++] = i; });
}

struct InnerCircle {
    Vertex c;
    double radius = -1.0;
};

// The working memory of one no-fit polygon's build (GetNfp): kept from
// build to build, the temporaries cost no allocation.
struct NfpWork {
    HullWork hull;
    std::vector<Ring> negB;
    Ring negHull;
    std::vector<NfpPiece> coarse;
    PieceGrid grid;
    std::vector<size_t> count, fill;
    std::vector<InnerCircle> circles;
    std::vector<char> open;
    std::vector<size_t> first;
    std::vector<Box> boxes;
};

// A circle well inside the piece: most covered vertices fall in it, which
// spares the edge-by-edge test.
InnerCircle InnerCircleOf(const NfpPiece& p) {
    InnerCircle ic;
    if (p.ring.size() < 3) return ic;
    ic.c = p.centre;
    // A radius of -1 means no circle, and covers then goes straight to the exact test.
    if (!(p.depth > kNoDepth)) return ic;
    // depth is the least distance from the centre to any edge line, so on a convex
    // counter-clockwise piece the circle lies inside. Shrinking it by the cover margin, plus a
    // slack growing with the centre's size, lets a point in the circle pass the margin test as
    // well.
    ic.radius = p.depth - 1e-7 - (std::fabs(ic.c.x) + 1.0 + std::fabs(ic.c.y)) * 1e-9;
    return ic;
}

void SetCentreAndDepth(NfpPiece& p) {
    const size_t n = p.ring.size();
    if (n < 3) return;
    p.centre = {0.0, 0.0};
    for (const Vertex& v : p.ring) {
        p.centre.x += v.x;
        p.centre.y += v.y;
    }
    p.centre.x /= static_cast<double>(n);
    p.centre.y /= static_cast<double>(n);
    bool any = false;
    double best = 0.0;
    for (size_t k = 0; k < n; ++k) {
        const double len = EdgeLength(p, k);
        if (!(len >= kLengthEps)) continue;
        const Vertex e = p.ring[(k + 1) % n] - p.ring[k];
        // Signed distance of the centre from the edge line, positive on its left; the smallest one
        // becomes the depth.
        const double d = Cross(e, p.centre - p.ring[k]) / len;
        if (!any || d < best) best = d;
        any = true;
    }
    // Depth is left unchanged, at kNoDepth after FinishNfpPiece, when no edge is long enough or
    // the minimum is NaN.
    if (any && !std::isnan(best)) p.depth = best;
}

// out = -r, in out's memory.
void Negate(const Ring& r, Ring& out) {
    // Summing a fixed piece with this reflection gives the positions of the moving reference point
    // where the two pieces overlap.
    out.resize(r.size());
    for (size_t k = 0; k < r.size(); ++k) out[k] = {-r[k].x, -r[k].y};
}

bool StrictlyInBox(const Box& b, Vertex v) {
    return v.x > b.minX && v.x < b.maxX && v.y > b.minY && v.y < b.maxY;
}

// A vertex stays in exposed only when no other piece covers it by the cover margin.
void ComputeExposed(std::vector<NfpPiece>& pieces, NfpWork& work) {
    const size_t n = pieces.size();
    if (n == 0) return;
    PieceGrid& grid = work.grid;
    BuildGrid(pieces, grid, work.count, work.fill);
    std::vector<InnerCircle>& circles = work.circles;
    circles.clear();
    for (const NfpPiece& p : pieces) circles.push_back(InnerCircleOf(p));

    const auto covers = [&](size_t k, Vertex v) {
        const NfpPiece& p = pieces[k];
        // Order of checks: strict box first, then the inner circle as a fast accept, then the
        // exact edge test.
        if (!StrictlyInBox(p.box, v)) return false;
        const InnerCircle& ic = circles[k];
        if (ic.radius > 0.0) {
            const double dx = v.x - ic.c.x, dy = v.y - ic.c.y;
            if (dx * dx + dy * dy < ic.radius * ic.radius) return true;
        }
        return PointInsideNfpPiece(p, v.x, v.y, kCoverMargin);
    };

    size_t lastHit = n;  // none yet
    std::vector<char>& open = work.open;  // per vertex of the piece: exposed; so exposed is sized once
    for (size_t m = 0; m < n; ++m) {
        NfpPiece& piece = pieces[m];
        open.assign(piece.ring.size(), 0);
        size_t opened = 0;
        for (size_t i = 0; i < piece.ring.size(); ++i) {
            const Vertex& v = piece.ring[i];
            bool covered = false;
            // The piece that covered the last covered vertex is tried before the grid cell, and it
            // carries over from one piece to the next.
            if (lastHit != n && lastHit != m && covers(lastHit, v)) {
                covered = true;
            } else {
                const size_t cell =
                    static_cast<size_t>(grid.Row(v.y)) * grid.cols + grid.Col(v.x);
                for (size_t t = grid.start[cell]; t < grid.start[cell + 1]; ++t) {
                    const size_t k = grid.items[t];
                    if (k == m) continue;
                    if (covers(k, v)) {
                        covered = true;
                        lastHit = k;
                        break;
                    }
                }
            }
            if (!covered) {
                open[i] = 1;
                ++opened;
            }
        }
        piece.exposed.clear();
        piece.exposed.reserve(opened);
        for (size_t i = 0; i < piece.ring.size(); ++i)
            if (open[i]) piece.exposed.push_back(piece.ring[i]);
    }
}

// The rest of a piece whose ring is set, as MakeNfpPiece makes it; the
// piece's vectors keep their memory.
void FinishNfpPiece(NfpPiece& p) {
    // Every derived field is reset before it is recomputed. Coarse pieces are reused from build to
    // build, so stale exposed vertices or depth would otherwise survive.
    p.box = BoundingBox(p.ring);
    const size_t n = p.ring.size();
    p.edgeLengths.clear();
    p.edgeLengths.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        const Vertex d = p.ring[(k + 1) % n] - p.ring[k];
        p.edgeLengths.push_back(Hypot(d.x, d.y));
    }
    p.exposed.clear();
    p.centre = Vertex{};
    p.depth = kNoDepth;
    SetCentreAndDepth(p);
}

}  // namespace

NfpPiece MakeNfpPiece(Ring ring) {
    NfpPiece p;
    ring.shrink_to_fit();
    p.ring = std::move(ring);
    FinishNfpPiece(p);
    return p;
}

int64_t NfpEntryBytes(const NfpEntry& e) {
    // A size estimate handed to the cache with the entry: fixed sums per entry and per piece, plus
    // amounts per stored point and edge length.
    int64_t bytes = 208 + 16 * static_cast<int64_t>(e.extraPoints.capacity());
    for (const NfpPiece& p : e.pieces)
        bytes += 152 + 16 * static_cast<int64_t>(p.ring.size()) +
                 8 * static_cast<int64_t>(p.edgeLengths.size());
    return bytes;
}

bool PointInsideNfpPiece(const NfpPiece& piece, double x, double y, double margin) {
    return InsideBoxBy(piece.box, x, y, margin) && InsideEdgesBy(piece, x, y, margin);
}

bool InsideEdgesBy(const NfpPiece& piece, double x, double y, double margin) {
    const size_t n = piece.ring.size();
    const Vertex p{x, y};
    const bool stored = piece.edgeLengths.size() == n;
    // The distance test is cross / length >= margin, rounded as written. Most
    // points are far from the line compared with the margin: for a positive
    // margin, cross against margin * length with a few units of rounding to
    // spare settles them without the division, with the same answer.
    const bool quick = margin >= 1e-100 && margin <= 1e100;
    constexpr double kSurelyIn = 1 + 0x1p-50, kSurelyOut = 1 - 0x1p-48;
    for (size_t k = 0; k < n; ++k) {
        const Vertex& a = piece.ring[k];
        const Vertex e = piece.ring[k + 1 < n ? k + 1 : 0] - a;
        const double len = stored ? piece.edgeLengths[k] : Hypot(e.x, e.y);
        // Edges shorter than kLengthEps are skipped and never reject a point.
        if (!(len >= kLengthEps)) continue;
        const double c = Cross(e, p - a);
        // Lengths above 1e100 skip the shortcut as well, keeping margin * len finite.
        if (quick && len <= 1e100) {
            const double ml = margin * len;
            if (c >= ml * kSurelyIn) continue;
            if (c < ml * kSurelyOut) return false;
        }
        if (!(c / len >= margin)) return false;
    }
    return true;
}

namespace {

// Finds the intersections between edges of each pair of pieces whose boxes touch, dropping any
// point that lies inside a third piece by the cover margin. Edges are pruned against the other
// piece's box, then against each other's boxes. The result comes back sorted by x, then y.
std::vector<Vertex> CrossingPoints(const std::vector<NfpPiece>& pieces, NfpWork& work) {
    std::vector<Vertex> pts;
    const size_t n = pieces.size();
    // Edge boxes once per piece: every pair of pieces tests them again.
    // One array for all pieces; first[i] is where piece i's begin.
    std::vector<size_t>& first = work.first;
    first.assign(n + 1, 0);
    for (size_t i = 0; i < n; ++i) first[i + 1] = first[i] + pieces[i].ring.size();
    std::vector<Box>& boxes = work.boxes;
    boxes.resize(first[n]);
    for (size_t i = 0; i < n; ++i) {
        const Ring& r = pieces[i].ring;
        for (size_t k = 0; k < r.size(); ++k)
            boxes[first[i] + k] = SegmentBox(r[k], r[(k + 1) % r.size()]);
    }
    const auto edgeBox = [&](size_t piece, size_t k) -> const Box& {
        return boxes[first[piece] + k];
    };
    for (size_t j = 0; j < n; ++j) {
        const NfpPiece& pj = pieces[j];
        const size_t nj = pj.ring.size();
        for (size_t i = j + 1; i < n; ++i) {
            const NfpPiece& pi = pieces[i];
            if (!BoxesOverlap(pj.box, pi.box, kBoxSlack)) continue;
            const size_t ni = pi.ring.size();
            for (size_t a = 0; a < nj; ++a) {
                const Box& ea = edgeBox(j, a);
                if (!BoxesOverlap(ea, pi.box, kBoxSlack)) continue;
                const Vertex a0 = pj.ring[a], a1 = pj.ring[(a + 1) % nj];
                for (size_t b = 0; b < ni; ++b) {
                    if (!BoxesOverlap(edgeBox(i, b), ea, kBoxSlack)) continue;
                    const Vertex b0 = pi.ring[b], b1 = pi.ring[(b + 1) % ni];
                    const std::optional<Vertex> x = SegmentIntersection(a0, a1, b0, b1);
                    // Non-finite points (from malformed pieces) would break the sort.
                    if (!x || !std::isfinite(x->x) || !std::isfinite(x->y)) continue;
                    bool buried = false;
                    for (size_t k = 0; k < n && !buried; ++k)
                        buried = k != i && k != j &&
                                 PointInsideNfpPiece(pieces[k], x->x, x->y, kCoverMargin);
                    if (!buried) pts.push_back(*x);
                }
            }
        }
    }
    std::sort(pts.begin(), pts.end(), [](const Vertex& a, const Vertex& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    });
    // Each point is compared with the last one kept: x values 0, 0.5e-6 and 1.2e-6 on one y keep 0
    // and 1.2e-6.
    size_t kept = 0;
    for (size_t t = 0; t < pts.size(); ++t) {
        if (kept > 0 && std::fabs(pts[t].x - pts[kept - 1].x) <= kDedupe &&
            std::fabs(pts[t].y - pts[kept - 1].y) <= kDedupe)
            continue;
        pts[kept++] = pts[t];
    }
    pts.resize(kept);
    return pts;
}

}  // namespace

// The build's crossing step with fresh working memory, for a one-off call.
std::vector<Vertex> NfpCrossingPoints(const std::vector<NfpPiece>& pieces) {
    NfpWork work;
    return CrossingPoints(pieces, work);
}

// Appends the points where the ring, shifted by (ox, oy), crosses the lines x0, x1, y0 and y1
// within the rectangle they bound, with kParamSlack tolerance. Only strict crossings count: an
// edge ending exactly on a line adds nothing there. An edge almost parallel to a line is skipped
// for that line.
void InnerFitCrossings(const Ring& ring, double ox, double oy, double x0, double x1, double y0,
                       double y1, std::vector<Vertex>& out) {
    const size_t n = ring.size();
    for (size_t k = 0; k < n; ++k) {
        const Vertex a{ring[k].x + ox, ring[k].y + oy};
        const Vertex b{ring[(k + 1) % n].x + ox, ring[(k + 1) % n].y + oy};
        const double dx = b.x - a.x, dy = b.y - a.y;
        if (std::fabs(dx) > kLengthEps) {
            for (const double lx : {x0, x1}) {
                if (!((a.x < lx && b.x > lx) || (a.x > lx && b.x < lx))) continue;
                const double y = a.y + (lx - a.x) / dx * dy;
                if (y >= y0 - kParamSlack && y <= y1 + kParamSlack) out.push_back({lx, y});
            }
        }
        if (std::fabs(dy) > kLengthEps) {
            for (const double ly : {y0, y1}) {
                if (!((a.y < ly && b.y > ly) || (a.y > ly && b.y < ly))) continue;
                const double x = a.x + (ly - a.y) / dy * dx;
                if (x >= x0 - kParamSlack && x <= x1 + kParamSlack) out.push_back({x, ly});
            }
        }
    }
}

NfpHandle GetNfp(NestJob& job, uint64_t fixedShape, OrientationKey fixedKey, uint64_t movingShape,
                 OrientationKey movingKey) {
    // Both shapes and both orientations go into the key, so each ordered pair gets its own entry.
    const NfpKey key = MakeNfpKey(fixedShape, fixedKey, movingShape, movingKey);
    if (NfpHandle hit = job.nfpCache.Find(key)) return hit;

    // Built without the lock: the oriented-shape cache has a mutex of its own
    // and other threads keep using the entries already cached.
    const OrientedShape& a = GetOrientedShape(job, fixedShape, fixedKey);
    const OrientedShape& b = GetOrientedShape(job, movingShape, movingKey);

    const ScratchLease<NfpWork> lease;
    NfpWork& work = *lease;
    auto entry = std::make_shared<NfpEntry>();
    std::vector<Ring>& negB = work.negB;
    negB.resize(b.pieces.size());
    for (size_t k = 0; k < b.pieces.size(); ++k) Negate(b.pieces[k], negB[k]);
    // Each Minkowski sum of two convex rings is itself convex, so every piece stays convex.
    entry->pieces.reserve(a.pieces.size() * negB.size());
    for (const Ring& ra : a.pieces) {
        for (const Ring& rb : negB) {
            NfpPiece& piece = entry->pieces.emplace_back();
            MinkowskiSumConvexInto(ra, rb, work.hull, piece.ring);
            FinishNfpPiece(piece);
        }
    }

    // One coarse piece per fixed piece, each against the moving shape's whole hull. Their mutual
    // crossings become extraPoints, and a single fixed piece yields none.
    if (a.pieces.size() >= 2) {
        Negate(b.hull, work.negHull);
        std::vector<NfpPiece>& coarse = work.coarse;
        coarse.resize(a.pieces.size());
        for (size_t k = 0; k < a.pieces.size(); ++k) {
            MinkowskiSumConvexInto(a.pieces[k], work.negHull, work.hull, coarse[k].ring);
            FinishNfpPiece(coarse[k]);
        }
        entry->extraPoints = CrossingPoints(coarse, work);
    }

    // Exposed vertices are computed only once every piece exists, since each vertex is tested
    // against all the other pieces.
    ComputeExposed(entry->pieces, work);
    const int64_t bytes = NfpEntryBytes(*entry);
    return job.nfpCache.Insert(key, std::move(entry), bytes);
}

void ClearNfpCache(NestJob& job) { job.nfpCache.Clear(); }

}  // namespace qne
