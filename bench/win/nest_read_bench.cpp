// Reading a drawing into rings as the nesting scan does, on the stand-in:
// shapes per second and automation calls per shape, for a mixed drawing and
// for each kind of shape alone. Each shape is read the way the scan reads
// it (one record array per curve, a converted copy for everything else).
// Last, the whole scan of the mixed drawing's selection through
// QKH_CollectParts (unit, selection, open-outline test, anchor, reading,
// hollow-part rule, message pumping).
//
//   nest_read_bench.exe [shapes]      (default 5000)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "bench/win/bench_drawing.h"
#include "host/framework/win/bridge.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/win/shape_reader.h"
#include "standin/standin.h"

namespace {

using Clock = std::chrono::steady_clock;

// A label and a function that draws one shape of that kind with its corner near (x, y) on the
// given layer and returns its id.
struct Kind {
    const char* name;
    std::function<int(standin::Document&, int layer, double x, double y)> add;
};

// Built once, on the first call. Its order sets the cycle of the mixed drawing, where shape i is
// of kind i % 4.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"curve (8 segments, 4 cubic)",
         [](standin::Document& d, int l, double x, double y) { return d.AddCurve(l, qkbench::EightSegmentCurve(x, y)); }},
        {"rectangle", [](standin::Document& d, int l, double x, double y) { return d.AddRectangle(l, x, y, 20, 12); }},
        {"ellipse", [](standin::Document& d, int l, double x, double y) { return d.AddEllipse(l, x + 10, y + 8, 10, 8); }},
        {"group of a curve, a rectangle and an ellipse",
         [](standin::Document& d, int l, double x, double y) {
             // The group holds a curve, a 5 by 5 rectangle 22 mm to its right and a small ellipse
             // above that rectangle. Only the group's id is returned, so the group is read as one
             // shape.
             const int a = d.AddCurve(l, qkbench::EightSegmentCurve(x, y));
             const int b = d.AddRectangle(l, x + 22, y, 5, 5);
             const int c = d.AddEllipse(l, x + 24, y + 12, 2, 2);
             return d.Group({a, b, c});
         }},
    };
    return kinds;
}

// One line of the table. points is the total ring length from the timed reading, and callsPerShape
// comes from the logged one.
struct Row {
    std::string what;
    int shapes = 0;
    double seconds = 0;
    double callsPerShape = 0;
    long long points = 0;
};

// Reads the shapes once counting every automation call, then times a
// second reading with the call log off.
Row Measure(const std::string& what, standin::Application& model, standin::Document& doc,
            const std::vector<qkfw::DispatchRef>& shapes) {
    standin::CallLog& log = model.session().log;
    Row row;
    row.what = what;
    row.shapes = static_cast<int>(shapes.size());
    // Both passes read inside one command group, the same way each time. The ring sizes of the
    // display and nest lists are summed, so a reading that yields nothing shows as 0 points.
    auto readAll = [&] {
        long long points = 0;
        doc.BeginCommandGroup(L"Nesting scan");
        for (const qkfw::DispatchRef& s : shapes) {
            std::vector<qknest::OutlineRing> display;
            std::vector<qknest::Ring> nest;
            qknest::ShapeToRings(s.get(), 0, display, nest);
            for (const qknest::OutlineRing& r : display) points += static_cast<long long>(r.xy.size());
            for (const qknest::Ring& r : nest) points += static_cast<long long>(r.size());
        }
        doc.EndCommandGroup();
        return points;
    };
    log.Clear();
    log.enabled = true;
    log.withGets = true;
    readAll();
    // count is at least 1, so shapes is never 0 here. For example, 20000 logged calls over 5000
    // shapes give 4.0.
    row.callsPerShape = static_cast<double>(log.Records().size() + log.Dropped()) / row.shapes;
    log.enabled = false;
    // The log is switched off and emptied so the timed pass pays no logging cost.
    log.Clear();
    const auto t0 = Clock::now();
    row.points = readAll();
    row.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return row;
}

// The mixed drawing selected and scanned as the macro scans it.
Row MeasureScan(standin::Application& model, IDispatch* app, int count) {
    // Drawn on its own document in the same mixed cycle and grid as the first pass of main, but
    // selected, since QKH_CollectParts reads the selection.
    auto doc = model.NewDocument(L"bench scan");
    doc->unit = standin::kUnitMillimetre;
    const int layer = doc->ActiveLayer();
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        // One hundred shapes per row, 40 mm apart, with rows 30 mm apart: for example, i = 250
        // lands at x = 2000 and y = 60.
        const Kind& k = Kinds()[static_cast<std::size_t>(i) % Kinds().size()];
        ids.push_back(k.add(*doc, layer, (i % 100) * 40.0, (i / 100) * 30.0));
    }
    for (int id : ids) doc->Select(id, true);
    doc->MarkClean();
    standin::CallLog& log = model.session().log;
    Row row;
    row.what = "QKH_CollectParts, mixed selection";
    row.shapes = count;
    log.Clear();
    log.enabled = true;
    log.withGets = true;
    // The same collection runs twice: once logged to count its calls, then once with the log off
    // for the time.
    QKH_CollectParts(app, 0, 1, 0);
    row.callsPerShape = static_cast<double>(log.Records().size() + log.Dropped()) / count;
    log.enabled = false;
    log.Clear();
    const auto t0 = Clock::now();
    const int parts = QKH_CollectParts(app, 0, 1, 0);
    row.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    // Points are counted from the collected job part by part and ring by ring, and this has to
    // happen before FreeJob drops the job.
    for (int p = 0; p < parts; ++p)
        for (int r = 0, n = QKH_RingCount(p); r < n; ++r) row.points += QKH_RingPointCount(p, r);
    qknest::FreeJob();
    model.Close(doc.get());
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    // Anything outside 1..1000000 falls back to 5000, including a non-numeric argument.
    int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    if (count < 1 || count > 1000000) count = 5000;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::vector<Row> rows;
    {
        auto model = std::make_shared<standin::Application>();
        IDispatch* app = standin::NewApplicationObject(model);
        // The mixed drawing, then each kind alone.
        for (int pass = -1; pass < static_cast<int>(Kinds().size()); ++pass) {
            auto doc = model->NewDocument(L"bench");
            doc->unit = standin::kUnitMillimetre;
            const int layer = doc->ActiveLayer();
            std::vector<qkfw::DispatchRef> shapes;
            for (int i = 0; i < count; ++i) {
                // For the mixed pass the kind cycles with i; otherwise every shape has the kind of
                // the pass.
                const Kind& k = Kinds()[pass < 0 ? i % Kinds().size() : static_cast<std::size_t>(pass)];
                const int id = k.add(*doc, layer, (i % 100) * 40.0, (i / 100) * 30.0);
                shapes.push_back(qkfw::DispatchRef::Adopt(standin::NewShapeObject(doc, id)));
            }
            doc->MarkClean();
            rows.push_back(Measure(pass < 0 ? "mixed, all kinds in turn" : Kinds()[static_cast<std::size_t>(pass)].name,
                                   *model, *doc, shapes));
            // The shape handles are let go before their document is closed.
            shapes.clear();
            model->Close(doc.get());
        }
        // The scan row comes last and uses its own document, which it closes itself.
        rows.push_back(MeasureScan(*model, app, count));
        app->Release();
    }
    std::printf("reading shapes into rings, %d shapes per drawing\n", count);
    std::printf("%-46s %10s %12s %12s %14s %10s\n", "drawing", "seconds", "shapes/s", "calls/shape",
                "calls/second", "points");
    for (const Row& r : rows) {
        // A zero time prints 0 shapes per second. calls/second is shapes/s times calls/shape: for
        // example, 50000 times 4.0 gives 200000.
        const double perSecond = r.seconds > 0 ? r.shapes / r.seconds : 0.0;
        std::printf("%-46s %10.3f %12.0f %12.1f %14.0f %10lld\n", r.what.c_str(), r.seconds, perSecond,
                    r.callsPerShape, perSecond * r.callsPerShape, r.points);
    }
    CoUninitialize();
    return 0;
}
