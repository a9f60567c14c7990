// The selection scan through the stand-in, as the macro calls it: every
// failure it reports with the document put back as it was, the parts and
// anchor of a good scan, grouping keys, Auto Combine, the hollow-part rule,
// progress and message pumping, the refusal of a second operation started
// from inside the first, and the job fixture file with its folders.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/nesting/busy_guard.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/run_control.h"
#include "host/nesting/win/scan.h"
#include "standin/svg.h"
#include "tests/standin/standin_util.h"
#include "tests/support/geometry.h"
#include "tests/support/win/environment.h"

namespace {

namespace fs = std::filesystem;

// A document in inches with Optimization off, so that every switch the
// scan makes shows unless it is put back.
struct Drawing {
    // Declared first, so COM is set up before the automation object below is made and torn down
    // only after the destructor body has released it.
    qktest::ComScope com;
    std::shared_ptr<standin::Application> model = std::make_shared<standin::Application>();
    std::shared_ptr<standin::Document> doc = model->NewDocument(L"scan");
    // The object handed to the scan in place of the pointer a macro passes, holding one reference
    // that the destructor gives back.
    IDispatch* app = standin::NewApplicationObject(model);
    // The document's active layer, where Rect puts shapes unless it is given another.
    int layer = doc->ActiveLayer();

    // The document counts in inches, so any unit switch the scan forgets to undo shows in the
    // checks that the unit is still inches.
    Drawing() { doc->unit = standin::kUnitInch; }
    ~Drawing() {
        // Job state is process-wide: freeing it here lets each test and each loop case start with
        // no parts, groups or placements.
        qknest::FreeJob();
        app->Release();
    }

    // An onLayer of 0 means the drawing's own layer; returns the new shape's id.
    int Rect(double x, double y, double w, double h, int onLayer = 0) {
        return doc->AddRectangle(onLayer ? onLayer : layer, x, y, w, h);
    }
    // The path is built open and closed only on request, so closed = false gives an open outline
    // that the scan counts as skipped.
    int Polygon(std::vector<std::pair<double, double>> pts, bool closed = true) {
        standin::SubPathData sp = qktest::PolylinePath(pts, false);
        if (closed) sp.SetClosed(true);
        standin::CurveData c;
        c.subPaths.push_back(sp);
        return doc->AddCurve(layer, c);
    }
    // Clearing first makes the selection exactly ids, in the order given.
    void Select(const std::vector<int>& ids) {
        doc->ClearSelection();
        for (int id : ids) doc->Select(id, true);
    }
    // Reorders the arguments: QKH_CollectParts takes approx, ignoreOpen, container. The defaults
    // ignore open outlines and use no container.
    int Scan(int ignoreOpen = 1, int container = 0, int approx = 0) {
        return QKH_CollectParts(app, approx, ignoreOpen, container);
    }
};

// A negative return yields an empty string, so a search in it fails and the test prints what
// little it has.
std::wstring Report() {
    wchar_t buf[16384];
    return QKH_GetReport(buf, 16384) >= 0 ? std::wstring(buf) : std::wstring();
}

// Answers to IUnknown only, as an object that is no automation object.
class NotAutomation final : public IUnknown {
public:
    // Clears the out pointer first and answers only IID_IUnknown, so a query for IDispatch gets
    // E_NOINTERFACE.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    // Fixed counts: the object lives on the stack and is never deleted through Release.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

TEST(NestScan, EveryFailureIsReportedAndLeavesTheDocumentAsItWas) {
    // Which pointer the case hands to the scan: the drawing's application, null, or the object
    // that is no automation object.
    enum class Pass { App, Null, NotAutomation };
    struct Case {
        const char* name;
        std::function<void(Drawing&)> setup;
        int container;
        int expected;
        const wchar_t* line;
        Pass pass = Pass::App;
    };
    // Each case starts from one selected rectangle, then runs setup. It expects a return code and
    // a line the report must contain.
    const Case cases[] = {
        {"null application", [](Drawing&) {}, 0, -1, L"[ERR] null Application - pass ObjPtr(Application)", Pass::Null},
        {"not an automation object", [](Drawing&) {}, 0, -1,
         L"[ERR] the pointer VBA passed does not answer to IDispatch", Pass::NotAutomation},
        {"no document", [](Drawing& d) { d.model->Close(d.doc.get()); }, 0, -2, L"[ERR] no open document"},
        {"no millimetre unit", [](Drawing& d) { d.model->session().Refuse(L"ConvertUnits"); }, 0, -6,
         L"[ERR] could not identify the millimetre unit through Application.ConvertUnits.\r\n"
         L"      Refusing to scan rather than report coordinates in an unknown unit."},
        {"unit unreadable", [](Drawing& d) { d.model->session().Refuse(L"Unit", DISPATCH_PROPERTYGET); }, 0, -6,
         L"[ERR] could not read the document unit (Document.Unit)."},
        {"unit refuses the millimetre", [](Drawing& d) { d.model->session().Refuse(L"Unit", DISPATCH_PROPERTYPUT); }, 0,
         -6, L"[ERR] the program refused to switch the document to millimetres (Document.Unit).\r\n"
             L"      Refusing to scan rather than report coordinates in an unknown unit."},
        {"only sheet borders",
         [](Drawing& d) {
             // Three rectangles named as sheet borders; the scan drops them by that name, leaving
             // 3 shapes but 0 after dropping, hence -3.
             std::vector<int> ids;
             for (int i = 0; i < 3; ++i) {
                 ids.push_back(d.Rect(i * 50.0, 0, 40, 40));
                 d.doc->Edit(ids.back())->name = L"QNE_SheetBorder";
             }
             d.Select(ids);
         },
         0, -3, L"[i  ] selection: 3 shape(s), 0 after dropping sheet borders\r\n[ERR] nothing selected"},
        {"a container alone", [](Drawing& d) { d.Select({d.Rect(0, 0, 10, 10)}); }, 1, -4,
         L"[ERR] container mode needs the container plus at least one part"},
        {"only open outlines", [](Drawing& d) { d.Select({d.Polygon({{0, 0}, {10, 5}}, false)}); }, 0, -5,
         L"[ERR] 1 open element(s) ignored - nothing left to nest"},
        {"a container the program will not give in full",
         [](Drawing& d) {
             // With reading of curve info and node positions refused, no outline of the container
             // can be had, so container mode fails with -8.
             d.Select({d.Rect(0, 0, 100, 100), d.Rect(10, 10, 5, 5)});
             d.model->session().Refuse(L"GetCurveInfo");
             d.model->session().Refuse(L"PositionX");
         },
         1, -8,
         L"[ERR] the container could not be read: the program would not give a sub-path, node or point of its outline"},
        {"no shape the program will give in full",
         [](Drawing& d) {
             // The same refusals without a container: neither rectangle can be read, so -9.
             d.Select({d.Rect(0, 0, 10, 10), d.Rect(20, 0, 10, 10)});
             d.model->session().Refuse(L"GetCurveInfo");
             d.model->session().Refuse(L"PositionX");
         },
         0, -9, L"[ERR] no shape of the selection could be read - nothing left to nest"},
        {"cancel left set",
         [](Drawing& d) {
             // The cancel flag is set before the scan starts, so it stops at its first shape and
             // returns -7.
             d.Select({d.Rect(0, 0, 10, 10), d.Rect(20, 0, 10, 10)});
             QKH_Cancel();
         },
         0, -7, L"[i  ] cancelled while reading the drawing, at shape 1 of 2"},
    };
    // A fresh Drawing per case, so no refusal, cancel or closed document leaks into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        d.Select({d.Rect(0, 0, 10, 10)});
        c.setup(d);
        // Counted after setup, so the later comparison catches any converted copy the scan forgot
        // to delete.
        const std::size_t shapes = d.doc->PageShapes(1).size();
        NotAutomation other;
        // The NotAutomation object goes in through an IDispatch pointer, so the scan must query it
        // rather than trust the type.
        IDispatch* app = c.pass == Pass::App ? d.app
                         : c.pass == Pass::Null ? nullptr
                                                : reinterpret_cast<IDispatch*>(static_cast<IUnknown*>(&other));
        const int serial = qknest::ScanSerial();
        EXPECT_EQ(QKH_CollectParts(app, 0, 1, c.container), c.expected);
        // Every scan, failed or not, replaces the parts a shown result was made of.
        EXPECT_EQ(qknest::ScanSerial(), serial + 1);
        // On failure, prints the whole report in UTF-8.
        EXPECT_NE(Report().find(c.line), std::wstring::npos) << standin::ToUtf8(Report());
        // Whatever the failure, the unit, the Optimization switch and the command group must all
        // be as they were before the scan.
        EXPECT_EQ(d.doc->unit, standin::kUnitInch);
        EXPECT_FALSE(d.model->optimization);
        EXPECT_EQ(d.doc->CommandGroupDepth(), 0);
        EXPECT_EQ(d.doc->PageShapes(1).size(), shapes);  // no converted copy left behind
        // A cancelled scan keeps both parts with no rings and has still refreshed the screen.
        if (c.expected == -7) {
            EXPECT_EQ(QKH_WasCancelled(), 1);
            EXPECT_EQ(QKH_PartCount(), 2);  // the unread parts stay, empty
            EXPECT_EQ(QKH_RingCount(0), 0);
            EXPECT_GT(d.model->refreshCount, 0);
        }
        // The cancel flag lives in the job counters and survives the scan; clearing it keeps the
        // next case from starting cancelled.
        qknest::ClearCancel(qknest::Job().counters);
    }
}

TEST(NestScan, ReadsTheSelectionIntoPartsAnchoredBelowIt) {
    Drawing d;
    // The largest rectangle, taken as the container since container mode is on.
    const int container = d.Rect(0, 0, 300, 200);
    const int a = d.Rect(20, 30, 40, 20);
    // An open outline, skipped because ignoreOpen is 1.
    const int open = d.Polygon({{100, 10}, {150, 60}}, false);
    const int b = d.Rect(-15, 50, 10, 10);
    // Named as a sheet border and far out at -500, so if it were not dropped it would pull the
    // anchor away.
    const int border = d.Rect(-500, -500, 10, 10);
    d.doc->Edit(border)->name = L"QNE_SheetBorder";
    // Selection order is kept for the parts: a, then b, with container, open outline and border
    // taken out.
    d.Select({a, container, open, border, b});
    // A stale placement; the scan must drop it with the parts it belonged to.
    qknest::Job().placements.push_back(qknest::NestPlacement{1, 5, 5, 0, 0, true, false});

    ASSERT_EQ(d.Scan(1, 1), 2) << standin::ToUtf8(Report());
    EXPECT_EQ(QKH_HasContainer(), 1);
    EXPECT_EQ(QKH_OpenSkipped(), 1);
    // A layout of the shapes scanned before is gone with them.
    EXPECT_EQ(QKH_PlacementCount(), 0);
    // -15 is b's left edge, the leftmost among the container and the parts; the border at -500
    // does not count.
    EXPECT_DOUBLE_EQ(QKH_AnchorX(), -15.0);
    EXPECT_DOUBLE_EQ(QKH_AnchorY(), 0.0 - 100.0);
    EXPECT_DOUBLE_EQ(QKH_PageW(), 210.0);
    const qknest::NestScan& scan = qknest::Job().scan;
    EXPECT_EQ(standin::ShapeIdOf(scan.parts[0].shape.get()), a);
    EXPECT_EQ(standin::ShapeIdOf(scan.parts[1].shape.get()), b);
    EXPECT_EQ(standin::ShapeIdOf(scan.containerShape.get()), container);
    // Millimetres although the document counts in inches.
    double xy[8];
    // Ring 0 of part 0 is a's four corners, eight doubles in all, and the call returns how many it
    // wrote.
    ASSERT_EQ(QKH_GetRing(0, 0, xy, 8), 8);
    const qktest::Ring ring = {{xy[0], xy[1]}, {xy[2], xy[3]}, {xy[4], xy[5]}, {xy[6], xy[7]}};
    // a is 40 by 20, so its area is 800; abs makes the check independent of the winding direction.
    EXPECT_NEAR(std::abs(qktest::Area(ring)), 800.0, 1e-6);
    EXPECT_EQ(d.doc->unit, standin::kUnitInch);
    EXPECT_FALSE(d.model->optimization);
    EXPECT_EQ(d.doc->CommandGroupDepth(), 0);
    // Five shapes: container, a, open outline, b and border. Any extra would be a copy the scan
    // left behind.
    EXPECT_EQ(d.doc->PageShapes(1).size(), 5u);  // the converted copies are gone
    EXPECT_NE(Report().find(L"[OK ] 2 part(s), 2 ring(s), 8 point(s) total"), std::wstring::npos);
}

TEST(NestScan, GroupsByFillOutlineOrLayer) {
    struct ShapeRow {
        int fill;  // -1 none, else 0xRRGGBB uniform
        int outline = 0;
        const wchar_t* layer = nullptr;  // null: the drawing's layer; "" an unnamed one
    };
    struct Group {
        std::wstring key;
        std::vector<int> members;
    };
    struct Case {
        const char* name;
        std::vector<ShapeRow> shapes;
        int mode;
        int outlineFirst;
        std::vector<Group> groups;
    };
    const Case cases[] = {
        {"by fill", {{0xFF0000}, {0x0000FF}, {0xFF0000}}, 1, 0, {{L"fill:255,0,0", {0, 2}}, {L"fill:0,0,255", {1}}}},
        {"outline first", {{0xFF0000}, {0x0000FF}, {0xFF0000}}, 2, 1, {{L"line:0,0,0", {0, 1, 2}}}},
        {"no fill", {{-1}, {-1, 0x00FF00}}, 1, 0, {{L"fill:none", {0, 1}}}},
        {"by layer", {{0xFF0000, 0, L"Cut"}, {0xFF0000, 0, L""}, {0, 0, L"Cut"}}, 4, 0,
         {{L"layer:Cut", {0, 2}}, {L"none", {1}}}},
        {"grouping off", {{0xFF0000}, {0x0000FF}}, 0, 0, {{L"*all*", {0, 1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        std::vector<int> ids;
        for (const ShapeRow& s : c.shapes) {
            int layer = 0;
            if (s.layer) {
                // FindLayer lets a second row naming the same layer share it, so both "Cut" rows
                // land on one layer; a missing layer is added.
                layer = d.doc->FindLayer(1, s.layer);
                if (!layer) layer = d.doc->AddLayer(1, s.layer);
                d.doc->EditLayer(layer)->name = s.layer;
            }
            // Shapes are 20 apart so none overlap; layer 0 means the drawing's layer.
            const int id = d.Rect(ids.size() * 20.0, 0, 10, 10, layer);
            standin::ShapeRecord* r = d.doc->Edit(id);
            r->fill.type = s.fill < 0 ? standin::kFillNone : standin::kFillUniform;
            // Splits 0xRRGGBB, e.g. 0xFF0000 gives 255, 0, 0, matching the key fill:255,0,0.
            if (s.fill >= 0) r->fill.color = standin::ColorValue::Rgb(s.fill >> 16, (s.fill >> 8) & 255, s.fill & 255);
            r->outline.color = standin::ColorValue::Rgb(s.outline >> 16, (s.outline >> 8) & 255, s.outline & 255);
            ids.push_back(id);
        }
        d.Select(ids);
        // The divide source is process-wide, so it is reset at the end of each case.
        QKH_SetDivideSource(c.outlineFirst);
        ASSERT_EQ(d.Scan(), static_cast<int>(ids.size()));
        // BuildGroups returns the number of groups made. Groups are compared in order with their
        // member indexes into the scanned parts.
        ASSERT_EQ(QKH_BuildGroups(c.mode), static_cast<int>(c.groups.size())) << standin::ToUtf8(Report());
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            EXPECT_EQ(qknest::Job().scan.groups[g].key, c.groups[g].key);
            EXPECT_EQ(qknest::Job().scan.groups[g].members, c.groups[g].members);
        }
        QKH_SetDivideSource(0);
    }
}

TEST(NestScan, AutoCombineJoinsACounterToItsLetter) {
    for (int combine : {1, 0}) {
        SCOPED_TRACE(combine);
        Drawing d;
        // A small ellipse inside a larger one with the same centre: the counter and its letter.
        const int counter = d.doc->AddCurve(d.layer, standin::EllipseCurve(50, 50, 8, 12));
        const int letter = d.doc->AddCurve(d.layer, standin::EllipseCurve(50, 50, 15, 20));
        d.Select({counter, letter});
        qknest::SetAutoCombine(combine);
        // With combining on, the two shapes become one part headed by the letter; with it off,
        // each stays its own part.
        ASSERT_EQ(d.Scan(), combine ? 1 : 2);
        const qknest::NestPart& part = qknest::Job().scan.parts[0];
        if (combine) {
            EXPECT_EQ(standin::ShapeIdOf(part.shape.get()), letter);
            ASSERT_EQ(part.mergedShapes.size(), 1u);
            EXPECT_EQ(standin::ShapeIdOf(part.mergedShapes[0].get()), counter);
            // The part shows two rings, the letter and its counter, but only the outer one is
            // counted by QKH_RingCount.
            EXPECT_EQ(qknest::PartDisplayRingCount(0), 2);
            EXPECT_EQ(QKH_RingCount(0), 1);
            EXPECT_NE(Report().find(L"[i  ] Auto Combine: 1 counter(s) joined to their letters, 1 part(s) left"),
                      std::wstring::npos);
        }
        // Auto Combine is process-wide; turning it off keeps it out of later tests.
        qknest::SetAutoCombine(0);
    }
}

// A sliver from (0,0) to (s,s), w wide across: its area is w s.
TEST(NestScan, DropsPartsEnclosingNoAreaWhenOpenOutlinesAreIgnored) {
    struct Case {
        double size, width;
        int ignoreOpen;
        bool kept;
    };
    // Both slivers have area 0.5 mm² (40 × 0.0125 and 10 × 0.05). The one in a 40 by 40 box is
    // dropped, the one in a 10 by 10 box kept, and neither is dropped when open outlines are kept.
    const Case cases[] = {{40, 0.0125, 1, false}, {40, 0.0125, 0, true}, {10, 0.05, 1, true}};
    for (const Case& c : cases) {
        // 401, 400 and 101 tell the three cases apart in the trace.
        SCOPED_TRACE(c.size * 10 + c.ignoreOpen);
        Drawing d;
        // The extra 5 by 5 rectangle keeps something to nest, so dropping the sliver leaves 1 part
        // rather than an error.
        d.Select({d.Polygon({{0, 0}, {c.size, c.size}, {c.size - c.width, c.size}, {-c.width, 0}}), d.Rect(100, 0, 5, 5)});
        ASSERT_EQ(d.Scan(c.ignoreOpen), c.kept ? 2 : 1) << standin::ToUtf8(Report());
        // A dropped hollow part is counted with the open outlines skipped.
        EXPECT_EQ(QKH_OpenSkipped(), c.kept ? 0 : 1);
        if (!c.kept) {
            EXPECT_NE(Report().find(L"       hollow part dropped: bbox 40 x 40 mm, area 0.50 mm2"), std::wstring::npos);
        }
    }
}

// What runs inside the scan's message pumping: the nester window's status
// line shows the shape being read, and a handler that asks for another
// scan, grouping or dump meanwhile is refused, leaving the job whole.
TEST(NestScan, PumpsMessagesShowsProgressAndRefusesASecondOperation) {
    Drawing d;
    std::vector<int> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(d.Rect(i * 20.0, 0, 10, 10));
    d.Select(ids);

    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
    HWND status = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 380, 20, window, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window && status);
    // Points the scan's progress text at this status control; the tick count is the start time it
    // keeps with the windows.
    qknest::NesterStatusLine() = {window, status, GetTickCount()};

    struct Inside {
        IDispatch* app;
        int scan = 99, groups = 99, dump = 99;
        bool ran = false;
    };
    // Static because the window procedure below is a lambda with no capture, turned into a plain
    // function pointer by the unary plus; 99 marks a call not made.
    static Inside inside{d.app};
    inside = Inside{d.app};
    // A message-only window, which exists only to receive the posted message.
    HWND handler = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(handler, nullptr);
    SetWindowLongPtrW(handler, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m != WM_APP) return DefWindowProcW(h, m, w, l);
        inside.ran = true;
        // Runs while the scan pumps messages: each of the three calls must refuse with 0 and leave
        // the outer scan's job alone.
        inside.scan = QKH_CollectParts(inside.app, 0, 1, 0);
        inside.groups = QKH_BuildGroups(1);
        inside.dump = QKH_DumpParts(nullptr);
        return 0;
    }));
    // Posted before the scan, so it is only delivered by the scan's own message pumping.
    PostMessageW(handler, WM_APP, 0, 0);

    EXPECT_EQ(d.Scan(), 6);
    EXPECT_TRUE(inside.ran);
    EXPECT_EQ(inside.scan, 0);
    EXPECT_EQ(inside.groups, 0);
    EXPECT_EQ(inside.dump, 0);
    // Every part still has its ring, so the refused calls inside did not disturb the job.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(QKH_RingCount(i), 1);
    wchar_t text[200];
    GetWindowTextW(status, text, 200);
    // rfind at position 0 checks only the start of the text.
    EXPECT_EQ(std::wstring(text).rfind(L"Reading the drawing - shape 5 of 6...  ", 0), 0u) << standin::ToUtf8(text);

    // Cleared so later scans do not write to windows destroyed below.
    qknest::NesterStatusLine() = {};
    DestroyWindow(handler);
    DestroyWindow(window);
}

// ---- the job fixture file --------------------------------------------------

std::string FileText(const fs::path& p) {
    // Binary mode, so the comparison sees the bytes as written, with no newline translation.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> Files(const fs::path& folder) {
    std::vector<fs::path> out;
    // The error_code overload makes a missing folder give an empty list instead of throwing.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

class JobFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A folder per process, emptied first of anything a crashed run left behind.
        work_ = fs::temp_directory_path() / ("qk_fixture_test_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    // A container, a rectangle on a layer named with an accented letter,
    // and a group of two squares (one part, two rings), grouped by layer.
    void ScanSmallJob(Drawing& d) {
        // A layer name with a non-ASCII letter; the file writes it as "Caf?".
        const int cafe = d.doc->AddLayer(1, L"Caf\u00e9");
        const int container = d.Rect(0, 0, 200, 100);
        const int plate = d.Rect(10, 10, 30, 20, cafe);
        // Grouped, the two squares make one part with two rings. The smaller square's ring comes
        // first in the file.
        const int pair = d.doc->Group({d.Rect(50, 10, 10, 10), d.Rect(70, 12.5, 5, 5)});
        d.Select({container, plate, pair});
        // These options come back in the file's SET lines, so the expected text depends on them.
        QKH_SetSheet(600, 400, 0);
        QKH_SetClearance(5, 2.5, 0.1);
        QKH_SetModes(4, 0, 2, 3, 1);
        ASSERT_EQ(d.Scan(1, 1), 2) << standin::ToUtf8(Report());
        // Grouped by layer: the plate on Café, the pair on Layer 1; the container joins neither
        // group.
        ASSERT_EQ(QKH_BuildGroups(4), 2);
    }
    // The options are process-wide, so they are set back before the next test.
    void TearDownOptions() {
        QKH_SetSheet(1000, 2000, 0);
        QKH_SetClearance(0, 0, 0.05);
        QKH_SetModes(0, 0, 0, 0, 0);
    }

    fs::path work_;
};

TEST_F(JobFixture, WritesTheScannedJobByteForByte) {
    qktest::EnvironmentScope env;
    // Puts the default output folder inside the temporary work folder.
    env.Set(L"ProgramData", work_.wstring());
    Drawing d;
    ScanSmallJob(d);
    ASSERT_EQ(QKH_DumpParts(nullptr), 2);
    TearDownOptions();
    const std::vector<fs::path> files = Files(work_ / "QK Tools");
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("qk_nest_job_", 0), 0u) << name;
    // Only the prefix and the length of the name are checked, since the rest differs from run to
    // run.
    EXPECT_EQ(name.size(), std::string("qk_nest_job_20261216_181500.txt").size()) << name;
    wchar_t path[MAX_PATH];
    ASSERT_GT(QKH_LastDumpPath(path, MAX_PATH), 0);
    EXPECT_EQ(fs::path(path), files[0]);
    // GROUP lines give index, member count and key. PART lines give index, ring count and group,
    // so part 1 has two rings in group 1.
    EXPECT_EQ(FileText(files[0]),
              "QKNEST-FIXTURE 1\n"
              "PARTS 2\n"
              "SET sheetW=600.000000 sheetH=400.000000 edgePad=5.000000 minDist=2.500000 tol=0.100000\n"
              "SET fixAngle=2 origin=3 dir=1 quality=1 engineMode=0\n"
              "SET allowInside=0 mirror=0 searchBest=0 timer=0.000 count=1\n"
              "SET divide=4 approx=0 container=1\n"
              "GROUPKEYS 2\n"
              "GROUP 0 1 layer:Caf?\n"
              "GROUP 1 1 layer:Layer 1\n"
              "CONTAINER 1\n"
              "RING 4\n0.000000 0.000000\n200.000000 0.000000\n200.000000 100.000000\n0.000000 100.000000\n"
              "SET groups=2\n"
              "PART 0 1 0\n"
              "RING 4\n10.000000 10.000000\n40.000000 10.000000\n40.000000 30.000000\n10.000000 30.000000\n"
              "PART 1 2 1\n"
              "RING 4\n70.000000 12.500000\n75.000000 12.500000\n75.000000 17.500000\n70.000000 17.500000\n"
              "RING 4\n50.000000 10.000000\n60.000000 10.000000\n60.000000 20.000000\n50.000000 20.000000\n");
}

TEST_F(JobFixture, FallsBackFolderByFolderAndTellsTheFirstFailure) {
    // A plain file where a folder is expected, which makes the folders built on it fail.
    std::ofstream(work_ / "a-file") << "x";
    fs::create_directories(work_ / "home" / "Desktop");
    const std::wstring notAFolder = (work_ / "a-file").wstring();
    const std::wstring home = (work_ / "home").wstring();
    const std::wstring given = (work_ / "given.txt").wstring();
    struct Case {
        const char* name;
        std::wstring programData, profile, path;
        int expected;
        fs::path folder;  // where the file lands
    };
    const Case cases[] = {
        {"ProgramData", work_.wstring(), home, given, 2, work_ / "QK Tools"},
        {"desktop", notAFolder, home, given, 2, work_ / "home" / "Desktop"},
        {"the caller's path", L"", L"", given, 2, work_},
        {"nowhere", notAFolder, notAFolder, (work_ / "none" / "x.txt").wstring(), -ERROR_PATH_NOT_FOUND, {}},
    };
    // Scanned once; every case writes the same two-part job.
    Drawing d;
    ScanSmallJob(d);
    TearDownOptions();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qktest::EnvironmentScope env;
        env.Set(L"ProgramData", c.programData);
        env.Set(L"USERPROFILE", c.profile);
        // A successful dump returns the 2 parts written; a total failure returns the negated
        // Windows error.
        EXPECT_EQ(QKH_DumpParts(c.path.c_str()), c.expected);
        wchar_t path[MAX_PATH];
        const int n = QKH_LastDumpPath(path, MAX_PATH);
        if (c.folder.empty()) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_GT(n, 0);
        EXPECT_EQ(fs::path(path).parent_path(), c.folder);
        EXPECT_EQ(FileText(path).rfind("QKNEST-FIXTURE 1\nPARTS 2\n", 0), 0u);
        // Removed so the next case's folder check starts clean.
        fs::remove(path);
    }
    // Nothing scanned: nothing written.
    qknest::FreeJob();
    qktest::EnvironmentScope env;
    env.Set(L"ProgramData", work_.wstring());
    EXPECT_EQ(QKH_DumpParts(given.c_str()), 0);
    EXPECT_TRUE(Files(work_ / "QK Tools").empty());
    EXPECT_FALSE(fs::exists(given));
}

}  // namespace
