/*
 * Builds and combines the raster engine's occupancy bitmaps. Outlines are traced cell by cell, and
 * ring interiors are filled by an even-odd scan at cell centres. Bitmaps are ORed into others at a
 * cell offset, and a bitmap can be grown by a disc of cells. ProfileBitmap then counts a finished
 * bitmap's set cells by row, by column and in all; it must run again after any later change, since
 * nothing else keeps those counts. Every writer clips to its destination, so cells past the edges
 * are dropped rather than stored.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/raster.h"

namespace qne {

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

// Bits lo..hi (inclusive, both within the row's words) set.
void SetRun(uint64_t* row, int64_t lo, int64_t hi) {
    // Example: lo 3 and hi 70 OR word 0 with the ones from bit 3 up, and word 1 with bits 0 to 6,
    // which are columns 64 to 70. Any words strictly between are set whole.
    if (lo > hi) return;
    int64_t w0 = lo >> 6, w1 = hi >> 6;
    const uint64_t first = kAllOnes << (lo & 63);
    const uint64_t last = (hi & 63) == 63 ? kAllOnes : (uint64_t{1} << ((hi & 63) + 1)) - 1;
    if (w0 == w1) {
        row[w0] |= first & last;
        return;
    }
    row[w0] |= first;
    for (int64_t w = w0 + 1; w < w1; ++w) row[w] = kAllOnes;
    row[w1] |= last;
}

// Clips the segment to the box; false when nothing of it is left.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double lx, double ly, double hx,
                 double hy) {
    // Parametric clipping: each box side bounds t. Entering sides (p < 0) raise t0 and leaving
    // sides lower t1. A segment parallel to a side is out only when it starts beyond that side.
    double t0 = 0.0, t1 = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - lx, hx - x0, y0 - ly, hy - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    const double ax = x0, ay = y0;
    if (t1 < 1.0) {
        x1 = ax + t1 * dx;
        y1 = ay + t1 * dy;
    }
    if (t0 > 0.0) {
        x0 = ax + t0 * dx;
        y0 = ay + t0 * dy;
    }
    return true;
}

// Floor of a finite value already known to lie well inside the int range.
int64_t FloorCell(double v) { return static_cast<int64_t>(std::floor(v)); }

}  // namespace

// Negative sizes become 0. The word count is the columns rounded up to whole words, plus the spare
// word: 64 columns give 2 words and 65 give 3. All cells start free.
RasterBitmap::RasterBitmap(int c, int r)
    : columns(std::max(c, 0)),
      rows(std::max(r, 0)),
      wordsPerRow(static_cast<int>((static_cast<int64_t>(std::max(c, 0)) + 63) / 64 + 1)),
      bits(static_cast<size_t>(std::max(r, 0)) * static_cast<size_t>(wordsPerRow), 0) {}

bool RasterBitmap::Get(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= columns || y >= rows) return false;
    return (Row(static_cast<int>(y))[x >> 6] >> (x & 63)) & 1u;
}

void RasterBitmap::Set(int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= columns || y >= rows) return;
    Row(static_cast<int>(y))[x >> 6] |= uint64_t{1} << (x & 63);
}

// Set bits past the last column, which a shifted OR can leave in a row's last words, count in
// rowCount and total but in no column.
void ProfileBitmap(RasterBitmap& b) {
    b.rowCount.assign(static_cast<size_t>(b.rows), 0);
    b.columnCount.assign(static_cast<size_t>(b.columns), 0);
    b.rowSpan.assign(static_cast<size_t>(b.rows), {1, 0});
    b.total = 0;
    for (int y = 0; y < b.rows; ++y) {
        const uint64_t* row = b.Row(y);
        int first = -1, last = -1;
        for (int j = 0; j < b.wordsPerRow; ++j) {
            uint64_t w = row[j];
            if (w == 0) continue;
            const int n = std::popcount(w);
            b.rowCount[static_cast<size_t>(y)] += n;
            b.total += n;
            if (first < 0) first = j;
            last = j;
            while (w != 0) {
                const int64_t col = static_cast<int64_t>(j) * 64 + std::countr_zero(w);
                if (col < b.columns) ++b.columnCount[static_cast<size_t>(col)];
                w &= w - 1;
            }
        }
        if (first >= 0) b.rowSpan[static_cast<size_t>(y)] = {first, last};
    }
}

// Walks the cells the segment passes through, one at a time. Each step is in x or y, whichever
// cell border the line reaches first (tMaxX and tMaxY are in segment parameter t). Example with
// cell 1, from (0.5, 0.5) to (2.5, 1.5): tMaxX is 0.25 and tMaxY is 0.5, with steps of 0.5 and 1.
// This marks (0,0), (1,0), (1,1) and (2,1). A non-positive or non-finite cell or end marks
// nothing.
void MarkSegmentCells(RasterBitmap& b, double x0, double y0, double x1, double y1, double s) {
    if (!(s > 0) || !std::isfinite(s) || !std::isfinite(x0) || !std::isfinite(y0) ||
        !std::isfinite(x1) || !std::isfinite(y1))
        return;
    // A segment reaching far outside is cut to the bitmap widened by a cell:
    // the cells inside are the same and its length no longer costs steps.
    const double lx = -s, ly = -s, hx = (b.columns + 1.0) * s, hy = (b.rows + 1.0) * s;
    const bool inside = std::min(x0, x1) >= lx && std::max(x0, x1) <= hx &&
                        std::min(y0, y1) >= ly && std::max(y0, y1) <= hy;
    if (!inside && !ClipSegment(x0, y0, x1, y1, lx, ly, hx, hy)) return;

    const double fx = std::floor(x0 / s), fy = std::floor(y0 / s);
    int64_t cx = FloorCell(x0 / s), cy = FloorCell(y0 / s);
    const int64_t ex = FloorCell(x1 / s), ey = FloorCell(y1 / s);
    const double dx = (x1 - x0) / s, dy = (y1 - y0) / s;
    const int stepX = dx > 0 ? 1 : dx < 0 ? -1 : 0;
    const int stepY = dy > 0 ? 1 : dy < 0 ? -1 : 0;
    double tMaxX = dx > 0   ? (fx + 1 - x0 / s) / std::fabs(dx)
                   : dx < 0 ? (x0 / s - fx) / std::fabs(dx)
                            : 1e300;
    double tMaxY = dy > 0   ? (fy + 1 - y0 / s) / std::fabs(dy)
                   : dy < 0 ? (y0 / s - fy) / std::fabs(dy)
                            : 1e300;
    const double tDeltaX = dx != 0 ? 1 / std::fabs(dx) : 1e300;
    const double tDeltaY = dy != 0 ? 1 / std::fabs(dy) : 1e300;
    // The step cap is twice the cell distance plus 4, 10 in the example above. It ends the walk
    // even if rounding makes it miss the end cell.
    const int64_t limit = (std::llabs(cy - ey) + std::llabs(cx - ex)) * 2 + 4;
    for (int64_t i = 0; i < limit; ++i) {
        b.Set(cx, cy);
        if ((cx == ex && cy == ey) || (stepX == 0 && stepY == 0)) break;
        // On a tie, where the line passes exactly through a cell corner, the walk steps in y.
        if (tMaxY > tMaxX) {
            cx += stepX;
            tMaxX += tDeltaX;
        } else {
            cy += stepY;
            tMaxY += tDeltaY;
        }
    }
    b.Set(ex, ey);
}

// For each row, every ring edge that crosses the horizontal line through the row's cell centres
// adds one crossing. The test is half-open in y, so a vertex counts once and a horizontal edge
// never counts. All rings share one sorted list, so the crossings pair up by the even-odd rule and
// a ring inside another leaves a gap.
void FillRingsAtCellCentres(RasterBitmap& b, const std::vector<Ring>& rings, double s) {
    if (!(s > 0) || !std::isfinite(s)) return;
    std::vector<double> xs;
    for (int y = 0; y < b.rows; ++y) {
        const double yc = (y + 0.5) * s;
        xs.clear();
        for (const Ring& r : rings) {
            const size_t n = r.size();
            for (size_t i = 0; i < n; ++i) {
                const Vertex& a = r[i];
                const Vertex& c = r[(i + 1) % n];
                if ((yc >= a.y) != (yc >= c.y))
                    xs.push_back(a.x + (yc - a.y) * (c.x - a.x) / (c.y - a.y));
            }
        }
        if (xs.size() < 2) continue;
        std::sort(xs.begin(), xs.end());
        uint64_t* row = b.Row(y);
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // The cells whose centres lie strictly between the two crossings.
            const double lo = std::max(std::floor(xs[k] / s - 0.5) + 1, 0.0);
            const double hi =
                std::min(std::ceil(xs[k + 1] / s - 0.5), static_cast<double>(b.columns)) - 1;
            if (!(lo <= hi)) continue;
            SetRun(row, static_cast<int64_t>(lo), static_cast<int64_t>(hi));
        }
    }
}

// Source row i lands on destination row i + dy, and cell x lands on x + dx. Rows falling outside
// the destination are skipped. At the first word past the destination row, put returns false,
// which drops the rest of that row.
void OrShifted(const RasterBitmap& S, RasterBitmap& D, int dx, int dy) {
    const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(dy));
    const int64_t dwCount = D.wordsPerRow;
    for (int64_t i = first; i < S.rows && i + dy < D.rows; ++i) {
        uint64_t* dst = D.Row(static_cast<int>(i + dy));
        ShiftRow(S.Row(static_cast<int>(i)), S.wordsPerRow, dx, [&](int64_t w, uint64_t v) {
            if (w >= dwCount) return false;
            dst[w] |= v;
            return true;
        });
    }
}

// Floor of sqrt(r² - dy²), where the 1e-9 keeps an exact square from rounding down, clamped to
// 0..r. Example: r 5 and dy 3 give 4; dy 4 gives 3.
int DiscHalfWidth(int r, int dy) {
    const double rr = static_cast<double>(r) * r - static_cast<double>(dy) * dy;
    if (rr < 0) return 0;
    const double hw = std::floor(std::sqrt(rr) + 1e-9);
    return static_cast<int>(std::clamp(hw, 0.0, static_cast<double>(std::max(r, 0))));
}

// For each row offset, the first cell outside the disc lies at |dx| = half-width + 1. The nearest
// points of the two cells are then half-width apart across and dy - 1 apart down. Example r 2: row
// 0 gives 4, row 1 gives 1 and row 2 gives 1, so the clearance is 1. For r 1 the clearance is 0.
double DiscClearance(int r) {
    if (r <= 0) return 0.0;
    // Beyond the disc a row offset dy starts at |dx| = half-width + 1; rows
    // past r start at dx = 0 and give at least r.
    double best = static_cast<double>(r) * r;
    for (int dy = 0; dy <= r; ++dy) {
        const double a = DiscHalfWidth(r, dy);
        const double b = std::max(dy - 1, 0);
        best = std::min(best, a * a + b * b);
    }
    return std::sqrt(best);
}

// Source cell (x, y) sets every output cell (x + r + i, y + r + j) with |i| ≤ DiscHalfWidth(r, j).
// Shifts accumulate in `wide`, so after step j it holds the source widened j cells each way. Each
// row offset whose half-width is j takes `wide` at that step. Since the half-width only falls as
// |dy| grows, the total is 2r + 1 horizontal and 2r + 1 vertical ORs. Example r 2: offsets ±2 take
// width 0, ±1 take width 1 and 0 takes width 2.
RasterBitmap DilateBitmap(const RasterBitmap& S, int r) {
    r = std::max(r, 0);
    RasterBitmap out(S.columns + 2 * r, S.rows + 2 * r);
    RasterBitmap wide(S.columns + 2 * r, S.rows);
    // Row offsets grouped by half-width, so each widening is ORed once per
    // offset that needs it.
    std::vector<std::vector<int>> byWidth(static_cast<size_t>(r) + 1);
    for (int dy = -r; dy <= r; ++dy)
        byWidth[static_cast<size_t>(DiscHalfWidth(r, dy))].push_back(dy);
    OrShifted(S, wide, r, 0);
    for (int j = 0; j <= r; ++j) {
        if (j > 0) {
            OrShifted(S, wide, r - j, 0);
            OrShifted(S, wide, r + j, 0);
        }
        for (int dy : byWidth[static_cast<size_t>(j)]) OrShifted(wide, out, 0, r + dy);
    }
    return out;
}

}  // namespace qne
