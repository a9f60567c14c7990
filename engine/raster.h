// The raster engine: parts, sheets and the container as occupancy bitmaps
// of square cells, a placement pass over them, and the driver that runs one
// pass largest first, further passes on worker threads, and the polygon
// refinements of the winner.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "engine/portable/geometry.h"
#include "engine/job.h"

namespace qne {

// ---- bitmaps ---------------------------------------------------------------

// Cell (x, y) is bit x % 64 of word x / 64 of row y; 1 = occupied. Each row
// has one spare word, so a shifted read of the next word stays in the row.
struct RasterBitmap {
    int columns = 0;
    int rows = 0;
    int wordsPerRow = 1;
    std::vector<uint64_t> bits;
    // The profile: filled only by ProfileBitmap.
    std::vector<int> rowCount;
    std::vector<int> columnCount;
    std::vector<std::pair<int, int>> rowSpan;  // first and last non-zero word; (1, 0) when none
    int64_t total = 0;

    RasterBitmap() = default;
    RasterBitmap(int columns, int rows);

    uint64_t* Row(int y) { return bits.data() + static_cast<size_t>(y) * wordsPerRow; }
    const uint64_t* Row(int y) const { return bits.data() + static_cast<size_t>(y) * wordsPerRow; }
    // Cells outside the bitmap read as free and ignore a set.
    bool Get(int64_t x, int64_t y) const;
    void Set(int64_t x, int64_t y);
};

// Calls put(destination word, bits) for every word that source row `src`
// (sw words) shifted right by dx lands in, left to right; words left of
// column 0 are never produced, and a false from put ends the row.
template <typename Put>
void ShiftRow(const uint64_t* src, int64_t sw, int64_t dx, Put&& put) {
    if (dx >= 0) {
        const int64_t w = dx / 64;
        const int b = static_cast<int>(dx % 64);
        uint64_t carry = 0;
        int64_t g = 0;
        for (; g < sw; ++g) {
            if (!put(w + g, b == 0 ? src[g] : (src[g] << b) | carry)) return;
            if (b != 0) carry = src[g] >> (64 - b);
        }
        if (carry != 0) put(w + g, carry);
    } else {
        const int64_t e = -dx / 64;
        const int b = static_cast<int>(-dx % 64);
        for (int64_t j = e; j < sw; ++j) {
            uint64_t v = src[j] >> b;
            if (b != 0 && j + 1 < sw) v |= src[j + 1] << (64 - b);
            if (!put(j - e, v)) return;
        }
    }
}

void ProfileBitmap(RasterBitmap& b);
void MarkSegmentCells(RasterBitmap& b, double x0, double y0, double x1, double y1, double cell);
void FillRingsAtCellCentres(RasterBitmap& b, const std::vector<Ring>& rings, double cell);
void OrShifted(const RasterBitmap& source, RasterBitmap& destination, int dx, int dy);
RasterBitmap DilateBitmap(const RasterBitmap& source, int r);
// Half-width in cells of the dilation disc of radius r at row offset dy.
int DiscHalfWidth(int r, int dy);
// Smallest distance, in cells, between a point of a cell and a point of any
// cell whose offset from it lies outside the disc of radius r.
double DiscClearance(int r);

// ---- placement pass ----------------------------------------------------------

using RasterVariantKey = std::pair<uint64_t, int>;  // shape key, orientation key

struct RasterVariant {
    double w = 0.0;
    double h = 0.0;
    int radius = 0;
    RasterBitmap test;   // with profile; box corner at cell (0, 0)
    RasterBitmap stamp;  // test grown by radius; its cell (radius, radius) is test's (0, 0)
};

struct RasterContext {
    double cell = 1.0;
    int columns = 4;
    int rows = 4;
    int border = 0;
    int radius = 0;
    std::map<RasterVariantKey, RasterVariant> variants;
    std::map<uint64_t, std::vector<int>> codes;
    RasterBitmap containerBitmap;
    bool hasContainer = false;
    // Cells that lie on the sheet itself; fewer than the grid only on a
    // sheet under four cells a side. -1: the whole grid.
    int sheetColumns = -1;
    int sheetRows = -1;
};

struct SheetRaster {
    RasterBitmap occupancy;
    std::vector<int> rowFree;
    std::vector<int> columnFree;
    // Running totals of rowFree and columnFree (entry i: the first i rows or
    // columns), kept by NewSheetRaster and StampBitmap for the position scan.
    std::vector<int64_t> rowPrefix;
    std::vector<int64_t> columnPrefix;
    int64_t freeTotal = 0;
    double extent = 0.0;
    bool used = false;
    std::map<RasterVariantKey, int> resumeIndex;  // INT_MAX: fits nowhere here any more
};

struct RasterPlacement {
    int partIndex = 0;
    int sheet = -1;
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
    bool mirrored = false;
    bool placed = false;
    int orientationKey = 0;
};

struct RasterPassResult {
    std::vector<RasterPlacement> records;
    double fitness = 1e300;
    int placedCount = 0;
    int tryIndex = 0;
};

struct RasterPosition {
    bool found = false;
    int x = 0;
    int y = 0;
    int64_t score = 0;
};

struct RasterChoice {
    bool found = false;
    int x = 0;
    int y = 0;
    int64_t score = 0;
    int code = 0;
};

struct OrientedRingSet {
    std::vector<Ring> rings;
    double w = 0.0;
    double h = 0.0;
};

// Places the order on the sheets, opening new ones as needed. Reads the job's
// parts, shapes, margin and (for a part no grid sheet takes) its polygon
// search; reports progress only when asked.
RasterPassResult RasterPass(NestJob& job, const std::vector<int>& order,
                            const RasterContext& context, std::vector<SheetRaster> sheets,
                            const EngineOptions& options, int sheetBase,
                            const std::atomic<bool>* stopFlag, bool reportProgress);
RasterChoice PlaceOnSheet(SheetRaster& sheet, uint64_t shapeKey, const std::vector<int>& codes,
                          int preferred, const RasterContext& context,
                          const EngineOptions& options);
RasterPosition FindRasterPosition(const SheetRaster& sheet, const RasterVariant& variant,
                                  const RasterContext& context, const EngineOptions& options,
                                  int64_t cutoff, int& resume);
SheetRaster NewSheetRaster(const RasterContext& context);
SheetRaster SheetRasterFromLayout(const NestJob& job, const SheetLayout& layout,
                                  const RasterContext& context);
void StampBitmap(SheetRaster& sheet, const RasterBitmap& b, int dx, int dy, int columnLimit);
bool TestHits(const RasterBitmap& occupancy, const RasterBitmap& test, int x, int y);
OrientedRingSet OrientedRings(const NestJob& job, uint64_t shapeKey, int code);
RasterBitmap RasteriseRings(const std::vector<Ring>& rings, double cell, bool fillEachRing,
                            double w, double h);
// Each group of ring indexes filled together by the even-odd rule (groups
// ORed), then every edge of every ring marked.
RasterBitmap RasteriseRingGroups(const std::vector<Ring>& rings,
                                 const std::vector<std::vector<int>>& groups, double cell, double w,
                                 double h);
std::pair<double, double> VariantSize(const RasterContext& context, uint64_t shapeKey, int code);

// ---- driver ------------------------------------------------------------------

// The number of parts placed, 0 when nothing is pending, -1 when stopped
// before the first pass (the job is then left as it was).
int RunRasterEngine(NestJob& job, RunMode runMode);
// The grid, radius, codes, variants and container obstacle for the given
// parts and the existing sheets from startSheet on; the sheet's size must be
// finite.
void BuildRasterContext(NestJob& job, RasterContext& context, const std::vector<int>& parts,
                        const std::vector<SheetLayout>& sheets, int startSheet);
void BuildRasterVariant(NestJob& job, RasterContext& context, uint64_t shapeKey, int code);
std::vector<int> PerturbOrder(const NestJob& job, const std::vector<int>& order,
                              std::mt19937& generator);
void RepackSheets(NestJob& job, int startSheet, double seconds);
int RetryUnplacedPart(NestJob& job, int partIndex, int startSheet,
                      const std::vector<double>& angles);
int EmptyLastSheet(NestJob& job, int startSheet);

// Test seam for the worker threads: asked once per worker, on the driver's
// thread, before the worker is started.
enum RasterWorkerStart {
    kRasterWorkerRuns = 0,
    kRasterWorkerStartFails = 1,
    kRasterWorkerThrows = 2
};
using RasterWorkerHook = int (*)(int workerIndex);
void SetRasterWorkerHook(RasterWorkerHook hook);

}  // namespace qne
