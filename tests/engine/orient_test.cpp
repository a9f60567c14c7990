/*
 * Checks the orientation layer of the nesting engine: how an angle and mirror flag fold into an
 * integer orientation key, which rotation angles each mode offers, how a shape record is turned,
 * mirrored and grown by clearance into an oriented shape, how those shapes are cached per
 * shape-and-key pair, and how RunParallelStep spreads items over threads. Most tests build a
 * NestJob through ScopedJob, fill it by InternShape or by PutRecord, then read results through
 * GetOrientedShape, which fills job->orientedShapes on first use. Entries stay until
 * ClearOrientedShapeCache, so a test that changes job settings must clear the cache first. The
 * thread tests rely on a per-thread worker flag that marked steps set for their items and that the
 * caller no longer carries once a step returns.
 */
#include "engine/orient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/portable/geometry.h"
#include "engine/shapes.h"
#include "tests/support/engine_jobs.h"

using namespace qne;
using qktest::Rect;
using qktest::RegularPolygon;
using qktest::ScopedJob;

namespace {

// Used only to turn an arc step into a tangent distance: pi/12 and pi/8 are half of a 30 and a 45
// degree step.
constexpr double kPi = 3.14159265358979323846;

// A hand-made record, so that the deviation and the piece count can be
// chosen freely.
uint64_t PutRecord(NestJob& job, uint64_t key, std::vector<Ring> pieces, double deviation,
                   double principalAngle = 0.0) {
    auto rec = std::make_unique<ShapeRecord>();
    // The flat point list joins every piece in order, so a record of two squares holds eight
    // points; the hull is built from it.
    for (const Ring& p : pieces) rec->points.insert(rec->points.end(), p.begin(), p.end());
    // Copied before pieces is moved into the record below; reversing the two steps would leave
    // rings empty.
    rec->rings = pieces;
    rec->hull = HullOrBox(rec->points);
    rec->pieces = std::move(pieces);
    rec->deviation = deviation;
    rec->principalAngle = principalAngle;
    // An existing entry under the same key is replaced, and the caller picks the key, so it need
    // not match what InternShape would return.
    job.shapes[key] = std::move(rec);
    return key;
}

// Box around every vertex of every grown piece, which is what the clearance tests measure; the
// hull and width/height play no part.
Box PiecesBox(const OrientedShape& s) {
    std::vector<Vertex> all;
    for (const Ring& p : s.pieces) all.insert(all.end(), p.begin(), p.end());
    return BoundingBox(all);
}

// Same vertices, whatever the start vertex.
bool SameVertexSet(const Ring& a, const Ring& b, double tol) {
    // Sizes must match; then each vertex of a must lie within tol of some vertex of b on both
    // axes, so start vertex and order do not matter.
    if (a.size() != b.size()) return false;
    for (const Vertex& p : a) {
        bool found = false;
        for (const Vertex& q : b)
            found = found || (std::fabs(p.x - q.x) < tol && std::fabs(p.y - q.y) < tol);
        if (!found) return false;
    }
    return true;
}

// Distance from p to the axis-parallel box (0 inside).
double DistanceToRect(Vertex p, double x0, double y0, double x1, double y1) {
    // Each axis contributes how far p lies beyond the nearer edge, or 0 between the edges; e.g. p
    // (12, 5) against the box 0..10 gives dx 2, dy 0, distance 2.
    const double dx = std::max({0.0, x0 - p.x, p.x - x1});
    const double dy = std::max({0.0, y0 - p.y, p.y - y1});
    return std::hypot(dx, dy);
}

// Requires at least three vertices, positive signed area (counter-clockwise) and no right turn at
// any vertex; cross products down to -1e-9 pass, so collinear vertices and rounding are accepted.
void ExpectConvexCcw(const Ring& r) {
    ASSERT_GE(r.size(), 3u);
    EXPECT_GT(SignedArea(r), 0.0);
    for (size_t i = 0, n = r.size(); i < n; ++i)
        EXPECT_GE(Cross(r[(i + 1) % n] - r[i], r[(i + 2) % n] - r[(i + 1) % n]), -1e-9);
}

}  // namespace

// ---- Keys and rotation sets ---------------------------------------------

TEST(OrientationKeyOf, RoundsAndFoldsAngles) {
    struct Case {
        double degrees;
        bool mirrored;
        int key;
    };
    // Expected keys are degrees times 100, rounded half away from zero, folded into 0..35999, plus
    // 36000 when mirrored: -90 gives -9000 + 36000 = 27000, 0.125 gives 12.5 then 13, -0.005 gives
    // -0.5 then -1 then 35999, 359.996 gives 36000 then 0, and -1e6 gives -1e8, whose remainder
    // mod 36000 is 8000.
    const std::vector<Case> cases{
        {0, false, 0},           {-90, false, 27000},    {360, false, 0},
        {90, true, 45000},       {0.125, false, 13},     {-0.125, false, 35987},
        {0.004, false, 0},       {359.996, false, 0},    {-360, true, 36000},
        {720.5, false, 50},      {-0.005, false, 35999}, {270, true, 63000},
        {123.456, false, 12346}, {-1e6, false, 8000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrientationKeyOf(c.degrees, c.mirrored), c.key)
            << c.degrees << (c.mirrored ? " mirrored" : "");
    // Round trip: splitting a key into angle and mirror flag and folding them back gives the same
    // key, over both halves up to 71999.
    for (int key : {0, 13, 9000, 35999, 36000, 45000, 71999}) {
        EXPECT_EQ(OrientationKeyOf(OrientationAngle(key), OrientationMirrored(key)), key);
    }
    // Angles no integer can hold still land in range.
    for (double wild : {1e300, -1e300, std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()}) {
        // Values past integer range, infinities and NaN must still give a mirrored key inside
        // 36000..71999.
        const int k = OrientationKeyOf(wild, true);
        EXPECT_GE(k, 36000);
        EXPECT_LT(k, 72000);
    }
}

TEST(RotationSet, ForMode) {
    using V = std::vector<double>;
    EXPECT_EQ(RotationSetForMode(RotationMode::None), V{0});
    EXPECT_EQ(RotationSetForMode(RotationMode::ZeroNinety), (V{0, 90}));
    EXPECT_EQ(RotationSetForMode(RotationMode::ZeroOneEighty), (V{0, 180}));
    // Raw values cast to RotationMode, including ones outside the named members, fall back to the
    // four right angles.
    for (int mode : {0, 4, 5, 7, -1, 1000})
        EXPECT_EQ(RotationSetForMode(static_cast<RotationMode>(mode)), (V{0, 90, 180, 270})) << mode;
}

TEST(RotationSet, ForPartFollowsPrincipalAngleInModeFour) {
    using V = std::vector<double>;
    ScopedJob job;
    const Ring sq = Rect(0, 0, 10, 10);
    // Only the principal angle differs between records, so any difference between the sets below
    // comes from it alone.
    PutRecord(*job, 1, {sq}, 0, 30.0);
    PutRecord(*job, 2, {sq}, 0, 0.2);
    PutRecord(*job, 3, {sq}, 0, 89.9);
    PutRecord(*job, 4, {sq}, 0, 0.25);
    PutRecord(*job, 5, {sq}, 0, 89.75);
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::PrincipalAxes, 1), (V{30, 120, 210, 300}));
    // 0.2 and 89.9 lie less than 0.25 from a multiple of 90 and snap to plain right angles
    // starting at 0, while 0.25 and 89.75 are kept as given.
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::PrincipalAxes, 2), (V{0, 90, 180, 270}));
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::PrincipalAxes, 3), (V{0, 90, 180, 270}));
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::PrincipalAxes, 4), (V{0.25, 90.25, 180.25, 270.25}));
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::PrincipalAxes, 5), (V{89.75, 179.75, 269.75, 359.75}));
    // A shape key that was never stored falls back to the right angles instead of failing.
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::PrincipalAxes, 999), (V{0, 90, 180, 270}));  // not interned
    // Modes other than PrincipalAxes ignore the record's principal angle of 30.
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::ZeroNinety, 1), (V{0, 90}));
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::RightAngles, 1), (V{0, 90, 180, 270}));
    EXPECT_EQ(RotationSetForPart(*job, RotationMode::None, 1), V{0});
}

// ---- Oriented shapes -----------------------------------------------------

TEST(OrientedShape, WithoutClearancePiecesAreTheTurnedPieces) {
    ScopedJob job;  // gap 0
    // An L outline with a collinear vertex at (0, 20); it is not convex, so the record must hold
    // at least two convex pieces.
    const Ring l{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}, {0, 20}};
    // Moved by (5, 7) before interning; key 0 expects the record's own vertices with a box
    // starting at the origin, so the record must be stored moved to the origin.
    uint64_t key = InternShape(*job, {TranslateRing(l, 5, 7)}, 120, false);
    ASSERT_NE(key, 0u);
    const ShapeRecord& rec = *job->FindShape(key);
    ASSERT_GE(rec.pieces.size(), 2u);
    ASSERT_EQ(rec.deviation, 0.0);
    const double W = 30, H = 30;
    struct Case {
        int key;
        double w, h;
        Vertex (*map)(Vertex, double, double);
    };
    // Each map sends a record vertex to where the oriented shape should hold it, with the box
    // moved back to the origin: 9000 turns a quarter counter-clockwise, (x, y) to (H - y, x),
    // 18000 a half, 27000 three quarters; from 36000 on the vertex is first mirrored, (x, y) to (W
    // - x, y), then turned the same way.
    const std::vector<Case> cases{
        {0, W, H, [](Vertex v, double, double) { return v; }},
        {9000, H, W,
         [](Vertex v, double, double h) {
             return Vertex{h - v.y, v.x};
         }},
        {18000, W, H,
         [](Vertex v, double w, double h) {
             return Vertex{w - v.x, h - v.y};
         }},
        {27000, H, W,
         [](Vertex v, double w, double) {
             return Vertex{v.y, w - v.x};
         }},
        {36000, W, H,
         [](Vertex v, double w, double) {
             return Vertex{w - v.x, v.y};
         }},
        {45000, H, W,
         [](Vertex v, double w, double h) {
             return Vertex{h - v.y, w - v.x};
         }},
        {54000, W, H,
         [](Vertex v, double, double h) {
             return Vertex{v.x, h - v.y};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        const OrientedShape& s = GetOrientedShape(*job, key, c.key);
        EXPECT_NEAR(s.width, c.w, 1e-9);
        EXPECT_NEAR(s.height, c.h, 1e-9);
        ASSERT_EQ(s.pieces.size(), rec.pieces.size());
        for (size_t i = 0; i < s.pieces.size(); ++i) {
            ExpectConvexCcw(s.pieces[i]);
            Ring expected;
            for (const Vertex& v : rec.pieces[i]) expected.push_back(c.map(v, W, H));
            // Pieces keep the record's order; only the vertex set is compared, so a piece may
            // start at any vertex.
            EXPECT_TRUE(SameVertexSet(s.pieces[i], expected, 1e-9)) << "piece " << i;
        }
        const Box b = PiecesBox(s);
        EXPECT_NEAR(b.minX, 0.0, 1e-9);
        EXPECT_NEAR(b.minY, 0.0, 1e-9);
        std::vector<Vertex> all;
        for (const Ring& p : s.pieces) all.insert(all.end(), p.begin(), p.end());
        // The oriented hull must match the convex hull of all turned piece vertices.
        EXPECT_TRUE(SameVertexSet(s.hull, ConvexHull(all), 1e-12));
    }
}

TEST(OrientedShape, ClearanceGrowsSquareOnEverySide) {
    struct Case {
        const char* what;
        double gap;
        double deviation;
        bool withPieces;
        double r;
    };
    // Expected growth r is half the gap plus the record's deviation, e.g. gap 2 and deviation 0.5
    // give 1 + 0.5 = 1.5; when the record has no pieces the hull is grown instead and the
    // deviation is not added.
    const std::vector<Case> cases{
        {"gap only", 2.0, 0.0, true, 1.0},
        {"gap and deviation", 2.0, 0.5, true, 1.5},
        {"deviation without gap", 0.0, 0.25, true, 0.25},
        {"hull stands in, deviation ignored", 2.0, 0.5, false, 1.0},
    };
    for (const Case& c : cases) {
        // A square looks alike after a quarter turn with or without mirroring, so both keys share
        // one expected box.
        for (int okey : {9000, 45000}) {
            SCOPED_TRACE(testing::Message() << c.what << ", key " << okey);
            ScopedJob job(1000, 1000, 0, c.gap);
            const uint64_t key = PutRecord(*job, 42, {Rect(0, 0, 10, 10)}, c.deviation);
            if (!c.withPieces) job->shapes[key]->pieces.clear();
            const OrientedShape& s = GetOrientedShape(*job, key, okey);
            // Width and height stay those of the outline, 10, however far the pieces grow.
            EXPECT_NEAR(s.width, 10.0, 1e-9);
            EXPECT_NEAR(s.height, 10.0, 1e-9);
            ASSERT_EQ(s.pieces.size(), 1u);
            ExpectConvexCcw(s.pieces[0]);
            const Box b = PiecesBox(s);
            EXPECT_NEAR(b.minX, -c.r, 1e-9);
            EXPECT_NEAR(b.minY, -c.r, 1e-9);
            EXPECT_NEAR(b.maxX, 10 + c.r, 1e-9);
            EXPECT_NEAR(b.maxY, 10 + c.r, 1e-9);
        }
    }
    // An interned square: its real record, no deviation.
    ScopedJob job(1000, 1000, 0, 3.0);
    // Interned at (50, 50) but expected at the origin; gap 3 gives 1.5 on each side, so the box
    // runs from -1.5 to 11.5.
    const uint64_t key = InternShape(*job, {Rect(50, 50, 60, 60)}, 120, false);
    for (int okey : {9000, 45000}) {
        const Box b = PiecesBox(GetOrientedShape(*job, key, okey));
        EXPECT_NEAR(b.minX, -1.5, 1e-9);
        EXPECT_NEAR(b.maxY, 11.5, 1e-9);
    }
}

TEST(OrientedShape, ArcStepCoarsensAtSevenPieces) {
    // A square corner turns by a quarter; its arc vertices lie on tangents at
    // r / cos(step / 2) from the corner, which shows the step used.
    auto farthest = [](const OrientedShape& s) {
        // Largest distance from any grown vertex to its own square; piece i is compared with the
        // square at x = 20 i, relying on pieces keeping record order.
        double worst = 0;
        for (size_t i = 0; i < s.pieces.size(); ++i)
            for (const Vertex& v : s.pieces[i])
                worst = std::max(worst, DistanceToRect(v, 20.0 * i, 0, 20.0 * i + 10, 10));
        return worst;
    };
    auto squares = [](int n) {
        std::vector<Ring> r;
        for (int i = 0; i < n; ++i) r.push_back(Rect(20.0 * i, 0, 20.0 * i + 10, 10));
        return r;
    };
    const double r = 1.0;
    // With clearance r = 1, a 30 degree step puts arc vertices 1 / cos(15 degrees), about 1.035,
    // from the corner; a 45 degree step puts them 1 / cos(22.5 degrees), about 1.082, away.
    const double fine = r / std::cos(kPi / 12), coarse = r / std::cos(kPi / 8);
    for (int n : {1, 6, 7, 12}) {
        // Gap 2r gives clearance r on each side.
        ScopedJob job(1000, 1000, 0, 2 * r);
        const uint64_t key = PutRecord(*job, 5, squares(n), 0.0);
        const OrientedShape& s = GetOrientedShape(*job, key, 0);
        ASSERT_EQ(s.pieces.size(), static_cast<size_t>(n));
        // From seven pieces on the coarse step must show exactly; below that every vertex stays
        // within the fine bound.
        if (n >= 7)
            EXPECT_NEAR(farthest(s), coarse, 1e-9) << n << " pieces";
        else
            EXPECT_LE(farthest(s), fine + 1e-9) << n << " pieces";
        // Arc vertices lie beyond r because the polygon built on tangents encloses the true arc.
        EXPECT_GT(farthest(s), r);
    }
    // The container keeps the fine step whatever its piece count.
    ScopedJob job(1000, 1000, 0, 2 * r);
    const uint64_t key = PutRecord(*job, 5, squares(9), 0.0);
    // Marking this record as the container exempts it from coarsening even with nine pieces.
    job->containerKey = key;
    EXPECT_LE(farthest(GetOrientedShape(*job, key, 0)), fine + 1e-9);
}

TEST(OrientedShape, ContainerGrowsByRemainingMargin) {
    struct Case {
        double gap, margin, r;
    };
    // Expected growth is the larger of the margin and half the gap: gap 2 with margin 5 gives 5,
    // gap 2 with margin 0.5 gives 1, gap 4 with margin 2 gives 2.
    for (const Case& c : {Case{2, 5, 5}, Case{2, 0.5, 1}, Case{0, 3, 3}, Case{4, 2, 2}}) {
        ScopedJob job(1000, 1000, 0, c.gap);
        const uint64_t key = PutRecord(*job, 9, {Rect(0, 0, 10, 10)}, 0.0);
        job->containerKey = key;
        job->containerMargin = c.margin;
        const Box b = PiecesBox(GetOrientedShape(*job, key, 0));
        EXPECT_NEAR(b.minX, -c.r, 1e-9) << "gap " << c.gap << " margin " << c.margin;
        EXPECT_NEAR(b.maxX, 10 + c.r, 1e-9) << "gap " << c.gap << " margin " << c.margin;
        // Another shape of the same job gets the gap alone.
        const uint64_t other = PutRecord(*job, 10, {Rect(0, 0, 10, 10)}, 0.0);
        // Only the container's key gets the margin; a second shape in the same job grows by half
        // the gap.
        EXPECT_NEAR(PiecesBox(GetOrientedShape(*job, other, 0)).minX, -c.gap / 2, 1e-9);
    }
}

TEST(OrientedShape, TurnedOutlineSetsTheBox) {
    // Width and height come from the outline's vertices, not from the grown
    // pieces; the reference corner is the outline box's minimum.
    ScopedJob job(1000, 1000, 0, 4.0);
    // Interned with gap 4, so the clearance on each side is 2.
    const uint64_t key = InternShape(*job, {{{0, 0}, {40, 0}, {0, 10}}}, 120, false);
    const OrientedShape& s = GetOrientedShape(*job, key, OrientationKeyOf(45, false));
    // Reference outline turned by the same 45 degrees; only its box size is compared, so its
    // position does not matter.
    const Ring turned = RotateRing({{0, 0}, {40, 0}, {0, 10}}, 45);
    const Box tb = BoundingBox(turned);
    EXPECT_NEAR(s.width, tb.maxX - tb.minX, 1e-9);
    EXPECT_NEAR(s.height, tb.maxY - tb.minY, 1e-9);
    const Box pb = PiecesBox(s);
    EXPECT_LT(pb.minX, -1.99);  // grown by at least the clearance of 2
    EXPECT_LT(pb.minY, -1.99);
    // Grown pieces also reach past the outline box on the far side, showing that width excludes
    // the growth and that the box starts at the origin.
    EXPECT_GT(pb.maxX, s.width + 1.99);
    for (const Ring& p : s.pieces) ExpectConvexCcw(p);
    ExpectConvexCcw(s.hull);
}

TEST(OrientedShapeCache, BuildsOncePerKeyUntilCleared) {
    ScopedJob job(1000, 1000, 0, 2.0);
    const uint64_t a = InternShape(*job, {Rect(0, 0, 10, 20)}, 120, false);
    const uint64_t b = InternShape(*job, {RegularPolygon(7, 5)}, 120, false);
    // Pointers to cached entries are compared later, so entries must not move while more are
    // added.
    const OrientedShape* a0 = &GetOrientedShape(*job, a, 0);
    const OrientedShape* a90 = &GetOrientedShape(*job, a, 9000);
    const OrientedShape* b0 = &GetOrientedShape(*job, b, 0);
    EXPECT_NE(a0, a90);
    EXPECT_NE(a0, b0);
    EXPECT_EQ(&GetOrientedShape(*job, a, 0), a0);
    EXPECT_EQ(&GetOrientedShape(*job, a, 9000), a90);
    EXPECT_EQ(&GetOrientedShape(*job, b, 0), b0);
    // Three distinct shape-and-key pairs made three entries; the repeated calls added none.
    EXPECT_EQ(job->orientedShapes.Size(), 3u);
    // The 10 by 20 rectangle turned a quarter is 20 wide.
    EXPECT_NEAR(a90->width, 20.0, 1e-9);

    ClearOrientedShapeCache(*job);
    EXPECT_EQ(job->orientedShapes.Size(), 0u);
    // The new gap only takes effect because the cache was cleared; a cached entry would keep the
    // old clearance.
    job->gap = 0;
    const OrientedShape& fresh = GetOrientedShape(*job, a, 0);
    // With gap 0 the piece box starts at the origin, unlike the earlier 2.0 gap.
    EXPECT_NEAR(PiecesBox(fresh).minX, 0.0, 1e-9);  // built again with the new gap
    EXPECT_EQ(job->orientedShapes.Size(), 1u);
}

// A thread that loses the race to build a pair gets the entry stored first,
// which earlier callers may already hold.
TEST(OrientedShapeCache, InsertKeepsTheFirstEntryOfAPair) {
    qne::OrientedShapeCache cache;
    EXPECT_EQ(cache.Find(7, 9000), nullptr);
    auto first = std::make_unique<OrientedShape>();
    first->width = 1;
    // Insert returns a reference to the entry actually stored.
    const OrientedShape* stored = &cache.Insert(7, 9000, std::move(first));
    auto second = std::make_unique<OrientedShape>();
    second->width = 2;
    // A second insert for the same pair returns the first entry, whose width stays 1; the second
    // object is not stored.
    EXPECT_EQ(&cache.Insert(7, 9000, std::move(second)), stored);
    EXPECT_EQ(stored->width, 1);
    EXPECT_EQ(cache.Find(7, 9000), stored);
    // Both parts of the pair must match: a different key or a different shape id misses.
    EXPECT_EQ(cache.Find(7, 9001), nullptr);
    EXPECT_EQ(cache.Find(8, 9000), nullptr);
    EXPECT_EQ(cache.Size(), 1u);
}

TEST(OrientedShapeCache, UnknownShapeGetsSmallDefinedEntry) {
    ScopedJob job;
    // 12345 was never interned in this job.
    const OrientedShape& s = GetOrientedShape(*job, 12345, 9000);
    ASSERT_EQ(s.pieces.size(), 1u);
    ExpectConvexCcw(s.pieces[0]);
    // Width and height are zero, yet the entry still holds one convex counter-clockwise piece.
    EXPECT_EQ(s.width, 0.0);
    EXPECT_EQ(s.height, 0.0);
}

TEST(OrientedShapeCache, DegenerateShapesGiveValidPieces) {
    // Zero-area, single-point, collinear, self-crossing, doubly traced, and repeated or reversed
    // outlines; each must still intern to a nonzero key.
    const std::vector<std::vector<Ring>> cases{
        {{{0, 0}, {10, 0}, {0, 0}}},
        {{{3, 3}, {3, 3}, {3, 3}}},
        {{{5, 5}}},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}},
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}}},  // traced twice
        {Rect(0, 0, 10, 10), Rect(0, 0, 10, 10), qktest::Reversed(Rect(0, 0, 10, 10))},
    };
    for (double gap : {0.0, 1.0}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            ScopedJob job(1000, 1000, 0, gap);
            const uint64_t key = InternShape(*job, cases[i], 120, false);
            ASSERT_NE(key, 0u) << "case " << i;
            // Keys cover 0, 45 and 90 degrees, plus mirrored 0 and mirrored 315 degrees.
            for (int okey : {0, 4500, 9000, 36000, 67500}) {
                const OrientedShape& s = GetOrientedShape(*job, key, okey);
                EXPECT_FALSE(s.pieces.empty()) << "case " << i;
                for (const Ring& p : s.pieces) ExpectConvexCcw(p);
                ExpectConvexCcw(s.hull);
                EXPECT_GE(s.width, 0.0);
                EXPECT_GE(s.height, 0.0);
            }
        }
    }
}

// ---- Threads -------------------------------------------------------------

TEST(OrientedShapeConcurrency, EightCallersGetOneEntry) {
    ScopedJob job(1000, 1000, 0, 1.0);
    job->quality = 2;
    const uint64_t key = InternShape(
        *job, {RegularPolygon(240, 40, 50, 50), RegularPolygon(5, 10, 50, 50)}, 120, false);
    ASSERT_NE(key, 0u);
    constexpr int kThreads = 8;
    // Each round uses a new key: round times 30 degrees, mirrored on odd rounds, e.g. round 3
    // gives 9000 + 36000 = 45000; the twelve keys differ, so the cache grows by exactly one per
    // round.
    for (int round = 0; round < 12; ++round) {
        const OrientationKey okey = OrientationKeyOf(round * 30.0, round % 2 == 1);
        // The latch releases all eight threads together so they race to build the same entry.
        std::latch start(kThreads);
        std::vector<const OrientedShape*> got(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                got[t] = &GetOrientedShape(*job, key, okey);
            });
        }
        for (std::thread& th : threads) th.join();
        // Every thread must receive the one stored entry, whichever thread built it.
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(got[t], got[0]) << "round " << round << " thread " << t;
        EXPECT_EQ(job->orientedShapes.Size(), static_cast<size_t>(round + 1));
        // A later call on the main thread finds that same entry without building another.
        EXPECT_EQ(got[0], &GetOrientedShape(*job, key, okey));
    }
}

TEST(OrientedShapeConcurrency, ParallelStepBuildsSameEntriesAsOneThread) {
    const std::vector<std::vector<Ring>> shapes{
        {Rect(0, 0, 30, 10)},
        {RegularPolygon(60, 20)},
        {{{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}}},
    };
    auto build = [&](NestJob& job, std::vector<uint64_t>& keys) {
        for (const auto& s : shapes) keys.push_back(InternShape(job, s, 120, false));
    };
    // Two jobs with equal settings and shapes; one is filled from parallel items, the other from
    // this thread.
    ScopedJob serial(1000, 1000, 0, 1.5), parallel(1000, 1000, 0, 1.5);
    std::vector<uint64_t> ks, kp;
    build(*serial, ks);
    build(*parallel, kp);
    // Interning the same shapes in the same order gives the same keys in both jobs.
    ASSERT_EQ(ks, kp);
    constexpr size_t kItems = 240;
    std::vector<const OrientedShape*> got(kItems, nullptr);
    // Item i uses shape i % 3 and key ((i / 3) % 16) * 4500, the last eight keys mirrored; the 240
    // items hit each of the 48 pairs five times, e.g. item 100 uses shape 1 and key (33 % 16) *
    // 4500 = 4500.
    RunParallelStep(kItems, 2, true, [&](size_t i) {
        got[i] =
            &GetOrientedShape(*parallel, kp[i % kp.size()], static_cast<int>((i / 3) % 16) * 4500);
    });
    for (size_t i = 0; i < kItems; ++i) {
        const OrientedShape& ref =
            GetOrientedShape(*serial, ks[i % ks.size()], static_cast<int>((i / 3) % 16) * 4500);
        ASSERT_NE(got[i], nullptr);
        ASSERT_EQ(got[i]->pieces.size(), ref.pieces.size());
        for (size_t p = 0; p < ref.pieces.size(); ++p) {
            ASSERT_EQ(got[i]->pieces[p].size(), ref.pieces[p].size());
            for (size_t v = 0; v < ref.pieces[p].size(); ++v) {
                // Coordinates are compared exactly: a build on another thread must give
                // bit-identical results.
                EXPECT_EQ(got[i]->pieces[p][v].x, ref.pieces[p][v].x);
                EXPECT_EQ(got[i]->pieces[p][v].y, ref.pieces[p][v].y);
            }
        }
        EXPECT_EQ(got[i]->width, ref.width);
        EXPECT_EQ(got[i]->height, ref.height);
    }
    // Both caches end up holding the same set of pairs.
    EXPECT_EQ(parallel->orientedShapes.Keys(), serial->orientedShapes.Keys());
}

// Steps inside a ParallelStepScope use its kept helper thread, steps
// outside it start a task each: every behaviour below holds for both.
TEST(RunParallelStep, EveryItemRunsExactlyOnce) {
    for (bool kept : {false, true}) {
        // The optional lets a scope exist only when kept is true; it ends at the end of each outer
        // pass.
        std::optional<ParallelStepScope> scope;
        if (kept) scope.emplace();
        for (int threads : {1, 2, 8}) {
            for (bool mark : {true, false}) {
                // Counts 0 through 3 give fewer items than threads; with 0 the function must never
                // be called.
                for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{1000}}) {
                    SCOPED_TRACE(testing::Message() << "kept " << kept << " threads " << threads
                                                    << " mark " << mark << " count " << count);
                    std::vector<std::atomic<int>> hits(count);
                    std::atomic<int> flagged{0};
                    RunParallelStep(count, threads, mark, [&](size_t i) {
                        hits[i].fetch_add(1);
                        // With mark set, every item, including those run on the calling thread,
                        // must see the worker flag.
                        if (IsWorkerThread()) flagged.fetch_add(1);
                    });
                    for (size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i].load(), 1) << "item " << i;
                    EXPECT_EQ(flagged.load(), mark ? static_cast<int>(count) : 0);
                    // The caller no longer carries the flag after the step returns.
                    EXPECT_FALSE(IsWorkerThread());
                }
            }
        }
    }
}

namespace {

// Items 0 and 1 wait for each other, so a second thread must take one of
// them; the wait is bounded so that a broken step fails instead of hanging.
// The thread that was not the caller.
std::thread::id RendezvousStep() {
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    std::thread::id ids[2];
    bool bothSeen = true;
    // Two items on two threads; if both ran on one thread, the first would wait for an arrival
    // that never comes.
    RunParallelStep(2, 2, true, [&](size_t i) {
        std::unique_lock<std::mutex> lock(m);
        ids[i] = std::this_thread::get_id();
        ++arrived;
        cv.notify_all();
        // Each item records its thread, announces itself and waits up to 60 seconds for the other;
        // a timeout clears bothSeen.
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived == 2; }))
            bothSeen = false;
    });
    EXPECT_TRUE(bothSeen);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_FALSE(IsWorkerThread());
    // The two ids differ, so at most one is the caller; the other one is returned.
    return ids[0] == std::this_thread::get_id() ? ids[1] : ids[0];
}

}  // namespace

TEST(RunParallelStep, TwoThreadsShareTheItems) {
    // Without a scope the step must still find a second thread.
    RendezvousStep();
    // In a scope every step's second thread is the one kept helper, also
    // under a nested scope.
    ParallelStepScope scope;
    const std::thread::id helper = RendezvousStep();
    EXPECT_NE(helper, std::this_thread::get_id());
    // Later steps, and steps under a nested scope, reuse the same helper thread.
    EXPECT_EQ(RendezvousStep(), helper);
    ParallelStepScope inner;
    EXPECT_EQ(RendezvousStep(), helper);
}

TEST(RunParallelStep, ExceptionReachesCallerAfterWorkersFinish) {
    for (bool kept : {false, true}) {
        std::optional<ParallelStepScope> scope;
        if (kept) scope.emplace();
        for (int threads : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "kept " << kept << " threads " << threads);
            std::atomic<int> running{0};
            std::atomic<int> stillRunningAtThrow{-1};
            try {
                // Item 37 leaves the running count before throwing, so the count only tracks other
                // items still in flight.
                RunParallelStep(500, threads, true, [&](size_t i) {
                    running.fetch_add(1);
                    if (i == 37) {
                        running.fetch_sub(1);
                        throw std::runtime_error("item 37 failed");
                    }
                    volatile double sink = 0;
                    for (int k = 0; k < 200; ++k)
                        sink = sink + std::sqrt(static_cast<double>(k + i));
                    running.fetch_sub(1);
                });
                // Reached only if RunParallelStep returned normally.
                ADD_FAILURE() << "no exception arrived";
            } catch (const std::runtime_error& e) {
                stillRunningAtThrow = running.load();
                EXPECT_EQ(std::string(e.what()), "item 37 failed");
            }
            // Zero running items when the caller catches means the step waited for every other
            // running item before rethrowing.
            EXPECT_EQ(stillRunningAtThrow.load(), 0);
            EXPECT_FALSE(IsWorkerThread());
            // The next step works as usual.
            std::atomic<int> n{0};
            // A failed step must leave the workers and the flag usable for the next one.
            RunParallelStep(10, threads, true, [&](size_t) { n.fetch_add(1); });
            EXPECT_EQ(n.load(), 10);
        }
        // Every item failing still yields exactly one exception.
        EXPECT_THROW(RunParallelStep(64, 2, false, [](size_t) { throw std::logic_error("all"); }),
                     std::logic_error);
        EXPECT_FALSE(IsWorkerThread());
    }
}

TEST(RunParallelStep, WorkerRunsNestedStepsItself) {
    for (bool kept : {false, true}) {
        SCOPED_TRACE(testing::Message() << "kept " << kept);
        std::optional<ParallelStepScope> scope;
        if (kept) scope.emplace();
        std::atomic<int> foreign{0}, nestedItems{0}, flagLost{0};
        RunParallelStep(8, 2, true, [&](size_t) {
            const std::thread::id me = std::this_thread::get_id();
            // A nested step started from a marked item runs on that same thread; foreign counts
            // nested items that ran anywhere else.
            RunParallelStep(16, 2, true, [&](size_t) {
                nestedItems.fetch_add(1);
                if (std::this_thread::get_id() != me) foreign.fetch_add(1);
            });
            if (!IsWorkerThread()) flagLost.fetch_add(1);
        });
        EXPECT_EQ(nestedItems.load(), 8 * 16);
        EXPECT_EQ(foreign.load(), 0);
        EXPECT_EQ(flagLost.load(), 0);  // a nested step leaves the worker flag alone
        EXPECT_FALSE(IsWorkerThread());
        // An unmarked step's items may start steps of their own, on either
        // thread, while the kept helper is busy with the outer step.
        std::atomic<int> inner{0};
        // Unmarked outer and inner steps may both want the kept helper; reaching 4 times 8 = 32
        // inner items shows they finish without waiting on each other forever.
        RunParallelStep(4, 2, false, [&](size_t) {
            RunParallelStep(8, 2, false, [&](size_t) { inner.fetch_add(1); });
        });
        EXPECT_EQ(inner.load(), 4 * 8);
    }

    // A thread already marked as a worker runs a step alone and stays marked.
    std::thread t([&] {
        // Marked by hand on a fresh thread, so RunParallelStep treats it as a worker already.
        SetWorkerThread(true);
        const std::thread::id me = std::this_thread::get_id();
        int mine = 0;
        // All 20 items must run on this thread, even with two threads requested.
        RunParallelStep(20, 2, true, [&](size_t) { mine += std::this_thread::get_id() == me; });
        EXPECT_EQ(mine, 20);
        EXPECT_TRUE(IsWorkerThread());
    });
    t.join();
}

TEST(NfpWorkerCount, ForcedAndMachineValues) {
    // Unpinned, the count is 2 on machines reporting at least 6 hardware threads and 1 otherwise,
    // including when the platform reports 0.
    const int machine = std::thread::hardware_concurrency() >= 6 ? 2 : 1;
    // Forcing 0 removes any pin.
    ForceNfpWorkerCount(0);
    EXPECT_EQ(NfpWorkerCount(), machine);
    ForceNfpWorkerCount(1);
    EXPECT_EQ(NfpWorkerCount(), 1);
    ForceNfpWorkerCount(2);
    EXPECT_EQ(NfpWorkerCount(), 2);
    // Read from other threads while pinned.
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    // Four threads read the pinned value 100 times each; any other result counts as wrong.
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            for (int k = 0; k < 100; ++k)
                if (NfpWorkerCount() != 2) wrong.fetch_add(1);
        });
    for (std::thread& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    // Unpins again so later tests see the machine value.
    ForceNfpWorkerCount(0);
    EXPECT_EQ(NfpWorkerCount(), machine);
}
