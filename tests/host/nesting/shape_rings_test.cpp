// Curve records into display rings: the closing rules (flag, drawn back to
// the start, the four-point minimum), the control-point bookkeeping of curve
// segments, rings too short to keep, and each ring's box.
#include <gtest/gtest.h>

#include <vector>

#include "host/nesting/shape_rings.h"
#include "tests/support/geometry.h"

namespace {

using qkfw::CurveInfoRecord;
using qknest::OutlineRing;

CurveInfoRecord Start(double x, double y, bool closed = false) { return {x, y, 0, 0, closed ? 8 : 0, 0}; }
CurveInfoRecord Line(double x, double y) { return {x, y, 1, 0, 0, 0}; }
CurveInfoRecord Control(double x, double y) { return {x, y, 3, 0, 0, 0}; }
CurveInfoRecord End(double x, double y) { return {x, y, 2, 0, 0, 0}; }

struct Expected {
    qktest::Ring points;
    bool closed;
};

TEST(CurveRecordRings, ClosingControlPointsAndShortRings) {
    struct Row {
        const char* name;
        std::vector<CurveInfoRecord> records;
        std::vector<Expected> rings;
    };
    const Row rows[] = {
        {"closed by its flag, drawn back to the start",
         {Start(0, 0, true), Line(4, 0), Line(4, 3), Line(0, 3), Line(0, 0)},
         {{{{0, 0}, {4, 0}, {4, 3}, {0, 3}}, true}}},
        {"drawn back within 0.05 with four points closes without the flag",
         {Start(0, 0), Line(4, 0), Line(4, 3), Line(0.03, 0.03)},
         {{{{0, 0}, {4, 0}, {4, 3}}, true}}},
        {"three points ending on the start, flagged: closed, repeat dropped",
         {Start(0, 0, true), Line(4, 0), Line(0, 0)},
         {{{{0, 0}, {4, 0}}, true}}},
        {"the same three points unflagged stay open and whole",
         {Start(0, 0), Line(4, 0), Line(0, 0)},
         {{{{0, 0}, {4, 0}, {0, 0}}, false}}},
        {"flagged but ending 0.06 away: nothing changes",
         {Start(0, 0, true), Line(4, 0), Line(4, 3), Line(0.06, 0)},
         {{{{0, 0}, {4, 0}, {4, 3}, {0.06, 0}}, true}}},
        {"control points on the chord give the end point alone",
         {Start(0, 0), Control(1, 0), Control(2, 0), End(3, 0)},
         {{{{0, 0}, {3, 0}}, false}}},
        {"a third control point is ignored",
         {Start(0, 0), Control(1, 0), Control(2, 0), Control(2, 50), End(3, 0)},
         {{{{0, 0}, {3, 0}}, false}}},
        {"an end node after one control point is a plain point",
         {Start(0, 0), Control(1, 9), End(3, 0)},
         {{{{0, 0}, {3, 0}}, false}}},
        {"a sub-path of one point is dropped",
         {Start(5, 5), Start(0, 0), Line(1, 1)},
         {{{{0, 0}, {1, 1}}, false}}},
        {"records before any start form a ring of their own",
         {Line(1, 1), Line(2, 1), Start(0, 0, true), Line(1, 0), Line(1, 1), Line(0, 0)},
         {{{{1, 1}, {2, 1}}, false}, {{{0, 0}, {1, 0}, {1, 1}}, true}}},
    };
    for (const Row& r : rows) {
        std::vector<OutlineRing> out;
        qknest::CurveInfoToRings(r.records.data(), r.records.size(), 0.05, out);
        ASSERT_EQ(out.size(), r.rings.size()) << r.name;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_TRUE(qktest::SameExactly(out[i].xy, r.rings[i].points))
                << r.name << ": " << qktest::Describe(out[i].xy);
            EXPECT_EQ(out[i].closed, r.rings[i].closed) << r.name;
            const qne::Box b = qktest::BoxOf({r.rings[i].points});
            EXPECT_EQ(out[i].box.minX, b.minX) << r.name;
            EXPECT_EQ(out[i].box.minY, b.minY) << r.name;
            EXPECT_EQ(out[i].box.maxX, b.maxX) << r.name;
            EXPECT_EQ(out[i].box.maxY, b.maxY) << r.name;
        }
    }
}

// A bulging curve segment: every point after the start lies on the curve,
// the last one is its end, and the tolerance decides how many there are.
TEST(CurveRecordRings, CurveSegmentsAreFlattenedOntoTheCurve) {
    const std::vector<CurveInfoRecord> recs = {Start(0, 0), Control(0, 10), Control(10, 10), End(10, 0)};
    std::size_t fine = 0, coarse = 0;
    for (auto [tolerance, count] : {std::pair{0.02, &fine}, {0.15, &coarse}}) {
        std::vector<OutlineRing> out;
        qknest::CurveInfoToRings(recs.data(), recs.size(), tolerance, out);
        ASSERT_EQ(out.size(), 1u);
        const qktest::Ring& pts = out[0].xy;
        *count = pts.size();
        for (const qne::Vertex& p : pts) {
            // B(t) = (30 t^2 - 20 t^3 ... ): x = 30 t^2 - 20 t^3, y = 30 t (1 - t).
            double best = 1e9;
            for (int k = 0; k <= 20000; ++k) {
                const double t = k / 20000.0;
                const double x = 30 * t * t - 20 * t * t * t;
                const double y = 30 * t * (1 - t);
                best = std::min(best, std::hypot(p.x - x, p.y - y));
            }
            EXPECT_LT(best, 1e-3);
        }
        EXPECT_EQ(pts.back().x, 10.0);
        EXPECT_EQ(pts.back().y, 0.0);
    }
    EXPECT_GT(fine, coarse);
    EXPECT_GE(coarse, 5u);
}

// The open test read from the records: closed by the flag or by the ends
// meeting (however few points), a lone closed sub-path keeps a curve from
// being open, the last node counts and not a control point after it.
TEST(CurveRecordRings, OpenByTheRecords) {
    struct Row {
        const char* name;
        std::vector<CurveInfoRecord> records;
        bool open;
    };
    const Row rows[] = {
        {"a straight line", {Start(0, 0), Line(10, 0)}, true},
        {"flagged closed, ends apart", {Start(0, 0, true), Line(10, 0), Line(10, 5)}, false},
        {"three points ending within 0.05 of the start", {Start(0, 0), Line(4, 0), Line(0.04, 0.0)}, false},
        {"ending 0.06 from the start", {Start(0, 0), Line(4, 0), Line(4, 3), Line(0.06, 0.0)}, true},
        {"a curve segment back to the start", {Start(0, 0), Control(5, 5), Control(-5, 5), End(0, 0)}, false},
        {"an open and a closed sub-path", {Start(0, 0), Line(10, 0), Start(20, 0, true), Line(30, 0), Line(30, 5)},
         false},
        {"two open sub-paths", {Start(0, 0), Line(10, 0), Start(20, 0), Line(30, 0)}, true},
        {"no records", {}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(qknest::RecordsAreOpen(r.records.data(), r.records.size()), r.open);
    }
}

}  // namespace
