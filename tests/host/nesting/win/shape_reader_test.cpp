// Shapes read through the stand-in as the scan reads them: a rectangle, an
// ellipse, a text and a curve carrying an effect through a converted copy
// that is deleted again, a curve with a cubic segment directly, a group member by member, the fallbacks when the
// program refuses the record array or the segments too, boxes at accuracy
// 3, and which shapes count as open outlines. Rings are checked against the
// shapes' own geometry, computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/nesting/nest_model.h"
#include "host/nesting/shape_rings.h"
#include "host/nesting/win/shape_reader.h"
#include "tests/standin/standin_util.h"
#include "tests/support/geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using qknest::OutlineRing;
using qktest::Ring;
using qktest::Vertex;

struct Read {
    std::vector<OutlineRing> display;
    std::vector<Ring> nest;
};

Read ReadShape(qktest::World& w, int id, int approx = 0) {
    IDispatch* shape = w.Shape(id);
    Read r;
    qknest::ShapeToRings(shape, approx, r.display, r.nest);
    shape->Release();
    return r;
}

// Distance from p to the cubic, by dense sampling.
double CubicDistance(Vertex p, Vertex a, Vertex b, Vertex c, Vertex d) {
    double best = 1e300;
    for (int k = 0; k <= 4000; ++k) {
        const double t = k / 4000.0, u = 1 - t;
        const double x = u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x;
        const double y = u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y;
        best = std::min(best, std::hypot(p.x - x, p.y - y));
    }
    return best;
}

class ShapeReading : public ::testing::Test {
protected:
    qktest::World w;
    standin::CallLog& log() { return w.model->session().log; }
};

// Shapes without a curve of their own, and a curve whose effects change its
// outline, are read from a converted copy that is deleted again: the rings
// are the outline as drawn, and the document keeps no extra shape.
TEST_F(ShapeReading, ShapesOtherThanPlainCurvesComeFromADeletedConvertedCopy) {
    // A text: the glyph outlines of an "O" and a bar beside it.
    standin::CurveData glyphs = standin::RectangleCurve(200, 0, 20, 30);
    glyphs.subPaths.push_back(standin::RectangleCurve(205, 5, 10, 20).subPaths[0]);
    glyphs.subPaths.push_back(standin::RectangleCurve(225, 0, 4, 30).subPaths[0]);
    const int text = w.doc->AddCurve(w.layer, glyphs);
    w.doc->Edit(text)->type = standin::kTextShape;
    // An enveloped square: its own curve is the square, drawn as a trapezoid.
    const int enveloped = w.doc->AddCurve(w.layer, standin::RectangleCurve(300, 0, 20, 20));
    {
        standin::SubPathData drawn;
        drawn.x = 300, drawn.y = 0;
        for (auto [x, y] : {std::pair{330.0, 0.0}, {320.0, 20.0}, {310.0, 20.0}, {300.0, 0.0}}) {
            standin::SegmentData seg;
            seg.x = x, seg.y = y;
            drawn.segments.push_back(seg);
        }
        drawn.closed = true;
        standin::ShapeRecord* r = w.doc->Edit(enveloped);
        r->effects = 1;
        r->effectGeometry.subPaths = {drawn};
    }
    const std::size_t shapes = w.doc->AllShapes().size();
    struct Row {
        const char* name;
        int id;
        std::vector<Ring> rings;
    };
    const Row rows[] = {
        {"rectangle", w.rect, {qktest::Rect(10, 20, 40, 60)}},
        {"text", text, {qktest::Rect(200, 0, 220, 30), qktest::Rect(205, 5, 215, 25), qktest::Rect(225, 0, 229, 30)}},
        {"curve with an envelope", enveloped, {{{300, 0}, {330, 0}, {320, 20}, {310, 20}}}},
    };
    for (const Row& r : rows) {
        log().Clear();
        const Read read = ReadShape(w, r.id);
        EXPECT_TRUE(read.nest.empty()) << r.name;
        ASSERT_EQ(read.display.size(), r.rings.size()) << r.name;
        for (std::size_t i = 0; i < r.rings.size(); ++i) {
            EXPECT_TRUE(read.display[i].closed) << r.name;
            EXPECT_TRUE(qktest::SameCycle(read.display[i].xy, r.rings[i], 1e-12))
                << r.name << ": " << qktest::Describe(read.display[i].xy);
            const qne::Box b = qktest::BoxOf({r.rings[i]});
            EXPECT_EQ(read.display[i].box.minX, b.minX) << r.name;
            EXPECT_EQ(read.display[i].box.maxY, b.maxY) << r.name;
        }
        EXPECT_EQ(log().Count(L"Duplicate"), 1u) << r.name;
        EXPECT_EQ(log().Count(L"ConvertToCurves"), 1u) << r.name;
        EXPECT_EQ(log().Count(L"Delete"), 1u) << r.name;
        EXPECT_EQ(w.doc->AllShapes().size(), shapes) << r.name;
    }

    const Read ellipse = ReadShape(w, w.ellipse);
    ASSERT_EQ(ellipse.display.size(), 1u);
    const Ring& e = ellipse.display[0].xy;
    EXPECT_TRUE(ellipse.display[0].closed);
    EXPECT_GT(e.size(), 16u);
    for (const Vertex& p : e) {
        // On the ellipse centred 100,50 with radii 20 and 10 (its curve
        // approximation strays by well under 0.01 mm).
        const double q = std::hypot((p.x - 100) / 20, (p.y - 50) / 10);
        EXPECT_NEAR(q, 1.0, 0.01 / 10);
    }
    EXPECT_NEAR(std::fabs(qktest::Area(e)), kPi * 20 * 10, 0.01 * kPi * 20 * 10);
    EXPECT_EQ(w.doc->AllShapes().size(), shapes);
}

TEST_F(ShapeReading, CurveIsReadDirectlyWithItsCubicFlattened) {
    const Read r = ReadShape(w, w.curve);
    EXPECT_EQ(log().Count(L"Duplicate"), 0u);
    EXPECT_EQ(log().Count(L"GetCurveInfo"), 1u);
    ASSERT_EQ(r.display.size(), 2u);
    const OutlineRing& closed = r.display[0];
    EXPECT_TRUE(closed.closed);
    ASSERT_GE(closed.xy.size(), 6u);
    EXPECT_EQ(closed.xy[0].x, 50.0);
    EXPECT_EQ(closed.xy[0].y, 100.0);
    EXPECT_EQ(closed.xy[1].x, 80.0);
    EXPECT_EQ(closed.xy[1].y, 100.0);
    EXPECT_EQ(closed.xy.back().x, 80.0);  // the line back to the start is the closing edge
    EXPECT_EQ(closed.xy.back().y, 130.0);
    for (std::size_t i = 2; i < closed.xy.size(); ++i)
        EXPECT_LT(CubicDistance(closed.xy[i], {80, 100}, {90, 100}, {90, 130}, {80, 130}), 0.01);
    EXPECT_GE(closed.box.maxX, 87.0);
    EXPECT_FALSE(r.display[1].closed);
    EXPECT_TRUE(qktest::SameExactly(r.display[1].xy, {{60, 150}, {70, 160}}));
}

TEST_F(ShapeReading, GroupsAreReadMemberByMemberOrAsBoxes) {
    const Read r = ReadShape(w, w.group);
    ASSERT_EQ(r.display.size(), 2u);
    // Members front first, as the collection lists them.
    EXPECT_TRUE(qktest::SameCycle(r.display[0].xy, qktest::Rect(140, 120, 150, 125), 1e-12));
    EXPECT_TRUE(qktest::SameCycle(r.display[1].xy, qktest::Rect(120, 120, 130, 130), 1e-12));
    EXPECT_TRUE(r.nest.empty());

    const std::size_t calls = log().Records().size();
    const Read boxes = ReadShape(w, w.group, qknest::kApproxBoxes);
    EXPECT_TRUE(boxes.display.empty());
    ASSERT_EQ(boxes.nest.size(), 2u);
    EXPECT_TRUE(qktest::SameExactly(boxes.nest[0], qktest::Rect(140, 120, 150, 125)));
    EXPECT_TRUE(qktest::SameExactly(boxes.nest[1], qktest::Rect(120, 120, 130, 130)));
    for (std::size_t i = calls; i < log().Records().size(); ++i)
        EXPECT_STRNE(log().Records()[i].member, L"Duplicate");
}

TEST_F(ShapeReading, RefusedRecordsFallBackToSegmentsThenToTheBox) {
    const Read direct = ReadShape(w, w.curve);
    const std::size_t shapes = w.doc->AllShapes().size();

    w.model->session().Refuse(L"GetCurveInfo");
    const Read segments = ReadShape(w, w.curve);
    ASSERT_EQ(segments.display.size(), direct.display.size());
    for (std::size_t i = 0; i < direct.display.size(); ++i) {
        EXPECT_TRUE(qktest::SameExactly(segments.display[i].xy, direct.display[i].xy))
            << qktest::Describe(segments.display[i].xy);
        EXPECT_EQ(segments.display[i].closed, direct.display[i].closed);
    }
    EXPECT_TRUE(segments.nest.empty());
    EXPECT_EQ(log().Count(L"Delete"), 1u);  // the copy the segments were read from

    w.model->session().Refuse(L"SubPaths");
    const Read box = ReadShape(w, w.curve);
    EXPECT_TRUE(box.display.empty());
    ASSERT_EQ(box.nest.size(), 1u);
    const standin::Box b = w.doc->Bounds(w.curve);
    EXPECT_TRUE(qktest::SameExactly(box.nest[0], qktest::Rect(b.left, b.bottom, b.right, b.top)));
    EXPECT_EQ(w.doc->AllShapes().size(), shapes);
    EXPECT_EQ(log().Count(L"Duplicate"), log().Count(L"Delete"));
}

TEST_F(ShapeReading, OpenOutlines) {
    auto curve = [&](std::vector<standin::SubPathData> paths) {
        standin::CurveData c;
        c.subPaths = std::move(paths);
        return w.doc->AddCurve(w.layer, c);
    };
    auto path = [](std::vector<std::pair<double, double>> pts, bool closed) { return qktest::PolylinePath(pts, closed); };
    const int line = curve({path({{0, 0}, {100, 0}}, false)});
    const int drawnBack = curve({path({{0, 0}, {10, 0}, {10, 10}, {0.02, 0.02}}, false)});
    const int twoOpen = curve({path({{0, 0}, {10, 0}}, false), path({{0, 5}, {10, 5}}, false)});
    struct Row {
        const char* name;
        int id;
        bool isGroup;
        bool open;
    };
    const Row rows[] = {
        {"a straight line", line, false, true},
        {"two open strokes", twoOpen, false, true},
        {"drawn back to its start", drawnBack, false, false},
        {"one closed and one open sub-path", w.curve, false, false},
        {"a rectangle", w.rect, false, false},
        {"a group", w.group, true, false},
    };
    for (const Row& r : rows) {
        IDispatch* s = w.Shape(r.id);
        qkfw::DispatchRef members;
        EXPECT_EQ(qknest::GetGroupShapes(s, members), r.isGroup) << r.name;
        EXPECT_EQ(static_cast<bool>(members), r.isGroup) << r.name;
        bool unreadable = true;
        EXPECT_EQ(qknest::IsOpenShape(s, r.isGroup, unreadable), r.open) << r.name;
        EXPECT_FALSE(unreadable) << r.name;
        s->Release();
    }
}

TEST_F(ShapeReading, PartGeometryKeepsHolesOnlyWhenPartsMayNestInThem) {
    // A frame: a closed outer square with a square hole.
    standin::CurveData frame = standin::RectangleCurve(0, 0, 40, 40);
    frame.subPaths.push_back(standin::RectangleCurve(10, 10, 20, 20).subPaths[0]);
    const int id = w.doc->AddCurve(w.layer, frame);
    IDispatch* shape = w.Shape(id);
    qknest::FreeJob();
    for (auto [allowInside, quality, rings] : {std::tuple{0, 1, 1u}, {1, 0, 1u}, {1, 1, 2u}}) {
        qknest::Job().options.allowInside = allowInside;
        qknest::Job().options.quality = quality;
        std::vector<Ring> nest;
        std::vector<OutlineRing> display;
        qknest::ExtractPartGeometry(shape, 0, nest, &display);
        EXPECT_EQ(display.size(), 2u);
        ASSERT_EQ(nest.size(), rings);
        EXPECT_TRUE(qktest::SameCycle(nest[0], qktest::Rect(0, 0, 40, 40), 1e-12)) << qktest::Describe(nest[0]);
    }
    // Nothing readable at all: the box.
    w.model->session().Refuse(L"Curve");
    std::vector<Ring> nest;
    qknest::ExtractPartGeometry(shape, 0, nest, nullptr);
    ASSERT_EQ(nest.size(), 1u);
    EXPECT_TRUE(qktest::SameExactly(nest[0], qktest::Rect(0, 0, 40, 40)));
    shape->Release();
    qknest::FreeJob();
}

}  // namespace
