// The preview's arithmetic: a part drawn where the engine placed it (the
// engine's own geometry and the tests' independent placement agree with it
// on random polygons, mirrored or not, at right and odd angles), the corner
// the apply step and the preview share, a container job's parts inside
// their container, and the fit of a layout into the preview.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/portable/geometry.h"
#include "host/nesting/placement.h"
#include "host/nesting/preview_geometry.h"
#include "tests/support/geometry.h"

namespace {

using qknest::PreviewPart;
using qknest::PreviewRing;
using qknest::Vertex;

PreviewPart Part(const std::vector<qne::Ring>& nest, const std::vector<qne::Ring>& display = {}) {
    PreviewPart p;
    for (const qne::Ring& r : nest) p.nestRings.push_back({r, true});
    for (const qne::Ring& r : display) p.displayRings.push_back({r, false});
    qknest::SetPreviewBox(p);
    return p;
}

// The engine's orientation of a ring (engine/orient.cpp): mirrored, turned
// about the origin; its placement puts that box's corner on (x, y).
std::vector<qne::Ring> EnginePlaced(const std::vector<qne::Ring>& rings, const qne::Ring& outline, bool mirrored,
                                    double angle, double x, double y) {
    const auto orient = [&](const qne::Ring& r) { return qne::RotateRing(mirrored ? qne::MirrorRingX(r) : r, angle); };
    const qne::Box b = qne::BoundingBox(orient(outline));
    std::vector<qne::Ring> out;
    for (const qne::Ring& r : rings) out.push_back(qne::TranslateRing(orient(r), x - b.minX, y - b.minY));
    return out;
}

double MaxGap(const std::vector<PreviewRing>& a, const std::vector<qne::Ring>& b) {
    double worst = a.size() == b.size() ? 0.0 : 1e300;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i].xy.size() != b[i].size()) return 1e300;
        for (std::size_t k = 0; k < b[i].size(); ++k)
            worst = std::max(worst, std::hypot(a[i].xy[k].x - b[i][k].x, a[i].xy[k].y - b[i][k].y));
    }
    return worst;
}

TEST(PreviewGeometry, PartsAreDrawnWhereTheEnginePlacesThem) {
    qktest::TestRng rng(20261216);
    for (int round = 0; round < 12; ++round) {
        const double cx = rng.Uniform(-300, 300), cy = rng.Uniform(-300, 300);
        const qne::Ring outer = qktest::RandomStar(rng, 5 + rng.Int(12), cx, cy, 10, 60);
        const qne::Ring hole = qktest::Reversed(qktest::RegularPolygon(5, 6, cx, cy));
        // The drawn outline: the same shape with a point in every edge.
        qne::Ring drawn;
        for (std::size_t i = 0; i < outer.size(); ++i) {
            const Vertex a = outer[i], b = outer[(i + 1) % outer.size()];
            drawn.push_back(a);
            drawn.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
        }
        for (bool mirrored : {false, true})
            for (double angle : {0.0, 90.0, 180.0, 37.0}) {
                SCOPED_TRACE("round " + std::to_string(round) + (mirrored ? " mirrored " : " ") + std::to_string(angle));
                const double x = rng.Uniform(0, 500), y = rng.Uniform(0, 500);
                std::vector<PreviewRing> got;
                qknest::PlacePreviewRings(Part({outer, hole}), mirrored, angle, {x, y}, got);
                EXPECT_LT(MaxGap(got, EnginePlaced({outer, hole}, outer, mirrored, angle, x, y)), 1e-9);
                EXPECT_LT(MaxGap(got, qktest::PlaceRings({outer, hole}, angle, mirrored, x, y)), 1e-9);
                // Display rings move with the nest rings' corner, not their own.
                qknest::PlacePreviewRings(Part({outer, hole}, {drawn}), mirrored, angle, {x, y}, got);
                EXPECT_LT(MaxGap(got, EnginePlaced({drawn}, outer, mirrored, angle, x, y)), 1e-9);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_FALSE(got[0].closed);
            }
    }
}

TEST(PreviewGeometry, AMirroredPartAtAngleZeroIsFlippedInTheSameBox) {
    // An L: its long arm on the left, mirrored to the right.
    const PreviewPart l = Part({qktest::LShape(30, 50, 10)});
    std::vector<PreviewRing> got;
    qknest::PlacePreviewRings(l, true, 0.0, {100, 200}, got);
    const qne::Box b = qne::BoundingBox(got[0].xy);
    EXPECT_NEAR(b.minX, 100, 1e-12);
    EXPECT_NEAR(b.minY, 200, 1e-12);
    EXPECT_NEAR(b.maxX, 130, 1e-12);
    EXPECT_NEAR(b.maxY, 250, 1e-12);
    EXPECT_TRUE(qktest::InsideRegion({got[0].xy}, {125, 240}));
    EXPECT_FALSE(qktest::InsideRegion({got[0].xy}, {105, 240}));
}

TEST(PreviewGeometry, ThePartBoxIsTheNestRingsOnesAndZeroWithoutThem) {
    const qne::Box b = Part({qktest::Rect(-5, 2, 7, 9)}, {qktest::Rect(-50, -60, 70, 80)}).box;
    EXPECT_EQ(std::vector<double>({b.minX, b.minY, b.maxX, b.maxY}), std::vector<double>({-5, 2, 7, 9}));
    // Stored as 0s, the point Show original widens its box over.
    const qne::Box none = Part({}, {qktest::Rect(10, 20, 30, 40)}).box;
    EXPECT_EQ(std::vector<double>({none.minX, none.minY, none.maxX, none.maxY}), std::vector<double>(4, 0.0));
}

TEST(PreviewGeometry, AContainerJobsPartsLieInsideTheContainerDrawnOnEverySheet) {
    // The container stands at (400, 50) in the document; the engine places
    // the part in document coordinates, inside it.
    const qne::Ring container = qktest::RegularPolygon(9, 80, 480, 130);
    const qne::Box cb = qne::BoundingBox(container);
    const PreviewPart part = Part({qktest::Rect(0, 0, 20, 10)});
    const Vertex placed{cb.minX + 60, cb.minY + 70};
    for (const Vertex base : {Vertex{-50, -300}, Vertex{250, -300}}) {
        const Vertex corner = qknest::PreviewCorner(base, true, {cb.minX, cb.minY}, placed.x, placed.y);
        std::vector<PreviewRing> got;
        qknest::PlacePreviewRings(part, false, 0.0, corner, got);
        const qne::Ring drawnContainer = qne::TranslateRing(container, base.x - cb.minX, base.y - cb.minY);
        for (const Vertex& p : got[0].xy) EXPECT_NE(qktest::Winding(drawnContainer, p), 0);
    }
    // Without a container the corner is the sheet's base plus (x, y).
    const Vertex c = qknest::PreviewCorner({10, 20}, false, {cb.minX, cb.minY}, 3, 4);
    EXPECT_EQ(c.x, 13);
    EXPECT_EQ(c.y, 24);
}

TEST(PreviewGeometry, TheLayoutIsFittedCentredAndWhole) {
    struct Row {
        qne::Box box;
        qknest::PreviewRect rect;
        bool fits;
    };
    const Row rows[] = {
        {{0, 0, 1000, 2000}, {12, 12, 556, 580}, true},         // tall sheet in a wide pane
        {{-500, 100, 2300, 500}, {12, 12, 556, 580}, true},     // a wide row of sheets
        {{5, 5, 5, 5}, {0, 0, 100, 100}, true},                 // one point
        {{0, 0, 10, 10}, {0, 0, 20, 20}, false},                // no room inside the padding
        {{0, 0, 1e308, 1e308 * 10}, {0, 0, 100, 100}, false},   // no finite size
    };
    for (const Row& r : rows) {
        qknest::PreviewTransform t;
        ASSERT_EQ(qknest::FitPreview(r.box, r.rect, 12, t), r.fits);
        if (!r.fits) continue;
        const qknest::PreviewPixel lo = t.Map(r.box.minX, r.box.minY), hi = t.Map(r.box.maxX, r.box.maxY);
        // Inside the rectangle less the padding, touching it on one axis, and
        // centred on both to a pixel.
        EXPECT_GE(lo.x, r.rect.left + 11);
        EXPECT_LE(hi.x, r.rect.right - 11);
        EXPECT_GE(hi.y, r.rect.top + 11);
        EXPECT_LE(lo.y, r.rect.bottom - 11);
        EXPECT_LE(std::abs((lo.x - r.rect.left) - (r.rect.right - hi.x)), 2);
        EXPECT_LE(std::abs((hi.y - r.rect.top) - (r.rect.bottom - lo.y)), 2);
        if (r.box.maxX > r.box.minX) {
            const double w = hi.x - lo.x, h = lo.y - hi.y;
            EXPECT_TRUE(std::abs(w - (r.rect.right - r.rect.left - 24)) <= 1 ||
                        std::abs(h - (r.rect.bottom - r.rect.top - 24)) <= 1);
            // One scale on both axes: the aspect is kept.
            EXPECT_NEAR(w, (r.box.maxX - r.box.minX) * t.scale, 1.0);
            EXPECT_NEAR(h, (r.box.maxY - r.box.minY) * t.scale, 1.0);
        }
    }
    // A point far off the box cannot overflow a pixel coordinate.
    qknest::PreviewTransform t;
    ASSERT_TRUE(qknest::FitPreview({0, 0, 1, 1}, {0, 0, 1000, 1000}, 0, t));
    const qknest::PreviewPixel far = t.Map(1e300, -1e300);
    EXPECT_GT(far.x, 0);
    EXPECT_GT(far.y, 0);
}

}  // namespace
