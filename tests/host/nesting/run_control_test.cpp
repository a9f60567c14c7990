// The cancel watchdog on a fake clock: how long it waits (also across the
// wrap of the 32-bit tick count), which run it may stop, and the highest
// progress it records.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/run_control.h"

namespace {

using qknest::NestCounters;

// Time moves only when the watchdog sleeps; each sleep lasts `step` ticks
// (the system's tick runs in steps of 10 to 16 ms) and may run a script.
class FakeClock final : public qknest::WatchdogClock {
public:
    FakeClock(std::uint32_t start, std::uint32_t step) : now(start), step(step) {}
    std::uint32_t Now() override { return now; }
    void Sleep(std::uint32_t ms) override {
        EXPECT_EQ(ms, qknest::kWatchdogStepMs);
        ++sleeps;
        now += step;
        elapsed += step;
        if (script) script(elapsed);
    }

    std::uint32_t now;
    std::uint32_t step;
    std::uint32_t elapsed = 0;
    int sleeps = 0;
    std::function<void(std::uint32_t elapsed)> script;
};

TEST(CancelWatchdog, WaitsItsTimeAcrossTheTickWrap) {
    struct Row {
        std::uint32_t start;
        int ms;
        std::uint32_t step;
        int sleeps;
    };
    const Row rows[] = {
        {0, 5000, 10, 500},          {0xFFFFF000u, 5000, 10, 500}, {0xFFFFFFFFu, 5000, 10, 500},
        {0xFFFFEC78u, 5000, 10, 500},  // reaches 2^32 exactly at the end
        {0xFFFFF000u, 5000, 16, 313}, {7, 1, 10, 1},                {7, 0, 10, 0},
        {7, -20, 10, 0},
    };
    for (const Row& r : rows) {
        NestCounters c;
        qknest::BeginRun(c);
        const qknest::WatchdogTicket t = qknest::ArmWatchdog(c);
        FakeClock clock(r.start, r.step);
        EXPECT_TRUE(qknest::CancelTimerThread(c, t, r.ms, clock)) << r.start << " " << r.ms;
        EXPECT_EQ(clock.sleeps, r.sleeps) << r.start << " " << r.ms;
        EXPECT_TRUE(qknest::CancelRequested(c));
    }
}

// Which run a watchdog may stop: the one going when it was armed, else the
// next one to start; and only while it is the newest watchdog.
TEST(CancelWatchdog, StopsOnlyItsOwnRun) {
    struct Row {
        const char* name;
        bool runGoingWhenArmed;
        std::function<void(NestCounters&, std::uint32_t elapsed)> meanwhile;
        bool fires;
        bool flagAfter;
    };
    const auto at = [](std::uint32_t when, std::function<void(NestCounters&)> act) {
        return [=](NestCounters& c, std::uint32_t elapsed) {
            if (elapsed == when) act(c);
        };
    };
    const Row rows[] = {
        {"armed during its run", true, nullptr, true, true},
        {"armed before its run, which starts meanwhile", false, at(50, qknest::BeginRun), true, true},
        {"its run never starts", false, nullptr, false, false},
        {"its run ends, nothing follows", true, at(50, qknest::EndRun), false, false},
        {"its run ends and the next one is going", true,
         at(50,
            [](NestCounters& c) {
                qknest::EndRun(c);
                qknest::BeginRun(c);
            }),
         false, false},
        {"two runs start after it was armed", false,
         at(50,
            [](NestCounters& c) {
                qknest::BeginRun(c);
                qknest::EndRun(c);
                qknest::BeginRun(c);
            }),
         false, false},
        {"a newer watchdog was armed", true, at(50, [](NestCounters& c) { qknest::ArmWatchdog(c); }), false, false},
        {"the user stopped the run first", true, at(50, [](NestCounters& c) { qknest::RequestCancel(c); }), false,
         true},
    };
    for (const Row& r : rows) {
        NestCounters c;
        if (r.runGoingWhenArmed) qknest::BeginRun(c);
        const qknest::WatchdogTicket t = qknest::ArmWatchdog(c);
        FakeClock clock(0xFFFFFF00u, 10);
        if (r.meanwhile) clock.script = [&](std::uint32_t e) { r.meanwhile(c, e); };
        EXPECT_EQ(qknest::CancelTimerThread(c, t, 1000, clock), r.fires) << r.name;
        EXPECT_EQ(qknest::CancelRequested(c), r.flagAfter) << r.name;
    }
}

TEST(CancelWatchdog, OnlyTheNewestRecordsProgress) {
    NestCounters c;
    qknest::BeginRun(c);
    const qknest::WatchdogTicket older = qknest::ArmWatchdog(c);
    qknest::WatchdogTicket newer;
    FakeClock clock(0, 10);
    clock.script = [&](std::uint32_t e) {
        c.progress.store(static_cast<int>(e / 10));  // 1, 2, ... per step
        if (e == 300) newer = qknest::ArmWatchdog(c);
    };
    EXPECT_FALSE(qknest::CancelTimerThread(c, older, 100000, clock));
    // The older one saw up to 29 and stopped at its first step after the new arming.
    EXPECT_EQ(clock.sleeps, 30);
    EXPECT_EQ(qknest::MaxProgressSeen(c), 0);

    clock.script = [&](std::uint32_t e) { c.progress.store(e < 400 ? 70 : 40); };
    EXPECT_TRUE(qknest::CancelTimerThread(c, newer, 200, clock));
    EXPECT_EQ(qknest::MaxProgressSeen(c), 70);
}

// The run's start resets what it owns; the flag stays set after a run.
TEST(CancelWatchdog, RunStartClearsTheFlagAndTheCounters) {
    NestCounters c;
    EXPECT_EQ(qknest::RequestCancel(c), 0);
    EXPECT_EQ(qknest::RequestCancel(c), 1);
    c.sheetCount = 4;
    c.unplaced = 2;
    c.cntEnginePasses = 3;
    c.cntBorders = 5;  // an apply counter: not the run's
    c.progressSpan = 10;
    c.progress.store(55);
    c.deadline = 99;
    qknest::BeginRun(c);
    EXPECT_FALSE(qknest::CancelRequested(c));
    EXPECT_EQ(c.sheetCount, 0);
    EXPECT_EQ(c.unplaced, 0);
    EXPECT_EQ(c.cntEnginePasses, 0);
    EXPECT_EQ(c.cntBorders, 5);
    EXPECT_EQ(c.progressSpan, 100);
    EXPECT_EQ(c.progress.load(), 0);
    EXPECT_EQ(c.deadline, 0u);
    qknest::RequestCancel(c);
    qknest::EndRun(c);
    EXPECT_TRUE(qknest::CancelRequested(c));

    // QKH_Cancel on the job.
    qknest::FreeJob();
    EXPECT_EQ(QKH_Cancel(), 0);
    EXPECT_EQ(QKH_Cancel(), 1);
    qknest::FreeJob();
}

}  // namespace
