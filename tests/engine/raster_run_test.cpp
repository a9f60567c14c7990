/*
 * Tests the raster placement engine end to end. They cover how BuildRasterContext sizes the grid,
 * the dilation radius and the container obstacle, and check full RunSearch runs in raster mode
 * against the independent layout checker from test support. Further tests cover run modes that
 * keep earlier placements, stopping through the abort request or the progress callback, workers
 * started through an injectable hook, deadline handling, a bit-exact layout fingerprint,
 * PerturbOrder against a reference, and the polygon refinement helpers. The callback and hook read
 * process-wide atomics, so ResetCallback, HookGuard and AbortRequestGuard must be set up before
 * each run that relies on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/portable/fpmath.h"
#include "engine/nfp.h"
#include "engine/orient.h"
#include "engine/raster.h"
#include "engine/run.h"
#include "engine/shapes.h"
#include "tests/support/engine_jobs.h"
#include "tests/support/layout_check.h"

using namespace qne;
using qktest::CheckOptions;
using qktest::Comb;
using qktest::Frame;
using qktest::JobPlan;
using qktest::LayoutValid;
using qktest::LShape;
using qktest::PartBook;
using qktest::PlacedCount;
using qktest::Rect;
using qktest::SamePlacements;
using qktest::ScopedJob;
using qktest::SetContainer;
using qktest::SheetsMatchPlacements;
using qktest::WorkerCountGuard;

namespace {

// ---- seeded jobs ----------------------------------------------------------------

using Kind = qktest::PartKind;

// Raster mode at the given quality, short runs.
void BuildJob(const JobPlan& s, int quality, ScopedJob& job, PartBook& book) {
    // rasterMode 1 is what every raster test here sets before RunSearch, and 0.3 seconds keeps
    // each run short; the shared builder is called only after these fields are set.
    job->rasterMode = 1;
    job->quality = quality;
    job->options.seconds = 0.3;
    qktest::BuildJob(s, *job, book);
}

// ---- callbacks and the worker seam -------------------------------------------------

std::atomic<int> g_calls{0};
// Read by StopWhenTold on whatever thread reports progress, so these counters are atomics;
// ResetCallback is always given 1000 here, a percentage no report in these tests reaches, so only
// the call count ever stops a run.
std::atomic<int> g_stopAtCall{0};
std::atomic<int> g_stopFromPercent{1000};

// Stops at the given call, or at the first report from the given percentage.
int StopWhenTold(int percent) {
    // Call numbers start at 1 after ResetCallback; a 0 return asks the run to stop and 1 lets it
    // go on. With ResetCallback(2, 1000) the first report gets 1 and the second gets 0.
    const int call = ++g_calls;
    return call == g_stopAtCall.load() || percent >= g_stopFromPercent.load() ? 0 : 1;
}

// Must run before a job gets StopWhenTold as its callback, since the counter is global and would
// otherwise carry calls over from an earlier run.
void ResetCallback(int stopAtCall, int stopFromPercent) {
    g_calls = 0;
    g_stopAtCall = stopAtCall;
    g_stopFromPercent = stopFromPercent;
}

std::atomic<int> g_hookCalls{0};
// The value the hook hands back to the engine for each worker; the tests use kRasterWorkerRuns,
// kRasterWorkerStartFails and kRasterWorkerThrows, and the int argument is ignored.
std::atomic<int> g_hookAnswer{kRasterWorkerRuns};

// The tests compare g_hookCalls with the configured worker count, so each engine call to the hook
// is counted once.
int CountingHook(int) {
    ++g_hookCalls;
    return g_hookAnswer.load();
}

// Installs the counting hook for one test.
struct HookGuard {
    // The count is cleared before the hook is installed, so it holds only the calls of runs made
    // while this guard lives.
    explicit HookGuard(int answer) {
        g_hookCalls = 0;
        g_hookAnswer = answer;
        SetRasterWorkerHook(&CountingHook);
    }
    // Uninstalling on scope exit keeps later tests off the counting hook; copies are deleted so
    // two guards cannot both clear it.
    ~HookGuard() { SetRasterWorkerHook(nullptr); }
    HookGuard(const HookGuard&) = delete;
    HookGuard& operator=(const HookGuard&) = delete;
};

// Restores the process-wide abort request.
struct AbortRequestGuard {
    // The abort request is process-wide, so it is cleared in the destructor; otherwise every later
    // RunSearch in the test binary would also see it.
    AbortRequestGuard() { SetAbortRequest(true); }
    ~AbortRequestGuard() { SetAbortRequest(false); }
    AbortRequestGuard(const AbortRequestGuard&) = delete;
    AbortRequestGuard& operator=(const AbortRequestGuard&) = delete;
};

// A job that improvement has something to do with: 24 mixed parts.
void BuildImprovingJob(ScopedJob& job, PartBook& book, int quality) {
    // Fields follow the order listed in the seeded-jobs table below: 24 mixed parts on a 120 × 90
    // sheet, margin 2, gap 1, rotation mode 7, seed 77.
    const JobPlan plan{"improving", Kind::AllKinds, 24, 120, 90, 2, 1, 0, 0, 7, 0, 0, 77};
    BuildJob(plan, quality, job, book);
    // Set after BuildJob so the improvement phase runs; callers then vary tries, seconds and the
    // worker count.
    job->options.improve = 1;
}

// The fitness by the job's own formula over its sheets.
double OwnFitness(const NestJob& job, int orderCount, int placed) {
    // Tests compare bestFitness with this by exact equality, so a run must leave a fitness
    // computed by LayoutFitness over exactly the sheets it ends with.
    return LayoutFitness(job, job.sheets, orderCount, placed);
}

}  // namespace

// ---- the grid ---------------------------------------------------------------------------

TEST(RasterContext, CellSizeFollowsQualityGapAndSheet) {
    // Expected cell sizes are written out per case; with zero gap quality 0 gives 1.0 and quality
    // 2 gives 0.5, and a gap of 0.5 at quality 2 keeps 0.5.
    const struct {
        int quality;
        double gap, w, h, cell;
    } cases[] = {
        {0, 5, 1000, 1000, 5.0 / 6},
        {2, 0.5, 1000, 1000, 0.5},
        {1, 20, 1000, 1000, 2.0},
        {0, 0, 1000, 1000, 1.0},
        {2, 0, 500, 500, 0.5},
        // 0.125 raised to 0.2, then grown nine times by 1.25 to fit 3.2 million cells.
        {1, 1, 3000, 2000, 0.2 * std::pow(1.25, 9)},
        {2, 1.5, 400, 300, 0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " gap " + std::to_string(c.gap));
        ScopedJob job(c.w, c.h, 0, c.gap);
        job->quality = c.quality;
        job->options.rotationMode = RotationMode::None;
        PartBook book;
        book.Add(*job, 1, {Rect(0, 0, 10, 10)});
        RasterContext ctx;
        BuildRasterContext(*job, ctx, {0}, {}, 0);
        EXPECT_NEAR(ctx.cell, c.cell, 1e-12);
        // The 1e-9 keeps exact divisions such as 1000 / 0.5 = 2000 from flooring to 1999 through
        // rounding error.
        EXPECT_EQ(ctx.columns, static_cast<int>(std::floor(c.w / ctx.cell + 1e-9)));
        EXPECT_EQ(ctx.rows, static_cast<int>(std::floor(c.h / ctx.cell + 1e-9)));
        // Cell-count caps indexed by quality. For the 3000 × 2000 case, a cell of 0.2 · 1.25^8 ≈
        // 1.19 gives about 2516 × 1677 ≈ 4.2 million cells, over the 3.2 million cap; 0.2 · 1.25^9
        // ≈ 1.49 gives about 2013 × 1342 ≈ 2.7 million.
        const double most[3] = {2000000, 3200000, 9500000};
        EXPECT_LE(static_cast<double>(ctx.columns) * ctx.rows, most[c.quality]);
    }
    // A margin becomes whole border cells; a tiny sheet keeps four cells a side.
    ScopedJob job(3, 3, 2.1, 0);
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 1, 1)});
    RasterContext ctx;
    BuildRasterContext(*job, ctx, {0}, {}, 0);
    EXPECT_EQ(ctx.columns, 4);
    EXPECT_EQ(ctx.rows, 4);
    EXPECT_EQ(ctx.border, 3);
}

TEST(RasterContext, RadiusKeepsTheGapAcrossEveryDirection) {
    for (int quality = 0; quality <= 2; ++quality) {
        for (double gap : {0.0, 0.3, 1.0, 2.5, 5.0, 7.3, 12.0}) {
            SCOPED_TRACE("quality " + std::to_string(quality) + " gap " + std::to_string(gap));
            ScopedJob job(400, 300, 0, gap);
            job->quality = quality;
            PartBook book;
            book.Add(*job, 1, {qktest::RegularPolygon(40, 12)});
            RasterContext ctx;
            BuildRasterContext(*job, ctx, {0}, {}, 0);
            const double dev = job->FindShape(job->parts[0].shapeKey)->deviation;
            // The gap plus each part's outline deviation, once for each of the two neighbours, in
            // cells; for example a gap of 5, zero deviation and a cell of 1 need 5 cells, so the
            // radius must be at least 6.
            const double cells = (gap + 2 * dev) / ctx.cell;
            // Never less than gap cells plus one, and enough on a diagonal.
            EXPECT_GE(ctx.radius, static_cast<int>(std::ceil(cells - 1e-9)) + 1);
            // The plus-one bound alone can fall short along a diagonal, so the clearance
            // DiscClearance reports for the chosen radius must also cover the needed cells.
            EXPECT_GE(DiscClearance(ctx.radius), cells - 1e-9);
            // Every oriented variant is checked to carry the same radius as the context.
            for (const auto& [key, v] : ctx.variants) EXPECT_EQ(v.radius, ctx.radius);
        }
    }
}

// Set bits in containerBitmap are the obstacle; this test walks every clear cell and checks its
// square geometrically against the container ring.
TEST(RasterContext, ContainerObstacleKeepsItsClearanceFromEveryFreeCell) {
    // A part's cells may take any cell the obstacle leaves free; each such
    // cell must lie inside the container and keep the clearance from its edge.
    const struct {
        int quality;
        double margin, gap;
        int sides;  // 0: an L, whose inner corner points into the free area
        double phase;
    } cases[] = {{0, 5, 5, 0, 0},  {0, 5, 5, 4, 0}, {0, 2, 1, 6, 0.3}, {1, 3, 2, 0, 0},
                 {2, 1, 4, 24, 0}, {0, 0, 0, 4, 0}, {1, 6, 0, 5, 0.7}, {2, 2.5, 0.9, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " margin " +
                     std::to_string(c.margin) + " gap " + std::to_string(c.gap) + " sides " +
                     std::to_string(c.sides));
        ScopedJob job(1000, 1000, c.margin, c.gap);
        job->quality = c.quality;
        const Ring area =
            SetContainer(*job, c.sides ? qktest::RegularPolygon(c.sides, 25, 0, 0, c.phase)
                                       : LShape(50, 45, 20));
        PartBook book;
        book.Add(*job, 1, {Rect(0, 0, 5, 5)});
        RasterContext ctx;
        BuildRasterContext(*job, ctx, {0}, {}, 0);
        ASSERT_TRUE(ctx.hasContainer);
        // The needed distance to the container edge is the larger of the margin and half the gap;
        // for margin 2 and gap 5 that is 2.5.
        const double clearance = std::max(c.margin, c.gap / 2);
        int freeCells = 0;
        for (int y = 0; y < ctx.rows; ++y)
            for (int x = 0; x < ctx.columns; ++x) {
                if (ctx.containerBitmap.Get(x, y)) continue;
                ++freeCells;
                const Ring sq =
                    Rect(x * ctx.cell, y * ctx.cell, (x + 1) * ctx.cell, (y + 1) * ctx.cell);
                for (const Vertex& v : sq)
                    ASSERT_TRUE(qktest::InsideRegion({area}, v))
                        << "cell (" << x << ", " << y << ")";
                const double d = qktest::RegionDistance({sq}, {area});
                ASSERT_GE(d, clearance - 1e-9) << "cell (" << x << ", " << y << ")";
            }
        // Requires a real free area, so a bitmap that blocks everything cannot pass the loop above
        // vacuously.
        EXPECT_GT(freeCells, 500);
    }
}

TEST(RasterContext, CodesFollowTheRotationModeAndMirroring) {
    ScopedJob job(200, 200);
    // With mirroring on, the non-symmetric triangle gets eight codes, each plain code followed by
    // itself plus 36000, while the symmetric triangle gets only the four plain ones.
    job->options.rotationMode = RotationMode::PrincipalAxes;  // the fixed four angles, not the principal one
    job->options.allowMirror = 1;
    PartBook book;
    book.Add(*job, 1, {{{0, 0}, {30, 0}, {0, 20}}});   // not mirror-symmetric
    book.Add(*job, 2, {{{0, 0}, {30, 0}, {15, 20}}});  // symmetric
    book.Add(*job, 3, {{{0, 0}, {30, 0}, {0, 20}}});   // same shape as part 0
    RasterContext ctx;
    BuildRasterContext(*job, ctx, {0, 1, 2}, {}, 0);
    // Codes are keyed by shape, and part 2 shares part 0's shape, so there are two entries for
    // three parts.
    EXPECT_EQ(ctx.codes.size(), 2u);
    EXPECT_EQ(ctx.codes.at(job->parts[0].shapeKey),
              (std::vector<int>{0, 36000, 9000, 45000, 18000, 54000, 27000, 63000}));
    EXPECT_EQ(ctx.codes.at(job->parts[1].shapeKey), (std::vector<int>{0, 9000, 18000, 27000}));
    // Twelve variants: eight for the non-symmetric shape and four for the symmetric one.
    EXPECT_EQ(ctx.variants.size(), 12u);
    // A variant's size is its oriented outline's box.
    const auto [w, h] = VariantSize(ctx, job->parts[0].shapeKey, 9000);
    EXPECT_NEAR(w, 20, 1e-9);
    EXPECT_NEAR(h, 30, 1e-9);
}

// ---- every raster layout passes the independent check ----------------------------------

TEST(RasterRunLayouts, SeededJobsAreValidAtEveryQuality) {
    const std::vector<JobPlan> plans = {
        // name, kind, count, W, H, margin, gap, corner, fill, rotation, mirror, holes, seed
        {"rectangles", Kind::Rectangles, 24, 100, 80, 0, 0, 0, 0, 1, 0, 0, 1},
        {"rectangles gap margin", Kind::Rectangles, 20, 100, 80, 5, 2, 1, 1, 2, 0, 0, 2},
        {"rectangles several sheets", Kind::Rectangles, 30, 60, 50, 0, 0, 3, 0, 7, 0, 0, 3},
        {"L shapes", Kind::LShapes, 14, 100, 90, 0, 1.5, 2, 1, 7, 0, 0, 4},
        {"rectangles principal", Kind::Rectangles, 16, 90, 70, 1, 1, 1, 0, 4, 1, 0, 6},
        {"L shapes mirrored", Kind::LShapes, 14, 90, 80, 4.3, 0, 0, 0, 3, 1, 0, 5},
        {"combs gap mirrored", Kind::Combs, 14, 80, 70, 5, 2, 3, 1, 7, 1, 0, 8},
        {"frames holes on", Kind::Frames, 14, 100, 90, 0, 0, 0, 0, 7, 0, 1, 9},
        {"frames holes on gap", Kind::Frames, 12, 100, 90, 5, 2, 1, 0, 2, 0, 1, 10},
        {"triangles wide gap", Kind::Triangles, 16, 110, 90, 3, 5, 0, 1, 7, 1, 0, 12},
        {"diamonds gap", Kind::Diamonds, 18, 100, 80, 2, 5, 2, 0, 1, 0, 0, 13},
        {"mixed several sheets", Kind::AllKinds, 26, 70, 60, 5, 3, 1, 1, 2, 0, 0, 14},
    };
    for (int quality = 0; quality <= 2; ++quality) {
        for (const JobPlan& s : plans) {
            SCOPED_TRACE(std::string(s.name) + " quality " + std::to_string(quality));
            ScopedJob job;
            PartBook book;
            BuildJob(s, quality, job, book);
            // RunSearch returns how many parts it placed; each plan must place all of its parts at
            // every quality.
            const int placed = RunSearch(*job, RunMode::Fresh);
            EXPECT_EQ(placed, s.count);
            EXPECT_EQ(PlacedCount(*job), placed);
            EXPECT_TRUE(LayoutValid(*job, book));
            EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
            // Exact equality, not near: the stored fitness must come from the final sheets.
            EXPECT_EQ(job->bestFitness, OwnFitness(*job, s.count, placed));
            // A finished fresh run leaves nothing queued and turns its deadline off.
            EXPECT_TRUE(job->pending.empty());
            EXPECT_FALSE(job->deadlineOn);
            for (const SheetLayout& sh : job->sheets)
                for (const PlacedItem& it : sh.items) {
                    // Items carry the part index, which names their placement.
                    ASSERT_GE(it.index, 0);
                    // Each item's part index selects its placement, and the coordinates stored in
                    // both must match exactly.
                    EXPECT_EQ(job->placements[static_cast<size_t>(it.index)].x, it.x);
                    EXPECT_EQ(job->placements[static_cast<size_t>(it.index)].y, it.y);
                }
        }
    }
}

// The gap of 5 at quality 0 sets the diagonal spacing described below; odd seeds use rectangles
// and even seeds mixed kinds, each with corners 0 and 3.
TEST(RasterRunLayouts, DiagonalNeighboursKeepTheGapAtTheCoarsestGrid) {
    // Rectangles at quality 0 with a gap of six cells: corners of
    // neighbours face each other across a diagonal, where a radius of just
    // the gap's cells plus one falls short of the gap.
    for (uint32_t seed : {21u, 22u, 23u, 24u}) {
        for (int corner : {0, 3}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " corner " + std::to_string(corner));
            ScopedJob job;
            PartBook book;
            const JobPlan plan{"corners", seed % 2 ? Kind::Rectangles : Kind::AllKinds,
                               30,        160,
                               120,       0,
                               5,         corner,
                               0,         1,
                               0,         0,
                               seed};
            BuildJob(plan, 0, job, book);
            EXPECT_EQ(RunSearch(*job, RunMode::Fresh), plan.count);
            EXPECT_TRUE(LayoutValid(*job, book));
        }
    }
}

// Each case picks quality, margin, gap, rotation mode and a container: sides 6 gives a hexagon, 4
// a diamond and 0 an L.
TEST(RasterRunLayouts, ContainerLayoutsStayInsideAndKeepTheirClearance) {
    const struct {
        int quality;
        double margin, gap;
        int rotationMode;
        int sides;
    } cases[] = {{0, 2, 1, 7, 6},
                 {1, 3, 2, 2, 6},
                 {2, 1, 4, 7, 6},
                 {1, 6, 0, 1, 6},
                 // A diamond: its edges meet part corners across the diagonal.
                 {0, 5, 5, 1, 4},
                 {0, 5, 2, 7, 4},
                 // An L: its inner corner points into the free area.
                 {0, 5, 5, 7, 0},
                 {2, 2, 1, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " margin " +
                     std::to_string(c.margin) + " gap " + std::to_string(c.gap));
        ScopedJob job(1000, 1000, c.margin, c.gap);
        job->rasterMode = 1;
        job->quality = c.quality;
        job->options.rotationMode = static_cast<RotationMode>(c.rotationMode);
        job->options.seconds = 0.3;
        // A container the parts overfill.
        const Ring area =
            SetContainer(*job, c.sides == 0   ? LShape(110, 95, 45)
                               : c.sides == 4 ? qktest::RegularPolygon(4, 60)
                                              : qktest::RegularPolygon(c.sides, 45, 0, 0, 0.3));
        // SetContainer must register a container shape, whose key every sheet's first item is
        // checked against below.
        ASSERT_NE(job->containerKey, 0u);
        PartBook book;
        // Every third part is an L and the rest are 18 × 11 rectangles; 22 of them overfill the
        // container, so at least two sheets are needed.
        for (int i = 0; i < 22; ++i)
            book.Add(*job, i, {i % 3 ? Rect(0, 0, 18, 11) : LShape(20, 16, 6)});
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 22);
        ASSERT_GE(job->sheets.size(), 2u);
        for (const SheetLayout& s : job->sheets) {
            ASSERT_FALSE(s.items.empty());
            // Each sheet starts with the container as a locked item with index -1, and no other
            // item is locked.
            EXPECT_EQ(s.items[0].shapeKey, job->containerKey);
            EXPECT_TRUE(s.items[0].locked);
            EXPECT_EQ(s.items[0].index, -1);
            for (size_t i = 1; i < s.items.size(); ++i) EXPECT_FALSE(s.items[i].locked);
        }
        CheckOptions opt;
        opt.containerArea = {area};
        // The checker uses the same clearance rule as the context test above: the larger of margin
        // and half the gap.
        opt.containerClearance = std::max(c.margin, c.gap / 2);
        EXPECT_TRUE(LayoutValid(*job, book, opt));
        EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
        EXPECT_EQ(job->bestFitness, OwnFitness(*job, 22, 22));
    }
}

// The usable width is 300 − 2 · 4 = 292, so a 291.9 panel has 0.1 of slack, less than a grid cell
// at any quality here.
TEST(RasterRunLayouts, PanelJustNarrowerThanTheUsableWidthIsPlaced) {
    // 300 mm less 4 mm margins: the grid loses a cell to rounding on each
    // side, so the panel fits only at an exact position.
    const struct {
        int quality, fillAxis, rotationMode;
        double gap;
    } cases[] = {{0, 0, 1, 5}, {0, 1, 7, 5}, {1, 0, 2, 0}, {2, 1, 1, 1}, {2, 0, 7, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality) + " rotation " +
                     std::to_string(c.rotationMode));
        ScopedJob job(300, 200, 4, c.gap);
        job->rasterMode = 1;
        job->quality = c.quality;
        job->options.fillAxis = static_cast<FillAxis>(c.fillAxis);
        job->options.rotationMode = static_cast<RotationMode>(c.rotationMode);
        job->options.seconds = 0.3;
        PartBook book;
        book.Add(*job, 1, {Rect(0, 0, 291.9, 40)});
        for (int i = 0; i < 5; ++i) book.Add(*job, 10 + i, {LShape(40, 30, 9)});
        book.Add(*job, 2, {Rect(0, 0, 291.9, 35)});
        // Seven parts: two panels and five L shapes.
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 7);
        EXPECT_TRUE(LayoutValid(*job, book));
        EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
        // Both panels and the small parts share what sheets they need.
        EXPECT_LE(job->sheets.size(), 2u);
    }
}

// ---- run modes -----------------------------------------------------------------------------

TEST(RasterRunModes, LaterRunsKeepEarlierPartsAndChooseTheirSheets) {
    // mode is cast to RunMode, and lateSheet is the sheet both late parts are expected on: sheet 0
    // for modes 1 and 7, and a new fourth sheet, index 3, for mode 2.
    const struct {
        int mode, quality;
        int lateSheet;
    } cases[] = {{1, 0, 0}, {2, 0, 3}, {7, 1, 0}, {1, 2, 0}, {2, 2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " quality " + std::to_string(c.quality));
        ScopedJob job(100, 100, 1, 1);
        job->rasterMode = 1;
        job->quality = c.quality;
        job->options.rotationMode = static_cast<RotationMode>(7);
        job->options.seconds = 0.3;
        PartBook book;
        // Three parts that cannot share a sheet.
        for (int i = 0; i < 3; ++i) book.Add(*job, i, {Rect(0, 0, 70, 65)});
        ASSERT_EQ(RunSearch(*job, RunMode::Fresh), 3);
        ASSERT_EQ(job->sheets.size(), 3u);
        const std::vector<PartPlacement> before = job->placements;

        book.Add(*job, 3, {Rect(0, 0, 20, 20)});
        book.Add(*job, 4, {LShape(22, 18, 6)});
        // Parts added after a run are queued as pending in the order they were added.
        EXPECT_EQ(job->pending, (std::vector<int>{3, 4}));
        ASSERT_EQ(RunSearch(*job, static_cast<RunMode>(c.mode)), 2);
        for (int p : {3, 4}) {
            EXPECT_EQ(job->placements[p].placed, 1);
            EXPECT_EQ(job->placements[p].sheet, c.lateSheet) << "part " << p;
        }
        // The sheet count grows only when the late parts go to a new sheet.
        EXPECT_EQ(job->sheets.size(), c.lateSheet == 3 ? 4u : 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(job->placements[i].x, before[i].x);
            EXPECT_EQ(job->placements[i].y, before[i].y);
            EXPECT_EQ(job->placements[i].angle, before[i].angle);
            EXPECT_EQ(job->placements[i].sheet, before[i].sheet);
        }
        EXPECT_TRUE(LayoutValid(*job, book));
        EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
        // Nothing pending: nothing happens.
        EXPECT_EQ(RunSearch(*job, RunMode::FillGaps), 0);
        EXPECT_EQ(job->placements[3].sheet, c.lateSheet);
        // A fresh run places everything again from nothing.
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 5);
        EXPECT_TRUE(LayoutValid(*job, book));
    }
}

// The first RunSearch runs without rasterMode, so the polygon engine places these twelve parts;
// rasterMode and quality are switched on only afterwards.
TEST(RasterRunModes, PartsOfAPolygonRunStayPutUnderARasterRun) {
    // The polygon engine leaves its decode's record numbers on the items;
    // the raster run must neither move those parts nor report them wrongly.
    ScopedJob job(100, 100, 2, 1);
    job->options.rotationMode = RotationMode::ZeroNinety;
    PartBook book;
    for (int i = 0; i < 12; ++i)
        book.Add(*job, i, {i % 2 ? Rect(0, 0, 31, 22) : LShape(28, 26, 8)});
    ASSERT_EQ(RunSearch(*job, RunMode::Fresh), 12);
    const std::vector<PartPlacement> before = job->placements;
    job->rasterMode = 1;
    job->quality = 2;
    job->options.seconds = 0.3;
    for (int i = 0; i < 6; ++i) book.Add(*job, 20 + i, {Rect(0, 0, 9, 7)});
    // Only the six small parts added after the first run are pending, so the raster run reports
    // six.
    EXPECT_EQ(RunSearch(*job, RunMode::FillGaps), 6);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(job->placements[i].x, before[i].x) << "part " << i;
        EXPECT_EQ(job->placements[i].y, before[i].y) << "part " << i;
        EXPECT_EQ(job->placements[i].sheet, before[i].sheet) << "part " << i;
    }
    EXPECT_TRUE(LayoutValid(*job, book));
    EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
}

// ---- stopping, workers and time ------------------------------------------------------------

TEST(RasterRunAbort, AbortBeforeTheFirstPassReturnsMinusOneAndTouchesNothing) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ScopedJob job;
        PartBook book;
        BuildImprovingJob(job, book, 1);
        ASSERT_EQ(RunSearch(*job, RunMode::Fresh), 24);
        book.Add(*job, 99, {Rect(0, 0, 5, 5)});
        const std::vector<PartPlacement> before = job->placements;
        const size_t sheets = job->sheets.size();
        const double fitness = job->bestFitness;
        {
            AbortRequestGuard stop;
            // The guard's scope ends right after the call, so the abort request is cleared before
            // the state is inspected.
            EXPECT_EQ(RunSearch(*job, static_cast<RunMode>(mode)), -1);
        }
        EXPECT_EQ(job->sheets.size(), sheets);
        // The aborted run leaves the added part queued and sheets, fitness and placements as they
        // were.
        EXPECT_EQ(job->pending, std::vector<int>{24});
        EXPECT_EQ(job->bestFitness, fitness);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(job->placements[i].x, before[i].x);
            EXPECT_EQ(job->placements[i].sheet, before[i].sheet);
            EXPECT_EQ(job->placements[i].placed, before[i].placed);
        }
        // The callback's stop at the first report does the same.
        ResetCallback(1, 1000);
        // Cleared before installing the callback so the call count starts with this run's reports;
        // ResetCallback(1, …) then stops at the very first one.
        job->reportCounter = 0;
        job->progressCallback = &StopWhenTold;
        EXPECT_EQ(RunSearch(*job, static_cast<RunMode>(mode)), -1);
        EXPECT_EQ(job->sheets.size(), sheets);
        EXPECT_EQ(job->pending, std::vector<int>{24});
    }
}

TEST(RasterRunAbort, StopDuringTheFirstPassKeepsAValidPartialLayout) {
    // Stops at the second or fourth callback call, both inside the first pass, so between 1 and 23
    // parts end up placed.
    for (int stopAt : {2, 4}) {
        SCOPED_TRACE("stop at call " + std::to_string(stopAt));
        ScopedJob job;
        PartBook book;
        BuildImprovingJob(job, book, 2);
        ResetCallback(stopAt, 1000);
        job->progressCallback = &StopWhenTold;
        const int placed = RunSearch(*job, RunMode::Fresh);
        EXPECT_GT(placed, 0);
        EXPECT_LT(placed, 24);
        EXPECT_EQ(PlacedCount(*job), placed);
        // A stop from the callback leaves the job's abort flag set, while the deadline is turned
        // off as on a normal end.
        EXPECT_TRUE(job->abort.load());
        EXPECT_FALSE(job->deadlineOn);
        EXPECT_TRUE(LayoutValid(*job, book));
        EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
        // The fitness must be the partial layout's, counted with the order's 24 parts but only the
        // placed ones.
        EXPECT_EQ(job->bestFitness, OwnFitness(*job, 24, placed));
    }
}

TEST(RasterRunWorkers, OneTryStartsNoWorker) {
    // With 0 or 1 tries the hook is never called, meaning no worker was started.
    for (int tries : {0, 1}) {
        HookGuard hook(kRasterWorkerRuns);
        ScopedJob job;
        PartBook book;
        BuildImprovingJob(job, book, 0);
        job->options.tries = tries;
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 24);
        EXPECT_EQ(g_hookCalls.load(), 0) << "tries " << tries;
        EXPECT_TRUE(LayoutValid(*job, book));
    }
    for (int workers : {1, 2}) {
        WorkerCountGuard count(workers);
        HookGuard hook(kRasterWorkerRuns);
        ScopedJob job;
        PartBook book;
        BuildImprovingJob(job, book, 0);
        job->options.tries = 3;
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 24);
        // With three tries the hook is called once per configured worker.
        EXPECT_EQ(g_hookCalls.load(), workers);
        EXPECT_TRUE(LayoutValid(*job, book));
    }
}

TEST(RasterRunWorkers, WorkersThatFailToStartOrThrowLeaveTheFirstPassLayout) {
    ScopedJob plain;
    PartBook plainBook;
    BuildImprovingJob(plain, plainBook, 0);
    // A baseline with improvement off; any worker failure below must leave exactly this first-pass
    // layout.
    plain->options.improve = 0;
    ASSERT_EQ(RunSearch(*plain, RunMode::Fresh), 24);
    for (int answer : {kRasterWorkerStartFails, kRasterWorkerThrows}) {
        for (int workers : {1, 2}) {
            SCOPED_TRACE("answer " + std::to_string(answer) + " workers " +
                         std::to_string(workers));
            WorkerCountGuard count(workers);
            HookGuard hook(answer);
            ScopedJob job;
            PartBook book;
            BuildImprovingJob(job, book, 0);
            job->options.tries = 50;
            // The huge budget means the improvement phase can only end through the workers
            // themselves, failing at start or throwing.
            job->options.seconds = 1e6;  // only the workers' end could end the phase
            EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 24);
            // The hook is called once per worker, even when it reports a failed start or a throw.
            EXPECT_EQ(g_hookCalls.load(), workers);
            EXPECT_TRUE(SamePlacements(*plain, *job));
        }
    }
}

TEST(RasterRunWorkers, OneOrTwoWorkersGiveTheSameLayoutForTheSortedTries) {
    // Tries 1 and 2 use fixed orders, so whichever worker runs them and
    // whichever finishes first, the lower try wins a tie and the result is
    // the same.
    const auto run = [](int workers, ScopedJob& job, PartBook& book) {
        WorkerCountGuard count(workers);
        BuildImprovingJob(job, book, 0);
        job->options.tries = 3;
        job->options.seconds = 30;
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 24);
    };
    ScopedJob one;
    PartBook bookOne;
    run(1, one, bookOne);
    EXPECT_TRUE(LayoutValid(*one, bookOne));
    for (int rep = 0; rep < 3; ++rep) {
        ScopedJob two;
        PartBook bookTwo;
        run(2, two, bookTwo);
        EXPECT_TRUE(SamePlacements(*one, *two));
    }
    // Equal rectangles: tries 1 and 2 differ from the first pass only in
    // the orientation rule, and tie with it; the first pass keeps the tie.
    const auto equal = [](int workers, int improve, ScopedJob& job, PartBook& book) {
        WorkerCountGuard count(workers);
        job->sheetW = 100;
        job->sheetH = 60;
        job->rasterMode = 1;
        job->quality = 0;
        job->options.rotationMode = RotationMode::ZeroNinety;
        job->options.improve = improve;
        job->options.tries = 3;
        job->options.seconds = 30;
        for (int i = 0; i < 14; ++i) book.Add(*job, i, {Rect(0, 0, 17, 11)});
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 14);
    };
    ScopedJob first;
    PartBook bookFirst;
    // The baseline runs with improvement off, so it is the first-pass layout alone.
    equal(1, 0, first, bookFirst);
    // Two workers are repeated three times to catch results that would depend on which thread
    // finishes first.
    for (int workers : {1, 2, 2, 2}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        ScopedJob e;
        PartBook be;
        equal(workers, 1, e, be);
        EXPECT_TRUE(SamePlacements(*first, *e));
    }
}

TEST(RasterRunWorkers, MoreTriesNeverWorsenTheLayoutAndSomeImproveIt) {
    const auto run = [](int workers, int tries, ScopedJob& job, PartBook& book) {
        WorkerCountGuard count(workers);
        job->sheetW = 120;
        job->sheetH = 90;
        job->margin = 2;
        job->gap = 1;
        job->rasterMode = 1;
        job->quality = 0;
        job->options.rotationMode = static_cast<RotationMode>(7);
        job->options.improve = 1;
        job->options.tries = tries;
        job->options.seconds = 30;
        // A fixed seed gives every run the same 24 L shapes, so the fitness values can be compared
        // across runs.
        std::mt19937 rng(79);
        for (int i = 0; i < 24; ++i) {
            const int w = std::uniform_int_distribution<int>(8, 40)(rng);
            const int h = std::uniform_int_distribution<int>(6, 30)(rng);
            book.Add(*job, i, {LShape(w, h, std::min(w, h) / 3)});
        }
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 24);
        EXPECT_TRUE(LayoutValid(*job, book));
        return job->bestFitness;
    };
    // One worker runs the tries in order, so more tries see all of fewer.
    double last = 1e300;
    std::vector<double> fitness;
    for (int tries : {1, 3, 8}) {
        ScopedJob job;
        PartBook book;
        fitness.push_back(run(1, tries, job, book));
        // Lower fitness is better: with one worker, each larger tries count must not raise it, and
        // 8 tries must beat 1.
        EXPECT_LE(fitness.back(), last) << "tries " << tries;
        last = fitness.back();
    }
    EXPECT_LT(fitness.back(), fitness.front());
    ScopedJob two;
    PartBook bookTwo;
    // Two workers with 8 tries must do at least as well as one try.
    EXPECT_LE(run(2, 8, two, bookTwo), fitness.front());
}

TEST(RasterRunWorkers, StopDuringImprovementReturnsTheBestLayoutSoFar) {
    for (int workers : {1, 2}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        WorkerCountGuard count(workers);
        ScopedJob job;
        PartBook book;
        BuildImprovingJob(job, book, 1);
        job->options.tries = 200;
        job->options.seconds = 1e6;
        // The first pass makes 27 reports (2, 14, one per part, 55), of
        // which the callback hears 9; the tenth call comes from the
        // improvement phase.
        ResetCallback(11, 1000);
        job->progressCallback = &StopWhenTold;
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 24);
        EXPECT_TRUE(job->abort.load());
        EXPECT_FALSE(job->deadlineOn);
        EXPECT_TRUE(LayoutValid(*job, book));
        EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
        // The kept layout must be a complete one with its own fitness, not one abandoned mid-try.
        EXPECT_EQ(job->bestFitness, OwnFitness(*job, 24, 24));
    }
}

TEST(RasterRun, SameJobTwiceGivesTheSameLayout) {
    // One worker keeps the tries in a fixed order, so two identical jobs must end with identical
    // placements.
    WorkerCountGuard count(1);
    ScopedJob a, b;
    PartBook bookA, bookB;
    BuildImprovingJob(a, bookA, 1);
    BuildImprovingJob(b, bookB, 1);
    for (ScopedJob* j : {&a, &b}) {
        (*j)->options.tries = 6;
        (*j)->options.seconds = 30;
        EXPECT_EQ(RunSearch(**j, RunMode::Fresh), 24);
    }
    EXPECT_TRUE(SamePlacements(*a, *b));
    EXPECT_TRUE(LayoutValid(*a, bookA));
}

TEST(RasterRunDeadline, NonFiniteNegativeOrHugeSecondsStillEndNormally) {
    // NaN, infinity, a negative value and 1e300 must all be handled so the run ends, places all
    // parts and leaves the deadline off.
    for (double seconds : {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), -5.0, 1e300}) {
        SCOPED_TRACE("seconds " + std::to_string(seconds));
        ScopedJob job;
        PartBook book;
        BuildImprovingJob(job, book, 1);
        job->options.tries = 3;
        job->options.seconds = seconds;
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 24);
        EXPECT_FALSE(job->deadlineOn);
        EXPECT_TRUE(LayoutValid(*job, book));
    }
}

TEST(RasterRun, SheetWithoutAFiniteSizeTakesNoPart) {
    // An infinite width gives no usable sheet: the part stays unplaced with sheet -1, no sheet is
    // created, and it is not left pending.
    ScopedJob job(std::numeric_limits<double>::infinity(), 100);
    job->rasterMode = 1;
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 10, 10)});
    EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 0);
    EXPECT_EQ(job->placements[0].placed, 0);
    EXPECT_EQ(job->placements[0].sheet, -1);
    EXPECT_TRUE(job->sheets.empty());
    EXPECT_TRUE(job->pending.empty());
}

TEST(RasterRun, LayoutFingerprintIsTheSameOnEveryPlatform) {
    // Stars and framed parts at odd angles, mirrored, with tries and the
    // polygon refinements: the native and the Windows build must agree to
    // the bit.
    const uint64_t want[3] = {0x9349b9a2506b15c9ull, 0x6a3215e03d383a41ull, 0xa1e15fceee5d0fbbull};
    for (int quality = 0; quality <= 2; ++quality) {
        SCOPED_TRACE("quality " + std::to_string(quality));
        WorkerCountGuard count(1);
        ScopedJob job(200, 150, 3, 0.6);
        job->rasterMode = 1;
        job->quality = quality;
        job->options.rotationMode = static_cast<RotationMode>(7);
        job->options.allowMirror = 1;
        job->options.useHoles = 1;
        job->options.improve = 1;
        job->options.tries = 4;
        job->options.seconds = 1e6;
        for (int i = 0; i < 20; ++i) {
            Ring r;
            // Stars of 5 to 11 points whose radii alternate between 8 and 14 plus i mod 5, each
            // turned by 0.1 · i radians.
            const int n = 5 + i % 7;
            for (int k = 0; k < n; ++k) {
                const double a = 2 * 3.14159265358979323846 * k / n + 0.1 * i;
                const double rad = (k % 2 ? 8 : 14) + (i % 5);
                // The engine's own Cos and Sin build the input, so the vertices themselves are
                // identical on every platform.
                r.push_back({rad * Cos(a), rad * Sin(a)});
            }
            std::vector<Ring> rings{r};
            // Parts 0, 6, 12 and 18 get a reversed 12-gon of radius 4 as a hole, which useHoles
            // lets other parts use.
            if (i % 6 == 0)
                rings.push_back(qktest::Reversed(qktest::RegularPolygon(12, 4, 0, 0, 0.05 * i)));
            // AddPartInstance returns a negative value when it rejects a part.
            ASSERT_GE(AddPartInstance(*job, i, rings), 0);
        }
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 20);
        const uint64_t fp = qktest::LayoutFingerprint(*job);
        EXPECT_EQ(fp, want[quality]) << std::hex << "fingerprint 0x" << fp;
    }
}

TEST(RasterRun, DegenerateJobsEndWithAValidLayout) {
    const struct {
        const char* name;
        double w, h, margin, gap;
        int quality;
        int placed;
    } cases[] = {
        {"gap wider than the sheet", 100, 80, 0, 1e6, 0, 6},
        {"gap wider than the sheet, polished", 100, 80, 1, 1e6, 1, 6},
        {"margin wider than the sheet", 100, 80, 1e6, 0, 0, 0},
        {"sheet under four cells", 2.2, 2.5, 0, 0, 0, 24},
        // No grid cell lies on the sheet: each part gets an exact sheet of its own.
        {"sheet under one cell", 1.5, 1.2, 0, 20, 1, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedJob job(c.w, c.h, c.margin, c.gap);
        job->rasterMode = 1;
        job->quality = c.quality;
        job->options.rotationMode = static_cast<RotationMode>(7);
        job->options.seconds = 0.3;
        PartBook book;
        // Sheets under 10 wide get scaled-down versions of the needle and the sliver.
        const bool tiny = c.w < 10;
        // A needle, repeated points, a single point, a sliver, a square.
        book.Add(*job, 1, {{{0, 0}, {tiny ? 1.0 : 30.0, 0}, {tiny ? 0.5 : 15.0, 0}}});
        book.Add(*job, 2, {{{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 1}}});
        book.Add(*job, 3, {{{0.25, 0.25}}});
        // The 1e-9 height makes a sliver with almost no area.
        book.Add(*job, 4, {{{0, 0}, {tiny ? 0.8 : 40.0, 0}, {0, 1e-9}}});
        book.Add(*job, 5, {Rect(0, 0, 0.9, 0.9)});
        book.Add(*job, 6, {Rect(0, 0, 0.7, 0.6)});
        // On a tiny sheet, enough squares to fill its grid several times.
        for (int i = 0; i < c.placed - 6; ++i) book.Add(*job, 10 + i, {Rect(0, 0, 0.8, 0.9)});
        EXPECT_EQ(RunSearch(*job, RunMode::Fresh), c.placed);
        EXPECT_EQ(PlacedCount(*job), c.placed);
        EXPECT_TRUE(LayoutValid(*job, book));
        EXPECT_TRUE(job->pending.empty());
    }
}

// ---- order perturbation ---------------------------------------------------------------------

TEST(RasterPerturbOrder, MatchesTheIndependentReference) {
    // The reference, written from the rule: neighbours of similar size (and
    // never two of no size) swap on a coin; then one short swap.
    const auto unit = [](std::mt19937& g) {
        // Builds a double in [0, 1) from two 32-bit draws: the first supplies the low 21 bits and
        // the second the high 32, over 2^53.
        const uint64_t d1 = g(), d2 = g();
        return static_cast<double>((d2 << 21) + (d1 >> 11)) / 9007199254740992.0;
    };
    const auto below = [](std::mt19937& g, uint32_t n) {
        for (;;) {
            // Multiply-shift draw in [0, n): low words under (2^32 − n) mod n are rejected and
            // drawn again, and the high word is the result; for n = 3 the threshold is 1.
            const uint64_t m = static_cast<uint64_t>(g()) * n;
            if (static_cast<uint32_t>(m) >= (4294967296ull - n) % n)
                return static_cast<int64_t>(m >> 32);
        }
    };
    std::mt19937 shapes(91);
    for (int trial = 0; trial < 60; ++trial) {
        ScopedJob job(500, 500);
        PartBook book;
        const int n = trial % 9;
        for (int i = 0; i < n; ++i) {
            const int kind = std::uniform_int_distribution<int>(0, 3)(shapes);
            // Kinds give sides 10, 10.5, 8 and 9. The 10/10.5 ≈ 0.95 and 8/9 ≈ 0.89 pairs pass the
            // 0.8 ratio test; 8/10 = 0.8 and 8/10.5 ≈ 0.76 do not.
            const double s = kind == 0 ? 10 : kind == 1 ? 10.5 : 6 + kind;
            book.Add(*job, i, {Rect(0, 0, s, s)});
        }
        // Parts of no size at all never swap.
        if (trial % 3 == 0)
            for (PartInstance& p : job->parts) p.sizeKey = 0;
        std::vector<int> order(job->parts.size());
        // The reversed order keeps the input from being sorted; n = trial % 9 also covers empty
        // and single-part orders.
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(order.size() - 1 - i);
        const uint32_t seed = 1000u + static_cast<uint32_t>(trial);
        // Both generators get the same seed, so the reference must draw exactly as PerturbOrder
        // does.
        std::mt19937 g(seed), ref(seed);
        const std::vector<int> got = PerturbOrder(*job, order, g);
        std::vector<int> want = order;
        const auto size = [&](size_t i) {
            return job->parts[static_cast<size_t>(want[i])].sizeKey;
        };
        for (size_t i = 1; i < want.size(); ++i) {
            const double hi = std::max(size(i - 1), size(i)), lo = std::min(size(i - 1), size(i));
            // The coin is drawn only for a qualifying pair, so how many draws are made depends on
            // the sizes. Compared pairs use the order as already swapped so far.
            if (hi > 1e-12 && lo / hi > 0.8 && unit(ref) < 0.5) std::swap(want[i - 1], want[i]);
        }
        if (want.size() > 2 && unit(ref) < 0.7) {
            const int64_t b = below(ref, static_cast<uint32_t>(want.size()));
            // The partner is b shifted by −3 to +3 and clamped into range; for 5 entries, b = 4
            // with +2 clamps to 4 and swaps an entry with itself.
            const int64_t e =
                std::clamp<int64_t>(b + static_cast<int64_t>(std::floor(7 * unit(ref))) - 3, 0,
                                    static_cast<int64_t>(want.size()) - 1);
            std::swap(want[static_cast<size_t>(b)], want[static_cast<size_t>(e)]);
        }
        EXPECT_EQ(got, want) << "trial " << trial;
        // The generators must also end equal, proving the same number of draws was used.
        EXPECT_TRUE(g == ref) << "trial " << trial;
    }
}

// ---- polygon refinements ------------------------------------------------------------------------

namespace {

// Part p unturned at (x, y) on the sheet, in the sheet's items and in the
// placements alike.
void PutItem(NestJob& job, int p, double x, double y, int sheet) {
    // The sheet must already exist in job.sheets. The placement is marked placed on that sheet,
    // and the item carries locked false and index p, so items and placements agree for
    // SheetsMatchPlacements.
    const uint64_t key = job.parts[static_cast<size_t>(p)].shapeKey;
    const OrientedShape& os = GetOrientedShape(job, key, 0);
    job.placements[static_cast<size_t>(p)] = {p, x, y, 0, 0, sheet, 1};
    job.sheets[static_cast<size_t>(sheet)].items.push_back(
        {key, 0, x, y, os.width, os.height, false, p});
}

}  // namespace

TEST(RasterRefine, EmptyLastSheetMovesPartsBackAndDropsTheSheet) {
    ScopedJob job(100, 100);
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    // On a 100 × 100 sheet the 60 × 60 square leaves room for both smaller squares, so all three
    // can share sheet 0.
    book.Add(*job, 0, {Rect(0, 0, 60, 60)});
    book.Add(*job, 1, {Rect(0, 0, 30, 30)});
    book.Add(*job, 2, {Rect(0, 0, 20, 20)});
    job->sheets.resize(2);
    PutItem(*job, 0, 0, 0, 0);
    PutItem(*job, 1, 0, 0, 1);
    PutItem(*job, 2, 40, 0, 1);
    ASSERT_TRUE(LayoutValid(*job, book));

    // Not above the start sheet: untouched.
    EXPECT_EQ(EmptyLastSheet(*job, 1), 0);
    EXPECT_EQ(job->sheets.size(), 2u);

    // Returns how many parts moved: both move to sheet 0 and the empty last sheet is dropped.
    EXPECT_EQ(EmptyLastSheet(*job, 0), 2);
    ASSERT_EQ(job->sheets.size(), 1u);
    EXPECT_EQ(job->sheets[0].items.size(), 3u);
    EXPECT_EQ(job->placements[1].sheet, 0);
    EXPECT_EQ(job->placements[2].sheet, 0);
    EXPECT_TRUE(LayoutValid(*job, book));
    EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));

    // A last sheet holding a part of an earlier run is never emptied.
    job->sheets.emplace_back();
    job->sheets[1].items.push_back(job->sheets[0].items.back());
    // Index -1 marks an item with no part of this run, which keeps the last sheet from being
    // emptied.
    job->sheets[1].items.back().index = -1;
    job->sheets[0].items.pop_back();
    EXPECT_EQ(EmptyLastSheet(*job, 0), 0);
    EXPECT_EQ(job->sheets.size(), 2u);
}

TEST(RasterRefine, EmptyLastSheetKeepsWhatFindsNoPlaceAndNeverEmptiesAContainerSheet) {
    ScopedJob job(100, 100);
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    // The 90 × 90 square leaves a 10-wide strip: the 8 × 8 square fits there, but the 50 × 50 one
    // does not.
    book.Add(*job, 0, {Rect(0, 0, 90, 90)});
    book.Add(*job, 1, {Rect(0, 0, 50, 50)});
    book.Add(*job, 2, {Rect(0, 0, 8, 8)});
    job->sheets.resize(2);
    PutItem(*job, 0, 0, 0, 0);
    PutItem(*job, 1, 0, 0, 1);
    PutItem(*job, 2, 60, 60, 1);
    // The small one moves back; the large one cannot, so the sheet stays.
    EXPECT_EQ(EmptyLastSheet(*job, 0), 1);
    ASSERT_EQ(job->sheets.size(), 2u);
    EXPECT_EQ(job->placements[2].sheet, 0);
    EXPECT_EQ(job->placements[1].sheet, 1);
    EXPECT_EQ(job->sheets[1].items.size(), 1u);
    EXPECT_TRUE(LayoutValid(*job, book));

    // Every container sheet starts with the locked obstacle.
    ScopedJob cjob(1000, 1000);
    cjob->rasterMode = 1;
    cjob->quality = 2;
    cjob->options.rotationMode = RotationMode::None;
    cjob->options.seconds = 0.3;
    SetContainer(*cjob, Rect(0, 0, 60, 40));
    PartBook cbook;
    for (int i = 0; i < 5; ++i) cbook.Add(*cjob, i, {Rect(0, 0, 25, 15)});
    ASSERT_EQ(RunSearch(*cjob, RunMode::Fresh), 5);
    // The five 25 × 15 parts take at least two container sheets; EmptyLastSheet must move nothing
    // and keep the count.
    const size_t sheets = cjob->sheets.size();
    ASSERT_GE(sheets, 2u);
    EXPECT_EQ(EmptyLastSheet(*cjob, 0), 0);
    EXPECT_EQ(cjob->sheets.size(), sheets);
}

TEST(RasterRefine, RetryUnplacedPartUsesOnlyTheExistingSheets) {
    ScopedJob job(100, 100);
    job->options.rotationMode = RotationMode::ZeroNinety;
    PartBook book;
    // The 100 × 70 part leaves a 100 × 30 strip: 90 × 25 fits, while 90 × 40 fits neither upright
    // nor turned.
    book.Add(*job, 0, {Rect(0, 0, 100, 70)});
    book.Add(*job, 1, {Rect(0, 0, 90, 25)});
    book.Add(*job, 2, {Rect(0, 0, 90, 40)});
    const OrientedShape& os = GetOrientedShape(*job, job->parts[0].shapeKey, 0);
    job->sheets.resize(1);
    job->sheets[0].items.push_back(
        {job->parts[0].shapeKey, 0, 0, 0, os.width, os.height, false, 0});
    job->placements[0] = {0, 0, 0, 0, 0, 0, 1};
    // The call gives the part, the start sheet and the allowed angles. It returns the sheet used
    // or -1, and a failure adds no sheet and leaves the part unplaced.
    EXPECT_EQ(RetryUnplacedPart(*job, 2, 0, {0, 90}), -1);
    EXPECT_EQ(job->sheets.size(), 1u);
    EXPECT_EQ(job->placements[2].placed, 0);
    EXPECT_EQ(RetryUnplacedPart(*job, 1, 0, {0, 90}), 0);
    EXPECT_EQ(job->placements[1].sheet, 0);
    // The new item carries the part's index, so it names its placement like every other item.
    EXPECT_EQ(job->sheets[0].items.back().index, 1);
    EXPECT_TRUE(LayoutValid(*job, book));
    EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
}

TEST(RasterRefine, RepackSlidesPartsTowardsTheCornerAndReportsThem) {
    ScopedJob job(100, 100, 2, 1);
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    for (int i = 0; i < 3; ++i) book.Add(*job, i, {Rect(0, 0, 20, 20)});
    job->sheets.resize(1);
    for (int i = 0; i < 3; ++i) {
        const OrientedShape& os = GetOrientedShape(*job, job->parts[i].shapeKey, 0);
        job->sheets[0].items.push_back(
            {job->parts[i].shapeKey, 0, 10.0 + 25 * i, 50, os.width, os.height, false, i});
        job->placements[i] = {i, 10.0 + 25 * i, 50, 0, 0, 0, 1};
    }
    RepackSheets(*job, 0, 0.5);
    EXPECT_FALSE(job->deadlineOn);
    double lowest = 1e300;
    for (const PartPlacement& p : job->placements) lowest = std::min(lowest, p.y);
    // With a margin of 2, sliding down brings the lowest part onto the bottom margin at y = 2.
    EXPECT_NEAR(lowest, 2.0, 1e-6);
    EXPECT_TRUE(LayoutValid(*job, book));
    EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
}
