// Every automation member the host uses, called through the host's own
// bridge on the stand-in: one row per member and kind of call, each on a
// fresh drawing, with what the call must give back and what it must change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/framework/win/bridge.h"
#include "tests/standin/standin_util.h"

namespace {

using qkfw::DispatchRef;
using qktest::World;

// What a row asks of one member.
enum class Op {
    GetDouble,   // GetPropertyDouble == number
    GetLong,     // GetPropertyLong == number
    GetText,     // GetPropertyString == text
    GetObject,   // GetPropertyObject of class text (null text: no object)
    PutDouble,   // put number, read back the same
    PutLong,     // put number, read back the same
    PutBool,     // put number != 0, read back -1 or 0
    PutText,     // put text, read back the same
    PutObject,   // PutPropertyObject with the first argument
    Call,        // InvokeByName with flags and args; S_OK; object of class text when given
    CallText,    // InvokeMethodWithText with text
    Convert,     // InvokeConvertUnits(args) == number
    Handle,      // GetAppWindowHandle is the main window
    Rgb,         // ColorToRgb == number as 0xBBGGRR
    Records,     // GetCurveRecords gives number records
    PutRecords,  // PutCurveRecords of the sample curve's records
};

// One argument of a row; the helpers below fill only the fields its kind uses and leave the rest
// at their defaults.
struct Arg {
    char kind;  // 'i', 'd', 's', 'o' (an object of the fixture, by key)
    double number = 0.0;
    const wchar_t* text = nullptr;
    const char* object = nullptr;
};
// An int is kept as a double and cast back to int in RunRow.
Arg I(int v) { return {'i', static_cast<double>(v)}; }
Arg D(double v) { return {'d', v}; }
Arg S(const wchar_t* v) { return {'s', 0.0, v}; }
Arg O(const char* key) { return {'o', 0.0, nullptr, key}; }

// One call to make. number is the expected value or the value to put. text is the expected string
// or class name, null where no object is expected. flags is the invoke kind used by Call rows.
struct Row {
    const char* object;
    const wchar_t* member;
    Op op;
    double number = 0.0;
    const wchar_t* text = nullptr;
    std::vector<Arg> args = {};
    WORD flags = qkfw::kInvokeMethod;
    // The drawing afterwards; result is the call's object result, if any.
    std::function<void(World&, IDispatch* result)> check = {};
    // Runs on the fresh World before any object is resolved, so the objects reached afterwards
    // reflect its change.
    std::function<void(World&)> before = {};
};

DispatchRef Obj(IDispatch* from, const wchar_t* name) { return qkfw::GetPropertyObject(from, name); }

// Objects reached the way the host reaches them.
DispatchRef Resolve(World& w, const std::string& key) {
    if (key == "app") return DispatchRef::Retain(w.app);
    if (key == "rect") return DispatchRef::Adopt(w.Shape(w.rect));
    if (key == "ellipse") return DispatchRef::Adopt(w.Shape(w.ellipse));
    if (key == "curveShape") return DispatchRef::Adopt(w.Shape(w.curve));
    if (key == "group") return DispatchRef::Adopt(w.Shape(w.group));
    if (key == "docs") return Obj(w.app, L"Documents");
    if (key == "doc") return Obj(w.app, L"ActiveDocument");
    if (key == "doc1") return qkfw::InvokeWithIndex(Resolve(w, "docs").get(), L"Item", 1);
    if (key == "page") return Obj(Resolve(w, "doc").get(), L"ActivePage");
    if (key == "layers") return Obj(Resolve(w, "page").get(), L"Layers");
    if (key == "layer") return Obj(Resolve(w, "doc").get(), L"ActiveLayer");
    if (key == "layer1") return qkfw::InvokeWithIndex(Resolve(w, "layers").get(), L"Item", 1);
    // The active layer's collection; the rows expect 4 top-level shapes in it, with the group as
    // Item 1.
    if (key == "shapes") return Obj(Resolve(w, "layer").get(), L"Shapes");
    // The group's two members, of which Item 1 is the front member, groupB.
    if (key == "groupShapes") return Obj(Resolve(w, "group").get(), L"Shapes");
    // The selection range; the rows expect two shapes in it, rect and then ellipse.
    if (key == "range") return Obj(w.app, L"ActiveSelectionRange");
    if (key == "rangeShapes") return Obj(Resolve(w, "range").get(), L"Shapes");
    if (key == "curve") return Obj(Resolve(w, "curveShape").get(), L"Curve");
    if (key == "subpaths") return Obj(Resolve(w, "curve").get(), L"SubPaths");
    // The curve's first sub-path is the closed one and the second is the open one, as the Closed
    // rows show.
    if (key == "subpath") return qkfw::InvokeWithIndex(Resolve(w, "subpaths").get(), L"Item", 1);
    if (key == "subpath2") return qkfw::InvokeWithIndex(Resolve(w, "subpaths").get(), L"Item", 2);
    if (key == "segments") return Obj(Resolve(w, "subpath").get(), L"Segments");
    if (key == "segment1") return qkfw::InvokeWithIndex(Resolve(w, "segments").get(), L"Item", 1);
    // The key segment names the first sub-path's second segment, and segment1 names its first;
    // node is that second segment's end.
    if (key == "segment") return qkfw::InvokeWithIndex(Resolve(w, "segments").get(), L"Item", 2);
    if (key == "node") return Obj(Resolve(w, "segment").get(), L"EndNode");
    if (key == "effects") return Obj(Resolve(w, "rect").get(), L"Effects");
    if (key == "fill") return Obj(Resolve(w, "rect").get(), L"Fill");
    if (key == "outline") return Obj(Resolve(w, "rect").get(), L"Outline");
    if (key == "color") return Obj(Resolve(w, "fill").get(), L"UniformColor");
    if (key == "window") return Obj(w.app, L"AppWindow");
    if (key == "activeWindow") return Obj(w.app, L"ActiveWindow");
    if (key == "gud") return Obj(w.app, L"GlobalUserData");
    // The colour 10, 20, 30, which the Outline.Color and CopyAssign rows expect to find on the
    // rectangle afterwards.
    if (key == "newColor") {
        qkfw::InvokeArgs a;
        a.Long(10).Long(20).Long(30);
        return qkfw::InvokeForObject(w.app, L"CreateRGBColor", qkfw::kInvokeMethodOrGet, a);
    }
    // An empty curve made for the active document, passed as the argument of the layer's
    // CreateCurve row.
    if (key == "newCurve") {
        DispatchRef doc = Resolve(w, "doc");
        qkfw::InvokeArgs a;
        a.Object(doc.get());
        return qkfw::InvokeForObject(w.app, L"CreateCurve", qkfw::kInvokeMethod, a);
    }
    // An unknown key fails the test and gives an empty reference, on which RunRow's ASSERT_TRUE
    // then stops.
    ADD_FAILURE() << "no object " << key;
    return DispatchRef();
}

standin::Box BoxOf(World& w, int id) { return w.doc->Bounds(id); }

// Takes the arguments in the order left, bottom, right, top, each compared to 1e-9.
void ExpectBox(const standin::Box& b, double l, double bo, double r, double t) {
    EXPECT_NEAR(b.left, l, 1e-9);
    EXPECT_NEAR(b.bottom, bo, 1e-9);
    EXPECT_NEAR(b.right, r, 1e-9);
    EXPECT_NEAR(b.top, t, 1e-9);
}

// Reads only the fill colour, not the fill type.
standin::ColorValue FillOf(World& w, int id) { return w.doc->Shape(id)->fill.color; }

// Length of the sample's closed sub-path by a fine polyline, independent of
// the stand-in's own quadrature.
double SampleClosedLength() {
    // The two straight sides: 30 along y 100 and the closing diagonal of hypot(30, 30).
    double len = 30.0 + std::hypot(30.0, 30.0);
    double px = 80.0, py = 100.0;
    const int n = 200000;
    for (int i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n, u = 1.0 - t;
        const double x = u * u * u * 80.0 + 3 * u * u * t * 90.0 + 3 * u * t * t * 90.0 + t * t * t * 80.0;
        const double y = u * u * u * 100.0 + 3 * u * u * t * 100.0 + 3 * u * t * t * 130.0 + t * t * t * 130.0;
        len += std::hypot(x - px, y - py);
        px = x, py = y;
    }
    return len;
}

// A 5 by 5 square as five records: a start at (0, 0), three corners, and a last record back at (0,
// 0). The element types and flags are passed as given, and the PutCurveInfo row expects them to
// read back as one closed sub-path of four segments.
std::vector<qkfw::CurveInfoRecord> SquareRecords() {
    auto rec = [](double x, double y, int type, int flags) {
        qkfw::CurveInfoRecord r;
        r.x = x, r.y = y, r.elementType = type, r.flags = flags;
        return r;
    };
    return {rec(0, 0, 0, 140), rec(5, 0, 1, 132), rec(5, 5, 1, 132), rec(0, 5, 1, 132), rec(0, 0, 1, 136)};
}

std::vector<Row> Rows() {
    using W = World;
    // Computed once per call to Rows; both tests below call it.
    const double kClosedLen = SampleClosedLength();
    // Each row runs in its own fresh World, so no row sees another's changes. Rows with no check
    // test only what the call itself returns.
    return {
        // ---- Application
        {"app", L"ActiveDocument", Op::GetObject, 0, L"Document"},
        {"app", L"ActiveDocument", Op::GetObject, 0, nullptr, {}, 1, {},
         [](W& w) { w.model->Close(w.doc.get()); }},
        {"app", L"Documents", Op::GetObject, 0, L"Documents"},
        {"docs", L"Count", Op::GetLong, 1},
        {"docs", L"Item", Op::Call, 0, L"Document", {I(1)}, 3},
        {"app", L"ActiveSelectionRange", Op::GetObject, 0, L"ShapeRange"},
        {"app", L"ActiveSelectionRange", Op::GetObject, 0, nullptr, {}, 1, {},
         [](W& w) { w.model->Close(w.doc.get()); }},
        {"range", L"Shapes", Op::GetObject, 0, L"Shapes"},
        {"rangeShapes", L"Count", Op::GetLong, 2},
        {"app", L"ActiveWindow", Op::GetObject, 0, L"Window"},
        {"activeWindow", L"Refresh", Op::Call, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(w.model->windowRefreshCount, 1); }},
        {"app", L"AppWindow", Op::GetObject, 0, L"Window"},
        {"app", L"Handle", Op::Handle},
        {"app", L"ConvertUnits", Op::Convert, 25.4, nullptr, {D(1.0), I(standin::kUnitInch), I(standin::kUnitMillimetre)}},
        {"app", L"ConvertUnits", Op::Convert, 2.0 / 72.0, nullptr, {D(2.0), I(standin::kUnitPoint), I(standin::kUnitInch)}},
        {"app", L"CreateRGBColor", Op::Call, 0, L"Color", {I(1), I(2), I(3)}, 3,
         [](W&, IDispatch* c) {
             // RGBValue packs red in the low byte: 1 + 2 × 256 + 3 × 65536 = 197121.
             int v = 0;
             EXPECT_TRUE(qkfw::GetPropertyLong(c, L"RGBValue", v));
             EXPECT_EQ(v, 1 + 2 * 256 + 3 * 65536);
         }},
        {"app", L"CreateCurve", Op::Call, 0, L"Curve", {O("doc")}, 1,
         [](W&, IDispatch* c) { EXPECT_EQ(qkfw::GetCountProperty(qkfw::GetPropertyObject(c, L"SubPaths").get()), 0); }},
        {"app", L"Optimization", Op::GetLong, 0},
        {"app", L"Optimization", Op::PutBool, 1, nullptr, {}, 1, [](W& w, IDispatch*) { EXPECT_TRUE(w.model->optimization); }},
        {"app", L"EventsEnabled", Op::PutBool, 0, nullptr, {}, 1, [](W& w, IDispatch*) { EXPECT_FALSE(w.model->eventsEnabled); }},
        {"app", L"UILanguageCode", Op::GetText, 0, L"EN"},
        {"app", L"GlobalUserData", Op::GetObject, 0, L"DataItems"},
        {"gud", L"Item", Op::Call, 0, nullptr, {S(L"QKTools.Language"), I(0), S(L"de")}, qkfw::kInvokePut,
         [](W& w, IDispatch*) {
             // Asserted non-null first, so the stored text is only read once the put has made an
             // entry under QKTools.Language.
             ASSERT_NE(w.model->UserData(L"QKTools.Language"), nullptr);
             EXPECT_EQ(*w.model->UserData(L"QKTools.Language"), L"de");
         }},
        {"app", L"Refresh", Op::Call, 0, nullptr, {}, 1, [](W& w, IDispatch*) { EXPECT_EQ(w.model->refreshCount, 1); }},

        // ---- Document
        {"doc", L"Name", Op::GetText, 0, L"drawing"},
        {"doc", L"ActivePage", Op::GetObject, 0, L"Page"},
        {"doc", L"ActiveLayer", Op::GetObject, 0, L"Layer"},
        {"doc", L"Unit", Op::GetLong, standin::kUnitMillimetre},
        {"doc", L"Unit", Op::PutLong, standin::kUnitInch, nullptr, {}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(w.doc->unit, standin::kUnitInch); }},
        {"doc", L"BeginCommandGroup", Op::CallText, 0, L"Shape Fill", {}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(w.doc->CommandGroupDepth(), 1); }},
        {"doc", L"EndCommandGroup", Op::Call, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) {
             // The before step opened a group named Nesting scan. The call closes it, leaving
             // depth 0 and one undo entry with that name.
             EXPECT_EQ(w.doc->CommandGroupDepth(), 0);
             EXPECT_EQ(w.doc->UndoCount(), 1u);
             EXPECT_EQ(w.doc->LastUndoName(), L"Nesting scan");
         },
         [](W& w) { w.doc->BeginCommandGroup(L"Nesting scan"); }},
        {"doc", L"ClearSelection", Op::Call, 0, nullptr, {}, 1, [](W& w, IDispatch*) { EXPECT_TRUE(w.doc->Selection().empty()); }},
        {"doc", L"SelectionRange", Op::GetObject, 0, L"ShapeRange"},
        {"doc1", L"Activate", Op::Call, 0, nullptr, {}, 1, [](W& w, IDispatch*) { EXPECT_EQ(w.model->active, w.doc); },
         [](W& w) { w.model->NewDocument(L"other"); }},

        // ---- Page
        {"page", L"SizeWidth", Op::GetDouble, 210.0},
        {"page", L"SizeHeight", Op::GetDouble, 297.0},
        {"page", L"CenterX", Op::GetDouble, 105.0},
        {"page", L"CenterY", Op::GetDouble, 148.5},
        {"page", L"LeftX", Op::GetDouble, 0.0},
        {"page", L"BottomY", Op::GetDouble, 0.0},
        {"page", L"Layers", Op::GetObject, 0, L"Layers"},
        {"layers", L"Count", Op::GetLong, 1},
        {"layers", L"Item", Op::Call, 0, L"Layer", {I(1)}, 3},
        {"page", L"CreateLayer", Op::Call, 0, L"Layer", {S(L"Path Clinic Markers")}, 3,
         [](W& w, IDispatch*) { EXPECT_NE(w.doc->FindLayer(1, L"Path Clinic Markers"), 0); }},
        {"page", L"Shapes", Op::GetObject, 0, L"Shapes"},

        // ---- Layer
        {"layer", L"Name", Op::GetText, 0, L"Layer 1"},
        {"layer", L"Name", Op::PutText, 0, L"Cut"},
        {"layer", L"Editable", Op::PutBool, 0},
        {"layer", L"Printable", Op::PutBool, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) { EXPECT_FALSE(w.doc->Layer(w.layer)->printable); }},
        {"layer1", L"Activate", Op::Call, 0, nullptr, {}, 1, [](W& w, IDispatch*) { EXPECT_EQ(w.doc->ActiveLayer(), w.layer); },
         [](W& w) { w.doc->SetActiveLayer(w.doc->AddLayer(1, L"Other")); }},
        {"layer", L"Shapes", Op::GetObject, 0, L"Shapes"},
        {"layer", L"CreateEllipse2", Op::Call, 0, L"Shape", {D(5.0), D(6.0), D(2.0)}, 3,
         [](W& w, IDispatch* s) {
             // Centre (5, 6) and radius 2 give the box from (3, 4) to (7, 8).
             const int id = standin::ShapeIdOf(s);
             EXPECT_EQ(w.doc->Shape(id)->type, standin::kEllipseShape);
             ExpectBox(BoxOf(w, id), 3.0, 4.0, 7.0, 8.0);
         }},
        {"layer", L"CreateRectangle2", Op::Call, 0, L"Shape", {D(1.0), D(2.0), D(3.0), D(4.0)}, 1,
         [](W& w, IDispatch* s) {
             // The expected box reads the arguments as left 1, bottom 2, width 3 and height 4,
             // which gives a right edge of 4 and a top of 6.
             const int id = standin::ShapeIdOf(s);
             EXPECT_EQ(w.doc->Shape(id)->type, standin::kRectangleShape);
             ExpectBox(BoxOf(w, id), 1.0, 2.0, 4.0, 6.0);
         }},
        {"layer", L"CreateLineSegment", Op::Call, 0, L"Shape", {D(0.0), D(0.0), D(10.0), D(5.0)}, 1,
         [](W& w, IDispatch* s) {
             // A line from (0, 0) to (10, 5) must give one open sub-path with just those two
             // nodes.
             const standin::ShapeRecord* r = w.doc->Shape(standin::ShapeIdOf(s));
             ASSERT_EQ(r->geometry.subPaths.size(), 1u);
             EXPECT_FALSE(r->geometry.subPaths[0].closed);
             EXPECT_EQ(qktest::Nodes(r->geometry),
                       (std::vector<std::pair<double, double>>{{0.0, 0.0}, {10.0, 5.0}}));
         }},
        {"layer", L"CreateCurve", Op::Call, 0, L"Shape", {O("newCurve")}, 1,
         [](W& w, IDispatch* s) { EXPECT_EQ(w.doc->Shape(standin::ShapeIdOf(s))->type, standin::kCurveShape); }},

        // ---- Shape
        {"rect", L"Name", Op::GetText, 0, L"box"},
        {"rect", L"Name", Op::PutText, 0, L"QNE_SheetBorder"},
        {"rect", L"Type", Op::GetLong, standin::kRectangleShape},
        {"ellipse", L"Type", Op::GetLong, standin::kEllipseShape},
        {"curveShape", L"Type", Op::GetLong, standin::kCurveShape},
        {"group", L"Type", Op::GetLong, standin::kGroupShape},
        {"rect", L"StaticID", Op::GetLong, 1},
        {"curveShape", L"StaticID", Op::GetLong, 3},
        {"rect", L"LeftX", Op::GetDouble, 10.0},
        {"rect", L"LeftX", Op::PutDouble, 15.0, nullptr, {}, 1, [](W& w, IDispatch*) { ExpectBox(BoxOf(w, w.rect), 15, 20, 45, 60); }},
        {"rect", L"BottomY", Op::GetDouble, 20.0},
        {"rect", L"BottomY", Op::PutDouble, -5.0, nullptr, {}, 1, [](W& w, IDispatch*) { ExpectBox(BoxOf(w, w.rect), 10, -5, 40, 35); }},
        {"rect", L"RightX", Op::GetDouble, 40.0},
        {"rect", L"TopY", Op::GetDouble, 60.0},
        {"rect", L"SizeWidth", Op::GetDouble, 30.0},
        {"rect", L"SizeHeight", Op::GetDouble, 40.0},
        {"curveShape", L"RightX", Op::GetDouble, 87.5},  // the cubic's bulge, not its control points
        {"group", L"SizeWidth", Op::GetDouble, 30.0},
        {"curveShape", L"Curve", Op::GetObject, 0, L"Curve"},
        {"rect", L"Curve", Op::GetObject, 0, nullptr},  // converted copies only
        {"rect", L"Effects", Op::GetObject, 0, L"Effects"},
        {"effects", L"Count", Op::GetLong, 0},
        {"effects", L"Count", Op::GetLong, 2, nullptr, {}, 1, {}, [](W& w) { w.doc->Edit(w.rect)->effects = 2; }},
        {"rect", L"Fill", Op::GetObject, 0, L"Fill"},
        {"rect", L"Outline", Op::GetObject, 0, L"Outline"},
        {"rect", L"Layer", Op::GetObject, 0, L"Layer"},
        {"group", L"Shapes", Op::GetObject, 0, L"Shapes"},
        {"groupShapes", L"Count", Op::GetLong, 2},
        {"groupShapes", L"Item", Op::Call, 0, L"Shape", {I(1)}, 3,
         [](W& w, IDispatch* s) { EXPECT_EQ(standin::ShapeIdOf(s), w.groupB); }},  // the front member
        {"rect", L"ZOrder", Op::GetLong, 4},
        {"group", L"ZOrder", Op::GetLong, 1},
        {"rect", L"Duplicate", Op::Call, 0, L"Shape", {}, 3,
         [](W& w, IDispatch* s) {
             // The copy has a new id, the same geometry and the same layer. In the next row,
             // offsets of 5 and -5 move the copy of the 10..40 by 20..60 rect to 15..45 by 15..55.
             const int id = standin::ShapeIdOf(s);
             EXPECT_NE(id, w.rect);
             EXPECT_EQ(w.doc->Shape(id)->geometry, w.doc->Shape(w.rect)->geometry);
             EXPECT_EQ(w.doc->Shape(id)->layer, w.layer);
         }},
        {"rect", L"Duplicate", Op::Call, 0, L"Shape", {D(5.0), D(-5.0)}, 3,
         [](W& w, IDispatch* s) { ExpectBox(BoxOf(w, standin::ShapeIdOf(s)), 15, 15, 45, 55); }},
        {"rect", L"ConvertToCurves", Op::Call, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(w.doc->Shape(w.rect)->type, standin::kCurveShape); }},
        {"ellipse", L"Delete", Op::Call, 0, nullptr, {}, 1, [](W& w, IDispatch*) { EXPECT_EQ(w.doc->Shape(w.ellipse), nullptr); }},
        {"rect", L"Move", Op::Call, 0, nullptr, {D(1.0), D(2.0)}, 1, [](W& w, IDispatch*) { ExpectBox(BoxOf(w, w.rect), 11, 22, 41, 62); }},
        {"rect", L"SetSize", Op::Call, 0, nullptr, {D(60.0), D(20.0)}, 1,
         [](W& w, IDispatch*) { ExpectBox(BoxOf(w, w.rect), -5, 30, 55, 50); }},
        {"rect", L"Rotate", Op::Call, 0, nullptr, {D(90.0)}, 1, [](W& w, IDispatch*) { ExpectBox(BoxOf(w, w.rect), 5, 25, 45, 55); }},
        {"curveShape", L"Flip", Op::Call, 0, nullptr, {I(1)}, 1,
         [](W& w, IDispatch*) {
             // The box is unchanged, so the mirror is about x 68.75 and maps x to 137.5 − x; the
             // second sub-path's start at 77.5 came from x 60.
             ExpectBox(BoxOf(w, w.curve), 50, 100, 87.5, 160);
             // The straight sub-path now runs from x 77.5 down to 67.5.
             EXPECT_NEAR(w.doc->Shape(w.curve)->geometry.subPaths[1].x, 77.5, 1e-12);
         }},
        {"curveShape", L"CreateSelection", Op::Call, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(w.doc->Selection(), std::vector<int>{w.curve}); }},
        {"curveShape", L"AddToSelection", Op::Call, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(w.doc->Selection(), (std::vector<int>{w.rect, w.ellipse, w.curve})); }},
        {"group", L"Ungroup", Op::Call, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) {
             // Of the layer's 4 top-level shapes, the group goes and its 2 members rise to top
             // level with parent 0, giving 5.
             EXPECT_EQ(w.doc->Shape(w.group), nullptr);
             EXPECT_EQ(w.doc->Shape(w.groupA)->parent, 0);
             EXPECT_EQ(w.doc->Layer(w.layer)->shapes.size(), 5u);
         }},

        // ---- ShapeRange and collections
        {"range", L"Count", Op::GetLong, 2},
        {"range", L"Item", Op::Call, 0, L"Shape", {I(2)}, 3,
         [](W& w, IDispatch* s) { EXPECT_EQ(standin::ShapeIdOf(s), w.ellipse); }},
        {"shapes", L"Count", Op::GetLong, 4},
        {"shapes", L"Item", Op::Call, 0, L"Shape", {I(1)}, 3, [](W& w, IDispatch* s) { EXPECT_EQ(standin::ShapeIdOf(s), w.group); }},
        {"range", L"Combine", Op::Call, 0, L"Shape", {}, 3,
         [](W& w, IDispatch* s) {
             // The range's two shapes, rect and ellipse, become one curve with a sub-path from
             // each, and both originals are gone.
             const standin::ShapeRecord* r = w.doc->Shape(standin::ShapeIdOf(s));
             EXPECT_EQ(r->type, standin::kCurveShape);
             EXPECT_EQ(r->geometry.subPaths.size(), 2u);
             EXPECT_EQ(w.doc->Shape(w.rect), nullptr);
             EXPECT_EQ(w.doc->Shape(w.ellipse), nullptr);
         }},
        {"range", L"Group", Op::Call, 0, L"Shape", {}, 1,
         [](W& w, IDispatch* s) {
             // The group keeps the range's order, rect then ellipse, and each member records the
             // group as its parent.
             const standin::ShapeRecord* g = w.doc->Shape(standin::ShapeIdOf(s));
             EXPECT_EQ(g->type, standin::kGroupShape);
             EXPECT_EQ(g->children, (std::vector<int>{w.rect, w.ellipse}));
             EXPECT_EQ(w.doc->Shape(w.rect)->parent, g->id);
         }},

        // ---- Curve
        {"curve", L"SubPaths", Op::GetObject, 0, L"SubPaths"},
        {"subpaths", L"Count", Op::GetLong, 2},
        {"curve", L"GetCurveInfo", Op::Records, 8},
        {"curve", L"PutCurveInfo", Op::PutRecords, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) {
             // The five square records replace the curve's two sub-paths with one closed sub-path
             // of four segments.
             const standin::CurveData& g = w.doc->Shape(w.curve)->geometry;
             ASSERT_EQ(g.subPaths.size(), 1u);
             EXPECT_TRUE(g.subPaths[0].closed);
             EXPECT_EQ(g.subPaths[0].segments.size(), 4u);
         }},
        {"curve", L"CreateSubPath", Op::Call, 0, L"SubPath", {D(1.0), D(2.0)}, 1,
         [](W& w, IDispatch*) {
             // The new sub-path is appended after the existing two and starts at the given point.
             const standin::CurveData& g = w.doc->Shape(w.curve)->geometry;
             ASSERT_EQ(g.subPaths.size(), 3u);
             EXPECT_EQ(g.subPaths[2].x, 1.0);
             EXPECT_EQ(g.subPaths[2].y, 2.0);
         }},

        // ---- SubPath, Segment, Node
        {"subpath", L"Closed", Op::GetLong, -1},
        {"subpath2", L"Closed", Op::GetLong, 0},
        {"subpath", L"Segments", Op::GetObject, 0, L"Segments"},
        {"segments", L"Count", Op::GetLong, 3},
        {"subpath", L"Length", Op::GetDouble, kClosedLen},
        {"subpath2", L"Length", Op::GetDouble, std::hypot(10.0, 10.0)},
        {"subpath", L"StartNode", Op::GetObject, 0, L"Node"},
        {"subpath2", L"EndNode", Op::GetObject, 0, L"Node"},
        {"segment", L"StartNode", Op::GetObject, 0, L"Node"},
        {"segment", L"EndNode", Op::GetObject, 0, L"Node"},
        {"segment", L"StartingControlPointX", Op::GetDouble, 90.0},
        {"segment", L"StartingControlPointY", Op::GetDouble, 100.0},
        {"segment", L"EndingControlPointX", Op::GetDouble, 90.0},
        {"segment", L"EndingControlPointY", Op::GetDouble, 130.0},
        // A straight segment's control points lie on its nodes.
        {"segment1", L"StartingControlPointX", Op::GetDouble, 50.0},
        {"segment1", L"EndingControlPointX", Op::GetDouble, 80.0},
        // The segment's type: 1 a curve, 0 a line.
        {"segment", L"Type", Op::GetLong, 1},
        {"segment1", L"Type", Op::GetLong, 0},
        {"node", L"PositionX", Op::GetDouble, 80.0},
        {"node", L"PositionY", Op::GetDouble, 130.0},

        // ---- Fill, Outline, Color
        {"fill", L"Type", Op::GetLong, standin::kFillUniform},
        {"fill", L"UniformColor", Op::GetObject, 0, L"Color"},
        {"fill", L"ApplyNoFill", Op::Call, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(w.doc->Shape(w.rect)->fill.type, standin::kFillNone); }},
        {"outline", L"Width", Op::GetDouble, 0.5},
        {"outline", L"Width", Op::PutDouble, 1.5},
        {"outline", L"Type", Op::GetLong, standin::kOutlineSolid},
        {"outline", L"Color", Op::GetObject, 0, L"Color"},
        {"outline", L"Color", Op::PutObject, 0, nullptr, {O("newColor")}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(w.doc->Shape(w.rect)->outline.color, standin::ColorValue::Rgb(10, 20, 30)); }},
        {"color", L"RGBRed", Op::GetLong, 200},
        {"color", L"RGBGreen", Op::GetLong, 30},
        {"color", L"RGBBlue", Op::GetLong, 40},
        {"color", L"RGBValue", Op::GetLong, 200 + 30 * 256 + 40 * 65536},
        {"color", L"RGBAssign", Op::Call, 0, nullptr, {I(1), I(2), I(3)}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(FillOf(w, w.rect), standin::ColorValue::Rgb(1, 2, 3)); }},
        {"color", L"CopyAssign", Op::Call, 0, nullptr, {O("newColor")}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(FillOf(w, w.rect), standin::ColorValue::Rgb(10, 20, 30)); }},
        {"color", L"ConvertToRGB", Op::Call, 0, nullptr, {}, 1,
         [](W& w, IDispatch*) { EXPECT_EQ(FillOf(w, w.rect), standin::ColorValue::Rgb(200, 30, 40)); }},
        {"color", L"RGBValue", Op::Rgb, 200 + 30 * 256 + 40 * 65536},
    };
}

// Builds a fresh World, runs the row's before step, reaches the row's object and converts its
// arguments into InvokeArgs. It then performs the operation for its Op and finally runs the check
// with any object result. An ASSERT failure returns from RunRow, so the check is skipped after
// one.
void RunRow(const Row& row) {
    World w;
    if (row.before) row.before(w);
    DispatchRef obj = Resolve(w, row.object);
    ASSERT_TRUE(obj) << "cannot reach the object";
    // Object arguments are held here so their references outlive the call; PutObject passes the
    // first of them.
    std::vector<DispatchRef> holds;
    qkfw::InvokeArgs args;
    for (const Arg& a : row.args) {
        switch (a.kind) {
        case 'i': args.Long(static_cast<int>(a.number)); break;
        case 'd': args.Double(a.number); break;
        case 's': args.Text(a.text); break;
        case 'o':
            holds.push_back(Resolve(w, a.object));
            args.Object(holds.back().get());
            break;
        }
    }
    DispatchRef result;
    // Sentinels, so a getter that reports success without writing its output still fails the
    // comparison.
    double d = -12345.0;
    int l = -12345;
    switch (row.op) {
    case Op::GetDouble:
        ASSERT_TRUE(qkfw::GetPropertyDouble(obj.get(), row.member, d));
        // Relative tolerance: 1e-9 times the expected value when that is above 1, otherwise 1e-9
        // absolute.
        EXPECT_NEAR(d, row.number, 1e-9 * std::max(1.0, std::fabs(row.number)));
        break;
    case Op::GetLong:
        ASSERT_TRUE(qkfw::GetPropertyLong(obj.get(), row.member, l));
        EXPECT_EQ(l, static_cast<int>(row.number));
        break;
    case Op::GetText:
        EXPECT_EQ(qkfw::GetPropertyString(obj.get(), row.member), row.text);
        break;
    case Op::GetObject:
        result = qkfw::GetPropertyObject(obj.get(), row.member);
        // A null text expects the property to give no object, as the rectangle's Curve row does.
        if (row.text) {
            ASSERT_TRUE(result);
            EXPECT_STREQ(standin::ClassNameOf(result.get()), row.text);
        } else {
            EXPECT_FALSE(result);
        }
        break;
    case Op::PutDouble:
        ASSERT_EQ(qkfw::PutPropertyDouble(obj.get(), row.member, row.number), S_OK);
        ASSERT_TRUE(qkfw::GetPropertyDouble(obj.get(), row.member, d));
        EXPECT_NEAR(d, row.number, 1e-9);
        break;
    case Op::PutLong:
        ASSERT_EQ(qkfw::PutPropertyLong(obj.get(), row.member, static_cast<int>(row.number)), S_OK);
        ASSERT_TRUE(qkfw::GetPropertyLong(obj.get(), row.member, l));
        EXPECT_EQ(l, static_cast<int>(row.number));
        break;
    // Written as a bool and read back as a long, so true must read -1 and false 0.
    case Op::PutBool:
        ASSERT_EQ(qkfw::PutPropertyBool(obj.get(), row.member, row.number != 0.0), S_OK);
        ASSERT_TRUE(qkfw::GetPropertyLong(obj.get(), row.member, l));
        EXPECT_EQ(l, row.number != 0.0 ? -1 : 0);
        break;
    case Op::PutText:
        ASSERT_EQ(qkfw::PutPropertyString(obj.get(), row.member, row.text), S_OK);
        EXPECT_EQ(qkfw::GetPropertyString(obj.get(), row.member), row.text);
        break;
    case Op::PutObject:
        // holds.at(0) is the first object argument, so a PutObject row without one throws.
        ASSERT_EQ(qkfw::PutPropertyObject(obj.get(), row.member, holds.at(0).get()), S_OK);
        break;
    // The result variant becomes an object reference when it holds one. With no expected class the
    // result is not checked here, but it still goes to the row's check.
    case Op::Call: {
        qkfw::ScopedVariant v;
        ASSERT_EQ(qkfw::InvokeByName(obj.get(), row.member, row.flags, args, v.get()), S_OK);
        result = qkfw::TakeObjectResult(*v);
        if (row.text) {
            ASSERT_TRUE(result);
            EXPECT_STREQ(standin::ClassNameOf(result.get()), row.text);
        }
        break;
    }
    case Op::CallText:
        ASSERT_EQ(qkfw::InvokeMethodWithText(obj.get(), row.member, row.text), S_OK);
        break;
    // Uses the row's first three args as the value, the source unit and the target unit: 1 inch to
    // millimetres is 25.4, and 2 points to inches is 2/72.
    case Op::Convert:
        ASSERT_TRUE(qkfw::InvokeConvertUnits(obj.get(), row.args.at(0).number, static_cast<int>(row.args.at(1).number),
                                            static_cast<int>(row.args.at(2).number), d));
        EXPECT_NEAR(d, row.number, 1e-12);
        break;
    case Op::Handle:
        // Compared with the window handle the model reports.
        EXPECT_EQ(qkfw::GetAppWindowHandle(obj.get()), w.model->Window());
        break;
    // The components are packed as red + green × 256 + blue × 65536, so 200, 30, 40 gives 200 +
    // 7680 + 2621440 = 2629320.
    case Op::Rgb: {
        int r = -1, g = -1, b = -1;
        ASSERT_TRUE(qkfw::ColorToRgb(w.app, obj.get(), r, g, b));
        EXPECT_EQ(r + g * 256 + b * 65536, static_cast<int>(row.number));
        break;
    }
    case Op::Records: {
        std::vector<qkfw::CurveInfoRecord> recs;
        ASSERT_TRUE(qkfw::GetCurveRecords(obj.get(), recs));
        // The number of records for the curve must equal the row's number.
        EXPECT_EQ(recs.size(), static_cast<std::size_t>(row.number));
        break;
    }
    case Op::PutRecords:
        // Writes SquareRecords to the row's curve; the row's check then reads the result back from
        // the model.
        ASSERT_EQ(qkfw::PutCurveRecords(obj.get(), SquareRecords()), S_OK);
        break;
    }
    // Reached only when no ASSERT above has failed.
    if (row.check) row.check(w, result.get());
}

// All rows run in one test; the trace names the object and member, so a failure points to its row.
TEST(StandinMembers, EveryMemberAnswersThroughTheBridge) {
    for (const Row& row : Rows()) {
        SCOPED_TRACE(testing::Message() << row.object << "." << row.member);
        RunRow(row);
    }
}

// The members above, listed once more by name: a member the host uses that
// has no row here is missing from the stand-in's conformance.
TEST(StandinMembers, TheTableCoversEveryMemberTheHostUses) {
    // Each name here must be the member of at least one row. The match is by member name alone,
    // whatever the object or Op.
    const wchar_t* used[] = {
        L"ActiveDocument", L"Documents", L"ActiveSelectionRange", L"ActiveWindow", L"AppWindow", L"Handle",
        L"ConvertUnits", L"CreateRGBColor", L"CreateCurve", L"Optimization", L"EventsEnabled", L"UILanguageCode",
        L"GlobalUserData", L"Item", L"Refresh", L"ActivePage", L"ActiveLayer", L"Unit", L"BeginCommandGroup",
        L"EndCommandGroup", L"ClearSelection", L"SelectionRange", L"Activate", L"Name", L"SizeWidth", L"SizeHeight",
        L"CenterX", L"CenterY", L"LeftX", L"BottomY", L"Layers", L"CreateLayer", L"Shapes", L"Editable",
        L"Printable", L"CreateEllipse2", L"CreateRectangle2", L"CreateLineSegment", L"Type", L"StaticID",
        L"RightX", L"TopY", L"Curve", L"Effects", L"Fill", L"Outline", L"Layer", L"ZOrder", L"Duplicate",
        L"ConvertToCurves", L"Delete", L"Move", L"SetSize", L"Rotate", L"Flip", L"CreateSelection",
        L"AddToSelection", L"Ungroup", L"Count", L"Combine", L"Group", L"SubPaths", L"GetCurveInfo",
        L"PutCurveInfo", L"CreateSubPath", L"Closed", L"Segments", L"Length", L"StartNode", L"EndNode",
        L"StartingControlPointX", L"StartingControlPointY", L"EndingControlPointX", L"EndingControlPointY",
        L"PositionX", L"PositionY", L"UniformColor", L"ApplyNoFill", L"Width", L"Color", L"CopyAssign",
        L"ConvertToRGB", L"RGBRed", L"RGBGreen", L"RGBBlue", L"RGBValue", L"RGBAssign",
    };
    const std::vector<Row> rows = Rows();
    for (const wchar_t* name : used) {
        bool found = false;
        for (const Row& r : rows) found = found || std::wstring(r.member) == name;
        EXPECT_TRUE(found) << "no row for " << name;
    }
}

// Objects a host kept from before refuse every member once their document
// has closed, with the failure a deleted shape's objects give: nothing
// succeeds silently on a drawing that is gone.
TEST(StandinMembers, AClosedDocumentsObjectsFailAsADeletedShapesDo) {
    // A kept object by key, a member to call on it with no arguments, and the invoke flags for
    // that call.
    struct Kept {
        const char* object;
        const wchar_t* member;
        WORD flags;
        int World::*shape;  // the shape whose deletion it goes with; null for none
    };
    const WORD get = qkfw::kInvokeGet;
    const Kept kept[] = {
        {"doc", L"Name", get, nullptr},          {"page", L"SizeWidth", get, nullptr},
        {"layers", L"Count", get, nullptr},      {"layer", L"Name", get, nullptr},
        {"shapes", L"Count", get, nullptr},      {"range", L"Count", get, nullptr},
        {"rangeShapes", L"Count", get, nullptr}, {"rect", L"LeftX", get, &World::rect},
        {"rect", L"Duplicate", qkfw::kInvokeMethod, &World::rect},
        {"fill", L"Type", get, &World::rect},    {"outline", L"Width", get, &World::rect},
        {"color", L"RGBRed", get, &World::rect}, {"effects", L"Count", get, &World::rect},
        {"curve", L"Length", get, &World::curve}, {"subpath", L"Closed", get, &World::curve},
        {"node", L"PositionX", get, &World::curve},
    };
    // Calls the member with no arguments and returns only the HRESULT, discarding any result.
    auto call = [](const DispatchRef& obj, const Kept& k) {
        qkfw::ScopedVariant result;
        return qkfw::InvokeByName(obj.get(), k.member, k.flags, nullptr, 0, result.get());
    };
    // Each kept object is reached in an open World, where the call must succeed. After the
    // document closes, the same held object must fail with DISP_E_EXCEPTION. For objects tied to a
    // shape, a second World deletes that shape, and the same call must fail with exactly the
    // HRESULT seen after the close.
    for (const Kept& k : kept) {
        SCOPED_TRACE(testing::Message() << k.object << "." << k.member);
        World open;
        const DispatchRef obj = Resolve(open, k.object);
        ASSERT_TRUE(obj);
        EXPECT_EQ(call(obj, k), S_OK);
        open.model->Close(open.doc.get());
        const HRESULT closed = call(obj, k);
        // The reference obtained before the close is still held and is called again here.
        EXPECT_EQ(closed, DISP_E_EXCEPTION);
        if (k.shape) {
            World deleted;
            const DispatchRef same = Resolve(deleted, k.object);
            ASSERT_TRUE(same);
            // The pointer to member selects the World field, rect or curve, that holds the id of
            // the shape to delete.
            deleted.doc->Delete(deleted.*k.shape);
            EXPECT_EQ(call(same, k), closed);
        }
    }
}

}  // namespace
