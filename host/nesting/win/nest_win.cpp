// The nesting exports that need the system: the cancel watchdog's thread,
// and the release of the job's references when the library is unloaded.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>

#include "engine/portable/guarded.h"
#include "host/framework/win/module_entry.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/run_control.h"

namespace {

using qne::Guarded;

// The job holds the drawing program's objects until the next scan; an
// unload releases them, process exit leaves them.
const bool kReleasesOnUnload = qkfw::AtLibraryUnload(&qknest::FreeJob);

class SystemClock final : public qknest::WatchdogClock {
public:
    std::uint32_t Now() override { return GetTickCount(); }
    void Sleep(std::uint32_t ms) override { ::Sleep(ms); }
};

struct WatchdogStart {
    qknest::NestCounters* counters = nullptr;
    qknest::WatchdogTicket ticket;
    int ms = 0;
    HMODULE module = nullptr;  // a reference of the thread's own
};

// The library stays loaded while a watchdog waits: the thread holds a
// reference to it and gives it back as it ends.
DWORD WINAPI WatchdogThread(LPVOID param) {
    HMODULE module = nullptr;
    Guarded([&] {
        std::unique_ptr<WatchdogStart> start(static_cast<WatchdogStart*>(param));
        module = start->module;
        SystemClock clock;
        qknest::CancelTimerThread(*start->counters, start->ticket, start->ms, clock);
    });
    if (module) FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace

extern "C" int QKH_CancelAfterMs(int ms) {
    return Guarded(0, [&]() -> int {
        (void)kReleasesOnUnload;
        auto start = std::make_unique<WatchdogStart>();
        start->counters = &qknest::Job().counters;
        start->ms = ms;
        start->ticket = qknest::ArmWatchdog(*start->counters);
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                reinterpret_cast<LPCWSTR>(&kReleasesOnUnload), &start->module))
            start->module = nullptr;
        const HMODULE module = start->module;
        HANDLE thread = CreateThread(nullptr, 0, &WatchdogThread, start.get(), 0, nullptr);
        if (!thread) {
            if (module) FreeLibrary(module);
            return 0;
        }
        start.release();
        CloseHandle(thread);
        return 1;
    });
}
