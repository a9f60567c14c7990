// Rewriting curve records with stretches cut out, and the style key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/clinic/shared_lines.h"

namespace {

using qkclinic::CurveInfoRecord;
using qkclinic::LineCut;
using qkclinic::RewriteCurve;

// Builds one record from its element type, point and flags. The helpers below fix the types: 0
// starts a sub-path, 1 ends a straight segment, 3 is a control point and 2 ends a curve segment.
CurveInfoRecord Rec(int type, double x, double y, int flags = 0) {
    CurveInfoRecord r;
    r.x = x;
    r.y = y;
    r.elementType = type;
    r.flags = flags;
    return r;
}
// Only a start record takes the closed flag 8. The checks below expect that bit to be clear on
// every rewritten piece.
CurveInfoRecord Start(double x, double y, bool closed = false) { return Rec(0, x, y, closed ? 8 : 0); }
CurveInfoRecord Line(double x, double y) { return Rec(1, x, y); }
CurveInfoRecord Control(double x, double y) { return Rec(3, x, y); }
CurveInfoRecord CurveEnd(double x, double y) { return Rec(2, x, y); }

// A record as the test expects it: type and point.
struct Want {
    int type;
    double x, y;
};

// A closed 10 by 10 square. Cut elements are numbered by the record that ends the segment, so
// element 2 is the side from (10,0) to (10,10).
const std::vector<CurveInfoRecord> kSquare = {Start(0, 0, true), Line(10, 0), Line(10, 10), Line(0, 10), Line(0, 0)};

TEST(SharedLines, RewriteCurveCutsStretchesIntoOpenPieces) {
    struct Case {
        const char* what;
        std::vector<CurveInfoRecord> in;
        std::vector<LineCut> cuts;
        std::vector<Want> out;
    };
    // Tracing the first case: element 1 runs from (0,0) to (10,0), and cutting t 0.3 to 0.6
    // removes x 3 to 6. That leaves a piece from (0,0) to (3,0) and a second from (6,0) through
    // (10,0) to (10,10). In the closed square, a cut inside side 1 makes the single piece start at
    // the cut's far end (6,0) and run round to its near end (4,0).
    const Case cases[] = {
        {"a cut in the middle of an open path's segment",
         {Start(0, 0), Line(10, 0), Line(10, 10)},
         {{0, 1, 0.3, 0.6}},
         {{0, 0, 0}, {1, 3, 0}, {0, 6, 0}, {1, 10, 0}, {1, 10, 10}}},
        {"cuts at both ends",
         {Start(0, 0), Line(10, 0)},
         {{0, 1, 0.0, 0.2}, {0, 1, 0.8, 1.0}},
         {{0, 2, 0}, {1, 8, 0}}},
        {"a closed path with one side cut opens after it",
         kSquare,
         {{0, 2, 0.0, 1.0}},
         {{0, 10, 10}, {1, 0, 10}, {1, 0, 0}, {1, 10, 0}}},
        {"a closed path cut inside a side runs round to the cut",
         kSquare,
         {{0, 1, 0.4, 0.6}},
         {{0, 6, 0}, {1, 10, 0}, {1, 10, 10}, {1, 0, 10}, {1, 0, 0}, {1, 4, 0}}},
        {"a fully cut path leaves nothing", {Start(0, 0), Line(10, 0)}, {{0, 1, 0.0, 1.0}}, {}},
        {"a piece shorter than the smallest is dropped", {Start(0, 0), Line(10, 0)}, {{0, 1, 0.0, 0.999995}}, {}},
        {"curve segments are copied whole",
         {Start(0, 0), Line(10, 0), Control(13, 0), Control(20, 7), CurveEnd(20, 10)},
         {{0, 1, 0.5, 1.0}},
         {{0, 0, 0}, {1, 5, 0}, {0, 10, 0}, {3, 13, 0}, {3, 20, 7}, {2, 20, 10}}},
        {"a sub-path without cuts stays as it was",
         {Start(0, 20), Line(5, 20), Start(0, 0), Line(10, 0)},
         {{0, 3, 0.0, 0.5}},
         {{0, 0, 20}, {1, 5, 20}, {0, 5, 0}, {1, 10, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the shortest piece kept. In the sixth case the leftover is 10 ×
        // 0.000005 = 0.00005, below 1e-4, so nothing is returned.
        const std::vector<CurveInfoRecord> out = RewriteCurve(c.in, c.cuts, 1e-4);
        ASSERT_EQ(out.size(), c.out.size());
        // Only the uncut sub-path case expects four records starting at y 20, and its first two
        // records keep their original flags.
        bool uncut = c.out.size() == 4 && c.out[0].y == 20;
        for (std::size_t k = 0; k < out.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(out[k].elementType, c.out[k].type);
            EXPECT_NEAR(out[k].x, c.out[k].x, 1e-12);
            EXPECT_NEAR(out[k].y, c.out[k].y, 1e-12);
            if (uncut && k < 2) continue;  // copied as they were
            // Every piece is an open sub-path; its records carry the piece flag.
            if (out[k].elementType == 0) {
                // Rewritten start records are expected to carry exactly 0x84, never the closed
                // bit.
                EXPECT_EQ(out[k].flags, 0x84);
            } else if (out[k].elementType != 3) {
                // Segment ends must have bit 4 set and bit 8 clear; control points (type 3) are
                // not checked.
                EXPECT_EQ(out[k].flags & 12, 4);
            }
        }
    }
}

// Shape b's element 4 runs from (10,10) to (10,0), lying on a's element 2 in the opposite
// direction. Shape c lies on the same side but has style 2, so only same-style shapes are
// compared.
TEST(SharedLines, TwoSquaresSharingASideCutTheLaterOnce) {
    // b's left side lies on a's right side, reversed; c has another style.
    qkclinic::CurveShape a{kSquare, 1};
    qkclinic::CurveShape b{{Start(10, 0, true), Line(20, 0), Line(20, 10), Line(10, 10), Line(10, 0)}, 1};
    qkclinic::CurveShape c{{Start(10, 0, true), Line(20, 0), Line(20, 10), Line(10, 10), Line(10, 0)}, 2};
    const qkclinic::SharedLineResult r = qkclinic::SolveSharedLines({a, b, c}, 0.01, 0.5);
    // Only b loses its left side to a; c, in another style, keeps its own.
    ASSERT_EQ(r.cuts.size(), 1u);
    EXPECT_EQ(r.cuts[0].shape, 1);
    EXPECT_EQ(r.cuts[0].element, 4);
    EXPECT_EQ(r.cuts[0].t0, 0.0);
    EXPECT_EQ(r.cuts[0].t1, 1.0);
    // Ten millimetres is shared. The straight length of 120 is the perimeters of all three
    // squares, c included.
    EXPECT_NEAR(r.sharedLength, 10.0, 1e-12);
    EXPECT_NEAR(r.straightLength, 120.0, 1e-12);
    ASSERT_EQ(r.raw.size(), 1u);
    // The one raw match names shape 0 (a) as the one that keeps the side, so the later shape is
    // the one cut.
    EXPECT_EQ(r.raw[0].keeper, 0);
}

// The key starts at 17 and mixes each value in as key * 31 + value. For an outline it mixes the
// width in thousandths, rounded half away from zero, then the type and the colour.
TEST(SharedLines, StyleKeyMixesInThirtyTwoBits) {
    qkclinic::OutlineStyleValues v;
    // With nothing switched on, no value is mixed in and the key stays 17.
    EXPECT_EQ(qkclinic::StyleKeyOf(v), 17);
    v.hasOutline = true;
    v.width = 0.2;  // 200
    v.type = 1;
    v.color = 255;
    const std::int32_t outline = ((17 * 31 + 200) * 31 + 1) * 31 + 255;
    EXPECT_EQ(qkclinic::StyleKeyOf(v), outline);
    // -0.0025 gives -2.5 thousandths, which rounds away from zero to -3.
    v.width = -0.0025;  // half away from zero: -3
    EXPECT_EQ(qkclinic::StyleKeyOf(v), ((17 * 31 - 3) * 31 + 1) * 31 + 255);
    // A width whose thousandths do not fit in 32 bits is mixed in as 0.
    v.width = 1e300;  // does not fit: 0
    EXPECT_EQ(qkclinic::StyleKeyOf(v), ((17 * 31 + 0) * 31 + 1) * 31 + 255);
    v.width = 0.2;
    v.withFill = true;
    v.fillType = 1;
    v.fillColor = 0x10000;
    // Wraps as 32-bit arithmetic does.
    const std::uint32_t filled = (static_cast<std::uint32_t>(outline) * 31u + 1u) * 31u + 0x10000u;
    EXPECT_EQ(qkclinic::StyleKeyOf(v), static_cast<std::int32_t>(filled));
    v.fillType = 0;  // no fill: its colour takes no part
    // A fill type of 0 still contributes its multiply by 31, adding 0, but the fill colour is left
    // out.
    EXPECT_EQ(qkclinic::StyleKeyOf(v), static_cast<std::int32_t>(static_cast<std::uint32_t>(outline) * 31u));
}

}  // namespace
