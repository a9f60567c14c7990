/*
 * Checks the engine's word-packed RasterBitmap operations against slow per-cell models that the
 * test builds itself. CellsOf reads every bit of a bitmap, spare word included, into a Cells grid,
 * and RandomBitmap makes inputs that mix empty, full and random rows. OwnHalfWidth,
 * SegmentMeetsBox and CentreInside are independent references for the dilation disc, segment
 * marking and centre filling. Each test draws its inputs from a fixed-seed generator, runs one
 * engine function and compares every cell, and Where names the cell that differs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/raster.h"
#include "tests/support/geometry.h"

using namespace qne;
using qktest::Rect;

namespace {

// ---- the test's own per-cell model ------------------------------------------

// Every cell a bitmap's words can hold (wordsPerRow * 64 per row), read one
// bit at a time.
struct Cells {
    // Width counts every bit a row's words hold, not just the bitmap's columns, so bits past the
    // columns take part in comparisons.
    int width = 0;
    int rows = 0;
    // One char per cell, row-major: cell (x, y) sits at y * width + x.
    std::vector<char> v;
    Cells(int w, int r) : width(w), rows(r), v(static_cast<size_t>(w) * r, 0) {}
    // Indexes without a range check, so callers keep 0 <= x < width and 0 <= y < rows.
    char& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
    char at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

// Bit x % 64 of word x / 64 holds cell x, low bit first; for example, x = 70 is bit 6 of word 1.
Cells CellsOf(const RasterBitmap& b) {
    // Sized to wordsPerRow * 64 so a stray bit in the spare word shows up as a cell.
    Cells c(b.wordsPerRow * 64, b.rows);
    for (int y = 0; y < b.rows; ++y)
        for (int x = 0; x < c.width; ++x) c.at(x, y) = (b.Row(y)[x / 64] >> (x % 64)) & 1u;
    return c;
}

// Random cells inside the columns only, as every engine bitmap has them.
RasterBitmap RandomBitmap(std::mt19937& rng, int columns, int rows, double density) {
    RasterBitmap b(columns, rows);
    std::uniform_real_distribution<double> u(0, 1);
    // Some rows stay empty, some full, the rest random.
    for (int y = 0; y < rows; ++y) {
        const double kind = u(rng);
        // A draw below 0.15 gives density 0, so the row stays empty. A draw from 0.15 to 0.25
        // gives density 1, which fills the row because u never reaches 1. Anything else uses the
        // requested density.
        const double d = kind < 0.15 ? 0.0 : kind < 0.25 ? 1.0 : density;
        for (int x = 0; x < columns; ++x)
            if (u(rng) < d) b.Set(x, y);
    }
    return b;
}

std::string Where(int x, int y) {
    return std::string("(").append(std::to_string(x)).append(", ").append(std::to_string(y)).append(")");
}

// Largest |dx| with dx^2 + dy^2 <= r^2, by counting.
int OwnHalfWidth(int r, int dy) {
    // -1 marks a row offset outside the disc, where no cell is covered.
    if (std::abs(dy) > r) return -1;
    int hw = 0;
    while ((hw + 1) * (hw + 1) + dy * dy <= r * r) ++hw;
    return hw;
}

// Liang-Barsky: does the segment meet the closed box?
bool SegmentMeetsBox(double x0, double y0, double x1, double y1, double bx0, double by0, double bx1,
                     double by1) {
    // [t0, t1] is the part of the segment, as a fraction of its length, that is still inside every
    // box side checked so far.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - bx0, bx1 - x0, y0 - by0, by1 - y0};
    for (int i = 0; i < 4; ++i) {
        // A zero p means the segment runs parallel to that side, so it misses only if it starts
        // outside it (q < 0).
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the segment enters across this side, which raises t0. A positive p
        // means it leaves, which lowers t1.
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        // Equal t0 and t1 still count as a meeting, so a segment that only touches the closed box
        // counts.
        if (t0 > t1) return false;
    }
    return true;
}

// Even-odd with the half-open rule on y: strictly between crossings.
bool CentreInside(const std::vector<Ring>& rings, double px, double py) {
    int left = 0;
    for (const Ring& r : rings)
        for (size_t i = 0; i < r.size(); ++i) {
            const Vertex a = r[i], b = r[(i + 1) % r.size()];
            // An edge counts only when py lies in [min y, max y). A vertex on the scan line is
            // therefore counted once, and a horizontal edge never reaches the division below.
            if ((py >= a.y) != (py >= b.y)) {
                const double x = a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x < px) ++left;
            }
        }
    // Even-odd parity: a hole ring or an overlap of two rings flips a point back to outside.
    return left % 2 == 1;
}

// A random simple polygon: a star around a centre, radii and angles jittered.
Ring JitteredStar(std::mt19937& rng, double cx, double cy, double rmin, double rmax, int n) {
    return qktest::RandomStar(rng, {n, cx, cy, rmin, rmax, rmin, rmax, 0, 0.8});
}

}  // namespace

// ---- the type and its profile --------------------------------------------------

TEST(RasterBitmap, NewBitmapHasOneSpareWordPerRowAndNoProfile) {
    // Expected words per row are ceil(columns / 64) + 1, one spare word. For example, 64 columns
    // need 1 + 1 = 2 words and 65 need 2 + 1 = 3.
    const struct {
        int columns, rows, words;
    } cases[] = {{0, 3, 1},  {1, 1, 2},   {63, 2, 2}, {64, 2, 2},
                 {65, 4, 3}, {128, 1, 3}, {130, 5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns");
        const RasterBitmap b(c.columns, c.rows);
        EXPECT_EQ(b.columns, c.columns);
        EXPECT_EQ(b.rows, c.rows);
        EXPECT_EQ(b.wordsPerRow, c.words);
        // Bits are rows * wordsPerRow words, row after row.
        ASSERT_EQ(b.bits.size(), static_cast<size_t>(c.rows * c.words));
        EXPECT_TRUE(std::all_of(b.bits.begin(), b.bits.end(), [](uint64_t w) { return w == 0; }));
        // A new bitmap carries no profile; only ProfileBitmap fills the counts and spans.
        EXPECT_TRUE(b.rowCount.empty());
        EXPECT_TRUE(b.columnCount.empty());
        EXPECT_TRUE(b.rowSpan.empty());
        EXPECT_EQ(b.total, 0);
    }
    // Sizes below zero give an empty bitmap, not a fault.
    const RasterBitmap neg(-5, -2);
    EXPECT_EQ(neg.columns, 0);
    EXPECT_EQ(neg.rows, 0);
    EXPECT_TRUE(neg.bits.empty());
}

TEST(RasterBitmapProfile, MatchesNaiveCountsOnRandomBitmaps) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cols(1, 200), rows(1, 24);
    for (int trial = 0; trial < 120; ++trial) {
        const int c = cols(rng), r = rows(rng);
        // Every third trial is sparse, so whole rows and words are more likely to come out empty.
        RasterBitmap b = RandomBitmap(rng, c, r, trial % 3 == 0 ? 0.03 : 0.4);
        // A stray bit past the columns counts in its row and the total only.
        const bool stray = trial % 4 == 1;
        // The top bit of the last, spare word always lies past the columns, because the spare word
        // starts at or after column ceil(columns / 64) * 64.
        if (stray) b.Row(r / 2)[b.wordsPerRow - 1] |= uint64_t{1} << 63;
        ProfileBitmap(b);
        const Cells cells = CellsOf(b);
        int64_t total = 0;
        for (int y = 0; y < r; ++y) {
            int count = 0, first = -1, last = -1;
            for (int x = 0; x < cells.width; ++x) {
                if (!cells.at(x, y)) continue;
                ++count;
                if (first < 0) first = x / 64;
                // The span is kept in word indices, not columns, so a stray bit moves a row's last
                // word to wordsPerRow - 1.
                last = x / 64;
            }
            total += count;
            EXPECT_EQ(b.rowCount[y], count) << "row " << y;
            if (count == 0) {
                // An empty row has span (1, 0): first exceeds last, so a loop from first to last
                // runs zero times.
                EXPECT_EQ(b.rowSpan[y], std::make_pair(1, 0)) << "row " << y;
            } else {
                EXPECT_EQ(b.rowSpan[y], std::make_pair(first, last)) << "row " << y;
            }
        }
        EXPECT_EQ(b.total, total);
        // The column counts cover only the real columns, which is why a stray bit adds nothing
        // here.
        ASSERT_EQ(b.columnCount.size(), static_cast<size_t>(c));
        for (int x = 0; x < c; ++x) {
            int count = 0;
            for (int y = 0; y < r; ++y) count += cells.at(x, y);
            EXPECT_EQ(b.columnCount[x], count) << "column " << x;
        }
    }
}

// ---- OrShifted -------------------------------------------------------------------

TEST(RasterOrShifted, MatchesANaivePerCellShiftForEveryOffset) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> cols(1, 200), rows(1, 9), dyPick(-11, 11);
    int trials = 0;
    // Shifts from -130 to 130 cross up to two whole words each way, with every bit remainder in
    // between.
    for (int dx = -130; dx <= 130; ++dx) {
        for (int rep = 0; rep < 3; ++rep) {
            const RasterBitmap s = RandomBitmap(rng, cols(rng), rows(rng), 0.35);
            // The destination has its own size and sometimes its own bits, which the shift must
            // keep (rep 0 starts it empty).
            RasterBitmap d = RandomBitmap(rng, cols(rng), rows(rng), rep == 0 ? 0.0 : 0.2);
            const int dy = rep == 2 ? 0 : dyPick(rng);
            // OrShifted ORs into the destination, so the expectation starts from its present
            // cells.
            Cells want = CellsOf(d);
            const Cells src = CellsOf(s);
            for (int y = 0; y < s.rows; ++y)
                for (int x = 0; x < src.width; ++x) {
                    if (!src.at(x, y)) continue;
                    const int tx = x + dx, ty = y + dy;
                    // Clipping here uses the destination's word width, not its columns, so bits
                    // that land in its spare word are expected to be set.
                    if (tx >= 0 && tx < want.width && ty >= 0 && ty < want.rows)
                        want.at(tx, ty) = 1;
                }
            OrShifted(s, d, dx, dy);
            const Cells got = CellsOf(d);
            ++trials;
            for (int y = 0; y < want.rows; ++y)
                for (int x = 0; x < want.width; ++x)
                    ASSERT_EQ(got.at(x, y), want.at(x, y))
                        << "dx " << dx << " dy " << dy << " cell " << Where(x, y) << " source "
                        << s.columns << "x" << s.rows << " destination " << d.columns << "x"
                        << d.rows;
        }
    }
    // 261 shifts times 3 repeats confirms that no trial was skipped.
    EXPECT_EQ(trials, 261 * 3);
}

TEST(RasterOrShifted, ShiftBy70ToTheLeftDropsTheFirst70Columns) {
    RasterBitmap s(150, 1);
    for (int x = 0; x < 150; ++x) s.Set(x, 0);
    RasterBitmap d(150, 1);
    // Source columns 70..149 land on 0..79, and the first 70 fall off the left edge.
    OrShifted(s, d, -70, 0);
    for (int x = 0; x < 150; ++x) EXPECT_EQ(d.Get(x, 0), x < 80) << "column " << x;
    // Shifted wholly out of the destination, nothing arrives.
    RasterBitmap e(150, 3);
    OrShifted(s, e, 400, 0);
    OrShifted(s, e, -400, 0);
    // A dy of 3 equals e's row count, so the single source row lands just below the last row.
    OrShifted(s, e, 0, 3);
    OrShifted(s, e, 0, -1);
    EXPECT_TRUE(std::all_of(e.bits.begin(), e.bits.end(), [](uint64_t w) { return w == 0; }));
}

// ---- DilateBitmap ----------------------------------------------------------------

TEST(RasterDilate, MatchesANaiveDiscForRadiiZeroToSix) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> cols(1, 140), rows(1, 14);
    for (int r = 0; r <= 6; ++r) {
        for (int rep = 0; rep < 12; ++rep) {
            const RasterBitmap s = RandomBitmap(rng, cols(rng), rows(rng), rep % 2 ? 0.02 : 0.2);
            const RasterBitmap d = DilateBitmap(s, r);
            // The result grows by r on every side, so a source cell (x, y) becomes the disc centre
            // (x + r, y + r).
            ASSERT_EQ(d.columns, s.columns + 2 * r);
            ASSERT_EQ(d.rows, s.rows + 2 * r);
            EXPECT_TRUE(d.rowCount.empty());  // no profile
            // The expectation covers the spare word too. The disc never reaches past d.columns, so
            // those bits must stay clear.
            Cells want(d.wordsPerRow * 64, d.rows);
            for (int y = 0; y < s.rows; ++y)
                for (int x = 0; x < s.columns; ++x) {
                    if (!s.Get(x, y)) continue;
                    for (int ey = -r; ey <= r; ++ey) {
                        const int hw = OwnHalfWidth(r, ey);
                        for (int ex = -hw; ex <= hw; ++ex) want.at(x + r + ex, y + r + ey) = 1;
                    }
                }
            const Cells got = CellsOf(d);
            for (int y = 0; y < want.rows; ++y)
                for (int x = 0; x < want.width; ++x)
                    ASSERT_EQ(got.at(x, y), want.at(x, y)) << "r " << r << " cell " << Where(x, y)
                                                           << " of " << d.columns << "x" << d.rows;
        }
    }
}

// OwnHalfWidth(2, dy) gives half-widths 0, 1, 2, 1 and 0, so the row widths are 1, 3, 5, 3 and 1,
// totalling 13.
TEST(RasterDilate, OneCellGrowsIntoTheThirteenCellDiscAndRadiusZeroCopies) {
    RasterBitmap one(1, 1);
    one.Set(0, 0);
    const RasterBitmap d = DilateBitmap(one, 2);
    ASSERT_EQ(d.columns, 5);
    ASSERT_EQ(d.rows, 5);
    const int widths[5] = {1, 3, 5, 3, 1};
    int total = 0;
    for (int y = 0; y < 5; ++y) {
        int n = 0;
        for (int x = 0; x < 5; ++x) {
            n += d.Get(x, y);
            if (d.Get(x, y)) {
                EXPECT_LE(std::abs(x - 2), widths[y] / 2) << Where(x, y);
            }
        }
        EXPECT_EQ(n, widths[y]) << "row " << y;
        total += n;
    }
    EXPECT_EQ(total, 13);

    std::mt19937 rng(3);
    const RasterBitmap s = RandomBitmap(rng, 77, 6, 0.3);
    // Radius zero keeps the size and the exact words, spare words included.
    const RasterBitmap copy = DilateBitmap(s, 0);
    EXPECT_EQ(copy.columns, s.columns);
    EXPECT_EQ(copy.rows, s.rows);
    EXPECT_EQ(copy.bits, s.bits);
}

TEST(RasterDilate, DiscClearanceIsTheNearestDistanceBetweenCellsOutsideTheDisc) {
    // Two closed unit cells whose offset (ex, ey) lies outside the disc are
    // at least this far apart; the radius that keeps a gap is chosen by it.
    for (int r = 0; r <= 40; ++r) {
        double nearest = 1e300;
        // Offsets up to r + 2 away are enough, because any offset farther out has a larger gap
        // than (r + 1, 0), whose gap is r.
        for (int ey = -r - 2; ey <= r + 2; ++ey)
            for (int ex = -r - 2; ex <= r + 2; ++ex) {
                if (ex == 0 && ey == 0) continue;
                if (std::abs(ey) <= r && std::abs(ex) <= OwnHalfWidth(r, ey)) continue;
                // Two closed unit cells whose corners are ex and ey apart have a gap of max(|ex| -
                // 1, 0) by max(|ey| - 1, 0).
                const double ax = std::max(std::abs(ex) - 1, 0), ay = std::max(std::abs(ey) - 1, 0);
                nearest = std::min(nearest, std::sqrt(ax * ax + ay * ay));
            }
        EXPECT_DOUBLE_EQ(DiscClearance(r), nearest) << "r " << r;
        EXPECT_GE(DiscClearance(r), r - std::sqrt(2.0) - 1e-12) << "r " << r;
    }
    // Seven cells fall short of a six-cell gap across a diagonal; eight hold it.
    EXPECT_LT(DiscClearance(7), 6.0);
    EXPECT_GE(DiscClearance(8), 6.0);
}

// ---- FillRingsAtCellCentres -------------------------------------------------------

TEST(RasterFill, SetsExactlyTheCellsWhoseCentresLieInside) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 60; ++trial) {
        // Cell sizes range from 0.3 to 2.0 world units, and a cell's centre is at ((x + 0.5) *
        // cell, (y + 0.5) * cell).
        const double cell = 0.3 + 1.7 * u(rng);
        const int columns = 10 + static_cast<int>(u(rng) * 150),
                  rows = 6 + static_cast<int>(u(rng) * 30);
        const double w = columns * cell, h = rows * cell;
        std::vector<Ring> rings;
        // Some rings reach past the bitmap; a second ring makes a hole or an overlap.
        rings.push_back(JitteredStar(rng, w * u(rng), h * u(rng), 0.1 * h, 0.8 * w, 5 + trial % 9));
        if (trial % 2)
            rings.push_back(
                JitteredStar(rng, w * u(rng), h * u(rng), 0.1 * h, 0.3 * w, 4 + trial % 5));
        RasterBitmap b(columns, rows);
        FillRingsAtCellCentres(b, rings, cell);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
                ASSERT_EQ(b.Get(x, y), CentreInside(rings, (x + 0.5) * cell, (y + 0.5) * cell))
                    << "trial " << trial << " cell " << Where(x, y);
        // Nothing beyond the columns.
        for (int y = 0; y < rows; ++y)
            for (int x = columns; x < b.wordsPerRow * 64; ++x)
                ASSERT_FALSE((b.Row(y)[x / 64] >> (x % 64)) & 1u) << Where(x, y);
    }
}

TEST(RasterFill, AVertexOnACentreLineGivesOneRunPerRow) {
    // Diamonds and hexagons whose vertices sit exactly on row centre lines.
    for (int k = 3; k <= 8; ++k) {
        SCOPED_TRACE("size " + std::to_string(k));
        // With cell 1, row k's centre line is y = k + 0.5, and the side vertices sit on it. The
        // diamond's top and bottom vertices also sit on row centres 0.5 and 2k + 0.5.
        const double c = k + 0.5;
        const std::vector<Ring> rings = {
            {{c, 0.5}, {2 * k + 0.75, c}, {c, 2 * k + 0.5}, {0.25, c}},
            {{3.5, 1.5}, {9.0, 1.5}, {12.0, c}, {9.0, 2 * k - 0.5}, {3.5, 2 * k - 0.5}, {1.0, c}}};
        for (const Ring& r : rings) {
            RasterBitmap b(2 * k + 4, 2 * k + 2);
            FillRingsAtCellCentres(b, {r}, 1.0);
            for (int y = 0; y < b.rows; ++y) {
                int runs = 0;
                // A run starts at each set cell whose left neighbour is clear. A vertex counted
                // twice or not at all would split or drop a run.
                for (int x = 0; x < b.columns; ++x) runs += b.Get(x, y) && !b.Get(x - 1, y);
                EXPECT_LE(runs, 1) << "row " << y;
            }
        }
    }
}

TEST(RasterFill, SquareOnItsOwnGridSetsEveryCell) {
    RasterBitmap b(10, 10);
    // Every centre (x + 0.5, y + 0.5) lies strictly inside the 10 by 10 square, so all 100 cells
    // are set.
    FillRingsAtCellCentres(b, {Rect(0, 0, 10, 10)}, 1.0);
    ProfileBitmap(b);
    EXPECT_EQ(b.total, 100);
}

// ---- MarkSegmentCells ---------------------------------------------------------------

TEST(RasterSegment, MarksExactlyTheCellsTheSegmentPassesThrough) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(0, 1);
    for (int trial = 0; trial < 400; ++trial) {
        const double cell = 0.25 + 2 * u(rng);
        const int columns = 5 + static_cast<int>(u(rng) * 140),
                  rows = 3 + static_cast<int>(u(rng) * 40);
        const double w = columns * cell, h = rows * cell;
        // Some segments start or end outside, some are axis-parallel, some far longer.
        const double reach = trial % 5 == 0 ? 40.0 : 1.2;
        // This maps u to [-(reach - 1) / 2, (reach + 1) / 2] times the size: about -0.1 to 1.1 for
        // reach 1.2, and -19.5 to 20.5 for reach 40.
        double x0 = (u(rng) * reach - (reach - 1) / 2) * w,
               y0 = (u(rng) * reach - (reach - 1) / 2) * h;
        double x1 = (u(rng) * reach - (reach - 1) / 2) * w,
               y1 = (u(rng) * reach - (reach - 1) / 2) * h;
        // Horizontal and vertical segments test the case where one direction component is zero.
        if (trial % 7 == 1) y1 = y0;
        if (trial % 7 == 2) x1 = x0;
        RasterBitmap b(columns, rows);
        MarkSegmentCells(b, x0, y0, x1, y1, cell);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const bool meets =
                    SegmentMeetsBox(x0 / cell, y0 / cell, x1 / cell, y1 / cell, x, y, x + 1, y + 1);
                ASSERT_EQ(b.Get(x, y), meets) << "trial " << trial << " cell " << Where(x, y);
            }
    }
}

TEST(RasterSegment, ZeroLengthMarksOneCellAndFarSegmentsOnlyTheirInsideCells) {
    RasterBitmap b(8, 8);
    // Point (3.3, 4.7) with cell 1 falls in column 3 and row 4.
    MarkSegmentCells(b, 3.3, 4.7, 3.3, 4.7, 1.0);
    ProfileBitmap(b);
    EXPECT_EQ(b.total, 1);
    EXPECT_TRUE(b.Get(3, 4));

    // A segment a hundred million cells long crosses a bitmap of 100 columns.
    RasterBitmap c(100, 10);
    // Row 5 covers y from 5 to 6, so the line y = 5.5 crosses only that row, but all of its 100
    // columns.
    MarkSegmentCells(c, -1e8, 5.5, 1e8, 5.5, 1.0);
    ProfileBitmap(c);
    EXPECT_EQ(c.total, 100);
    EXPECT_EQ(c.rowCount[5], 100);

    // Wholly outside, or not finite: nothing.
    RasterBitmap d(10, 10);
    MarkSegmentCells(d, -50, -50, -20, -3, 1.0);
    // The NaN start and the zero cell size must both leave the bitmap untouched, like the segment
    // that lies wholly outside.
    MarkSegmentCells(d, NAN, 1, 2, 2, 1.0);
    MarkSegmentCells(d, 1, 1, 2, 2, 0.0);
    ProfileBitmap(d);
    EXPECT_EQ(d.total, 0);
}
