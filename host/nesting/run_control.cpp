#include "host/nesting/run_control.h"

namespace qknest {

namespace {

// runControl: bit 0 the cancel flag, bit 1 a run is going, bits 2..31 the
// latest run's serial, bits 32..63 the newest watchdog's serial; one word,
// so a watchdog tests all three and sets the flag in one step.
constexpr std::uint64_t kCancelBit = 1;
constexpr std::uint64_t kGoingBit = 2;
constexpr int kRunShift = 2;
constexpr std::uint64_t kRunMask = 0x3FFFFFFFull;
constexpr int kWatchdogShift = 32;
constexpr std::uint64_t kLowHalf = 0xFFFFFFFFull;

std::uint64_t RunSerial(std::uint64_t w) noexcept { return (w >> kRunShift) & kRunMask; }
std::uint32_t WatchdogSerial(std::uint64_t w) noexcept { return static_cast<std::uint32_t>(w >> kWatchdogShift); }

// watchdogState: low half the highest progress seen, high half the serial
// of the watchdog that may raise it. False once a newer watchdog exists.
bool RecordProgress(NestCounters& c, std::uint32_t serial) noexcept {
    const int p = c.progress.load();
    std::uint64_t w = c.watchdogState.load();
    for (;;) {
        if (WatchdogSerial(w) != serial) return false;
        const int seen = static_cast<int>(static_cast<std::uint32_t>(w & kLowHalf));
        if (p <= seen) return true;
        const std::uint64_t next = (w & ~kLowHalf) | static_cast<std::uint32_t>(p);
        if (c.watchdogState.compare_exchange_weak(w, next)) return true;
    }
}

}  // namespace

int RequestCancel(NestCounters& c) noexcept { return (c.runControl.fetch_or(kCancelBit) & kCancelBit) ? 1 : 0; }

bool CancelRequested(const NestCounters& c) noexcept { return (c.runControl.load() & kCancelBit) != 0; }

void ClearCancel(NestCounters& c) noexcept { c.runControl.fetch_and(~kCancelBit); }

void BeginRun(NestCounters& c) noexcept {
    c.progress.store(0);
    c.sheetCount = 0;
    c.unplaced = 0;
    c.oversized = 0;
    c.deadline = 0;
    c.progressBase = 0;
    c.progressSpan = 100;
    c.wasCancelled = 0;
    c.cntContainerSet = 0;
    c.cntEnginePasses = 0;
    c.cntRotated = 0;
    c.cntMirrored = 0;
    c.cntPollIterations = 0;
    c.cntCancelPolls = 0;
    c.cntAnchorClamped = 0;
    // One step clears the flag and publishes the new run, so a watchdog of
    // the old run finds a run that is not its own.
    std::uint64_t w = c.runControl.load();
    for (;;) {
        const std::uint64_t run = (RunSerial(w) + 1) & kRunMask;
        const std::uint64_t next = (w & ~kLowHalf) | (run << kRunShift) | kGoingBit;
        if (c.runControl.compare_exchange_weak(w, next)) return;
    }
}

void EndRun(NestCounters& c) noexcept { c.runControl.fetch_and(~kGoingBit); }

int MaxProgressSeen(const NestCounters& c) noexcept {
    return static_cast<int>(static_cast<std::uint32_t>(c.watchdogState.load() & kLowHalf));
}

WatchdogTicket ArmWatchdog(NestCounters& c) noexcept {
    WatchdogTicket t;
    std::uint64_t w = c.runControl.load();
    for (;;) {
        t.serial = WatchdogSerial(w) + 1;
        const std::uint64_t next = (w & kLowHalf) | (static_cast<std::uint64_t>(t.serial) << kWatchdogShift);
        if (c.runControl.compare_exchange_weak(w, next)) break;
    }
    t.run = (w & kGoingBit) ? RunSerial(w) : (RunSerial(w) + 1) & kRunMask;
    // Older watchdogs' attempts on the old value fail from here on.
    c.watchdogState.store(static_cast<std::uint64_t>(t.serial) << kWatchdogShift);
    return t;
}

bool CancelTimerThread(NestCounters& c, WatchdogTicket ticket, int ms, WatchdogClock& clock) noexcept {
    const std::uint32_t wait = ms > 0 ? static_cast<std::uint32_t>(ms) : 0;
    const std::uint32_t t0 = clock.Now();
    while (static_cast<std::uint32_t>(clock.Now() - t0) < wait) {
        if (!RecordProgress(c, ticket.serial)) return false;
        clock.Sleep(kWatchdogStepMs);
    }
    std::uint64_t w = c.runControl.load();
    for (;;) {
        if (WatchdogSerial(w) != ticket.serial || !(w & kGoingBit) || RunSerial(w) != ticket.run ||
            (w & kCancelBit))
            return false;
        if (c.runControl.compare_exchange_weak(w, w | kCancelBit)) return true;
    }
}

}  // namespace qknest
