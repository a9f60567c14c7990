// One nesting operation at a time. The scan and the run pump the UI
// thread's messages, so a hot key or a click in another host window can ask
// for a second scan, run, apply or dump while the first is still iterating
// the job it would replace. Each of those operations holds this guard while
// it runs and refuses when it cannot get it; one it calls on the inside
// (the run's scan, the hot keys' scan and dump) runs under the caller's.
#pragma once

namespace qknest {

class NestBusyGuard {
public:
    // Takes the process-wide mark when no operation holds it.
    NestBusyGuard() noexcept;
    ~NestBusyGuard();
    NestBusyGuard(const NestBusyGuard&) = delete;
    NestBusyGuard& operator=(const NestBusyGuard&) = delete;

    // True when this guard got the mark: the operation may run.
    explicit operator bool() const noexcept { return owned_; }

    // Whether some operation runs now.
    static bool Busy() noexcept;

private:
    bool owned_;
};

}  // namespace qknest
