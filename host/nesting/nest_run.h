// The nesting run: the engine library's entry points, one engine pass, the
// fast pass followed by the quality pass within its time budget, the
// oversized test and the grid anchor kept on the canvas. Platform-free: the
// tick count, the message pump, the scan and the library binding come from a
// RunHost, so the whole run also runs natively against a recording engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/qne_api.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/sheet_grid.h"

namespace qknest {

// The engine library's entry points the host binds, typed by the library's
// own declarations; an entry the library does not export stays null. The
// library is never unloaded, so the pointers stay valid for the process.
struct EngineBinding {
    void* module = nullptr;
    decltype(&QNE_Version) Version = nullptr;
    decltype(&QNE_Begin) Begin = nullptr;
    decltype(&QNE_End) End = nullptr;
    decltype(&QNE_SetOptions) SetOptions = nullptr;
    decltype(&QNE_SetEngineMode) SetEngineMode = nullptr;
    decltype(&QNE_SetQuality) SetQuality = nullptr;
    decltype(&QNE_SetContainer) SetContainer = nullptr;
    decltype(&QNE_AddPartEx) AddPartEx = nullptr;
    decltype(&QNE_SetHoleMinSpan) SetHoleMinSpan = nullptr;  // optional
    decltype(&QNE_Run) Run = nullptr;
    decltype(&QNE_RunAsync) RunAsync = nullptr;
    decltype(&QNE_RunStatus) RunStatus = nullptr;
    decltype(&QNE_GetAsyncPct) GetAsyncPct = nullptr;
    decltype(&QNE_AbortRun) AbortRun = nullptr;
    decltype(&QNE_GetPlacementCount) GetPlacementCount = nullptr;
    decltype(&QNE_GetPlacement) GetPlacement = nullptr;
    decltype(&QNE_GetSheetCount) GetSheetCount = nullptr;
};

// The interface the host was built against: an engine reporting an older one
// may lack what these declarations promise.
inline constexpr int kEngineInterfaceNeeded = QNE_INTERFACE_VERSION;

// Every entry point's exported name beside the slot it fills, in binding
// order: each(name, slot, required). The one list the binding and the
// completeness check walk.
template <class Binding, class Fn>
void ForEachEngineEntry(Binding& b, Fn&& each) {
    each("QNE_Version", b.Version, true);
    each("QNE_Begin", b.Begin, true);
    each("QNE_End", b.End, true);
    each("QNE_SetOptions", b.SetOptions, true);
    each("QNE_SetEngineMode", b.SetEngineMode, true);
    each("QNE_SetQuality", b.SetQuality, true);
    each("QNE_SetContainer", b.SetContainer, true);
    each("QNE_AddPartEx", b.AddPartEx, true);
    each("QNE_SetHoleMinSpan", b.SetHoleMinSpan, false);
    each("QNE_Run", b.Run, true);
    each("QNE_RunAsync", b.RunAsync, true);
    each("QNE_RunStatus", b.RunStatus, true);
    each("QNE_GetAsyncPct", b.GetAsyncPct, true);
    each("QNE_AbortRun", b.AbortRun, true);
    each("QNE_GetPlacementCount", b.GetPlacementCount, true);
    each("QNE_GetPlacement", b.GetPlacement, true);
    each("QNE_GetSheetCount", b.GetSheetCount, true);
}

// Fills every entry from lookup(name), null for a name it does not know.
void ResolveEngineEntries(EngineBinding& binding, const std::function<void*(const char*)>& lookup);
// Every required entry is bound.
bool EngineComplete(const EngineBinding& binding);

// What the run needs from its surroundings.
class RunHost {
public:
    virtual std::uint32_t Now() = 0;  // tick count in milliseconds; wraps at 2^32
    // Hands every waiting message on (a quit request is posted again and
    // ends the pumping), then sleeps ms.
    virtual void PumpAndSleep(std::uint32_t ms) = 0;
    virtual int CollectParts() = 0;  // the scan with the job's options; its result
    virtual int BuildGroups(int divide) = 0;
    // The bound library, loaded on first use; null when it cannot be loaded.
    virtual const EngineBinding* BindEngine() = 0;
    // The loaded library's full file name; empty when it cannot be read.
    virtual std::wstring EngineFile() = 0;

protected:
    ~RunHost() = default;
};

inline constexpr std::uint32_t kPollIntervalMs = 30;
inline constexpr int kEngineSeed = 20260711;
// The quality pass gets at least this long, or 20 times the fast pass.
inline constexpr std::uint32_t kMinQualityBudgetMs = 10000;
// The deadline is compared as a signed 32-bit difference of tick counts.
inline constexpr std::uint32_t kMaxBudgetMs = 0x7FFFFFFF;

// Results of a run besides the number of placement records; the report says
// why.
enum RunResult : int {
    kRunScanFailed = -2,
    kRunNoEngine = -3,  // not loaded, an entry missing or an older interface
    kRunSheetTooSmall = -4,
    kRunBeginRefused = -5,
    kRunContainerRefused = -6,
    kRunPartRefused = -7,
    kRunFailed = -8,
    kRunNoPlacement = -9,
    kRunAllOversized = -10,
};

// QKH_RunNest: the number of placement records or a RunResult.
int RunNest(NestJob& job, RunHost& host);

// The quality pass's time budget after a fast pass of fastMs milliseconds.
std::uint32_t QualityBudgetMs(std::uint32_t fastMs);

// Whether a part of the given box fits the usable limits in an orientation
// the rotation code allows (for the best-angle code also by its smallest
// enclosing rectangle).
bool PartFits(const NestPart& part, int fixAngle, double limitW, double limitH, double& w, double& h);

// Moves the grid anchor so that n sheets of the grid stay within the move
// limit round the page centre (the second test of each axis wins when the
// grid is larger than the reachable band).
void ClampAnchor(const SheetGrid& grid, int n, double& anchorX, double& anchorY);

}  // namespace qknest
