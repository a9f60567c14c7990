// Stopping a run: the cancel flag that QKH_Cancel, the nester window's Stop
// and the cancel watchdog set, and the watchdog itself. The flag, the run
// and the watchdog each carry a serial, so a watchdog armed for one run can
// never stop another: it acts only while it is the newest one and only
// while its own run is going (the run going when it was armed, else the next
// one to start). Shared with the watchdog thread through atomics only.
#pragma once

#include <cstdint>

#include "host/nesting/nest_model.h"

namespace qknest {

// Sets the cancel flag; its previous value, 0 or 1.
int RequestCancel(NestCounters& c) noexcept;
bool CancelRequested(const NestCounters& c) noexcept;
// Clears a cancel flag left from an earlier run or scan.
void ClearCancel(NestCounters& c) noexcept;

// The start of a nesting run: the cancel flag, progress, sheet and part
// counts, deadline, progress base and span, the cancelled mark and the run's
// counters are reset, and the run is published as going under a new serial.
void BeginRun(NestCounters& c) noexcept;
// The run is over; a cancel flag set by then stays until the next run.
void EndRun(NestCounters& c) noexcept;

// The highest progress the newest watchdog has seen.
int MaxProgressSeen(const NestCounters& c) noexcept;

struct WatchdogTicket {
    std::uint32_t serial = 0;  // this watchdog's
    std::uint64_t run = 0;     // serial of the run it may stop
};

// A new newest watchdog: the highest progress seen starts again at 0.
WatchdogTicket ArmWatchdog(NestCounters& c) noexcept;

// The tick count and the sleep the watchdog uses (the system's in the
// library, a fake one in tests).
class WatchdogClock {
public:
    virtual std::uint32_t Now() = 0;  // milliseconds, wraps at 2^32
    virtual void Sleep(std::uint32_t ms) = 0;

protected:
    ~WatchdogClock() = default;
};

inline constexpr std::uint32_t kWatchdogStepMs = 10;

// The watchdog's body: until ms milliseconds have passed (an unsigned 32-bit
// difference of tick counts, so the tick count may wrap meanwhile; a
// negative ms counts as 0) it records the highest progress every step; then
// it sets the cancel flag, when it is still the newest watchdog and its run
// is going. A watchdog superseded by a newer one ends at its next step.
// True when it set the flag.
bool CancelTimerThread(NestCounters& c, WatchdogTicket ticket, int ms, WatchdogClock& clock) noexcept;

}  // namespace qknest
