// QKH_RunNest: the run of nest_run.h on the UI thread, with the system's
// tick count, the thread's own messages handed on while the engine works in
// the background, the selection scan and the engine library.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "engine/portable/guarded.h"
#include "host/nesting/busy_guard.h"
#include "host/nesting/nest_run.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/win/engine_loader.h"
#include "host/nesting/win/scan.h"

namespace qknest {

namespace {

class UiThreadRunHost final : public RunHost {
public:
    UiThreadRunHost(IDispatch* app, const NestOptions& options) : app_(app), options_(options) {}

    std::uint32_t Now() override { return GetTickCount(); }

    void PumpAndSleep(std::uint32_t ms) override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The loop that asked to quit must still see it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(ms);
    }

    int CollectParts() override {
        return qknest::CollectParts(app_, options_.approx, options_.ignoreOpen, options_.container);
    }

    int BuildGroups(int divide) override { return qknest::BuildGroups(divide); }

    const EngineBinding* BindEngine() override { return qknest::BindEngine(kEngineFileName) ? &Engine() : nullptr; }

    std::wstring EngineFile() override { return EngineFilePath(); }

private:
    IDispatch* app_;
    const NestOptions& options_;
};

}  // namespace

}  // namespace qknest

extern "C" int QKH_RunNest(IDispatch* app) {
    return qne::Guarded(qknest::kRunFailed, [&]() -> int {
        // The run pumps messages: a window must not start a second one meanwhile.
        qknest::NestBusyGuard busy;
        if (!busy) return 0;
        qknest::NestJob& job = qknest::Job();
        qknest::UiThreadRunHost host(app, job.options);
        return qknest::RunNest(job, host);
    });
}
