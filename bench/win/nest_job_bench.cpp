// The main job on the stand-in, as the macro runs it through QKNestHost.dll
// with QKNestEngine.dll beside it: where the time goes between reading the
// selection, the engine and applying the layout, for a drawing of a few
// hundred mixed parts (curves, rectangles, ellipses, groups) on 600 x 400 mm
// sheets, one fast pass.
//
//   nest_job_bench.exe [parts]      (default 300)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/win/bench_drawing.h"
#include "standin/standin.h"

namespace {

using Clock = std::chrono::steady_clock;

// Looks up an export by name and copies the FARPROC into the typed pointer with memcpy; the
// static_assert holds the two to the same size. A missing export gives null and a message, and
// main stops with 1 if any of the seven is null.
template <class Fn>
Fn Entry(HMODULE m, const char* name) {
    FARPROC p = GetProcAddress(m, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof p);
    std::memcpy(&fn, &p, sizeof fn);
    if (!fn) std::printf("QKNestHost.dll lacks %s\n", name);
    return fn;
}

// Runs fn once and returns its elapsed time in seconds on the steady clock, so a change of the
// wall clock during the call does not skew it.
template <class Fn>
double Seconds(Fn&& fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Anything outside 1..100000 falls back to 300; that includes a non-numeric argument, which
    // atoi reads as 0.
    int count = argc > 1 ? std::atoi(argv[1]) : 300;
    if (count < 1 || count > 100000) count = 300;
    HMODULE host = LoadLibraryW(L"QKNestHost.dll");
    if (!host) {
        std::printf("cannot load QKNestHost.dll\n");
        return 1;
    }
    // All exports are resolved before COM starts or the drawing is built, so a missing one ends
    // the run before any work is done.
    auto collect = Entry<int (*)(IDispatch*, int, int, int)>(host, "QKH_CollectParts");
    auto run = Entry<int (*)(IDispatch*)>(host, "QKH_RunNest");
    auto apply = Entry<int (*)(IDispatch*)>(host, "QKH_ApplyToDocument");
    auto setSheet = Entry<void (*)(double, double, double)>(host, "QKH_SetSheet");
    auto setClearance = Entry<void (*)(double, double, double)>(host, "QKH_SetClearance");
    auto setEngine = Entry<void (*)(int, int, int, int)>(host, "QKH_SetEngine");
    auto sheetCount = Entry<int (*)()>(host, "QKH_SheetCount");
    if (!collect || !run || !apply || !setSheet || !setClearance || !setEngine || !sheetCount) return 1;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int parts = 0, moved = 0, sheets = 0;
    double scanS = 0, runS = 0, applyS = 0;
    std::size_t scanCalls = 0, applyCalls = 0;
    {
        // The inner block makes the model, document and application object go before
        // CoUninitialize.
        auto model = std::make_shared<standin::Application>();
        IDispatch* app = standin::NewApplicationObject(model);
        auto doc = model->NewDocument(L"bench");
        const int layer = doc->ActiveLayer();
        std::vector<int> ids;
        for (int i = 0; i < count; ++i) {
            // Twenty parts per row, 40 mm apart in x, with rows 30 mm apart: for example, i = 45
            // gives x = 200 and y = 60.
            const double x = (i % 20) * 40.0, y = (i / 20) * 30.0;
            int id = 0;
            // The kind cycles with i % 4. For example, i = 5 is a rectangle of 15 by 13, from 10 +
            // 5 % 17 and 8 + 5 % 11.
            switch (i % 4) {
            case 0: id = doc->AddCurve(layer, qkbench::EightSegmentCurve(x, y)); break;
            case 1: id = doc->AddRectangle(layer, x, y, 10 + i % 17, 8 + i % 11); break;
            case 2: id = doc->AddEllipse(layer, x + 10, y + 8, 4 + i % 7, 3 + i % 5); break;
            default:
                id = doc->Group({doc->AddCurve(layer, qkbench::EightSegmentCurve(x, y)),
                                 doc->AddRectangle(layer, x + 22, y, 5, 5)});
            }
            ids.push_back(id);
        }
        // Grouping selects the group: the selection is made once all are drawn.
        doc->ClearSelection();
        for (int id : ids) doc->Select(id, true);
        doc->MarkClean();
        setSheet(600, 400, 0);
        setClearance(2, 2, 0.05);
        setEngine(1, 0, 0, 0);

        standin::CallLog& log = model->session().log;
        // Gets are logged too, and the log is cleared just before the scan, so the count holds
        // only the scan's own calls. Adding Dropped() also counts the calls the log did not keep.
        log.enabled = true;
        log.withGets = true;
        log.Clear();
        scanS = Seconds([&] { parts = collect(app, 0, 1, 0); });
        scanCalls = log.Records().size() + log.Dropped();

        // Logging is off during the run so its cost stays out of runS, although the run scans the
        // selection again.
        log.enabled = false;
        runS = Seconds([&] { run(app); });
        sheets = sheetCount();
        log.enabled = true;
        log.Clear();
        applyS = Seconds([&] { moved = apply(app); });
        applyCalls = log.Records().size() + log.Dropped();
        app->Release();
    }
    // The run scans again: what is left of it is the engine's.
    const double engineS = runS > scanS ? runS - scanS : 0.0;
    std::printf("the main job, %d parts (%d read, %d moved onto %d sheet(s) of 600 x 400 mm, one fast pass)\n", count,
                parts, moved, sheets);
    std::printf("%-10s %10s %8s %12s\n", "step", "seconds", "share", "calls");
    // The scan inside the run is not counted twice, since engineS already has it taken out.
    const double total = scanS + engineS + applyS;
    auto row = [&](const char* what, double s, std::size_t calls) {
        // A zero total prints every share as 0 rather than dividing by zero.
        std::printf("%-10s %10.3f %7.1f%% %12zu\n", what, s, total > 0 ? 100.0 * s / total : 0.0, calls);
    };
    row("scan", scanS, scanCalls);
    row("engine", engineS, 0);
    row("apply", applyS, applyCalls);
    std::printf("%-10s %10.3f\n", "total", total);
    CoUninitialize();
    // Success needs at least one part read and at least one part moved.
    return parts > 0 && moved > 0 ? 0 : 1;
}
