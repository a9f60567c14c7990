// Drawings in and out as SVG: what the reader makes of each construct, and
// that a saved drawing reads back as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

#include "standin/svg.h"
#include "tests/standin/standin_util.h"

namespace {

using qktest::Points;

// Each call builds its own Session and a document named t, so no state is shared between cases. A
// parse failure is reported as a non-fatal expectation carrying the error text in UTF-8. The
// document is returned anyway, so the caller's own checks then show what was or was not read.
std::shared_ptr<standin::Document> Load(const std::string& svg) {
    auto doc = std::make_shared<standin::Document>(std::make_shared<standin::Session>(), L"t");
    std::wstring error;
    EXPECT_TRUE(standin::LoadSvgText(svg, *doc, &error)) << standin::ToUtf8(error);
    return doc;
}

// A page 100 mm square with one user unit per millimetre.
std::string Page(const std::string& body) {
    // The viewBox matches the 100 mm page, so an svg coordinate of 10 is 10 mm. Model y is
    // measured upward from the page's bottom, so svg y 10 becomes model y 90. The body is pasted
    // in unescaped.
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\" viewBox=\"0 0 100 100\">" + body +
           "</svg>";
}

// Checks that the drawing holds exactly one shape, then hands back the record of the first id from
// AllShapes; callers pass drawings built to contain a single shape.
const standin::ShapeRecord& Only(const standin::Document& d) {
    const std::vector<int> all = d.AllShapes();
    EXPECT_EQ(all.size(), 1u);
    return *d.Shape(all.front());
}

using Pts = std::vector<std::pair<double, double>>;

// A size mismatch stops only this helper, since ASSERT returns from the function it is in, and the
// caller's later checks still run. Each coordinate is then compared on its own and tagged with its
// index.
void ExpectPoints(const Pts& got, const Pts& want, double tol = 1e-9) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].first, want[i].first, tol) << "point " << i;
        EXPECT_NEAR(got[i].second, want[i].second, tol) << "point " << i;
    }
}

// One path-data string, with the nodes and the per-sub-path closed flags it must produce.
struct PathCase {
    const char* d;
    Pts nodes;  // model coordinates, y up from the page's bottom (100 - svg y)
    // One flag per sub-path, in the order the sub-paths appear.
    std::vector<bool> closed;
};

// For the first row, M 10 10 puts the start at model (10, 90), L 20 10 and H 30 add (20, 90) and
// (30, 90), V 20 adds (30, 80), and Z closes without adding a node; the relative row must give the
// same nodes. The arc row splits its half circle so that its top, svg (25, 25), becomes the middle
// node (25, 75).
TEST(StandinSvg, PathDataReadsEveryCommand) {
    const PathCase cases[] = {
        {"M 10 10 L 20 10 H 30 V 20 Z", {{10, 90}, {20, 90}, {30, 90}, {30, 80}}, {true}},
        {"m 10 10 l 10 0 h 10 v 10 z", {{10, 90}, {20, 90}, {30, 90}, {30, 80}}, {true}},
        // Pairs after a move are lines; numbers run together as viewers read them.
        {"M10,10 20,10-5-5", {{10, 90}, {20, 90}, {-5, 105}}, {false}},
        {"M0 0L.5.5 1e1 1E1", {{0, 100}, {0.5, 99.5}, {10, 90}}, {false}},
        // Drawing on after a close starts from the closed sub-path's start.
        {"M 0 0 L 10 0 L 10 10 Z L 0 10", {{0, 100}, {10, 100}, {10, 90}, {0, 100}, {0, 90}}, {true, false}},
        {"M 0 0 C 0 10 10 10 10 0 S 20 -10 20 0", {{0, 100}, {10, 100}, {20, 100}}, {false}},
        {"M 0 0 Q 5 10 10 0 T 20 0", {{0, 100}, {10, 100}, {20, 100}}, {false}},
        {"M 0 50 A 25 25 0 0 1 50 50", {{0, 50}, {25, 75}, {50, 50}}, {false}},
        // A fault ends the path but keeps what came before.
        {"M 0 0 L 10 0 L 10 oops", {{0, 100}, {10, 100}}, {false}},
    };
    // Every case gets a fresh document, and SCOPED_TRACE prints the path data with any failure
    // inside the loop.
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.d);
        auto doc = Load(Page(std::string("<path d=\"") + c.d + "\"/>"));
        const standin::ShapeRecord& r = Only(*doc);
        // Only nodes are compared here; the next test covers control points.
        ExpectPoints(qktest::Nodes(r.geometry), c.nodes);
        // The count is asserted before indexing, so a wrong count cannot read past the vector.
        ASSERT_EQ(r.geometry.subPaths.size(), c.closed.size());
        for (std::size_t i = 0; i < c.closed.size(); ++i) EXPECT_EQ(r.geometry.subPaths[i].closed, c.closed[i]);
    }
}

TEST(StandinSvg, SmoothAndQuadraticSegmentsBecomeTheSameCubics) {
    // S reflects the previous segment's second control (10, 10) about its end (10, 0), giving (10,
    // -10). That is exactly the first control written out in the plain path, so both paths must
    // give equal point lists.
    auto smooth = Load(Page("<path d=\"M 0 0 C 0 10 10 10 10 0 S 20 -10 20 0\"/>"));
    auto plain = Load(Page("<path d=\"M 0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0\"/>"));
    ExpectPoints(Points(Only(*smooth).geometry), Points(Only(*plain).geometry), 1e-12);
    // A quadratic with control q is the cubic with controls 2/3 of the way to q.
    auto quad = Load(Page("<path d=\"M 0 0 Q 6 9 12 0\"/>"));
    // The curve runs from (0, 0) to (12, 0) with q = (6, 9). That gives c1 = (0, 0) + 2/3 (6, 9) =
    // (4, 6) and c2 = (12, 0) + 2/3 (-6, 9) = (8, 6). In model coordinates the y values 0 and 6
    // become 100 and 94.
    ExpectPoints(Points(Only(*quad).geometry), {{0, 100}, {4, 94}, {8, 94}, {12, 100}}, 1e-12);
}

// Every sampled point on every piece must lie within 0.02 mm of radius 20, and the box must reach
// the circle's extremes exactly.
TEST(StandinSvg, ArcsFollowTheirCircle) {
    // A circle of radius 20 about (50, 50), drawn as two half arcs back to the start.
    auto doc = Load(Page("<path d=\"M 30 50 A 20 20 0 1 0 70 50 A 20 20 0 1 0 30 50 Z\"/>"));
    const standin::CurveData& g = Only(*doc).geometry;
    ASSERT_EQ(g.subPaths.size(), 1u);
    EXPECT_TRUE(g.subPaths[0].closed);
    // Each segment's cubic starts where the previous one ended, so px and py carry that start,
    // beginning at the sub-path's first node.
    double px = g.subPaths[0].x, py = g.subPaths[0].y;
    for (const standin::SegmentData& s : g.subPaths[0].segments) {
        // Every segment must be a curve, because the Bezier formula below reads control points
        // that a straight segment does not carry.
        ASSERT_TRUE(s.curve);
        // Samples the Bernstein form at 17 evenly spaced t from 0 to 1, so both ends and the
        // middle of every piece are tested against the radius.
        for (int i = 0; i <= 16; ++i) {
            const double t = i / 16.0, u = 1 - t;
            const double x = u * u * u * px + 3 * u * u * t * s.c1x + 3 * u * t * t * s.c2x + t * t * t * s.x;
            const double y = u * u * u * py + 3 * u * u * t * s.c1y + 3 * u * t * t * s.c2y + t * t * t * s.y;
            EXPECT_NEAR(std::hypot(x - 50.0, y - 50.0), 20.0, 0.02);  // a quarter-arc cubic is this close
        }
        px = s.x, py = s.y;
    }
    // The svg centre (50, 50) is also model (50, 50) on this page, so the box must run from 30 to
    // 70 both ways, to 1e-9.
    const standin::Box b = doc->Bounds(Only(*doc).id);
    EXPECT_NEAR(b.left, 30.0, 1e-9);
    EXPECT_NEAR(b.right, 70.0, 1e-9);
    EXPECT_NEAR(b.bottom, 30.0, 1e-9);
    EXPECT_NEAR(b.top, 70.0, 1e-9);
}

// Each row gives the svg element, the kind it must become, its model box and whether its first
// sub-path closes. For the first rect, svg x 10 to 40 stays as it is and svg y 20 to 60 becomes
// model 40 to 80. Lines, polylines and polygons all become curve shapes and differ only in
// closure. A path keeps a polygon kind only through data-qk-type, and a rect with rounded corners
// remains a rectangle with the same box.
TEST(StandinSvg, BasicShapesKeepTheirKind) {
    struct ShapeCase {
        const char* element;
        standin::ShapeType type;
        double left, bottom, right, top;
        bool closed;
    } cases[] = {
        {"<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>", standin::kRectangleShape, 10, 40, 40, 80, true},
        {"<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\" rx=\"5\"/>", standin::kRectangleShape, 10, 40, 40, 80, true},
        {"<circle cx=\"50\" cy=\"50\" r=\"10\"/>", standin::kEllipseShape, 40, 40, 60, 60, true},
        {"<ellipse cx=\"50\" cy=\"50\" rx=\"20\" ry=\"5\"/>", standin::kEllipseShape, 30, 45, 70, 55, true},
        {"<line x1=\"0\" y1=\"0\" x2=\"10\" y2=\"20\"/>", standin::kCurveShape, 0, 80, 10, 100, false},
        {"<polyline points=\"0,0 10,0 10,10\"/>", standin::kCurveShape, 0, 90, 10, 100, false},
        {"<polygon points=\"0,0 10,0 10,10\"/>", standin::kCurveShape, 0, 90, 10, 100, true},
        {"<path data-qk-type=\"polygon\" d=\"M 0 0 L 10 0 L 5 5 Z\"/>", standin::kPolygonShape, 0, 95, 10, 100, true},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.element);
        auto doc = Load(Page(c.element));
        const standin::ShapeRecord& r = Only(*doc);
        EXPECT_EQ(r.type, c.type);
        const standin::Box b = doc->Bounds(r.id);
        EXPECT_NEAR(b.left, c.left, 1e-9);
        EXPECT_NEAR(b.bottom, c.bottom, 1e-9);
        EXPECT_NEAR(b.right, c.right, 1e-9);
        EXPECT_NEAR(b.top, c.top, 1e-9);
        // at(0) is used rather than [0], so a shape with no sub-paths fails by exception instead
        // of reading out of range.
        EXPECT_EQ(r.geometry.subPaths.at(0).closed, c.closed);
    }
    // A plain rectangle starts at its bottom-left corner and runs
    // counter-clockwise, as one made by the automation calls does.
    auto doc = Load(Page("<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>"));
    // This compares the whole geometry, so the start node, the direction and each segment's kind
    // must match, not just the box.
    EXPECT_EQ(Only(*doc).geometry, standin::RectangleCurve(10, 40, 30, 40));
}

// In the first row, translate(5 -5) moves svg x 10..40 to 15..45 and svg y 20..60 to 15..55, which
// is model 45..85. In the next, scale(2) makes the 5 by 5 rect at (10, 20) span x 20..30 and svg y
// 40..50. A quarter turn about (50, 50) swaps the 20 by 10 rect's extents. The matrix's x shift of
// 10 and the translate's y shift of 10 put the unit square at x 10..20 and svg y 10..20.
TEST(StandinSvg, TransformsAndUnitsPlaceShapesInMillimetres) {
    struct Case {
        std::string svg;
        double left, bottom, right, top;
    } cases[] = {
        {Page("<g transform=\"translate(5 -5)\"><rect x=\"10\" y=\"20\" width=\"30\" height=\"40\"/></g>"), 15, 45, 45, 85},
        {Page("<rect transform=\"scale(2)\" x=\"10\" y=\"20\" width=\"5\" height=\"5\"/>"), 20, 50, 30, 60},
        {Page("<rect transform=\"rotate(90 50 50)\" x=\"40\" y=\"45\" width=\"20\" height=\"10\"/>"), 45, 40, 55, 60},
        {Page("<rect transform=\"matrix(1 0 0 1 10 0) translate(0 10)\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>"),
         10, 80, 20, 90},
        // No viewBox: user units are pixels, 96 to the inch.
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\"><rect width=\"96\" height=\"48\"/></svg>",
         0, 12.7, 25.4, 25.4},
        // Lengths with units inside a pixel drawing.
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"100mm\"><rect x=\"10mm\" y=\"0\" "
         "width=\"1in\" height=\"20mm\"/></svg>",
         10, 80, 35.4, 100},
    };
    // With no viewBox, 96 px is 25.4 mm and 48 px is 12.7 mm, so on a 25.4 mm page the rect spans
    // model 12.7 to 25.4. In the last row, 10 mm plus 1 in gives a right edge of 35.4, and a 20 mm
    // height from the top of the 100 mm page gives model 80 to 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.svg);
        auto doc = Load(c.svg);
        // Bounds are read from the single top-level shape on page 1, whether that is the rectangle
        // or a group holding it, so the grouped row is checked by its extent alone.
        const std::vector<int> top = doc->PageShapes(1);
        ASSERT_EQ(top.size(), 1u);
        const standin::Box b = doc->Bounds(top[0]);
        EXPECT_NEAR(b.left, c.left, 1e-9);
        EXPECT_NEAR(b.bottom, c.bottom, 1e-9);
        EXPECT_NEAR(b.right, c.right, 1e-9);
        EXPECT_NEAR(b.top, c.top, 1e-9);
    }
    // The page size comes from width and height: 8.5 in is 215.9 mm and 11 in is 279.4 mm,
    // whatever scale the viewBox sets for user units.
    auto doc = Load("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8.5in\" height=\"11in\" viewBox=\"0 0 85 110\"/>");
    EXPECT_NEAR(doc->Page(1)->width, 215.9, 1e-9);
    EXPECT_NEAR(doc->Page(1)->height, 279.4, 1e-9);
}

// With no paint at all, the fill is uniform black and there is no outline. #abc doubles each digit
// to AA BB CC, and a stroke without a width gets 1.0. The style attribute wins over the plain fill
// attribute, a group's paint passes to its child, and scale(3) turns a 0.5 stroke into 1.5.
TEST(StandinSvg, ColoursAndStrokesAreReadAndInherited) {
    struct Case {
        const char* element;
        int fillType;
        standin::ColorValue fill;
        int outlineType;
        double width;
    } cases[] = {
        {"<rect width=\"5\" height=\"5\"/>", standin::kFillUniform, standin::ColorValue::Rgb(0, 0, 0), standin::kOutlineNone, 0},
        {"<rect width=\"5\" height=\"5\" fill=\"#abc\" stroke=\"red\"/>", standin::kFillUniform,
         standin::ColorValue::Rgb(0xAA, 0xBB, 0xCC), standin::kOutlineSolid, 1.0},
        {"<rect width=\"5\" height=\"5\" fill=\"rgb(10, 20, 30)\" stroke=\"#102030\" stroke-width=\"0.25\"/>",
         standin::kFillUniform, standin::ColorValue::Rgb(10, 20, 30), standin::kOutlineSolid, 0.25},
        {"<rect width=\"5\" height=\"5\" fill=\"#00ff00\" style=\"fill:none; stroke:#000; stroke-width:2\"/>",
         standin::kFillNone, standin::ColorValue::Rgb(0, 0, 0), standin::kOutlineSolid, 2.0},
        {"<g fill=\"blue\" stroke=\"black\" stroke-width=\"0.5\"><rect width=\"5\" height=\"5\"/></g>", standin::kFillUniform,
         standin::ColorValue::Rgb(0, 0, 255), standin::kOutlineSolid, 0.5},
        // A stroke width grows with the shape's scale.
        {"<rect transform=\"scale(3)\" width=\"5\" height=\"5\" stroke=\"black\" stroke-width=\"0.5\"/>",
         standin::kFillUniform, standin::ColorValue::Rgb(0, 0, 0), standin::kOutlineSolid, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        auto doc = Load(Page(c.element));
        // The leaves of the first top-level shape are the rect itself or, in the group row, the
        // rect inside the group; either way exactly one leaf must come back.
        const std::vector<int> leaves = doc->Leaves(doc->PageShapes(1).at(0));
        ASSERT_EQ(leaves.size(), 1u);
        const standin::ShapeRecord& r = *doc->Shape(leaves[0]);
        EXPECT_EQ(r.fill.type, c.fillType);
        // Only a uniform fill's colour is compared; for a none fill any stored colour is accepted.
        if (c.fillType == standin::kFillUniform) {
            EXPECT_EQ(r.fill.color, c.fill);
        }
        EXPECT_EQ(r.outline.type, c.outlineType);
        EXPECT_NEAR(r.outline.width, c.width, 1e-12);
    }
}

// The defs rect draws nothing, and the first rect lies outside any layer, so it lands in a default
// layer named Layer 1. The Inkscape-style group becomes a layer named by its label, made
// non-printable by data-qk-printable 0. Inside it, the hidden rect, the empty group, the comment
// and the text leave no shapes, so the layer holds one group: pair, made of a rect and an inner
// group of two circles.
TEST(StandinSvg, GroupsLayersAndHiddenPartsAreRead) {
    auto doc = Load(Page(
        "<defs><rect id=\"tpl\" width=\"5\" height=\"5\"/></defs>"
        "<rect width=\"1\" height=\"1\"/>"
        "<g xmlns:inkscape=\"x\" inkscape:groupmode=\"layer\" inkscape:label=\"Cut\" data-qk-printable=\"0\">"
        "  <g data-qk-name=\"pair\"><rect width=\"2\" height=\"2\"/><g><circle r=\"1\"/><circle r=\"2\"/></g></g>"
        "  <rect width=\"3\" height=\"3\" display=\"none\"/>"
        "  <g/>"
        "</g>"
        "<!-- a comment --><text x=\"1\">ignored</text>"));
    const standin::PageRecord& page = *doc->Page(1);
    ASSERT_EQ(page.layers.size(), 2u);
    const standin::LayerRecord& first = *doc->Layer(page.layers[0]);
    const standin::LayerRecord& cut = *doc->Layer(page.layers[1]);
    EXPECT_EQ(first.name, L"Layer 1");
    EXPECT_EQ(first.shapes.size(), 1u);
    EXPECT_EQ(cut.name, L"Cut");
    EXPECT_FALSE(cut.printable);
    ASSERT_EQ(cut.shapes.size(), 1u);
    const standin::ShapeRecord& pair = *doc->Shape(cut.shapes[0]);
    EXPECT_EQ(pair.type, standin::kGroupShape);
    EXPECT_EQ(pair.name, L"pair");
    ASSERT_EQ(pair.children.size(), 2u);
    EXPECT_EQ(doc->Shape(pair.children[1])->type, standin::kGroupShape);
    // pair's leaves are its rect and the two circles; the inner group is not counted as a leaf.
    EXPECT_EQ(doc->Leaves(pair.id).size(), 3u);
    EXPECT_EQ(doc->AllShapes().size(), 6u);  // 4 leaves, 2 groups
    EXPECT_TRUE(doc->Selection().empty());
    // Loading must leave no selection and a zero count from ChangesOutsideGroups.
    EXPECT_EQ(doc->ChangesOutsideGroups(), 0);
}

// The refused texts are empty text, text that is not markup, an unclosed element, a root that is
// not svg, and wrongly nested tags. Each refusal must come with an error message and leave the
// document without shapes.
TEST(StandinSvg, TextThatIsNoDrawingIsRefused) {
    for (const char* text : {"", "not xml", "<svg><rect></svg>", "<html/>", "<svg><g></svg></g>"}) {
        SCOPED_TRACE(text);
        standin::Document doc(std::make_shared<standin::Session>());
        std::wstring error;
        EXPECT_FALSE(standin::LoadSvgText(text, doc, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(doc.AllShapes().empty());
    }
    // Nesting too deep for any drawing is refused rather than followed.
    std::string deep;
    // Builds 5000 open g elements; the call below also omits the error argument.
    for (int i = 0; i < 5000; ++i) deep += "<g>";
    standin::Document doc(std::make_shared<standin::Session>());
    EXPECT_FALSE(standin::LoadSvgText("<svg>" + deep, doc));
}

// Same shapes, kinds, names, styles and structure, and every point within tol.
void ExpectSameDrawing(const standin::Document& a, const standin::Document& b, double tol) {
    EXPECT_NEAR(a.Page(1)->width, b.Page(1)->width, tol);
    EXPECT_NEAR(a.Page(1)->height, b.Page(1)->height, tol);
    // Shapes paired in drawing order; ids may differ, groups are made after their members.
    auto order = [](const standin::Document& d) {
        std::vector<int> out;
        auto visit = [&](auto&& self, int id) -> void {
            out.push_back(id);
            for (int c : d.Shape(id)->children) self(self, c);
        };
        for (int l : d.Page(1)->layers)
            for (int id : d.Layer(l)->shapes) visit(visit, id);
        return out;
    };
    const std::vector<int> sa = order(a), sb = order(b);
    ASSERT_EQ(sa.size(), sb.size());
    // Every shape in a must be reached from some layer, so a shape left outside the tree fails
    // here.
    EXPECT_EQ(sa.size(), a.AllShapes().size());
    ASSERT_EQ(a.Page(1)->layers.size(), b.Page(1)->layers.size());
    for (std::size_t l = 0; l < a.Page(1)->layers.size(); ++l) {
        const standin::LayerRecord& la = *a.Layer(a.Page(1)->layers[l]);
        const standin::LayerRecord& lb = *b.Layer(b.Page(1)->layers[l]);
        EXPECT_EQ(la.name, lb.name);
        EXPECT_EQ(la.printable, lb.printable);
        EXPECT_EQ(la.shapes.size(), lb.shapes.size());
    }
    for (std::size_t i = 0; i < sa.size(); ++i) {
        const standin::ShapeRecord& x = *a.Shape(sa[i]);
        const standin::ShapeRecord& y = *b.Shape(sb[i]);
        SCOPED_TRACE(i);
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.effects, y.effects);
        EXPECT_EQ(x.children.size(), y.children.size());
        EXPECT_EQ(x.fill.type, y.fill.type);
        if (x.fill.type == standin::kFillUniform) {
            EXPECT_EQ(x.fill.color, y.fill.color);
        }
        EXPECT_EQ(x.outline.type, y.outline.type);
        if (x.outline.type == standin::kOutlineSolid) {
            EXPECT_EQ(x.outline.color, y.outline.color);
            EXPECT_NEAR(x.outline.width, y.outline.width, tol);
        }
        ASSERT_EQ(x.geometry.subPaths.size(), y.geometry.subPaths.size());
        for (std::size_t p = 0; p < x.geometry.subPaths.size(); ++p) {
            EXPECT_EQ(x.geometry.subPaths[p].closed, y.geometry.subPaths[p].closed);
            ASSERT_EQ(x.geometry.subPaths[p].segments.size(), y.geometry.subPaths[p].segments.size());
            // Segment kinds must match one for one, so a line read back as a curve, or the
            // reverse, fails even when the points agree.
            for (std::size_t s = 0; s < x.geometry.subPaths[p].segments.size(); ++s)
                EXPECT_EQ(x.geometry.subPaths[p].segments[s].curve, y.geometry.subPaths[p].segments[s].curve);
        }
        // Points include control points, and they are compared within tol because coordinates pass
        // through decimal text.
        ExpectPoints(Points(x.geometry), Points(y.geometry), tol);
    }
}

// Every .svg file in samples/drawings under QK_SOURCE_DIR is loaded, saved as text and reloaded,
// and the two drawings must agree to 1e-6. The saved text may differ from the file, but after one
// save it must be stable: saving the reloaded copy and reloading it gives the same string again.
// At least two files must be found, so an empty folder fails instead of passing.
TEST(StandinSvg, TheSampleDrawingsComeBackFromASaveAsTheyWere) {
    const std::filesystem::path dir = std::filesystem::path(QK_SOURCE_DIR) / "samples" / "drawings";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".svg") continue;
        ++files;
        SCOPED_TRACE(entry.path().string());
        auto session = std::make_shared<standin::Session>();
        // All three documents share one session.
        standin::Document first(session), second(session), third(session);
        std::wstring error;
        ASSERT_TRUE(standin::LoadSvgFile(entry.path(), first, &error)) << standin::ToUtf8(error);
        EXPECT_FALSE(first.AllShapes().empty());
        const std::string saved = standin::SaveSvgText(first);
        ASSERT_TRUE(standin::LoadSvgText(saved, second, &error)) << standin::ToUtf8(error);
        ExpectSameDrawing(first, second, 1e-6);
        // A second pass writes the very same text.
        ASSERT_TRUE(standin::LoadSvgText(standin::SaveSvgText(second), third, &error));
        // Compares the second and third saves, which must be byte for byte equal.
        EXPECT_EQ(standin::SaveSvgText(third), standin::SaveSvgText(second));
    }
    EXPECT_GE(files, 2);
}

// The fixed seed 23 makes every run build the same 20 drawings. Coordinates from -50 to 400 reach
// past the page. The second layer's name holds &, quotes and <, which must survive escaping in the
// saved text. Shape kinds are drawn at random regardless of geometry, so a kind must survive the
// save on its own.
TEST(StandinSvg, RandomDrawingsComeBackFromASaveAsTheyWere) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> coord(-50.0, 400.0);
    for (int round = 0; round < 20; ++round) {
        auto session = std::make_shared<standin::Session>();
        standin::Document doc(session, L"random");
        const int extra = doc.AddLayer(1, L"Second & \"quoted\" <layer>");
        doc.EditLayer(extra)->printable = false;
        std::vector<int> made;
        const int shapes = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int s = 0; s < shapes; ++s) {
            standin::CurveData c;
            const int paths = std::uniform_int_distribution<int>(1, 3)(rng);
            for (int p = 0; p < paths; ++p) {
                standin::SubPathData sp;
                sp.x = coord(rng), sp.y = coord(rng);
                for (int k = std::uniform_int_distribution<int>(1, 5)(rng); k > 0; --k) {
                    standin::SegmentData seg;
                    // Half the segments are cubic with four random control values; the others keep
                    // their default control fields.
                    seg.curve = rng() % 2 == 0;
                    if (seg.curve) seg.c1x = coord(rng), seg.c1y = coord(rng), seg.c2x = coord(rng), seg.c2y = coord(rng);
                    seg.x = coord(rng), seg.y = coord(rng);
                    sp.segments.push_back(seg);
                }
                // Closure is set only after the sub-path's segments are in place.
                sp.SetClosed(rng() % 2 == 0);
                c.subPaths.push_back(sp);
            }
            static const standin::ShapeType kinds[] = {standin::kCurveShape, standin::kRectangleShape,
                                                       standin::kEllipseShape, standin::kPolygonShape};
            // About one shape in three goes on the second layer and the rest on the first.
            const int id = doc.AddCurve(rng() % 3 == 0 ? extra : doc.Page(1)->layers[0], c, kinds[rng() % 4]);
            standin::ShapeRecord* r = doc.Edit(id);
            // Half the shapes get a name holding the non-ASCII é, which must survive the text
            // encoding.
            if (rng() % 2) r->name = L"part \u00e9 " + std::to_wstring(s);
            // The fill type is a raw 0 or 1 and effects are 0 or 1. The colour is set either way,
            // though ExpectSameDrawing compares it only for a uniform fill.
            r->fill.type = static_cast<int>(rng() % 2);
            r->fill.color = standin::ColorValue::Rgb(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
                                                      static_cast<int>(rng() % 256));
            // The width is random but the outline type is left as AddCurve made it, so the width
            // is compared only if that type is solid.
            r->outline.width = std::uniform_real_distribution<double>(0.01, 3.0)(rng);
            r->effects = static_cast<int>(rng() % 2);
            made.push_back(id);
        }
        // Group a run of shapes on the first layer.
        std::vector<int> onFirst;
        for (int id : made)
            if (doc.Shape(id)->layer == doc.Page(1)->layers[0]) onFirst.push_back(id);
        // Groups the first two first-layer shapes when there are at least two, so a group and its
        // members must also come back in walk order.
        if (onFirst.size() >= 2) doc.Group({onFirst[0], onFirst[1]});
        // A page size with fractions checks that sizes are written without rounding beyond 1e-6.
        doc.SetPageSize(1, 123.456, 789.125);

        standin::Document back(session);
        std::wstring error;
        ASSERT_TRUE(standin::LoadSvgText(standin::SaveSvgText(doc), back, &error)) << standin::ToUtf8(error);
        ExpectSameDrawing(doc, back, 1e-6);
    }
}

}  // namespace
