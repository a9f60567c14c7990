// Overlap engine: which paths are drawn wholly by others, through the
// exported PC_Ov* functions, against a dense-sampling reference of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "host/clinic/overlap_engine.h"
#include "host/clinic/pc_exports.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One path for the engine, as flat x,y pairs. The defaults let a bare {{...}} mean an open,
// eligible path with length 0. Both the engine (per the tests below) and RefOverlap replace that
// length with the polyline's own.
struct Path {
    std::vector<double> xy;
    int closed = 0;
    int eligible = 1;
    double length = 0;
};

// Passes half the array size as the point count and returns the engine's index for the path, or -1
// when the path is refused: no state, a null array, or fewer than two points.
int AddPath(int id, const Path& p) {
    return PC_OvAddPath(id, p.xy.data(), static_cast<int>(p.xy.size() / 2), p.closed, p.eligible, p.length);
}

// The four corners run (x0,y0), (x1,y0), (x1,y1), (x0,y1) and the path is marked closed, so the
// closing side counts too. Rect(0, 0, 10, 5) gets the derived length 30.
Path Rect(double x0, double y0, double x1, double y1) { return {{x0, y0, x1, y0, x1, y1, x0, y1}, 1}; }

// Reads the dead flag of indices 0 to count-1, so a whole run's result can be compared as one
// vector.
std::vector<int> DeadOf(int count) {
    std::vector<int> dead;
    for (int i = 0; i < count; ++i) dead.push_back(PC_OvIsDead(i));
    return dead;
}

// Each test here starts from fresh engine state and releases it afterwards. Tests outside this
// fixture must call PC_OvBegin and PC_OvEnd themselves.
class OverlapEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(PC_OvBegin(), 1); }
    void TearDown() override { PC_OvEnd(); }
};

// PC_OvEnd comes first so that no state exists. Every call must then give its empty answer (-1 or
// 0) rather than touch anything.
TEST(OverlapEngineLifecycle, EveryCallAnswersNothingWithoutState) {
    PC_OvEnd();
    const double xy[] = {0, 0, 1, 0};
    EXPECT_EQ(PC_OvAddPath(1, xy, 2, 0, 1, 0), -1);
    EXPECT_EQ(PC_OvRun(0.01), 0);
    EXPECT_EQ(PC_OvIsDead(0), 0);
    EXPECT_EQ(PC_OvPathCount(), 0);
    EXPECT_EQ(PC_OvPathId(0), -1);
    EXPECT_EQ(PC_OvPartial(), 0);
}

// Refused paths use up no index, so the accepted ones get indices 0 and 1 while keeping their own
// ids 7 and 9. Lookups out of range give -1, or 0 for the dead flag.
TEST_F(OverlapEngine, AddPathRefusesTooFewPointsAndKeepsIds) {
    const double xy[] = {0, 0, 1, 0, 1, 1};
    EXPECT_EQ(PC_OvAddPath(7, nullptr, 3, 0, 1, 0), -1);
    EXPECT_EQ(PC_OvAddPath(7, xy, 1, 0, 1, 0), -1);
    EXPECT_EQ(PC_OvAddPath(7, xy, -4, 0, 1, 0), -1);
    EXPECT_EQ(PC_OvAddPath(7, xy, 3, 0, 1, 0), 0);
    EXPECT_EQ(PC_OvAddPath(9, xy, 2, 1, 0, 5), 1);
    EXPECT_EQ(PC_OvPathCount(), 2);
    EXPECT_EQ(PC_OvPathId(0), 7);
    EXPECT_EQ(PC_OvPathId(1), 9);
    EXPECT_EQ(PC_OvPathId(2), -1);
    EXPECT_EQ(PC_OvPathId(-1), -1);
    EXPECT_EQ(PC_OvIsDead(5), 0);
    // A second Begin discards everything.
    ASSERT_EQ(PC_OvBegin(), 1);
    EXPECT_EQ(PC_OvPathCount(), 0);
}

TEST_F(OverlapEngine, CaseTable) {
    struct Case {
        const char* name;
        std::vector<Path> paths;
        double tol;
        int died;
        std::vector<int> dead;
        int partial;
    } cases[] = {
        {"identical rectangles: the first dies", {Rect(0, 0, 10, 5), Rect(0, 0, 10, 5)}, 0.01, 1, {1, 0}, 0},
        {"short line on a side dies, the rectangle lives",
         {Rect(0, 0, 10, 5), {{2, 0.005, 7, 0.005}}}, 0.01, 1, {0, 1}, 0},
        {"line drawn the other way still dies", {Rect(0, 0, 10, 5), {{7, 0, 2, 0}}}, 0.01, 1, {0, 1}, 0},
        {"line off the side by more than tol lives", {Rect(0, 0, 10, 5), {{2, 0.02, 7, 0.02}}}, 0.01, 0, {0, 0}, 0},
        {"partly overlapped line lives and counts partial",
         {{{0, 0, 10, 0}, 0, 1, 0}, {{5, 0, 20, 0}}}, 0.01, 0, {0, 0}, 2},
        {"covered by two pieces with a gap inside tol",
         {{{0, 0, 10, 0}}, {{-10, 0, 4.995, 0}}, {{5.0, 0, 20, 0}}}, 0.01, 1, {1, 0, 0}, 0},
        {"two pieces with a gap wider than tol", {{{0, 0, 10, 0}}, {{-10, 0, 4.9, 0}}, {{5.0, 0, 20, 0}}}, 0.01, 0,
         {0, 0, 0}, 3},
        {"tiny path dies", {{{0, 0, 0.005, 0, 0.005, 0.005}}, {{50, 50, 60, 60}}}, 0.01, 1, {1, 0}, 0},
        {"closing side uncovered keeps a closed path alive",
         {{{0, 0, 10, 0, 10, 5, 0, 5}, 1}, {{-1, 0, 10, 0, 10, 5, -1, 5}, 0, 1, 100}}, 0.01, 0, {0, 0}, 1},
        {"the same path open dies", {{{0, 0, 10, 0, 10, 5, 0, 5}, 0}, {{-1, 0, 10, 0, 10, 5, -1, 5}, 0, 1, 100}},
         0.01, 1, {1, 0}, 0},
        {"ineligible paths neither die nor cover",
         {{{0, 0, 10, 0}, 0, 0}, {{0, 0, 10, 0}}, {{0, 0, 10, 0}, 0, 0}, {{50, 50, 60, 50}}}, 0.01, 0, {0, 0, 0, 0}, 0},
        {"no eligible path", {{{0, 0, 10, 0}, 0, 0}, {{0, 0, 10, 0}, 0, 0}}, 0.01, 0, {0, 0}, 0},
        {"one segment in all", {{{0, 0, 10, 0}}, {{3, 3, 3, 3}}}, 0.01, 0, {0, 0}, 0},
        {"zero tol becomes 0.001", {{{0, 0, 10, 0}}, {{0, 0.0005, 10, 0.0005}}}, 0, 1, {1, 0}, 0},
        {"zero tol: off by more than 0.001 lives", {{{0, 0, 10, 0}}, {{0, 0.002, 10, 0.002}}}, 0, 0, {0, 0}, 0},
        {"three copies: two die", {Rect(0, 0, 4, 4), Rect(0, 0, 4, 4), Rect(0, 0, 4, 4)}, 0.01, 2, {1, 1, 0}, 0},
        {"shorter first: a side dies before the rectangle is judged",
         {{{0, 0, 10, 0}, 0, 1, 0}, Rect(0, 0, 10, 5), {{10, 0, 10, 5, 0, 5, 0, 0}}}, 0.01, 2, {1, 0, 1}, 0},
    };
    // Begin resets the engine for each case. Asserting that AddPath returns i ties case index to
    // engine index, so DeadOf lines up with c.dead.
    for (const Case& c : cases) {
        ASSERT_EQ(PC_OvBegin(), 1);
        for (size_t i = 0; i < c.paths.size(); ++i) ASSERT_EQ(AddPath(static_cast<int>(i), c.paths[i]), static_cast<int>(i));
        EXPECT_EQ(PC_OvRun(c.tol), c.died) << c.name;
        EXPECT_EQ(DeadOf(static_cast<int>(c.paths.size())), c.dead) << c.name;
        EXPECT_EQ(PC_OvPartial(), c.partial) << c.name;
    }
}

// Paths are judged shortest first, each only against paths still alive. Path 1 (length 4) goes
// first and is covered by path 0, so it dies. Path 0 (length 7) then has no live cover left.
TEST_F(OverlapEngine, StoredLengthDecidesTheOrder) {
    // The closed unit square gets its length 4 from the points; the copy given
    // length 7 is judged after it, so the square dies and the copy lives.
    AddPath(0, {{0, 0, 1, 0, 1, 1, 0, 1}, 1, 1, 7});
    AddPath(1, {{0, 0, 1, 0, 1, 1, 0, 1}, 1, 1, 0});
    EXPECT_EQ(PC_OvRun(0.001), 1);
    EXPECT_EQ(DeadOf(2), (std::vector<int>{0, 1}));
    // NaN and negative lengths are replaced as well.
    ASSERT_EQ(PC_OvBegin(), 1);
    // Lengths become 3.5, 4 and 4. Path 0 dies against paths 1 and 2, and path 1 against path 2.
    // Path 2 is left with no live copy, so died is 2 and equal lengths keep their insertion order.
    AddPath(0, {{0, 0, 1, 0, 1, 1, 0, 1}, 1, 1, 3.5});
    AddPath(1, {{0, 0, 1, 0, 1, 1, 0, 1}, 1, 1, kNaN});
    AddPath(2, {{0, 0, 1, 0, 1, 1, 0, 1}, 1, 1, -2});
    EXPECT_EQ(PC_OvRun(0.001), 2);
    EXPECT_EQ(DeadOf(3), (std::vector<int>{1, 1, 0})) << "3.5 first, then the two of length 4 in order";
}

// Repeating the run gives the same count, so dead flags are cleared at the start of each run
// rather than carried over. A third copy then makes two of the three die.
TEST_F(OverlapEngine, RunsAreRepeatableAndStartAfresh) {
    AddPath(0, Rect(0, 0, 10, 5));
    AddPath(1, Rect(0, 0, 10, 5));
    EXPECT_EQ(PC_OvRun(0.01), 1);
    EXPECT_EQ(PC_OvRun(0.01), 1);
    EXPECT_EQ(DeadOf(2), (std::vector<int>{1, 0}));
    AddPath(2, Rect(0, 0, 10, 5));
    EXPECT_EQ(PC_OvRun(0.01), 2);
    EXPECT_EQ(DeadOf(3), (std::vector<int>{1, 1, 0}));
}

// A long line covered by two halves, in a drawing whose grid cells are small:
// the first half is listed in more cells than the interval list holds. Met
// once per cell it would crowd out the second half; met once, it does not.
TEST_F(OverlapEngine, SegmentListedInManyCellsCountsOnce) {
    // Both lines have length 1000, so path 0 is judged first: its whole length lies on path 1's
    // two halves and it dies. Path 1 then sees only dead path 0 and lives, with no partial.
    AddPath(0, {{0, 0, 1000, 0}});
    AddPath(1, {{0, 0, 500, 0, 1000, 0}});
    // Fillers well off the line make the grid fine: about 0.8 mm cells.
    for (int i = 0; i < 3000; ++i) {
        const double x = i / 3.0;
        AddPath(2 + i, {{x, 0.5, x, 1.0}});
    }
    EXPECT_EQ(PC_OvRun(0.001), 1);
    EXPECT_EQ(PC_OvIsDead(0), 1);
    EXPECT_EQ(PC_OvIsDead(1), 0);
    EXPECT_EQ(PC_OvPartial(), 0);
}

// Path 5 has length 0 and is judged first; with no segment of positive length it dies. Paths 0, 3
// and 4 may go either way, so died is only checked against their own flags. Infinite and NaN
// tolerances must simply return without a negative count.
TEST_F(OverlapEngine, DegenerateInputStaysBounded) {
    AddPath(0, {{kNaN, 0, 10, 0}});
    AddPath(1, {{0, 0, 10, 0}});
    AddPath(2, {{0, 0, 10, 0}});
    AddPath(3, {{-1e308, 5, 1e308, 5}});
    AddPath(4, {{std::numeric_limits<double>::infinity(), 7, 3, 7}});
    AddPath(5, {{5, 5, 5, 5, 5, 5}, 1});
    const int died = PC_OvRun(0.01);
    EXPECT_EQ(PC_OvIsDead(1), 1) << "ordinary copies still settle beside unusable paths";
    EXPECT_EQ(PC_OvIsDead(2), 0);
    EXPECT_EQ(PC_OvIsDead(0), 0);
    EXPECT_EQ(PC_OvIsDead(5), 1) << "a path on one spot is all zero-length segments";
    EXPECT_EQ(died, 2 + PC_OvIsDead(3) + PC_OvIsDead(4));
    EXPECT_GE(PC_OvRun(std::numeric_limits<double>::infinity()), 0);
    EXPECT_GE(PC_OvRun(kNaN), 0);
}

// ---- against a dense-sampling reference -------------------------------------------

// Lattice drawings: every point has integer coordinates, so with a small tol a
// segment lies on another exactly or is clearly apart. A segment is covered
// when the midpoint of every lattice step along it lies on a parallel segment
// of another live, eligible path; it is touched when one midpoint does.
struct RefResult {
    // dead is indexed like the input paths; died and partial mirror PC_OvRun's return value and
    // PC_OvPartial.
    std::vector<int> dead;
    int died = 0;
    int partial = 0;
};

struct Seg {
    double x0, y0, x1, y1;
};

// A path with n points gives n-1 segments, plus one from the last point back to the first when
// closed. The closed unit square thus has four sides.
std::vector<Seg> SegmentsOf(const Path& p) {
    std::vector<Seg> segs;
    const size_t n = p.xy.size() / 2;
    for (size_t i = 0; i + 1 < n; ++i) segs.push_back({p.xy[2 * i], p.xy[2 * i + 1], p.xy[2 * i + 2], p.xy[2 * i + 3]});
    if (p.closed) segs.push_back({p.xy[2 * (n - 1)], p.xy[2 * (n - 1) + 1], p.xy[0], p.xy[1]});
    return segs;
}

double PathLength(const Path& p) {
    double len = 0;
    for (const Seg& s : SegmentsOf(p)) len += std::sqrt((s.x1 - s.x0) * (s.x1 - s.x0) + (s.y1 - s.y0) * (s.y1 - s.y0));
    return len;
}

// Lattice coordinates are small integers, so these cross products are exact and comparing them
// with zero is exact. The steps check that s is parallel to dir, that the point is collinear with
// s, and that its projection t falls within s, endpoints included. A zero-length s never carries a
// point.
bool OnParallelSegment(double px, double py, const Seg& dir, const Seg& s) {
    const double ax = dir.x1 - dir.x0, ay = dir.y1 - dir.y0;
    const double bx = s.x1 - s.x0, by = s.y1 - s.y0;
    if (bx == 0 && by == 0) return false;
    if (ax * by - ay * bx != 0) return false;
    const double qx = px - s.x0, qy = py - s.y0;
    if (qx * by - qy * bx != 0) return false;
    const double t = qx * bx + qy * by;
    return t >= 0 && t <= bx * bx + by * by;
}

// Follows the rules the case table shows. A length that is not positive, NaN included, is replaced
// by the polyline's. Paths are stable-sorted by length, and each eligible path is checked against
// live, eligible others. A path dies only when every segment is fully covered.
RefResult RefOverlap(const std::vector<Path>& paths) {
    RefResult r;
    r.dead.assign(paths.size(), 0);
    std::vector<double> len;
    for (const Path& p : paths) len.push_back(p.length > 0 ? p.length : PathLength(p));
    std::vector<size_t> order(paths.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return len[a] < len[b]; });
    for (size_t pi : order) {
        if (!paths[pi].eligible) continue;
        bool all = true;
        for (const Seg& s : SegmentsOf(paths[pi])) {
            // Overlaps can only start and end at lattice points on the segment, so each unit
            // lattice step is either wholly covered or not. For (0,0) to (4,2), gcd gives 2 steps,
            // sampled at f 0.25 and 0.75, that is at (1,0.5) and (3,1.5).
            const int dx = static_cast<int>(s.x1 - s.x0), dy = static_cast<int>(s.y1 - s.y0);
            const int steps = std::gcd(std::abs(dx), std::abs(dy));
            // Counting zero-length segments as covered makes a path on one spot die, as path 5
            // does in the degenerate test.
            if (steps == 0) continue;  // zero length: covered
            int hit = 0;
            for (int k = 0; k < steps; ++k) {
                const double f = (k + 0.5) / steps;
                const double px = s.x0 + f * dx, py = s.y0 + f * dy;
                bool on = false;
                for (size_t q = 0; q < paths.size() && !on; ++q) {
                    if (q == pi || !paths[q].eligible || r.dead[q]) continue;
                    for (const Seg& o : SegmentsOf(paths[q]))
                        if (OnParallelSegment(px, py, s, o)) {
                            on = true;
                            break;
                        }
                }
                hit += on ? 1 : 0;
            }
            // Only the first segment that is not fully covered is examined. The path counts as
            // partial only if that segment had some hit; a later partly covered segment is never
            // looked at.
            if (hit < steps) {
                if (hit > 0) ++r.partial;
                all = false;
                break;
            }
        }
        if (all) {
            r.dead[pi] = 1;
            ++r.died;
        }
    }
    return r;
}

// Paths start at coordinates 0..6 and take 2 to 6 points with steps of -2..2. 35% of paths copy an
// earlier one: reversed below 12, a run of two or more points (made open) from 12 to 23 when it
// has more than two points, and otherwise unchanged. Copies keep their closed flag unless cut, so
// coverage happens often.
std::vector<Path> LatticeDrawing(std::mt19937& rng, int count) {
    std::uniform_int_distribution<int> coord(0, 6), step(-2, 2), pts(2, 6), pct(0, 99);
    std::vector<Path> paths;
    for (int i = 0; i < count; ++i) {
        Path p;
        const int roll = pct(rng);
        if (roll < 35 && !paths.empty()) {
            // A copy of an earlier path: whole, reversed, or a run of its points.
            p = paths[std::uniform_int_distribution<size_t>(0, paths.size() - 1)(rng)];
            const size_t n = p.xy.size() / 2;
            if (roll < 12) {
                std::vector<double> rev;
                for (size_t k = n; k-- > 0;) rev.insert(rev.end(), {p.xy[2 * k], p.xy[2 * k + 1]});
                p.xy = rev;
            } else if (roll < 24 && n > 2) {
                const size_t a = std::uniform_int_distribution<size_t>(0, n - 2)(rng);
                const size_t b = std::uniform_int_distribution<size_t>(a + 1, n - 1)(rng);
                p.xy = std::vector<double>(p.xy.begin() + 2 * a, p.xy.begin() + 2 * b + 2);
                p.closed = 0;
            }
        } else {
            int x = coord(rng), y = coord(rng);
            p.xy = {double(x), double(y)};
            const int n = pts(rng);
            for (int k = 1; k < n; ++k) {
                int sx = step(rng), sy = step(rng);
                if (pct(rng) < 10) sx = sy = 0;  // a repeated point now and then
                x += sx;
                y += sy;
                p.xy.insert(p.xy.end(), {double(x), double(y)});
            }
            p.closed = pct(rng) < 40 ? 1 : 0;
        }
        p.eligible = pct(rng) < 85 ? 1 : 0;
        // One path in five gets a stored length from 1.0 to 10.9, which may differ from its
        // polyline's and so changes only the order of judging.
        p.length = pct(rng) < 20 ? 1 + pct(rng) / 10.0 : 0;
        paths.push_back(p);
    }
    return paths;
}

TEST(OverlapEngineReference, MatchesDenseSamplingOnLatticeDrawings) {
    int died = 0, partial = 0;
    for (unsigned seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<Path> paths = LatticeDrawing(rng, 4 + static_cast<int>(seed % 37));
        ASSERT_EQ(PC_OvBegin(), 1);
        for (size_t i = 0; i < paths.size(); ++i) AddPath(static_cast<int>(i), paths[i]);
        const RefResult ref = RefOverlap(paths);
        int segments = 0;
        for (const Path& p : paths)
            if (p.eligible)
                for (const Seg& s : SegmentsOf(p)) segments += (s.x0 != s.x1 || s.y0 != s.y1) ? 1 : 0;
        // With at most one eligible segment of positive length the engine returns 0 outright, as
        // the "one segment in all" case shows. The reference would still kill zero-length paths,
        // so these drawings are not compared.
        if (segments <= 1) {
            EXPECT_EQ(PC_OvRun(0.001), 0);
            continue;
        }
        EXPECT_EQ(PC_OvRun(0.001), ref.died) << "seed " << seed;
        ASSERT_EQ(DeadOf(static_cast<int>(paths.size())), ref.dead) << "seed " << seed;
        EXPECT_EQ(PC_OvPartial(), ref.partial) << "seed " << seed;
        died += ref.died;
        partial += ref.partial;
    }
    // This test is outside the fixture, so it releases the engine state itself.
    PC_OvEnd();
    // These totals over all seeds show that the drawings really produced deaths and partials,
    // rather than agreeing only on empty results.
    EXPECT_GT(died, 150);
    EXPECT_GT(partial, 50);
}

}  // namespace
