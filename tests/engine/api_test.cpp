// The QNE_* exports as a caller drives them: every call in every state of a
// job, the refusals of unusable numbers, the container frame and read-back,
// and the background run (abort, end during a run, exit with a run going).
#include "engine/api/qne_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.h"
#include "engine/nfp.h"
#include "engine/orient.h"
#include "engine/shapes.h"
#include "tests/support/geometry.h"
#include "tests/support/layout_check.h"

using qne::Ring;
using qne::Vertex;
using qktest::LShape;
using qktest::Rect;

namespace {

// Unusable inputs for the refusal and clamp cases; quiet NaN so that no test traps on it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Point lists in the layout the QNE_* calls take: xy holds the x,y pairs of all rings back to
// back, counts holds each ring's point count, and rings() is the ring count passed with them.
struct Flat {
    std::vector<double> xy;
    std::vector<int> counts;
    int rings() const { return static_cast<int>(counts.size()); }
};

// Rings are joined in order, so one Rect gives counts {4} and eight doubles in xy; ring k starts
// at twice the sum of the counts before it.
Flat Flatten(const std::vector<Ring>& rings) {
    Flat f;
    for (const Ring& r : rings) {
        f.counts.push_back(static_cast<int>(r.size()));
        for (const Vertex& v : r) {
            f.xy.push_back(v.x);
            f.xy.push_back(v.y);
        }
    }
    return f;
}

// Returns what QNE_AddPartEx answers: the tests expect the part's index in the job (0 for the
// first part) or -1 on a refusal. The Flat stays alive until the call returns, so its pointers
// stay valid.
int AddRings(int id, const std::vector<Ring>& rings) {
    const Flat f = Flatten(rings);
    return QNE_AddPartEx(id, f.xy.data(), f.counts.data(), f.rings());
}

// A single ring as the container; the tests expect 1 when it is taken and 0 when it is refused.
int SetContainerRing(const Ring& ring) {
    const Flat f = Flatten({ring});
    return QNE_SetContainer(f.xy.data(), f.counts.data(), f.rings());
}

// Waits for a background run to reach a point; the cap only keeps a broken
// build from hanging the suite.
bool WaitUntil(const std::function<bool()>& done) {
    // 120000 polls of 1 ms cap the wait at about two minutes; the last check after the loop still
    // counts a point reached at the cap.
    for (int i = 0; i < 120000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// -2 is the status while a run is going. The lambda keeps each polled value, so the first other
// value is returned. Reading a result hands it over: the next QNE_RunStatus answers -3.
int CollectRun() {
    int status = -2;
    WaitUntil([&] { return (status = QNE_RunStatus()) != -2; });
    return status;
}

// Atomic because the callback fires on the run's thread while the test thread reads the count; it
// answers 1 for each report.
std::atomic<int> g_reports{0};
int CountReports(int) {
    g_reports.fetch_add(1);
    return 1;
}

// A second counter, so that a callback swapped in during a run can be told apart from the first
// one.
std::atomic<int> g_laterReports{0};
int CountLaterReports(int) {
    g_laterReports.fetch_add(1);
    return 1;
}

// An exception thrown out of a progress report; the tests expect the run to give -1 and the job to
// stay usable.
int ThrowBadAlloc(int) { throw std::bad_alloc(); }

// A job whose run lasts until it is stopped: many parts, an improvement
// search of a minute with tries to spare.
constexpr int kHeavyParts = 36;

// Sheet 2000 x 2000 with margin 2 and gap 3. The options turn on improvement (sixth argument) with
// 60 seconds and 1000000 tries, seed 7. The fixed rng seed gives the same parts on each call.
// Every third part is an L shape, the rest are rectangles, with ids 100 + i. The ASSERTs only
// leave this helper, so callers must check for fatal failures.
void BeginHeavyJob() {
    ASSERT_EQ(QNE_Begin(2000, 2000, 2, 3), 1);
    ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 1, 60.0, 1000000, 7, 1, 0), 1);
    std::mt19937 rng(11);
    for (int i = 0; i < kHeavyParts; ++i) {
        const int w = std::uniform_int_distribution<int>(20, 60)(rng);
        const int h = std::uniform_int_distribution<int>(20, 60)(rng);
        const std::vector<Ring> rings = i % 3 == 0 ? std::vector<Ring>{LShape(w, h, 8)}
                                                   : std::vector<Ring>{Rect(0, 0, w, h)};
        ASSERT_EQ(AddRings(100 + i, rings), i);
    }
}

// Starts the heavy job in the background and returns once its search has
// reported, so it is really running.
void StartHeavyRun() {
    // The counter is cleared before the callback is set, so any report counted comes from this
    // run; a status of -2 afterwards confirms the run has not ended yet.
    g_reports.store(0);
    ASSERT_EQ(QNE_SetProgressCallback(&CountReports), 1);
    ASSERT_EQ(QNE_RunAsync(0), 1);
    ASSERT_TRUE(WaitUntil([] { return g_reports.load() > 0; }));
    ASSERT_EQ(QNE_RunStatus(), -2);
}

// The engine's process-wide state back at rest around every test.
class ApiTest : public ::testing::Test {
protected:
    // Reset runs both before and after each test. End drops any job and stops its run. The abort
    // request and the async percent are process-wide, so they are set back directly and no test
    // inherits them.
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        QNE_End();
        qne::SetAbortRequest(false);
        qne::SetAsyncPercent(0);
    }
};

using EngineApi = ApiTest;
using EngineApiThreads = ApiTest;

// ---- the call-sequence table -------------------------------------------------

enum State { kNoJob, kJob, kRunning, kFinished, kCollected, kStates };
// Indexed by State, for the trace messages.
const char* const kStateNames[kStates] = {"no job", "job", "running", "finished", "collected"};

// A closed range [lo, hi]; Is gives a single exact value.
struct Expect {
    double lo, hi;
};
Expect Is(double v) { return {v, v}; }
Expect Within(double lo, double hi) { return {lo, hi}; }

// Marks the AbortRun row, where the run may or may not have ended by the time the status is read,
// so the status after the running state goes unchecked.
constexpr int kAnyStatus = 99;

// Each result is widened to double so int, size_t and double answers go through one range check.
// expect is indexed by State. In statusAfterRunning, -2 means the search is still going and -3
// means no run is left.
struct Call {
    const char* name;
    std::function<double()> call;
    std::array<Expect, kStates> expect;
    // QNE_RunStatus right after the call made in the running state.
    int statusAfterRunning;
};

// Job: one part, never run. Finished and collected: two parts placed by a
// background run whose result is (or was) waiting.
void EnterState(State s) {
    // Expects Reset to have run first. End answers 1 even with no job.
    switch (s) {
    case kNoJob:
        ASSERT_EQ(QNE_End(), 1);
        break;
    case kJob:
        ASSERT_EQ(QNE_Begin(300, 200, 2, 3), 1);
        ASSERT_EQ(AddRings(1, {Rect(0, 0, 20, 10)}), 0);
        break;
    case kRunning:
        BeginHeavyJob();
        StartHeavyRun();
        break;
    case kFinished:
    case kCollected:
        ASSERT_EQ(QNE_Begin(300, 200, 2, 3), 1);
        ASSERT_EQ(AddRings(1, {Rect(0, 0, 20, 10)}), 0);
        ASSERT_EQ(AddRings(2, {LShape(30, 30, 8)}), 1);
        // Finished is reached when the getters start answering. Collected also reads the status, 2
        // for the two placed parts, and that read hands the result over.
        ASSERT_EQ(QNE_RunAsync(0), 1);
        // The getters answer 0 until the run is no longer going.
        ASSERT_TRUE(WaitUntil([] { return QNE_GetPlacementCount() != 0; }));
        if (s == kCollected) {
            ASSERT_EQ(QNE_RunStatus(), 2);
        }
        break;
    default:
        break;
    }
}

// The Flats are static locals, so the capture-free lambdas can name them and their buffers outlive
// each call. As examples from the rows: in the finished state AddPartEx answers 2 (a third part),
// Run pending answers 0 because both parts are placed, and only Begin and End end a running search
// (-3).
std::vector<Call> CallTable() {
    static const Flat part = Flatten({Rect(0, 0, 15, 15)});
    static const Flat container = Flatten({Rect(10, 10, 110, 60)});
    static const Flat nanPart = Flatten({{{0, 0}, {10, 0}, {10, kNaN}, {0, 10}}});
    static const Flat emptyRing = [] {
        Flat f = Flatten({Rect(0, 0, 10, 10)});
        f.counts.push_back(0);
        return f;
    }();
    // Only an upper bound for the fitness range, which accepts any value from 1.0 up.
    const double fitness = 1e300;
    // Columns: no job, job, running, finished, collected.
    return {
        {"Version", [] { return QNE_Version(); }, {Is(114), Is(114), Is(114), Is(114), Is(114)}, -2},
        {"Begin bad width", [] { return QNE_Begin(1.0, 500, 0, 0); },
         {Is(0), Is(0), Is(0), Is(0), Is(0)}, -2},
        {"Begin NaN height", [] { return QNE_Begin(500, kNaN, 0, 0); },
         {Is(0), Is(0), Is(0), Is(0), Is(0)}, -2},
        {"Begin", [] { return QNE_Begin(300, 200, 0, 0); },
         {Is(1), Is(1), Is(1), Is(1), Is(1)}, -3},
        {"End", [] { return QNE_End(); }, {Is(1), Is(1), Is(1), Is(1), Is(1)}, -3},
        {"SetOptions",
         [] { return QNE_SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 4, 1, 1, 0); },
         {Is(0), Is(1), Is(0), Is(1), Is(1)}, -2},
        {"SetOptions NaN seconds",
         [] { return QNE_SetOptions(0, 15.0, 0, 0, 0, 0, kNaN, 4, 1, 1, 0); },
         {Is(0), Is(0), Is(0), Is(0), Is(0)}, -2},
        {"SetProgressCallback", [] { return QNE_SetProgressCallback(&CountReports); },
         {Is(0), Is(1), Is(1), Is(1), Is(1)}, -2},
        {"SetEngineMode", [] { return QNE_SetEngineMode(0); },
         {Is(0), Is(1), Is(0), Is(1), Is(1)}, -2},
        {"SetQuality", [] { return QNE_SetQuality(1); }, {Is(0), Is(1), Is(0), Is(1), Is(1)}, -2},
        {"SetContainer",
         [] { return QNE_SetContainer(container.xy.data(), container.counts.data(), 1); },
         {Is(0), Is(1), Is(0), Is(1), Is(1)}, -2},
        {"SetContainer clear", [] { return QNE_SetContainer(nullptr, nullptr, 0); },
         {Is(0), Is(1), Is(0), Is(1), Is(1)}, -2},
        {"AddPartEx", [] { return QNE_AddPartEx(9, part.xy.data(), part.counts.data(), 1); },
         {Is(-1), Is(1), Is(-1), Is(2), Is(2)}, -2},
        {"AddPartEx empty ring",
         [] { return QNE_AddPartEx(9, emptyRing.xy.data(), emptyRing.counts.data(), 2); },
         {Is(-1), Is(-1), Is(-1), Is(-1), Is(-1)}, -2},
        {"AddPartEx NaN point",
         [] { return QNE_AddPartEx(9, nanPart.xy.data(), nanPart.counts.data(), 1); },
         {Is(-1), Is(-1), Is(-1), Is(-1), Is(-1)}, -2},
        {"AddPart", [] { return QNE_AddPart(9, part.xy.data(), 4); },
         {Is(-1), Is(1), Is(-1), Is(2), Is(2)}, -2},
        {"SetHoleMinSpan", [] { QNE_SetHoleMinSpan(2.0); return 0.0; },
         {Is(0), Is(0), Is(0), Is(0), Is(0)}, -2},
        {"Run pending", [] { return QNE_Run(1); }, {Is(-1), Is(1), Is(-1), Is(0), Is(0)}, -2},
        {"Run afresh", [] { return QNE_Run(0); }, {Is(-1), Is(1), Is(-1), Is(2), Is(2)}, -2},
        {"RunAsync", [] { return QNE_RunAsync(1); }, {Is(0), Is(1), Is(0), Is(1), Is(1)}, -2},
        {"RunStatus", [] { return QNE_RunStatus(); }, {Is(-3), Is(-3), Is(-2), Is(2), Is(-3)}, -2},
        {"GetAsyncPct", [] { return QNE_GetAsyncPct(); },
         {Is(0), Is(0), Within(0, 99), Is(100), Is(100)}, -2},
        {"AbortRun", [] { return QNE_AbortRun(); }, {Is(1), Is(1), Is(1), Is(1), Is(1)},
         kAnyStatus},
        {"GetPlacementCount", [] { return static_cast<double>(QNE_GetPlacementCount()); },
         {Is(0), Is(1), Is(0), Is(2), Is(2)}, -2},
        {"GetPlacement",
         [] {
             // Every output pointer is null. Index 0 still answers 1 wherever a placement exists,
             // so null outputs are allowed.
             return QNE_GetPlacement(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr);
         },
         {Is(0), Is(1), Is(0), Is(1), Is(1)}, -2},
        {"GetPlacement past the end",
         [] {
             // Index 2 lies past the two parts of the finished and collected states, and past the
             // one part of the job state, so it answers 0 in every state. An id pointer is given,
             // so the refusal cannot come from a null output.
             int id = 0;
             return QNE_GetPlacement(2, &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         {Is(0), Is(0), Is(0), Is(0), Is(0)}, -2},
        {"GetPlacement negative",
         [] {
             // A negative index is refused like one past the end.
             int id = 0;
             return QNE_GetPlacement(-1, &id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         {Is(0), Is(0), Is(0), Is(0), Is(0)}, -2},
        {"GetSheetCount", [] { return static_cast<double>(QNE_GetSheetCount()); },
         {Is(0), Is(0), Is(0), Is(1), Is(1)}, -2},
        {"GetFitness", [] { return QNE_GetFitness(); },
         {Is(0), Is(0), Is(0), Within(1.0, fitness), Within(1.0, fitness)}, -2},
    };
}

// Each row is tried in each state from a fresh reset. The running state starts a heavy background
// run each time, which Reset stops again. A failure while entering a state ends the whole test,
// since later cells would start from a broken state.
TEST_F(EngineApiThreads, EveryCallInEveryStateOfAJob) {
    for (const Call& c : CallTable()) {
        for (int s = 0; s < kStates; ++s) {
            SCOPED_TRACE(std::string(c.name) + " in state '" + kStateNames[s] + "'");
            Reset();
            EnterState(static_cast<State>(s));
            if (HasFatalFailure()) return;
            const double got = c.call();
            // The state's range is inclusive at both ends.
            EXPECT_GE(got, c.expect[static_cast<size_t>(s)].lo);
            EXPECT_LE(got, c.expect[static_cast<size_t>(s)].hi);
            // A refused call leaves the search running; Begin and End stop it.
            if (s == kRunning && c.statusAfterRunning != kAnyStatus) {
                EXPECT_EQ(QNE_RunStatus(), c.statusAfterRunning);
            }
        }
    }
}

// ---- refusals and clamps of outside numbers -----------------------------------

TEST_F(EngineApi, BeginRefusesUnusableSheetsAndClampsClearances) {
    // The cases show that a sheet side of 1.0 is refused while 1.5 is taken, and 2e6 is refused. A
    // negative or NaN margin or gap becomes 0, +inf becomes 1e6 and -inf becomes 0.
    struct Case {
        double w, h, margin, gap;
        int result;
        double wantMargin, wantGap;
    };
    const Case cases[] = {
        {1.0, 500, 0, 0, 0, 0, 0},      {500, 1.0, 0, 0, 0, 0, 0},
        {kNaN, 500, 0, 0, 0, 0, 0},     {500, kNaN, 0, 0, 0, 0, 0},
        {kInf, 500, 0, 0, 0, 0, 0},     {500, -kInf, 0, 0, 0, 0, 0},
        {2e6, 500, 0, 0, 0, 0, 0},      {1.5, 1.5, -3, -1, 1, 0, 0},
        {500, 400, kNaN, kNaN, 1, 0, 0}, {500, 400, kInf, -kInf, 1, 1e6, 0},
        {500, 400, 5, 8, 1, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << ", margin " << c.margin
                                        << ", gap " << c.gap);
        // Each case starts from a known 777 x 555 job with one part, so a refusal can be seen
        // leaving it untouched.
        ASSERT_EQ(QNE_Begin(777, 555, 1, 1), 1);
        ASSERT_EQ(AddRings(1, {Rect(0, 0, 10, 10)}), 0);
        // Compared by address: a refused Begin must keep the same job object.
        const qne::NestJob* before = qne::CurrentJob();
        EXPECT_EQ(QNE_Begin(c.w, c.h, c.margin, c.gap), c.result);
        const qne::NestJob* job = qne::CurrentJob();
        ASSERT_NE(job, nullptr);
        if (c.result == 0) {
            // Refused: the old job is still there, untouched.
            EXPECT_EQ(job, before);
            EXPECT_EQ(job->sheetW, 777);
            // The count 1 is the one part added above; an accepted Begin starts a job with no
            // parts, hence 0.
            EXPECT_EQ(QNE_GetPlacementCount(), 1u);
        } else {
            EXPECT_EQ(job->sheetW, c.w);
            EXPECT_EQ(job->sheetH, c.h);
            EXPECT_EQ(job->margin, c.wantMargin);
            EXPECT_EQ(job->gap, c.wantGap);
            EXPECT_EQ(QNE_GetPlacementCount(), 0u);
        }
    }
}

// The caches are filled and the generator advanced first, so the emptying and the reseed can be
// seen afterwards.
TEST_F(EngineApi, SetOptionsStoresInOrderReseedsAndEmptiesTheCaches) {
    ASSERT_EQ(QNE_Begin(500, 400, 0, 0), 1);
    ASSERT_EQ(AddRings(1, {Rect(0, 0, 10, 20)}), 0);
    qne::NestJob& job = *qne::CurrentJob();
    // Each call leaves an entry in its cache, so both Size checks below start above zero.
    qne::GetOrientedShape(job, job.parts[0].shapeKey, qne::OrientationKeyOf(90, false));
    qne::GetNfp(job, job.parts[0].shapeKey, 0, job.parts[0].shapeKey, 9000);
    ASSERT_NE(job.orientedShapes.Size(), 0u);
    ASSERT_NE(job.nfpCache.Size(), 0u);
    // Moves the generator off its seeded state, so the equality with a fresh generator below can
    // only hold after a reseed.
    job.rng.discard(5);

    // The eleven arguments map, in order, to the fields checked below; tryStrategy is not among
    // them and reads 0.
    ASSERT_EQ(QNE_SetOptions(3, 7.5, 2, 1, 1, 1, 4.5, 9, -42, 0, 1), 1);
    const qne::EngineOptions& o = job.options;
    EXPECT_EQ(static_cast<int>(o.rotationMode), 3);
    EXPECT_EQ(o.reserved, 7.5);
    EXPECT_EQ(static_cast<int>(o.gravityCorner), 2);
    EXPECT_EQ(static_cast<int>(o.fillAxis), 1);
    EXPECT_EQ(o.useHoles, 1);
    EXPECT_EQ(o.improve, 1);
    EXPECT_EQ(o.seconds, 4.5);
    EXPECT_EQ(o.tries, 9);
    EXPECT_EQ(o.seed, -42);
    EXPECT_EQ(o.compaction, 0);
    EXPECT_EQ(o.allowMirror, 1);
    EXPECT_EQ(static_cast<int>(o.tryStrategy), 0);
    // The int seed -42 is expected to reach the generator through the same uint32_t conversion.
    std::mt19937 fresh(static_cast<uint32_t>(-42));
    EXPECT_TRUE(job.rng == fresh);
    EXPECT_EQ(job.orientedShapes.Size(), 0u);
    EXPECT_EQ(job.nfpCache.Size(), 0u);
    EXPECT_EQ(job.nfpCache.Bytes(), 0);
}

// The seconds run in order, so each stored value follows the one before. NaN is refused (0) and
// keeps the earlier 2.5. Infinity and 1e300 clamp to 1e6, and any negative value to 0.
TEST_F(EngineApi, TimeLimitAndHoleSpanStayFinite) {
    ASSERT_EQ(QNE_Begin(500, 400, 0, 0), 1);
    const qne::NestJob& job = *qne::CurrentJob();
    struct Seconds {
        double given;
        int result;
        double stored;
    };
    const Seconds seconds[] = {{2.5, 1, 2.5}, {kNaN, 0, 2.5}, {kInf, 1, 1e6}, {-kInf, 1, 0},
                               {-5, 1, 0},    {1e300, 1, 1e6}};
    for (const Seconds& s : seconds) {
        SCOPED_TRACE(testing::Message() << "seconds " << s.given);
        EXPECT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 1, s.given, 4, 1, 1, 0), s.result);
        EXPECT_EQ(job.options.seconds, s.stored);
    }

    struct Span {
        double given, stored;
    };
    // QNE_SetHoleMinSpan returns nothing. NaN leaves the earlier 4 in place, negatives become 0
    // and +inf becomes 1e6.
    const Span spans[] = {{4, 4}, {kNaN, 4}, {-3, 0}, {kInf, 1e6}, {2.5, 2.5}, {-kInf, 0}};
    for (const Span& s : spans) {
        SCOPED_TRACE(testing::Message() << "span " << s.given);
        QNE_SetHoleMinSpan(s.given);
        EXPECT_EQ(job.holeMinSpan.load(), s.stored);
    }
}

// Quality clamps to 0..2 (7 gives 2, -1 gives 0). Only mode 1 selects the raster engine; 2 and -1
// both store 0. Every call answers 1.
TEST_F(EngineApi, QualityClampsAndEngineModeSelects) {
    ASSERT_EQ(QNE_Begin(500, 400, 0, 0), 1);
    const qne::NestJob& job = *qne::CurrentJob();
    const std::pair<int, int> quality[] = {{7, 2}, {-1, 0}, {1, 1}, {2, 2}, {0, 0}};
    for (auto [given, stored] : quality) {
        EXPECT_EQ(QNE_SetQuality(given), 1);
        EXPECT_EQ(job.quality, stored) << "quality " << given;
    }
    const std::pair<int, int> modes[] = {{1, 1}, {2, 0}, {1, 1}, {-1, 0}, {0, 0}};
    for (auto [given, stored] : modes) {
        EXPECT_EQ(QNE_SetEngineMode(given), 1);
        EXPECT_EQ(job.rasterMode, stored) << "mode " << given;
    }
}

TEST_F(EngineApi, AddPartRefusesWhatMakesNoPart) {
    ASSERT_EQ(QNE_Begin(500, 400, 0, 0), 1);
    // An outer square with a reversed inner square as its hole: two rings of four points, so 16
    // doubles in xy.
    const Flat good = Flatten({Rect(0, 0, 10, 10), qktest::Reversed(Rect(2, 2, 8, 8))});
    // Point k sits at xy[2k] and xy[2k+1]. So index 4 is the x of the outer ring's third point, 13
    // the y of the hole's third point (point 6), and 0 the first x.
    const auto with = [&](size_t at, double v) {
        Flat f = good;
        f.xy[at] = v;
        return f;
    };
    // The hole's count becomes 0 while xy still holds all 16 values.
    const Flat emptyRing = [&] {
        Flat f = good;
        f.counts[1] = 0;
        return f;
    }();
    struct Case {
        const char* name;
        Flat f;
        int ringCount;
        bool nullXy, nullCounts;
    };
    const Case cases[] = {
        {"null points", good, 2, true, false},
        {"null counts", good, 2, false, true},
        {"no ring", good, 0, false, false},
        {"negative ring count", good, -1, false, false},
        {"a ring without points", emptyRing, 2, false, false},
        {"NaN x", with(4, kNaN), 2, false, false},
        {"infinite y", with(13, kInf), 2, false, false},
        {"far coordinate", with(0, -1e12), 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QNE_AddPartEx(5, c.nullXy ? nullptr : c.f.xy.data(),
                                c.nullCounts ? nullptr : c.f.counts.data(), c.ringCount),
                  -1);
        // A refused part must leave no entry behind.
        EXPECT_EQ(QNE_GetPlacementCount(), 0u);
    }
    // QNE_AddPart takes one ring and its point count; 0 points or null points are refused. After
    // those refusals the good part takes index 0 and the triangle index 1.
    const double triangle[] = {0, 0, 10, 0, 5, 8};
    EXPECT_EQ(QNE_AddPart(5, triangle, 0), -1);
    EXPECT_EQ(QNE_AddPart(5, nullptr, 3), -1);
    EXPECT_EQ(QNE_AddPartEx(5, good.xy.data(), good.counts.data(), 2), 0);
    EXPECT_EQ(QNE_AddPart(6, triangle, 3), 1);
    EXPECT_EQ(QNE_GetPlacementCount(), 2u);
}

// ---- the container frame ------------------------------------------------------

TEST_F(EngineApi, ContainerBecomesAFramedSheet) {
    // Margin 5 and gap 8, so the larger clearance is 8.
    ASSERT_EQ(QNE_Begin(500, 400, 5, 8), 1);
    const qne::NestJob& job = *qne::CurrentJob();

    // Too narrow, unusable numbers, a ring without points: refused, nothing changes.
    EXPECT_EQ(SetContainerRing(Rect(0, 0, 0.5, 100)), 0);
    EXPECT_EQ(SetContainerRing({{0, 0}, {100, 0}, {100, kNaN}, {0, 50}}), 0);
    EXPECT_EQ(SetContainerRing({{0, 0}, {kInf, 0}, {100, 50}, {0, 50}}), 0);
    EXPECT_EQ(SetContainerRing(Rect(0, 0, 2e10, 50)), 0);
    const Flat withEmpty = [] {
        Flat f = Flatten({Rect(0, 0, 100, 50)});
        f.counts.push_back(0);
        return f;
    }();
    EXPECT_EQ(QNE_SetContainer(withEmpty.xy.data(), withEmpty.counts.data(), 2), 0);
    EXPECT_EQ(job.sheetW, 500);
    EXPECT_EQ(job.sheetH, 400);
    EXPECT_EQ(job.containerKey, 0u);

    // 100 x 50 at (30, -70); the frame reaches max(margin, gap) + 20 = 28 beyond it.
    ASSERT_EQ(SetContainerRing(Rect(30, -70, 130, -20)), 1);
    EXPECT_NE(job.containerKey, 0u);
    EXPECT_EQ(job.sheetW, 156);
    EXPECT_EQ(job.sheetH, 106);
    EXPECT_EQ(job.containerOffsetX, 30 - 28);
    EXPECT_EQ(job.containerOffsetY, -70 - 28);
    EXPECT_EQ(job.containerMargin, 5);

    // Clearing keeps the framed size.
    EXPECT_EQ(QNE_SetContainer(nullptr, nullptr, 0), 1);
    // Clearing only drops the key; the sheet stays at the framed size.
    EXPECT_EQ(job.containerKey, 0u);
    EXPECT_EQ(job.sheetW, 156);
    EXPECT_EQ(job.sheetH, 106);
}

TEST_F(EngineApi, ContainerPartsComeBackInsideTheRingInCallerCoordinates) {
    const double margin = 2, gap = 3;
    ASSERT_EQ(QNE_Begin(400, 400, margin, gap), 1);
    // One try with seed 5 and no improvement, so the run is short.
    ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 1, 5, 1, 0), 1);
    // A hexagon far from the origin, in the caller's coordinates.
    const Ring hexagon = qktest::RegularPolygon(6, 90, 1000, -500, 0.3);
    ASSERT_EQ(SetContainerRing(hexagon), 1);
    std::vector<std::vector<Ring>> parts;
    for (int i = 0; i < 6; ++i) parts.push_back({Rect(0, 0, 20 + 2 * i, 12)});
    for (int i = 0; i < 3; ++i) parts.push_back({LShape(25, 30, 8)});
    for (size_t i = 0; i < parts.size(); ++i)
        ASSERT_EQ(AddRings(static_cast<int>(i) + 1, parts[i]), static_cast<int>(i));
    // QNE_Run(0) answers the number of parts placed, and all nine must fit.
    ASSERT_EQ(QNE_Run(0), static_cast<int>(parts.size()));
    ASSERT_EQ(QNE_GetPlacementCount(), parts.size());
    const size_t sheets = QNE_GetSheetCount();
    ASSERT_GE(sheets, 1u);

    const qne::NestJob& job = *qne::CurrentJob();
    struct Placed {
        int sheet;
        std::vector<Ring> rings;
        Vertex deep;
    };
    std::vector<Placed> placed;
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "part " << i);
        // The outputs start at values the call must overwrite (sheet -2, mirrored -1, angle -1),
        // so a skipped write shows up.
        int id = 0, sheet = -2, isPlaced = 0, mirrored = -1;
        double x = 0, y = 0, angle = -1;
        ASSERT_EQ(QNE_GetPlacement(static_cast<int>(i), &id, &x, &y, &angle, &sheet, &isPlaced,
                                   &mirrored),
                  1);
        EXPECT_EQ(id, static_cast<int>(i) + 1);
        ASSERT_EQ(isPlaced, 1);
        EXPECT_EQ(mirrored, 0);
        ASSERT_GE(sheet, 0);
        ASSERT_LT(static_cast<size_t>(sheet), sheets);
        // Shifted by exactly the frame's corner.
        EXPECT_EQ(x, job.placements[i].x + job.containerOffsetX);
        EXPECT_EQ(y, job.placements[i].y + job.containerOffsetY);
        // Applies the angle the call reported, with no mirroring, and the reported position to the
        // part's rings. This gives the part in the caller's coordinates, to test against the
        // hexagon.
        const std::vector<Ring> rings = qktest::PlaceRings(parts[i], angle, false, x, y);
        for (const Ring& r : rings)
            for (const Vertex& v : r) {
                EXPECT_TRUE(qktest::InsideRegion({hexagon}, v)) << v.x << ", " << v.y;
                // Every vertex must keep at least the larger clearance from the ring, less a 1e-6
                // tolerance.
                EXPECT_GE(qktest::RegionBoundaryDistance({hexagon}, v), std::max(margin, gap) - 1e-6)
                    << v.x << ", " << v.y;
            }
        // A deep point inside the part is kept for the penetration checks below.
        placed.push_back({sheet, rings, qktest::DeepPoint(rings)});
    }
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j) {
            // Only parts on the same sheet can collide. Neither may reach into the other, and they
            // must keep the gap apart.
            if (placed[i].sheet != placed[j].sheet) continue;
            SCOPED_TRACE(testing::Message() << "parts " << i << " and " << j);
            EXPECT_LE(qktest::PenetrationInto(placed[i].rings, placed[i].deep, placed[j].rings), 1e-6);
            EXPECT_LE(qktest::PenetrationInto(placed[j].rings, placed[j].deep, placed[i].rings), 1e-6);
            EXPECT_GE(qktest::RegionDistance(placed[i].rings, placed[j].rings), gap - 1e-6);
        }
}

TEST_F(EngineApi, UnplacedPartReadsBackWithoutTheContainerOffset) {
    ASSERT_EQ(QNE_Begin(400, 400, 0, 0), 1);
    ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 1, 5, 1, 0), 1);
    // The container's corner lies at (500, 500), so a placed part reads back with both coordinates
    // at 500 or more.
    ASSERT_EQ(SetContainerRing(Rect(500, 500, 560, 560)), 1);
    ASSERT_EQ(AddRings(1, {Rect(0, 0, 20, 20)}), 0);
    // At 200 long, this part cannot fit the 60-wide ring in any orientation, so QNE_Run answers 1
    // placed.
    ASSERT_EQ(AddRings(2, {Rect(0, 0, 200, 10)}), 1);  // longer than the container
    EXPECT_EQ(QNE_Run(0), 1);
    // The outputs start at values opposite to those expected, so each must be written by the call.
    int id = 0, sheet = 0, isPlaced = 1, mirrored = 1;
    double x = -1, y = -1, angle = -1;
    ASSERT_EQ(QNE_GetPlacement(1, &id, &x, &y, &angle, &sheet, &isPlaced, &mirrored), 1);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(sheet, -1);
    EXPECT_EQ(isPlaced, 0);
    // The unplaced part reads 0,0: the frame offset is added only to placed parts.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ASSERT_EQ(QNE_GetPlacement(0, &id, &x, &y, &angle, &sheet, &isPlaced, &mirrored), 1);
    EXPECT_EQ(isPlaced, 1);
    EXPECT_GE(x, 500);
    EXPECT_GE(y, 500);
}

// ---- runs on the calling thread -----------------------------------------------

TEST_F(EngineApi, ForegroundRunModesAndReadBack) {
    // No container is set, so the read-back must equal the stored placements unchanged.
    ASSERT_EQ(QNE_Begin(200, 100, 1, 2), 1);
    ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 1, 5, 1, 0), 1);
    // With no parts, the run answers 0.
    EXPECT_EQ(QNE_Run(0), 0);  // no parts
    for (int i = 0; i < 5; ++i) ASSERT_EQ(AddRings(10 + i, {Rect(0, 0, 30, 20)}), i);
    EXPECT_EQ(QNE_Run(0), 5);
    // Mode 1 only places parts not yet placed, and here none are left.
    EXPECT_EQ(QNE_Run(1), 0);  // nothing pending
    EXPECT_GT(QNE_GetFitness(), 0.0);
    EXPECT_EQ(QNE_GetFitness(), qne::CurrentJob()->bestFitness);
    const qne::NestJob& job = *qne::CurrentJob();
    for (int i = 0; i < 5; ++i) {
        int id = 0, sheet = -2, isPlaced = 0, mirrored = -1;
        double x = 0, y = 0, angle = 0;
        ASSERT_EQ(QNE_GetPlacement(i, &id, &x, &y, &angle, &sheet, &isPlaced, &mirrored), 1);
        const qne::PartPlacement& p = job.placements[static_cast<size_t>(i)];
        EXPECT_EQ(id, 10 + i);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
        EXPECT_EQ(angle, p.angle);
        EXPECT_EQ(sheet, p.sheet);
        EXPECT_EQ(isPlaced, 1);
        EXPECT_EQ(mirrored, 0);
    }
    // Two more go onto new sheets after the used one.
    const size_t used = QNE_GetSheetCount();
    ASSERT_EQ(AddRings(20, {Rect(0, 0, 30, 20)}), 5);
    ASSERT_EQ(AddRings(21, {Rect(0, 0, 30, 20)}), 6);
    // Mode 2 places just the two new parts, each on a sheet index at or past the count used
    // before.
    EXPECT_EQ(QNE_Run(2), 2);
    for (int i = 5; i < 7; ++i) {
        int sheet = -1;
        ASSERT_EQ(QNE_GetPlacement(i, nullptr, nullptr, nullptr, nullptr, &sheet, nullptr, nullptr),
                  1);
        EXPECT_GE(sheet, static_cast<int>(used));
    }
}

// The request below is made while nothing runs; the next QNE_Run(0) still places all six parts, so
// the request did not carry over.
TEST_F(EngineApi, StopRequestDoesNotCarryIntoTheNextRun) {
    ASSERT_EQ(QNE_Begin(300, 300, 0, 2), 1);
    ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 1, 5, 1, 0), 1);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(AddRings(i, {Rect(0, 0, 40, 25)}), i);
    // A stop asked for while nothing runs, then a fresh run: all parts go.
    EXPECT_EQ(QNE_AbortRun(), 1);
    EXPECT_EQ(QNE_Run(0), 6);
    // And after a job was ended with the request still set.
    EXPECT_EQ(QNE_AbortRun(), 1);
    // The second Begin does not call SetOptions, so the new job runs with the options a job starts
    // with.
    ASSERT_EQ(QNE_End(), 1);
    ASSERT_EQ(QNE_Begin(300, 300, 0, 2), 1);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(AddRings(i, {Rect(0, 0, 40, 25)}), i);
    EXPECT_EQ(QNE_Run(0), 6);
}

// A run on the calling thread whose callback throws answers -1. A null callback is accepted, and
// the next run places all four parts.
TEST_F(EngineApi, ThrowingCallbackFailsTheRunAndLeavesTheJobUsable) {
    ASSERT_EQ(QNE_Begin(300, 300, 0, 2), 1);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(AddRings(i, {Rect(0, 0, 40, 25)}), i);
    ASSERT_EQ(QNE_SetProgressCallback(&ThrowBadAlloc), 1);
    EXPECT_EQ(QNE_Run(0), -1);
    ASSERT_EQ(QNE_SetProgressCallback(nullptr), 1);
    EXPECT_EQ(QNE_Run(0), 4);
    EXPECT_EQ(QNE_GetPlacementCount(), 4u);
}

// A callback that calls back into the API (which it must not) cannot free
// or change the job under the search that called it.
int g_reentryResults[4];
int CallBackIntoTheApi(int) {
    g_reentryResults[0] = QNE_End();
    g_reentryResults[1] = QNE_Begin(100, 100, 0, 0);
    g_reentryResults[2] = QNE_Run(0);
    g_reentryResults[3] = QNE_SetQuality(0);
    return 1;
}

TEST_F(EngineApi, CallbackCannotPullTheJobFromUnderItsRun) {
    ASSERT_EQ(QNE_Begin(300, 300, 0, 2), 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AddRings(i, {Rect(0, 0, 40, 25)}), i);
    const qne::NestJob* job = qne::CurrentJob();
    ASSERT_EQ(QNE_SetProgressCallback(&CallBackIntoTheApi), 1);
    EXPECT_EQ(QNE_Run(0), 3);
    EXPECT_EQ(g_reentryResults[0], 0);
    EXPECT_EQ(g_reentryResults[1], 0);
    EXPECT_EQ(g_reentryResults[2], -1);
    EXPECT_EQ(g_reentryResults[3], 0);
    EXPECT_EQ(qne::CurrentJob(), job);
    // Quality keeps the 1 it had from Begin, since the nested SetQuality(0) was refused.
    EXPECT_EQ(job->quality, 1);
}

// ---- the background run ---------------------------------------------------------

TEST_F(EngineApiThreads, AbortedHeavyRunReturnsAndTheNextRunPlacesEveryPart) {
    // A stopped heavy run reports between 0 and all parts placed. After the result is read the
    // status is -3, and there is still one entry per part, placed or not.
    BeginHeavyJob();
    StartHeavyRun();
    ASSERT_EQ(QNE_AbortRun(), 1);
    const int stopped = CollectRun();
    EXPECT_GE(stopped, 0);
    EXPECT_LE(stopped, kHeavyParts);
    EXPECT_EQ(QNE_RunStatus(), -3);
    EXPECT_EQ(QNE_GetPlacementCount(), static_cast<size_t>(kHeavyParts));

    // The stop is spent: a quick run on this thread places everything ...
    ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 1, 7, 0, 0), 1);
    EXPECT_EQ(QNE_Run(0), kHeavyParts);

    // ... and so does a background one after a second stop.
    BeginHeavyJob();
    StartHeavyRun();
    ASSERT_EQ(QNE_AbortRun(), 1);
    EXPECT_GE(CollectRun(), 0);
    ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 1, 7, 0, 0), 1);
    ASSERT_EQ(QNE_RunAsync(0), 1);
    EXPECT_EQ(CollectRun(), kHeavyParts);
    for (int i = 0; i < kHeavyParts; ++i) {
        int placed = 0;
        ASSERT_EQ(QNE_GetPlacement(i, nullptr, nullptr, nullptr, nullptr, nullptr, &placed, nullptr),
                  1);
        EXPECT_EQ(placed, 1) << "part " << i;
    }
    // A finished background run reports 100 percent.
    EXPECT_EQ(QNE_GetAsyncPct(), 100);
}

TEST_F(EngineApiThreads, EndAndBeginDuringARunStopItAndReturn) {
    BeginHeavyJob();
    StartHeavyRun();
    // End both stops the run and returns with no result left to read (-3), and no job remains.
    EXPECT_EQ(QNE_End(), 1);
    EXPECT_EQ(QNE_RunStatus(), -3);
    EXPECT_EQ(qne::CurrentJob(), nullptr);
    EXPECT_EQ(QNE_GetPlacementCount(), 0u);

    BeginHeavyJob();
    StartHeavyRun();
    // Begin during a run also stops it and replaces the job, which now has 100 as its width.
    EXPECT_EQ(QNE_Begin(100, 80, 0, 0), 1);
    EXPECT_EQ(QNE_RunStatus(), -3);
    EXPECT_EQ(QNE_GetPlacementCount(), 0u);
    EXPECT_EQ(qne::CurrentJob()->sheetW, 100);
    // The new job runs in full.
    ASSERT_EQ(AddRings(1, {Rect(0, 0, 20, 20)}), 0);
    EXPECT_EQ(QNE_Run(0), 1);
}

// RunAsync(1) once everything is placed ends with 0, and each result is read only once.
TEST_F(EngineApiThreads, BackgroundRunWithNothingPendingFinishesWithZero) {
    ASSERT_EQ(QNE_Begin(300, 200, 0, 2), 1);
    ASSERT_EQ(AddRings(1, {Rect(0, 0, 20, 10)}), 0);
    ASSERT_EQ(QNE_RunAsync(0), 1);
    EXPECT_EQ(CollectRun(), 1);
    EXPECT_EQ(QNE_RunStatus(), -3);
    ASSERT_EQ(QNE_RunAsync(1), 1);
    EXPECT_EQ(CollectRun(), 0);
    EXPECT_EQ(QNE_RunStatus(), -3);
}

TEST_F(EngineApiThreads, ForegroundRunLeavesTheBackgroundResultToCollect) {
    ASSERT_EQ(QNE_Begin(300, 200, 0, 2), 1);
    ASSERT_EQ(AddRings(1, {Rect(0, 0, 20, 10)}), 0);
    ASSERT_EQ(AddRings(2, {Rect(0, 0, 20, 10)}), 1);
    ASSERT_EQ(QNE_RunAsync(0), 1);
    // The background run has ended once the getters answer, but its result is not read yet.
    ASSERT_TRUE(WaitUntil([] { return QNE_GetPlacementCount() != 0; }));
    ASSERT_EQ(AddRings(3, {Rect(0, 0, 20, 10)}), 2);
    // Mode 1 places only the third part, and the background result of 2 is still waiting to be
    // read once.
    EXPECT_EQ(QNE_Run(1), 1);
    EXPECT_EQ(QNE_RunStatus(), 2);  // the background run's own result
    EXPECT_EQ(QNE_RunStatus(), -3);
}

// The background run gives the same -1 as a foreground run when the callback throws, and the next
// run, with no callback, places all four parts.
TEST_F(EngineApiThreads, ThrowingCallbackGivesTheFailureResult) {
    ASSERT_EQ(QNE_Begin(300, 300, 0, 2), 1);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(AddRings(i, {Rect(0, 0, 40, 25)}), i);
    ASSERT_EQ(QNE_SetProgressCallback(&ThrowBadAlloc), 1);
    ASSERT_EQ(QNE_RunAsync(0), 1);
    EXPECT_EQ(CollectRun(), -1);
    ASSERT_EQ(QNE_SetProgressCallback(nullptr), 1);
    ASSERT_EQ(QNE_RunAsync(0), 1);
    EXPECT_EQ(CollectRun(), 4);
}

// A new callback and a new hole span are both accepted while the search runs. The percent stays
// within 0..100, and End stops the run at the end.
TEST_F(EngineApiThreads, CallbackAndHoleSpanMayChangeDuringARun) {
    BeginHeavyJob();
    StartHeavyRun();
    g_laterReports.store(0);
    EXPECT_EQ(QNE_SetProgressCallback(&CountLaterReports), 1);
    QNE_SetHoleMinSpan(3.0);
    // The running search picks the new callback up at its next reports.
    EXPECT_TRUE(WaitUntil([] { return g_laterReports.load() > 0; }));
    const int pct = QNE_GetAsyncPct();
    EXPECT_GE(pct, 0);
    EXPECT_LE(pct, 100);
    EXPECT_EQ(QNE_RunStatus(), -2);
    EXPECT_EQ(QNE_End(), 1);
}

// The raster engine reads the hole span while it runs, so the write from the
// calling thread must not race with it.
TEST_F(EngineApiThreads, HoleSpanMayChangeDuringARasterRun) {
    ASSERT_EQ(QNE_Begin(1500, 1500, 2, 3), 1);
    // The fifth argument (useHoles) is 1 and improvement runs; mode 1 selects the raster engine.
    // The parts built by qktest::Frame make the run read the span.
    ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 1, 1, 60.0, 1000000, 7, 1, 0), 1);
    ASSERT_EQ(QNE_SetEngineMode(1), 1);
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(AddRings(i, qktest::Frame(60 + 5 * (i % 3), 50, 12)), i);
    g_reports.store(0);
    ASSERT_EQ(QNE_SetProgressCallback(&CountReports), 1);
    ASSERT_EQ(QNE_RunAsync(0), 1);
    ASSERT_TRUE(WaitUntil([] { return g_reports.load() > 0; }));
    // Twenty span writes (0 to 19), spaced 1 ms apart, while the search runs.
    for (int k = 0; k < 20; ++k) {
        QNE_SetHoleMinSpan(k);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(QNE_AbortRun(), 1);
    const int result = CollectRun();
    // Aborted, the run may give -1 or any count from 0 to 12.
    EXPECT_GE(result, -1);
    EXPECT_LE(result, 12);
}

#if GTEST_HAS_DEATH_TEST
TEST_F(EngineApiThreads, ProcessExitWithARunGoingEndsCleanly) {
    // The threadsafe style re-runs the test binary for each child, so the child starts its own
    // threads cleanly. The earlier style is restored after the two checks.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without a guard the run thread would still be joinable when the
    // statics go, and the process would end by std::terminate.
    EXPECT_EXIT(
        {
            BeginHeavyJob();
            StartHeavyRun();
            std::exit(QNE_RunStatus() == -2 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    // The second child exits after the run has ended but before its result is read, and must also
    // exit with code 0.
    EXPECT_EXIT(
        {
            BeginHeavyJob();
            ASSERT_EQ(QNE_SetOptions(0, 15.0, 0, 0, 0, 0, 1.0, 1, 7, 0, 0), 1);
            ASSERT_EQ(QNE_RunAsync(0), 1);
            WaitUntil([] { return QNE_GetPlacementCount() != 0; });
            std::exit(0);  // finished, never collected
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
#endif

}  // namespace
