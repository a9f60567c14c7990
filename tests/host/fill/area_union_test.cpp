// The union of a group's areas: shapes that overlap, meet edge to edge or
// at a corner, lie in each other's holes or repeat each other, random
// groups checked point by point against the members themselves (and their
// snap rounding and side answers checked stage by stage), copies of one
// ring a hair apart filled by both engines, and the grid's primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/portable/fpmath.h"
#include "host/fill/area_union.h"
#include "host/fill/area_union_stages.h"
#include "host/fill/rcf_exports.h"
#include "host/fill/rst_exports.h"
#include "tests/support/digest.h"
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

// The union, which every group here has.
std::vector<Ring> Union(const std::vector<AreaRings>& members) {
    std::optional<std::vector<Ring>> u = UnionOfAreas(members);
    EXPECT_TRUE(u.has_value());
    return u.value_or(std::vector<Ring>{});
}

bool SameRings(const std::vector<Ring>& a, const std::vector<Ring>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!qktest::SameExactly(a[k], b[k])) return false;
    return true;
}

namespace stages = qkfill::union_stages;
using stages::GridPoint;
using stages::GridSegment;

// The tests' own exact side test on grid points: the sign of the turn
// o -> a -> b.
int Turn(GridPoint o, GridPoint a, GridPoint b) {
    const __int128 c = static_cast<__int128>(a.x - o.x) * (b.y - o.y) - static_cast<__int128>(a.y - o.y) * (b.x - o.x);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

// Whether p lies on the segment a-b strictly between its ends.
bool Inside(GridPoint p, GridPoint a, GridPoint b) {
    if (p == a || p == b || Turn(a, b, p) != 0) return false;
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// The group through the stages one by one: after snap rounding each
// ring's pieces still follow each other and close, the points returned are
// the pieces' ends, no two pieces cross and no end lies inside a piece
// (checked by sweeps in x against every piece); and the side answers
// walked along the rings are those of a query per piece.
void ExpectStagesHold(const std::vector<AreaRings>& members, int trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::optional<stages::GridFrame> frame = stages::FrameOf(members);
    ASSERT_TRUE(frame.has_value());
    std::vector<GridSegment> segments = stages::RoundToGrid(members, *frame);
    const std::optional<std::vector<GridPoint>> hot = stages::SnapRound(segments);
    ASSERT_TRUE(hot.has_value());

    std::vector<GridPoint> ends;
    for (std::size_t k = 0, first = 0; k < segments.size(); ++k) {
        const GridSegment& s = segments[k];
        ASSERT_FALSE(s.a == s.b);
        ends.push_back(s.a);
        ends.push_back(s.b);
        if (k > 0 && segments[k - 1].ring != s.ring) first = k;
        const bool ringGoesOn = k + 1 < segments.size() && segments[k + 1].ring == s.ring;
        ASSERT_TRUE(s.b == (ringGoesOn ? segments[k + 1].a : segments[first].a)) << "segment " << k;
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    ASSERT_TRUE(ends == *hot);

    // Each piece once, by its lower end.
    std::vector<std::pair<GridPoint, GridPoint>> pieces;
    for (const GridSegment& s : segments) pieces.push_back(s.b < s.a ? std::pair{s.b, s.a} : std::pair{s.a, s.b});
    std::sort(pieces.begin(), pieces.end());
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    int crossing = 0, through = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const auto& [a, b] = pieces[i];
        const int64_t yLo = std::min(a.y, b.y), yHi = std::max(a.y, b.y);
        for (std::size_t j = i + 1; j < pieces.size() && pieces[j].first.x <= b.x; ++j) {
            const auto& [c, d] = pieces[j];
            if (std::max(c.y, d.y) < yLo || std::min(c.y, d.y) > yHi) continue;
            const int t1 = Turn(a, b, c), t2 = Turn(a, b, d), t3 = Turn(c, d, a), t4 = Turn(c, d, b);
            crossing += t1 * t2 < 0 && t3 * t4 < 0;
        }
        for (auto p = std::lower_bound(ends.begin(), ends.end(), a); p != ends.end() && p->x <= b.x; ++p)
            through += Inside(*p, a, b);
    }
    EXPECT_EQ(crossing, 0);
    EXPECT_EQ(through, 0);

    const stages::Arrangement arr = stages::ArrangementOf(segments, *hot, members.size());
    const std::vector<stages::Kept> walked = stages::KeptByWalk(arr, segments), asked = stages::KeptByQuery(arr);
    ASSERT_EQ(walked.size(), asked.size());
    int differ = 0;
    for (std::size_t d = 0; d < walked.size(); ++d) differ += walked[d] != asked[d];
    EXPECT_EQ(differ, 0) << "of " << walked.size() << " pieces";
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
        const std::vector<Ring> u = Union(c.members);
        EXPECT_NEAR(TotalArea(u), c.area, 1e-9 * std::max(1.0, c.area)) << Describe(u);
        EXPECT_EQ(u.size(), c.rings) << Describe(u);
        if (c.points) {
            EXPECT_EQ(TotalPoints(u), c.points) << Describe(u);
        }
    }
    EXPECT_FALSE(UnionOfAreas({{Rect(0, 0, 1, 1)}, {{{0, 0}, {NAN, 1}, {1, 1}}}}).has_value());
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

// The members' own answer at random points of the group's box (those on
// or within 1e-7 of an outline say nothing) against the union's winding.
void ExpectCoversWhereMembersDo(TestRng& rng, const std::vector<AreaRings>& members, const std::vector<Ring>& u,
                                int trial) {
    for (const Ring& r : u) ASSERT_GE(r.size(), 3u) << "trial " << trial;
    std::vector<Ring> every;
    for (const AreaRings& m : members) every.insert(every.end(), m.begin(), m.end());
    const qktest::Box box = qktest::BoxOf(every);
    for (int k = 0; k < 300; ++k) {
        const Vertex p{rng.Uniform(box.minX - 1, box.maxX + 1), rng.Uniform(box.minY - 1, box.maxY + 1)};
        if (qktest::RegionBoundaryDistance(every, p) < 1e-7) continue;
        bool want = false;
        for (const AreaRings& m : members) want = want || qktest::InsideRegion(m, p);
        ASSERT_EQ(TotalWinding(u, p), want ? 1 : 0)
            << "trial " << trial << " at " << p.x << ", " << p.y << "\nunion " << Describe(u);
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
        ExpectCoversWhereMembersDo(rng, members, Union(members), trial);
        ExpectStagesHold(members, trial);
    }
}

// The rings turned by `turn` about (cx, cy), then every point moved by
// `jitter` in a direction of its own.
AreaRings Jittered(TestRng& rng, const AreaRings& rings, double cx, double cy, double jitter, double turn = 0.0) {
    AreaRings out;
    for (const Ring& r : rings) {
        Ring& copy = out.emplace_back();
        for (const Vertex& v : r) {
            const double a = rng.Uniform(0, 6.283185307179586), x = v.x - cx, y = v.y - cy;
            copy.push_back({cx + x * std::cos(turn) - y * std::sin(turn) + jitter * std::cos(a),
                            cy + x * std::sin(turn) + y * std::cos(turn) + jitter * std::sin(a)});
        }
    }
    return out;
}

// Copies of one ring with a hole, 2 to 5 of them, each every point moved
// by its own hair (1e-12 to 1e-4) and some turned by as much about the
// centre, now and then beside another member: the union covers where a
// member does and has the area of one copy, to the hair.
TEST(AreaUnion, CopiesAHairApartCoverWhatOneCopyDoes) {
    TestRng rng(4545);
    for (int trial = 0; trial < 300; ++trial) {
        const double cx = rng.Uniform(0, 20), cy = rng.Uniform(0, 20);
        const Ring outer = qktest::RandomStar(rng, 5 + rng.Int(40), cx, cy, 6, 10);
        const Ring hole = Reversed(qktest::RegularPolygon(3 + rng.Int(30), rng.Uniform(1, 4), cx, cy, rng.Uniform(0, 1)));
        const AreaRings ring = {outer, hole};
        std::vector<AreaRings> members(2 + static_cast<std::size_t>(rng.Int(4)));
        double largest = 0.0;
        const bool beside = rng.Int(3) == 0;
        for (std::size_t k = 0; k < members.size(); ++k) {
            const double jitter = k == 0 && rng.Int(2) ? 0.0 : std::pow(10.0, rng.Uniform(-12, -4));
            const double turn = rng.Int(3) == 0 ? rng.Uniform(-1, 1) * jitter / 10 : 0.0;
            largest = std::max(largest, jitter);
            members[k] = Jittered(rng, ring, cx, cy, jitter, turn);
        }
        const double oneCopy = Area(outer) + Area(hole);
        const double slack = 2 * largest * (qktest::Perimeter(outer) + qktest::Perimeter(hole)) + 1e-6;
        if (beside) members.push_back(RandomMember(rng));
        // The members in another order give the same rings.
        const std::vector<AreaRings> reversed(members.rbegin(), members.rend());
        const std::vector<Ring> u = Union(members);
        EXPECT_TRUE(SameRings(Union(reversed), u)) << "trial " << trial;
        if (!beside) {
            EXPECT_NEAR(TotalArea(u), oneCopy, slack) << "trial " << trial << "\nunion " << Describe(u);
        }
        ExpectCoversWhereMembersDo(rng, members, u, trial);
        ExpectStagesHold(members, trial);
    }
}

struct Placed {
    double x, y, r;
};

// The area's rings through the Random Circles engine: 2 mm circles, gap
// 0.5, pad `pad` from the edge.
std::vector<Placed> CirclesIn(const std::vector<Ring>& area, double pad) {
    EXPECT_EQ(RCF_Begin(), 1);
    for (const Ring& r : area) qktest::AddFlatRing(RCF_AddRing, r);
    RCF_SetSizes(2, 2, 1);
    RCF_SetOptions(0.5, pad, 1, 1, 0, 8, 1, 300000);
    std::vector<Placed> out(static_cast<std::size_t>(std::max(RCF_Run(), 0)));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double size = 0, angle = 0;
        RCF_Get(static_cast<int>(i), &out[i].x, &out[i].y, &size, &angle);
        out[i].r = size / 2;
    }
    RCF_End();
    return out;
}

// The same through Rhinestones: 2 mm stones in rows until full.
std::vector<Placed> StonesIn(const std::vector<Ring>& area, double pad) {
    EXPECT_EQ(RST_Begin(), 1);
    for (const Ring& r : area) qktest::AddFlatRing(RST_AddRing, r);
    RST_SetStone(2, 0.4, 0.4, 0);
    RST_SetLayout(RST_MODE_UNTIL_FULL, 1, 1, pad, 1, 0);
    std::vector<Placed> out(static_cast<std::size_t>(std::max(RST_Run(), 0)));
    for (std::size_t i = 0; i < out.size(); ++i) {
        double cut = 0, angle = 0;
        int row = 0;
        RST_Get(static_cast<int>(i), &out[i].x, &out[i].y, &cut, &row, &angle);
        out[i].r = cut / 2;
    }
    RST_End();
    return out;
}

// Copies of one ring, the later ones every point moved by a hair: the
// group fills as one copy alone does. Each item is checked against the
// members themselves: its centre and its rim grown by the pad lie where
// some member is. The stones follow rows traced on a sampled distance
// field, so they keep the pad as closely as they do in one copy alone.
TEST(AreaUnion, NearlyCoincidentCopiesFillAsOneCopyDoes) {
    const struct Case {
        const char* name;
        int n;
        double jitter1, jitter2;
    } cases[] = {
        {"30 points, two copies 1e-9 off", 30, 1e-9, 1e-9},
        {"30 points, copies 1e-12 and 1e-6 off", 30, 1e-12, 1e-6},
        {"36 points, copies 1e-10 and 1e-4 off", 36, 1e-10, 1e-4},
    };
    constexpr double kPad = 0.5;
    TestRng rng(45);
    for (const Case& c : cases) {
        const AreaRings ring = {qktest::RegularPolygon(c.n, 32, 40, 40), Reversed(qktest::RegularPolygon(c.n, 16, 40, 40))};
        const std::vector<AreaRings> members = {ring, Jittered(rng, ring, 40, 40, c.jitter1),
                                                Jittered(rng, ring, 40, 40, c.jitter2)};
        const std::vector<Placed> alone[] = {CirclesIn(members[0], kPad), StonesIn(members[0], kPad)};
        double slack[2] = {1e-4, 1e-4};
        for (int k = 0; k < 2; ++k)
            for (const Placed& p : alone[k])
                slack[k] = std::max(slack[k], p.r + kPad + 1e-4 - qktest::RegionBoundaryDistance(members[0], {p.x, p.y}));
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (reversed ? ", members the other way round" : ""));
            const std::vector<AreaRings> group = reversed ? std::vector<AreaRings>(members.rbegin(), members.rend())
                                                          : members;
            const std::vector<Ring> u = Union(group);
            EXPECT_NEAR(TotalArea(u), Area(members[0][0]) + Area(members[0][1]), 1e-2) << Describe(u);
            const std::vector<Placed> fills[] = {CirclesIn(u, kPad), StonesIn(u, kPad)};
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE(k == 0 ? "circles" : "stones");
                const double count = static_cast<double>(fills[k].size()), want = static_cast<double>(alone[k].size());
                EXPECT_NEAR(count, want, 0.1 * want);
                int misplaced = 0;
                for (const Placed& p : fills[k]) {
                    bool inside = false;
                    for (const AreaRings& m : members) inside = inside || qktest::InsideRegion(m, {p.x, p.y});
                    for (int a = 0; a < 32 && inside; ++a) {
                        const double reach = p.r + kPad - slack[k];
                        const Vertex rim{p.x + reach * std::cos(a * 0.19634954084936207),
                                         p.y + reach * std::sin(a * 0.19634954084936207)};
                        bool covered = false;
                        for (const AreaRings& m : members) covered = covered || qktest::InsideRegion(m, rim);
                        inside = covered;
                    }
                    misplaced += !inside;
                }
                EXPECT_EQ(misplaced, 0) << "of " << fills[k].size();
            }
        }
    }
}

// Three copies of a ring a hair apart, built with the engine's own
// trigonometry: both builds give these rings to the bit.
TEST(AreaUnion, TheSameRingsOnEveryPlatform) {
    TestRng rng(7);
    std::vector<AreaRings> members(3);
    for (std::size_t k = 0; k < members.size(); ++k)
        for (const double radius : {32.0, 16.0}) {
            Ring& r = members[k].emplace_back();
            for (int i = 0; i < 30; ++i) {
                double s = 0, c = 0;
                qne::SinCos((radius > 20 ? 1 : -1) * 6.283185307179586 * i / 30, s, c);
                const double hair = k == 0 ? 0.0 : 1e-6 * static_cast<double>(k);
                r.push_back({40 + radius * c + rng.Uniform(-hair, hair), 40 + radius * s + rng.Uniform(-hair, hair)});
            }
        }
    qktest::Fnv1a h;
    for (const Ring& r : Union(members))
        for (const Vertex& v : r) {
            h.Add(v.x);
            h.Add(v.y);
        }
    EXPECT_EQ(h.value(), 0xb5b8f2a7569415a8ull);
}

// The grid's primitives against values worked by hand, out to the grid's
// ends (|x|, |y| <= 2^30), where a product takes 62 bits; and the grid's
// step for a group 60 mm and 60 m wide, with the points back where they
// were.
TEST(AreaUnion, GridPrimitivesAreExact) {
    constexpr int64_t E = int64_t{1} << 30;
    const struct {
        GridPoint o, a, b;
        int64_t twiceArea;
    } turns[] = {
        {{0, 0}, {1, 0}, {0, 1}, 1},
        {{0, 0}, {1, 0}, {0, -1}, -1},
        {{0, 0}, {2, 2}, {5, 5}, 0},
        {{-E, -E}, {E, E}, {E - 1, E}, int64_t{1} << 31},
        {{-E, E}, {E, -E}, {E, E}, int64_t{1} << 62},
    };
    for (const auto& t : turns)
        EXPECT_TRUE(stages::Orient(t.o, t.a, t.b) == t.twiceArea) << t.a.x << ", " << t.a.y << " -> " << t.b.x;

    // Halves go up, whatever the signs.
    const struct {
        __int128 n, d;
        int64_t q;
    } divisions[] = {
        {7, 2, 4},  {-7, 2, -3}, {7, -2, -3}, {-7, -2, 4}, {5, 3, 2}, {4, 3, 1}, {-4, 3, -1}, {-5, 3, -2}, {0, 5, 0},
        {(__int128{1} << 100) + 1, __int128{1} << 70, E},
        {-(__int128{1} << 100) - (__int128{1} << 69), __int128{1} << 70, -E},
    };
    for (const auto& d : divisions)
        EXPECT_EQ(stages::RoundDiv(d.n, d.d), d.q) << static_cast<double>(d.n) << " / " << static_cast<double>(d.d);

    // The open square of side 1 about h: touching its corner is not passing.
    const struct {
        GridPoint a, b, h;
        bool passes;
    } squares[] = {
        {{0, 0}, {4, 0}, {2, 0}, true},  {{0, 0}, {4, 0}, {2, 1}, false}, {{0, 0}, {4, 0}, {5, 0}, false},
        {{0, 0}, {4, 3}, {1, 1}, true},  {{0, 0}, {3, 1}, {2, 1}, true},  {{0, 0}, {3, 1}, {1, 1}, false},
        {{0, 0}, {4, 4}, {1, 2}, false}, {{0, 0}, {1, 1}, {1, 0}, false}, {{0, 0}, {1, 1}, {0, 1}, false},
    };
    for (const auto& q : squares)
        EXPECT_EQ(stages::PassesSquare(q.a, q.b, q.h), q.passes)
            << q.a.x << ", " << q.a.y << " - " << q.b.x << ", " << q.b.y << " about " << q.h.x << ", " << q.h.y;

    // Where two segments cross properly, to the nearest grid point; ends on
    // the other, a shared end or one line are no crossing.
    const struct {
        GridPoint a, b, c, d;
        std::optional<GridPoint> at;
    } crossings[] = {
        {{0, 0}, {4, 4}, {0, 4}, {4, 0}, GridPoint{2, 2}},
        {{0, 0}, {3, 1}, {0, 1}, {3, 0}, GridPoint{2, 1}},
        {{0, 0}, {4, 0}, {2, 0}, {2, 3}, std::nullopt},
        {{0, 0}, {4, 0}, {2, 0}, {6, 0}, std::nullopt},
        {{0, 0}, {2, 2}, {0, 0}, {2, -2}, std::nullopt},
        {{0, 0}, {1, 0}, {2, 1}, {3, -1}, std::nullopt},
        {{-E, -E}, {E, E}, {-E, E}, {E, -E}, GridPoint{0, 0}},
        {{-E, 0}, {E, 1}, {-E, 1}, {E, 0}, GridPoint{0, 1}},
    };
    for (const auto& c : crossings) {
        const std::optional<GridPoint> at = stages::CrossingPoint(c.a, c.b, c.c, c.d);
        EXPECT_EQ(at.has_value(), c.at.has_value()) << c.a.x << ", " << c.a.y << " - " << c.b.x << ", " << c.b.y;
        if (at && c.at) {
            EXPECT_TRUE(*at == *c.at) << at->x << ", " << at->y;
        }
    }

    const struct {
        double width;
        int stepExponent;
    } frames[] = {{60, -25}, {60000, -15}};
    for (const auto& f : frames) {
        const std::vector<AreaRings> square = {{Rect(0, 0, f.width, f.width)}};
        const std::optional<stages::GridFrame> frame = stages::FrameOf(square);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->stepExponent, f.stepExponent);
        const std::vector<GridSegment> edges = stages::RoundToGrid(square, *frame);
        ASSERT_EQ(edges.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_LE(std::max(std::abs(edges[k].a.x), std::abs(edges[k].a.y)), E);
            const Vertex back = stages::FromGrid(edges[k].a, *frame);
            EXPECT_EQ(back.x, square[0][0][k].x);
            EXPECT_EQ(back.y, square[0][0][k].y);
        }
    }
}

}  // namespace
