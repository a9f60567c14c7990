/*
 * Tests for the job model: a new job's defaults and seeded generator, how LayoutFitness scores
 * sheet layouts, how ReportProgress throttles the progress callback and turns a zero answer into
 * an abort, and how DeadlinePassed depends on deadlineOn. Some tests share process-wide state, so
 * each sets or clears what it uses.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/job.h"
#include "tests/support/engine_jobs.h"

using namespace qne;
using qktest::ScopedJob;

TEST(JobModel, NewJobHasDefaults) {
    ScopedJob job;
    EXPECT_EQ(job->quality, 1);
    EXPECT_EQ(job->options.tries, 4);
    EXPECT_DOUBLE_EQ(job->options.seconds, 3.0);
    EXPECT_EQ(job->options.compaction, 1);
    EXPECT_EQ(job->options.seed, 123456789);
    EXPECT_DOUBLE_EQ(job->options.reserved, 15.0);
    EXPECT_EQ(job->options.rotationMode, RotationMode::RightAngles);
    EXPECT_EQ(job->options.improve, 0);
    EXPECT_EQ(job->options.allowMirror, 0);
    EXPECT_EQ(job->options.useHoles, 0);
    EXPECT_TRUE(job->sheets.empty());
    EXPECT_TRUE(job->parts.empty());
    EXPECT_EQ(job->containerKey, 0u);
    EXPECT_FALSE(job->abort.load());
    // The first draw must match a fresh mt19937 with the same seed, so the generator is seeded
    // from options.seed.
    std::mt19937 ref(123456789u);
    EXPECT_EQ(job->rng(), ref());
}

namespace {

// The item's far edge lands at top on the chosen axis: for top 100 along x, x 5 plus width 95
// gives 100.
SheetLayout SheetWithExtent(double top, bool fillX) {
    SheetLayout s;
    PlacedItem it;
    it.w = fillX ? top - 5 : 10;
    it.h = fillX ? 10 : top - 5;
    it.x = fillX ? 5 : 0;
    it.y = fillX ? 0 : 5;
    s.items.push_back(it);
    return s;
}

}  // namespace

TEST(JobModel, FitnessCountsUnplacedSheetsAndExtents) {
    for (int fillAxis : {0, 1}) {
        ScopedJob job;
        job->options.fillAxis = static_cast<FillAxis>(fillAxis);
        std::vector<SheetLayout> sheets{SheetWithExtent(100, fillAxis == 1),
                                        SheetWithExtent(40, fillAxis == 1)};
        // The expected sum is 1e12, plus 1e9 for each of two sheets, 1e4 times the last sheet's
        // extent 40, and the extents summed, 100 + 40 = 140. Both axes give the same result.
        EXPECT_DOUBLE_EQ(LayoutFitness(*job, sheets, 3, 2), 1e12 + 2e9 + 40 * 1e4 + 140)
            << "fillAxis " << fillAxis;
    }
}

TEST(JobModel, FitnessSkipsObstacleOnlySheetsAndMeasuresFromMargin) {
    ScopedJob job(200, 200, 5, 0);
    SheetLayout obstacleOnly;
    PlacedItem obstacle;
    obstacle.locked = true;
    obstacle.w = obstacle.h = 200;
    obstacleOnly.items.push_back(obstacle);
    SheetLayout empty;
    SheetLayout used = SheetWithExtent(55, false);  // top at y = 55, margin 5
    // The locked obstacle reaches y 200, so 50 is only expected if locked items are left out of
    // the extent.
    used.items.insert(used.items.begin(), obstacle);
    std::vector<SheetLayout> sheets{obstacleOnly, empty, used};
    // The obstacle-only and empty sheets add nothing. The used sheet's top of 55 less the margin
    // of 5 gives 50, counted once times 1e4 and once plain.
    EXPECT_DOUBLE_EQ(LayoutFitness(*job, sheets, 1, 1), 1e9 + 50 * 1e4 + 50);
    EXPECT_DOUBLE_EQ(LayoutFitness(*job, {obstacleOnly}, 0, 0), 0.0);
}

namespace {
std::vector<int> g_calls;
int Recorder(int pct) {
    g_calls.push_back(pct);
    return pct == 7 ? 0 : 1;
}
}  // namespace

TEST(JobModel, ReportProgressReachesCallbackEveryThirdTime) {
    ScopedJob job;
    g_calls.clear();
    job->progressCallback = &Recorder;
    for (int p = 1; p <= 6; ++p) ReportProgress(*job, p);
    // Only the first and fourth reports reach the callback, yet the stored percent follows every
    // report.
    EXPECT_EQ(g_calls, (std::vector<int>{1, 4}));
    EXPECT_EQ(AsyncPercent(), 6);
    EXPECT_FALSE(job->abort.load());
    ReportProgress(*job, 7);  // seventh report: the callback answers 0
    // A zero answer from the callback sets the job's abort flag.
    EXPECT_TRUE(job->abort.load());
}

TEST(JobModel, WorkerThreadReportsAreSilentButPassTheAbortOn) {
    ScopedJob job;
    g_calls.clear();
    job->progressCallback = &Recorder;
    SetAsyncPercent(3);
    SetAbortRequest(true);
    std::thread worker([&] {
        SetWorkerThread(true);
        ReportProgress(*job, 50);
    });
    worker.join();
    // The abort request is process-wide, so it is cleared before later tests run.
    SetAbortRequest(false);
    EXPECT_TRUE(job->abort.load());
    EXPECT_EQ(AsyncPercent(), 3);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(job->reportCounter, 0);
    EXPECT_FALSE(IsWorkerThread());  // the flag is per thread
}

TEST(JobModel, DeadlineOnlyCountsWhenOn) {
    ScopedJob job;
    // A deadline already in the past is ignored until deadlineOn is set.
    job->deadline = SteadyNowNs() - 1000;
    EXPECT_FALSE(DeadlinePassed(*job));
    job->deadlineOn = true;
    EXPECT_TRUE(DeadlinePassed(*job));
}
