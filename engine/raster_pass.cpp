/*
 * Places parts on sheets modelled as bitmaps of blocked grid cells. Each sheet also keeps
 * free-cell counts per row and per column, plus running totals of those counts. RasterPass takes
 * parts in the given order and tries the existing sheets first. PlaceOnSheet tries each
 * orientation code, and FindRasterPosition scans offsets from the gravity corner, using the counts
 * to skip bands that cannot hold the test bitmap. When no grid sheet works, an exact polygon
 * search on a fresh sheet is used instead. StampBitmap must be the only writer of occupancy so the
 * counts stay in step. Each sheet's resumeIndex relies on occupancy only ever gaining cells.
 */
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "engine/decoder.h"
#include "engine/orient.h"
#include "engine/raster.h"
#include "engine/search.h"
#include "engine/shapes.h"

namespace qne {

namespace {

// A score is t * kPrimaryStep plus the secondary offset, so a smaller primary index always wins
// while that offset stays below this step.
constexpr int64_t kPrimaryStep = 100000000;        // score per primary index
// Any cutoff of 1e17 or more is treated as unbounded by FindRasterPosition.
constexpr int64_t kNoCutoff = 900000000000000000;  // while no code has a position
// Added only to codes other than the preferred one whose long side lies the penalised way, so such
// a code must beat the preferred score by more than this to be taken.
constexpr int64_t kWrongWayPenalty = 600000000;    // six primary cells

// Floor of v / cell as an int, saturated so that absurd positions cannot
// overflow the conversion.
int CellOf(double v, double cell) {
    // Example: v = -3.5, cell = 1 gives -4.
    const double c = std::floor(v / cell);
    // Written as a negated comparison so that NaN also lands on the low bound.
    if (!(c > -1e9)) return -1000000000;
    if (c > 1e9) return 1000000000;
    return static_cast<int>(c);
}

// Stamps a placed part's stamp at the four grid offsets around its exact
// position, so a position between cells is covered.
void StampAround(SheetRaster& sheet, const RasterVariant& v, double x, double y,
                 const RasterContext& ctx) {
    // Example: x = 10.4, cell = 1 gives gx = 10, and the stamp is put at columns 10 and 11, each
    // less the radius, so it covers both cells the part straddles.
    const int gx = CellOf(x, ctx.cell), gy = CellOf(y, ctx.cell);
    for (int i = 0; i <= 1; ++i)
        for (int j = 0; j <= 1; ++j)
            StampBitmap(sheet, v.stamp, gx + j - v.radius, gy + i - v.radius, ctx.columns);
}

// The polygon search of one shape on a new empty sheet (with the container
// obstacle when there is one), over the raster codes' orientations.
SearchResult PolygonOnNewSheet(NestJob& job, uint64_t shapeKey, const EngineOptions& options) {
    // A sheet with nothing placed, apart from the container as a locked item at the origin.
    std::vector<PlacedItem> fresh;
    if (job.containerKey != 0) {
        const OrientedShape& obstacle = GetOrientedShape(job, job.containerKey, 0);
        fresh.push_back({job.containerKey, 0, 0.0, 0.0, obstacle.width, obstacle.height, true, -1});
    }
    SearchResult r;
    // The result is left not found when no variant fits.
    TryVariants(job, fresh, shapeKey, RotationSetForMode(options.rotationMode), false, 0, r);
    return r;
}

// Running totals of counts from index `from` on (entry i + 1 = entry i + count i).
void UpdatePrefix(std::vector<int64_t>& prefix, const std::vector<int>& counts, size_t from) {
    // A size mismatch means earlier entries are stale or missing, so everything is rebuilt.
    if (prefix.size() != counts.size() + 1) from = 0;
    prefix.resize(counts.size() + 1);
    prefix[0] = 0;
    // Example: counts {3,0,2} give {0,3,3,5}, and the sum over [a, b) is prefix[b] - prefix[a].
    for (size_t i = from; i < counts.size(); ++i) prefix[i + 1] = prefix[i] + counts[i];
}

// Whether row k of T at offset (x, y) meets a blocked cell of O; x and y as
// TestHits checked them.
inline bool RowHits(const RasterBitmap& O, const RasterBitmap& T, bool profiled, int k, int x,
                    int y) {
    // T's column 0 lands at bit b of O's word base. Each T word is shifted left by b, and its top
    // b bits carry into the next word. Example: x = 70 gives base 1 and b = 6.
    const int b = x & 63;
    const int base = x >> 6;
    // A T word past this index would fall beyond the end of O's row.
    const int lastWord = O.wordsPerRow - 1 - base;  // highest j that stays in the row
    int first = 0, last = T.wordsPerRow - 1;
    // A profiled row gives its count and the span of words that hold set bits. An empty row cannot
    // hit, and words outside the span are zero.
    if (profiled) {
        if (T.rowCount[static_cast<size_t>(k)] == 0) return false;
        first = T.rowSpan[static_cast<size_t>(k)].first;
        last = T.rowSpan[static_cast<size_t>(k)].second;
    }
    last = std::min(last, lastWord);
    const uint64_t* t = T.Row(k);
    const uint64_t* o = O.Row(y + k) + base;
    uint64_t carry = 0;
    for (int j = first; j <= last; ++j) {
        // b == 0 is handled apart because shifting a 64-bit value by 64 is undefined.
        const uint64_t v = b == 0 ? t[j] : (t[j] << b) | carry;
        if (b != 0) carry = t[j] >> (64 - b);
        if ((v & o[j]) != 0) return true;
    }
    // Bits carried out of the last word tested go into O word last + 1, which is checked only when
    // it lies within the row.
    return carry != 0 && last + 1 <= lastWord && (carry & o[last + 1]) != 0;
}

// TestHits, trying first the row of the test that hit in the caller's last
// test (the next position of a scan mostly hits with it again) and setting
// hint to the row that hits. The rows are the same, only their order
// differs, so the answer is TestHits's.
bool TestHitsFrom(const RasterBitmap& O, const RasterBitmap& T, int x, int y, int& hint) {
    // Any part of T outside O counts as a hit, so callers never test out of bounds.
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + T.columns > O.columns ||
        static_cast<int64_t>(y) + T.rows > O.rows)
        return true;
    // Profiled only when there is one span per row.
    const bool profiled = T.rowSpan.size() == static_cast<size_t>(T.rows);
    // A stale or unset hint is ignored.
    const int k0 = hint >= 0 && hint < T.rows ? hint : -1;
    // A hit on the hint row leaves hint unchanged.
    if (k0 >= 0 && RowHits(O, T, profiled, k0, x, y)) return true;
    for (int k = 0; k < T.rows; ++k) {
        if (k == k0) continue;
        if (RowHits(O, T, profiled, k, x, y)) {
            hint = k;
            return true;
        }
    }
    return false;
}

}  // namespace

SheetRaster NewSheetRaster(const RasterContext& ctx) {
    SheetRaster s;
    const int cols = ctx.columns, rows = ctx.rows, m = std::max(ctx.border, 0);
    // The far border is measured from the sheet's own edge, which lies
    // inside the grid only when the grid had to be padded to four cells.
    const int farX = std::clamp(ctx.sheetColumns >= 0 ? ctx.sheetColumns : cols, 0, cols) - m;
    const int farY = std::clamp(ctx.sheetRows >= 0 ? ctx.sheetRows : rows, 0, rows) - m;
    s.occupancy = RasterBitmap(cols, rows);
    s.rowFree.assign(static_cast<size_t>(rows), 0);
    s.columnFree.assign(static_cast<size_t>(cols), 0);
    const int innerCols = std::max(farX - m, 0), innerRows = std::max(farY - m, 0);
    for (int y = 0; y < rows; ++y) {
        uint64_t* row = s.occupancy.Row(y);
        // Border rows are blocked across every word, and their free count stays 0.
        if (y < m || y >= farY) {
            std::fill(row, row + s.occupancy.wordsPerRow, ~uint64_t{0});
            continue;
        }
        for (int x = 0; x < std::min(m, cols); ++x) s.occupancy.Set(x, y);
        for (int x = std::max(farX, 0); x < cols; ++x) s.occupancy.Set(x, y);
        s.rowFree[static_cast<size_t>(y)] = innerCols;
    }
    for (int x = 0; x < cols; ++x)
        s.columnFree[static_cast<size_t>(x)] = (x < m || x >= farX) ? 0 : innerRows;
    // Only the inner rectangle is free before the container is stamped.
    s.freeTotal = static_cast<int64_t>(innerRows) * innerCols;
    UpdatePrefix(s.rowPrefix, s.rowFree, 0);
    UpdatePrefix(s.columnPrefix, s.columnFree, 0);
    // Stamped through StampBitmap so that the free counts and totals lose the container's cells.
    if (ctx.hasContainer) StampBitmap(s, ctx.containerBitmap, 0, 0, cols);
    return s;
}

void StampBitmap(SheetRaster& sheet, const RasterBitmap& B, int dx, int dy, int columnLimit) {
    RasterBitmap& occ = sheet.occupancy;
    // Columns at or past the limit are never set.
    const int64_t limit = std::clamp<int64_t>(columnLimit, 0, occ.columns);
    const int64_t limitWord = limit / 64;
    // Example: limit 130 gives word 2 and 2 bits, so only columns 128 and 129 of that word are
    // kept.
    const int limitBits = static_cast<int>(limit % 64);
    const int64_t words = occ.wordsPerRow;
    // Rows of B that lie above the sheet are skipped.
    const int64_t first = std::max<int64_t>(0, -static_cast<int64_t>(dy));
    // Running totals are rebuilt only from the smallest row and column that changed.
    int64_t firstRow = INT64_MAX, firstColumn = INT64_MAX;  // first count changed
    for (int64_t i = first; i < B.rows && i + dy < occ.rows; ++i) {
        const int row = static_cast<int>(i + dy);
        uint64_t* dst = occ.Row(row);
        int& rowFree = sheet.rowFree[static_cast<size_t>(row)];
        ShiftRow(B.Row(static_cast<int>(i)), B.wordsPerRow, dx, [&](int64_t w, uint64_t v) {
            // Words past the row or past the limit word are dropped.
            if (w >= words || w > limitWord) return false;
            // With limitBits 0 the limit word lies wholly past the limit, so it is cleared.
            if (w == limitWord) v &= limitBits == 0 ? 0 : (uint64_t{1} << limitBits) - 1;
            // Only newly blocked cells are counted, so overlapping stamps do not lower the free
            // counts twice.
            uint64_t fresh = v & ~dst[w];
            if (fresh == 0) return true;
            dst[w] |= fresh;
            const int n = std::popcount(fresh);
            rowFree -= n;
            sheet.freeTotal -= n;
            firstRow = std::min<int64_t>(firstRow, row);
            firstColumn = std::min<int64_t>(firstColumn, w * 64 + std::countr_zero(fresh));
            // Each set bit lowers its column's free count, and the lowest bit is cleared each
            // turn.
            while (fresh != 0) {
                --sheet.columnFree[static_cast<size_t>(w * 64 + std::countr_zero(fresh))];
                fresh &= fresh - 1;
            }
            return true;
        });
    }
    if (firstRow != INT64_MAX) {
        UpdatePrefix(sheet.rowPrefix, sheet.rowFree, static_cast<size_t>(firstRow));
        UpdatePrefix(sheet.columnPrefix, sheet.columnFree, static_cast<size_t>(firstColumn));
    }
}

bool TestHits(const RasterBitmap& O, const RasterBitmap& T, int x, int y) {
    // -1 means no hint, so rows are tried in order.
    int rowsInOrder = -1;
    return TestHitsFrom(O, T, x, y, rowsInOrder);
}

RasterPosition FindRasterPosition(const SheetRaster& S, const RasterVariant& V,
                                  const RasterContext& ctx, const EngineOptions& options,
                                  int64_t cutoff, int& resume) {
    RasterPosition out;
    const RasterBitmap& T = V.test;
    const int64_t vw = T.columns, vh = T.rows, m = ctx.border;
    const int64_t maxX = ctx.columns - vw - m, maxY = ctx.rows - vh - m;
    // The variant cannot fit inside the border at any offset, so INT_MAX marks it as never fitting
    // here.
    if (maxX < m || maxY < m) {
        resume = INT_MAX;
        return out;
    }
    // Too few free cells on the whole sheet. resume is kept because later stamps cannot help.
    if (S.freeTotal < T.total) return out;
    const bool fromHighX = GathersAtHighX(options.gravityCorner);
    const bool fromHighY = GathersAtHighY(options.gravityCorner);
    // Highest primary index whose score can still beat cutoff. Example: cutoff 350000000 gives P =
    // 3, since t = 4 scores at least 400000000.
    const int64_t P = cutoff >= 100000000000000000 ? 100000000000000000 : cutoff / kPrimaryStep;

    // Every fill axis other than AlongY scans columns first, and the roles below swap accordingly.
    const bool xPrimary = options.fillAxis != FillAxis::AlongY;
    const std::vector<int>& primFree = xPrimary ? S.columnFree : S.rowFree;
    const std::vector<int>& secFree = xPrimary ? S.rowFree : S.columnFree;
    const std::vector<int>& testPrim = xPrimary ? T.columnCount : T.rowCount;
    const int64_t pSize = xPrimary ? vw : vh, sSize = xPrimary ? vh : vw;
    const int64_t pMax = xPrimary ? maxX : maxY, sMax = xPrimary ? maxY : maxX;
    const bool pHigh = xPrimary ? fromHighX : fromHighY;
    const bool sHigh = xPrimary ? fromHighY : fromHighX;

    // The sheet's running totals, or (for a sheet made some other way) ones
    // made here.
    const std::vector<int64_t>& primPrefix = xPrimary ? S.columnPrefix : S.rowPrefix;
    const std::vector<int64_t>& secPrefix = xPrimary ? S.rowPrefix : S.columnPrefix;
    std::vector<int64_t> ownPc, ownSc;
    // The sheet's totals are used only when both have one more entry than their counts.
    const bool kept = primPrefix.size() == primFree.size() + 1 && secPrefix.size() == secFree.size() + 1;
    if (!kept) {
        UpdatePrefix(ownPc, primFree, 0);
        UpdatePrefix(ownSc, secFree, 0);
    }
    const std::vector<int64_t>& pc = kept ? primPrefix : ownPc;
    const std::vector<int64_t>& sc = kept ? secPrefix : ownSc;
    // Shared across every test in this call, so the row that blocked one offset is tried first at
    // the next.
    int hint = -1;
    const auto hits = [&](int64_t p, int64_t s) {
        return xPrimary
                   ? TestHitsFrom(S.occupancy, T, static_cast<int>(p), static_cast<int>(s), hint)
                   : TestHitsFrom(S.occupancy, T, static_cast<int>(s), static_cast<int>(p), hint);
    };

    // Indices before resume held no fit on an earlier call. Occupancy only grows, so they still
    // hold none.
    for (int64_t t = std::max(resume, 0); t <= pMax - m; ++t) {
        // No later index can beat cutoff. Saving t lets a later call with a looser cutoff continue
        // from here.
        if (t > P) {
            resume = static_cast<int>(t);
            return out;
        }
        // t counts from the gravity side.
        const int64_t p = pHigh ? pMax - t : m + t;
        // The pSize-wide band must hold at least as many free cells as T blocks.
        if (pc[static_cast<size_t>(p + pSize)] - pc[static_cast<size_t>(p)] < T.total) continue;
        bool lacking = false;
        // Each sheet line in the band needs at least as many free cells as the matching test line
        // blocks.
        for (int64_t k = 0; k < pSize && !lacking; ++k)
            lacking = primFree[static_cast<size_t>(p + k)] < testPrim[static_cast<size_t>(k)];
        if (lacking) continue;
        // Only even offsets are tested at first. When one is free, the skipped odd offset before
        // it is checked.
        for (int64_t l = 0; l <= sMax - m; l += 2) {
            const int64_t s = sHigh ? sMax - l : m + l;
            // Same band test along the secondary axis.
            if (sc[static_cast<size_t>(s + sSize)] - sc[static_cast<size_t>(s)] < T.total) continue;
            if (hits(p, s)) continue;
            int64_t takenL = l, takenS = s;
            if (l > 0) {
                // The odd offset skipped on the way, nearer the start side.
                const int64_t s2 = sHigh ? s + 1 : s - 1;
                if (!hits(p, s2)) {
                    takenL = l - 1;
                    takenS = s2;
                }
            }
            out.found = true;
            out.x = static_cast<int>(xPrimary ? p : takenS);
            out.y = static_cast<int>(xPrimary ? takenS : p);
            // Example: t = 3 and takenL = 5 give 300000005.
            out.score = t * kPrimaryStep + takenL;
            // The next call starts again at this index, because other offsets at it may still be
            // free after a stamp.
            resume = static_cast<int>(t);
            return out;
        }
    }
    // Every index is exhausted, and PlaceOnSheet skips this code on this sheet from now on.
    resume = INT_MAX;
    return out;
}

std::pair<double, double> VariantSize(const RasterContext& ctx, uint64_t shapeKey, int code) {
    const RasterVariant& v = ctx.variants.at({shapeKey, code});
    return {v.w, v.h};
}

RasterChoice PlaceOnSheet(SheetRaster& S, uint64_t shapeKey, const std::vector<int>& codes,
                          int preferred, const RasterContext& ctx, const EngineOptions& options) {
    std::vector<int> trial;
    trial.reserve(codes.size() + 1);
    // The preferred code goes first, so its score becomes the cutoff that the others must beat.
    if (preferred >= 0) trial.push_back(preferred);
    for (int c : codes)
        if (c != preferred) trial.push_back(c);

    RasterChoice out;
    int64_t best = 0;
    for (int c : trial) {
        int64_t d = 0;
        if (c != preferred && options.tryStrategy != TryStrategy::NoPenalty) {
            bool axisX = options.fillAxis != FillAxis::AlongY;
            // CrossPenalty penalises the opposite axis.
            if (options.tryStrategy == TryStrategy::CrossPenalty) axisX = !axisX;
            const auto [w, h] = VariantSize(ctx, shapeKey, c);
            // On the X axis a code wider than it is tall is penalised, and on the Y axis one
            // taller than it is wide.
            if ((axisX && h < w) || (!axisX && h > w)) d = kWrongWayPenalty;
        }
        // Per sheet and per shape/code pair, created at 0 and carried across calls by
        // FindRasterPosition.
        int& resume = S.resumeIndex.try_emplace({shapeKey, c}, 0).first->second;
        if (resume == INT_MAX) continue;
        // A penalised code must score under best - d to win, clamped at 0. Until something is
        // found there is no bound.
        const int64_t cutoff = out.found ? std::max<int64_t>(best - d, 0) : kNoCutoff;
        const RasterPosition pos =
            FindRasterPosition(S, ctx.variants.at({shapeKey, c}), ctx, options, cutoff, resume);
        // The strict comparison keeps the earlier code on ties, so the preferred one wins a tie.
        if (pos.found && (!out.found || pos.score + d < best)) {
            best = pos.score + d;
            out = {true, pos.x, pos.y, pos.score, c};
        }
    }
    return out;
}

RasterPassResult RasterPass(NestJob& job, const std::vector<int>& order, const RasterContext& ctx,
                            std::vector<SheetRaster> sheets, const EngineOptions& options,
                            int sheetBase, const std::atomic<bool>* stopFlag, bool reportProgress) {
    RasterPassResult result;
    // The code each shape was last placed with, tried first for its next part.
    std::map<uint64_t, int> preferredCode;
    // A new sheet is the same every time, so what happened on one holds for
    // the rest of the pass.
    std::set<uint64_t> noNewGridSheet;
    // The polygon search result per shape, computed once per pass.
    std::map<uint64_t, SearchResult> polygonOnNewSheet;
    const size_t n = order.size();
    for (size_t k = 0; k < n; ++k) {
        if (stopFlag && stopFlag->load()) break;
        if (reportProgress) {
            // Progress runs from 15 to 55 over the pass. Example: k = n/2 gives 35.
            ReportProgress(job, static_cast<int>(15 + 40.0 * static_cast<double>(k) / n));
            if (job.abort.load()) break;
        }
        const int p = order[k];
        const uint64_t shape = job.parts.at(static_cast<size_t>(p)).shapeKey;
        const std::vector<int>& codes = ctx.codes.at(shape);
        const auto pref = preferredCode.find(shape);
        const int preferred = pref == preferredCode.end() ? -1 : pref->second;

        RasterPlacement rec;
        rec.partIndex = p;
        RasterChoice hit;
        long chosen = -1;
        if (!noNewGridSheet.count(shape)) {
            // First fit: the lowest-index sheet with any position wins.
            for (size_t i = 0; i < sheets.size() && chosen < 0; ++i) {
                hit = PlaceOnSheet(sheets[i], shape, codes, preferred, ctx, options);
                if (hit.found) chosen = static_cast<long>(i);
            }
            if (chosen < 0) {
                SheetRaster fresh = NewSheetRaster(ctx);
                hit = PlaceOnSheet(fresh, shape, codes, preferred, ctx, options);
                if (hit.found) {
                    sheets.push_back(std::move(fresh));
                    chosen = static_cast<long>(sheets.size() - 1);
                } else {
                    noNewGridSheet.insert(shape);
                }
            }
        }
        if (chosen >= 0) {
            SheetRaster& sh = sheets[static_cast<size_t>(chosen)];
            const RasterVariant& v = ctx.variants.at({shape, hit.code});
            // The stamp's origin lies radius cells before the test position on both axes.
            StampBitmap(sh, v.stamp, hit.x - v.radius, hit.y - v.radius, ctx.columns);
            sh.used = true;
            // Grid cells are converted back to sheet units.
            rec.x = hit.x * ctx.cell;
            rec.y = hit.y * ctx.cell;
            rec.orientationKey = hit.code;
        } else {
            // Rounding to whole cells can leave a part that fits the sheet
            // no grid position at all: the exact search gets it a sheet of
            // its own, which later parts may share.
            auto found = polygonOnNewSheet.find(shape);
            if (found == polygonOnNewSheet.end())
                found =
                    polygonOnNewSheet.emplace(shape, PolygonOnNewSheet(job, shape, options)).first;
            const SearchResult& r = found->second;
            if (r.found) {
                // The exact angle and mirroring are mapped to an orientation code so the matching
                // raster stamp can be found.
                const int code = OrientationKeyOf(r.angle, r.mirrored != 0);
                SheetRaster fresh = NewSheetRaster(ctx);
                // The exact position may lie between cells, so the stamp is set at all four
                // neighbouring offsets.
                StampAround(fresh, ctx.variants.at({shape, code}), r.x, r.y, ctx);
                fresh.used = true;
                sheets.push_back(std::move(fresh));
                chosen = static_cast<long>(sheets.size() - 1);
                rec.x = r.x;
                rec.y = r.y;
                rec.orientationKey = code;
            }
        }
        if (chosen >= 0) {
            // Sheet numbers are offset by sheetBase.
            rec.sheet = static_cast<int>(chosen) + sheetBase;
            rec.angle = OrientationAngle(rec.orientationKey);
            rec.mirrored = OrientationMirrored(rec.orientationKey);
            rec.placed = true;
            // The next part of this shape tries this code first.
            preferredCode[shape] = rec.orientationKey;
            ++result.placedCount;
        }
        // Unplaced parts are recorded too, with placed left false.
        result.records.push_back(rec);
    }

    std::vector<double> extent(sheets.size());
    std::vector<char> used(sheets.size());
    for (size_t i = 0; i < sheets.size(); ++i) {
        // Starts from each sheet's own extent, such as one carried over from
        // SheetRasterFromLayout.
        extent[i] = sheets[i].extent;
        used[i] = sheets[i].used ? 1 : 0;
    }
    for (const RasterPlacement& r : result.records) {
        if (!r.placed) continue;
        const size_t i = static_cast<size_t>(r.sheet - sheetBase);
        const RasterVariant& v = ctx.variants.at(
            {job.parts[static_cast<size_t>(r.partIndex)].shapeKey, r.orientationKey});
        // AlongX measures the far x edge, and every other axis measures the far y edge. The margin
        // is taken off.
        const double far = (options.fillAxis == FillAxis::AlongX ? r.x + v.w : r.y + v.h) - job.margin;
        extent[i] = std::max(extent[i], far);
        used[i] = 1;
    }
    int usedSheets = 0;
    double sum = 0.0, last = 0.0;
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (!used[i]) continue;
        ++usedSheets;
        sum += extent[i];
        // The extent of the highest-index used sheet.
        last = extent[i];
    }
    // Each unplaced part outweighs any sheet count, and each sheet outweighs extents. Example: all
    // placed, 2 sheets with extents 800 and 300 give 2e9 + 3e6 + 1100.
    result.fitness = static_cast<double>(n - static_cast<size_t>(result.placedCount)) * 1e12 +
                     usedSheets * 1e9 + last * 1e4 + sum;
    return result;
}

SheetRaster SheetRasterFromLayout(const NestJob& job, const SheetLayout& layout,
                                  const RasterContext& ctx) {
    SheetRaster s = NewSheetRaster(ctx);
    for (const PlacedItem& it : layout.items) {
        // Locked items are skipped, since NewSheetRaster already stamps the container.
        if (it.locked) continue;  // the container obstacle is in every new sheet already
        // Positions are exact, so the stamp is set at all four neighbouring cells.
        StampAround(s, ctx.variants.at({it.shapeKey, it.orientationKey}), it.x, it.y, ctx);
        s.used = true;
        s.extent = std::max(s.extent,
                            (job.options.fillAxis == FillAxis::AlongX ? it.x + it.w : it.y + it.h) - job.margin);
    }
    return s;
}

OrientedRingSet OrientedRings(const NestJob& job, uint64_t shapeKey, int code) {
    OrientedRingSet out;
    // An unknown shape gives an empty set.
    const ShapeRecord* rec = job.FindShape(shapeKey);
    if (!rec) return out;
    const bool mirrored = OrientationMirrored(code);
    const double angle = OrientationAngle(code);
    std::vector<Vertex> all;
    out.rings.reserve(rec->rings.size());
    // Mirror first, then rotate, exactly as the oriented shapes are built, so
    // the box (the reference corner) is the same one.
    for (const Ring& r : rec->rings) {
        out.rings.push_back(RotateRing(mirrored ? MirrorRingX(r) : r, angle));
        all.insert(all.end(), out.rings.back().begin(), out.rings.back().end());
    }
    // With no vertices, w and h keep their defaults.
    if (all.empty()) return out;
    const Box b = BoundingBox(all);
    // Moves the box's minimum corner to the origin.
    for (Ring& r : out.rings) r = TranslateRing(r, -b.minX, -b.minY);
    out.w = b.maxX - b.minX;
    out.h = b.maxY - b.minY;
    return out;
}

RasterBitmap RasteriseRingGroups(const std::vector<Ring>& rings,
                                 const std::vector<std::vector<int>>& groups, double cell, double w,
                                 double h) {
    // The 1e-9 keeps an exact multiple from gaining a cell. Example: w = 10, cell = 2 gives 5
    // columns.
    const double cw = std::ceil(w / cell - 1e-9), ch = std::ceil(h / cell - 1e-9);
    // The caller keeps sizes to what a sheet can hold; this only keeps the
    // conversion defined.
    const int columns = static_cast<int>(std::clamp(std::isnan(cw) ? 1.0 : cw, 1.0, 1e8));
    const int rows = static_cast<int>(std::clamp(std::isnan(ch) ? 1.0 : ch, 1.0, 1e8));
    RasterBitmap b(columns, rows);
    std::vector<Ring> group;
    // Rings listed in one group are filled together in one call, and each group is filled
    // separately. Bad indices are ignored.
    for (const std::vector<int>& g : groups) {
        group.clear();
        for (int i : g)
            if (i >= 0 && static_cast<size_t>(i) < rings.size())
                group.push_back(rings[static_cast<size_t>(i)]);
        FillRingsAtCellCentres(b, group, cell);
    }
    // Every cell the outline crosses is blocked.
    for (const Ring& r : rings)
        for (size_t i = 0; i < r.size(); ++i) {
            const Vertex& a = r[i];
            // The last vertex joins the first to close the ring.
            const Vertex& c = r[(i + 1) % r.size()];
            MarkSegmentCells(b, a.x, a.y, c.x, c.y, cell);
        }
    // Called after every cell is set, so the profile matches the final bitmap.
    ProfileBitmap(b);
    return b;
}

RasterBitmap RasteriseRings(const std::vector<Ring>& rings, double cell, bool fillEachRing,
                            double w, double h) {
    std::vector<std::vector<int>> groups;
    // Either each ring is filled alone, or all rings are filled together as one group.
    if (fillEachRing) {
        for (size_t i = 0; i < rings.size(); ++i) groups.push_back({static_cast<int>(i)});
    } else {
        groups.emplace_back();
        for (size_t i = 0; i < rings.size(); ++i) groups.back().push_back(static_cast<int>(i));
    }
    return RasteriseRingGroups(rings, groups, cell, w, h);
}

}  // namespace qne
