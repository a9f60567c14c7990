#include "engine/nfp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/orient.h"
#include "engine/shapes.h"
#include "tests/support/engine_jobs.h"

namespace {

using qne::NfpEntry;
using qne::NfpHandle;
using qne::NfpPiece;
using qne::OrientationKey;
using qktest::Comb;
using qktest::Rect;
using qktest::Ring;
using qktest::ScopedJob;
using qktest::Vertex;

constexpr double kPi = 3.14159265358979323846;
const char* const kBudgetVar = "NEST_NFP_BUDGET_MB";

// ---- reference geometry of the tests' own -----------------------------------

double Cross2(Vertex o, Vertex a, Vertex b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

double PointSegmentDistance2(Vertex p, Vertex a, Vertex b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
    return ex * ex + ey * ey;
}

bool SegmentsTouch(Vertex a, Vertex b, Vertex c, Vertex d) {
    const double d1 = Cross2(c, d, a), d2 = Cross2(c, d, b);
    const double d3 = Cross2(a, b, c), d4 = Cross2(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

double SegmentSegmentDistance2(Vertex a, Vertex b, Vertex c, Vertex d) {
    if (SegmentsTouch(a, b, c, d)) return 0.0;
    return std::min({PointSegmentDistance2(a, c, d), PointSegmentDistance2(b, c, d),
                     PointSegmentDistance2(c, a, b), PointSegmentDistance2(d, a, b)});
}

// Even-odd over every ring, so holes cut out of their outer ring.
bool PointInRegion(const std::vector<Ring>& region, Vertex p) {
    bool inside = false;
    for (const Ring& r : region) {
        const size_t n = r.size();
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const Vertex a = r[i], b = r[j];
            if ((a.y > p.y) != (b.y > p.y)) {
                const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
                if (p.x < x) inside = !inside;
            }
        }
    }
    return inside;
}

// -1 when the regions overlap (a vertex inside the other region or two
// boundaries crossing), else the distance between their boundaries.
double RegionDistance(const std::vector<Ring>& a, const std::vector<Ring>& b) {
    for (const Ring& r : a)
        for (const Vertex& v : r)
            if (PointInRegion(b, v)) return -1.0;
    for (const Ring& r : b)
        for (const Vertex& v : r)
            if (PointInRegion(a, v)) return -1.0;
    double best = std::numeric_limits<double>::infinity();
    for (const Ring& ra : a)
        for (size_t i = 0; i < ra.size(); ++i)
            for (const Ring& rb : b)
                for (size_t j = 0; j < rb.size(); ++j) {
                    const Vertex a0 = ra[i], a1 = ra[(i + 1) % ra.size()];
                    const Vertex b0 = rb[j], b1 = rb[(j + 1) % rb.size()];
                    if (SegmentsTouch(a0, a1, b0, b1)) return -1.0;
                    best = std::min(best, SegmentSegmentDistance2(a0, a1, b0, b1));
                }
    return std::sqrt(best);
}

// Positive outside (the distance), negative inside (minus the depth) of a
// convex counter-clockwise ring.
double SignedDistanceConvex(const Ring& r, Vertex p) {
    const size_t n = r.size();
    bool inside = n >= 3;
    double depth = std::numeric_limits<double>::infinity();
    double dist2 = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < n; ++k) {
        const Vertex a = r[k], b = r[(k + 1) % n];
        dist2 = std::min(dist2, PointSegmentDistance2(p, a, b));
        const double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
        if (len < 1e-12) continue;
        const double s = Cross2(a, b, p) / len;
        if (s < 0) inside = false;
        depth = std::min(depth, s);
    }
    return inside ? -depth : std::sqrt(dist2);
}

Ring MyHull(std::vector<Vertex> pts) {
    std::sort(pts.begin(), pts.end(),
              [](Vertex a, Vertex b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (pts.size() < 3) return pts;
    Ring h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && Cross2(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, lo = k + 1; i-- > 0;) {
        while (k >= lo && Cross2(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
        h[k++] = pts[i];
    }
    h.resize(k - 1);
    return h;
}

double Area(const Ring& r) {
    double s = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Vertex a = r[i], b = r[(i + 1) % r.size()];
        s += a.x * b.y - b.x * a.y;
    }
    return s / 2;
}

// The part as it stands at an orientation: mirrored (x to -x) first, then
// rotated, then moved so that its box starts at (0, 0).
std::vector<Ring> TrueOutline(const std::vector<Ring>& rings, OrientationKey key) {
    const double a = (key % 36000) / 100.0 * kPi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    std::vector<Ring> out;
    double minX = 1e300, minY = 1e300;
    for (const Ring& r : rings) {
        Ring t;
        for (Vertex v : r) {
            if (key >= 36000) v.x = -v.x;
            t.push_back({v.x * c - v.y * s, v.x * s + v.y * c});
            minX = std::min(minX, t.back().x);
            minY = std::min(minY, t.back().y);
        }
        out.push_back(t);
    }
    for (Ring& r : out)
        for (Vertex& v : r) {
            v.x -= minX;
            v.y -= minY;
        }
    return out;
}

std::vector<Ring> Moved(const std::vector<Ring>& rings, Vertex d) {
    std::vector<Ring> out = rings;
    for (Ring& r : out)
        for (Vertex& v : r) {
            v.x += d.x;
            v.y += d.y;
        }
    return out;
}

// ---- test shapes -------------------------------------------------------------

// Concave at every other vertex: the radii alternate between the outer and
// the inner range, the angles jittered.
Ring ConcaveStar(std::mt19937& rng, int n, double rIn, double rOut, double cx, double cy) {
    return qktest::RandomStar(rng, {n, cx, cy, rOut * 0.8, rOut, rIn * 0.6, rIn, -0.3, 0.3});
}

Ring Gear(int teeth, double r0, double r1) {
    Ring r;
    const int n = teeth * 4;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        const double rad = i % 4 < 2 ? r1 : r0;
        r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    return r;
}

// A star whose edges wiggle by less than the simplification tolerance, so
// that the pieces come from a simplified outline with a deviation above 0.
Ring WavyStar(std::mt19937& rng, int points, double rIn, double rOut, double wiggle) {
    const Ring star = ConcaveStar(rng, 2 * points, rIn, rOut, 0, 0);
    std::uniform_real_distribution<double> off(-wiggle, wiggle);
    Ring r;
    for (size_t i = 0; i < star.size(); ++i) {
        const Vertex a = star[i], b = star[(i + 1) % star.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const Vertex n{(b.y - a.y) / len, -(b.x - a.x) / len};
        for (int k = 0; k < 6; ++k) {
            const double t = k / 6.0, o = k == 0 ? 0.0 : off(rng);
            r.push_back({a.x + t * (b.x - a.x) + o * n.x, a.y + t * (b.y - a.y) + o * n.y});
        }
    }
    return r;
}

uint64_t AddShape(ScopedJob& job, std::vector<Ring> rings) {
    const int idx = qne::AddPartInstance(*job, static_cast<int>(job->parts.size()), rings);
    EXPECT_GE(idx, 0);
    return idx >= 0 ? job->parts[static_cast<size_t>(idx)].shapeKey : 0;
}

qne::NfpKey KeyOf(uint64_t a, OrientationKey ka, uint64_t b, OrientationKey kb) {
    return {a, static_cast<uint64_t>(ka), b, static_cast<uint64_t>(kb)};
}

// The cached keys, most recently used first.
std::vector<qne::NfpKey> LruKeys(const qne::NestJob& job) {
    std::vector<qne::NfpKey> keys;
    for (const qne::NfpCache::Held& h : job.nfpCache.Contents()) keys.push_back(h.key);
    return keys;
}

// Sets the budget variable for a scope and puts the old value back.
class ScopedBudgetVar {
public:
    explicit ScopedBudgetVar(const char* value) {
        const char* old = std::getenv(kBudgetVar);
        if (old) saved_ = old;
        Set(value);
    }
    ~ScopedBudgetVar() { Set(saved_ ? saved_->c_str() : nullptr); }
    ScopedBudgetVar(const ScopedBudgetVar&) = delete;
    ScopedBudgetVar& operator=(const ScopedBudgetVar&) = delete;

private:
    static void Set(const char* value) {
#ifdef _WIN32
        _putenv_s(kBudgetVar, value ? value : "");
#else
        if (value)
            setenv(kBudgetVar, value, 1);
        else
            unsetenv(kBudgetVar);
#endif
    }
    std::optional<std::string> saved_;
};

// Invariants that every entry has, whatever the input.
void ExpectWellFormed(const NfpEntry& e, size_t piecesA, size_t piecesB) {
    ASSERT_EQ(e.pieces.size(), piecesA * piecesB);
    for (const NfpPiece& p : e.pieces) {
        ASSERT_EQ(p.edgeLengths.size(), p.ring.size());
        ASSERT_LE(p.exposed.size(), p.ring.size());
        for (size_t k = 0; k < p.ring.size(); ++k) {
            const Vertex a = p.ring[k], b = p.ring[(k + 1) % p.ring.size()];
            if (std::isfinite(a.x) && std::isfinite(b.x) && std::isfinite(a.y) &&
                std::isfinite(b.y)) {
                EXPECT_NEAR(p.edgeLengths[k], std::hypot(b.x - a.x, b.y - a.y), 1e-12);
                EXPECT_TRUE(a.x >= p.box.minX && a.x <= p.box.maxX && a.y >= p.box.minY &&
                            a.y <= p.box.maxY);
            }
        }
        // Exposed vertices are ring vertices, in ring order.
        size_t at = 0;
        for (const Vertex& v : p.exposed) {
            while (at < p.ring.size() && !(p.ring[at].x == v.x && p.ring[at].y == v.y)) ++at;
            EXPECT_LT(at, p.ring.size()) << "exposed vertex not on the ring in order";
            ++at;
        }
    }
    for (size_t i = 1; i < e.extraPoints.size(); ++i) {
        const Vertex a = e.extraPoints[i - 1], b = e.extraPoints[i];
        EXPECT_TRUE(a.x < b.x || (a.x == b.x && a.y <= b.y)) << "extra points not sorted";
        EXPECT_FALSE(std::fabs(a.x - b.x) <= 1e-6 && std::fabs(a.y - b.y) <= 1e-6)
            << "extra points not deduplicated";
    }
}

// ---- edge cases --------------------------------------------------------------

TEST(NfpEntryShape, TwoUnitSquaresGiveOneSquareOfSideTwo) {
    ScopedJob job;
    const uint64_t k = AddShape(job, {Rect(0, 0, 1, 1)});
    const NfpHandle e = qne::GetNfp(*job, k, 0, k, 0);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->pieces.size(), 1u);
    const NfpPiece& p = e->pieces[0];
    EXPECT_DOUBLE_EQ(p.box.minX, -1);
    EXPECT_DOUBLE_EQ(p.box.minY, -1);
    EXPECT_DOUBLE_EQ(p.box.maxX, 1);
    EXPECT_DOUBLE_EQ(p.box.maxY, 1);
    ASSERT_EQ(p.ring.size(), 4u);
    EXPECT_NEAR(Area(p.ring), 4.0, 1e-12);
    EXPECT_EQ(p.exposed.size(), 4u);
    for (double len : p.edgeLengths) EXPECT_NEAR(len, 2.0, 1e-12);
    EXPECT_TRUE(e->extraPoints.empty());
}

TEST(NfpEntryShape, LShapeAgainstSquareHasInnerCornerAmongExtraPoints) {
    ScopedJob job;
    const uint64_t l = AddShape(job, {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}});
    const uint64_t sq = AddShape(job, {Rect(0, 0, 1, 1)});
    ASSERT_EQ(job->FindShape(l)->pieces.size(), 2u);
    const NfpHandle e = qne::GetNfp(*job, l, 0, sq, 0);
    ExpectWellFormed(*e, 2, 1);
    const bool corner = std::any_of(e->extraPoints.begin(), e->extraPoints.end(), [](Vertex v) {
        return std::fabs(v.x - 1) < 1e-9 && std::fabs(v.y - 1) < 1e-9;
    });
    EXPECT_TRUE(corner);
    // Exposed exactly when not inside the other piece; the convex corners of
    // the union's outline are therefore all exposed.
    for (size_t m = 0; m < 2; ++m) {
        const NfpPiece& p = e->pieces[m];
        for (const Vertex& v : p.ring) {
            const bool exposed = std::any_of(p.exposed.begin(), p.exposed.end(),
                                             [&](Vertex x) { return x.x == v.x && x.y == v.y; });
            const double d = SignedDistanceConvex(e->pieces[1 - m].ring, v);
            EXPECT_EQ(exposed, d >= 0) << "(" << v.x << ", " << v.y << ")";
        }
    }
    for (const Vertex corner : {Vertex{-1, -1}, Vertex{2, -1}, Vertex{2, 1}, Vertex{1, 2},
                                Vertex{-1, 2}}) {
        int found = 0;
        for (const NfpPiece& p : e->pieces)
            for (const Vertex& v : p.exposed)
                found += std::fabs(v.x - corner.x) < 1e-9 && std::fabs(v.y - corner.y) < 1e-9;
        EXPECT_GE(found, 1) << "(" << corner.x << ", " << corner.y << ")";
    }
}

// Builds reuse working memory: an entry must not depend on what was built
// before it, whether the earlier builds had more pieces, fewer or the same.
TEST(NfpEntryShape, SameEntryWhateverWasBuiltBefore) {
    const std::vector<Ring> ell{{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}};
    const std::vector<Ring> comb{Comb(16.5, 6, 2, 6, 1.5)};
    const std::vector<Ring> gear{Gear(9, 3, 4)};
    const std::vector<Ring> square{Rect(0, 0, 1, 1)};
    const auto build = [&](const std::vector<std::vector<Ring>>& before,
                           const std::vector<Ring>& a, const std::vector<Ring>& b) {
        ScopedJob job(1000, 1000, 0, 1.5);
        std::vector<uint64_t> keys;
        for (const std::vector<Ring>& rings : before) keys.push_back(AddShape(job, rings));
        for (size_t i = 0; i + 1 < keys.size(); ++i)
            (void)qne::GetNfp(*job, keys[i], 9000, keys[i + 1], 36000);
        const uint64_t ka = AddShape(job, a), kb = AddShape(job, b);
        return qne::GetNfp(*job, ka, 4500, kb, 0);
    };
    const auto same = [](const NfpEntry& x, const NfpEntry& y) {
        const auto eq = [](const std::vector<Vertex>& u, const std::vector<Vertex>& v) {
            return std::equal(u.begin(), u.end(), v.begin(), v.end(),
                              [](Vertex p, Vertex q) { return p.x == q.x && p.y == q.y; });
        };
        if (x.pieces.size() != y.pieces.size() || !eq(x.extraPoints, y.extraPoints)) return false;
        for (size_t i = 0; i < x.pieces.size(); ++i) {
            const NfpPiece &p = x.pieces[i], &q = y.pieces[i];
            if (!eq(p.ring, q.ring) || !eq(p.exposed, q.exposed) || p.edgeLengths != q.edgeLengths ||
                p.box.minX != q.box.minX || p.box.minY != q.box.minY || p.box.maxX != q.box.maxX ||
                p.box.maxY != q.box.maxY || p.centre.x != q.centre.x || p.centre.y != q.centre.y ||
                p.depth != q.depth)
                return false;
        }
        return true;
    };
    const struct {
        const char* name;
        const std::vector<Ring>& a;
        const std::vector<Ring>& b;
    } cases[] = {{"ell, square", ell, square}, {"comb, gear", comb, gear}, {"square, ell", square, ell}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NfpHandle alone = build({}, c.a, c.b);
        ASSERT_TRUE(alone);
        for (const auto& before : {std::vector<std::vector<Ring>>{comb, comb, gear, comb},
                                   std::vector<std::vector<Ring>>{square, square},
                                   std::vector<std::vector<Ring>>{c.a, c.b, c.a}}) {
            const NfpHandle after = build(before, c.a, c.b);
            ASSERT_TRUE(after);
            EXPECT_TRUE(same(*alone, *after));
        }
    }
}

TEST(NfpCacheLookup, SameKeyGivesSameEntryAndMovesItToTheFront) {
    ScopedJob job;
    const uint64_t a = AddShape(job, {{{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}});
    const uint64_t b = AddShape(job, {Rect(0, 0, 2, 1)});
    const NfpHandle first = qne::GetNfp(*job, a, 0, b, 0);
    const NfpHandle other = qne::GetNfp(*job, a, 0, b, 9000);
    EXPECT_NE(first.get(), other.get()) << "a new moving orientation builds a new entry";
    EXPECT_EQ(job->nfpCache.Size(), 2u);
    EXPECT_EQ(LruKeys(*job).front(), KeyOf(a, 0, b, 9000));

    const NfpHandle again = qne::GetNfp(*job, a, 0, b, 0);
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(job->nfpCache.Size(), 2u);
    EXPECT_EQ(LruKeys(*job), (std::vector<qne::NfpKey>{KeyOf(a, 0, b, 0), KeyOf(a, 0, b, 9000)}));

    // Fixed and moving roles are not interchangeable.
    const NfpHandle swapped = qne::GetNfp(*job, b, 0, a, 0);
    EXPECT_NE(swapped.get(), first.get());
    EXPECT_EQ(job->nfpCache.Size(), 3u);
}

// The loser of a race to build a key gets the winner's entry, and only the
// winner's bytes count.
TEST(NfpCacheLookup, InsertUnderAHeldKeyKeepsTheFirstEntry) {
    ScopedJob job;
    const uint64_t a = AddShape(job, {Rect(0, 0, 3, 1)});
    const NfpHandle first = qne::GetNfp(*job, a, 0, a, 0);
    qne::GetNfp(*job, a, 9000, a, 0);
    const int64_t bytes = job->nfpCache.Bytes();
    const NfpHandle late =
        job->nfpCache.Insert(KeyOf(a, 0, a, 0), std::make_shared<NfpEntry>(), 12345);
    EXPECT_EQ(late.get(), first.get());
    EXPECT_EQ(job->nfpCache.Size(), 2u);
    EXPECT_EQ(job->nfpCache.Bytes(), bytes);
    EXPECT_EQ(LruKeys(*job).front(), KeyOf(a, 0, a, 0)) << "the kept entry counts as used";
}

TEST(NfpCacheLookup, MissingListsDistinctUncachedPairsInOrder) {
    ScopedJob job;
    const uint64_t a = AddShape(job, {Rect(0, 0, 3, 1)});
    const uint64_t b = AddShape(job, {Rect(0, 0, 1, 2)});
    qne::GetNfp(*job, a, 9000, b, 0);
    qne::GetNfp(*job, b, 0, b, 0);
    qne::GetNfp(*job, a, 0, b, 18000);  // other moving key: does not count
    const auto lruBefore = LruKeys(*job);
    const std::vector<std::pair<uint64_t, OrientationKey>> ask{
        {b, 9000}, {a, 9000}, {a, 0}, {b, 9000}, {b, 0}, {a, 0}, {a, 45000}};
    const auto missing = job->nfpCache.Missing(ask, b, 0);
    const std::vector<std::pair<uint64_t, OrientationKey>> want{{b, 9000}, {a, 0}, {a, 45000}};
    EXPECT_EQ(missing, want);
    EXPECT_EQ(LruKeys(*job), lruBefore) << "asking does not count as a use";
}

TEST(NfpCacheLookup, ClearThenGetRebuildsAndKeepsTheBudget) {
    ScopedBudgetVar var("3");
    ScopedJob job;
    const uint64_t a = AddShape(job, {Rect(0, 0, 3, 1)});
    EXPECT_EQ(job->nfpCache.Budget(), 0) << "no budget before the first insertion";
    const NfpHandle before = qne::GetNfp(*job, a, 0, a, 0);
    EXPECT_EQ(job->nfpCache.Budget(), 3 * 1048576);
    qne::GetNfp(*job, a, 9000, a, 0);

    ScopedBudgetVar later("7");  // read once per job: must not be seen
    qne::ClearNfpCache(*job);
    EXPECT_EQ(job->nfpCache.Size(), 0u);
    EXPECT_TRUE(job->nfpCache.Contents().empty());
    EXPECT_EQ(job->nfpCache.Bytes(), 0);
    EXPECT_EQ(job->nfpCache.Budget(), 3 * 1048576);

    const NfpHandle after = qne::GetNfp(*job, a, 0, a, 0);
    EXPECT_NE(after.get(), before.get()) << "held entry still alive, so a rebuild is a new object";
    EXPECT_EQ(job->nfpCache.Size(), 1u);
    EXPECT_EQ(job->nfpCache.Bytes(), qne::NfpEntryBytes(*after));
    EXPECT_EQ(job->nfpCache.Budget(), 3 * 1048576);
    ASSERT_EQ(after->pieces.size(), before->pieces.size());
    EXPECT_EQ(after->pieces[0].ring.size(), before->pieces[0].ring.size());
}

TEST(NfpCacheBudget, EnvironmentValueDecidesTheBudget) {
    struct Case {
        const char* value;  // nullptr: variable absent
        int64_t megabytes;
    };
    const Case cases[] = {{nullptr, 64}, {"", 64}, {"abc", 64}, {"0", 64}, {"-5", 64},
                          {"1", 1},      {"3", 3}, {"250", 250}};
    for (const Case& c : cases) {
        ScopedBudgetVar var(c.value);
        ScopedJob job;
        const uint64_t a = AddShape(job, {Rect(0, 0, 2, 2)});
        qne::GetNfp(*job, a, 0, a, 0);
        EXPECT_EQ(job->nfpCache.Budget(), c.megabytes * 1048576) << (c.value ? c.value : "(absent)");
    }
}

TEST(NfpEntryBytes, CountsPiecesVerticesEdgesAndReservedExtraSlots) {
    NfpEntry e;
    EXPECT_EQ(qne::NfpEntryBytes(e), 208);
    e.pieces.push_back(qne::MakeNfpPiece(Rect(0, 0, 1, 1)));
    e.pieces.push_back(qne::MakeNfpPiece({{0, 0}, {1, 0}, {0, 1}}));
    e.pieces[1].exposed.assign(3, Vertex{});  // not counted
    e.extraPoints.reserve(10);
    e.extraPoints.push_back({1, 1});
    const int64_t slots = static_cast<int64_t>(e.extraPoints.capacity());
    EXPECT_EQ(qne::NfpEntryBytes(e),
              208 + 16 * slots + (152 + 16 * 4 + 8 * 4) + (152 + 16 * 3 + 8 * 3));
}

TEST(NfpPieceTests, PointInsideHonoursTheMargin) {
    NfpPiece stored = qne::MakeNfpPiece({{0, 0}, {4, 0}, {4, 2}, {0, 2}});
    NfpPiece computed = stored;
    computed.edgeLengths.clear();  // lengths computed on the fly
    // A repeated vertex adds an edge of length 0, which must be skipped.
    NfpPiece repeated = qne::MakeNfpPiece({{0, 0}, {4, 0}, {4, 0}, {4, 2}, {0, 2}});
    struct Case {
        double x, y;
        bool inside;
    };
    const Case cases[] = {
        {2, 0, false},         {2, 1e-8, false},      {2, 1e-6, true},      {2, 1, true},
        {4, 1, false},         {4 - 1e-8, 1, false},  {4 - 1e-6, 1, true},  {1e-6, 1e-6, true},
        {2, 2 - 1e-6, true},   {2, 2 + 1e-6, false},  {-1, 1, false},       {5, 1, false},
        {NAN, 1, false},       {2, NAN, false},
    };
    for (const NfpPiece* p : {&stored, &computed, &repeated})
        for (const Case& c : cases)
            EXPECT_EQ(qne::PointInsideNfpPiece(*p, c.x, c.y, 1e-7), c.inside)
                << "(" << c.x << ", " << c.y << ")";

    // A slanted edge: only the edge test can reject a point inside the box.
    const NfpPiece tri = qne::MakeNfpPiece({{0, 0}, {4, 0}, {0, 4}});
    EXPECT_TRUE(qne::PointInsideNfpPiece(tri, 1, 1, 1e-7));
    EXPECT_FALSE(qne::PointInsideNfpPiece(tri, 2, 2, 1e-7));
    EXPECT_FALSE(qne::PointInsideNfpPiece(tri, 2 - 1e-8, 2 - 1e-8, 1e-7));
    EXPECT_TRUE(qne::PointInsideNfpPiece(tri, 2 - 1e-6, 2 - 1e-6, 1e-7));
    // A negative margin accepts points just outside.
    EXPECT_TRUE(qne::PointInsideNfpPiece(stored, 2, -1e-8, -1e-7));
    EXPECT_FALSE(qne::PointInsideNfpPiece(NfpPiece{}, 0, 0, -1.0));
}

// Most points are settled without dividing by the edge length; the answer
// must be the division's to the last bit, also a few units in the last place
// either side of the margin, for any margin and size of piece.
TEST(NfpPieceTests, PointInsideAgreesWithTheDistanceFormulaAtTheMargin) {
    const auto byFormula = [](const NfpPiece& p, double x, double y, double m) {
        if (!(x >= p.box.minX + m && x <= p.box.maxX - m && y >= p.box.minY + m &&
              y <= p.box.maxY - m))
            return false;
        const size_t n = p.ring.size();
        for (size_t k = 0; k < n; ++k) {
            const Vertex a = p.ring[k], b = p.ring[(k + 1) % n];
            const double ex = b.x - a.x, ey = b.y - a.y;
            const double len = p.edgeLengths[k];
            if (!(len >= 1e-12)) continue;
            if (!((ex * (y - a.y) - ey * (x - a.x)) / len >= m)) return false;
        }
        return true;
    };
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> u(0, 1);
    int checked = 0, inside = 0;
    for (int trial = 0; trial < 400; ++trial) {
        // A box with sides of odd lengths, so that cross / length rounds; the
        // points lie beside its lower edge (cross = length * y) and beside a
        // slanted corner cut, at distances of a few units around the margin.
        const double w = std::pow(10.0, -2 + 6 * u(g)) * (1 + u(g));
        const double h = w * (0.5 + u(g));
        const double m = trial % 5 == 4 ? -1e-7 : (trial % 5 == 3 ? w * 1e-3 : 1e-7);
        const NfpPiece p =
            qne::MakeNfpPiece({{0, 0}, {w, 0}, {w, h * 0.7}, {w * 0.6, h}, {0, h}});
        for (int step = -6; step <= 6; ++step) {
            double y = m;
            for (int k = 0; k < std::abs(step); ++k) y = std::nextafter(y, step < 0 ? -1.0 : 1.0);
            for (double x : {w * 0.3, w * 0.5}) {
                ASSERT_EQ(qne::PointInsideNfpPiece(p, x, y, m), byFormula(p, x, y, m))
                    << "trial " << trial << " at " << qktest::Describe({{x, y}});
                ++checked;
                inside += byFormula(p, x, y, m) ? 1 : 0;
            }
            // Beside the slanted edge, stepped along its inward normal.
            const Vertex a{w, h * 0.7}, b{w * 0.6, h};
            const double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
            const double d = m + step * 1e-16 * w;
            const double x = a.x + 0.5 * ex - ey / len * d, yy = a.y + 0.5 * ey + ex / len * d;
            ASSERT_EQ(qne::PointInsideNfpPiece(p, x, yy, m), byFormula(p, x, yy, m))
                << "trial " << trial << " at " << qktest::Describe({{x, yy}});
            ++checked;
        }
    }
    // Both answers come up often.
    EXPECT_GT(inside, checked / 5);
    EXPECT_LT(inside, checked * 4 / 5);
}

TEST(NfpPieceTests, SegmentIntersectionCases) {
    struct Case {
        Vertex p0, p1, q0, q1;
        bool hit;
        Vertex at;
    };
    const Case cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, {1, 1}},              // proper crossing
        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, true, {1, 0}},              // shared end point
        {{0, 0}, {1, 0}, {1 + 5e-10, -1}, {1 + 5e-10, 1}, true, {1 + 5e-10, 0}},  // within 1e-9
        {{0, 0}, {1, 0}, {1 + 1e-8, -1}, {1 + 1e-8, 1}, false, {}},  // beyond the slack
        {{0, 0}, {1, 0}, {0.5, 1e-8}, {0.5, 1}, false, {}},          // short of the other
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, {}},                 // parallel
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false, {}},                 // collinear overlap
        {{0, 0}, {1, 0}, {0, 0}, {1, 1e-13}, false, {}},             // nearly parallel
        {{0, 0}, {0, 0}, {-1, 0}, {1, 0}, false, {}},                // zero-length segment
    };
    for (const Case& c : cases) {
        const auto x = qne::SegmentIntersection(c.p0, c.p1, c.q0, c.q1);
        ASSERT_EQ(x.has_value(), c.hit)
            << c.p0.x << "," << c.p0.y << " " << c.q0.x << "," << c.q0.y;
        if (x) {
            EXPECT_NEAR(x->x, c.at.x, 1e-12);
            EXPECT_NEAR(x->y, c.at.y, 1e-12);
        }
    }
}

TEST(NfpPieceTests, CrossingPointsAreSortedDeduplicatedAndSkipBuriedOnes) {
    using qne::MakeNfpPiece;
    // Two overlapping squares cross at (1, 2) and (2, 1).
    std::vector<NfpPiece> two{MakeNfpPiece(Rect(0, 0, 2, 2)), MakeNfpPiece(Rect(1, 1, 3, 3))};
    auto pts = qne::NfpCrossingPoints(two);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_NEAR(pts[0].x, 1, 1e-12);
    EXPECT_NEAR(pts[0].y, 2, 1e-12);
    EXPECT_NEAR(pts[1].x, 2, 1e-12);
    EXPECT_NEAR(pts[1].y, 1, 1e-12);

    // A third piece burying (1, 2) removes it; its own crossings with the
    // first two lie on its boundary and stay unless buried in turn.
    std::vector<NfpPiece> three = two;
    three.push_back(MakeNfpPiece(Rect(0.5, 1.5, 1.5, 2.5)));
    pts = qne::NfpCrossingPoints(three);
    for (const Vertex& v : pts)
        EXPECT_FALSE(std::fabs(v.x - 1) < 1e-9 && std::fabs(v.y - 2) < 1e-9);
    EXPECT_TRUE(std::any_of(pts.begin(), pts.end(), [](Vertex v) {
        return std::fabs(v.x - 2) < 1e-9 && std::fabs(v.y - 1) < 1e-9;
    }));
    for (const Vertex& v : pts)
        for (const NfpPiece& p : three) {
            // Every kept point is on some boundary and inside no piece.
            EXPECT_FALSE(qne::PointInsideNfpPiece(p, v.x, v.y, 1e-7));
        }

    // Corner-touching squares meet in one point, found by several edge pairs.
    std::vector<NfpPiece> corner{MakeNfpPiece(Rect(0, 0, 1, 1)), MakeNfpPiece(Rect(1, 1, 2, 2))};
    pts = qne::NfpCrossingPoints(corner);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_NEAR(pts[0].x, 1, 1e-12);
    EXPECT_NEAR(pts[0].y, 1, 1e-12);

    // Disjoint boxes, a single piece and no pieces give nothing.
    EXPECT_TRUE(qne::NfpCrossingPoints({MakeNfpPiece(Rect(0, 0, 1, 1)),
                                        MakeNfpPiece(Rect(3, 0, 4, 1))})
                    .empty());
    EXPECT_TRUE(qne::NfpCrossingPoints({MakeNfpPiece(Rect(0, 0, 1, 1))}).empty());
    EXPECT_TRUE(qne::NfpCrossingPoints({}).empty());
}

TEST(NfpPieceTests, InnerFitCrossingsFindWhereEdgesEnterTheRectangle) {
    std::vector<Vertex> out{{-7, -7}};  // appended to, never cleared
    qne::InnerFitCrossings(Rect(0, 0, 2, 2), 1, 1, 0, 2, 0, 2, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_DOUBLE_EQ(out[0].x, -7);
    EXPECT_DOUBLE_EQ(out[1].x, 2);  // bottom edge meets x = 2
    EXPECT_DOUBLE_EQ(out[1].y, 1);
    EXPECT_DOUBLE_EQ(out[2].x, 1);  // left edge meets y = 2
    EXPECT_DOUBLE_EQ(out[2].y, 2);

    // One edge crossing both vertical lines gives x0 first, in either direction.
    for (const Ring& seg : {Ring{{-1, 1}, {3, 1}}, Ring{{3, 1}, {-1, 1}}}) {
        out.clear();
        qne::InnerFitCrossings(seg, 0, 0, 0, 2, 0, 2, out);
        ASSERT_EQ(out.size(), 4u);  // the edge and its way back
        EXPECT_DOUBLE_EQ(out[0].x, 0);
        EXPECT_DOUBLE_EQ(out[1].x, 2);
        EXPECT_DOUBLE_EQ(out[2].x, 0);
        EXPECT_DOUBLE_EQ(out[3].x, 2);
    }

    // End points on a line are not strictly on both sides; crossings just
    // beyond the rectangle's span are dropped, those within 1e-9 kept.
    out.clear();
    qne::InnerFitCrossings({{0, 1}, {1, 1}, {1, 1.5}}, 0, 0, 0, 2, 0, 2, out);
    EXPECT_TRUE(out.empty());
    out.clear();
    qne::InnerFitCrossings({{-1, 2 + 5e-10}, {1, 2 + 5e-10}, {1, 3}}, 0, 0, 0, 2, 0, 2, out);
    ASSERT_EQ(out.size(), 1u);
    out.clear();
    qne::InnerFitCrossings({{-1, 2 + 1e-8}, {1, 2 + 1e-8}, {1, 3}}, 0, 0, 0, 2, 0, 2, out);
    EXPECT_TRUE(out.empty());
    out.clear();
    qne::InnerFitCrossings({}, 0, 0, 0, 2, 0, 2, out);
    qne::InnerFitCrossings({{1, 1}}, 0, 0, 0, 2, 0, 2, out);
    EXPECT_TRUE(out.empty());
}

// ---- the safety property -------------------------------------------------------

struct PairCase {
    const char* name;
    std::vector<Ring> a, b;
    bool useHoles;
};

std::vector<PairCase> SeededPairs(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<PairCase> out;
    out.push_back({"concave", {ConcaveStar(rng, 14, 9, 20, 20, 20)},
                   {ConcaveStar(rng, 10, 4, 11, 0, 0)}, false});
    out.push_back({"concave-comb", {Comb(21, 12, 4, 4, 3)}, {ConcaveStar(rng, 12, 3, 9, 5, 5)}, false});
    out.push_back({"wavy", {WavyStar(rng, 6, 8, 18, 0.12)}, {WavyStar(rng, 5, 3, 8, 0.12)},
                   false});
    Ring hole = qktest::Reversed(qktest::RegularPolygon(9, 13, 20, 20, 0.2));
    const Ring outer = ConcaveStar(rng, 16, 26, 30, 20, 20);
    out.push_back({"holed-on", {outer, hole}, {ConcaveStar(rng, 8, 2, 5, 0, 0)}, true});
    out.push_back({"holed-off", {outer, hole}, {ConcaveStar(rng, 8, 2, 5, 0, 0)}, false});
    out.push_back({"holed-both", {ConcaveStar(rng, 10, 3, 7, 0, 0)},
                   {outer, qktest::Reversed(qktest::RegularPolygon(7, 12, 20, 20))}, true});
    return out;
}

// The outline the engine treats as solid: with use-holes off a hole is
// filled in, so only the outer ring counts.
std::vector<Ring> SolidOutline(const std::vector<Ring>& rings, bool useHoles) {
    return useHoles ? rings : std::vector<Ring>{rings.front()};
}

double ArcError(const qne::ShapeRecord& rec, double gap) {
    const double r = gap / 2 + (rec.pieces.empty() ? 0.0 : rec.deviation);
    const double s = rec.pieces.size() >= 7 ? kPi / 4 : kPi / 6;
    return r * (1 / std::cos(s / 2) - 1);
}

void CheckSafety(const PairCase& pc, double gap, OrientationKey ka, OrientationKey kb) {
    SCOPED_TRACE(std::string(pc.name) + " gap " + std::to_string(gap) + " keys " +
                 std::to_string(ka) + "/" + std::to_string(kb));
    ScopedJob job(1000, 1000, 0, gap);
    job->options.useHoles = pc.useHoles ? 1 : 0;
    const uint64_t a = AddShape(job, pc.a);
    const uint64_t b = AddShape(job, pc.b);
    const qne::ShapeRecord& ra = *job->FindShape(a);
    const qne::ShapeRecord& rb = *job->FindShape(b);
    ASSERT_FALSE(ra.pieces.empty());
    ASSERT_FALSE(rb.pieces.empty());

    const NfpHandle e = qne::GetNfp(*job, a, ka, b, kb);
    ExpectWellFormed(*e, ra.pieces.size(), rb.pieces.size());
    const std::vector<Ring> trueA = TrueOutline(SolidOutline(pc.a, pc.useHoles), ka);
    const std::vector<Ring> trueB = TrueOutline(SolidOutline(pc.b, pc.useHoles), kb);

    const auto outsideAll = [&](Vertex p) {
        for (const NfpPiece& piece : e->pieces) {
            const qne::Box& b = piece.box;  // beyond the box is beyond the piece
            if (p.x < b.minX - 1e-6 || p.x > b.maxX + 1e-6 || p.y < b.minY - 1e-6 ||
                p.y > b.maxY + 1e-6)
                continue;
            if (SignedDistanceConvex(piece.ring, p) < 1e-6) return false;
        }
        return true;
    };

    // Offsets hugging the pieces' outlines, where a too-small polygon shows,
    // and random offsets over the whole area.
    std::vector<Vertex> samples;
    std::mt19937 rng(static_cast<uint32_t>(ka * 7 + kb * 13 + static_cast<int>(gap)));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const NfpPiece& piece : e->pieces) {
        const size_t n = piece.ring.size();
        for (size_t k = 0; k < n; ++k) {
            const Vertex v0 = piece.ring[k], v1 = piece.ring[(k + 1) % n];
            const double len = std::hypot(v1.x - v0.x, v1.y - v0.y);
            if (len < 1e-9) continue;
            const Vertex normal{(v1.y - v0.y) / len, -(v1.x - v0.x) / len};
            const double t = unit(rng);
            const double push = k % 3 == 0 ? 2e-6 : k % 3 == 1 ? 1e-3 : 0.3;
            samples.push_back({v0.x + t * (v1.x - v0.x) + push * normal.x,
                               v0.y + t * (v1.y - v0.y) + push * normal.y});
        }
    }
    for (const Vertex& x : e->extraPoints) samples.push_back(x);
    qne::Box all;
    for (const NfpPiece& p : e->pieces) {
        all.minX = std::min(all.minX, p.box.minX);
        all.minY = std::min(all.minY, p.box.minY);
        all.maxX = std::max(all.maxX, p.box.maxX);
        all.maxY = std::max(all.maxY, p.box.maxY);
    }
    for (int i = 0; i < 300; ++i)
        samples.push_back({all.minX - 2 + unit(rng) * (all.maxX - all.minX + 4),
                           all.minY - 2 + unit(rng) * (all.maxY - all.minY + 4)});
    // Bound the work: an even spread of at most 400 of the offsets outside.
    std::vector<Vertex> outside;
    for (const Vertex& p : samples)
        if (outsideAll(p)) outside.push_back(p);
    const auto spread = [](std::vector<Vertex>& pts, size_t most) {
        if (pts.size() <= most) return;
        std::vector<Vertex> kept;
        const double stride = static_cast<double>(pts.size()) / static_cast<double>(most);
        for (size_t i = 0; i < most; ++i) kept.push_back(pts[static_cast<size_t>(i * stride)]);
        pts.swap(kept);
    };
    spread(outside, 400);

    int checked = 0, failures = 0;
    for (const Vertex& p : outside) {
        ++checked;
        const double d = RegionDistance(trueA, Moved(trueB, p));
        if (d < gap - 1e-6 && ++failures <= 5)
            ADD_FAILURE() << "offset (" << p.x << ", " << p.y << ") is outside the polygon but"
                          << " the parts are " << d << " apart";
    }
    EXPECT_GT(checked, 100);

    // Offsets inside a piece by some depth bring the parts closer than the
    // clearance plus what growing the pieces may add, less that depth (the
    // simplified outline may stand off the true one by the deviation on
    // either side). Vertex means probe deep, points just inside the edges
    // probe the boundary.
    const double slack = 2 * (ra.deviation + rb.deviation) + ArcError(ra, gap) + ArcError(rb, gap);
    std::vector<Vertex> inner;
    for (const NfpPiece& piece : e->pieces) {
        const size_t n = piece.ring.size();
        Vertex c{0, 0};
        for (size_t k = 0; k < n; ++k) {
            const Vertex v0 = piece.ring[k], v1 = piece.ring[(k + 1) % n];
            c.x += v0.x / static_cast<double>(n);
            c.y += v0.y / static_cast<double>(n);
            const double len = std::hypot(v1.x - v0.x, v1.y - v0.y);
            if (len < 1e-9 || k % 2) continue;
            const Vertex in{-(v1.y - v0.y) / len, (v1.x - v0.x) / len};
            const double t = unit(rng);
            for (double push : {0.02, 0.4})
                inner.push_back({v0.x + t * (v1.x - v0.x) + push * in.x,
                                 v0.y + t * (v1.y - v0.y) + push * in.y});
        }
        inner.push_back(c);
    }
    std::vector<std::pair<Vertex, double>> probes;
    for (const Vertex& c : inner) {
        double depth = 0;
        for (const NfpPiece& piece : e->pieces) {
            const qne::Box& b = piece.box;
            if (c.x > b.minX && c.x < b.maxX && c.y > b.minY && c.y < b.maxY)
                depth = std::max(depth, -SignedDistanceConvex(piece.ring, c));
        }
        if (depth >= 1e-3) probes.push_back({c, depth});
    }
    if (probes.size() > 300) {
        std::vector<std::pair<Vertex, double>> kept;
        for (size_t i = 0; i < 300; ++i) kept.push_back(probes[i * probes.size() / 300]);
        probes.swap(kept);
    }
    int deep = 0;
    for (const auto& [c, depth] : probes) {
        ++deep;
        const double d = RegionDistance(trueA, Moved(trueB, c));
        const double bound = std::max(0.0, gap + slack - depth);
        if (!(d <= bound + 1e-6) && ++failures <= 5)
            ADD_FAILURE() << "offset (" << c.x << ", " << c.y << ") is " << depth
                          << " inside the polygon but the parts are " << d << " apart (bound "
                          << bound << ")";
    }
    EXPECT_GT(deep, 0);
    EXPECT_EQ(failures, 0);
}

TEST(NfpSafety, OutsideMeansClearAndDeepInsideMeansTooClose) {
    const std::vector<std::pair<OrientationKey, OrientationKey>> keys{
        {0, 0}, {9000, 27000}, {3725, 36000 + 9000}, {36000, 18000}, {36000 + 12550, 36000}};
    for (uint32_t seed : {11u, 29u}) {
        const std::vector<PairCase> pairs = SeededPairs(seed);
        for (const PairCase& pc : pairs)
            for (double gap : {0.0, 3.0}) {
                // A fixed subset of orientations per pair keeps the run short.
                for (size_t i = 0; i < keys.size(); ++i) {
                    if ((i + seed + static_cast<size_t>(gap)) % 2) continue;
                    CheckSafety(pc, gap, keys[i].first, keys[i].second);
                }
            }
    }
}

// Brute force: each piece is the hull of all differences of the two oriented
// pieces, in (i, j) order; a vertex is exposed exactly when no other piece
// holds it 1e-7 deep.
TEST(NfpSafety, PiecesAndExposedVerticesMatchBruteForce) {
    const std::vector<PairCase> pairs = SeededPairs(5);
    for (const PairCase& pc : pairs)
        for (double gap : {0.0, 3.0}) {
            SCOPED_TRACE(std::string(pc.name) + " gap " + std::to_string(gap));
            ScopedJob job(1000, 1000, 0, gap);
            job->options.useHoles = pc.useHoles ? 1 : 0;
            const uint64_t a = AddShape(job, pc.a);
            const uint64_t b = AddShape(job, pc.b);
            const OrientationKey ka = 36000 + 4500, kb = 27000;
            const NfpHandle e = qne::GetNfp(*job, a, ka, b, kb);
            const qne::OrientedShape& oa = qne::GetOrientedShape(*job, a, ka);
            const qne::OrientedShape& ob = qne::GetOrientedShape(*job, b, kb);
            ExpectWellFormed(*e, oa.pieces.size(), ob.pieces.size());
            for (size_t i = 0; i < oa.pieces.size(); ++i)
                for (size_t j = 0; j < ob.pieces.size(); ++j) {
                    std::vector<Vertex> diffs;
                    for (const Vertex& p : oa.pieces[i])
                        for (const Vertex& q : ob.pieces[j])
                            diffs.push_back({p.x - q.x, p.y - q.y});
                    const Ring want = MyHull(diffs);
                    const Ring& got = e->pieces[i * ob.pieces.size() + j].ring;
                    EXPECT_NEAR(Area(got), Area(want), 1e-9 * (1 + Area(want)));
                    for (const Vertex& v : got) EXPECT_LT(SignedDistanceConvex(want, v), 1e-9);
                    for (const Vertex& v : want) EXPECT_LT(SignedDistanceConvex(got, v), 1e-9);
                }
            for (size_t m = 0; m < e->pieces.size(); ++m) {
                const NfpPiece& piece = e->pieces[m];
                size_t at = 0;
                for (const Vertex& v : piece.ring) {
                    double deepest = -std::numeric_limits<double>::infinity();
                    for (size_t k = 0; k < e->pieces.size(); ++k)
                        if (k != m)
                            deepest = std::max(deepest,
                                               -SignedDistanceConvex(e->pieces[k].ring, v));
                    const bool exposed = at < piece.exposed.size() &&
                                         piece.exposed[at].x == v.x && piece.exposed[at].y == v.y;
                    if (exposed) ++at;
                    if (deepest > 1e-7 + 1e-9) {
                        EXPECT_FALSE(exposed) << "covered vertex listed";
                    }
                    if (deepest < 1e-7 - 1e-9) {
                        EXPECT_TRUE(exposed) << "free vertex missing";
                    }
                }
            }
        }
}

// ---- LRU and budget --------------------------------------------------------------

TEST(NfpCacheBudget, EvictsLeastRecentlyUsedWithinOneMegabyte) {
    ScopedBudgetVar var("1");
    ScopedJob job(1000, 1000, 0, 2);
    const uint64_t a = AddShape(job, {Gear(15, 16, 20)});
    const uint64_t b = AddShape(job, {{{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}}});
    std::mt19937 rng(77);
    std::list<qne::NfpKey> model;  // most recent first
    size_t evictions = 0, largest = 0;
    for (int step = 0; step < 90; ++step) {
        // Mostly new keys, sometimes an earlier one (cached or evicted by now).
        OrientationKey ka = step * 100;
        if (step > 10 && step % 3 == 0) ka = static_cast<OrientationKey>(rng() % step) * 100;
        const qne::NfpKey key = KeyOf(a, ka, b, 0);
        const qne::NfpCache& cache = job->nfpCache;
        const size_t before = cache.Size();
        const bool wasCached = cache.Contains(key);
        const NfpHandle e = qne::GetNfp(*job, a, ka, b, 0);
        ASSERT_TRUE(e);

        model.remove(key);
        model.push_front(key);
        const std::vector<qne::NfpCache::Held> held = cache.Contents();
        ASSERT_EQ(held.size(), cache.Size()) << "list and map disagree";
        ASSERT_LE(held.size(), model.size());
        // The cache holds exactly the most recent keys, in order of use.
        auto m = model.begin();
        for (const qne::NfpCache::Held& h : held) ASSERT_EQ(h.key, *m++);
        model.resize(held.size());

        int64_t sum = 0;
        for (const qne::NfpCache::Held& h : held) {
            EXPECT_EQ(h.bytes, qne::NfpEntryBytes(*h.entry));
            sum += h.bytes;
        }
        ASSERT_EQ(cache.Bytes(), sum);
        EXPECT_TRUE(cache.Bytes() <= 1048576 || cache.Size() == 1);
        EXPECT_TRUE(cache.Contains(key)) << "the entry just asked for is never evicted";
        EXPECT_EQ(held.front().entry.get(), e.get());
        if (!wasCached && cache.Size() <= before) ++evictions;
        largest = std::max(largest, cache.Size());
    }
    EXPECT_GT(evictions, 10u);
    EXPECT_GT(largest, 5u);
    EXPECT_EQ(job->nfpCache.Budget(), 1048576);
}

TEST(NfpCacheBudget, EntryLargerThanTheBudgetStaysAlone) {
    ScopedBudgetVar var("1");
    ScopedJob job(1000, 1000, 0, 3);
    const uint64_t big = AddShape(job, {Comb(333, 14, 4, 56, 3)});
    const uint64_t small = AddShape(job, {Rect(0, 0, 2, 2)});
    qne::GetNfp(*job, small, 0, small, 0);
    const NfpHandle huge = qne::GetNfp(*job, big, 0, big, 0);
    ASSERT_GT(qne::NfpEntryBytes(*huge), 1048576) << "the comb should make an oversized entry";
    EXPECT_EQ(job->nfpCache.Size(), 1u);
    EXPECT_EQ(job->nfpCache.Bytes(), qne::NfpEntryBytes(*huge));
    // The next insertion pushes the oversized entry out.
    qne::GetNfp(*job, small, 9000, small, 0);
    EXPECT_EQ(job->nfpCache.Size(), 1u);
    EXPECT_TRUE(job->nfpCache.Contains(KeyOf(small, 9000, small, 0)));
    EXPECT_LE(job->nfpCache.Bytes(), 1048576);
}

// A handle taken before its entry is evicted keeps the whole entry alive.
TEST(NfpCacheBudget, EvictedEntryStaysValidForItsHolder) {
    ScopedBudgetVar var("1");
    ScopedJob job(1000, 1000, 0, 2);
    const uint64_t a = AddShape(job, {Gear(15, 16, 20)});
    const uint64_t b = AddShape(job, {Gear(6, 3, 5)});
    const NfpHandle held = qne::GetNfp(*job, a, 0, b, 0);
    const NfpEntry copy = *held;
    for (int k = 1; k < 200 && job->nfpCache.Contains(KeyOf(a, 0, b, 0)); ++k)
        qne::GetNfp(*job, a, k * 50, b, 0);
    ASSERT_FALSE(job->nfpCache.Contains(KeyOf(a, 0, b, 0))) << "the held entry was never evicted";
    // Fill the freed memory again before reading the held entry.
    for (int k = 200; k < 230; ++k) qne::GetNfp(*job, a, k * 50, b, 0);

    ASSERT_EQ(held->pieces.size(), copy.pieces.size());
    for (size_t i = 0; i < copy.pieces.size(); ++i) {
        const NfpPiece& p = held->pieces[i];
        const NfpPiece& q = copy.pieces[i];
        ASSERT_EQ(p.ring.size(), q.ring.size());
        ASSERT_EQ(p.exposed.size(), q.exposed.size());
        ASSERT_EQ(p.edgeLengths, q.edgeLengths);
        for (size_t k = 0; k < p.ring.size(); ++k) {
            EXPECT_EQ(p.ring[k].x, q.ring[k].x);
            EXPECT_EQ(p.ring[k].y, q.ring[k].y);
        }
        for (size_t k = 0; k < p.exposed.size(); ++k) EXPECT_EQ(p.exposed[k].x, q.exposed[k].x);
        EXPECT_EQ(p.box.minX, q.box.minX);
        EXPECT_EQ(p.box.maxY, q.box.maxY);
    }
    ASSERT_EQ(held->extraPoints.size(), copy.extraPoints.size());
    for (size_t k = 0; k < copy.extraPoints.size(); ++k)
        EXPECT_EQ(held->extraPoints[k].y, copy.extraPoints[k].y);
}

// ---- degenerate input -------------------------------------------------------------

TEST(NfpDegenerate, NeedlesAndRepeatedPointsStayWellFormed) {
    const std::vector<std::vector<Ring>> shapes{
        {{{0, 0}, {10, 0}, {10, 1e-7}}},                                   // needle
        {{{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 5}, {5, 5}, {0, 5}, {0, 0}}},  // repeats
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}},                                 // collinear
        {{{3, 3}}},                                                          // one point
        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{2, 2}, {2, 2}, {2, 2}}},     // point "hole"
        {{{0, 0}, {20, 0}, {20, 1e-6}, {10, 1e-6}, {10, 8}, {10 - 1e-6, 8}, {10 - 1e-6, 1e-6},
          {0, 1e-6}}},  // T of needles
    };
    for (double gap : {0.0, 3.0}) {
        ScopedJob job(1000, 1000, 0, gap);
        std::vector<uint64_t> keys;
        for (const auto& s : shapes) keys.push_back(AddShape(job, s));
        for (uint64_t a : keys)
            for (uint64_t b : keys)
                for (OrientationKey k : {0, 4500, 36000 + 9000}) {
                    const NfpHandle e = qne::GetNfp(*job, a, k, b, 0);
                    ASSERT_TRUE(e);
                    const size_t pa = qne::GetOrientedShape(*job, a, k).pieces.size();
                    const size_t pb = qne::GetOrientedShape(*job, b, 0).pieces.size();
                    ExpectWellFormed(*e, pa, pb);
                    for (const NfpPiece& p : e->pieces) EXPECT_GE(p.ring.size(), 3u);
                }
    }
}

// Pieces that the oriented-shape cache never produces (two-vertex, repeated,
// NaN, empty) must still not hang the build or index out of range.
TEST(NfpDegenerate, MalformedOrientedPiecesNeverHang) {
    ScopedJob job;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<Ring>> sets{
        {{{0, 0}, {1, 0}}, Rect(0, 0, 1, 1)},
        {{{1, 1}, {1, 1}, {1, 1}}, {{0, 0}, {1e-12, 0}, {0, 1e-12}}},
        {{{nan, 0}, {1, 0}, {1, 1}}, Rect(0, 0, 2, 2)},
        {{{nan, nan}, {nan, nan}, {nan, nan}}, {{0, 0}, {1e300, 0}, {1e300, 1e300}}},
        {Ring{}, Rect(0, 0, 1, 1), Rect(0.5, 0.5, 2, 2)},
    };
    uint64_t key = 900;
    for (const auto& pieces : sets) {
        auto shape = std::make_unique<qne::OrientedShape>();
        shape->pieces = pieces;
        for (const Ring& r : pieces) shape->hull.insert(shape->hull.end(), r.begin(), r.end());
        shape->hull = qne::HullOrBox(shape->hull);
        job->orientedShapes.Insert(++key, 0, std::move(shape));
    }
    for (uint64_t a = 901; a <= key; ++a)
        for (uint64_t b = 901; b <= key; ++b) {
            const NfpHandle e = qne::GetNfp(*job, a, 0, b, 0);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->pieces.size(), sets[a - 901].size() * sets[b - 901].size());
            for (const NfpPiece& p : e->pieces) {
                EXPECT_EQ(p.edgeLengths.size(), p.ring.size());
                EXPECT_LE(p.exposed.size(), p.ring.size());
            }
        }
    EXPECT_EQ(job->nfpCache.Size(), sets.size() * sets.size());
    // The helpers take malformed pieces too.
    std::vector<NfpPiece> bad{qne::MakeNfpPiece({}), qne::MakeNfpPiece({{nan, nan}}),
                              qne::MakeNfpPiece({{0, 0}, {0, 0}}),
                              qne::MakeNfpPiece({{nan, 0}, {1, nan}, {2, 2}})};
    bad.push_back(qne::MakeNfpPiece(Rect(0, 0, 1, 1)));
    (void)qne::NfpCrossingPoints(bad);
    for (const NfpPiece& p : bad) EXPECT_FALSE(qne::PointInsideNfpPiece(p, 0.5, nan, 0));
}

// ---- threads ---------------------------------------------------------------------

TEST(NfpCacheConcurrency, ThreadsBuildingOneKeyShareTheFirstInsertion) {
    ScopedJob job(1000, 1000, 0, 1);
    const uint64_t a = AddShape(job, {Gear(10, 8, 11)});
    const uint64_t b = AddShape(job, {{{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 6}, {0, 6}}});
    for (int round = 0; round < 8; ++round) {
        qne::ClearNfpCache(*job);
        constexpr int kThreads = 4;
        std::atomic<int> ready{0};
        std::atomic<bool> failed{false};
        std::vector<NfpHandle> got(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                try {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads) std::this_thread::yield();
                    // Half ask for a second key too, so inserts interleave.
                    if (t % 2) qne::GetNfp(*job, a, 9000 + round, b, 0);
                    got[static_cast<size_t>(t)] = qne::GetNfp(*job, a, round, b, 0);
                } catch (...) {
                    failed.store(true);
                }
            });
        for (std::thread& th : threads) th.join();
        ASSERT_FALSE(failed.load());
        for (int t = 1; t < kThreads; ++t)
            EXPECT_EQ(got[static_cast<size_t>(t)].get(), got[0].get());
        const std::vector<qne::NfpCache::Held> held = job->nfpCache.Contents();
        EXPECT_EQ(job->nfpCache.Size(), 2u);
        ASSERT_EQ(held.size(), 2u);
        int64_t sum = 0;
        for (const qne::NfpCache::Held& h : held) sum += h.bytes;
        EXPECT_EQ(job->nfpCache.Bytes(), sum);
        EXPECT_EQ(job->nfpCache.Find(KeyOf(a, round, b, 0)).get(), got[0].get());
    }
}

}  // namespace
