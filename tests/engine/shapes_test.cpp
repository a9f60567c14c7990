/*
 * Tests how shapes are keyed and interned: ShapeHash, the ShapeRecord that InternShape builds and
 * stores in the job, AddPartInstance's bookkeeping, and the PrincipalAngle and HausdorffDeviation
 * helpers. InternShape moves the rings to the origin, cleans them, hashes them to a key and keeps
 * one record per key. A second call with a matching key returns the stored record unchanged, and
 * input with no vertices or with non-finite coordinates gives key 0 and no record. Local helpers
 * check the record's convex pieces by coverage, area and orientation. Independent references
 * recompute the hash byte by byte and the deviation by dense sampling.
 */
#include "engine/shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/decompose.h"
#include "engine/portable/geometry.h"
#include "tests/support/engine_jobs.h"

using namespace qne;
using qktest::Comb;
using qktest::Rect;
using qktest::RegularPolygon;
using qktest::Reversed;
using qktest::ScopedJob;

namespace {

// If the key has no record, the lookup records a test failure and returns a static empty record,
// so the calling test can go on without dereferencing null.
const ShapeRecord& Interned(NestJob& job, const std::vector<Ring>& rings,
                            uint64_t* keyOut = nullptr) {
    const uint64_t key = InternShape(job, rings, 120, false);
    if (keyOut) *keyOut = key;
    const ShapeRecord* rec = job.FindShape(key);
    static const ShapeRecord none;
    EXPECT_NE(rec, nullptr) << "key " << key << " has no record";
    return rec ? *rec : none;
}

Ring Moved(const Ring& r, double dx, double dy) {
    Ring out;
    for (const Vertex& v : r) out.push_back({v.x + dx, v.y + dy});
    return out;
}

// Strictly inside a counter-clockwise convex ring.
bool ConvexCovers(const Ring& piece, Vertex p) {
    const size_t n = piece.size();
    if (n < 3) return false;
    for (size_t i = 0; i < n; ++i)
        if (Cross(piece[(i + 1) % n] - piece[i], p - piece[i]) <= 1e-9) return false;
    return true;
}

bool AnyPieceCovers(const ShapeRecord& rec, Vertex p) {
    for (const Ring& piece : rec.pieces)
        if (ConvexCovers(piece, p)) return true;
    return false;
}

// The pieces are counter-clockwise, so their signed areas are positive and the sum is the covered
// area.
double PiecesArea(const ShapeRecord& rec) {
    double a = 0;
    for (const Ring& piece : rec.pieces) a += SignedArea(piece);
    return a;
}

// Every piece convex and counter-clockwise with at least three vertices.
void ExpectValidPieces(const std::vector<Ring>& pieces) {
    for (const Ring& piece : pieces) {
        ASSERT_GE(piece.size(), 3u);
        EXPECT_GT(SignedArea(piece), 0.0);
        const size_t n = piece.size();
        // A cross product down to -1e-9 is allowed, so collinear vertices along an edge do not
        // fail the convexity check.
        for (size_t i = 0; i < n; ++i)
            EXPECT_GE(Cross(piece[(i + 1) % n] - piece[i], piece[(i + 2) % n] - piece[(i + 1) % n]),
                      -1e-9);
    }
}

// Byte-by-byte reference of the geometry key.
uint64_t ReferenceHash(const std::vector<Ring>& rings) {
    // The ring count, each ring's size and each coordinate are written as 8 little-endian bytes. A
    // coordinate is first scaled by 10000 and rounded with llround, so x = 1.23456 becomes 12346.
    // Negative values wrap into uint64_t.
    std::vector<uint8_t> bytes;
    auto put = [&](uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(rings.size());
    for (const Ring& r : rings) {
        put(r.size());
        for (const Vertex& v : r) {
            put(static_cast<uint64_t>(std::llround(v.x * 10000)));
            put(static_cast<uint64_t>(std::llround(v.y * 10000)));
        }
    }
    // Each byte is XORed into the running value before the multiply. The result must match
    // ShapeHash exactly, so the byte order and the rounding here define the key.
    uint64_t h = 0x14650fb0739d0383ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

// ---- ShapeHash -------------------------------------------------------------

TEST(ShapeHash, MatchesByteReference) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coord(-500, 500);
    // Covers no rings, one empty ring, a trailing empty ring, and a two-vertex ring whose values
    // lie on or near the 0.0001 grid.
    const std::vector<std::vector<Ring>> fixed{
        {},
        {{}},
        {Rect(0, 0, 10, 10)},
        {Rect(0, 0, 10, 10), Reversed(Rect(3, 3, 7, 7)), {}},
        {{{-1.23456, 7.5}, {0.00025, -0.00035}}},
    };
    for (const auto& rings : fixed) EXPECT_EQ(ShapeHash(rings), ReferenceHash(rings));
    for (int t = 0; t < 50; ++t) {
        // One to three rings of zero to eight vertices each, so empty and very short rings are
        // hashed as well.
        std::vector<Ring> rings(1 + rng() % 3);
        for (Ring& r : rings)
            for (int i = 0, n = static_cast<int>(rng() % 9); i < n; ++i)
                r.push_back({coord(rng), coord(rng)});
        EXPECT_EQ(ShapeHash(rings), ReferenceHash(rings)) << "case " << t;
    }
}

TEST(ShapeHash, RoundsHalvesAwayFromZeroOnTheGrid) {
    // 0.00025 and -0.00025 lie exactly half-way between grid steps.
    auto key = [](double x) { return ShapeHash({{{x, 0}}}); };
    // Scaled by 10000, 0.00025 gives 2.5, which llround takes away from zero to 3, the same as
    // 0.0003. Likewise -2.5 goes to -3.
    EXPECT_EQ(key(0.00025), key(0.0003));
    EXPECT_NE(key(0.00025), key(0.0002));
    EXPECT_EQ(key(-0.00025), key(-0.0003));
    EXPECT_NE(key(-0.00025), key(-0.0002));
    // 1.00004 scales to 10000.4 and rounds to 10000, the same as 1.0. 1.00006 scales to 10000.6
    // and rounds to 10001.
    EXPECT_EQ(key(1.00004), key(1.0));
    EXPECT_NE(key(1.00006), key(1.0));
}

TEST(ShapeHash, DependsOnRingOrderAndStartVertex) {
    const Ring a = Rect(0, 0, 10, 10), b = Rect(2, 2, 4, 4);
    EXPECT_NE(ShapeHash({a, b}), ShapeHash({b, a}));
    const Ring rotated{a[1], a[2], a[3], a[0]};
    EXPECT_NE(ShapeHash({a}), ShapeHash({rotated}));
    // An extra empty ring still changes the ring count that is hashed.
    EXPECT_NE(ShapeHash({a}), ShapeHash({a, {}}));
}

// ---- InternShape: keys and sharing ---------------------------------------

TEST(InternShape, KeyIgnoresWholeMovesAndSubGridJitter) {
    ScopedJob job;
    const Ring outline{{0, 0}, {40, 0}, {40, 15}, {25, 15}, {25, 30}, {0, 30}};
    const Ring hole = Reversed(Rect(5, 5, 10, 10));
    const uint64_t key = InternShape(*job, {outline, hole}, 120, false);
    ASSERT_NE(key, 0u);
    // The offsets include large ones, so the move to the origin has to cancel them exactly on the
    // grid.
    for (auto [dx, dy] :
         {std::pair{1.0, 0.0}, {-7.0, 12.0}, {1000.0, -3000.0}, {123456.0, 654321.0}})
        EXPECT_EQ(InternShape(*job, {Moved(outline, dx, dy), Moved(hole, dx, dy)}, 120, false), key)
            << dx << "," << dy;

    std::mt19937 rng(11);
    // The jitter is about a thousand times smaller than the 0.0001 grid step, so rounding absorbs
    // it.
    std::uniform_real_distribution<double> jitter(-1e-7, 1e-7);
    for (int t = 0; t < 20; ++t) {
        std::vector<Ring> rings{outline, hole};
        for (Ring& r : rings)
            for (Vertex& v : r) v = {v.x + 50 + jitter(rng), v.y - 20 + jitter(rng)};
        EXPECT_EQ(InternShape(*job, rings, 120, false), key) << "try " << t;
    }
    // Every call above found the first record; none of them added a new one.
    EXPECT_EQ(job->shapes.size(), 1u);
}

TEST(InternShape, RecordIsNormalisedAndCleaned) {
    ScopedJob job;
    // Repeated vertices and a closing repeat of the first vertex.
    const Ring input{{100, 50}, {110, 50}, {110, 50}, {110, 60}, {100, 60}, {100, 50}};
    uint64_t key = 0;
    const ShapeRecord& rec = Interned(*job, {input}, &key);
    ASSERT_EQ(rec.rings.size(), 1u);
    // The cleaned ring drops the repeated vertex and the closing copy of the first, leaving 4
    // vertices.
    EXPECT_EQ(rec.rings[0].size(), 4u);
    EXPECT_EQ(rec.points.size(), input.size());  // duplicates kept
    // Points are moved like the rings, so the input vertex (110, 60), at index 3, becomes (10,
    // 10).
    EXPECT_DOUBLE_EQ(rec.points[0].x, 0.0);
    EXPECT_DOUBLE_EQ(rec.points[3].y, 10.0);
    // The key is the hash of the cleaned ring at the origin, not of the raw input.
    EXPECT_EQ(key, ShapeHash({Rect(0, 0, 10, 10)}));
    EXPECT_NEAR(rec.netArea, 100.0, 1e-9);
    EXPECT_NEAR(SignedArea(rec.hull), 100.0, 1e-9);
    ExpectValidPieces(rec.pieces);
    EXPECT_NEAR(PiecesArea(rec), 100.0, 1e-9);
}

TEST(InternShape, AnotherStartVertexGivesAnotherKey) {
    ScopedJob job;
    const Ring a{{0, 0}, {10, 0}, {10, 5}, {0, 5}};
    const Ring b{{10, 0}, {10, 5}, {0, 5}, {0, 0}};
    // The ring is not rotated to a fixed start vertex, so the same rectangle listed from another
    // corner becomes a second record.
    const uint64_t ka = InternShape(*job, {a}, 120, false);
    const uint64_t kb = InternShape(*job, {b}, 120, false);
    EXPECT_NE(ka, 0u);
    EXPECT_NE(kb, 0u);
    EXPECT_NE(ka, kb);
    EXPECT_EQ(job->shapes.size(), 2u);
}

TEST(InternShape, NoVerticesGivesNoShape) {
    ScopedJob job;
    EXPECT_EQ(InternShape(*job, {}, 120, false), 0u);
    EXPECT_EQ(InternShape(*job, {{}, {}}, 120, false), 0u);
    // The container path also refuses input with no vertices.
    EXPECT_EQ(InternShape(*job, {{}}, 4096, true), 0u);
    EXPECT_TRUE(job->shapes.empty());
}

TEST(InternShape, NonFiniteCoordinatesGiveNoShape) {
    ScopedJob job;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(InternShape(*job, {{{0, 0}, {10, 0}, {nan, 5}}}, 120, false), 0u);
    EXPECT_EQ(InternShape(*job, {{{0, 0}, {inf, 0}, {5, 5}}}, 120, false), 0u);
    // One non-finite vertex in any ring rejects the whole shape, even on the container path.
    EXPECT_EQ(InternShape(*job, {Rect(0, 0, 1, 1), {{-inf, nan}}}, 4096, true), 0u);
    EXPECT_TRUE(job->shapes.empty());
}

TEST(InternShape, RecordKeepsTheOptionsItWasBuiltWith) {
    ScopedJob job;
    const std::vector<Ring> holed{Rect(0, 0, 10, 10), Reversed(Rect(3, 3, 7, 7))};
    uint64_t first = 0;
    const ShapeRecord& rec = Interned(*job, holed, &first);
    const size_t pieces = rec.pieces.size();
    EXPECT_TRUE(AnyPieceCovers(rec, {5, 5}));
    // Changing the options after interning does not rebuild the record. The hole's centre (5, 5)
    // stays covered, as it was when the record was built without holes.
    job->options.useHoles = 1;
    job->quality = 2;
    EXPECT_EQ(InternShape(*job, holed, 120, false), first);
    EXPECT_EQ(job->shapes.size(), 1u);
    EXPECT_EQ(rec.pieces.size(), pieces);
    EXPECT_TRUE(AnyPieceCovers(rec, {5, 5}));
}

// ---- AddPartInstance -----------------------------------------------------

TEST(AddPartInstance, CopiesShareOneRecord) {
    ScopedJob job;
    // The L has a net area of 30 * 10 + 10 * 20 = 500. Its hull cuts off the corner triangle,
    // giving an area of 900 - 200 = 700, and sizeKey takes the larger of the two.
    const Ring l{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}};
    // The return value is the new part's index in job->parts, not its partId.
    EXPECT_EQ(AddPartInstance(*job, 7, {l}), 0);
    EXPECT_EQ(AddPartInstance(*job, 8, {Moved(l, 200, 300)}), 1);
    ASSERT_EQ(job->parts.size(), 2u);
    EXPECT_EQ(job->shapes.size(), 1u);
    EXPECT_EQ(job->parts[0].shapeKey, job->parts[1].shapeKey);
    // Each new part is queued as pending, and its placement starts unplaced, on sheet -1, at the
    // origin with no rotation.
    EXPECT_EQ(job->pending, (std::vector<int>{0, 1}));
    ASSERT_EQ(job->placements.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const PartInstance& p = job->parts[i];
        EXPECT_EQ(p.partId, 7 + i);
        EXPECT_NEAR(p.netArea, 500.0, 1e-9);
        EXPECT_NEAR(p.sizeKey, 30 * 30 - 20 * 20 / 2.0, 1e-9);  // the hull beats the net area
        const PartPlacement& pl = job->placements[i];
        EXPECT_EQ(pl.partId, 7 + i);
        EXPECT_EQ(pl.x, 0.0);
        EXPECT_EQ(pl.y, 0.0);
        EXPECT_EQ(pl.angle, 0.0);
        EXPECT_EQ(pl.mirrored, 0);
        EXPECT_EQ(pl.sheet, -1);
        EXPECT_EQ(pl.placed, 0);
    }
}

TEST(AddPartInstance, NoShapeAddsNothing) {
    ScopedJob job;
    ASSERT_EQ(AddPartInstance(*job, 1, {Rect(0, 0, 5, 5)}), 0);
    for (const std::vector<Ring>& rings : std::vector<std::vector<Ring>>{{}, {{}}, {{}, {}, {}}}) {
        // A rejected part returns -1 and leaves every list in the job as it was. The next good
        // part therefore gets index 1.
        EXPECT_EQ(AddPartInstance(*job, 2, rings), -1);
        EXPECT_EQ(job->parts.size(), 1u);
        EXPECT_EQ(job->pending.size(), 1u);
        EXPECT_EQ(job->placements.size(), 1u);
        EXPECT_EQ(job->shapes.size(), 1u);
    }
    EXPECT_EQ(AddPartInstance(*job, 3, {Rect(0, 0, 6, 5)}), 1);
}

// ---- Outline, holes and net area ----------------------------------------

TEST(InternShape, HoleJoinsOutlineOnlyWhenUsable) {
    // Side 10 with a centred hole of side 4, listed away from the origin and
    // with the hole in the same orientation as the outer ring.
    const std::vector<Ring> holed{Rect(100, 200, 110, 210), Rect(103, 203, 107, 207)};
    for (int useHoles : {0, 1}) {
        for (int quality : {0, 1, 2}) {
            for (double span : {0.0, 4.0, 5.0}) {
                // The hole's side is 4, so a minimum span of 0 or 4 lets it be used and 5 does
                // not. The hole is used only when useHoles is 1.
                SCOPED_TRACE(testing::Message() << "useHoles " << useHoles << " quality " << quality
                                                << " span " << span);
                ScopedJob job;
                job->options.useHoles = useHoles;
                job->quality = quality;
                job->holeMinSpan = span;
                const ShapeRecord& rec = Interned(*job, holed);
                // The net area is 100 - 16 in every case, even though the hole is listed in the
                // same orientation as the outline, so winding does not decide what is a hole.
                EXPECT_NEAR(rec.netArea, 84.0, 1e-9);
                ExpectValidPieces(rec.pieces);
                // Quality 0 builds no pieces and sets the deviation to 0, whatever the hole
                // settings.
                if (quality == 0) {
                    EXPECT_TRUE(rec.pieces.empty());
                    EXPECT_EQ(rec.deviation, 0.0);
                    continue;
                }
                const bool holeUsed = useHoles == 1 && span <= 4.0;
                ASSERT_FALSE(rec.pieces.empty());
                // The rings are moved to the origin, so (5, 5) is the hole's centre, while (2,
                // 0.5) and (9.5, 5) lie in the frame's wall.
                EXPECT_EQ(AnyPieceCovers(rec, {5, 5}), !holeUsed);
                EXPECT_TRUE(AnyPieceCovers(rec, {2, 0.5}));
                EXPECT_TRUE(AnyPieceCovers(rec, {9.5, 5}));
                EXPECT_NEAR(PiecesArea(rec), holeUsed ? 84.0 : 100.0, 1e-6);
            }
        }
    }
}

TEST(InternShape, HoleHoldingAnIslandIsNeverUsable) {
    ScopedJob job;
    job->options.useHoles = 1;
    job->quality = 2;
    const std::vector<Ring> rings{Rect(0, 0, 30, 30), Reversed(Rect(5, 5, 25, 25)),
                                  Rect(10, 10, 20, 20)};
    const ShapeRecord& rec = Interned(*job, rings);
    // Outline 900, hole 400 and island 100. The pieces still cover the full 900, because the hole
    // and the island together are treated as solid.
    EXPECT_NEAR(rec.netArea, 900.0 - 400.0 + 100.0, 1e-9);
    ASSERT_FALSE(rec.pieces.empty());
    EXPECT_TRUE(AnyPieceCovers(rec, {7, 7}));    // the hole counts as solid
    EXPECT_TRUE(AnyPieceCovers(rec, {15, 15}));  // and so does the island
    EXPECT_NEAR(PiecesArea(rec), 900.0, 1e-6);
}

TEST(InternShape, NetAreaCountsNestingDepth) {
    struct Case {
        std::vector<Ring> rings;
        double netArea;
    };
    // The rings alternate between adding and subtracting area by how deeply they nest, not by
    // their winding. Rect(5, 5, 9, 9) is counter-clockwise but counts as a hole. A shape with no
    // area is held at 1e-6. Two identical outlines are not nested in each other, so both add.
    const std::vector<Case> cases{
        {{Rect(0, 0, 10, 10)}, 100},
        {{Reversed(Rect(0, 0, 10, 10))}, 100},
        {{Rect(0, 0, 10, 10), Rect(20, 0, 25, 5)}, 125},  // two islands side by side
        {{Rect(0, 0, 10, 10), Reversed(Rect(1, 1, 3, 3)), Rect(5, 5, 9, 9)},
         100 - 4 - 16},  // two holes
        {{Rect(0, 0, 30, 30), Rect(5, 5, 25, 25), Rect(10, 10, 20, 20), Rect(12, 12, 18, 18)},
         900 - 400 + 100 - 36},
        {{{{0, 0}, {10, 0}, {20, 0}}}, 1e-6},             // no area at all
        {{Rect(0, 0, 10, 10), Rect(0, 0, 10, 10)}, 200},  // a ring is not inside its twin
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ScopedJob job;
        EXPECT_NEAR(Interned(*job, cases[i].rings).netArea, cases[i].netArea, 1e-9) << "case " << i;
    }
}

// ---- Simplification schedule ---------------------------------------------

TEST(InternShape, QualityZeroKeepsNoPieces) {
    // 360 sides of radius 50 give an area close to that of the circle, about 7854.
    const std::vector<Ring> circle{RegularPolygon(360, 50, 60, 60)};
    ScopedJob fine;
    const ShapeRecord& withPieces = Interned(*fine, circle);
    EXPECT_FALSE(withPieces.pieces.empty());
    EXPECT_GT(withPieces.deviation, 0.0);
    // The default settings keep pieces, with a deviation of at most 2.
    EXPECT_LE(withPieces.deviation, 2.0);

    ScopedJob coarse;
    coarse->quality = 0;
    const ShapeRecord& rec = Interned(*coarse, circle);
    EXPECT_TRUE(rec.pieces.empty());
    EXPECT_EQ(rec.deviation, 0.0);
    EXPECT_GE(rec.hull.size(), 3u);
    EXPECT_GT(rec.netArea, 7800.0);
}

TEST(InternShape, SmallPartStopsAfterFirstTry) {
    // Twelve teeth deeper than the first tolerance: the first try cuts more
    // pieces than the target of 10, a second one would smooth the teeth away.
    const Ring small = Comb(7.5, 7.5, 7.25, 12, 0.3, 0.3);
    const std::vector<Ring> first = DecomposePartConvex({SimplifyRing(small, 0.15)}, 1e-9, 120);
    const std::vector<Ring> second = DecomposePartConvex({SimplifyRing(small, 0.3)}, 1e-9, 120);
    ASSERT_GT(first.size(), 10u);
    ASSERT_LT(second.size(), first.size());
    ScopedJob job;
    const ShapeRecord& rec = Interned(*job, {small});
    EXPECT_EQ(rec.pieces.size(), first.size());
    // Equal piece counts and a deviation measured at the first tolerance of 0.15 show that the
    // record kept the first try.
    EXPECT_NEAR(rec.deviation, HausdorffDeviation({small}, {SimplifyRing(small, 0.15)}), 1e-12);

    // The same teeth on a taller block raise the cap to 0.4: the second try runs.
    const Ring tall = Comb(7.5, 20, 19.75, 12, 0.3, 0.3);
    const std::vector<Ring> tallSecond = DecomposePartConvex({SimplifyRing(tall, 0.3)}, 1e-9, 120);
    ASSERT_FALSE(tallSecond.empty());
    ScopedJob job2;
    const ShapeRecord& tallRec = Interned(*job2, {tall});
    EXPECT_EQ(tallRec.pieces.size(), tallSecond.size());
    // Here the deviation matches the 0.3 simplification, so the record comes from the second try.
    EXPECT_NEAR(tallRec.deviation, HausdorffDeviation({tall}, {SimplifyRing(tall, 0.3)}), 1e-12);
}

TEST(InternShape, ContainerKeepsFirstDecomposition) {
    // A frame around a free-form opening: the container takes every ring
    // and stops at the first tolerance that gives pieces.
    ScopedJob job;
    const std::vector<Ring> rings{Rect(0, 0, 100, 100), RegularPolygon(40, 30, 50, 50)};
    const uint64_t key = InternShape(*job, rings, 4096, true);
    ASSERT_NE(key, 0u);
    const ShapeRecord& rec = *job->FindShape(key);
    ASSERT_FALSE(rec.pieces.empty());
    ExpectValidPieces(rec.pieces);
    std::vector<Ring> simplified;
    // Every ring is simplified at 0.15 and cut into slabs, and the piece count must equal that
    // first decomposition.
    for (const Ring& r : rec.rings) simplified.push_back(SimplifyRing(r, 0.15));
    EXPECT_EQ(rec.pieces.size(), DecomposeSlabs(simplified, 1e-9).size());
    // The point (50, 50) lies in the opening, which must stay uncovered. (5, 5) lies in the frame.
    EXPECT_FALSE(AnyPieceCovers(rec, {50, 50}));
    EXPECT_TRUE(AnyPieceCovers(rec, {5, 5}));
}

// ---- Mirror symmetry and principal angle --------------------------------

TEST(InternShape, MirrorSymmetry) {
    struct Case {
        Ring ring;
        bool symmetric;
    };
    const std::vector<Case> cases{
        {{{0, 0}, {10, 0}, {5, 8}}, true},                // isosceles, apex above the base's middle
        {{{0, 0}, {10, 0}, {0, 6}}, false},               // right angle at the lower left
        {{{3, 1}, {13, 1}, {8, 9}}, true},                // moved
        {{{0, 0}, {10, 0}, {10.0004, 5}, {0, 5}}, true},  // off by less than the 0.001 grid
        {{{0, 0}, {10, 0}, {10.002, 5}, {0, 5}}, false},
        {{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}, false},  // an L
        {{{0, 0}, {5, 0}, {5, 5}, {0, 5}}, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ScopedJob job;
        EXPECT_EQ(Interned(*job, {cases[i].ring}).mirrorSymmetric, cases[i].symmetric)
            << "case " << i;
    }
}

TEST(PrincipalAngle, KnownRings) {
    const Ring square = Rect(0, 0, 10, 10);
    const Ring rect = Rect(0, 0, 30, 10);
    // The result is the angle that turns the ring back into alignment with the axes, folded into
    // [0, 90). Rotated by 30, the square gives -30 + 90 = 60. Rotated by 100, the rectangle gives
    // -100 + 180 = 80.
    EXPECT_NEAR(PrincipalAngle(RotateRing(square, 30)), 60.0, 1e-9);
    EXPECT_NEAR(PrincipalAngle(RotateRing(rect, -20)), 20.0, 1e-9);
    EXPECT_NEAR(PrincipalAngle(RotateRing(rect, 100)), 80.0, 1e-9);
    EXPECT_EQ(PrincipalAngle(rect), 0.0);
    EXPECT_EQ(PrincipalAngle(Reversed(rect)), 0.0);
    // Too few points, or edges too short to use, give 0.
    EXPECT_EQ(PrincipalAngle({{0, 0}, {5, 5}}), 0.0);
    EXPECT_EQ(PrincipalAngle({}), 0.0);
    EXPECT_EQ(PrincipalAngle({{1, 1}, {1, 1}, {1, 1}}), 0.0);  // no edge long enough
    // A hair below zero folds to 0, not to 90.
    const double a = PrincipalAngle(RotateRing(rect, 1e-16));
    EXPECT_GE(a, 0.0);
    EXPECT_LT(a, 90.0);

    ScopedJob job;
    // The record stores the same principal angle that the free function returns.
    EXPECT_NEAR(Interned(*job, {RotateRing(square, 30)}).principalAngle, 60.0, 1e-9);
}

TEST(PrincipalAngle, BeatsEverySampledRotation) {
    // The minimum-area rectangle of a convex ring lies along one of its
    // edges, so no sampled angle may find a smaller box.
    auto boxArea = [](const Ring& r, double deg) {
        const Box b = BoundingBox(RotateRing(r, deg));
        return (b.maxX - b.minX) * (b.maxY - b.minY);
    };
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> coord(-50, 50);
    for (int t = 0; t < 40; ++t) {
        std::vector<Vertex> pts;
        // Three to fourteen random points; HullOrBox turns them into a convex ring.
        for (int i = 0; i < 3 + static_cast<int>(rng() % 12); ++i)
            pts.push_back({coord(rng), coord(rng)});
        const Ring hull = HullOrBox(pts);
        const double a = PrincipalAngle(hull);
        ASSERT_GE(a, 0.0);
        ASSERT_LT(a, 90.0);
        const double best = boxArea(hull, a);
        // Angles from 0 to 89.9 degrees in steps of 0.1. The relative tolerance allows for
        // rounding in the box areas.
        for (int s = 0; s < 900; ++s)
            ASSERT_LE(best, boxArea(hull, s * 0.1) + 1e-7 * (1 + best))
                << "case " << t << " angle " << s * 0.1;
    }
}

// ---- HausdorffDeviation --------------------------------------------------

TEST(HausdorffDeviation, OneSidedDistanceToNearestEdge) {
    const Ring square = Rect(0, 0, 10, 10);
    const Ring roof{{0, 0}, {10, 0}, {10, 10}, {5, 12}, {0, 10}};
    // The roof's apex (5, 12) is 2 from the square's top edge at y 10. The measurement is
    // one-sided: it runs from the first argument's vertices to the second argument's edges.
    EXPECT_NEAR(HausdorffDeviation({roof}, {square}), 2.0, 1e-12);
    EXPECT_EQ(HausdorffDeviation({square}, {roof}), 0.0);  // every vertex lies on the other ring
    // Projections are clamped to the edge: the nearest point is an end vertex.
    EXPECT_NEAR(HausdorffDeviation({{{-3, 4}}}, {{{0, 0}, {10, 0}}}), 5.0, 1e-12);
    // A degenerate edge counts as its start vertex.
    EXPECT_NEAR(HausdorffDeviation({{{3, 4}}}, {{{0, 0}, {0, 0}}}), 5.0, 1e-12);
    // The largest over all rings; rings beyond the shorter list and
    // simplified rings of fewer than two vertices are not measured.
    EXPECT_NEAR(HausdorffDeviation({square, roof, {{100, 100}}}, {square, square}), 2.0, 1e-12);
    // A second ring of a single vertex has no edge, so nothing is measured.
    EXPECT_EQ(HausdorffDeviation({roof}, {{{5, 5}}}), 0.0);
    EXPECT_EQ(HausdorffDeviation({}, {square}), 0.0);
}

TEST(HausdorffDeviation, MatchesDenseSampling) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> coord(0, 20);
    for (int t = 0; t < 30; ++t) {
        Ring a, b;
        for (int i = 0; i < 6; ++i) a.push_back({coord(rng), coord(rng)});
        for (int i = 0; i < 2 + static_cast<int>(rng() % 5); ++i)
            b.push_back({coord(rng), coord(rng)});
        // Reference: each vertex of a against densely sampled points of b's edges.
        double worst = 0;
        for (const Vertex& p : a) {
            double nearest = 1e300;
            for (size_t j = 0; j < b.size(); ++j) {
                const Vertex s = b[j], e = b[(j + 1) % b.size()];
                // Sampling 2001 points along each edge gives an upper bound on the true distance.
                // The longest possible edge here is about 28.3, so the sampling error is at most
                // about 0.007, inside the 0.02 allowed below.
                for (int k = 0; k <= 2000; ++k) {
                    const double u = k / 2000.0;
                    nearest = std::min(nearest, std::hypot(p.x - (s.x + u * (e.x - s.x)),
                                                           p.y - (s.y + u * (e.y - s.y))));
                }
            }
            worst = std::max(worst, nearest);
        }
        const double d = HausdorffDeviation({a}, {b});
        EXPECT_LE(d, worst + 1e-12) << "case " << t;
        EXPECT_GE(d, worst - 0.02) << "case " << t;
    }
}

// ---- Degenerate input ----------------------------------------------------

TEST(InternShape, DegenerateRingsInternSafely) {
    const std::vector<std::vector<Ring>> cases{
        {{{0, 0}, {10, 0}, {0, 0}}},                         // needle
        {{{0, 0}, {10, 0}, {10, 1e-12}, {0, 0}}},            // hair-thin needle
        {{{3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}}},          // one repeated point
        {{{5, 5}}},                                          // one point
        {{{0, 0}, {4, 4}}},                                  // a segment
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},  // collinear, no area
        {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}},              // bow tie
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},  // traced twice
        {Rect(0, 0, 10, 10), {{5, 5}, {5, 5}}, {}},                                  // stray rings
        {Rect(0, 0, 10, 10), Rect(0, 0, 10, 10), Reversed(Rect(0, 0, 10, 10))},  // repeated outline
        {Rect(1e9, 1e9, 1e9 + 10, 1e9 + 10)},          // far from the origin
        {Rect(0, 0, 1e-7, 1e-7)},                      // smaller than the grid
        {{{0, 0}, {1e6, 0}, {1e6, 1e-3}, {0, 1e-3}}},  // a long sliver
    };
    for (int useHoles : {0, 1}) {
        for (int quality : {0, 1, 2}) {
            for (size_t i = 0; i < cases.size(); ++i) {
                SCOPED_TRACE(testing::Message()
                             << "case " << i << " useHoles " << useHoles << " quality " << quality);
                ScopedJob job;
                job->options.useHoles = useHoles;
                job->quality = quality;
                // Every degenerate input must still give a part, at index 0. The checks that
                // follow require a hull with at least three vertices and nonzero area, a net area
                // of at least 1e-6, a finite deviation, and an angle in [0, 90).
                const int index = AddPartInstance(*job, 1, cases[i]);
                ASSERT_EQ(index, 0);
                const ShapeRecord* rec = job->FindShape(job->parts[0].shapeKey);
                ASSERT_NE(rec, nullptr);
                EXPECT_GE(rec->hull.size(), 3u);
                EXPECT_GT(std::fabs(SignedArea(rec->hull)), 0.0);
                EXPECT_GE(rec->netArea, 1e-6);
                EXPECT_GE(rec->deviation, 0.0);
                EXPECT_TRUE(std::isfinite(rec->deviation));
                EXPECT_GE(rec->principalAngle, 0.0);
                EXPECT_LT(rec->principalAngle, 90.0);
                // Self-overlapping input may cut into pieces of either
                // orientation; the oriented shapes put them right.
                for (const Ring& piece : rec->pieces) {
                    EXPECT_GE(piece.size(), 3u);
                    for (const Vertex& v : piece)
                        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
                }
                // sizeKey never falls below the net area, even when the hull is only a fallback.
                EXPECT_GE(job->parts[0].sizeKey, job->parts[0].netArea);
                // The container path must cope as well.
                InternShape(*job, cases[i], 4096, true);
            }
        }
    }
}
