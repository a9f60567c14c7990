// The union of a group's areas: shapes that overlap, meet edge to edge or
// at a corner, lie in each other's holes or repeat each other, and random
// groups checked point by point against the members themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/fill/area_union.h"
#include "tests/support/geometry.h"

namespace {

using qkfill::AreaRings;
using qkfill::UnionOfAreas;
using qktest::Area;
using qktest::Describe;
using qktest::Frame;
using qktest::Rect;
using qktest::Reversed;
using qktest::Ring;
using qktest::TestRng;
using qktest::Vertex;

double TotalArea(const std::vector<Ring>& rings) {
    double a = 0.0;
    for (const Ring& r : rings) a += Area(r);
    return a;
}

std::size_t TotalPoints(const std::vector<Ring>& rings) {
    std::size_t n = 0;
    for (const Ring& r : rings) n += r.size();
    return n;
}

int TotalWinding(const std::vector<Ring>& rings, Vertex p) {
    int w = 0;
    for (const Ring& r : rings) w += qktest::Winding(r, p);
    return w;
}

std::vector<Ring> Moved(std::vector<Ring> rings, double dx, double dy) {
    for (Ring& r : rings)
        for (Vertex& v : r) v = {v.x + dx, v.y + dy};
    return rings;
}

// Area with the winding it has: holes run clockwise and subtract, so the
// sum is the union's area only when every ring runs the right way.
TEST(AreaUnion, GroupsOfEveryKindGiveTheAreaTheyCover) {
    const Ring triangleBelow = {{0, 0}, {4, 0}, {4, 4}};
    const Ring triangleAbove = {{0, 0}, {4, 4}, {0, 4}};
    struct Case {
        const char* name;
        std::vector<AreaRings> members;
        double area;
        std::size_t rings;
        std::size_t points;  // 0: not counted
    } cases[] = {
        {"overlapping squares", {{Rect(0, 0, 2, 2)}, {Rect(1, 1, 3, 3)}}, 7, 1, 8},
        {"side by side", {{Rect(0, 0, 2, 2)}, {Rect(2, 0, 4, 2)}}, 8, 1, 4},
        {"side by side, one higher", {{Rect(0, 0, 2, 2)}, {Rect(2, 1, 4, 3)}}, 8, 1, 8},
        {"a copy running the other way", {{Rect(0, 0, 2, 2)}, {Reversed(Rect(0, 0, 2, 2))}}, 4, 1, 4},
        {"corners touching", {{Rect(0, 0, 1, 1)}, {Rect(1, 1, 2, 2)}}, 2, 2, 8},
        {"one inside the other", {{Rect(0, 0, 10, 10)}, {Rect(2, 2, 3, 3)}}, 100, 1, 4},
        {"a patch over part of a hole", {Frame(10, 10, 2), {Rect(1, 1, 5, 5)}}, 73, 2, 10},
        {"a hole covered", {Frame(10, 10, 2), {Rect(1, 1, 9, 9)}}, 100, 1, 4},
        {"an island in a hole", {Frame(10, 10, 2), {Rect(4, 4, 6, 6)}}, 68, 3, 12},
        {"two triangles on one diagonal", {{triangleBelow}, {triangleAbove}}, 16, 1, 4},
        // A member's own rings stay even-odd: its overlap is a hole of its own.
        {"a member of two crossing squares", {{Rect(0, 0, 2, 2), Rect(1, 1, 3, 3)}, {Rect(10, 0, 11, 1)}}, 7, 3, 16},
        {"far from the origin", {Moved({Rect(0, 0, 2, 2)}, 1e9, -1e9), Moved({Rect(1, 1, 3, 3)}, 1e9, -1e9)}, 7, 1, 8},
        {"nothing", {{}, {}}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Ring> u = UnionOfAreas(c.members);
        EXPECT_NEAR(TotalArea(u), c.area, 1e-9 * std::max(1.0, c.area)) << Describe(u);
        EXPECT_EQ(u.size(), c.rings) << Describe(u);
        if (c.points) {
            EXPECT_EQ(TotalPoints(u), c.points) << Describe(u);
        }
    }
    EXPECT_TRUE(UnionOfAreas({{Rect(0, 0, 1, 1)}, {{{0, 0}, {NAN, 1}, {1, 1}}}}).empty());
}

// One random member: squares and frames on a whole-number grid (shared
// and collinear edges, touching corners), triangles on a half grid
// (slanted edges lying on each other), frames drawn as turned diamonds
// (edges off the grid lines by rounding only), or a star with short edges
// crossing everything.
AreaRings RandomMember(TestRng& rng) {
    const auto at = [&](int n) { return static_cast<double>(rng.Int(n)); };
    switch (rng.Int(5)) {
        case 0: {
            const double x = at(10), y = at(10);
            return {Rect(x, y, x + 1 + at(6), y + 1 + at(6))};
        }
        case 1: {
            const double s = 4 + at(5);
            return Moved(Frame(s, s, 1 + at(2)), at(8), at(8));
        }
        case 2: {
            const double x = at(10), y = at(10), w = 1 + at(8), h = 1 + at(8);
            Ring t = {{x, y}, {x + w, y}, {x + w * 0.5 * (1 + rng.Int(2)), y + h}};
            return {rng.Int(2) ? t : Reversed(t)};
        }
        case 3: {
            const double cx = at(12), cy = at(12), quarter = 0.7853981633974483;
            return {qktest::RegularPolygon(4, 3, cx, cy, quarter), Reversed(qktest::RegularPolygon(4, 1.5, cx, cy, quarter))};
        }
        default:
            return {qktest::RandomStar(rng, 5 + rng.Int(30), rng.Uniform(2, 12), rng.Uniform(2, 12), 1, 6)};
    }
}

// Some groups turned, some by a hair, and some moved far out, where
// rounding is coarser.
TEST(AreaUnion, RandomGroupsCoverExactlyWhereAnyMemberDoes) {
    TestRng rng(34);
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<AreaRings> members(2 + static_cast<std::size_t>(rng.Int(6)));
        for (AreaRings& m : members) m = RandomMember(rng);
        // Two members of one outline now and then.
        if (rng.Int(5) == 0) members.back().push_back(RandomMember(rng)[0]);
        // Turned by a hair, edges along the grid lines slope by a few
        // steps of their last digit.
        const int how = rng.Int(4);
        const double turn = how == 0 ? rng.Uniform(0, 6.283185307179586) : how == 1 ? rng.Uniform(1e-16, 1e-14) : 0.0;
        const double shift = trial % 4 == 3 ? 1e7 : 0.0;
        for (AreaRings& m : members)
            for (Ring& r : m)
                for (Vertex& v : r)
                    v = {v.x * std::cos(turn) - v.y * std::sin(turn) + shift, v.x * std::sin(turn) + v.y * std::cos(turn)};
        const std::vector<Ring> u = UnionOfAreas(members);
        for (const Ring& r : u) ASSERT_GE(r.size(), 3u) << "trial " << trial;
        std::vector<Ring> every;
        for (const AreaRings& m : members) every.insert(every.end(), m.begin(), m.end());
        const qktest::Box box = qktest::BoxOf(every);
        for (int k = 0; k < 300; ++k) {
            const Vertex p{rng.Uniform(box.minX - 1, box.maxX + 1), rng.Uniform(box.minY - 1, box.maxY + 1)};
            // Points on an outline say nothing about which side it keeps.
            if (qktest::RegionBoundaryDistance(every, p) < 1e-7) continue;
            bool want = false;
            for (const AreaRings& m : members) want = want || qktest::InsideRegion(m, p);
            ASSERT_EQ(TotalWinding(u, p), want ? 1 : 0)
                << "trial " << trial << " at " << p.x << ", " << p.y << "\nunion " << Describe(u);
        }
    }
}

}  // namespace
