// Path Clinic's commands on a large drawing of the stand-in, under Wine:
// how many automation calls the scan makes per shape and how long the scan
// and the crossing check take, as a user runs them on a whole drawing.
//
//   clinic_bench.exe [shapes]      (default 5000 shapes of four kinds)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/clinic/pch_exports.h"
#include "bench/win/bench_drawing.h"
#include "standin/standin.h"

namespace {

using qkbench::Clock;
using qkbench::SecondsSince;

// An open zig-zag of six straight segments across its cell and into the next.
standin::CurveData ZigZag(double x, double y) {
    standin::CurveData c;
    standin::SubPathData sp;
    sp.x = x, sp.y = y;
    for (int i = 1; i <= 6; ++i) {
        standin::SegmentData s;
        s.x = x + 6.0 * i, s.y = y + (i % 2 ? 12.0 : 0.0);
        sp.segments.push_back(s);
    }
    c.subPaths.push_back(sp);
    return c;
}

// Rectangles, ellipses, curves with cubics and open zig-zags on a grid of
// 25 mm cells; neighbours overlap, so there are crossings to find.
void Build(standin::Document& doc, int count) {
    const int layer = doc.ActiveLayer();
    for (int i = 0; i < count; ++i) {
        const double x = (i % 100) * 25.0, y = (i / 100) * 25.0;
        switch (i % 4) {
        case 0: doc.AddRectangle(layer, x, y, 22.0, 14.0); break;
        case 1: doc.AddEllipse(layer, x + 8.0, y + 8.0, 12.0, 7.0); break;
        case 2: doc.AddCurve(layer, qkbench::EightSegmentCurve(x, y)); break;
        default: doc.AddCurve(layer, ZigZag(x, y)); break;
        }
    }
    doc.MarkClean();
}

struct Row {
    const char* what;
    int result;
    long long calls;
    double seconds;
};

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (count < 1 || count > 200000) count = 5000;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<Row> rows;
    {
        auto model = std::make_shared<standin::Application>();
        auto doc = model->NewDocument(L"bench");
        Build(*doc, count);
        IDispatch* app = standin::NewApplicationObject(model);
        standin::CallLog& log = model->session().log;

        // Each command once with the call log on (every call counted), then
        // timed with it off. Selecting shapes shorter than 0 mm selects
        // nothing: the scan and its engine feed alone.
        struct Command {
            const char* what;
            int (*run)(IDispatch*);
        };
        const Command commands[] = {
            {"scan (PCH_SelectBySize, nothing chosen)",
             [](IDispatch* a) { return PCH_SelectBySize(a, 0, 1, 0.0, 1, -1.0, 0); }},
            {"scan + crossings (PCH_Identify)", [](IDispatch* a) { return PCH_Identify(a, 1, 1, 0, 0.01); }},
            {"scan + duplicates (PCH_SelectDuplicates)",
             [](IDispatch* a) { return PCH_SelectDuplicates(a, 1, 0, 0.01); }},
        };
        for (const Command& c : commands) {
            log.enabled = true;
            log.withGets = true;
            log.Clear();
            c.run(app);
            const long long calls = static_cast<long long>(log.Records().size() + log.Dropped());
            log.enabled = false;
            log.Clear();
            doc->Undo();  // both runs see the same drawing
            const auto t0 = Clock::now();
            const int result = c.run(app);
            rows.push_back({c.what, result, calls, SecondsSince(t0)});
            doc->Undo();
        }
        app->Release();
    }
    std::printf("Path Clinic on a drawing of %d shapes (rectangles, ellipses, curves with cubics, open lines)\n\n",
                count);
    std::printf("%-42s %8s %12s %12s %10s\n", "command", "result", "calls", "calls/shape", "seconds");
    for (const Row& r : rows)
        std::printf("%-42s %8d %12lld %12.1f %10.3f\n", r.what, r.result, r.calls,
                    static_cast<double>(r.calls) / count, r.seconds);
    CoUninitialize();
    return 0;
}
