// What the coming tools rely on the stand-in to do as the program does:
// shape types by their codes and words (text shapes among them, which have
// no curve until converted), and effects that change the outline, which
// only a converted copy shows as a curve. Drawings come from SVG, as a
// person hands them over; everything is read through the host's bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/framework/shape_types.h"
#include "host/framework/win/bridge.h"
#include "standin/svg.h"
#include "tests/standin/standin_util.h"

namespace {

using qkfw::DispatchRef;

// One drawing on a page 100 mm square (one user unit per millimetre; model
// y = 100 - svg y), in millimetres, behind an Application object.
struct Drawing {
    qktest::ComScope com;
    std::shared_ptr<standin::Application> model = std::make_shared<standin::Application>();
    std::shared_ptr<standin::Document> doc;
    IDispatch* app = nullptr;

    explicit Drawing(const std::string& body) {
        doc = model->NewDocument(L"t");
        std::wstring error;
        const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" "
                                "viewBox=\"0 0 100 100\">" + body + "</svg>";
        EXPECT_TRUE(standin::LoadSvgText(svg, *doc, &error)) << standin::ToUtf8(error);
        doc->unit = standin::kUnitMillimetre;
        app = standin::NewApplicationObject(model);
    }
    ~Drawing() { app->Release(); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    int FirstId() const { return doc->AllShapes().empty() ? 0 : doc->AllShapes().front(); }
    DispatchRef First() const { return DispatchRef::Adopt(standin::NewShapeObject(doc, FirstId())); }
    int Count() const { return static_cast<int>(doc->AllShapes().size()); }
};

struct Bounds {
    double left, bottom, right, top;
};

void ExpectBounds(const Bounds& got, const Bounds& want, const char* what) {
    EXPECT_NEAR(got.left, want.left, 1e-9) << what;
    EXPECT_NEAR(got.bottom, want.bottom, 1e-9) << what;
    EXPECT_NEAR(got.right, want.right, 1e-9) << what;
    EXPECT_NEAR(got.top, want.top, 1e-9) << what;
}

// The box of a shape's Curve records (straight outlines only here).
Bounds RecordBounds(IDispatch* shape) {
    Bounds b{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    std::vector<qkfw::CurveInfoRecord> records;
    EXPECT_TRUE(qkfw::GetCurveRecords(qkfw::GetPropertyObject(shape, L"Curve").get(), records));
    for (const qkfw::CurveInfoRecord& r : records) {
        b.left = std::min(b.left, r.x), b.right = std::max(b.right, r.x);
        b.bottom = std::min(b.bottom, r.y), b.top = std::max(b.top, r.y);
    }
    return b;
}

Bounds ShapeBounds(IDispatch* shape) {
    Bounds b{};
    EXPECT_TRUE(qkfw::GetPropertyDouble(shape, L"LeftX", b.left));
    EXPECT_TRUE(qkfw::GetPropertyDouble(shape, L"BottomY", b.bottom));
    EXPECT_TRUE(qkfw::GetPropertyDouble(shape, L"RightX", b.right));
    EXPECT_TRUE(qkfw::GetPropertyDouble(shape, L"TopY", b.top));
    return b;
}

DispatchRef Call(IDispatch* obj, const wchar_t* method) {
    qkfw::InvokeArgs none;
    return qkfw::InvokeForObject(obj, method, qkfw::kInvokeMethod, none);
}

int EffectCount(IDispatch* shape) {
    int n = -1;
    EXPECT_TRUE(qkfw::GetPropertyLong(qkfw::GetPropertyObject(shape, L"Effects").get(), L"Count", n));
    return n;
}

// Saved and read back: the same records and types.
void ExpectSurvivesSvg(const standin::Document& doc) {
    standin::Document back(std::make_shared<standin::Session>());
    std::wstring error;
    ASSERT_TRUE(standin::LoadSvgText(standin::SaveSvgText(doc), back, &error)) << standin::ToUtf8(error);
    const std::vector<int> a = doc.AllShapes(), b = back.AllShapes();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const standin::ShapeRecord& x = *doc.Shape(a[i]);
        const standin::ShapeRecord& y = *back.Shape(b[i]);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.effects, y.effects);
        EXPECT_EQ(qktest::Points(x.effectGeometry), qktest::Points(y.effectGeometry));
    }
}

TEST(StandinFidelity, ShapeTypesByCodeAndWordTextHasNoCurveUntilConverted) {
    struct Case {
        const char* element;
        int code;
        const wchar_t* word;
    };
    const Case cases[] = {
        {"<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\"/>", 1, L"rectangle"},
        {"<ellipse cx=\"50\" cy=\"50\" rx=\"10\" ry=\"5\"/>", 2, L"ellipse"},
        {"<path d=\"M 0 0 L 10 0 L 10 10 Z\"/>", 3, L"curve"},
        {"<polygon data-qk-type=\"polygon\" points=\"0,0 10,0 5,8\"/>", 4, L"polygon"},
        // Glyph outlines marked as text: a letter with its counter.
        {"<path data-qk-type=\"text\" d=\"M 10 10 h 8 v 12 h -8 z M 12 12 h 4 v 8 h -4 z\"/>", 6, L"text"},
        // A path is never a group, and an unknown word changes nothing.
        {"<path data-qk-type=\"group\" d=\"M 0 0 L 10 0 L 10 10 Z\"/>", 3, L"curve"},
        {"<path data-qk-type=\"bitmap\" d=\"M 0 0 L 10 0 L 10 10 Z\"/>", 3, L"curve"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        Drawing d(c.element);
        const DispatchRef shape = d.First();
        int type = 0;
        ASSERT_TRUE(qkfw::GetPropertyLong(shape.get(), L"Type", type));
        EXPECT_EQ(type, c.code);
        EXPECT_STREQ(qkfw::ShapeTypeWord(type), c.word);
        EXPECT_EQ(qkfw::ShapeTypeCode(c.word), c.code);
        // Only curves have a curve of their own.
        EXPECT_EQ(static_cast<bool>(qkfw::GetPropertyObject(shape.get(), L"Curve")), c.code == qkfw::kShapeCurve);

        // A converted copy is a curve with the same outline; the original stays.
        const DispatchRef copy = Call(shape.get(), L"Duplicate");
        ASSERT_TRUE(copy);
        Call(copy.get(), L"ConvertToCurves");
        int copyType = 0;
        EXPECT_TRUE(qkfw::GetPropertyLong(copy.get(), L"Type", copyType));
        EXPECT_EQ(copyType, qkfw::kShapeCurve);
        ASSERT_TRUE(qkfw::GetPropertyObject(copy.get(), L"Curve"));
        const int copyId = standin::ShapeIdOf(copy.get());
        EXPECT_EQ(d.doc->Shape(copyId)->geometry, d.doc->Shape(d.FirstId())->geometry);
        EXPECT_EQ(d.doc->Shape(d.FirstId())->type, c.code);
        ExpectSurvivesSvg(*d.doc);
    }
    // Every other code is a plain shape, and "shape" names no code.
    for (int other : {-1, 0, 5, 8, 99}) EXPECT_STREQ(qkfw::ShapeTypeWord(other), L"shape") << other;
    EXPECT_EQ(qkfw::ShapeTypeCode(L"shape"), 0);
    EXPECT_EQ(qkfw::ShapeTypeCode(L"Text"), 0);
}

TEST(StandinFidelity, AnEffectChangesTheOutlineAndConvertingMakesItTheCurve) {
    struct Case {
        const char* name;
        const char* element;
        std::function<void(IDispatch*)> before;
        int effects;
        Bounds base;   // the curve the effect starts from
        Bounds shown;  // what the drawing shows
    };
    auto move = [](IDispatch* s) {
        qkfw::InvokeArgs a;
        a.Double(5.0).Double(-5.0);
        qkfw::ScopedVariant r;
        EXPECT_EQ(qkfw::InvokeByName(s, L"Move", qkfw::kInvokeMethod, a, r.get()), S_OK);
    };
    const Case cases[] = {
        {"an envelope stretches a square", "<path d=\"M 10 10 h 10 v 10 h -10 z\" data-qk-effect-d=\"M 10 10 h 30 v 10 h -30 z\"/>",
         nullptr, 1, {10, 80, 20, 90}, {10, 80, 40, 90}},
        {"a rectangle drawn as a triangle", "<rect x=\"10\" y=\"10\" width=\"10\" height=\"10\" data-qk-effect-d=\"M 10 10 L 20 10 L 15 0 z\"/>",
         nullptr, 1, {10, 80, 20, 90}, {10, 90, 20, 100}},
        {"moved with its effect", "<path d=\"M 10 10 h 10 v 10 h -10 z\" data-qk-effect-d=\"M 10 10 h 30 v 10 h -30 z\"/>",
         move, 1, {15, 75, 25, 85}, {15, 75, 45, 85}},
        {"effects that keep the outline", "<path d=\"M 10 10 h 10 v 10 h -10 z\" data-qk-effects=\"2\"/>",
         nullptr, 2, {10, 80, 20, 90}, {10, 80, 20, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d(c.element);
        const DispatchRef shape = d.First();
        if (c.before) c.before(shape.get());
        EXPECT_EQ(EffectCount(shape.get()), c.effects);
        ExpectBounds(ShapeBounds(shape.get()), c.shown, "the shape's box");
        const bool ownCurve = d.doc->Shape(d.FirstId())->type == standin::kCurveShape;
        if (ownCurve) ExpectBounds(RecordBounds(shape.get()), c.base, "its own curve");
        ExpectSurvivesSvg(*d.doc);

        // Read the way the host reads a shape with effects: a converted copy.
        const DispatchRef copy = Call(shape.get(), L"Duplicate");
        ASSERT_TRUE(copy);
        Call(copy.get(), L"ConvertToCurves");
        EXPECT_EQ(EffectCount(copy.get()), 0);
        ExpectBounds(RecordBounds(copy.get()), c.shown, "the converted copy");
        Call(copy.get(), L"Delete");
        EXPECT_EQ(d.Count(), 1);

        // The original keeps its effect until it is converted itself.
        EXPECT_EQ(EffectCount(shape.get()), c.effects);
        Call(shape.get(), L"ConvertToCurves");
        EXPECT_EQ(EffectCount(shape.get()), 0);
        ExpectBounds(RecordBounds(shape.get()), c.shown, "the converted original");
    }
}

}  // namespace
