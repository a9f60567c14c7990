/*
 * Tests the raster placement pass from outline to finished layout. The tests cover rasterising
 * rings into cells, building sheets with a blocked border and exact free counts, stamping, the
 * TestHits overlap check, FindRasterPosition against BruteScan, orientation choice in
 * PlaceOnSheet, and whole RasterPass runs checked by LayoutValid. The reference helpers count free
 * cells and overlaps one cell at a time, and BruteScan re-walks the scan order, the cutoff and the
 * resume rule with no pruning counts. PlacementsOf and SheetCountOf turn pass records into the
 * form LayoutValid reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/orient.h"
#include "engine/raster.h"
#include "engine/shapes.h"
#include "tests/support/engine_jobs.h"
#include "tests/support/layout_check.h"

using namespace qne;
using qktest::Frame;
using qktest::LayoutValid;
using qktest::LShape;
using qktest::PartBook;
using qktest::Rect;
using qktest::ScopedJob;

namespace {

std::string Where(int x, int y) {
    return std::string("(").append(std::to_string(x)).append(", ").append(std::to_string(y)).append(")");
}

// Uniform density with no empty or full rows, unlike the bitmap test's generator.
RasterBitmap RandomCells(std::mt19937& rng, int columns, int rows, double density) {
    RasterBitmap b(columns, rows);
    std::uniform_real_distribution<double> u(0, 1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            if (u(rng) < density) b.Set(x, y);
    return b;
}

// A compact random test shape: a blob that touches all four sides of its box.
RasterBitmap RandomPart(std::mt19937& rng, int columns, int rows) {
    RasterBitmap b = RandomCells(rng, columns, rows, 0.5);
    // Setting the middle cell of each edge makes the blob's occupied box its full columns by rows.
    b.Set(0, rows / 2);
    b.Set(columns - 1, rows / 2);
    b.Set(columns / 2, 0);
    b.Set(columns / 2, rows - 1);
    // The profile gives the part its total, which the scan compares against the sheet's free
    // cells.
    ProfileBitmap(b);
    return b;
}

// Only the grid size, the border and a cell of 1 are set. CountFree falls back to columns and rows
// when the sheet size fields are negative.
RasterContext GridOnly(int columns, int rows, int border) {
    RasterContext c;
    c.cell = 1.0;
    c.columns = columns;
    c.rows = rows;
    c.border = border;
    return c;
}

// Free cells inside the border, counted one by one.
struct FreeCounts {
    std::vector<int> row, column;
    int64_t total = 0;
};

FreeCounts CountFree(const SheetRaster& s, const RasterContext& c) {
    FreeCounts f;
    f.row.assign(c.rows, 0);
    f.column.assign(c.columns, 0);
    const int m = c.border;
    // Free cells lie in [border, far - border) on each axis. For example, 70 columns with border 2
    // gives x from 2 to 67.
    const int farX = (c.sheetColumns >= 0 ? c.sheetColumns : c.columns) - m;
    const int farY = (c.sheetRows >= 0 ? c.sheetRows : c.rows) - m;
    for (int y = m; y < farY; ++y)
        for (int x = m; x < farX; ++x)
            if (!s.occupancy.Get(x, y)) {
                ++f.row[y];
                ++f.column[x];
                ++f.total;
            }
    return f;
}

// Compares test cell (i, j) with occupancy cell (x + i, y + j) and stops at the first cell set in
// both.
bool OwnHits(const RasterBitmap& occ, const RasterBitmap& test, int x, int y) {
    for (int j = 0; j < test.rows; ++j)
        for (int i = 0; i < test.columns; ++i)
            if (test.Get(i, j) && occ.Get(x + i, y + j)) return true;
    return false;
}

struct Scan {
    bool found = false;
    int x = 0, y = 0;
    int64_t score = 0;
    // resume is the primary step at which the next scan for this part may begin.
    int resume = 0;
};

// The position rule scanned cell by cell, without any of the counts.
Scan BruteScan(const SheetRaster& s, const RasterBitmap& test, const RasterContext& c,
               const EngineOptions& o, int64_t cutoff, int resume) {
    Scan out;
    out.resume = resume;
    const int vw = test.columns, vh = test.rows, m = c.border;
    // maxX and maxY are the last origins that keep the part inside the far border.
    const int maxX = c.columns - vw - m, maxY = c.rows - vh - m;
    // For example, 20 columns, a part 18 wide and border 2 give maxX = 0, below 2. INT_MAX then
    // marks the sheet as never worth scanning again for this part.
    if (maxX < m || maxY < m) {
        out.resume = INT_MAX;
        return out;
    }
    // Too few free cells means not found but resume unchanged, unlike the no-room case above.
    if (CountFree(s, c).total < test.total) return out;
    const int corner = static_cast<int>(o.gravityCorner);
    // Corner 1 starts from the high x side, corner 2 from the high y side, and corner 3 from both.
    const bool hx = corner == 1 || corner == 3;
    const bool hy = corner == 2 || corner == 3;
    // A score is t * 100000000 + lateral step, so P is the last primary step the cutoff allows,
    // capped at 100000000000000000. For example, cutoff 3 * 100000000 + 7 gives P = 3, and the
    // scan stops at t = 4 with resume 4.
    const int64_t P = cutoff >= 100000000000000000 ? 100000000000000000 : cutoff / 100000000;
    // A fillAxis of 0 makes y the primary axis, and any other value makes it x.
    const bool xp = static_cast<int>(o.fillAxis) != 0;
    const int pMax = xp ? maxX : maxY, sMax = xp ? maxY : maxX;
    const bool ph = xp ? hx : hy, sh = xp ? hy : hx;
    const auto freeAt = [&](int p, int q) {
        return xp ? !OwnHits(s.occupancy, test, p, q) : !OwnHits(s.occupancy, test, q, p);
    };
    for (int t = resume; t <= pMax - m; ++t) {
        if (t > P) {
            out.resume = t;
            return out;
        }
        const int p = ph ? pMax - t : m + t;
        // Only even lateral steps are probed. A hit at step l > 0 then takes l - 1 if that cell is
        // free too. For example, with 2 blocked and 3 and 4 free, the hit is 3. An odd slot whose
        // even neighbour beyond it is blocked is never found.
        for (int l = 0; l <= sMax - m; l += 2) {
            const int q = sh ? sMax - l : m + l;
            if (!freeAt(p, q)) continue;
            int takenL = l, takenQ = q;
            if (l > 0 && freeAt(p, sh ? q + 1 : q - 1)) {
                takenL = l - 1;
                takenQ = sh ? q + 1 : q - 1;
            }
            out.found = true;
            out.x = xp ? p : takenQ;
            out.y = xp ? takenQ : p;
            out.score = static_cast<int64_t>(t) * 100000000 + takenL;
            // Resuming at the found step t, not t + 1, lets the next part still use the rest of
            // that line.
            out.resume = t;
            return out;
        }
    }
    // Every step was scanned without a fit, so the sheet is closed for this part.
    out.resume = INT_MAX;
    return out;
}

// A sheet with random obstacles stamped in, and a part that sometimes fits.
SheetRaster RandomSheet(std::mt19937& rng, const RasterContext& c, int stamps) {
    SheetRaster s = NewSheetRaster(c);
    // Stamps may start up to 10 cells left of or above the grid and run past its far edges, so
    // StampBitmap's clipping is exercised.
    std::uniform_int_distribution<int> px(-10, c.columns), py(-10, c.rows), sz(1, 24);
    for (int k = 0; k < stamps; ++k) {
        const RasterBitmap blob = RandomCells(rng, sz(rng), sz(rng), 0.6);
        StampBitmap(s, blob, px(rng), py(rng), c.columns);
    }
    return s;
}

std::vector<PartPlacement> PlacementsOf(const NestJob& job, const RasterPassResult& r) {
    // One entry per job part keeps its partId. A part with no record keeps a default
    // PartPlacement, and a part listed twice in the order ends with its last record.
    std::vector<PartPlacement> out(job.parts.size());
    for (size_t i = 0; i < out.size(); ++i) out[i].partId = job.parts[i].partId;
    for (const RasterPlacement& rec : r.records) {
        PartPlacement& p = out[static_cast<size_t>(rec.partIndex)];
        p.x = rec.x;
        p.y = rec.y;
        p.angle = rec.angle;
        p.mirrored = rec.mirrored ? 1 : 0;
        p.sheet = rec.sheet;
        p.placed = rec.placed ? 1 : 0;
    }
    return out;
}

int SheetCountOf(const RasterPassResult& r) {
    int n = 0;
    for (const RasterPlacement& rec : r.records)
        if (rec.placed) n = std::max(n, rec.sheet + 1);
    return n;
}

std::vector<int> Iota(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
    return v;
}

}  // namespace

// ---- rasterising an outline -----------------------------------------------------

TEST(RasterRasterise, SquareOnItsOwnGridSetsEveryCellAndItsEdgesAddNone) {
    // The square's edges lie on grid lines, so edge marking adds no cell beyond the 100 centre
    // cells.
    const RasterBitmap b = RasteriseRings({Rect(0, 0, 10, 10)}, 1.0, false, 10, 10);
    EXPECT_EQ(b.columns, 10);
    EXPECT_EQ(b.rows, 10);
    EXPECT_EQ(b.total, 100);
    // A box a hair over a whole number of cells keeps that number.
    const RasterBitmap c = RasteriseRings({Rect(0, 0, 10 + 1e-12, 4)}, 1.0, false, 10 + 1e-12, 4);
    EXPECT_EQ(c.columns, 10);
}

TEST(RasterRasterise, CellsCoverTheOutlineAndNoCellLiesClearOfIt) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 40; ++trial) {
        const double cell = 0.2 + u(rng);
        // A star with a star-shaped hole in the middle, oriented at its box.
        std::vector<Ring> rings;
        {
            Ring outer;
            const int n = 5 + trial % 11;
            for (int i = 0; i < n; ++i) {
                const double a = 2 * 3.14159265358979323846 * (i + 0.7 * u(rng)) / n;
                const double r = 8 + 12 * u(rng);
                outer.push_back({r * std::cos(a), r * std::sin(a)});
            }
            rings.push_back(outer);
            rings.push_back(
                qktest::Reversed(qktest::RegularPolygon(7, 3 + 2 * u(rng), 0, 0, u(rng))));
        }
        const qne::Box box = qktest::BoxOf(rings);
        // Moving the rings so their box starts at the origin lines the bitmap up with the part.
        for (Ring& r : rings) r = TranslateRing(r, -box.minX, -box.minY);
        const double w = box.maxX - box.minX, h = box.maxY - box.minY;
        for (bool fillEach : {false, true}) {
            SCOPED_TRACE("trial " + std::to_string(trial) +
                         (fillEach ? " holes solid" : " holes free"));
            const RasterBitmap b = RasteriseRings(rings, cell, fillEach, w, h);
            // With holes filled, the region a point must lie in is the outer ring alone.
            const std::vector<Ring> region = fillEach ? std::vector<Ring>{rings[0]} : rings;
            // Every point of the part lies in a set cell.
            for (int k = 0; k < 4000; ++k) {
                const Vertex p{u(rng) * w, u(rng) * h};
                if (!qktest::InsideRegion(region, p)) continue;
                // Truncating p / cell gives the cell holding the point, since every coordinate is
                // non-negative.
                ASSERT_TRUE(b.Get(static_cast<int>(p.x / cell), static_cast<int>(p.y / cell)))
                    << "point (" << p.x << ", " << p.y << ")";
            }
            for (const Ring& r : rings)
                for (size_t i = 0; i < r.size(); ++i)
                    for (double t : {0.0, 0.31, 0.5, 0.77}) {
                        const Vertex a = r[i], c = r[(i + 1) % r.size()];
                        const double x = a.x + t * (c.x - a.x), y = a.y + t * (c.y - a.y);
                        // A point on the far edge, x == w, would map to column b.columns, so it is
                        // clamped to the last column.
                        const int cx = std::min(static_cast<int>(x / cell), b.columns - 1);
                        const int cy = std::min(static_cast<int>(y / cell), b.rows - 1);
                        ASSERT_TRUE(b.Get(cx, cy)) << "edge point (" << x << ", " << y << ")";
                    }
            // Every set cell holds some of the part: its centre or an edge.
            for (int y = 0; y < b.rows; ++y)
                for (int x = 0; x < b.columns; ++x) {
                    if (!b.Get(x, y)) continue;
                    const Vertex centre{(x + 0.5) * cell, (y + 0.5) * cell};
                    // The converse holds too: a set cell must hold the part's interior at its
                    // centre, an edge crossing its border, or a vertex inside it. Hole edges count
                    // even when holes are filled.
                    bool touched = qktest::InsideRegion(region, centre);
                    const Ring cellRing = Rect(x * cell, y * cell, (x + 1) * cell, (y + 1) * cell);
                    for (const Ring& r : rings)
                        for (size_t i = 0; i < r.size() && !touched; ++i)
                            for (size_t j = 0; j < 4 && !touched; ++j)
                                touched =
                                    qktest::SegmentsMeet(r[i], r[(i + 1) % r.size()],
                                                              cellRing[j], cellRing[(j + 1) % 4]) ||
                                    qktest::InsideRegion({cellRing}, r[i]);
                    ASSERT_TRUE(touched) << "cell " << Where(x, y);
                }
        }
    }
}

// ---- grid sheets ------------------------------------------------------------------

TEST(RasterSheet, NewSheetBlocksTheBorderAndCountsTheRest) {
    const struct {
        int columns, rows, border;
        // -1 means the sheet covers the whole grid. A smaller sheet blocks everything past its own
        // far border too.
        int sheetColumns = -1, sheetRows = -1;  // a sheet smaller than its grid
    } cases[] = {{10, 8, 0}, {70, 9, 2},  {128, 20, 5},    {129, 7, 3},
                 {9, 9, 5},  {200, 6, 4}, {4, 4, 0, 2, 3}, {4, 4, 1, 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " border " +
                     std::to_string(c.border) + " sheet " + std::to_string(c.sheetColumns) + "x" +
                     std::to_string(c.sheetRows));
        RasterContext ctx = GridOnly(c.columns, c.rows, c.border);
        ctx.sheetColumns = c.sheetColumns;
        ctx.sheetRows = c.sheetRows;
        const int farX = c.sheetColumns >= 0 ? c.sheetColumns : c.columns;
        const int farY = c.sheetRows >= 0 ? c.sheetRows : c.rows;
        const SheetRaster s = NewSheetRaster(ctx);
        for (int y = 0; y < c.rows; ++y)
            for (int x = 0; x < c.columns; ++x) {
                const bool edge =
                    x < c.border || x >= farX - c.border || y < c.border || y >= farY - c.border;
                ASSERT_EQ(s.occupancy.Get(x, y), edge) << Where(x, y);
            }
        const FreeCounts f = CountFree(s, ctx);
        EXPECT_EQ(s.rowFree, f.row);
        EXPECT_EQ(s.columnFree, f.column);
        EXPECT_EQ(s.freeTotal, f.total);
        EXPECT_FALSE(s.used);
        EXPECT_EQ(s.extent, 0.0);
        // A fresh sheet is unused, has zero extent and has no scan resume points.
        EXPECT_TRUE(s.resumeIndex.empty());
    }
}

TEST(RasterSheet, StampsKeepTheFreeCountsExactAndStopAtTheLimit) {
    std::mt19937 rng(43);
    std::uniform_int_distribution<int> cols(20, 200), rows(8, 40), border(0, 4);
    for (int trial = 0; trial < 40; ++trial) {
        RasterContext ctx = GridOnly(cols(rng), rows(rng), border(rng));
        if (trial % 3 == 0) {
            // A container-like obstacle stamped into every new sheet.
            ctx.containerBitmap = RandomCells(rng, ctx.columns, ctx.rows, 0.05);
            ProfileBitmap(ctx.containerBitmap);
            ctx.hasContainer = true;
        }
        SheetRaster s = NewSheetRaster(ctx);
        // The model covers the whole word width, so the test can check that stamps leave spare
        // bits alone.
        std::vector<char> want(static_cast<size_t>(s.occupancy.wordsPerRow * 64 * ctx.rows), 0);
        const auto cellOf = [&](int x, int y) -> char& {
            return want[static_cast<size_t>(y) * s.occupancy.wordsPerRow * 64 + x];
        };
        for (int y = 0; y < ctx.rows; ++y)
            for (int x = 0; x < s.occupancy.wordsPerRow * 64; ++x)
                cellOf(x, y) = (s.occupancy.Row(y)[x / 64] >> (x % 64)) & 1u;
        // Offsets down to -70 start stamps more than a word left of the grid, and widths up to 90
        // span two words.
        std::uniform_int_distribution<int> px(-70, ctx.columns + 5), py(-10, ctx.rows), sz(1, 90);
        for (int k = 0; k < 12; ++k) {
            const RasterBitmap blob = RandomCells(rng, sz(rng), sz(rng) % 15 + 1, 0.4);
            const int dx = px(rng), dy = py(rng);
            // Every fourth stamp gets a limit 7 columns short of the grid. Cells at or beyond the
            // limit are not stamped even inside the grid.
            const int limit = k % 4 == 0 ? ctx.columns - 7 : ctx.columns;
            StampBitmap(s, blob, dx, dy, limit);
            for (int y = 0; y < blob.rows; ++y)
                for (int x = 0; x < blob.columns; ++x)
                    if (blob.Get(x, y) && x + dx >= 0 && x + dx < limit && y + dy >= 0 &&
                        y + dy < ctx.rows)
                        cellOf(x + dx, y + dy) = 1;
            for (int y = 0; y < ctx.rows; ++y)
                for (int x = 0; x < s.occupancy.wordsPerRow * 64; ++x)
                    ASSERT_EQ((s.occupancy.Row(y)[x / 64] >> (x % 64)) & 1u, cellOf(x, y) ? 1u : 0u)
                        << "trial " << trial << " stamp " << k << " cell " << Where(x, y);
            const FreeCounts f = CountFree(s, ctx);
            ASSERT_EQ(s.rowFree, f.row) << "trial " << trial << " stamp " << k;
            ASSERT_EQ(s.columnFree, f.column) << "trial " << trial << " stamp " << k;
            ASSERT_EQ(s.freeTotal, f.total) << "trial " << trial << " stamp " << k;
            // The running totals the position scan reads.
            std::vector<int64_t> rowSums{0}, columnSums{0};
            for (int n : f.row) rowSums.push_back(rowSums.back() + n);
            for (int n : f.column) columnSums.push_back(columnSums.back() + n);
            ASSERT_EQ(s.rowPrefix, rowSums) << "trial " << trial << " stamp " << k;
            ASSERT_EQ(s.columnPrefix, columnSums) << "trial " << trial << " stamp " << k;
        }
    }
}

TEST(RasterSheet, TestHitsMatchesACellByCellOverlap) {
    std::mt19937 rng(47);
    std::uniform_int_distribution<int> cols(1, 150), rows(1, 12);
    for (int trial = 0; trial < 300; ++trial) {
        const RasterBitmap occ =
            RandomCells(rng, 70 + cols(rng), 4 + rows(rng), trial % 2 ? 0.01 : 0.1);
        const RasterBitmap test =
            RandomPart(rng, std::min(cols(rng), occ.columns), std::min(rows(rng), occ.rows));
        std::uniform_int_distribution<int> px(0, occ.columns - test.columns),
            py(0, occ.rows - test.rows);
        // Word-aligned offsets as well as shifted ones.
        const int x = trial % 5 == 0 ? (px(rng) / 64) * 64 : px(rng), y = py(rng);
        ASSERT_EQ(TestHits(occ, test, x, y), OwnHits(occ, test, x, y))
            << "trial " << trial << " at " << Where(x, y);
    }
    // A test reaching past the sheet is blocked by its edge.
    const RasterBitmap occ(20, 10);
    const RasterBitmap test = RandomPart(rng, 5, 5);
    // At x = 15 the 5-wide part ends on column 19, the last one. At 16 it would need column 20, so
    // TestHits reports a hit on the empty sheet, as it does for x = -1.
    EXPECT_FALSE(TestHits(occ, test, 15, 5));
    EXPECT_TRUE(TestHits(occ, test, 16, 5));
    EXPECT_TRUE(TestHits(occ, test, -1, 0));
}

// ---- the position scan --------------------------------------------------------------

TEST(RasterScan, FindsWhatABruteForceScanFinds) {
    std::mt19937 rng(53);
    std::uniform_int_distribution<int> cols(20, 150), rows(12, 60), border(0, 3), stamps(0, 40);
    std::uniform_int_distribution<int> partW(1, 30), partH(1, 14), pick(0, 3);
    int found = 0, cut = 0, none = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const RasterContext ctx = GridOnly(cols(rng), rows(rng), border(rng));
        const SheetRaster s = RandomSheet(rng, ctx, stamps(rng));
        RasterVariant v;
        v.test = RandomPart(rng, partW(rng), partH(rng));
        EngineOptions o;
        o.gravityCorner = static_cast<GravityCorner>(pick(rng));
        // pick % 3 also yields fillAxis 2, which BruteScan treats like 1 (x primary).
        o.fillAxis = static_cast<FillAxis>(pick(rng) % 3);
        // The cutoffs give P values of 100000000000000000 (through the cap), 100000000000000000
        // (exactly at the cap), 3 and 0.
        const int64_t cutoffs[] = {900000000000000000, 100000000000000000, 3 * 100000000 + 7, 0};
        const int64_t cutoff = cutoffs[trial % 4];
        const int resumeIn = trial % 3 == 0 ? 0 : std::uniform_int_distribution<int>(0, 6)(rng);
        int resume = resumeIn;
        // resume is read and updated in place. Its final value must match BruteScan's.
        const RasterPosition got = FindRasterPosition(s, v, ctx, o, cutoff, resume);
        const Scan want = BruteScan(s, v.test, ctx, o, cutoff, resumeIn);
        SCOPED_TRACE("trial " + std::to_string(trial) + " corner " +
                     std::to_string(static_cast<int>(o.gravityCorner)) + " axis " +
                     std::to_string(static_cast<int>(o.fillAxis)));
        ASSERT_EQ(got.found, want.found);
        EXPECT_EQ(resume, want.resume);
        if (want.found) {
            EXPECT_EQ(got.x, want.x);
            EXPECT_EQ(got.y, want.y);
            EXPECT_EQ(got.score, want.score);
            ++found;
        } else if (want.resume != INT_MAX) {
            ++cut;
        } else {
            ++none;
        }
    }
    // The table reached every outcome.
    EXPECT_GT(found, 50);
    EXPECT_GT(cut, 10);
    EXPECT_GT(none, 10);
}

TEST(RasterScan, ScanResumedAfterStampingEqualsAScanFromZero) {
    std::mt19937 rng(59);
    std::uniform_int_distribution<int> cols(30, 120), rows(20, 50), pick(0, 3);
    for (int trial = 0; trial < 120; ++trial) {
        const RasterContext ctx = GridOnly(cols(rng), rows(rng), trial % 3);
        SheetRaster s = RandomSheet(rng, ctx, 10);
        RasterVariant v;
        v.test = RandomPart(rng, 3 + pick(rng) * 4, 2 + pick(rng) * 3);
        EngineOptions o;
        o.gravityCorner = static_cast<GravityCorner>(pick(rng));
        o.fillAxis = static_cast<FillAxis>(pick(rng) % 2);
        int resume = 0;
        for (int step = 0; step < 8; ++step) {
            const int before = resume;
            int fromZero = 0;
            // A scan that starts at the kept resume must give the same position, score and new
            // resume as one that starts at 0. Stamping only adds blocked cells, so earlier steps
            // stay useless.
            const RasterPosition a = FindRasterPosition(s, v, ctx, o, 900000000000000000, resume);
            const RasterPosition b = FindRasterPosition(s, v, ctx, o, 900000000000000000, fromZero);
            ASSERT_EQ(a.found, b.found)
                << "trial " << trial << " step " << step << " from " << before;
            if (!a.found) break;
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.y, b.y);
            EXPECT_EQ(a.score, b.score);
            EXPECT_EQ(resume, fromZero);
            // Block the found place and a random patch, as a pass does.
            StampBitmap(s, v.test, a.x, a.y, ctx.columns);
            const RasterBitmap blob = RandomCells(rng, 12, 6, 0.7);
            StampBitmap(s, blob, pick(rng) * ctx.columns / 4, pick(rng) * ctx.rows / 4,
                        ctx.columns);
        }
    }
}

TEST(RasterScan, SlotOfExactlyThePartsShapeIsFound) {
    // Every cell blocked but the part's own cells at one place: every count
    // the scan prunes by is then met exactly, never with room to spare.
    std::mt19937 rng(61);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int trial = 0; trial < 80; ++trial) {
        const RasterContext ctx = GridOnly(90 + trial, 40, trial % 3);
        RasterVariant v;
        v.test = RandomPart(rng, 5 + trial % 17, 3 + trial % 7);
        // The slot is chosen so that the whole part fits inside the border on both axes.
        const int px = ctx.border + std::uniform_int_distribution<int>(
                                        0, ctx.columns - 2 * ctx.border - v.test.columns)(rng);
        const int py = ctx.border + std::uniform_int_distribution<int>(
                                        0, ctx.rows - 2 * ctx.border - v.test.rows)(rng);
        RasterBitmap rest(ctx.columns, ctx.rows);
        for (int y = 0; y < ctx.rows; ++y)
            for (int x = 0; x < ctx.columns; ++x)
                if (!v.test.Get(x - px, y - py)) rest.Set(x, y);
        SheetRaster s = NewSheetRaster(ctx);
        StampBitmap(s, rest, 0, 0, ctx.columns);
        // Free cells equal the part's set cells exactly, so the free-count check passes with no
        // slack.
        ASSERT_EQ(s.freeTotal, v.test.total);
        EngineOptions o;
        o.gravityCorner = static_cast<GravityCorner>(pick(rng));
        o.fillAxis = static_cast<FillAxis>(trial % 2);
        int resume = 0;
        const RasterPosition got = FindRasterPosition(s, v, ctx, o, 900000000000000000, resume);
        const Scan want = BruteScan(s, v.test, ctx, o, 900000000000000000, 0);
        SCOPED_TRACE("trial " + std::to_string(trial));
        ASSERT_EQ(got.found, want.found);
        EXPECT_EQ(resume, want.resume);
        if (want.found) {
            // Found where the slot is (or, at an odd offset, not at all).
            EXPECT_EQ(got.x, px);
            EXPECT_EQ(got.y, py);
            EXPECT_EQ(got.score, want.score);
        }
    }
}

// ---- orientation choice --------------------------------------------------------------

TEST(RasterPlaceOnSheet, PenaltyFallsOnTheOrientationLongAlongThePrimaryAxis) {
    ScopedJob job(100, 100);
    job->options.rotationMode = RotationMode::ZeroNinety;  // 0 and 90 degrees
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 10, 4)});
    // The shape key is what ctx.codes, ctx.variants and the sheet's resumeIndex look orientations
    // up by.
    const uint64_t key = job->parts[0].shapeKey;
    RasterContext ctx;
    BuildRasterContext(*job, ctx, {0}, {}, 0);
    // With ZeroNinety the shape gets codes 0 (10 wide by 4 tall) and 9000 (4 wide by 10 tall).
    ASSERT_EQ(ctx.codes.at(key), (std::vector<int>{0, 9000}));
    const struct {
        int fillAxis, strategy, preferred, wantCode;
        int64_t wantScore;
    } cases[] = {
        // y primary: the tall one (90 degrees) pays; x primary: the wide one.
        {0, 0, -1, 0, 0},
        {1, 0, -1, 9000, 0},
        // Strategy 1: no penalty, the first code wins the tie.
        {0, 1, -1, 0, 0},
        {1, 1, -1, 0, 0},
        // Strategy 2: the penalty changes sides.
        {0, 2, -1, 9000, 0},
        {1, 2, -1, 0, 0},
        // The preferred code is tried first and pays nothing: it keeps a tie.
        {0, 0, 9000, 9000, 0},
        {1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("axis " + std::to_string(c.fillAxis) + " strategy " +
                     std::to_string(c.strategy) + " preferred " + std::to_string(c.preferred));
        EngineOptions o = job->options;
        o.fillAxis = static_cast<FillAxis>(c.fillAxis);
        o.tryStrategy = static_cast<TryStrategy>(c.strategy);
        SheetRaster s = NewSheetRaster(ctx);
        // A preferred code of -1 prefers none of the codes.
        const RasterChoice got = PlaceOnSheet(s, key, ctx.codes.at(key), c.preferred, ctx, o);
        ASSERT_TRUE(got.found);
        EXPECT_EQ(got.code, c.wantCode);
        EXPECT_EQ(got.score, c.wantScore);
        EXPECT_EQ(got.x, 0);
        EXPECT_EQ(got.y, 0);
        // Both codes were scanned and keep where their scans ended.
        EXPECT_EQ(s.resumeIndex.size(), 2u);
    }
}

TEST(RasterPlaceOnSheet, AnOrientationThatFitsNowhereIsNotScannedAgain) {
    ScopedJob job(40, 100);
    job->options.rotationMode = RotationMode::ZeroNinety;
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 60, 10)});  // too wide lying, fits standing
    const uint64_t key = job->parts[0].shapeKey;
    RasterContext ctx;
    BuildRasterContext(*job, ctx, {0}, {}, 0);
    SheetRaster s = NewSheetRaster(ctx);
    const RasterChoice got = PlaceOnSheet(s, key, ctx.codes.at(key), -1, ctx, job->options);
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.code, 9000);
    // Lying flat, the 60-wide part cannot fit the 40-wide sheet, so code 0 is closed with INT_MAX.
    // Standing, it fits at step 0 and keeps resume 0.
    EXPECT_EQ((s.resumeIndex[{key, 0}]), INT_MAX);
    EXPECT_EQ((s.resumeIndex[{key, 9000}]), 0);
}

// ---- the pass --------------------------------------------------------------------------

TEST(RasterPass, FirstPartGoesToTheGravityCornerInsideTheBorder) {
    for (int corner = 0; corner < 4; ++corner) {
        for (int axis = 0; axis < 2; ++axis) {
            SCOPED_TRACE("corner " + std::to_string(corner) + " axis " + std::to_string(axis));
            ScopedJob job(120, 80, 3, 0);
            job->options.rotationMode = RotationMode::None;
            job->options.gravityCorner = static_cast<GravityCorner>(corner);
            job->options.fillAxis = static_cast<FillAxis>(axis);
            PartBook book;
            book.Add(*job, 1, {LShape(20, 14, 5)});
            RasterContext ctx;
            BuildRasterContext(*job, ctx, {0}, {}, 0);
            const RasterPassResult r =
                RasterPass(*job, {0}, ctx, {}, job->options, 0, nullptr, false);
            ASSERT_EQ(r.records.size(), 1u);
            ASSERT_TRUE(r.records[0].placed);
            const RasterVariant& v = ctx.variants.at({job->parts[0].shapeKey, 0});
            const int m = ctx.border;
            const bool hx = corner == 1 || corner == 3, hy = corner == 2 || corner == 3;
            // The expected origin is the border, or the far side less the part and the border,
            // converted from cells to sheet units by ctx.cell.
            EXPECT_DOUBLE_EQ(r.records[0].x,
                             (hx ? ctx.columns - v.test.columns - m : m) * ctx.cell);
            EXPECT_DOUBLE_EQ(r.records[0].y, (hy ? ctx.rows - v.test.rows - m : m) * ctx.cell);
            EXPECT_EQ(r.records[0].sheet, 0);
            EXPECT_TRUE(LayoutValid(*job, book, PlacementsOf(*job, r), 1));
        }
    }
}

TEST(RasterPass, PartWiderThanTheSheetStaysUnplacedAndLeavesNoSheet) {
    ScopedJob job(100, 100, 2, 0);
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 20, 20)});
    book.Add(*job, 2, {Rect(0, 0, 150, 10)});
    book.Add(*job, 3, {Rect(0, 0, 1e7, 10)});  // far beyond any grid
    book.Add(*job, 4, {Rect(0, 0, 20, 20)});
    RasterContext ctx;
    BuildRasterContext(*job, ctx, Iota(4), {}, 0);
    const RasterPassResult r =
        RasterPass(*job, {1, 0, 2, 3, 1}, ctx, {}, job->options, 0, nullptr, false);
    ASSERT_EQ(r.records.size(), 5u);
    EXPECT_FALSE(r.records[0].placed);
    EXPECT_EQ(r.records[0].sheet, -1);
    EXPECT_FALSE(r.records[2].placed);
    EXPECT_FALSE(r.records[4].placed);
    EXPECT_TRUE(r.records[1].placed);
    EXPECT_TRUE(r.records[3].placed);
    EXPECT_EQ(r.placedCount, 2);
    EXPECT_EQ(SheetCountOf(r), 1);
    // Three of the five order entries are unplaced, one sheet is used.
    EXPECT_GE(r.fitness, 3e12 + 1e9);
    EXPECT_LT(r.fitness, 3e12 + 2e9);
}

TEST(RasterPass, PartThatFitsOnlyBetweenCellsGetsAnExactSheetOthersShare) {
    // Cell 1 mm: 300 columns less a border of one cell each side leaves 298,
    // but the panel needs 300 cells; exactly it fits the 299.5 mm between
    // the margins.
    ScopedJob job(300.5, 100.5, 0.5, 0);
    job->quality = 0;
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 299.4, 20)});
    for (int i = 0; i < 6; ++i) book.Add(*job, 10 + i, {Rect(0, 0, 30, 25)});
    RasterContext ctx;
    BuildRasterContext(*job, ctx, Iota(7), {}, 0);
    ASSERT_DOUBLE_EQ(ctx.cell, 1.0);
    ASSERT_EQ(ctx.border, 1);
    const RasterPassResult r = RasterPass(*job, Iota(7), ctx, {}, job->options, 0, nullptr, false);
    ASSERT_EQ(r.placedCount, 7);
    for (const RasterPlacement& rec : r.records)
        EXPECT_EQ(rec.sheet, 0) << "part " << rec.partIndex;
    // The panel sits at x = 0.5, on the margin itself, though it does not start on a whole cell
    // inside the border.
    EXPECT_NEAR(r.records[0].x, 0.5, 1e-9);
    EXPECT_TRUE(LayoutValid(*job, book, PlacementsOf(*job, r), 1));
}

TEST(RasterPass, StopFlagEndsThePassAndCountsTheRestUnplaced) {
    ScopedJob job(100, 100);
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    for (int i = 0; i < 5; ++i) book.Add(*job, i, {Rect(0, 0, 10, 10)});
    RasterContext ctx;
    BuildRasterContext(*job, ctx, Iota(5), {}, 0);
    // With stop already set, the pass makes no records and counts all 5 entries as unplaced: 5 ×
    // 1e12.
    std::atomic<bool> stop{true};
    const RasterPassResult r = RasterPass(*job, Iota(5), ctx, {}, job->options, 0, &stop, false);
    EXPECT_TRUE(r.records.empty());
    EXPECT_EQ(r.fitness, 5e12);
}

TEST(RasterPass, SheetBuiltFromALayoutHoldsItsPartsWithTheirClearance) {
    // Parts of an earlier layout, at positions between cells, stay blocked
    // with the clearance around them.
    ScopedJob job(120, 90, 2, 3);
    job->options.rotationMode = static_cast<RotationMode>(7);
    PartBook book;
    for (int i = 0; i < 3; ++i) book.Add(*job, i, {LShape(30, 24, 8)});
    for (int i = 0; i < 14; ++i) book.Add(*job, 10 + i, {Rect(0, 0, 9 + i % 3, 7)});
    const uint64_t lkey = job->parts[0].shapeKey;
    SheetLayout old;
    const double xs[3] = {2.37, 40.81, 80.05}, ys[3] = {2.0, 30.64, 61.2};
    for (int i = 0; i < 3; ++i) {
        const OrientedShape& os = GetOrientedShape(*job, lkey, i * 9000);
        // The old parts sit off the grid with codes 0, 9000 and 18000, and the job's placements
        // record the same positions for LayoutValid.
        old.items.push_back({lkey, i * 9000, xs[i], ys[i], os.width, os.height, false, -1});
        job->placements[static_cast<size_t>(i)] = {i, xs[i], ys[i], i * 90.0, 0, 0, 1};
    }
    std::vector<int> rest;
    for (int i = 3; i < 17; ++i) rest.push_back(i);
    RasterContext ctx;
    BuildRasterContext(*job, ctx, rest, {old}, 0);
    // The sheet is built from the earlier layout, and the pass continues on it before opening new
    // ones.
    std::vector<SheetRaster> start{SheetRasterFromLayout(*job, old, ctx)};
    EXPECT_TRUE(start[0].used);
    // The extent is the highest item top less 2. The 90-degree L stands 30 tall, so the tops are
    // 26, 60.64 and 85.2, and the extent is 83.2.
    EXPECT_NEAR(start[0].extent, std::max({ys[0] + 24, ys[1] + 30, ys[2] + 24}) - 2, 1e-9);
    const RasterPassResult r = RasterPass(*job, rest, ctx, start, job->options, 0, nullptr, false);
    std::vector<PartPlacement> all = PlacementsOf(*job, r);
    // The first three parts are not in rest, so they keep their old placements when the whole
    // layout is checked.
    for (int i = 0; i < 3; ++i)
        all[static_cast<size_t>(i)] = job->placements[static_cast<size_t>(i)];
    int onOld = 0;
    for (const RasterPlacement& rec : r.records) onOld += rec.placed && rec.sheet == 0;
    // More than four new parts must fit around the old ones on sheet 0.
    EXPECT_GT(onOld, 4);
    EXPECT_TRUE(LayoutValid(*job, book, all, static_cast<size_t>(std::max(SheetCountOf(r), 1))));
}

TEST(RasterPass, HolesTakePartsOnlyWhereTheOutlineLetsThem) {
    // A frame whose hole may take parts and one whose hole is too small by
    // the minimum span: only the first gets parts inside, and only when
    // holes are in use at quality 1 or more.
    const struct {
        int useHoles, quality;
        bool inHole;
    } cases[] = {{0, 1, false}, {1, 1, true}, {1, 2, true}, {1, 0, false}};
    for (const auto& c : cases) {
        const int useHoles = c.useHoles;
        SCOPED_TRACE("use holes " + std::to_string(useHoles) + " quality " +
                     std::to_string(c.quality));
        ScopedJob job(200, 60, 0, 1);
        job->quality = c.quality;
        job->options.rotationMode = RotationMode::None;
        job->options.useHoles = useHoles;
        job->holeMinSpan = 25;
        PartBook book;
        book.Add(*job, 1, Frame(56, 56, 6));  // hole 44 x 44
        book.Add(*job, 2, Frame(40, 56, 9));  // hole 22 x 38: below the span
        for (int i = 0; i < 8; ++i) book.Add(*job, 10 + i, {Rect(0, 0, 12, 12)});
        RasterContext ctx;
        BuildRasterContext(*job, ctx, Iota(10), {}, 0);
        const RasterPassResult r =
            RasterPass(*job, Iota(10), ctx, {}, job->options, 0, nullptr, false);
        const std::vector<PartPlacement> pl = PlacementsOf(*job, r);
        EXPECT_TRUE(LayoutValid(*job, book, pl, static_cast<size_t>(SheetCountOf(r))));
        int inFirst = 0, inSecond = 0;
        for (int f = 0; f < 2; ++f) {
            // frame[1] is the placed frame's hole ring. A small part counts as inside when its
            // deep point lies in that hole.
            const auto frame = qktest::PlaceRings(book.Rings(f), 0, false, pl[f].x, pl[f].y);
            for (int i = 2; i < 10; ++i) {
                if (!pl[i].placed || pl[i].sheet != pl[f].sheet) continue;
                const auto part =
                    qktest::PlaceRings(book.Rings(i), 0, false, pl[i].x, pl[i].y);
                const bool in = qktest::InsideRegion({frame[1]}, qktest::DeepPoint(part));
                (f == 0 ? inFirst : inSecond) += in;
            }
        }
        if (c.inHole) {
            EXPECT_GT(inFirst, 0);
        } else {
            EXPECT_EQ(inFirst, 0);
        }
        // The second frame's hole is narrower than holeMinSpan in every case, so it must stay
        // empty.
        EXPECT_EQ(inSecond, 0);
    }
}
