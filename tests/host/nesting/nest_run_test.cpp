// The engine bound by name, and the nesting run against a recording engine
// and a fake clock: run modes by grouping, the engine job ended on every way
// out, the fast pass against the quality pass, the quality pass's budget, the
// oversized test, the anchor kept on the canvas and where the apply step puts
// things.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/nesting/nest_apply.h"
#include "host/nesting/nest_run.h"
#include "host/nesting/run_control.h"
#include "tests/support/geometry.h"

namespace {

using qknest::NestJob;

// ---- a recording engine ----------------------------------------------------------

struct FakeEngine {
    // How one pass behaves; Current() picks the fast or the quality pass by the last SetQuality
    // value.
    struct Pass {
        int unplaced = 0;  // the first parts of the pass's order are not placed
        int sheets = 1;
        // Measured on the shared fake clock by RunStatus.
        std::uint32_t runMs = 60;  // each run takes this long unless stopped
    };
    // What it does.
    int version = qknest::kEngineInterfaceNeeded;
    int beginResult = 1;
    int containerResult = 1;
    int refusePart = 0;  // part id QNE_AddPartEx refuses
    int asyncResult = 1;
    // Returned by Run and by RunStatus when an async run ends.
    int runResult = 0;  // a finished run's result (negative: failed)
    Pass fast, quality;
    // Called on each RunStatus poll while a run is going, so a test can cancel in a chosen run.
    std::function<void(int run)> onPoll;  // run counted from 1 over the whole job
    // What was asked of it.
    int begun = 0, ended = 0, aborts = 0, runs = 0;
    std::vector<int> modes, passQualities;
    // -1 until SetHoleMinSpan is called.
    double holeMinSpan = -1.0;
    // Its job.
    std::vector<int> added;
    int passQuality = 0;
    bool running = false, stopped = false;
    std::uint32_t runStart = 0;
    // Points at the FakeHost's clock, so the engine's run times and the host's pumping share one
    // time.
    const std::uint32_t* clock = nullptr;

    const Pass& Current() const { return passQuality > 0 ? quality : fast; }
};

// The binding's slots are plain function pointers with no context, so the fakes reach the engine
// through this global, which each Scenario sets and clears.
FakeEngine* g = nullptr;

int Version() { return g->version; }
// Clearing the ids makes each engine job number its placements from 0.
int Begin(double, double, double, double) {
    if (!g->beginResult) return 0;
    ++g->begun;
    g->added.clear();
    return 1;
}
int End() {
    ++g->ended;
    return 1;
}
int SetOptions(int, double, int, int, int, int, double, int, int, int, int) { return 1; }
int SetEngineMode(int) { return 1; }
int SetQuality(int q) {
    g->passQuality = q;
    g->passQualities.push_back(q);
    return 1;
}
int SetContainer(const double*, const int*, int) { return g->containerResult; }
// A refused id gets -1; others get their index in added.
int AddPartEx(int id, const double*, const int*, int) {
    if (id == g->refusePart) return -1;
    g->added.push_back(id);
    return static_cast<int>(g->added.size()) - 1;
}
void SetHoleMinSpan(double s) { g->holeMinSpan = s; }
int Run(int mode) {
    ++g->runs;
    g->modes.push_back(mode);
    return g->runResult;
}
// Any result other than 1 is returned without starting; otherwise the run's start time is taken
// from the shared clock.
int RunAsync(int mode) {
    if (g->asyncResult != 1) return g->asyncResult;
    ++g->runs;
    g->modes.push_back(mode);
    g->running = true;
    g->stopped = false;
    g->runStart = *g->clock;
    return 1;
}
// -3 when nothing runs and -2 while running; a run ends when aborted or after runMs. The unsigned
// difference survives the clock wrapping: start 0xFFFFFF00 and now 0xE0 give 0x1E0, 480 ms.
int RunStatus() {
    if (!g->running) return -3;
    if (g->onPoll) g->onPoll(g->runs);
    if (g->stopped || *g->clock - g->runStart >= g->Current().runMs) {
        g->running = false;
        return g->runResult;
    }
    return -2;
}
int GetAsyncPct() { return 50; }
// The next RunStatus sees stopped and ends the run with runResult.
int AbortRun() {
    ++g->aborts;
    g->stopped = true;
    return 1;
}
std::size_t GetPlacementCount() { return g->added.size(); }
// Placement i lies at x 10 i, y 5, turned 90 when i is odd; indices below the pass's unplaced
// count get sheet -1 and placed 0, the rest go to sheet i % sheets, so with 3 sheets index 4 is on
// sheet 1.
int GetPlacement(int i, int* id, double* x, double* y, double* angle, int* sheet, int* placed, int* mirrored) {
    const bool on = i >= g->Current().unplaced;
    *id = g->added[static_cast<std::size_t>(i)];
    *x = 10.0 * i;
    *y = 5.0;
    *angle = i % 2 ? 90.0 : 0.0;
    *sheet = on ? i % g->Current().sheets : -1;
    *placed = on;
    *mirrored = 0;
    return 1;
}
std::size_t GetSheetCount() { return static_cast<std::size_t>(g->Current().sheets); }

qknest::EngineBinding FakeBinding() {
    qknest::EngineBinding b;
    b.Version = Version;
    b.Begin = Begin;
    b.End = End;
    b.SetOptions = SetOptions;
    b.SetEngineMode = SetEngineMode;
    b.SetQuality = SetQuality;
    b.SetContainer = SetContainer;
    b.AddPartEx = AddPartEx;
    b.SetHoleMinSpan = SetHoleMinSpan;
    b.Run = Run;
    b.RunAsync = RunAsync;
    b.RunStatus = RunStatus;
    b.GetAsyncPct = GetAsyncPct;
    b.AbortRun = AbortRun;
    b.GetPlacementCount = GetPlacementCount;
    b.GetPlacement = GetPlacement;
    b.GetSheetCount = GetSheetCount;
    return b;
}

// ---- the binding by name -----------------------------------------------------------

template <class Fn>
void* Address(Fn fn) {
    void* p = nullptr;
    static_assert(sizeof fn == sizeof p);
    std::memcpy(&p, &fn, sizeof p);
    return p;
}

// Each slot beside the name the library exports it under, written out here
// apart from the host's own list.
#define QK_SLOTS(X)                                                                                         \
    X(Version) X(Begin) X(End) X(SetOptions) X(SetEngineMode) X(SetQuality) X(SetContainer) X(AddPartEx)   \
    X(SetHoleMinSpan) X(Run) X(RunAsync) X(RunStatus) X(GetAsyncPct) X(AbortRun) X(GetPlacementCount)       \
    X(GetPlacement) X(GetSheetCount)

TEST(EngineBinding, EverySlotGetsTheFunctionExportedUnderItsName) {
    const qknest::EngineBinding fake = FakeBinding();
// Maps each "QNE_" name to the fake's function for that slot.
#define QK_EXPORT(n) {"QNE_" #n, Address(fake.n)},
    const std::map<std::string, void*> exports = {QK_SLOTS(QK_EXPORT)};
#undef QK_EXPORT
    // A library that lacks none, the optional entry or a required one.
    for (const std::string missing : {"", "QNE_SetHoleMinSpan", "QNE_End", "QNE_GetSheetCount"}) {
        SCOPED_TRACE(missing);
        qknest::EngineBinding b;
        std::multiset<std::string> asked;
        // The resolver counts each name asked and hides the one under test; the empty name hides
        // none.
        qknest::ResolveEngineEntries(b, [&](const char* name) -> void* {
            asked.insert(name);
            const auto it = exports.find(name);
            return it == exports.end() || missing == name ? nullptr : it->second;
        });
        // All 17 names are asked for, each once, whichever one is missing.
        EXPECT_EQ(asked.size(), exports.size());
        for (const auto& [name, fn] : exports) EXPECT_EQ(asked.count(name), 1u) << name;
        struct Slot {
            std::string name;
            void* got;
            void* want;
        };
#define QK_SLOT(n) {"QNE_" #n, Address(b.n), Address(fake.n)},
        const Slot slots[] = {QK_SLOTS(QK_SLOT)};
#undef QK_SLOT
        // Only the hidden slot is left null; every other holds the fake's function.
        for (const Slot& slot : slots) EXPECT_EQ(slot.got, slot.name == missing ? nullptr : slot.want) << slot.name;
        // SetHoleMinSpan is the only entry whose absence still leaves the binding complete.
        EXPECT_EQ(qknest::EngineComplete(b), missing.empty() || missing == "QNE_SetHoleMinSpan");
    }
}
#undef QK_SLOTS

// ---- the run's surroundings ------------------------------------------------------

struct FakeHost final : qknest::RunHost {
    // Stands in for the host: a fake clock, parts from boxes, groups from a fixed table and a
    // binding it can withhold or alter.
    explicit FakeHost(NestJob& j) : job(j) {}

    std::uint32_t Now() override { return clock; }
    // Advances the clock by tick, or by the time asked when tick is 0, so polling takes no real
    // time.
    void PumpAndSleep(std::uint32_t ms) override {
        ++pumps;
        clock += tick ? tick : ms;
    }
    // A negative scanResult is passed back as the scan's result; otherwise each box becomes one
    // rectangular part.
    int CollectParts() override {
        if (scanResult < 0) return scanResult;
        job.scan.parts.clear();
        for (const qktest::Box& b : parts) {
            qknest::NestPart p;
            p.nestRings.push_back(qktest::Rect(b.minX, b.minY, b.maxX, b.maxY));
            job.scan.parts.push_back(std::move(p));
        }
        job.scan.collected = true;
        return static_cast<int>(parts.size());
    }
    // Divide 0 puts every part in group 0; other values use groupOf, so {0,0,1,1,2,2} gives three
    // groups of two.
    int BuildGroups(int divide) override {
        job.scan.groups.clear();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t k = divide == 0 ? 0 : groupOf[i];
            if (job.scan.groups.size() <= k) job.scan.groups.resize(k + 1);
            job.scan.groups[k].members.push_back(static_cast<int>(i));
        }
        return static_cast<int>(job.scan.groups.size());
    }
    const qknest::EngineBinding* BindEngine() override { return bound ? &binding : nullptr; }
    std::wstring EngineFile() override { return L"C:\\QK\\QKNestEngine.dll"; }

    NestJob& job;
    std::vector<qktest::Box> parts;
    std::vector<std::size_t> groupOf;
    int scanResult = 0;
    bool bound = true;
    // A copy per host, so a row can null one slot without changing FakeBinding's result.
    qknest::EngineBinding binding = FakeBinding();
    std::uint32_t clock = 1000;
    std::uint32_t tick = 0;  // each pump's time; 0: the time asked for
    int pumps = 0;
};

// One run's job, engine and surroundings: six 40 x 20 parts in three groups
// of two, a 500 x 300 sheet, one pass.
struct Scenario {
    // Points g at this engine and the engine's clock at the host's; both point into this object.
    Scenario() {
        g = &engine;
        engine.clock = &host.clock;
        job.options.sheetW = 500;
        job.options.sheetH = 300;
        job.options.quality = 0;
        for (int i = 0; i < 6; ++i) host.parts.push_back({0, 0, 40, 20});
        host.groupOf = {0, 0, 1, 1, 2, 2};
    }
    ~Scenario() { g = nullptr; }
    // A copy would keep g and the clock pointer on the original, hence no copying.
    Scenario(const Scenario&) = delete;
    Scenario& operator=(const Scenario&) = delete;

    int Run() { return qknest::RunNest(job, host); }
    bool Reported(const std::wstring& text) const { return job.report.text.find(text) != std::wstring::npos; }
    std::string Report() const { return std::string(job.report.text.begin(), job.report.text.end()); }

    NestJob job;
    FakeEngine engine;
    // Declared after job, so job is built before host binds to it.
    FakeHost host{job};
};

TEST(NestRun, LaterGroupsGoOntoNewSheetsOrFillTheGaps) {
    Scenario t;
    auto& job = t.job;
    auto& engine = t.engine;
    auto& host = t.host;
    struct Row {
        int divide;
        std::vector<int> modes;
    };
    // Divide 0 makes one run; with three groups the first runs in mode 0 and the later two in mode
    // 2 for divides 1 and 4, mode 1 for 2 and 3.
    const Row rows[] = {{0, {0}}, {1, {0, 2, 2}}, {2, {0, 1, 1}}, {3, {0, 1, 1}}, {4, {0, 2, 2}}};
    for (const Row& r : rows) {
        engine.modes.clear();
        job.options.divide = r.divide;
        EXPECT_EQ(t.Run(), 6) << r.divide;
        EXPECT_EQ(engine.modes, r.modes) << r.divide;
        EXPECT_EQ(job.counters.cntEnginePasses, static_cast<int>(r.modes.size()));
    }
    // A group whose parts are all too large runs nothing, and the next one starts afresh.
    host.parts[0] = host.parts[1] = {0, 0, 900, 900};
    engine.modes.clear();
    job.options.divide = 4;
    EXPECT_EQ(t.Run(), 4);
    EXPECT_EQ(engine.modes, (std::vector<int>{0, 2}));
    EXPECT_EQ(job.counters.oversized, 2);
    EXPECT_EQ(engine.begun, engine.ended);
}

// The macro reads the numbers: a code's name may change, its value may not.
static_assert(qknest::kRunScanFailed == -2 && qknest::kRunNoEngine == -3 && qknest::kRunSheetTooSmall == -4 &&
              qknest::kRunBeginRefused == -5 && qknest::kRunContainerRefused == -6 && qknest::kRunPartRefused == -7 &&
              qknest::kRunFailed == -8 && qknest::kRunNoPlacement == -9 && qknest::kRunAllOversized == -10);
// The run and apply codes are read by value, so these numbers are fixed.
static_assert(qknest::kApplyNothingComputed == -1 && qknest::kApplyNoDocument == -2 && qknest::kApplyNoMillimetre == -3 &&
              qknest::kApplyAllRefused == -4 && qknest::kApplyUnitNotSwitched == -5);

TEST(NestRun, EveryWayOutEndsTheEngineJobItBegan) {
    struct Row {
        const char* what;
        std::function<void(Scenario&)> setup;
        int result;
        const wchar_t* line;
        int begun;
    };
    // The sheet row takes 248 from each side: 500 - 496 = 4 and 300 - 496 = -196. A NaN width
    // reaches the message as nan. The begun column is 0 for every way out before QNE_Begin.
    const Row rows[] = {
        {"done", [](Scenario&) {}, 6, L"[OK ] nest: 6 placement(s), 1 sheet(s), 0 unplaced", 1},
        {"scan", [](Scenario& t) { t.host.scanResult = -3; }, qknest::kRunScanFailed, L"", 0},
        {"no engine", [](Scenario& t) { t.host.bound = false; }, qknest::kRunNoEngine,
         L"[ERR] QKNestEngine.dll is missing", 0},
        {"old engine", [](Scenario& t) { t.host.binding.GetSheetCount = nullptr; }, qknest::kRunNoEngine,
         L"is older than this host", 0},
        {"older interface", [](Scenario& t) { t.engine.version = 113; }, qknest::kRunNoEngine,
         L"[i  ] engine API   : 113\r\n[i  ] engine file  : C:\\QK\\QKNestEngine.dll\r\n[ERR] QKNestEngine.dll has "
         L"interface version 113, older than the 114 this host needs.",
         0},
        {"newer interface", [](Scenario& t) { t.engine.version = 115; }, 6, L"[OK ] nest: 6", 1},
        {"no hole span", [](Scenario& t) { t.host.binding.SetHoleMinSpan = nullptr; }, 6, L"[OK ] nest: 6", 1},
        {"sheet", [](Scenario& t) { t.job.options.reduce = 248; }, qknest::kRunSheetTooSmall,
         L"[ERR] sheet size minus 'Reduce sheet size' is too small (4.00 x -196.00)", 0},
        {"no number", [](Scenario& t) { t.job.options.sheetW = NAN; }, qknest::kRunSheetTooSmall,
         L"is too small (nan x 300.00)", 0},
        {"begin", [](Scenario& t) { t.engine.beginResult = 0; }, qknest::kRunBeginRefused, L"[ERR] QNE_Begin failed",
         0},
        {"container",
         [](Scenario& t) {
             // The container is refused after Begin, so the job is still ended.
             t.job.scan.hasContainer = true;
             t.job.scan.containerRings = {qktest::Rect(0, 0, 100, 100)};
             t.engine.containerResult = 0;
         },
         qknest::kRunContainerRefused, L"[ERR] container rejected by the engine (too small or invalid)", 1},
        {"part", [](Scenario& t) { t.engine.refusePart = 4; }, qknest::kRunPartRefused,
         L"[ERR] engine rejected shape #4", 1},
        {"run", [](Scenario& t) { t.engine.runResult = -1; }, qknest::kRunFailed, L"[ERR] Engine run failed.", 1},
        {"sync run",
         [](Scenario& t) {
             // The async start is refused and the failed run result gives kRunFailed.
             t.engine.asyncResult = 0;
             t.engine.runResult = -1;
         },
         qknest::kRunFailed, L"[ERR] Engine run failed.", 1},
        {"no records", [](Scenario& t) { t.host.parts.clear(); }, qknest::kRunNoPlacement,
         L"[ERR] engine returned no placements", 1},
        {"all too large",
         [](Scenario& t) {
             // 600 x 10 exceeds the 500-wide sheet, and turned it is 600 high against 300.
             for (auto& p : t.host.parts) p = {0, 0, 600, 10};
         },
         qknest::kRunAllOversized, L"[ERR] every selected part is larger than the sheet", 1},
        {"stopped",
         [](Scenario& t) { t.engine.onPoll = [&t](int) { qknest::RequestCancel(t.job.counters); }; }, 2,
         L"[i  ] stopped by the user", 1},
    };
    for (const Row& r : rows) {
        // A fresh Scenario per row, so g points at this row's engine.
        Scenario t;
        t.job.options.divide = 1;
        r.setup(t);
        EXPECT_EQ(t.Run(), r.result) << r.what;
        EXPECT_TRUE(t.Reported(r.line)) << r.what << "\n" << t.Report();
        EXPECT_EQ(t.engine.begun, r.begun) << r.what;
        EXPECT_EQ(t.engine.ended, t.engine.begun) << r.what;
    }
}

TEST(NestRun, AStopEndsTheGroupLoopAndKeepsWhatRan) {
    Scenario t;
    auto& job = t.job;
    auto& engine = t.engine;
    auto& host = t.host;
    // Stopped during the second group: the third never runs, its parts count as unplaced.
    job.options.divide = 1;
    // Cancelling in run 2 lets that run end and be kept while the loop stops before run 3.
    engine.onPoll = [&](int run) {
        if (run == 2) qknest::RequestCancel(job.counters);
    };
    EXPECT_EQ(t.Run(), 4);
    EXPECT_EQ(engine.runs, 2);
    EXPECT_EQ(job.counters.wasCancelled, 1);
    EXPECT_EQ(job.counters.unplaced, 2);
    EXPECT_GE(job.counters.cntCancelPolls, 1);
    EXPECT_GE(engine.aborts, 1);
    EXPECT_GT(host.pumps, 0);
    // Each poll iteration pumps once.
    EXPECT_EQ(job.counters.cntPollIterations, host.pumps);
}

TEST(NestRun, TheQualityPassMustBeatTheFastLayout) {
    struct Row {
        const char* what;
        FakeEngine::Pass fast, quality;
        int stopInRun;  // 0: no stop
        bool keepsFast;
        int unplaced;
    };
    // Fewer unplaced parts win first, then fewer sheets; a tie keeps the quality pass, as in
    // "same".
    const Row rows[] = {
        {"better", {0, 3}, {0, 2}, 0, false, 0},
        {"same", {0, 2}, {0, 2}, 0, false, 0},
        {"more sheets", {0, 2}, {0, 3}, 0, true, 0},
        {"one more unplaced", {1, 3}, {2, 1}, 0, true, 1},
        {"fewer unplaced, more sheets", {2, 1}, {1, 3}, 0, false, 1},
        // Runs 1-3 are the fast pass; the quality pass is stopped in its second group.
        {"quality stopped", {0, 3}, {0, 1}, 5, true, 0},
        {"quality stopped in its last group", {0, 3}, {0, 1}, 6, true, 0},
    };
    for (const Row& r : rows) {
        Scenario t;
        t.job.options.divide = 1;
        t.job.options.quality = 2;
        t.engine.fast = r.fast;
        t.engine.quality = r.quality;
        if (r.stopInRun)
            t.engine.onPoll = [&t, stop = r.stopInRun](int run) {
                if (run == stop) qknest::RequestCancel(t.job.counters);
            };
        EXPECT_EQ(t.Run(), 6) << r.what << "\n" << t.Report();
        // The fast pass always runs with quality 0 before the chosen quality.
        EXPECT_EQ(t.engine.passQualities, (std::vector<int>{0, 2})) << r.what;
        EXPECT_EQ(t.job.counters.sheetCount, r.keepsFast ? r.fast.sheets : r.quality.sheets) << r.what;
        EXPECT_EQ(t.job.counters.unplaced, r.unplaced) << r.what;
        // Every part has a placement record, placed or not.
        EXPECT_EQ(t.job.placements.size(), 6u) << r.what;
        EXPECT_EQ(t.Reported(L"[i  ] keeping the fast layout"), r.keepsFast) << r.what;
        // One engine job per pass, each ended.
        EXPECT_EQ(t.engine.begun, 2) << r.what;
        EXPECT_EQ(t.engine.ended, 2) << r.what;
    }
    // A stopped fast pass is the result: no quality pass, the parts it never reached unplaced.
    Scenario t;
    // Cancelled in run 1: that group's two parts stay placed, and the other two groups' four parts
    // are unplaced.
    t.engine.onPoll = [&](int run) {
        if (run == 1) qknest::RequestCancel(t.job.counters);
    };
    t.job.options.divide = 1;
    t.job.options.quality = 1;
    EXPECT_EQ(t.Run(), 2);
    EXPECT_EQ(t.engine.passQualities, std::vector<int>{0});
    EXPECT_EQ(t.job.counters.unplaced, 4);
}

TEST(NestRunBudget, TwentyTimesTheFastPassAtLeastTenSecondsAtMostTheSignedTickRange) {
    // Twenty times the fast pass, at least 10000 and at most 0x7FFFFFFF: 501 gives 10020 and
    // 107374183 would give 2147483660, so it is capped. 214748365 times 20 would wrap to 4 in 32
    // bits, yet it gives the cap.
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {0, 10000},           {300, 10000},         {500, 10000},         {501, 10020},
        {2000, 40000},        {107374182, 2147483640u}, {107374183, 0x7FFFFFFFu}, {214748365, 0x7FFFFFFFu},
        {0xFFFFFFFFu, 0x7FFFFFFFu}};
    for (const auto& [fast, budget] : rows) EXPECT_EQ(qknest::QualityBudgetMs(fast), budget) << fast;
}

TEST(NestRun, TheQualityPassStopsAtItsDeadlineOnly) {
    struct Row {
        std::uint32_t fastMs, qualityMs, tick;
        bool aborted;
    };
    // A 300 ms fast pass gets 10000 ms, so 9000 finishes and 12000 is aborted; 2000 gets 40000.
    // The 250000000 row gets the cap of 0x7FFFFFFF, and its 60 ms quality run finishes unaborted.
    const Row rows[] = {
        {300, 9000, 30, false},
        {300, 12000, 30, true},
        {2000, 39000, 100, false},
        {2000, 41000, 100, true},
        // A fast pass this long once made a budget the signed test read as passed.
        {250000000, 60, 1000000, false},
    };
    for (const Row& r : rows) {
        Scenario t;
        t.job.options.quality = 1;
        t.engine.fast.runMs = r.fastMs;
        t.engine.quality.runMs = r.qualityMs;
        t.host.tick = r.tick;
        // Starting 256 ms before the 32-bit tick wraps puts the wrap inside every run.
        t.host.clock = 0xFFFFFF00u;  // the tick count wraps on the way
        EXPECT_EQ(t.Run(), 6);
        EXPECT_EQ(t.engine.aborts > 0, r.aborted) << r.fastMs << " " << r.qualityMs << "\n" << t.Report();
        // The deadline is cleared once the run is over.
        EXPECT_EQ(t.job.counters.deadline, 0u);
    }
}

TEST(NestRunParts, TooLargeInEveryAllowedOrientation) {
    auto part = [](std::vector<qktest::Ring> rings) {
        qknest::NestPart p;
        p.nestRings = std::move(rings);
        return p;
    };
    // A 300 x 50 bar turned by 30 degrees: its box does not fit 100 x 400, its smallest rectangle does.
    std::vector<qktest::Ring> tilted(1);
    for (const qktest::Vertex& v : qktest::Rect(0, 0, 300, 50)) {
        // 30 degrees. The turned bar's box is about 284.8 x 193.3, too wide for 100 either way.
        const double a = std::acos(-1.0) / 6;
        tilted[0].push_back({v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)});
    }
    struct Row {
        qknest::NestPart part;
        int fixAngle;
        bool fits;
    };
    // fixAngle 0 and 2 let the 300 x 50 bar be turned to 50 x 300, 1 and 3 do not; with 4 the
    // tilted bar fits by its smallest rectangle. A part with no rings fits, and 100 x 400 fits
    // exactly while 100.01 does not.
    const Row rows[] = {
        {part({qktest::Rect(0, 0, 300, 50)}), 0, true},  {part({qktest::Rect(0, 0, 300, 50)}), 1, false},
        {part({qktest::Rect(0, 0, 300, 50)}), 2, true},  {part({qktest::Rect(0, 0, 300, 50)}), 3, false},
        {part({qktest::Rect(0, 0, 50, 300)}), 1, true},  {part(tilted), 0, false},
        {part(tilted), 4, true},                          {part({}), 1, true},
        {part({qktest::Rect(0, 0, 100, 400)}), 1, true}, {part({qktest::Rect(0, 0, 100.01, 400)}), 1, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        double w, h;
        EXPECT_EQ(qknest::PartFits(rows[i].part, rows[i].fixAngle, 100, 400, w, h), rows[i].fits) << i;
    }
}

TEST(NestRunAnchor, TheUsedSheetsStayOnTheCanvas) {
    qknest::SheetGrid g;
    g.sheetW = 1000;
    g.sheetH = 500;
    struct Row {
        int n;
        double x, y, wantX, wantY;
    };
    // With sheetW 1000 and sheetH 500, x 30000 becomes 20860 for one sheet and 18860 for three; x
    // -30000 becomes -21860, y -30000 becomes -21860 and y 30000 becomes 22360. With n 0 the
    // anchor is left alone.
    const Row rows[] = {
        {1, 0, 0, 0, 0},
        {0, 30000, 0, 30000, 0},
        // The right edge ends 22860 - W' right of the centre.
        {1, 30000, 0, 22860 - 1000 - 1000, 0},
        {3, 30000, 0, 22860 - 1000 - 3000, 0},
        {1, -30000, 0, -22860 + 1000, 0},
        {1, 0, -30000, 0, -22860 + 500 + 500},
        {1, 0, 30000, 0, 22860 - 500},
    };
    for (const Row& r : rows) {
        double x = r.x, y = r.y;
        qknest::ClampAnchor(g, r.n, x, y);
        EXPECT_DOUBLE_EQ(x, r.wantX) << r.n << " " << r.x << " " << r.y;
        EXPECT_DOUBLE_EQ(y, r.wantY) << r.n << " " << r.x << " " << r.y;
    }
}

TEST(NestApplyPlan, SheetsOfTheGridAndWhereEachShapeGoes) {
    NestJob job;
    job.scan.parts.resize(4);
    job.scan.anchorX = -12000;
    job.scan.anchorY = 7500;
    job.options.sheetW = 10000;
    job.options.sheetH = 15000;
    job.options.reduce = 10;
    // Sheets this large fit two to a row and one row: the third sheet is skipped.
    job.counters.sheetCount = 3;
    // Moves are made only for records that are placed, name one of the four parts and lie on a
    // kept sheet: sheet 2, the unplaced part 4 and part 9 give none.
    job.placements = {{1, 0, 0, 0.00005, 0, true, false},
                      {2, 5, 6, 90, 1, true, true},
                      {3, 1, 1, 0, 2, true, false},
                      {4, 1, 1, 0, 0, false, false},
                      {9, 1, 1, 0, 0, true, false}};
    qknest::ApplyPlan plan = qknest::PlanApply(job);
    EXPECT_EQ(plan.sheets, 2);
    EXPECT_EQ(plan.skipped, 1);
    ASSERT_EQ(plan.moves.size(), 2u);
    // An angle of 0.00005 is treated as no turn.
    EXPECT_FALSE(plan.moves[0].rotate);
    // Sheet 0 starts at the anchor: left is anchorX plus reduce, bottom is anchorY minus the sheet
    // height plus reduce.
    EXPECT_DOUBLE_EQ(plan.moves[0].left, -12000 + 10);
    EXPECT_DOUBLE_EQ(plan.moves[0].bottom, 7500 - 15000 + 10);
    EXPECT_TRUE(plan.moves[1].rotate && plan.moves[1].mirrored);
    // Sheet 1 lies one sheet width right of sheet 0; the placement's x and y are added on top.
    EXPECT_DOUBLE_EQ(plan.moves[1].left, -12000 + 10000 + 10 + 5);
    EXPECT_DOUBLE_EQ(plan.moves[1].bottom, 7500 - 15000 + 10 + 6);

    // Down, then right: sheet 1 below sheet 0, sheet 2 right of sheet 0.
    job.options = {};
    job.options.sheetW = 100;
    job.options.sheetH = 50;
    job.options.gapY = 5;
    job.options.perRow = 2;
    job.options.flow = 1;
    job.counters.sheetCount = 3;
    plan = qknest::PlanApply(job);
    ASSERT_EQ(plan.bases.size(), 3u);
    EXPECT_DOUBLE_EQ(plan.bases[1].x, plan.bases[0].x);
    // The row pitch is the sheet height plus gapY: 50 + 5 = 55.
    EXPECT_DOUBLE_EQ(plan.bases[1].y, plan.bases[0].y - 55);
    EXPECT_DOUBLE_EQ(plan.bases[2].x, plan.bases[0].x + 100);
    EXPECT_DOUBLE_EQ(plan.bases[2].y, plan.bases[0].y);

    // A container: the engine's positions are the document's for sheet 0, shifted by the sheet only.
    job.scan.hasContainer = true;
    job.scan.containerW = 100;
    job.scan.containerH = 50;
    job.options.reduce = 7;
    plan = qknest::PlanApply(job);
    // With these small sheets all three are kept, so the record on sheet 2 is moved too.
    ASSERT_EQ(plan.moves.size(), 3u);
    EXPECT_DOUBLE_EQ(plan.moves[0].left, 0);
    EXPECT_DOUBLE_EQ(plan.moves[1].left, 5);
    EXPECT_DOUBLE_EQ(plan.moves[1].bottom, -55 + 6);
    EXPECT_DOUBLE_EQ(plan.moves[2].left, 100 + 1);
    EXPECT_DOUBLE_EQ(plan.moves[2].bottom, 1);
}

}  // namespace
