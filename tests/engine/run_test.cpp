/*
 * Checks the run driver end to end: RunSearch on seeded jobs, repeat runs, one versus two workers,
 * the run modes, stopping through the progress callback, the compaction deadline, tries that never
 * improve, order mutation against fixed reference numbers, and compaction of decoded or strewn
 * layouts. Each test builds a job through ScopedJob and PartBook, runs either RunSearch or a
 * lower-level call (DecodeOrder, CompactLayout, CompactSheet, MutateOrder, CompactOrderLess), and
 * then checks the result with the support checkers such as LayoutValid, SheetsMatchPlacements and
 * SamePlacements. The progress callbacks are plain functions, so their state lives in globals that
 * persist between tests. Each test resets that state itself before it installs a callback.
 */
#include "engine/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/orient.h"
#include "engine/shapes.h"
#include "tests/support/engine_jobs.h"
#include "tests/support/layout_check.h"

using namespace qne;
using qktest::Comb;
using qktest::Frame;
using qktest::LayoutValid;
using qktest::LShape;
using qktest::PartBook;
using qktest::PlacedCount;
using qktest::PlacementsOf;
using qktest::Rect;
using qktest::ReferenceScore;
using qktest::SamePlacements;
using qktest::ScopedJob;
using qktest::SheetsMatchPlacements;
using qktest::WorkerCountGuard;

namespace {

// ---- seeded jobs -----------------------------------------------------------

using Kind = qktest::PartKind;

// A seeded job with the run's own options, and the least number of sheets
// its layout takes.
struct RunPlan {
    // improve and tries go into the job's options through BuildJob below; minSheets is only a
    // lower bound on the sheet count after the run.
    qktest::JobPlan job;
    int improve, tries;
    size_t minSheets = 1;
};

// Sets the plan's improve and tries and a fixed 30-second limit, then hands the seeded part list
// to the support BuildJob, which fills both the job and the book the checker uses.
void BuildJob(const RunPlan& s, ScopedJob& job, PartBook& book) {
    job->options.improve = s.improve;
    job->options.tries = s.tries;
    job->options.seconds = 30;
    qktest::BuildJob(s.job, *job, book);
}

// Callback state for the tests below: a plain function cannot capture.
std::atomic<int> g_calls{0};
// The 1-based call on which StopAtCall answers 0. With 0 it never stops, because the
// pre-incremented counter starts at 1.
std::atomic<int> g_stopAtCall{0};
// Every percent the callback heard, in order. The abort tests compare this log as a whole.
std::vector<int> g_log;

// Logs first and counts second, so the call that stops the run is in the log as well. With a stop
// at 2, the first call returns 1 and the second returns 0.
int StopAtCall(int percent) {
    g_log.push_back(percent);
    return ++g_calls == g_stopAtCall.load() ? 0 : 1;
}

// Must run before each RunSearch that uses StopAtCall, because the counter and the log carry over
// from earlier tests.
void ResetCallback(int stopAt) {
    g_calls = 0;
    g_stopAtCall = stopAt;
    g_log.clear();
}

// The job whose deadline WatchDeadline reads; while it is null the callback only returns 1.
NestJob* g_watched = nullptr;
// Steady-clock nanoseconds taken just before the watched run.
int64_t g_runStart = 0;
// Counts the 99 reports whose deadline is not later than g_runStart.
std::atomic<int> g_badDeadline{0};
// Counts the 99 reports made while the deadline was switched on.
std::atomic<int> g_deadlineSeen{0};

// Looks at the deadline while the compaction runs (it reports 99).
int WatchDeadline(int percent) {
    // Only reports of 99 made while deadlineOn is set are looked at. A deadline at or before the
    // run's start counts as bad.
    if (percent == 99 && g_watched && g_watched->deadlineOn) {
        ++g_deadlineSeen;
        if (g_watched->deadline <= g_runStart) ++g_badDeadline;
    }
    // Always 1, so this callback never stops a run.
    return 1;
}

}  // namespace

// ---- every layout a run produces passes the independent check ----------------

TEST(RunDriverLayouts, SeededJobsAreValid) {
    // Each plan covers one part kind and its options. The kinds with several sheets set minSheets
    // to 3, and the last three plans turn improvement on with 3 tries.
    const std::vector<RunPlan> plans = {
        // {name, kind, count, W, H, margin, gap, corner, fill, rot, mirror, holes, seed}, improve,
        // tries, least sheets
        {{"rectangles", Kind::Rectangles, 24, 100, 80, 0, 0, 0, 0, 1, 0, 0, 1}, 0, 4},
        {{"rectangles gap margin", Kind::Rectangles, 20, 100, 80, 5, 2, 1, 1, 2, 0, 0, 2}, 0, 4},
        {{"rectangles several sheets", Kind::Rectangles, 30, 60, 50, 0, 0, 3, 0, 7, 0, 0, 3}, 0, 4, 3},
        {{"L shapes", Kind::LShapes, 16, 100, 90, 0, 0, 2, 1, 7, 0, 0, 4}, 0, 4},
        {{"L shapes mirrored", Kind::LShapes, 14, 90, 80, 5, 0, 0, 0, 3, 1, 0, 5}, 0, 4},
        {{"L shapes gap", Kind::LShapes, 12, 100, 80, 0, 2, 1, 0, 2, 1, 0, 6}, 0, 4},
        {{"combs", Kind::Combs, 16, 80, 70, 0, 0, 0, 1, 3, 0, 0, 7}, 0, 4},
        {{"combs gap mirrored", Kind::Combs, 14, 80, 70, 5, 2, 3, 1, 7, 1, 0, 8}, 0, 4},
        {{"frames holes on", Kind::Frames, 14, 100, 90, 0, 0, 0, 0, 7, 0, 1, 9}, 0, 4},
        {{"frames holes off", Kind::Frames, 14, 100, 90, 0, 0, 2, 1, 7, 0, 0, 9}, 0, 4},
        {{"frames holes on gap", Kind::Frames, 12, 100, 90, 5, 2, 1, 0, 2, 0, 1, 10}, 0, 4},
        {{"mixed", Kind::Mixed, 20, 100, 80, 0, 0, 3, 0, 7, 1, 1, 11}, 0, 4},
        {{"mixed several sheets", Kind::Mixed, 26, 70, 60, 5, 0, 1, 1, 2, 0, 0, 12}, 0, 4, 3},
        {{"mixed gap improve", Kind::Mixed, 14, 90, 80, 0, 2, 2, 0, 7, 1, 0, 13}, 1, 3},
        {{"rectangles improve", Kind::Rectangles, 18, 70, 60, 5, 0, 0, 1, 3, 0, 0, 14}, 1, 3},
        {{"L improve mirrored", Kind::LShapes, 12, 80, 70, 0, 0, 3, 1, 1, 1, 0, 15}, 1, 3},
    };
    for (const RunPlan& s : plans) {
        SCOPED_TRACE(s.job.name);
        ScopedJob job;
        PartBook book;
        BuildJob(s, job, book);
        // RunSearch returns the number of parts it placed, which must equal the plan's count and
        // the number of placed records.
        const int placed = RunSearch(*job, RunMode::Fresh);
        EXPECT_EQ(placed, s.job.count);
        EXPECT_EQ(PlacedCount(*job), placed);
        EXPECT_TRUE(LayoutValid(*job, book));
        EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
        // The kept best fitness must be the fitness recomputed from the sheets that were written
        // back, not a value left over from an earlier stage.
        EXPECT_EQ(job->bestFitness, LayoutFitness(*job, job->sheets, s.job.count, placed));
        // After a normal end nothing is pending and the deadline is switched off again.
        EXPECT_TRUE(job->pending.empty());
        EXPECT_FALSE(job->deadlineOn);
        EXPECT_GE(job->sheets.size(), s.minSheets);
        // Only frames with holes on are checked for real nesting.
        if (s.job.kind == Kind::Frames && s.job.useHoles) {
            // Some part sits in a frame's hole (the holes are really used).
            int nested = 0;
            for (size_t i = 0; i < job->placements.size(); ++i) {
                const PartPlacement& p = job->placements[i];
                // A part with a single ring has no hole to hold anything.
                if (book.Rings(static_cast<int>(i)).size() == 1) continue;
                const auto frame = qktest::PlaceRings(book.Rings(static_cast<int>(i)), p.angle,
                                                           p.mirrored != 0, p.x, p.y);
                for (size_t j = 0; j < job->placements.size(); ++j) {
                    const PartPlacement& q = job->placements[j];
                    if (j == i || q.sheet != p.sheet) continue;
                    const auto part = qktest::PlaceRings(book.Rings(static_cast<int>(j)),
                                                              q.angle, q.mirrored != 0, q.x, q.y);
                    // frame[1] is taken as the placed hole ring. A part counts once for each frame
                    // on its sheet whose hole contains the part's deep point.
                    nested += qktest::InsideRegion({frame[1]}, qktest::DeepPoint(part));
                }
            }
            EXPECT_GT(nested, 0);
        }
    }
}

// ---- reproducibility ------------------------------------------------------------

namespace {

// 22 mixed parts with mirroring, improvement on, 6 tries and seed 99; both reproducibility runs
// use this plan.
RunPlan ImprovingPlan() {
    return {{"improving", Kind::Mixed, 22, 80, 70, 0, 0, 0, 0, 7, 1, 0, 99}, 1, 6};
}

}  // namespace

TEST(RunDriver, SameSeedAndOptionsGiveTheSameLayout) {
    // Two jobs are built from the same plan and run apart, so any hidden shared state would make
    // their layouts differ.
    ScopedJob a, b;
    PartBook bookA, bookB;
    BuildJob(ImprovingPlan(), a, bookA);
    BuildJob(ImprovingPlan(), b, bookB);
    EXPECT_EQ(RunSearch(*a, RunMode::Fresh), 22);
    EXPECT_EQ(RunSearch(*b, RunMode::Fresh), 22);
    EXPECT_TRUE(SamePlacements(*a, *b));
    EXPECT_TRUE(LayoutValid(*a, bookA));
    // The generator is not reseeded: the next run goes on from where this
    // one left it, in both jobs alike.
    EXPECT_TRUE(a->rng == b->rng);
}

// One worker or two: same layout. Two jobs between them take every
// parallel path: many small parts on one sheet (the run thread's own
// searches, with prefetch and blocks of hundreds of candidates, and its
// compaction), and parts over three sheets with two angles, mirrored too
// (the decoder's pass over sheet and variant pairs, the variant pass on a new
// sheet, compaction of several sheets).
TEST(RunDriverParallel, OneOrTwoWorkersGiveTheSameLayout) {
    struct Setup {
        double w, h;
        int rotationMode, allowMirror, count;
        size_t minSheets;
        // The shapes handed out to parts in turn; each entry is the ring list of one part.
        std::vector<std::vector<Ring>> palette;
    };
    const std::vector<Setup> setups = {
        {100,
         100,
         3,
         0,
         50,
         1,
         {{Rect(0, 0, 6, 4)},
          {Rect(0, 0, 5, 5)},
          {Rect(0, 0, 7, 3)},
          {LShape(8, 7, 3)},
          {{{0, 0}, {6, 0}, {0, 5}}}}},
        {50,
         45,
         2,
         1,
         60,
         3,
         {{Rect(0, 0, 12, 8)},
          {Rect(0, 0, 9, 9)},
          {Rect(0, 0, 14, 5)},
          {Rect(0, 0, 6, 10)},
          {LShape(14, 12, 4)},
          {{{0, 0}, {12, 0}, {0, 9}}}}},
    };
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.count);
        // The guard holds the worker count for this one run. Everything else about the job is
        // identical between the two calls.
        const auto run = [&](int workers, ScopedJob& job, PartBook& book) {
            WorkerCountGuard guard(workers);
            job->sheetW = s.w;
            job->sheetH = s.h;
            job->options.rotationMode = static_cast<RotationMode>(s.rotationMode);
            job->options.allowMirror = s.allowMirror;
            job->options.improve = 1;
            job->options.tries = 2;
            job->options.seconds = 30;
            for (int i = 0; i < s.count; ++i)
                book.Add(*job, i, s.palette[static_cast<size_t>(i * 7) % s.palette.size()]);
            EXPECT_EQ(RunSearch(*job, RunMode::Fresh), s.count);
        };
        ScopedJob one, two;
        PartBook bookOne, bookTwo;
        run(1, one, bookOne);
        run(2, two, bookTwo);
        EXPECT_GE(one->sheets.size(), s.minSheets);
        // At least 8 items on the first sheet, so the setups really exercise the
        // many-parts-per-sheet searches.
        EXPECT_GE(one->sheets[0].items.size(), 8u);
        EXPECT_TRUE(SamePlacements(*one, *two));
        EXPECT_TRUE(LayoutValid(*two, bookTwo));
    }
}

// ---- run modes -----------------------------------------------------------------

TEST(RunDriverModes, LaterRunsKeepEarlierPartsAndChooseTheirSheets) {
    struct Case {
        int mode;
        int smallSheet;  // where the late part goes
    };
    // The modes 1, 2, 7 and -1 are cast straight to RunMode. Only mode 2 expects the late part on
    // a new fourth sheet; the others expect sheet 0.
    for (const Case& c : {Case{1, 0}, Case{2, 3}, Case{7, 0}, Case{-1, 0}}) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ScopedJob job(100, 100);
        job->options.rotationMode = static_cast<RotationMode>(7);
        PartBook book;
        // Three parts that cannot share a sheet.
        for (int i = 0; i < 3; ++i) book.Add(*job, i, {Rect(0, 0, 70, 65)});
        ASSERT_EQ(RunSearch(*job, RunMode::Fresh), 3);
        ASSERT_EQ(job->sheets.size(), 3u);
        const std::vector<PartPlacement> before = job->placements;
        const std::vector<SheetLayout> sheetsBefore = job->sheets;

        // Adding a part after a run puts its index into pending; the next run works only on that
        // list.
        book.Add(*job, 3, {Rect(0, 0, 20, 20)});
        EXPECT_EQ(job->pending, std::vector<int>{3});
        ASSERT_EQ(RunSearch(*job, static_cast<RunMode>(c.mode)), 1);
        const PartPlacement& late = job->placements[3];
        EXPECT_EQ(late.placed, 1);
        EXPECT_EQ(late.sheet, c.smallSheet);
        // The sheet count grows to 4 only when the late part opens a sheet of its own.
        EXPECT_EQ(job->sheets.size(), c.smallSheet == 3 ? 4u : 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(job->placements[i].x, before[i].x);
            EXPECT_EQ(job->placements[i].y, before[i].y);
            EXPECT_EQ(job->placements[i].angle, before[i].angle);
            EXPECT_EQ(job->placements[i].sheet, before[i].sheet);
            // Earlier sheets keep their parts where they were.
            EXPECT_EQ(job->sheets[i].items[0].x, sheetsBefore[i].items[0].x);
            EXPECT_EQ(job->sheets[i].items[0].y, sheetsBefore[i].items[0].y);
        }
        EXPECT_TRUE(LayoutValid(*job, book));
        EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
        // Only the late part was in this run's order.
        EXPECT_EQ(job->bestFitness, LayoutFitness(*job, job->sheets, 1, 1));
        // Nothing pending: nothing happens.
        EXPECT_EQ(RunSearch(*job, RunMode::FillGaps), 0);
        EXPECT_EQ(job->placements[3].sheet, c.smallSheet);
    }
}

TEST(RunDriverModes, LateSmallPartGoesBackToTheFirstSheetWhenItFits) {
    ScopedJob job(100, 100, 2, 1);
    job->options.rotationMode = RotationMode::ZeroNinety;
    PartBook book;
    // Twelve frames whose widths cycle through 30, 31 and 32 fill at least two sheets.
    for (int i = 0; i < 12; ++i) book.Add(*job, i, qktest::Frame(30 + i % 3, 28, 5));
    ASSERT_EQ(RunSearch(*job, RunMode::Fresh), 12);
    const size_t sheets = job->sheets.size();
    ASSERT_GE(sheets, 2u);
    const std::vector<PartPlacement> before = job->placements;
    // A 4 by 4 part added late must go back to sheet 0 without opening a sheet and without moving
    // any of the twelve earlier parts.
    book.Add(*job, 12, {Rect(0, 0, 4, 4)});
    ASSERT_EQ(RunSearch(*job, RunMode::FillGaps), 1);
    EXPECT_EQ(job->placements[12].sheet, 0);
    EXPECT_EQ(job->sheets.size(), sheets);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(job->placements[i].x, before[i].x);
        EXPECT_EQ(job->placements[i].y, before[i].y);
        EXPECT_EQ(job->placements[i].sheet, before[i].sheet);
    }
    EXPECT_TRUE(LayoutValid(*job, book));
}

// ---- stopping a run --------------------------------------------------------------

namespace {

// Eight rectangles of falling size, so the run's size order is the index
// order and "the first k parts" are parts 0 … k-1.
void AddFallingRectangles(ScopedJob& job, PartBook& book) {
    job->sheetW = 100;
    job->sheetH = 100;
    job->options.rotationMode = RotationMode::None;
    // Areas fall from 40 × 30 = 1200 for part 0 to 19 × 16 = 304 for part 7, with rotation off, so
    // size order and index order agree.
    for (int i = 0; i < 8; ++i) book.Add(*job, 50 + i, {Rect(0, 0, 40 - 3 * i, 30 - 2 * i)});
}

}  // namespace

TEST(RunDriverAbort, StopAtAReportLeavesTheReachedPartsAndCountsTheRestUnplaced) {
    // The callback hears reports 1, 4, 7 …; a stop at report 3k + 1 still
    // lets that part finish, so it leaves 3k + 1 records.
    for (int stopAt : {1, 2, 3}) {
        SCOPED_TRACE("stop at call " + std::to_string(stopAt));
        // stopAt 1, 2 and 3 give k = 1, 4 and 7 parts left placed.
        const int k = 3 * (stopAt - 1) + 1;
        ScopedJob job;
        PartBook book;
        AddFallingRectangles(job, book);
        ResetCallback(stopAt);
        job->progressCallback = &StopAtCall;
        const int placed = RunSearch(*job, RunMode::Fresh);
        EXPECT_EQ(placed, k);
        // A callback stop leaves the job's abort flag set after the run.
        EXPECT_TRUE(job->abort.load());
        for (int i = 0; i < 8; ++i) {
            const PartPlacement& p = job->placements[static_cast<size_t>(i)];
            EXPECT_EQ(p.placed, i < k ? 1 : 0) << i;
            EXPECT_EQ(p.sheet == -1, i >= k) << i;
        }
        // Each part left unplaced must weigh at least 1e12 in the fitness, so a layout with fewer
        // parts always scores worse.
        EXPECT_GE(job->bestFitness, (8 - k) * 1e12);
        EXPECT_EQ(job->bestFitness, LayoutFitness(*job, job->sheets, 8, k));
        EXPECT_TRUE(LayoutValid(*job, book));
        // The decoder's percentages of parts 0, 3, 6 …, then the final 100,
        // which comes anyway.
        std::vector<int> heard;
        // Reports at parts 0, 3 and 6 of 8 give 100 * 3 * c / 8 in integer arithmetic: 0, 37 and
        // 75.
        for (int c = 0; c < stopAt; ++c) heard.push_back(100 * 3 * c / 8);
        heard.push_back(100);
        EXPECT_EQ(g_log, heard);
    }
}

TEST(RunDriverAbort, AbortedRerunLeavesNoUnreachedPartPlaced) {
    ScopedJob job;
    PartBook book;
    AddFallingRectangles(job, book);
    ASSERT_EQ(RunSearch(*job, RunMode::Fresh), 8);
    // The counter runs on over runs: restart it so the stop lands on part 3.
    job->reportCounter = 0;
    ResetCallback(2);
    job->progressCallback = &StopAtCall;
    // The rerun stops after part 3. Parts 4 to 7 must be unplaced again, with no position kept
    // from the full first run, while their part ids stay as they were.
    EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 4);
    for (size_t i = 4; i < 8; ++i) {
        EXPECT_EQ(job->placements[i].sheet, -1) << i;
        EXPECT_EQ(job->placements[i].placed, 0) << i;
        EXPECT_EQ(job->placements[i].partId, 50 + static_cast<int>(i));
    }
    EXPECT_TRUE(LayoutValid(*job, book));
    EXPECT_TRUE(SheetsMatchPlacements(*job, job->sheets, job->placements));
}

TEST(RunDriverAbort, CallbackStopAfterTheFirstTrySkipsCompaction) {
    ScopedJob job(100, 100);
    job->options.improve = 1;
    job->options.tries = 10;
    job->options.seconds = 30;
    PartBook book;
    // Three 20 by 20 squares and 10 tries, so the run only stops because of the callback.
    for (int i = 0; i < 3; ++i) book.Add(*job, i, {Rect(0, 0, 20, 20)});
    // Calls: the first decode's report, the first try's report, the try's
    // own callback (stops), then the closing 100. A compaction would have
    // reported 99 in between.
    ResetCallback(3);
    job->progressCallback = &StopAtCall;
    EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 3);
    // The try's own report of 10 stops the run. Only the closing 100 follows, with no 99 from a
    // compaction.
    EXPECT_EQ(g_log, (std::vector<int>{0, 0, 10, 100}));
    EXPECT_TRUE(job->abort.load());
    EXPECT_EQ(PlacedCount(*job), 3);
    EXPECT_TRUE(LayoutValid(*job, book));
}

// ---- time limit and deadline -----------------------------------------------------

TEST(RunDriverDeadline, CompactionDeadlineFollowsTheTimeLimit) {
    struct Case {
        double seconds;
        int improve;
        double limit;  // seconds after the first decode
    };
    // The expected limits are 1.35 × 2 + 1 = 3.7 s for 2 s, and 1.35 × 3 + 1 = 5.05 s for 3 s. For
    // 0.1 s the test expects 1.35 × 0.25 + 1 = 1.3375 s, that is, the short limit is computed as
    // 0.25.
    for (const Case& c :
         {Case{2, 0, 1.35 * 2 + 1}, Case{0.1, 0, 1.35 * 0.25 + 1}, Case{3, 1, 1.35 * 3 + 1}}) {
        SCOPED_TRACE(c.seconds);
        ScopedJob job(100, 100);
        job->options.seconds = c.seconds;
        job->options.improve = c.improve;
        job->options.tries = 2;
        PartBook book;
        for (int i = 0; i < 4; ++i) book.Add(*job, i, {Rect(0, 0, 15, 10)});
        const int64_t before = SteadyNowNs();
        ASSERT_EQ(RunSearch(*job, RunMode::Fresh), 4);
        const int64_t after = SteadyNowNs();
        // The deadline was set at some moment between before and after, so it must lie in that
        // window shifted by the limit, with 1 ns of slack at each end.
        const int64_t d = static_cast<int64_t>(c.limit * 1e9);
        EXPECT_GE(job->deadline, before + d - 1);
        EXPECT_LE(job->deadline, after + d + 1);
        EXPECT_FALSE(job->deadlineOn);
    }
}

TEST(RunDriverDeadline, NonFiniteOrHugeSecondsStillEndNormally) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, both infinities, a huge value and a negative value, each with and without improvement.
    for (double seconds : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1e300, -1.0}) {
        for (int improve : {0, 1}) {
            SCOPED_TRACE(std::to_string(seconds) + (improve ? " improving" : ""));
            ScopedJob job(100, 100);
            job->options.seconds = seconds;
            job->options.improve = improve;
            job->options.tries = 2;
            PartBook book;
            for (int i = 0; i < 7; ++i) book.Add(*job, i, {Rect(0, 0, 12 + i, 9)});
            // Points the callback at this job; the pointer is cleared right after the run so later
            // tests are not watched.
            g_watched = job.job;
            g_badDeadline = 0;
            g_deadlineSeen = 0;
            g_runStart = SteadyNowNs();
            job->progressCallback = &WatchDeadline;
            EXPECT_EQ(RunSearch(*job, RunMode::Fresh), 7);
            g_watched = nullptr;
            EXPECT_EQ(PlacedCount(*job), 7);
            EXPECT_TRUE(LayoutValid(*job, book));
            // Compaction ran under a deadline that lies ahead of the start,
            // not one that wrapped into the past.
            EXPECT_GT(g_deadlineSeen.load(), 0);
            EXPECT_EQ(g_badDeadline.load(), 0);
            // Whatever the input, the deadline lies more than one second past the start, not in
            // the past after an overflow.
            EXPECT_GT(job->deadline, g_runStart + 1000000000);
        }
    }
}

// ---- improvement ------------------------------------------------------------------

TEST(RunDriverImprove, PatienceEndsTriesThatNeverImprove) {
    // Identical squares: every order decodes to the same fitness, so every
    // try misses. The tries taken show in how far the generator moved.
    struct Case {
        int tries;
        // The number of MutateOrder calls that the tries took: tries 1 takes none, and 100 tries
        // take only 20.
        int mutations;
    };
    for (const Case& c :
         {Case{0, 0}, Case{1, 0}, Case{3, 2}, Case{10, 6}, Case{40, 8}, Case{100, 20}}) {
        SCOPED_TRACE("tries " + std::to_string(c.tries));
        // twin is built alike but never run. Replaying MutateOrder on it must reach job's
        // generator state after exactly c.mutations calls, and no earlier.
        ScopedJob job(100, 100), twin(100, 100);
        for (NestJob* j : {job.job, twin.job}) {
            j->options.improve = 1;
            j->options.seconds = 30;
            j->options.tries = c.tries;
            // Compaction is set to 0, so the tries alone move the generator.
            j->options.compaction = 0;
            for (int i = 0; i < 6; ++i) AddPartInstance(*j, i, {Rect(0, 0, 10, 10)});
        }
        ASSERT_EQ(RunSearch(*job, RunMode::Fresh), 6);
        const std::vector<int> order{0, 1, 2, 3, 4, 5};
        for (int m = 0; m < c.mutations; ++m) {
            // Before each replay the two states must still differ; otherwise fewer tries were
            // taken than expected.
            EXPECT_FALSE(job->rng == twin->rng) << "only " << m << " tries";
            MutateOrder(*twin, order);
        }
        EXPECT_TRUE(job->rng == twin->rng);
    }
}

TEST(RunDriverImprove, BestFitnessIsTheFitnessOfTheWrittenBackLayout) {
    // Compaction moves triangles often enough to change a layout's extent,
    // so a fitness kept from before it would show here.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Seed-derived options: gap 0 for odd seeds and 1 for even ones, corner seed mod 4, fill
        // axis seed / 4 mod 2, rotation 7 on multiples of 3 and 2 otherwise, and improvement on
        // for odd seeds.
        const RunPlan plan{{"fitness", Kind::Triangles, 10, 60, 50, 0, seed % 2 ? 0.0 : 1.0, static_cast<int>(seed % 4),
                            static_cast<int>(seed / 4 % 2), seed % 3 ? 2 : 7, 0, 0, seed},
                           static_cast<int>(seed % 2),
                           3};
        ScopedJob job;
        PartBook book;
        BuildJob(plan, job, book);
        const int placed = RunSearch(*job, RunMode::Fresh);
        EXPECT_EQ(placed, 10);
        EXPECT_EQ(job->bestFitness, LayoutFitness(*job, job->sheets, 10, placed));
        EXPECT_TRUE(LayoutValid(*job, book));
    }
}

// ---- order mutation ----------------------------------------------------------------

// Numbers from tests/engine/mutate_order_golden.py, a reference written apart
// from the engine.
TEST(MutateOrder, MatchesTheIndependentReference) {
    // Checks that the standard generator itself matches the reference for this seed, so that a
    // mismatch below points at MutateOrder and not at the generator.
    std::mt19937 anchor(123456789u);
    for (uint32_t v : {2288500408u, 4254805660u, 2294099250u, 56498137u, 2188513626u})
        EXPECT_EQ(anchor(), v);

    struct Case {
        const char* name;
        std::vector<double> rect;  // w, h of each part, area = size key
        std::vector<std::vector<int>> orders;
        // The next raw output of the job's generator after the six mutations, which pins how many
        // draws they took.
        uint32_t nextRaw;
    };
    const std::vector<Case> cases = {
        {"one", {10, 5}, {{0}, {0}, {0}, {0}, {0}, {0}}, 2288500408u},
        {"two_similar",
         {10, 10, 10, 9},
         {{0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 0}},
         3796232173u},
        {"three_distinct",
         {20, 20, 10, 10, 5, 5},
         {{0, 1, 2}, {0, 2, 1}, {2, 1, 0}, {0, 1, 2}, {0, 1, 2}, {0, 2, 1}},
         2431027172u},
        {"ten_mixed",
         {10, 10, 12, 8, 10, 9, 8, 5, 6, 6, 4, 3, 11, 1, 7, 1.5, 5, 2, 2, 1},
         {{0, 2, 1, 3, 4, 6, 5, 8, 7, 9},
          {0, 2, 1, 4, 3, 5, 7, 6, 8, 9},
          {1, 2, 0, 4, 3, 5, 6, 7, 9, 8},
          {0, 1, 2, 4, 3, 6, 5, 8, 7, 9},
          {1, 2, 0, 3, 7, 5, 4, 8, 6, 9},
          {0, 1, 2, 4, 3, 5, 6, 8, 7, 9}},
         2156522920u},
        {"ten_equal",
         {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
         {{0, 2, 1, 4, 3, 6, 5, 8, 9, 7},
          {0, 2, 3, 4, 5, 6, 7, 1, 8, 9},
          {1, 0, 2, 3, 5, 6, 4, 8, 7, 9},
          {0, 1, 3, 4, 5, 2, 6, 8, 9, 7},
          {1, 0, 3, 2, 4, 5, 7, 8, 6, 9},
          {1, 0, 3, 4, 7, 2, 5, 6, 9, 8}},
         1441981530u},
        {"ratio_edges",
         {10, 10, 10, 8, 8, 8, 10, 5, 9, 5},
         {{0, 1, 3, 2, 4},
          {0, 1, 2, 4, 3},
          {0, 1, 2, 3, 4},
          {0, 1, 2, 3, 4},
          {1, 0, 2, 4, 3},
          {2, 1, 0, 4, 3}},
         4203577466u},
    };
    // The expected size keys are the rectangle areas, for example 12 × 8 = 96 and 7 × 1.5 = 10.5.
    const std::vector<double> sizes[] = {{50},
                                         {100, 90},
                                         {400, 100, 25},
                                         {100, 96, 90, 40, 36, 12, 11, 10.5, 10, 2},
                                         {64, 64, 64, 64, 64, 64, 64, 64, 64, 64},
                                         {100, 80, 64, 50, 45}};
    for (size_t ci = 0; ci < cases.size(); ++ci) {
        const Case& c = cases[ci];
        SCOPED_TRACE(c.name);
        ScopedJob job;
        const size_t n = c.rect.size() / 2;
        std::vector<int> order;
        for (size_t i = 0; i < n; ++i) {
            AddPartInstance(*job, static_cast<int>(i),
                            {Rect(0, 0, c.rect[2 * i], c.rect[2 * i + 1])});
            // The size key must equal the area exactly, since the reference orders by that area.
            ASSERT_EQ(job->parts[i].sizeKey, sizes[ci][i]);
            order.push_back(static_cast<int>(i));
        }
        // Each of the six calls mutates the same starting order; only the generator moves on
        // between them.
        for (const std::vector<int>& want : c.orders) EXPECT_EQ(MutateOrder(*job, order), want);
        EXPECT_EQ(job->rng(), c.nextRaw);
    }
}

TEST(MutateOrder, DistinctSizesMoveOnlyByOneShortSwap) {
    // Sizes apart by more than a fifth never swap as neighbours; the one
    // random swap spans at most three places, and never happens for two parts.
    std::mt19937 rng(8u);
    for (int trial = 0; trial < 200; ++trial) {
        ScopedJob job;
        // Part counts cycle from 1 to 9 over the trials.
        const int n = 1 + trial % 9;
        std::vector<int> order;
        double side = 40;
        for (int i = 0; i < n; ++i) {
            AddPartInstance(*job, i, {Rect(0, 0, side, side)});
            // Each side shrinks by a factor in (0.75, 0.85], so neighbouring areas differ by a
            // ratio of at most 0.7225, well over a fifth apart.
            side *= 0.85 - 0.1 * std::uniform_real_distribution<double>(0, 1)(rng);
            order.push_back(i);
        }
        // The input order is shuffled, so it is not size order, and the job's generator is seeded
        // per trial so each trial repeats.
        std::shuffle(order.begin(), order.end(), rng);
        job->rng.seed(static_cast<uint32_t>(trial));
        const std::vector<int> out = MutateOrder(*job, order);
        std::vector<size_t> moved;
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != order[i]) moved.push_back(i);
        if (n <= 2) {
            EXPECT_EQ(out, order);
            continue;
        }
        // Either nothing moved or exactly two places traded parts.
        ASSERT_TRUE(moved.empty() || moved.size() == 2) << "trial " << trial;
        if (moved.size() == 2) {
            EXPECT_LE(moved[1] - moved[0], 3u);
            // With exactly two places changed in a permutation, one matching direction is enough
            // to prove a plain swap.
            EXPECT_EQ(out[moved[0]], order[moved[1]]);
        }
    }
}

// ---- compaction ----------------------------------------------------------------------

namespace {

// A sheet of rectangles strewn at random free positions (kept at least the
// gap apart), as a decode's layout with one record per item.
DecodedLayout Strewn(ScopedJob& job, PartBook& book, std::mt19937& rng, int sheets, int perSheet) {
    // Uniform integers with both bounds included.
    const auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    DecodedLayout d;
    d.sheets.resize(static_cast<size_t>(sheets));
    for (int s = 0; s < sheets; ++s) {
        SheetLayout& sheet = d.sheets[static_cast<size_t>(s)];
        // At most 500 attempts per sheet, so a crowded sheet may end with fewer than perSheet
        // items.
        for (int guard = 0; guard < 500 && static_cast<int>(sheet.items.size()) < perSheet;
             ++guard) {
            const int w = u(4, 18), h = u(4, 18);
            // An item is turned only when rotation is allowed; a turned item swaps its width and
            // height for the fit.
            const bool turned = u(0, 1) == 1 && job->options.rotationMode != RotationMode::None;
            const double ow = turned ? h : w, oh = turned ? w : h;
            const int lo = static_cast<int>(job->margin);
            // Positions keep the turned size inside the margins on every side.
            const double x = u(lo, static_cast<int>(job->sheetW - job->margin - ow));
            const double y = u(lo, static_cast<int>(job->sheetH - job->margin - oh));
            bool free = true;
            const double g = job->gap;
            for (const PlacedItem& it : sheet.items)
                free = free && !(x < it.x + it.w + g && x + ow + g > it.x && y < it.y + it.h + g &&
                                 y + oh + g > it.y);
            if (!free) continue;
            // The new part's id is the record count, and Add returns its index in job->parts.
            const int index =
                book.Add(*job, static_cast<int>(d.records.size()), {Rect(0, 0, w, h)});
            const int code = turned ? 9000 : 0;
            const OrientedShape& os =
                GetOrientedShape(*job, job->parts[static_cast<size_t>(index)].shapeKey, code);
            // The item's index is its record's position, so a test can follow an item back to its
            // record.
            sheet.items.push_back({job->parts[static_cast<size_t>(index)].shapeKey, code, x, y,
                                   os.width, os.height, false, static_cast<int>(d.records.size())});
            // usedArea is w × h whether the item is turned or not.
            sheet.usedArea += w * h;
            d.records.push_back({index, x, y, turned ? 90.0 : 0.0, 0, s, true});
            ++d.placedCount;
        }
    }
    return d;
}

}  // namespace

TEST(Compaction, NeverRaisesAScoreAndKeepsTheLayoutValid) {
    // One thread: thousands of small searches, each of which would start a
    // task with two (slow under Wine); the threaded compaction has its own
    // test below.
    WorkerCountGuard guard(1);
    std::mt19937 rng(606u);
    int movedTotal = 0;
    for (int trial = 0; trial < 12; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The trials vary the last two job arguments: 5 on every third trial, 2 on odd trials.
        ScopedJob job(120, 100, trial % 3 == 0 ? 5 : 0, trial % 2 ? 2 : 0);
        // Four gravity corners times two fill axes cover all eight compaction directions over the
        // twelve trials.
        job->options.gravityCorner = static_cast<GravityCorner>(trial % 4);
        job->options.fillAxis = static_cast<FillAxis>((trial / 4) % 2);
        job->options.rotationMode = RotationMode::ZeroNinety;
        PartBook book;
        DecodedLayout d = Strewn(job, book, rng, 1 + trial % 2, 14);
        ASSERT_TRUE(LayoutValid(*job, book, d));
        // A copy kept before compaction, compared item by item; items keep their places in the
        // sheet's list.
        const DecodedLayout before = d;
        CompactLayout(*job, d);
        ASSERT_TRUE(LayoutValid(*job, book, d));
        for (size_t s = 0; s < d.sheets.size(); ++s) {
            for (size_t i = 0; i < d.sheets[s].items.size(); ++i) {
                const PlacedItem& a = before.sheets[s].items[i];
                const PlacedItem& b = d.sheets[s].items[i];
                const double was = ReferenceScore(*job, a.w, a.h, a.x, a.y);
                const double now = ReferenceScore(*job, b.w, b.h, b.x, b.y);
                // A small relative and absolute slack allows for rounding; an item must never end
                // on a worse score.
                EXPECT_LE(now, was + 1e-15 * std::fabs(was) + 1e-9) << "item " << i;
                movedTotal += (a.x != b.x || a.y != b.y);
                // The record follows its item.
                EXPECT_EQ(d.records[static_cast<size_t>(b.index)].x, b.x);
                EXPECT_EQ(d.records[static_cast<size_t>(b.index)].y, b.y);
                EXPECT_EQ(b.orientationKey, a.orientationKey);
            }
            // Compaction leaves every sheet's fail memo empty.
            EXPECT_TRUE(d.sheets[s].failMemo.empty());
        }
    }
    // Over 50 moved items in total shows that compaction really moves parts and does not just keep
    // them in place.
    EXPECT_GT(movedTotal, 50);
}

TEST(Compaction, DecodedMixedLayoutsStayValid) {
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        const RunPlan plan{{"compact", Kind::Mixed, 16, 80, 70, 0, corner % 2 ? 2.0 : 0.0, corner, corner / 2, 7, 1, 1,
                            40u + static_cast<uint32_t>(corner)},
                           0,
                           4};
        ScopedJob job;
        PartBook book;
        BuildJob(plan, job, book);
        std::vector<int> order(16);
        for (int i = 0; i < 16; ++i) order[static_cast<size_t>(i)] = i;
        // The identity order is decoded directly, without a RunSearch.
        DecodedLayout d = DecodeOrder(*job, order, {}, 0);
        // A planted memo entry must be gone after compaction.
        d.sheets[0].failMemo[12345] = 1;
        const DecodedLayout before = d;
        CompactLayout(*job, d);
        EXPECT_TRUE(LayoutValid(*job, book, d));
        EXPECT_TRUE(d.sheets[0].failMemo.empty());
        for (size_t s = 0; s < d.sheets.size(); ++s)
            for (size_t i = 0; i < d.sheets[s].items.size(); ++i) {
                const PlacedItem& a = before.sheets[s].items[i];
                const PlacedItem& b = d.sheets[s].items[i];
                EXPECT_LE(ReferenceScore(*job, b.w, b.h, b.x, b.y),
                          ReferenceScore(*job, a.w, a.h, a.x, a.y) * (1 + 1e-15) + 1e-9);
            }
    }
}

TEST(Compaction, OrderGoesOutFromTheGravityEdgeAlongTheFillAxis) {
    ScopedJob job(100, 80, 5);
    const uint64_t key = InternShape(*job, {Rect(0, 0, 10, 6)}, 120, false);
    // All items share one 10 by 6 shape and index 0; only their positions differ.
    const auto item = [&](double x, double y) { return PlacedItem{key, 0, x, y, 10, 6, false, 0}; };
    struct Case {
        int corner, fillAxis;
        PlacedItem first, second;
    };
    // Each pair: the first moves before the second (and not the other way).
    const std::vector<Case> cases = {
        {0, 0, item(60, 5), item(5, 6)},     // lower first, whatever x
        {0, 0, item(5, 20), item(6, 20)},    // same height: nearer the left
        {0, 1, item(5, 60), item(6, 5)},     // fill along x: nearer the left first
        {1, 0, item(85, 20), item(84, 20)},  // gravity at the right
        {2, 0, item(50, 69), item(5, 68)},   // gravity at the top: higher first
        {3, 1, item(85, 5), item(84, 69)},   // right side first, then the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("corner " + std::to_string(c.corner) + " axis " + std::to_string(c.fillAxis));
        job->options.gravityCorner = static_cast<GravityCorner>(c.corner);
        job->options.fillAxis = static_cast<FillAxis>(c.fillAxis);
        // The order is strict: the first comes before the second, never the reverse, and an item
        // never comes before itself.
        EXPECT_TRUE(CompactOrderLess(*job, c.first, c.second));
        EXPECT_FALSE(CompactOrderLess(*job, c.second, c.first));
        EXPECT_FALSE(CompactOrderLess(*job, c.first, c.first));
    }
}

TEST(Compaction, SheetSizeLimitsAndFixedItems) {
    ScopedJob job(1000, 1000);
    const uint64_t sq = InternShape(*job, {Rect(0, 0, 10, 10)}, 120, false);
    const uint64_t tiny = InternShape(*job, {Rect(0, 0, 1, 1)}, 120, false);
    const auto item = [&](uint64_t key, double x, double y, int index, bool locked = false) {
        const double s = key == sq ? 10 : 1;
        return PlacedItem{key, 0, x, y, s, s, locked, index};
    };
    {
        SCOPED_TRACE("one item alone stays");
        SheetLayout s;
        s.items = {item(sq, 500, 500, 0)};
        CompactSheet(*job, s);
        EXPECT_EQ(s.items[0].x, 500);
    }
    {
        SCOPED_TRACE("a locked obstacle and one movable part");
        SheetLayout s;
        // The locked obstacle at the origin stays, and the movable square ends right against it at
        // x = 10, y = 0.
        s.items = {item(sq, 0, 0, -1, true), item(sq, 500, 500, 0)};
        CompactSheet(*job, s);
        EXPECT_EQ(s.items[0].x, 0);
        EXPECT_DOUBLE_EQ(s.items[1].x, 10);
        EXPECT_DOUBLE_EQ(s.items[1].y, 0);
    }
    {
        SCOPED_TRACE("parts of earlier runs stay");
        SheetLayout s;
        // An item with index -1 stays at 300, 300 even though it is not locked, and the new square
        // takes the corner.
        s.items = {item(sq, 300, 300, -1), item(sq, 500, 500, 0)};
        CompactSheet(*job, s);
        EXPECT_EQ(s.items[0].x, 300);
        EXPECT_EQ(s.items[0].y, 300);
        EXPECT_DOUBLE_EQ(s.items[1].x, 0);
        EXPECT_DOUBLE_EQ(s.items[1].y, 0);
    }
    {
        SCOPED_TRACE("a pocket only the own position names is kept");
        // Over 90 items: no crossing phase, so the item's own position must
        // stand as a candidate or it would leave the pocket for a worse place.
        ScopedJob big(1000, 1000);
        const auto rect = [&](double w, double h) {
            return InternShape(*big, {Rect(0, 0, w, h)}, 120, false);
        };
        const auto put = [&](uint64_t key, double x, double y, int index) {
            const OrientedShape& os = GetOrientedShape(*big, key, 0);
            return PlacedItem{key, 0, x, y, os.width, os.height, false, index};
        };
        SheetLayout s;
        // The 20 by 8 part at 10, 5 sits in a pocket between the 10 by 50 upright and the 88 by 5
        // bar. With the 95 specks there are 98 items in all.
        s.items = {put(rect(10, 50), 0, 0, -1), put(rect(88, 5), 12, 0, -1),
                   put(rect(20, 8), 10, 5, 0)};
        const uint64_t speck = rect(1, 1);
        for (int i = 0; i < 95; ++i)
            s.items.push_back(put(speck, 500 + (i % 10) * 20.0, 500 + (i / 10) * 20.0, -1));
        CompactSheet(*big, s);
        EXPECT_EQ(s.items[2].x, 10);
        EXPECT_EQ(s.items[2].y, 5);
    }
    {
        // A sheet of 601 items is left with every position unchanged.
        SCOPED_TRACE("601 items are left as they are");
        SheetLayout s;
        for (int i = 0; i < 601; ++i)
            s.items.push_back(item(tiny, 5 + (i % 30) * 30.0, 5 + (i / 30) * 30.0, i));
        const SheetLayout before = s;
        CompactSheet(*job, s);
        for (size_t i = 0; i < s.items.size(); ++i) {
            EXPECT_EQ(s.items[i].x, before.items[i].x);
            EXPECT_EQ(s.items[i].y, before.items[i].y);
        }
    }
    {
        SCOPED_TRACE("an abort leaves the sheet");
        SheetLayout s;
        s.items = {item(sq, 0, 0, 0), item(sq, 500, 500, 1)};
        // The abort flag is set only for this call and cleared straight after, so that the shared
        // job stays usable.
        job->abort = true;
        CompactSheet(*job, s);
        job->abort = false;
        EXPECT_EQ(s.items[1].x, 500);
    }
}

// Three sheets and more are compacted by the workers, one sheet each: the
// result is the one a single thread gives.
TEST(CompactionParallel, WorkerCountDoesNotChangeCompactedSheets) {
    const auto compact = [](int workers) {
        WorkerCountGuard guard(workers);
        ScopedJob job(80, 70, 0, 1);
        job->options.rotationMode = RotationMode::ZeroNinety;
        job->options.gravityCorner = GravityCorner::HighXHighY;
        PartBook book;
        std::mt19937 rng(3u);
        // Four sheets of up to 9 items, enough for the workers to take one sheet each.
        DecodedLayout d = Strewn(job, book, rng, 4, 9);
        CompactLayout(*job, d);
        EXPECT_TRUE(LayoutValid(*job, book, d));
        return d;
    };
    const DecodedLayout one = compact(1);
    const DecodedLayout two = compact(2);
    ASSERT_EQ(one.records.size(), two.records.size());
    // Records are compared by position, since each record follows its item.
    for (size_t i = 0; i < one.records.size(); ++i) {
        EXPECT_EQ(one.records[i].x, two.records[i].x) << i;
        EXPECT_EQ(one.records[i].y, two.records[i].y) << i;
    }
}
