// Late-bound reads through the host's bridge on the stand-in: how many
// property reads a second a scan of a large drawing can make. Each read
// looks the member name up again, as the bridge does on every call.
//
//   bridge_bench.exe [shapes]      (default 20000 curves of 8 segments)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/framework/win/bridge.h"
#include "bench/win/bench_drawing.h"
#include "standin/standin.h"

namespace {

using qkbench::Clock;
using qkbench::SecondsSince;

// One printed row: a label, the number of calls made and the seconds they took.
struct Result {
    const char* what;
    long long calls;
    double seconds;
};

// The calls-per-second column shows 0 when no time was measured, so there is no division by zero.
void Print(const std::vector<Result>& rows) {
    std::printf("%-48s %12s %10s %14s\n", "operation", "calls", "seconds", "calls/second");
    for (const Result& r : rows)
        std::printf("%-48s %12lld %10.3f %14.0f\n", r.what, r.calls, r.seconds,
                    r.seconds > 0 ? static_cast<double>(r.calls) / r.seconds : 0.0);
}

}  // namespace

// atoi gives 0 for text that is not a number, so such input falls back to 20000, as does any count
// outside 1 to 2,000,000.
int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (count < 1 || count > 2000000) count = 20000;
    // COM is set up before any dispatch object is made. The inner block ends before
    // CoUninitialize, so the model and every shape reference are released first.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<Result> rows;
    {
        auto model = std::make_shared<standin::Application>();
        auto doc = model->NewDocument(L"bench");
        doc->unit = standin::kUnitMillimetre;
        const int layer = doc->ActiveLayer();
        std::vector<qkfw::DispatchRef> shapes;
        shapes.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            // Curves sit 200 to a row at a 30 mm pitch.
            const int id = doc->AddCurve(layer, qkbench::EightSegmentCurve((i % 200) * 30.0, (i / 200) * 30.0));
            shapes.push_back(qkfw::DispatchRef::Adopt(standin::NewShapeObject(doc, id)));
        }
        IDispatch* app = standin::NewApplicationObject(model);
        standin::CallLog& log = model->session().log;
        // The call log stays off for every timing except the one section that turns it on.
        log.enabled = false;
        // Every value read is added here and printed as a checksum, so the reads have a visible
        // use.
        double sink = 0.0;

        // The stand-in alone: one lookup and one invoke per read, no bridge.
        {
            const auto t0 = Clock::now();
            for (const qkfw::DispatchRef& s : shapes) {
                DISPID id;
                LPOLESTR name = const_cast<LPOLESTR>(L"LeftX");
                s->GetIDsOfNames(IID_NULL, &name, 1, 0x400, &id);
                DISPPARAMS none = {nullptr, nullptr, 0, 0};
                VARIANT r;
                VariantInit(&r);
                s->Invoke(id, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &r, nullptr, nullptr);
                sink += r.dblVal;
            }
            rows.push_back({"raw lookup + invoke, Shape.LeftX", count, SecondsSince(t0)});
        }
        // Five rounds over all shapes for each member, hence 5 * count calls per row.
        for (const wchar_t* member : {L"LeftX", L"SizeWidth"}) {
            const auto t0 = Clock::now();
            for (int round = 0; round < 5; ++round)
                for (const qkfw::DispatchRef& s : shapes) {
                    double v = 0.0;
                    (void)qkfw::GetPropertyDouble(s.get(), member, v);
                    sink += v;
                }
            // The label is chosen by the member's first letter, and only LeftX starts with L.
            rows.push_back({member[0] == L'L' ? "bridge GetPropertyDouble, Shape.LeftX"
                                               : "bridge GetPropertyDouble, Shape.SizeWidth",
                            5LL * count, SecondsSince(t0)});
        }
        {
            // One round with logging on, to show its cost. The log is then switched off and
            // cleared so the records do not pile up.
            log.enabled = true;
            const auto t0 = Clock::now();
            for (const qkfw::DispatchRef& s : shapes) {
                double v = 0.0;
                (void)qkfw::GetPropertyDouble(s.get(), L"LeftX", v);
                sink += v;
            }
            rows.push_back({"bridge Shape.LeftX, call log on", count, SecondsSince(t0)});
            log.enabled = false;
            log.Clear();
        }
        // The segment-by-segment reading of every curve: every call counted.
        {
            long long calls = 0;
            const auto t0 = Clock::now();
            for (const qkfw::DispatchRef& s : shapes) {
                qkfw::DispatchRef curve = qkfw::GetPropertyObject(s.get(), L"Curve");
                qkfw::DispatchRef subs = qkfw::GetPropertyObject(curve.get(), L"SubPaths");
                calls += 2;
                const int n = qkfw::GetCountProperty(subs.get());
                ++calls;
                // Collections are indexed from 1 through n.
                for (int i = 1; i <= n; ++i) {
                    qkfw::DispatchRef sp = qkfw::InvokeWithIndex(subs.get(), L"Item", i);
                    qkfw::DispatchRef segs = qkfw::GetPropertyObject(sp.get(), L"Segments");
                    const int m = qkfw::GetCountProperty(segs.get());
                    calls += 3;
                    for (int j = 1; j <= m; ++j) {
                        qkfw::DispatchRef seg = qkfw::InvokeWithIndex(segs.get(), L"Item", j);
                        qkfw::DispatchRef a = qkfw::GetPropertyObject(seg.get(), L"StartNode");
                        qkfw::DispatchRef b = qkfw::GetPropertyObject(seg.get(), L"EndNode");
                        double v[8] = {};
                        (void)qkfw::GetPropertyDouble(a.get(), L"PositionX", v[0]);
                        (void)qkfw::GetPropertyDouble(a.get(), L"PositionY", v[1]);
                        (void)qkfw::GetPropertyDouble(b.get(), L"PositionX", v[2]);
                        (void)qkfw::GetPropertyDouble(b.get(), L"PositionY", v[3]);
                        (void)qkfw::GetPropertyDouble(seg.get(), L"StartingControlPointX", v[4]);
                        (void)qkfw::GetPropertyDouble(seg.get(), L"StartingControlPointY", v[5]);
                        (void)qkfw::GetPropertyDouble(seg.get(), L"EndingControlPointX", v[6]);
                        (void)qkfw::GetPropertyDouble(seg.get(), L"EndingControlPointY", v[7]);
                        calls += 11;
                        for (double x : v) sink += x;
                    }
                }
            }
            rows.push_back({"segment walk (Item, nodes, positions)", calls, SecondsSince(t0)});
        }
        // The one-call reading that the host prefers.
        {
            // Counts 2 calls per shape, Curve and GetCurveRecords, whether or not the records are
            // delivered.
            long long records = 0;
            std::vector<qkfw::CurveInfoRecord> recs;
            const auto t0 = Clock::now();
            for (const qkfw::DispatchRef& s : shapes) {
                qkfw::DispatchRef curve = qkfw::GetPropertyObject(s.get(), L"Curve");
                if (qkfw::GetCurveRecords(curve.get(), recs)) records += static_cast<long long>(recs.size());
            }
            const double sec = SecondsSince(t0);
            rows.push_back({"Curve + GetCurveInfo per shape", 2LL * count, sec});
            std::printf("(GetCurveInfo delivered %lld records)\n", records);
        }
        // The application object is released while the model is still alive, inside the block.
        app->Release();
        std::printf("shapes: %d   (checksum %.3f)\n\n", count, sink);
    }
    Print(rows);
    CoUninitialize();
    return 0;
}
