// The nest outline built from display rings (kept contours, dropped holes,
// merged hulls, thin rectangles round straight strokes), checked against
// the tests' own geometry; a property test that no display point ends up
// outside the nest outline by more than the merge margin; and the measures
// the scan and the run use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/nesting/outline_geometry.h"
#include "host/nesting/shape_rings.h"
#include "tests/support/geometry.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using qknest::OutlineRing;
using qktest::Ring;
using qktest::Vertex;

OutlineRing Closed(Ring r) { return qknest::MakeOutlineRing(std::move(r), true); }
OutlineRing Open(Ring r) { return qknest::MakeOutlineRing(std::move(r), false); }

Ring Join(std::vector<Ring> rings) {
    Ring all;
    for (const Ring& r : rings) all.insert(all.end(), r.begin(), r.end());
    return all;
}

TEST(NestOutline, ContoursHolesStrokesAndLines) {
    const Ring outer = qktest::RegularPolygon(64, 10, 50, 50);
    const Ring counter = qktest::Reversed(qktest::RegularPolygon(64, 6, 50, 50, 0.02));
    const Ring L = qktest::LShape(20, 20, 5);
    const Ring notchStroke = {{10, 10}, {15, 15}};
    const Ring alongStroke = {{2, -0.05}, {18, -0.05}};
    const Ring zigzag = {{100, 0}, {105, 5}, {110, 0}};
    // Seventeen points along the L's foot, the tenth up in its notch: the
    // nine samples (every other point) all lie inside the L.
    Ring leaving;
    for (int k = 0; k <= 16; ++k) leaving.push_back(k == 9 ? Vertex{12, 12} : Vertex{1.0 + k, 2.5});
    struct Row {
        const char* name;
        std::vector<OutlineRing> display;
        int approx;
        bool keepHoles;
        std::vector<Ring> nest;
    };
    const Row rows[] = {
        {"letter O, holes kept", {Closed(outer), Closed(counter)}, 0, true, {outer, counter}},
        {"letter O, holes dropped", {Closed(outer), Closed(counter)}, 0, false, {outer}},
        {"two squares side by side",
         {Closed(qktest::Rect(0, 0, 10, 10)), Closed(qktest::Rect(20, 0, 30, 10))},
         0,
         false,
         {qktest::Rect(0, 0, 10, 10), qktest::Rect(20, 0, 30, 10)}},
        {"L with a stroke in its notch", {Closed(L), Open(notchStroke)}, 0, false,
         {qktest::GiftWrapHull(Join({L, notchStroke}))}},
        {"L with a stroke along its outline", {Closed(L), Open(alongStroke)}, 0, false, {L}},
        {"100 mm line, accuracy 0", {Open({{0, 0}, {100, 0}})}, 0, false,
         {{{0, 0.1}, {0, -0.1}, {100, -0.1}, {100, 0.1}}}},
        {"100 mm line, accuracy 2", {Open({{0, 0}, {100, 0}})}, 2, false,
         {{{0, 0.3}, {0, -0.3}, {100, -0.3}, {100, 0.3}}}},
        {"a polyline on its own", {Open(zigzag)}, 2, false, {qktest::GiftWrapHull(zigzag)}},
        {"a stroke leaving the outline between two samples", {Closed(L), Open(leaving)}, 0, false,
         {qktest::GiftWrapHull(Join({L, leaving}))}},
        {"holes kept skip open strokes", {Closed(L), Open(notchStroke)}, 0, true, {L}},
        {"a dot gives nothing", {Open({{3, 3}, {3, 3}})}, 0, false, {}},
    };
    for (const Row& r : rows) {
        std::vector<Ring> nest;
        qknest::BuildPartRings(r.display, r.approx, r.keepHoles, nest);
        ASSERT_EQ(nest.size(), r.nest.size()) << r.name << ": " << qktest::Describe(nest);
        for (std::size_t i = 0; i < nest.size(); ++i)
            EXPECT_TRUE(qktest::SameCycle(nest[i], r.nest[i], 1e-12)) << r.name << ": " << qktest::Describe(nest[i]);
    }
    // The letter with its counter as a hole: outer minus counter.
    EXPECT_NEAR(qknest::NetArea({outer, counter}), qktest::Area(outer) + qktest::Area(counter), 1e-9);
}

// A container is an area with its cut-outs: every closed ring stays, with
// an island inside a cut-out, and only a container without a closed ring
// is outlined as a part would be.
TEST(NestOutline, AContainerKeepsItsCutOuts) {
    const Ring plate = qktest::Rect(0, 0, 100, 100);
    const Ring cutOut = qktest::Reversed(qktest::RegularPolygon(64, 25, 50, 50));
    const Ring island = qktest::RegularPolygon(16, 5, 50, 50);
    const Ring stroke = {{10, 10}, {20, 10}, {20, 30}};
    struct Row {
        const char* name;
        std::vector<OutlineRing> display;
        std::vector<Ring> rings;
    };
    const Row rows[] = {
        {"a cut-out with an island, a stroke on the plate",
         {Closed(plate), Closed(cutOut), Open(stroke), Closed(island)},
         {plate, cutOut, island}},
        {"two plates side by side",
         {Closed(qktest::Rect(0, 0, 10, 10)), Closed(qktest::Rect(20, 0, 30, 10))},
         {qktest::Rect(0, 0, 10, 10), qktest::Rect(20, 0, 30, 10)}},
        {"open strokes only", {Open(stroke)}, {qktest::GiftWrapHull(stroke)}},
    };
    for (const Row& r : rows) {
        std::vector<Ring> rings;
        qknest::BuildContainerRings(r.display, 0, rings);
        ASSERT_EQ(rings.size(), r.rings.size()) << r.name << ": " << qktest::Describe(rings);
        for (std::size_t i = 0; i < rings.size(); ++i)
            EXPECT_TRUE(qktest::SameCycle(rings[i], r.rings[i], 1e-12)) << r.name << ": " << qktest::Describe(rings[i]);
    }
}

// No point of the drawing may lie outside what the engine nests by more
// than the margin, or parts would be nested over it. Parts of random
// contours (some with counters inside), loose contours and strokes that
// wander across them, at every accuracy.
TEST(NestOutline, EveryDisplayPointLiesWithinTheNestOutline) {
    qktest::TestRng rng(20260711);
    int checked = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<OutlineRing> display;
        const int contours = 1 + rng.Int(3);
        for (int k = 0; k < contours; ++k) {
            const double cx = rng.Uniform(0, 60), cy = rng.Uniform(0, 60);
            const double lo = rng.Uniform(3, 8);
            display.push_back(Closed(qktest::RandomStar(rng, 5 + rng.Int(60), cx, cy, lo, lo + rng.Uniform(0, 12))));
            if (rng.Int(2) == 0) {
                const double r = rng.Uniform(0.5, 0.9) * lo;
                display.push_back(Closed(qktest::Reversed(qktest::RandomStar(rng, 4 + rng.Int(40), cx, cy, 0.3 * r, r))));
            }
        }
        for (int k = rng.Int(4); k > 0; --k) {
            Ring stroke{{rng.Uniform(0, 60), rng.Uniform(0, 60)}};
            for (int n = 1 + rng.Int(40); n > 0; --n)
                stroke.push_back({stroke.back().x + rng.Uniform(-3, 3), stroke.back().y + rng.Uniform(-3, 3)});
            display.push_back(Open(stroke));
        }
        const int approx = rng.Int(3);
        const double margin = qknest::MergeMargin(approx);
        std::vector<Ring> nest;
        qknest::BuildNestRings(display, margin, nest);
        ASSERT_FALSE(nest.empty());
        for (const OutlineRing& d : display)
            for (const Vertex& p : d.xy) {
                bool covered = false;
                for (const Ring& n : nest)
                    covered = covered || qktest::Winding(n, p) != 0 || qktest::BoundaryDistance(n, p) <= margin + 1e-9;
                ASSERT_TRUE(covered) << "trial " << trial << " point " << p.x << "," << p.y << " of "
                                     << qktest::Describe(d.xy) << "\nnest " << qktest::Describe(nest);
                ++checked;
            }
    }
    EXPECT_GT(checked, 10000);
}

TEST(NestOutline, Measures) {
    // Concentric squares 10, 6 and 2 wide: 100 - 36 + 4.
    EXPECT_DOUBLE_EQ(qknest::NetArea({qktest::Rect(0, 0, 10, 10), qktest::Rect(2, 2, 8, 8), qktest::Rect(4, 4, 6, 6)}),
                     68.0);
    EXPECT_EQ(qknest::NetArea({{{0, 0}, {5, 5}}}), 0.0);
    EXPECT_EQ(qknest::RingArea({{0, 0}, {5, 5}}), 0.0);
    EXPECT_DOUBLE_EQ(qknest::RingArea(qktest::Reversed(qktest::Rect(0, 0, 3, 4))), 12.0);

    struct Near {
        Vertex p;
        double d;
        bool expectNear;
    };
    const Ring square = qktest::Rect(0, 0, 10, 10);
    for (const Near& n : {Near{{5, 5}, 0.0, true}, Near{{10.5, 5}, 0.6, true}, Near{{10.5, 5}, 0.4, false},
                          Near{{-0.3, 5}, 0.31, true}, Near{{-0.3, -0.3}, 0.4, false}, Near{{-0.3, -0.3}, 0.43, true}})
        EXPECT_EQ(qknest::PointNearRing(square, n.p.x, n.p.y, n.d), n.expectNear) << n.p.x << "," << n.p.y << " " << n.d;
    EXPECT_FALSE(qknest::PointNearRing({}, 0, 0, 1));
    EXPECT_FALSE(qknest::PointInNestRing({{0, 0}, {9, 9}}, 1, 1));

    // A square of side 10 turned by 30 degrees; a long bar turned by 45.
    const double c = std::cos(kPi / 6), s = std::sin(kPi / 6);
    std::vector<double> turned;
    for (const Vertex& v : qktest::Rect(-5, -5, 5, 5)) {
        turned.push_back(v.x * c - v.y * s);
        turned.push_back(v.x * s + v.y * c);
    }
    double w = 0, h = 0;
    ASSERT_TRUE(qknest::MinAreaRect(turned, w, h));
    EXPECT_NEAR(w, 10, 1e-9);
    EXPECT_NEAR(h, 10, 1e-9);
    std::vector<double> bar;
    for (const Vertex& v : qktest::Rect(0, 0, 300, 50)) {
        bar.push_back((v.x - v.y) * std::sqrt(0.5));
        bar.push_back((v.x + v.y) * std::sqrt(0.5));
    }
    ASSERT_TRUE(qknest::MinAreaRect(bar, w, h));
    EXPECT_NEAR(std::min(w, h), 50, 1e-9);
    EXPECT_NEAR(std::max(w, h), 300, 1e-9);
    w = h = -1;
    EXPECT_FALSE(qknest::MinAreaRect({0, 0, 1, 1, 2, 2}, w, h));
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);

    double x0, y0, x1, y1;
    qknest::BoundsOfRings({{}, {{3, -1}, {-2, 4}}}, x0, y0, x1, y1);
    EXPECT_EQ((std::vector<double>{x0, y0, x1, y1}), (std::vector<double>{-2, -1, 3, 4}));
    qknest::BoundsOfRings({{}}, x0, y0, x1, y1);
    EXPECT_EQ((std::vector<double>{x0, y0, x1, y1}), (std::vector<double>{0, 0, 0, 0}));

    qknest::NestPart part;
    part.nestRings = {{{0, 0}, {1, 0}, {1, 1}}, {{5, 5}, {6, 5}, {6, 6}, {5, 6}}};
    EXPECT_EQ(qknest::FlattenPartRings(part), (std::vector<double>{0, 0, 1, 0, 1, 1, 5, 5, 6, 5, 6, 6, 5, 6}));
    EXPECT_EQ(qknest::RingPointCounts(part), (std::vector<int>{3, 4}));
}

}  // namespace
