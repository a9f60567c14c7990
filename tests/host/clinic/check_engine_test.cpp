// Check engine: classification, metrics, duplicate copies and crossings,
// through the exported PC_* functions, with brute-force references of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/clinic/check_engine.h"
#include "host/clinic/pc_exports.h"

namespace {

// Quiet NaN, fed in as coordinates and as a join tolerance to check how non-finite input is
// handled.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One sub-path: its points as flat x, y pairs, and the caller's closed flag, where nonzero asks
// for closed.
struct Sub {
    std::vector<double> xy;  // x, y pairs
    int closed = 0;
};

using Shape = std::vector<Sub>;

// Flattens a Shape into the three parallel arrays PC_AddShape takes: every coordinate concatenated
// in sub-path order, one point count per sub-path and one flag per sub-path. The result is
// PC_AddShape's own return, which the tests expect to be the new shape's index, or -1 when no
// state exists.
int Add(int id, const Shape& shape) {
    std::vector<double> xy;
    std::vector<int> counts, flags;
    for (const Sub& s : shape) {
        xy.insert(xy.end(), s.xy.begin(), s.xy.end());
        // The point count is the number of pairs, size / 2 rounded down.
        counts.push_back(static_cast<int>(s.xy.size() / 2));
        flags.push_back(s.closed);
    }
    return PC_AddShape(id, xy.data(), counts.data(), flags.data(), static_cast<int>(shape.size()));
}

// Four corners counter-clockwise from (x, y), with the first point not repeated; Square(0, 0, 10)
// is (0,0), (10,0), (10,10), (0,10). With closed = 0 and no join by gap, the left side back to the
// start is missing.
Sub Square(double x, double y, double side, int closed = 1) {
    return {{x, y, x + side, y, x + side, y + side, x, y + side}, closed};
}

// Takes the sub-path by value, shifts every pair and keeps the flag.
Sub Translated(Sub s, double dx, double dy) {
    for (size_t i = 0; i < s.xy.size(); i += 2) {
        s.xy[i] += dx;
        s.xy[i + 1] += dy;
    }
    return s;
}

// Walks the pairs from the end; the condition i >= 2 ends the loop before the unsigned index would
// wrap below zero, and an empty sub-path gives an empty result.
Sub Reversed(const Sub& s) {
    Sub r{{}, s.closed};
    for (size_t i = s.xy.size(); i >= 2; i -= 2) {
        r.xy.push_back(s.xy[i - 2]);
        r.xy.push_back(s.xy[i - 1]);
    }
    return r;
}

// Same points starting from point `by`, taken modulo the count: with four points and by = 1 the
// order is 1, 2, 3, 0. No point is ever read when the sub-path is empty, so the modulo never sees
// a zero count.
Sub Rotated(const Sub& s, size_t by) {
    const size_t n = s.xy.size() / 2;
    Sub r{{}, s.closed};
    for (size_t k = 0; k < n; ++k) {
        r.xy.push_back(s.xy[2 * ((k + by) % n)]);
        r.xy.push_back(s.xy[2 * ((k + by) % n) + 1]);
    }
    return r;
}

// One crossing as PC_GetHit reports it: position and kind, where the tests treat 1 as between
// shapes and 2 as within one shape.
struct Hit {
    double x, y;
    int kind;
};

// Copies the current hits in index order; each read must return 1, and a failed read still appends
// a zeroed hit, so the list length always equals PC_HitCount.
std::vector<Hit> ReadHits() {
    std::vector<Hit> hits;
    for (int i = 0; i < PC_HitCount(); ++i) {
        Hit h{};
        EXPECT_EQ(PC_GetHit(i, &h.x, &h.y, &h.kind), 1);
        hits.push_back(h);
    }
    return hits;
}

// Hit identity on the 0.001 mm lattice, per kind.
using LatticeKey = std::tuple<long long, long long, int>;

// Rounds millimetres to the nearest thousandth, so 501.0001 becomes 501000 and 1000.003 becomes
// 1000003; comparing these integers keeps float noise inside one lattice step from splitting a hit
// in two.
LatticeKey Lattice(double x, double y, int kind) { return {std::llround(x * 1000), std::llround(y * 1000), kind}; }

// Each TEST_F starts from fresh state with a 0.05 join tolerance and ends it afterwards; plain
// TEST cases call PC_Begin and PC_End themselves.
class CheckEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PC_Begin(0.05), 1); }
    void TearDown() override { PC_End(); }
};

// ---- lifecycle -----------------------------------------------------------------

TEST(CheckEngineLifecycle, EveryCallAnswersNothingWithoutState) {
    // Ends any state an earlier test left, so every call below runs with none.
    PC_End();
    const double xy[] = {0, 0, 1, 0, 1, 1};
    const int n[] = {3};
    // The version is answered even without state.
    EXPECT_EQ(PC_Version(), 1);
    EXPECT_EQ(PC_AddShape(1, xy, n, nullptr, 1), -1);
    EXPECT_EQ(PC_ShapeCount(), 0);
    EXPECT_EQ(PC_ShapeId(0), -1);
    EXPECT_EQ(PC_Classify(0, 0), -1);
    // The sentinel 7 shows that without state PC_Metrics returns 0 and writes nothing, unlike an
    // empty shape inside a state, which has its outputs zeroed.
    double a = 7;
    EXPECT_EQ(PC_Metrics(0, &a, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(PC_FindDuplicates(0, 0), 0);
    EXPECT_EQ(PC_GroupOf(0), -1);
    EXPECT_EQ(PC_FindIntersections(1, 1, 0.01), 0);
    EXPECT_EQ(PC_HitCount(), 0);
    // Null output pointers are accepted when there is no hit to read.
    EXPECT_EQ(PC_GetHit(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(PC_Overflowed(), 0);
    EXPECT_EQ(PC_SegCount(), 0);
}

// Indices count from 0 in add order whatever id is passed; the id is only stored and read back
// through PC_ShapeId.
TEST(CheckEngineLifecycle, BeginDiscardsEarlierShapesAndEndFreesThem) {
    ASSERT_EQ(PC_Begin(0.05), 1);
    EXPECT_EQ(Add(5, {Square(0, 0, 1)}), 0);
    EXPECT_EQ(Add(9, {Square(3, 0, 1)}), 1);
    EXPECT_EQ(PC_ShapeCount(), 2);
    EXPECT_EQ(PC_ShapeId(1), 9);
    EXPECT_EQ(PC_ShapeId(2), -1);
    EXPECT_EQ(PC_ShapeId(-1), -1);
    // A second PC_Begin without PC_End drops the shapes already held.
    ASSERT_EQ(PC_Begin(0.05), 1);
    EXPECT_EQ(PC_ShapeCount(), 0);
    // After PC_End the count reads 0 again, as with no state at all.
    PC_End();
    EXPECT_EQ(PC_ShapeCount(), 0);
}

// The join tolerance decides whether a nearly closed polyline counts closed.
TEST(CheckEngineLifecycle, JoinToleranceFromBegin) {
    // In this table a negative or NaN join tolerance behaves like 0.05 (a gap of 0.04 joins, 0.06
    // does not), a gap equal to the tolerance still joins, and a zero tolerance joins only ends
    // that coincide exactly.
    struct Case {
        double joinTol;
        double gap;
        int expected;  // PC_Classify(i, 0)
    } cases[] = {
        {-1.0, 0.04, 1},  {-1.0, 0.06, 0},  {kNaN, 0.04, 1}, {0.05, 0.05, 1},
        {0.0, 0.0, 1},    {0.0, 1e-9, 0},   {0.5, 0.4, 1},   {0.5, 0.6, 0},
    };
    // Each case calls PC_Begin again, so its single shape is always index 0.
    for (const Case& c : cases) {
        ASSERT_EQ(PC_Begin(c.joinTol), 1);
        // The polyline (0,0), (10,0), (10,10), (0,gap) ends exactly gap away from its start, and
        // its flag is 0.
        Add(0, {{{0, 0, 10, 0, 10, 10, 0, c.gap}, 0}});
        EXPECT_EQ(PC_Classify(0, 0), c.expected) << "joinTol " << c.joinTol << " gap " << c.gap;
        // Mode 1 trusts the stored flag alone, and that flag is 0 here.
        EXPECT_EQ(PC_Classify(0, 1), 0) << "the caller's flag alone says open";
    }
    // Not a fixture, so the state is ended by hand.
    PC_End();
}

// ---- shapes, classification and metrics ------------------------------------------

TEST_F(CheckEngine, ClassificationTable) {
    // Classify answers 1 when every kept sub-path is closed, 0 when every one is open, 2 for a mix
    // and -1 when none is usable; mode 0 also closes by gap, mode 1 goes by flag only.
    const Sub closed = Square(0, 0, 10, 1);
    const Sub open = {{0, 0, 10, 0, 10, 10}, 0};
    const Sub nearlyClosed = {{0, 0, 10, 0, 10, 10, 0.03, 0.0}, 0};  // closes by the join tolerance
    struct Case {
        const char* name;
        Shape shape;
        int byGap;   // PC_Classify(i, 0)
        int byFlag;  // PC_Classify(i, 1)
    } cases[] = {
        {"closed", {closed}, 1, 1},
        {"open", {open}, 0, 0},
        {"mixed", {closed, open}, 2, 2},
        {"closed twice", {closed, Translated(closed, 20, 0)}, 1, 1},
        {"stored flag only", {nearlyClosed}, 1, 0},
        {"flagged and gap-closed", {closed, nearlyClosed}, 1, 2},
        {"open and gap-closed", {open, nearlyClosed}, 2, 0},
        {"only a 1-point sub-path", {{{5, 5}, 1}}, -1, -1},
    };
    // The fixture begins once and each case adds one shape, so case i is index i.
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_EQ(Add(static_cast<int>(i), cases[i].shape), static_cast<int>(i));
        EXPECT_EQ(PC_Classify(static_cast<int>(i), 0), cases[i].byGap) << cases[i].name;
        EXPECT_EQ(PC_Classify(static_cast<int>(i), 1), cases[i].byFlag) << cases[i].name;
    }
    // An index past the last shape and a negative one both give -1.
    EXPECT_EQ(PC_Classify(static_cast<int>(std::size(cases)), 0), -1);
    EXPECT_EQ(PC_Classify(-1, 0), -1);
}

TEST_F(CheckEngine, AddShapeSkipsOnePointSubPathsAndKeepsIndicesForUnreadableShapes) {
    // A 1-point sub-path, then a 3-point one read from the second pair on, then
    // a count of zero and a negative one that read nothing, then a 2-point one.
    const double xy[] = {99, 99, 0, 0, 4, 0, 4, 3, 7, 7, 8, 8};
    // Reading goes pair by pair: the 1 consumes (99,99) and that sub-path is dropped, the 3 reads
    // the triangle, 0 and -5 read nothing, and the 2 reads (7,7) and (8,8).
    const int counts[] = {1, 3, 0, -5, 2};
    // The triangle is flagged closed and the last sub-path open, which gives one of each.
    const int flags[] = {1, 1, 1, 1, 0};
    ASSERT_EQ(PC_AddShape(11, xy, counts, flags, 5), 0);
    double area = 0, length = 0, w = 0, h = 0;
    int open = 0, closed = 0;
    EXPECT_EQ(PC_Metrics(0, &area, &length, &w, &h, &open, &closed), 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(open, 1);
    EXPECT_DOUBLE_EQ(area, 6.0);                          // the 3-4-5 triangle
    EXPECT_DOUBLE_EQ(length, 12.0 + std::sqrt(2.0));      // triangle plus the open segment
    EXPECT_DOUBLE_EQ(w, 8.0);                             // 99 was never read as a point
    EXPECT_DOUBLE_EQ(h, 8.0);

    // Null arrays or no sub-paths: stored as empty shapes, so indices stay aligned.
    EXPECT_EQ(PC_AddShape(12, nullptr, counts, flags, 5), 1);
    EXPECT_EQ(PC_AddShape(13, xy, nullptr, flags, 5), 2);
    EXPECT_EQ(PC_AddShape(14, xy, counts, flags, 0), 3);
    EXPECT_EQ(PC_AddShape(15, xy, counts, nullptr, -2), 4);
    EXPECT_EQ(PC_ShapeCount(), 5);
    EXPECT_EQ(PC_ShapeId(3), 14);
    // Each of the four indices holds an empty shape: PC_Metrics returns 0 yet writes zeros over
    // the -1 sentinels, and Classify reports -1.
    for (int i = 1; i < 5; ++i) {
        area = length = w = h = -1;
        open = closed = -1;
        EXPECT_EQ(PC_Metrics(i, &area, &length, &w, &h, &open, &closed), 0);
        EXPECT_EQ(area, 0);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(open, 0);
        EXPECT_EQ(closed, 0);
        EXPECT_EQ(PC_Classify(i, 0), -1);
    }
    // Null closed flags: only the gap closes.
    const double tri[] = {0, 0, 4, 0, 4, 3, 0, 0};
    const int n4[] = {4};
    ASSERT_EQ(PC_AddShape(16, tri, n4, nullptr, 1), 5);
    EXPECT_EQ(PC_Classify(5, 0), 1);
    EXPECT_EQ(PC_Classify(5, 1), 0);
    // All output pointers may be null for a valid shape.
    EXPECT_EQ(PC_Metrics(5, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Index 6 is one past the last shape.
    EXPECT_EQ(PC_Metrics(6, &area, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// Expected values come from plain geometry; open sub-paths add length but no area, and the areas
// of nested closed sub-paths add up rather than subtract.
TEST_F(CheckEngine, MetricsOfKnownShapes) {
    constexpr double kPi = 3.14159265358979323846;
    // A regular 720-gon of radius 20 centred at (50, 50); its exact polygon area (n/2) r²
    // sin(2π/n) and perimeter 2 n r sin(π/n) serve as expectations, not πr² and 2πr.
    Sub circle{{}, 1};
    const int n = 720;
    for (int i = 0; i < n; ++i)
        circle.xy.insert(circle.xy.end(), {50 + 20 * std::cos(2 * kPi * i / n), 50 + 20 * std::sin(2 * kPi * i / n)});
    struct Case {
        const char* name;
        Shape shape;
        double area, length, width, height;
        int open, closed;
    } cases[] = {
        {"square", {Square(2, 3, 10)}, 100, 40, 10, 10, 0, 1},
        {"clockwise square", {Reversed(Square(2, 3, 10))}, 100, 40, 10, 10, 0, 1},
        {"open square (no closing side)", {Square(0, 0, 10, 0)}, 0, 30, 10, 10, 1, 0},
        {"ring with hole: areas add", {Square(0, 0, 10), Square(2, 2, 5)}, 125, 60, 10, 10, 0, 2},
        {"rectangle and open stroke", {{{0, 0, 6, 0, 6, 2, 0, 2}, 1}, {{10, 10, 13, 14}, 0}}, 12, 21, 13, 14, 1, 1},
        {"triangle", {{{0, 0, 4, 0, 0, 3}, 1}}, 6, 12, 4, 3, 0, 1},
        {"needle", {{{0, 0, 5, 0, 0, 0}, 1}}, 0, 10, 5, 0, 0, 1},
        {"circle r20", {circle}, 720 * 0.5 * 400 * std::sin(2 * kPi / 720), 720 * 40 * std::sin(kPi / 720), 40, 40, 0, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(Add(static_cast<int>(i), c.shape), static_cast<int>(i));
        double area = -1, length = -1, w = -1, h = -1;
        int open = -1, closed = -1;
        EXPECT_EQ(PC_Metrics(static_cast<int>(i), &area, &length, &w, &h, &open, &closed), 1) << c.name;
        // Area and length get a relative tolerance because they grow with the shape; width and
        // height use a fixed 1e-9.
        EXPECT_NEAR(area, c.area, 1e-9 * (1 + c.area)) << c.name;
        EXPECT_NEAR(length, c.length, 1e-9 * (1 + c.length)) << c.name;
        EXPECT_NEAR(w, c.width, 1e-9) << c.name;
        EXPECT_NEAR(h, c.height, 1e-9) << c.name;
        EXPECT_EQ(open, c.open) << c.name;
        EXPECT_EQ(closed, c.closed) << c.name;
    }
}

TEST_F(CheckEngine, SubPathAreaSumsFromTheFirstPoint) {
    // The reported area keeps its bits: this sub-path sums to 78.92 from its
    // first point, to 78.92000000000002 from its closing pair.
    ASSERT_EQ(Add(0, {{{1.1, 2.3, 7.7, 0.9, 9.3, 6.1, 2.9, 8.3}, 1}}), 0);
    double area = -1;
    ASSERT_EQ(PC_Metrics(0, &area, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Compared with exact equality on purpose: 78.92 halved is 39.46, so any other summation order
    // fails.
    EXPECT_EQ(area, 39.46);
}

// ---- duplicates ----------------------------------------------------------------

TEST_F(CheckEngine, DuplicatePairTable) {
    // Pair cases: samePlace 1 also requires the same position; tol 0 falls back to the default of
    // 0.01 used by RefDuplicates; a start at another corner is accepted only for a single closed
    // outline, and reversed direction never matches.
    const Sub sq = Square(0, 0, 10);
    const Sub openSq = Square(0, 0, 10, 0);  // left side missing
    struct Case {
        const char* name;
        Shape a, b;
        int samePlace;
        double tol;
        bool copy;
    } cases[] = {
        {"50 mm apart, anywhere", {sq}, {Translated(sq, 50, 0)}, 0, 0, true},
        {"50 mm apart, in place", {sq}, {Translated(sq, 50, 0)}, 1, 0, false},
        {"in place", {sq}, {sq}, 1, 0, true},
        {"other start corner", {sq}, {Rotated(Translated(sq, 50, 0), 2)}, 0, 0, true},
        {"opposite direction", {sq}, {Reversed(Translated(sq, 50, 0))}, 0, 0, false},
        {"two squares, other order", {sq, Translated(sq, 20, 0)}, {Translated(sq, 20, 0), sq}, 1, 0, false},
        {"two squares, same order", {sq, Translated(sq, 20, 0)}, {Translated(sq, 70, 0), Translated(sq, 90, 0)}, 0, 0, true},
        {"two squares, first started elsewhere", {sq, Translated(sq, 20, 0)}, {Rotated(sq, 1), Translated(sq, 20, 0)}, 1, 0, false},
        {"open, same path", {openSq}, {Translated(openSq, 30, 5)}, 0, 0, true},
        {"open, other side missing", {openSq}, {Rotated(openSq, 1)}, 1, 0, false},
        {"open, other side missing, anywhere", {openSq}, {Translated(Rotated(openSq, 3), 40, 0)}, 0, 0, false},
        {"jitter inside tolerance", {sq}, {{{0.004, 0, 10, 0.004, 10, 10, 0, 10}, 1}}, 1, 0, true},
        {"jitter outside tolerance", {sq}, {{{0.02, 0, 10, 0, 10, 10, 0, 10}, 1}}, 1, 0, false},
        {"jitter inside a wider tolerance", {sq}, {{{0.02, 0, 10, 0, 10, 10, 0, 10}, 1}}, 1, 0.05, true},
        {"closed against open", {sq}, {Square(0, 0, 10, 0)}, 1, 0, false},
        {"other size", {sq}, {Square(0, 0, 10.5)}, 1, 0, false},
    };
    for (const Case& c : cases) {
        // Fresh state per case, so the two shapes are indices 0 and 1 and a found copy is group 0.
        ASSERT_EQ(PC_Begin(0.05), 1);
        Add(0, c.a);
        Add(1, c.b);
        const int groups = PC_FindDuplicates(c.samePlace, c.tol);
        EXPECT_EQ(groups, c.copy ? 1 : 0) << c.name;
        EXPECT_EQ(PC_GroupOf(0), c.copy ? 0 : -1) << c.name;
        EXPECT_EQ(PC_GroupOf(1), c.copy ? 0 : -1) << c.name;
    }
}

TEST_F(CheckEngine, DuplicateGroupsFollowKeyTextOrderAndSkipEmptyShapes) {
    // A regular n-gon of radius 5 centred at (cx, 0), flagged closed.
    auto ngon = [](int n, double cx) {
        Sub s{{}, 1};
        for (int i = 0; i < n; ++i)
            s.xy.insert(s.xy.end(), {cx + 5 * std::cos(6.283185307179586 * i / n), 5 * std::sin(6.283185307179586 * i / n)});
        return s;
    };
    // Before any search every index answers -1.
    EXPECT_EQ(PC_GroupOf(0), -1) << "before any search";
    Add(0, {ngon(5, 0)});
    Add(1, {ngon(10, 0)});
    // An empty shape still takes index 2 and never joins a group.
    PC_AddShape(2, nullptr, nullptr, nullptr, 0);
    Add(3, {ngon(5, 40)});
    Add(4, {ngon(10, 40)});
    Add(5, {ngon(10, 80)});
    PC_AddShape(6, nullptr, nullptr, nullptr, 0);
    // Pentagons 0 and 3 form one group and decagons 1, 4 and 5 another; the key is
    // points/sub-paths/closed/open, as RefDuplicates builds it.
    EXPECT_EQ(PC_FindDuplicates(0, 0), 2);
    // "10/1/1/0" sorts before "5/1/1/0".
    EXPECT_EQ(PC_GroupOf(1), 0);
    EXPECT_EQ(PC_GroupOf(4), 0);
    EXPECT_EQ(PC_GroupOf(5), 0);
    EXPECT_EQ(PC_GroupOf(0), 1);
    EXPECT_EQ(PC_GroupOf(3), 1);
    EXPECT_EQ(PC_GroupOf(2), -1);
    EXPECT_EQ(PC_GroupOf(6), -1);
    EXPECT_EQ(PC_GroupOf(7), -1);
    // A later shape has no group until the next search.
    Add(7, {ngon(5, 120)});
    EXPECT_EQ(PC_GroupOf(7), -1);
    // The in-place search finds nothing, since every copy sits at another cx, and it replaces the
    // earlier groups, which is why index 1 falls back to -1.
    EXPECT_EQ(PC_FindDuplicates(1, 0), 0);
    EXPECT_EQ(PC_GroupOf(1), -1);
}

// Reference: the greedy grouping, all pairs of every bucket, written plainly.
struct RefShape {
    // Only sub-paths with at least two points are kept, each as its list of points.
    std::vector<std::vector<std::pair<double, double>>> subs;
    std::vector<bool> closed;
    // Bounding box over every kept point, with total length and the summed area of closed
    // sub-paths.
    double minX = 0, minY = 0, maxX = 0, maxY = 0, length = 0, area = 0;
    int points = 0, open = 0, closedCount = 0;
};

// Builds the reference view of a shape by the rules the metric tests expect of the engine: a
// sub-path closes by flag or by gap, length takes the closing edge only when closed, and area is
// half the absolute shoelace sum over all n edges, wrap included, counted only for closed ones.
// For the triangle (0,0), (4,0), (0,3) the sum is 0 + 12 + 0 = 12, an area of 6.
RefShape RefFrom(const Shape& shape, double joinTol) {
    RefShape r;
    bool first = true;
    for (const Sub& s : shape) {
        const size_t n = s.xy.size() / 2;
        // Sub-paths under two points are skipped, so they count toward no bucket, box or metric.
        if (n < 2) continue;
        std::vector<std::pair<double, double>> pts;
        for (size_t i = 0; i < n; ++i) pts.push_back({s.xy[2 * i], s.xy[2 * i + 1]});
        const double gap = std::sqrt((pts[n - 1].first - pts[0].first) * (pts[n - 1].first - pts[0].first) +
                                     (pts[n - 1].second - pts[0].second) * (pts[n - 1].second - pts[0].second));
        // The gap test is inclusive, so a gap equal to joinTol closes.
        const bool closed = s.closed != 0 || gap <= joinTol;
        double len = 0, twice = 0;
        for (size_t i = 0; i < n; ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % n];
            if (i + 1 < n || closed)
                len += std::sqrt((b.first - a.first) * (b.first - a.first) + (b.second - a.second) * (b.second - a.second));
            // The shoelace term runs on every edge, the wrap from last to first included, so the
            // sum is that of the closed polygon even when the stored path lacks that side.
            twice += a.first * b.second - b.first * a.second;
            // The box is seeded from the first kept point, not from zero.
            if (first) {
                r.minX = r.maxX = a.first;
                r.minY = r.maxY = a.second;
                first = false;
            }
            r.minX = std::min(r.minX, a.first);
            r.maxX = std::max(r.maxX, a.first);
            r.minY = std::min(r.minY, a.second);
            r.maxY = std::max(r.maxY, a.second);
        }
        r.length += len;
        if (closed) {
            r.area += std::abs(twice) * 0.5;
            ++r.closedCount;
        } else {
            ++r.open;
        }
        r.points += static_cast<int>(n);
        r.subs.push_back(pts);
        r.closed.push_back(closed);
    }
    return r;
}

// Quick size checks first, then structure, then point by point within v. Each check is written as
// !(difference <= limit), so a NaN difference, as from a NaN coordinate or from inf - inf when a
// 1e308 span overflows, fails the check and the pair is never a copy.
bool RefCopy(const RefShape& a, const RefShape& b, bool samePlace, double v) {
    if (!(std::abs((a.maxX - a.minX) - (b.maxX - b.minX)) <= v)) return false;
    if (!(std::abs((a.maxY - a.minY) - (b.maxY - b.minY)) <= v)) return false;
    // Length may differ by up to 4v, the total of a v shift at each end of the two box extents.
    if (!(std::abs(a.length - b.length) <= 4 * v)) return false;
    // The area allowance grows with the outline: two 10 mm squares with v = 0.01 give (40 + 40) ×
    // 0.01 × 0.5 = 0.4.
    if (!(std::abs(a.area - b.area) <= std::max(v, (a.length + b.length) * v * 0.5))) return false;
    if (samePlace && !(std::abs(a.minX - b.minX) <= v && std::abs(a.minY - b.minY) <= v)) return false;
    // Same number of sub-paths and the same point count in each, in order, so swapped sub-paths
    // never match.
    if (a.subs.size() != b.subs.size()) return false;
    for (size_t j = 0; j < a.subs.size(); ++j)
        if (a.subs[j].size() != b.subs[j].size()) return false;
    // Anywhere mode aligns the two box min corners; in place compares raw coordinates.
    const double ox = samePlace ? 0 : b.minX - a.minX, oy = samePlace ? 0 : b.minY - a.minY;
    // A single closed outline may start anywhere; everything else compares in place.
    const size_t shifts = a.subs.size() == 1 && a.closed[0] ? a.subs[0].size() : 1;
    // Only sub-path 0 is ever shifted, and only when it is the sole, closed one, since shifts is 1
    // otherwise.
    for (size_t s = 0; s < shifts; ++s) {
        bool ok = true;
        for (size_t j = 0; j < a.subs.size() && ok; ++j) {
            const size_t m = a.subs[j].size();
            for (size_t k = 0; k < m && ok; ++k) {
                const auto& pa = a.subs[j][j == 0 ? (k + s) % m : k];
                const auto& pb = b.subs[j][k];
                // Per-coordinate tolerance, a square around each point rather than a circle.
                ok = std::abs(pa.first + ox - pb.first) <= v && std::abs(pa.second + oy - pb.second) <= v;
            }
        }
        if (ok) return true;
    }
    return false;
}

// Groups copies the way the tests expect of the engine: buckets by key text in std::map order, and
// inside a bucket the first untaken shape claims every later untaken copy of itself. Copies are
// matched against that first shape only, never through each other, and groups are numbered in the
// order they form.
std::pair<int, std::vector<int>> RefDuplicates(const std::vector<Shape>& shapes, bool samePlace, double tol,
                                               double joinTol) {
    std::vector<RefShape> refs;
    for (const Shape& s : shapes) refs.push_back(RefFrom(s, joinTol));
    std::map<std::string, std::vector<size_t>> buckets;
    for (size_t i = 0; i < refs.size(); ++i) {
        // Shapes with no kept point get no key and stay at -1.
        if (refs[i].points == 0) continue;
        char key[64];
        std::snprintf(key, sizeof key, "%d/%d/%d/%d", refs[i].points, static_cast<int>(refs[i].subs.size()),
                      refs[i].closedCount, refs[i].open);
        buckets[key].push_back(i);
    }
    // A zero, negative or NaN tol falls back to 0.01.
    const double v = tol > 0 ? tol : 0.01;
    std::vector<int> group(shapes.size(), -1);
    std::vector<bool> taken(shapes.size(), false);
    int groups = 0;
    for (const auto& [key, members] : buckets) {
        for (size_t ia = 0; ia < members.size(); ++ia) {
            const size_t a = members[ia];
            // A shape already claimed by an earlier one cannot start a group of its own.
            if (taken[a]) continue;
            std::vector<size_t> copies;
            for (size_t ib = ia + 1; ib < members.size(); ++ib) {
                const size_t b = members[ib];
                if (!taken[b] && RefCopy(refs[a], refs[b], samePlace, v)) {
                    taken[b] = true;
                    copies.push_back(b);
                }
            }
            // A shape with no later copy gets no group and is not marked taken.
            if (copies.empty()) continue;
            taken[a] = true;
            group[a] = groups;
            for (size_t b : copies) group[b] = groups;
            ++groups;
        }
    }
    return {groups, group};
}

// Random drawings built from a few templates: copies in place and elsewhere,
// other starts, reversals, jitter around the tolerance, open variants with
// another side missing. Buckets grow past the size where the engine indexes them.
std::vector<Shape> DuplicateDrawing(std::mt19937& rng, int count) {
    // Five random templates: template 3 is open, template 4 has two sub-paths 20 mm apart, and
    // each sub-path has 4 to 6 points at jittered angles with radii between 5 and 10.
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Shape> templates;
    for (int t = 0; t < 5; ++t) {
        Shape shape;
        const int subs = t == 4 ? 2 : 1;
        for (int s = 0; s < subs; ++s) {
            Sub sub{{}, t == 3 ? 0 : 1};
            const int n = 4 + static_cast<int>(unit(rng) * 3);
            for (int i = 0; i < n; ++i) {
                const double a = 6.283185307179586 * (i + 0.3 * unit(rng)) / n;
                const double r = 5 + 5 * unit(rng);
                sub.xy.insert(sub.xy.end(), {20 * s + r * std::cos(a), r * std::sin(a)});
            }
            shape.push_back(sub);
        }
        templates.push_back(shape);
    }
    std::vector<Shape> shapes;
    for (int i = 0; i < count; ++i) {
        // Picks a template uniformly; the product stays below 5 because unit is below 1.
        Shape s = templates[static_cast<size_t>(unit(rng) * templates.size())];
        const double pick = unit(rng);
        const bool inPlace = unit(rng) < 0.5;
        // Half the shapes stay in place; the rest move on a 40 mm lattice, 0 to 160 in x and 0 to
        // 80 in y.
        const double dx = inPlace ? 0 : std::floor(unit(rng) * 5) * 40, dy = inPlace ? 0 : std::floor(unit(rng) * 3) * 40;
        for (Sub& sub : s) {
            sub = Translated(sub, dx, dy);
            // Roughly 15% start at another point, 1 to 3 along, and 7% run reversed; every
            // sub-path of the shape gets the same transform but its own rotation amount.
            if (pick < 0.15) sub = Rotated(sub, 1 + static_cast<size_t>(unit(rng) * 3));
            else if (pick < 0.22) sub = Reversed(sub);
            if (pick > 0.6) {
                // Jitter of up to 2.5 tolerances (0.01): some copies, some not.
                for (double& c : sub.xy) c += (unit(rng) - 0.5) * 0.05;
            }
        }
        // A few two-sub-path shapes swap sub-path order, which a copy must not accept.
        if (pick > 0.95 && s.size() == 2) std::swap(s[0], s[1]);
        shapes.push_back(s);
    }
    return shapes;
}

// For each seed, four searches (anywhere or in place, default or 0.02 tolerance), each on a
// rebuilt state, must match the reference exactly in group count and in every shape's group. Seeds
// divisible by 3 use 12 shapes so buckets stay small.
TEST(CheckEngineDuplicates, MatchPairwiseReferenceOnRandomDrawings) {
    int grouped = 0;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<Shape> shapes = DuplicateDrawing(rng, seed % 3 == 0 ? 12 : 140);
        for (int samePlace = 0; samePlace <= 1; ++samePlace) {
            for (double tol : {0.0, 0.02}) {
                ASSERT_EQ(PC_Begin(0.05), 1);
                for (size_t i = 0; i < shapes.size(); ++i) Add(static_cast<int>(i), shapes[i]);
                const auto ref = RefDuplicates(shapes, samePlace != 0, tol, 0.05);
                EXPECT_EQ(PC_FindDuplicates(samePlace, tol), ref.first) << "seed " << seed;
                for (size_t i = 0; i < shapes.size(); ++i)
                    ASSERT_EQ(PC_GroupOf(static_cast<int>(i)), ref.second[i])
                        << "seed " << seed << " shape " << i << " samePlace " << samePlace << " tol " << tol;
                grouped += ref.first;
            }
        }
    }
    PC_End();
    // Guards that the random drawings really contain copies, so agreement is not trivial.
    EXPECT_GT(grouped, 100) << "the drawings should hold many copies";
}

TEST(CheckEngineDuplicates, ManyIdenticalCopiesFormOneGroup) {
    ASSERT_EQ(PC_Begin(0.05), 1);
    // 300 equal squares on a 20 by 15 grid at 15 mm spacing.
    for (int i = 0; i < 300; ++i) Add(i, {Square(15.0 * (i % 20), 15.0 * (i / 20), 10)});
    EXPECT_EQ(PC_FindDuplicates(0, 0), 1);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(PC_GroupOf(i), 0);
    // All of them sit at different places, so nothing is a copy in place.
    EXPECT_EQ(PC_FindDuplicates(1, 0), 0);
    PC_End();
}

// 40 equal squares at the origin form the one group in place, and shapes 40 to 44 stay out of it
// even against each other: NaN coordinates fail every comparison, and 1e308 corners give an
// infinite width, so inf - inf is NaN.
TEST(CheckEngineDuplicates, NonFiniteShapesNeverMatch) {
    ASSERT_EQ(PC_Begin(0.05), 1);
    for (int i = 0; i < 40; ++i) Add(i, {Square(0, 0, 10)});
    Add(40, {{{kNaN, 0, 10, 0, 10, 10, 0, 10}, 1}});
    Add(41, {{{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, 1}});
    Add(42, {{{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, 1}});
    Add(43, {{{1e308, -1e308, -1e308, 1e308, 1e308, 1e308, -1e308, -1e308}, 1}});
    Add(44, {{{1e308, -1e308, -1e308, 1e308, 1e308, 1e308, -1e308, -1e308}, 1}});
    EXPECT_EQ(PC_FindDuplicates(1, 0), 1);
    for (int i = 40; i <= 44; ++i) EXPECT_EQ(PC_GroupOf(i), -1) << i;
    // Even a tolerance of 1e300 does not let the non-finite shapes in.
    EXPECT_EQ(PC_FindDuplicates(0, 1e300), 1);
    PC_End();
}

// ---- crossings -------------------------------------------------------------------

TEST_F(CheckEngine, NoFlagsFindNothingAndKeepEarlierEdges) {
    // Two segments crossing at (5, 5), in different shapes.
    Add(0, {{{0, 0, 10, 10}, 0}});
    Add(1, {{{0, 10, 10, 0}, 0}});
    EXPECT_EQ(PC_FindIntersections(1, 0, 0.01), 1);
    EXPECT_EQ(PC_SegCount(), 2);
    // With both flags off, no hit is reported and the overflow flag is clear, yet the two edges
    // from the previous search still count.
    EXPECT_EQ(PC_FindIntersections(0, 0, 0.01), 0);
    EXPECT_EQ(PC_HitCount(), 0);
    EXPECT_EQ(PC_Overflowed(), 0);
    EXPECT_EQ(PC_SegCount(), 2);
}

TEST_F(CheckEngine, CrossingCaseTable) {
    // Case fields, in order: shapes, between flag, self flag, tolerance, expected hits. A crossing
    // within tol of a vertex of both edges is dropped; an endpoint lying inside the other edge
    // still counts; collinear overlap gives nothing; edges neighbouring in one sub-path, wrap
    // included when closed, never count.
    Sub eight{{0, 0, 10, 10, 10, 0, 0, 10}, 1};  // a bow tie: one closed sub-path crossing itself
    struct Case {
        const char* name;
        std::vector<Shape> shapes;
        int between, self;
        double tol;
        std::vector<Hit> expected;
    } cases[] = {
        {"two crossing segments", {{{{0, 0, 10, 10}, 0}}, {{{0, 10, 10, 0}, 0}}}, 1, 1, 0.01, {{5, 5, 1}}},
        {"between only ignores self", {{eight}}, 1, 0, 0.01, {}},
        {"figure eight", {{eight}}, 0, 1, 0.01, {{5, 5, 2}}},
        {"self only ignores between", {{{{0, 0, 10, 10}, 0}}, {{{0, 10, 10, 0}, 0}}}, 0, 1, 0.01, {}},
        {"squares sharing a corner", {{Square(0, 0, 10)}, {Square(10, 10, 10)}}, 1, 1, 0.01, {}},
        {"T touching an edge is a crossing", {{{{0, 0, 10, 0}, 0}}, {{{5, 0, 5, 5}, 0}}}, 1, 0, 0.01, {{5, 0, 1}}},
        {"near a vertex of both, within tol", {{{{0, 0, 10, 0}, 0}}, {{{9.995, -0.004, 9.995, 5}, 0}}}, 1, 0, 0.01, {}},
        {"near a vertex of one only", {{{{0, 0, 10, 0}, 0}}, {{{9.5, -1, 9.5, 1}, 0}}}, 1, 0, 0.01, {{9.5, 0, 1}}},
        {"zero tol becomes 0.01", {{{{0, 0, 10, 0}, 0}}, {{{9.995, -0.004, 9.995, 5}, 0}}}, 1, 0, 0, {}},
        {"tol below the gap", {{{{0, 0, 10, 0}, 0}}, {{{9.995, -0.004, 9.995, 5}, 0}}}, 1, 0, 0.001, {{9.995, 0, 1}}},
        {"a wider tol", {{{{0, 0, 10, 0}, 0}}, {{{9.5, -1, 9.5, 1}, 0}}}, 1, 0, 1.0, {}},
        {"parallel overlap gives nothing", {{{{0, 0, 10, 0}, 0}}, {{{5, 0, 15, 0}, 0}}}, 1, 1, 0.01, {}},
        {"two sub-paths of one shape are kind 2",
         {{{{0, 0, 10, 10}, 0}, {{0, 10, 10, 0}, 0}}}, 1, 1, 0.01, {{5, 5, 2}}},
        {"consecutive edges of a zigzag", {{{{0, 0, 10, 0, 0, 0.001, 10, 0.002}, 0}}}, 0, 1, 0.01, {}},
        {"closing edge meets first edge", {{{{0, 0, 10, 0, 10, 10}, 1}}}, 0, 1, 0.01, {}},
    };
    // Fresh state per case, so shapes take indices from 0.
    for (const Case& c : cases) {
        ASSERT_EQ(PC_Begin(0.05), 1);
        for (size_t i = 0; i < c.shapes.size(); ++i) Add(static_cast<int>(i), c.shapes[i]);
        // The return is the number of hits, and it must agree with ReadHits.
        EXPECT_EQ(PC_FindIntersections(c.between, c.self, c.tol), static_cast<int>(c.expected.size())) << c.name;
        const std::vector<Hit> hits = ReadHits();
        ASSERT_EQ(hits.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_NEAR(hits[i].x, c.expected[i].x, 1e-9) << c.name;
            EXPECT_NEAR(hits[i].y, c.expected[i].y, 1e-9) << c.name;
            EXPECT_EQ(hits[i].kind, c.expected[i].kind) << c.name;
        }
        EXPECT_EQ(PC_Overflowed(), 0) << c.name;
    }
}

// A path whose ends coincide counts as closed, and its zero-length closing
// edge is dropped; the real last edge still neighbours the first one. The
// same holds around a repeated point inside a path.
TEST_F(CheckEngine, DroppedZeroLengthEdgesLeaveRealNeighboursAdjacent) {
    Add(0, {{{0, 0, 10, 0, 10, 10, 0, 0}, 0}});          // open, ends coincide
    Add(1, {{{20, 0, 30, 0, 30, 10, 20, 0}, 1}});        // closed and repeated closing point
    Add(2, {{{40, 0, 50, 0, 50, 0, 50, 10}, 0}});        // repeated point mid-path
    Add(3, {{{60, 0, 70, 0, 70, 0, 70, 0, 70, 10, 60, 10, 60, 10, 60, 0}, 0}});  // both
    // Ends that coincide make path 0 closed by gap.
    EXPECT_EQ(PC_Classify(0, 0), 1);
    // After zero-length edges are dropped, the last real edge and the first still count as
    // neighbours, so no self-crossing is found.
    EXPECT_EQ(PC_FindIntersections(0, 1, 0.01), 0);
    // Real edges: 4 minus the zero closing edge; 4 minus the repeated closing point; 3 minus the
    // repeat; 8 minus four zero-length edges.
    EXPECT_EQ(PC_SegCount(), 3 + 3 + 2 + 4);
    // A real crossing in such a path is still found.
    Add(4, {{{100, 0, 110, 10, 110, 10, 110, 0, 100, 10, 100, 0}, 0}});
    EXPECT_EQ(PC_FindIntersections(0, 1, 0.01), 1);
    const std::vector<Hit> hits = ReadHits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].x, 105, 1e-9);
    EXPECT_NEAR(hits[0].y, 5, 1e-9);
    EXPECT_EQ(hits[0].kind, 2);
}

// Hits are one per 0.001 mm lattice point and kind; two different lattice
// points are never merged, even where a packed 64-bit key would collide
// (0.001, 0) against (0, 1000.003).
TEST_F(CheckEngine, HitIdentityIsTheLatticePointAndKind) {
    // Shapes 0 and 1 cross at (0.001, 0) and shapes 2 and 3 at (0, 1000.003); these two must stay
    // separate hits.
    Add(0, {{{-1, 0, 1, 0}, 0}});
    Add(1, {{{0.001, -1, 0.001, 1}, 0}});
    Add(2, {{{-1, 1000.003, 1, 1000.003}, 0}});
    Add(3, {{{0, 999, 0, 1001}, 0}});
    // Two crossings rounding to one lattice point: one hit.
    Add(4, {{{500, 500, 502, 500}, 0}});
    // Both verticals cross the y = 500 line at x values that round to 501.000, so their two
    // crossings make one hit.
    Add(5, {{{501.0001, 499, 501.0001, 501}, 0}});
    Add(6, {{{501.0003, 499, 501.0003, 501}, 0}});
    // The same lattice point as a self-crossing: a hit of its own kind.
    Add(7, {{{500, 500.0002, 502, 500.0002, 502, 502, 501.0002, 502, 501.0002, 499}, 0}});
    // The tiny tolerance keeps near-vertex dropping out of play, since no crossing here is that
    // close to a vertex.
    EXPECT_EQ(PC_FindIntersections(1, 1, 0.0001), 4);
    std::set<LatticeKey> keys;
    for (const Hit& h : ReadHits()) keys.insert(Lattice(h.x, h.y, h.kind));
    const std::set<LatticeKey> expected = {{1, 0, 1}, {0, 1000003, 1}, {501000, 500000, 1}, {501000, 500000, 2}};
    EXPECT_EQ(keys, expected);
}

TEST_F(CheckEngine, HitCapSetsOverflow) {
    // A 60 x 60 hatch: 3600 distinct crossings.
    for (int i = 0; i < 60; ++i) {
        // Horizontal lines at half-millimetre heights from x = -1 to 61; the verticals below
        // mirror them, so every pair crosses exactly once.
        Add(2 * i, {{{-1, i + 0.5, 61, i + 0.5}, 0}});
        Add(2 * i + 1, {{{i + 0.5, -1, i + 0.5, 61}, 0}});
    }
    // The count stops at 3000 hits and the overflow flag goes up.
    EXPECT_EQ(PC_FindIntersections(1, 1, 0.01), 3000);
    EXPECT_EQ(PC_HitCount(), 3000);
    EXPECT_EQ(PC_Overflowed(), 1);
    std::set<LatticeKey> keys;
    for (const Hit& h : ReadHits()) keys.insert(Lattice(h.x, h.y, h.kind));
    // The hits kept at the cap are still distinct lattice points.
    EXPECT_EQ(keys.size(), 3000u);
    // Exactly 3000 crossings fit without overflow.
    ASSERT_EQ(PC_Begin(0.05), 1);
    // 60 × 50 gives exactly 3000 crossings.
    for (int i = 0; i < 60; ++i) Add(i, {{{-1, i + 0.5, 61, i + 0.5}, 0}});
    for (int i = 0; i < 50; ++i) Add(60 + i, {{{i + 0.5, -1, i + 0.5, 61}, 0}});
    EXPECT_EQ(PC_FindIntersections(1, 1, 0.01), 3000);
    EXPECT_EQ(PC_Overflowed(), 0);
    // A search with both flags off reports no overflow.
    EXPECT_EQ(PC_FindIntersections(0, 0, 0.01), 0);
    EXPECT_EQ(PC_Overflowed(), 0);
}

// With every edge in one crowded cell, the hits kept at the cap are the first
// 3000 lattice points met in edge-pair order (earlier edge first).
TEST(CheckEngineCrossings, CrowdedCellKeepsPairOrderAtTheCap) {
    for (int lines : {60, 120}) {  // 3600 and 14400 crossings in one cell
        ASSERT_EQ(PC_Begin(0.05), 1);
        // The frame's edges lie near ±10000 and cross nothing; they are edges 0 to 3, which shifts
        // the hatch lines to 4 and up.
        Add(0, {Square(-10000, -10000, 20000)});  // a far frame: one cell holds the whole hatch
        for (int i = 0; i < lines; ++i) {
            // Shapes alternate, horizontal then vertical, so line j in add order is horizontal for
            // even j.
            Add(1 + 2 * i, {{{-1, i + 0.5, lines + 1.0, i + 0.5}, 0}});
            // Verticals lean a little, by two different amounts, so their widths differ.
            const double lean = i % 2 ? 4e-5 : 1e-5;
            Add(2 + 2 * i, {{{i + 0.5, -1, i + 0.5 + lean, lines + 1.0}, 0}});
        }
        ASSERT_EQ(PC_FindIntersections(1, 1, 0.01), 3000);
        EXPECT_EQ(PC_Overflowed(), 1);
        // Edge 4 + j is line j: even j horizontal at y = j/2 + 0.5, odd j vertical.
        std::vector<LatticeKey> expected;
        std::set<LatticeKey> seen;
        // Walks edge pairs a < b in order, keeps only horizontal-vertical pairs, and records each
        // new lattice point until 3000 are held.
        for (int a = 0; a < 2 * lines && expected.size() < 3000; ++a)
            for (int b = a + 1; b < 2 * lines && expected.size() < 3000; ++b) {
                if ((a % 2) == (b % 2)) continue;
                // h is the horizontal line's number and v the vertical's; their crossing is at (v
                // + 0.5, h + 0.5), and the lean of at most 4e-5 rounds away on the lattice.
                const int h = a % 2 == 0 ? a / 2 : b / 2, v = a % 2 == 1 ? a / 2 : b / 2;
                const LatticeKey key = Lattice(v + 0.5, h + 0.5, 1);
                if (seen.insert(key).second) expected.push_back(key);
            }
        std::vector<LatticeKey> got;
        for (const Hit& hit : ReadHits()) got.push_back(Lattice(hit.x, hit.y, hit.kind));
        EXPECT_EQ(got, expected) << lines << " lines each way";
    }
    PC_End();
}

// ---- crossings against an all-pairs reference ----------------------------------------

struct RefEdge {
    // Edge endpoints in path order.
    double x0, y0, x1, y1;
    // shape is the drawing index; serial numbers kept sub-paths across the drawing from 1; k is
    // the edge's place among its sub-path's real edges and n their count.
    int shape, serial, k, n;
    bool closed;
};

// Builds the edges the crossing tests expect: a closed sub-path, by flag or gap, gets m edges
// including the wrap and an open one gets m - 1. Zero-length edges are dropped before numbering,
// so k and n count real edges only, and the last real edge wraps to the first.
std::vector<RefEdge> RefEdges(const std::vector<Shape>& shapes, double joinTol) {
    std::vector<RefEdge> edges;
    int serial = 0;
    for (size_t si = 0; si < shapes.size(); ++si) {
        for (const Sub& s : shapes[si]) {
            const size_t m = s.xy.size() / 2;
            if (m < 2) continue;
            // Serial grows only for kept sub-paths.
            ++serial;
            const double gx = s.xy[2 * (m - 1)] - s.xy[0], gy = s.xy[2 * (m - 1) + 1] - s.xy[1];
            const bool closed = s.closed != 0 || std::sqrt(gx * gx + gy * gy) <= joinTol;
            std::vector<RefEdge> own;
            for (size_t k = 0; k < (closed ? m : m - 1); ++k) {
                const size_t a = k, b = (k + 1) % m;
                RefEdge e{s.xy[2 * a], s.xy[2 * a + 1], s.xy[2 * b], s.xy[2 * b + 1],
                          static_cast<int>(si), serial, 0, 0, closed};
                // Exact equality drops only true zero-length edges; an edge with a NaN end
                // compares unequal and is kept.
                if (e.x0 == e.x1 && e.y0 == e.y1) continue;
                e.k = static_cast<int>(own.size());
                own.push_back(e);
            }
            // n is set once every real edge of the sub-path is known.
            for (RefEdge& e : own) {
                e.n = static_cast<int>(own.size());
                edges.push_back(e);
            }
        }
    }
    return edges;
}

// Every pair of edges, with the rules for neighbours, touching vertices and tol.
std::set<LatticeKey> RefCrossings(const std::vector<Shape>& shapes, bool between, bool self, double tol,
                                  double joinTol) {
    const std::vector<RefEdge> edges = RefEdges(shapes, joinTol);
    // Euclidean distance, inclusive of tol.
    auto near = [&](double px, double py, double qx, double qy) {
        return std::sqrt((px - qx) * (px - qx) + (py - qy) * (py - qy)) <= tol;
    };
    std::set<LatticeKey> keys;
    // Every unordered pair once, in edge order.
    for (size_t i = 0; i < edges.size(); ++i) {
        for (size_t j = i + 1; j < edges.size(); ++j) {
            const RefEdge& e = edges[i];
            const RefEdge& f = edges[j];
            int kind = 1;
            if (e.shape == f.shape) {
                if (!self) continue;
                // Same sub-path: the same or adjacent edge (d <= 1) and, when closed, the first
                // and last edges (d = n - 1) are neighbours and skipped. Other sub-paths of the
                // same shape need no neighbour test.
                if (e.serial == f.serial) {
                    const int d = std::abs(e.k - f.k);
                    if (d <= 1 || (e.closed && d == e.n - 1)) continue;
                }
                kind = 2;
            } else if (!between) {
                continue;
            }
            // Boxes that do not overlap cannot cross.
            if (std::max(e.x0, e.x1) < std::min(f.x0, f.x1) || std::max(f.x0, f.x1) < std::min(e.x0, e.x1)) continue;
            if (std::max(e.y0, e.y1) < std::min(f.y0, f.y1) || std::max(f.y0, f.y1) < std::min(e.y0, e.y1)) continue;
            const double rx = e.x1 - e.x0, ry = e.y1 - e.y0, sx = f.x1 - f.x0, sy = f.y1 - f.y0;
            const double den = rx * sy - ry * sx;
            // Parallel and collinear pairs are skipped, which is why a collinear overlap yields
            // nothing.
            if (std::abs(den) < 1e-12) continue;
            const double qx = f.x0 - e.x0, qy = f.y0 - e.y0;
            // t runs along e and u along f. For (0,0)-(10,10) against (0,10)-(10,0): r = (10,10),
            // s = (10,-10), den = -200, q = (0,10), so t = -100 / -200 = 0.5 and u = 0.5, giving
            // (5, 5).
            const double t = (qx * sy - qy * sx) / den, u = (qx * ry - qy * rx) / den;
            // Both ends are inclusive, so an endpoint resting on the other edge counts, as in the
            // T case.
            if (t < 0 || t > 1 || u < 0 || u > 1) continue;
            const double px = e.x0 + t * rx, py = e.y0 + t * ry;
            // Only edges of different sub-paths drop a crossing that lies within tol of a vertex
            // of each, such as shared corners; neighbours within one sub-path were handled above.
            if (e.serial != f.serial && (near(px, py, e.x0, e.y0) || near(px, py, e.x1, e.y1)) &&
                (near(px, py, f.x0, f.y0) || near(px, py, f.x1, f.y1)))
                continue;
            // The set keeps one hit per lattice point and kind.
            keys.insert(Lattice(px, py, kind));
        }
    }
    return keys;
}

// Random drawings: polygons and polylines, several sub-paths, repeated
// points, ends that coincide, vertices shared with other shapes; optionally
// most of it packed into a small corner of a wide drawing, so grid cells crowd.
std::vector<Shape> CrossingDrawing(std::mt19937& rng, int count, bool clustered) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Shape> shapes;
    std::vector<std::pair<double, double>> used;
    for (int i = 0; i < count; ++i) {
        Shape shape;
        // One to three sub-paths, as unit × 2.2 truncates to 0, 1 or 2.
        const int subs = 1 + static_cast<int>(unit(rng) * 2.2);
        const bool packed = clustered && unit(rng) < 0.9;
        // When clustered, about 90% of the shapes pack into a 40 mm corner at 1.5 mm size, and the
        // rest spread over x from 100 to 300.
        const double cx = packed ? 40 * unit(rng) : (clustered ? 100 : 0) + 200 * unit(rng);
        const double cy = packed ? 40 * unit(rng) : 200 * unit(rng);
        const double size = packed ? 1.5 : 25;
        for (int s = 0; s < subs; ++s) {
            Sub sub{{}, unit(rng) < 0.5 ? 1 : 0};
            // Two to eight points per sub-path.
            const int n = 2 + static_cast<int>(unit(rng) * 7);
            for (int k = 0; k < n; ++k) {
                double x = cx + size * (unit(rng) - 0.5), y = cy + size * (unit(rng) - 0.5);
                const double roll = unit(rng);
                // A candidate vertex drawn from everything placed so far; a random number is
                // consumed here only once the list is not empty.
                const auto& p = used.empty() ? std::pair<double, double>{x, y}
                                             : used[static_cast<size_t>(unit(rng) * used.size())];
                // About 8% reuse an earlier vertex when it lies near this shape's centre.
                if (roll < 0.08 && std::abs(p.first - cx) < size && std::abs(p.second - cy) < size) {
                    x = p.first;  // a vertex shared with a nearby shape
                    y = p.second;
                } else if (roll < 0.14 && !sub.xy.empty()) {
                    x = sub.xy[sub.xy.size() - 2];
                    y = sub.xy.back();
                }
                sub.xy.insert(sub.xy.end(), {x, y});
                used.push_back({x, y});
            }
            // About 15% end on their start point, so they close by gap where joinTol allows.
            if (unit(rng) < 0.15) sub.xy.insert(sub.xy.end(), {sub.xy[0], sub.xy[1]});
            if (unit(rng) < 0.05) sub.xy.resize(2);  // a lone point
            shape.push_back(sub);
        }
        shapes.push_back(shape);
    }
    if (clustered) shapes.push_back({Square(-500, -500, 1200, 1)});  // far frame: cells grow large
    return shapes;
}

// Each seed builds one drawing and runs the three flag modes (1 between only, 2 self only, 3
// both), each on rebuilt state. Tolerance cycles through 0.5, 0 and 0.01, and the reference gets
// 0.01 where 0 is passed; seeds divisible by 3 use a zero join tolerance.
TEST(CheckEngineCrossings, MatchAllPairsReferenceOnRandomDrawings) {
    size_t total = 0, overflowed = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed * 7919u);
        const bool clustered = seed % 2 == 0;
        const std::vector<Shape> shapes = CrossingDrawing(rng, clustered ? 260 : 60, clustered);
        const double tol = seed % 5 == 0 ? 0.5 : (seed % 5 == 1 ? 0.0 : 0.01);
        const double joinTol = seed % 3 == 0 ? 0.0 : 0.05;
        for (int mode = 1; mode <= 3; ++mode) {
            const bool between = mode & 1, self = mode & 2;
            ASSERT_EQ(PC_Begin(joinTol), 1);
            for (size_t i = 0; i < shapes.size(); ++i) Add(static_cast<int>(i), shapes[i]);
            const std::set<LatticeKey> ref = RefCrossings(shapes, between, self, tol > 0 ? tol : 0.01, joinTol);
            const int count = PC_FindIntersections(between, self, tol);
            std::set<LatticeKey> got;
            for (const Hit& h : ReadHits()) got.insert(Lattice(h.x, h.y, h.kind));
            // The count must equal the number of distinct lattice keys, so no hit is reported
            // twice.
            ASSERT_EQ(got.size(), static_cast<size_t>(count)) << "hits must be distinct, seed " << seed;
            // Under the cap the hit set must match exactly; past it, only a subset of the
            // reference is required.
            if (ref.size() <= 3000) {
                EXPECT_EQ(PC_Overflowed(), 0);
                ASSERT_EQ(got, ref) << "seed " << seed << " mode " << mode;
            } else {
                ++overflowed;
                EXPECT_EQ(PC_Overflowed(), 1);
                EXPECT_EQ(count, 3000);
                EXPECT_TRUE(std::includes(ref.begin(), ref.end(), got.begin(), got.end())) << "seed " << seed;
            }
            total += ref.size();
        }
    }
    PC_End();
    EXPECT_GT(total, 2000u) << "the drawings should cross a lot";
    // Most runs have to stay under the cap, so the exact comparison does the real checking.
    EXPECT_LT(overflowed, 20u);
}

TEST(CheckEngineCrossings, SameDrawingGivesSameHitsInSameOrder) {
    // A fixed seed, so both runs get the same 400-shape clustered drawing.
    std::mt19937 rng(4242);
    const std::vector<Shape> shapes = CrossingDrawing(rng, 400, true);
    std::vector<std::vector<Hit>> runs;
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(PC_Begin(0.05), 1);
        for (size_t i = 0; i < shapes.size(); ++i) Add(static_cast<int>(i), shapes[i]);
        PC_FindIntersections(1, 1, 0.01);
        runs.push_back(ReadHits());
        PC_FindIntersections(1, 1, 0.01);  // repeated search on one state
        const std::vector<Hit> again = ReadHits();
        ASSERT_EQ(again.size(), runs.back().size());
        // The repeated search must give the same hit count and order on one state.
        for (size_t i = 0; i < again.size(); ++i) ASSERT_EQ(again[i].x, runs.back()[i].x);
    }
    PC_End();
    ASSERT_EQ(runs[0].size(), runs[1].size());
    ASSERT_GT(runs[0].size(), 100u);
    // Two fresh states built from the same input must give the very same sequence, compared bit
    // for bit.
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[0][i].x, runs[1][i].x);
        EXPECT_EQ(runs[0][i].y, runs[1][i].y);
        EXPECT_EQ(runs[0][i].kind, runs[1][i].kind);
    }
}

TEST(CheckEngineCrossings, DegenerateInputStaysBounded) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    ASSERT_EQ(PC_Begin(0.05), 1);
    // NaN in two corners of a closed path.
    Add(0, {{{kNaN, 0, 10, 10, 0, kNaN}, 1}});
    Add(1, {{{0, 10, 10, 0}, 0}});
    Add(2, {{{-1e308, 0, 1e308, 0}, 0}});  // a span past the double range
    Add(3, {{{0, -1e308, 0, 1e308}, 0}});
    Add(4, {{{5, 5, 5, 5, 5, 5}, 1}});  // all one point: no edges
    // An infinite start point.
    Add(5, {{{kInfinity, 0, 1, 1}, 0}});
    Add(6, {{{0, 0, 10, 10}, 0}});
    PC_FindIntersections(1, 1, 0.01);
    bool found = false;
    // Only the ordinary (5, 5) crossing of shapes 1 and 6 is required; the other results are left
    // unchecked.
    for (const Hit& h : ReadHits()) found |= std::abs(h.x - 5) < 1e-9 && std::abs(h.y - 5) < 1e-9;
    EXPECT_TRUE(found) << "ordinary crossings survive beside unusable edges";
    // Huge but representable: still an ordinary crossing.
    ASSERT_EQ(PC_Begin(0.05), 1);
    // Spans of 2e150 still fit in a double, and their crossing at the origin is an ordinary hit.
    Add(0, {{{-1e150, 0, 1e150, 0}, 0}});
    Add(1, {{{0, -1e150, 0, 1e150}, 0}});
    // A short diagonal that crosses neither line, so the count stays 1.
    Add(2, {{{0.5, 0.5, 1, 1}, 0}});
    EXPECT_EQ(PC_FindIntersections(1, 1, 0.01), 1);
    double x = 1, y = 1;
    // A null kind pointer is accepted.
    PC_GetHit(0, &x, &y, nullptr);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Everything on one spot, or one edge only.
    ASSERT_EQ(PC_Begin(0.05), 1);
    // A zero-length edge is dropped, so no edge exists.
    Add(0, {{{1, 1, 1, 1}, 0}});
    EXPECT_EQ(PC_FindIntersections(1, 1, 0.01), 0);
    EXPECT_EQ(PC_SegCount(), 0);
    // The new shape's single edge is counted by the next search; one edge alone cannot cross.
    Add(1, {{{0, 0, 2, 2}, 0}});
    EXPECT_EQ(PC_FindIntersections(1, 1, 0.01), 0);
    EXPECT_EQ(PC_SegCount(), 1);
    // A vertical stack: zero width, walks along one column.
    ASSERT_EQ(PC_Begin(0.05), 1);
    // 50 segments on x = 0, each 0.5 long with 0.5 gaps between them, so none touch; every edge
    // has zero width.
    for (int i = 0; i < 50; ++i) Add(i, {{{0.0, 1.0 * i, 0.0, i + 0.5}, 0}});
    EXPECT_EQ(PC_FindIntersections(1, 1, 0.01), 0);
    PC_End();
}

}  // namespace
