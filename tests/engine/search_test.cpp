/*
 * Tests the placement search FindBestPosition against an independent layout checker, hand-worked
 * cases and a brute-force reference. LayoutValid is tested first on known good and bad layouts,
 * because the later tests use it as their judge. Each search test builds a job with ScopedJob,
 * interns shapes, lays PlacedItems on a sheet and reads the SearchResult that FindBestPosition
 * fills in by reference. That result is replaced only by a strictly lower score, so several calls
 * over angles or mirrors can share one result and keep the best of them. The randomised tests use
 * fixed seeds, so every run repeats the same cases.
 */
#include "engine/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/orient.h"
#include "engine/shapes.h"
#include "tests/support/engine_jobs.h"
#include "tests/support/layout_check.h"

using namespace qne;
using qktest::CheckOptions;
using qktest::Frame;
using qktest::LayoutValid;
using qktest::LShape;
using qktest::PartBook;
using qktest::Rect;
using qktest::ReferenceScore;
using qktest::ScopedJob;
using qktest::WorkerCountGuard;

namespace {

// Every test here interns its rectangles with these same extra arguments, so a given size always
// yields the same key within a job.
uint64_t RectShape(NestJob& job, double w, double h) {
    return InternShape(job, {Rect(0, 0, w, h)}, 120, false);
}

// The item's width and height come from the oriented shape for this key and orientation code, so
// the box the test reasons about matches the box the search uses for that orientation.
PlacedItem Item(NestJob& job, uint64_t key, double x, double y, int code = 0) {
    const OrientedShape& os = GetOrientedShape(job, key, code);
    return {key, code, x, y, os.width, os.height, false, 0};
}

// The first field (partId) is always 0 and the last (placed) is always 1. Sheet 0 is the default,
// so a placement lands on another sheet only when it is asked for.
PartPlacement Placement(double x, double y, double angle = 0, int mirrored = 0, int sheet = 0) {
    return {0, x, y, angle, mirrored, sheet, 1};
}

}  // namespace

// ---- the validity checker itself --------------------------------------------

// The checker must catch what it is there for, or every layout test below
// proves nothing.
TEST(LayoutCheck, CatchesOverlapsGapsMarginsAndOrientations) {
    // The rotation, mirror and hole options are stored as plain ints and cast to the job's option
    // types in the loop. Each case has one placement per part, and valid is the verdict the
    // checker must give.
    struct Case {
        const char* name;
        double margin, gap;
        int rotationMode, allowMirror, useHoles;
        std::vector<std::vector<Ring>> parts;
        std::vector<PartPlacement> placements;
        bool valid;
    };
    const std::vector<Ring> sq10{Rect(0, 0, 10, 10)};
    const std::vector<Ring> bar{Rect(0, 0, 30, 4)};
    // The 40 by 40 frame has a wall of 5, and the hole inside it is the space used by the hole
    // cases below.
    const std::vector<Ring> frame = Frame(40, 40, 5);
    const std::vector<Ring> l{LShape(20, 20, 5)};
    // Worked numbers for these cases. In "gap short" the second square starts 1.5 past the first
    // one's right edge at 10, which is less than the gap of 2. "Diagonal gap kept" has corners
    // (10, 10) and (11.5, 11.5), about 2.12 apart, so the gap is measured as a distance and not
    // per axis. "Margin kept" ends at 85 + 10 = 95, exactly at the margin. "Beyond the sheet"
    // reaches 105. "Across the hole's wall" spans x 30 to 40, which covers the frame's right wall.
    const std::vector<Case> cases = {
        {"touching squares",
         0,
         0,
         1,
         0,
         0,
         {sq10, sq10},
         {Placement(0, 0), Placement(10, 0)},
         true},
        {"overlap by one", 0, 0, 1, 0, 0, {sq10, sq10}, {Placement(0, 0), Placement(9, 0)}, false},
        {"same place", 0, 0, 1, 0, 0, {sq10, sq10}, {Placement(5, 5), Placement(5, 5)}, false},
        {"other sheets may overlap",
         0,
         0,
         1,
         0,
         0,
         {sq10, sq10},
         {Placement(5, 5, 0, 0, 0), Placement(5, 5, 0, 0, 1)},
         true},
        // A plus sign: no vertex of either bar lies inside the other.
        {"crossing bars",
         0,
         0,
         2,
         0,
         0,
         {bar, bar},
         {Placement(0, 13), Placement(13, 0, 90)},
         false},
        {"gap kept", 0, 2, 1, 0, 0, {sq10, sq10}, {Placement(0, 0), Placement(12, 0)}, true},
        {"gap short", 0, 2, 1, 0, 0, {sq10, sq10}, {Placement(0, 0), Placement(11.5, 0)}, false},
        {"diagonal gap kept",
         0,
         2,
         1,
         0,
         0,
         {sq10, sq10},
         {Placement(0, 0), Placement(11.5, 11.5)},
         true},
        {"margin kept", 5, 0, 1, 0, 0, {sq10}, {Placement(5, 85)}, true},
        {"margin broken", 5, 0, 1, 0, 0, {sq10}, {Placement(4, 50)}, false},
        {"beyond the sheet", 0, 0, 1, 0, 0, {sq10}, {Placement(95, 0)}, false},
        {"angle outside the set", 0, 0, 3, 0, 0, {sq10}, {Placement(0, 0, 90)}, false},
        {"mirror without leave", 0, 0, 1, 0, 0, {sq10}, {Placement(0, 0, 0, 1)}, false},
        {"mirror with leave", 0, 0, 1, 1, 0, {sq10}, {Placement(0, 0, 0, 1)}, true},
        {"part in a usable hole",
         0,
         0,
         1,
         0,
         1,
         {frame, sq10},
         {Placement(0, 0), Placement(10, 10)},
         true},
        {"part in a hole that is solid",
         0,
         0,
         1,
         0,
         0,
         {frame, sq10},
         {Placement(0, 0), Placement(10, 10)},
         false},
        {"part across the hole's wall",
         0,
         0,
         1,
         0,
         1,
         {frame, sq10},
         {Placement(0, 0), Placement(30, 10)},
         false},
        // The L's inner corner takes a square; turned by 180 degrees it no
        // longer does.
        {"square in the L's corner",
         0,
         0,
         7,
         0,
         0,
         {l, sq10},
         {Placement(0, 0), Placement(10, 10)},
         true},
        {"square in the turned L",
         0,
         0,
         7,
         0,
         0,
         {l, sq10},
         {Placement(0, 0, 180), Placement(10, 10)},
         false},
        {"mirrored L leaves its corner",
         0,
         0,
         1,
         1,
         0,
         {l, sq10},
         {Placement(0, 0, 0, 1), Placement(10, 5)},
         false},
    };
    // Every case gets a fresh 100 by 100 job, so options and parts never carry over from one case
    // to the next. Parts are added with their list index as id.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedJob job(100, 100, c.margin, c.gap);
        job->options.rotationMode = static_cast<RotationMode>(c.rotationMode);
        job->options.allowMirror = c.allowMirror;
        job->options.useHoles = c.useHoles;
        PartBook book;
        for (size_t i = 0; i < c.parts.size(); ++i) book.Add(*job, static_cast<int>(i), c.parts[i]);
        // The checker's result is cast to bool so it can be compared with the expected flag.
        EXPECT_EQ(static_cast<bool>(LayoutValid(*job, book, c.placements, 2)), c.valid);
    }
}

// The container area runs from 20 to 120 in x and 20 to 80 in y, with a clearance of 2. (22, 22)
// sits exactly at that clearance. (21, 40) is only 1 from the left edge. (15, 40) starts outside
// the area. (60, 75) reaches 85, which is past the top at 80.
TEST(LayoutCheck, KeepsPartsInsideTheContainerAreaAndOffItsEdge) {
    ScopedJob job(140, 100);
    PartBook book;
    book.Add(*job, 0, {Rect(0, 0, 10, 10)});
    CheckOptions opt;
    opt.containerArea = {Rect(20, 20, 120, 80)};
    opt.containerClearance = 2;
    EXPECT_TRUE(LayoutValid(*job, book, {Placement(22, 22)}, 1, opt));
    EXPECT_FALSE(LayoutValid(*job, book, {Placement(21, 40)}, 1, opt));
    EXPECT_FALSE(LayoutValid(*job, book, {Placement(15, 40)}, 1, opt));
    EXPECT_FALSE(LayoutValid(*job, book, {Placement(60, 75)}, 1, opt));
}

// ---- best-position search ----------------------------------------------------

TEST(BestPosition, PartWiderOrTallerThanTheSheetLeavesTheResultUnchanged) {
    // With a margin of 5 the usable domain is 90 by 70. The wide part is 0.5 too wide, the tall
    // part is 0.5 too tall, and "fits" matches the domain exactly.
    ScopedJob job(100, 80, 5);
    const uint64_t wide = RectShape(*job, 90.5, 10);
    const uint64_t tall = RectShape(*job, 10, 70.5);
    const uint64_t fits = RectShape(*job, 90, 70);
    for (uint64_t key : {wide, tall}) {
        // A fresh result stays unfound with its sentinel score of 1e300.
        SearchResult fresh;
        FindBestPosition(*job, {}, key, 0, 0, false, 0, fresh, true);
        EXPECT_FALSE(fresh.found);
        EXPECT_EQ(fresh.score, 1e300);
        // A part that cannot fit anywhere must leave an earlier result alone in every field, even
        // though that result's score is high.
        SearchResult kept{true, 12, 34, 5e12, 90, 1};
        FindBestPosition(*job, {}, key, 0, 0, false, 0, kept, true);
        EXPECT_TRUE(kept.found);
        EXPECT_EQ(kept.x, 12);
        EXPECT_EQ(kept.y, 34);
        EXPECT_EQ(kept.score, 5e12);
        EXPECT_EQ(kept.angle, 90);
        EXPECT_EQ(kept.mirrored, 1);
    }
    // The tall bar turned by 90 degrees fits; the exact fit fits as well.
    SearchResult turned;
    // Turned by 90 degrees, the tall bar measures 70.5 by 10, which fits inside the 90 by 70
    // domain.
    FindBestPosition(*job, {}, tall, 90, 0, false, 0, turned, true);
    EXPECT_TRUE(turned.found);
    SearchResult exact;
    // An exact fit has only one position: the margin corner (5, 5).
    FindBestPosition(*job, {}, fits, 0, 0, false, 0, exact, true);
    ASSERT_TRUE(exact.found);
    EXPECT_DOUBLE_EQ(exact.x, 5);
    EXPECT_DOUBLE_EQ(exact.y, 5);
}

TEST(BestPosition, EmptySheetGivesTheGravityCornerOfTheDomain) {
    // Corners 1 and 3 push the part to the high-x side, and corners 2 and 3 push it to the high-y
    // side, as the expected values below encode.
    for (int fillAxis : {0, 1}) {
        for (int corner = 0; corner < 4; ++corner) {
            SCOPED_TRACE("fill axis " + std::to_string(fillAxis) + ", corner " +
                         std::to_string(corner));
            ScopedJob job(200, 120, 5);
            job->options.gravityCorner = static_cast<GravityCorner>(corner);
            job->options.fillAxis = static_cast<FillAxis>(fillAxis);
            const uint64_t key = RectShape(*job, 30, 12);
            for (double angle : {0.0, 90.0}) {
                SearchResult r;
                FindBestPosition(*job, {}, key, angle, 0, false, 0, r, true);
                const double w = angle == 0 ? 30 : 12, h = angle == 0 ? 12 : 30;
                const bool maxX = corner == 1 || corner == 3, maxY = corner == 2 || corner == 3;
                ASSERT_TRUE(r.found);
                // For example, corner 3 at angle 0 gives x = 200 - 5 - 30 = 165 and y = 120 - 5 -
                // 12 = 103.
                EXPECT_DOUBLE_EQ(r.x, maxX ? 200 - 5 - w : 5);
                EXPECT_DOUBLE_EQ(r.y, maxY ? 120 - 5 - h : 5);
                EXPECT_EQ(r.angle, angle);
                EXPECT_EQ(r.mirrored, 0);
                // Nothing across or along: the band and the wrong-way penalty.
                const double reach = fillAxis == 1 ? w : h;
                const bool wrongWay = fillAxis == 1 ? h < w : w < h;
                EXPECT_DOUBLE_EQ(r.score,
                                 std::floor(reach / 8.0 + 1e-9) * 1e12 + (wrongWay ? 3 : 0));
                // The same value must come out of ReferenceScore, which the brute-force search
                // below ranks by.
                EXPECT_DOUBLE_EQ(r.score, ReferenceScore(*job, w, h, r.x, r.y));
            }
        }
    }
}

TEST(BestPosition, LowerScoreAlreadyInTheResultStaysUnchanged) {
    ScopedJob job(100, 100);
    const uint64_t sq = RectShape(*job, 10, 10);
    const std::vector<PlacedItem> sheet{Item(*job, sq, 0, 0), Item(*job, sq, 30, 0)};
    // A score of -1 is below anything the search produces here, so neither the hint nor the
    // preferred orientation can replace this result.
    SearchResult r{true, 77, 66, -1.0, 270, 1};
    FindBestPosition(*job, sheet, sq, 0, 0, true, 0, r, true, true, 10, 0);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.x, 77);
    EXPECT_EQ(r.y, 66);
    EXPECT_EQ(r.score, -1.0);
    EXPECT_EQ(r.angle, 270);
    EXPECT_EQ(r.mirrored, 1);
    // A position of equal score does not replace the result either.
    SearchResult first;
    FindBestPosition(*job, sheet, sq, 0, 0, false, 0, first, true);
    ASSERT_TRUE(first.found);
    // Only x and y differ from the first result, so if x stays -5, the equal score did not count
    // as an improvement.
    SearchResult same{true, -5, -5, first.score, 0, 0};
    FindBestPosition(*job, sheet, sq, 0, 0, false, 0, same, true);
    EXPECT_EQ(same.x, -5);
}

TEST(BestPosition, TouchingAPlacedPartCountsAsFree) {
    ScopedJob job(100, 100);
    const uint64_t sq = RectShape(*job, 10, 10);
    SearchResult r;
    // The second square can sit flush against the first at (10, 0); a shared edge is not an
    // overlap.
    FindBestPosition(*job, {Item(*job, sq, 0, 0)}, sq, 0, 0, false, 0, r, true);
    ASSERT_TRUE(r.found);
    EXPECT_DOUBLE_EQ(r.x, 10);
    EXPECT_DOUBLE_EQ(r.y, 0);
}

TEST(BestPosition, WithinABandSmallerAcrossWinsThenSmallerAlong) {
    // A low bar at the left: (10, 0) is lower, (0, 2) further left; both reach
    // into band 0 of the fill axis, so the smaller x wins.
    ScopedJob job(100, 100);
    // With margin 0, the part at (0, 2) reaches 2 + 4 = 6 and the part at (10, 0) reaches 4. Both
    // are in band floor(x / 8) = 0, so the tie is broken on the other axis.
    const uint64_t bar = RectShape(*job, 10, 2);
    const uint64_t part = RectShape(*job, 4, 4);
    SearchResult r;
    FindBestPosition(*job, {Item(*job, bar, 0, 0)}, part, 0, 0, false, 0, r, true);
    ASSERT_TRUE(r.found);
    EXPECT_DOUBLE_EQ(r.x, 0);
    EXPECT_DOUBLE_EQ(r.y, 2);
    // A taller bar pushes the left position into the next band: lower wins.
    ScopedJob job2(100, 100);
    // At (0, 6) the part would reach 10, which is band 1, so (10, 0) in band 0 wins.
    const uint64_t bar2 = RectShape(*job2, 10, 6);
    const uint64_t part2 = RectShape(*job2, 4, 4);
    SearchResult r2;
    FindBestPosition(*job2, {Item(*job2, bar2, 0, 0)}, part2, 0, 0, false, 0, r2, true);
    ASSERT_TRUE(r2.found);
    EXPECT_DOUBLE_EQ(r2.x, 10);
    EXPECT_DOUBLE_EQ(r2.y, 0);
}

TEST(BestPosition, PreferredOrientationWinsExactTiesByOneThousandth) {
    ScopedJob job(100, 100);
    const uint64_t sq = RectShape(*job, 10, 10);
    // The score of a 10 by 10 square at the sheet's corner with no neighbours. Both right angles
    // produce exactly this score.
    const double base = ReferenceScore(*job, 10, 10, 0, 0);
    struct Case {
        bool hasPreferred;
        int preferredCode;
        double angle;
        double score;
    };
    // Both right angles give the same box at the same corner.
    for (const Case& c : {Case{false, 0, 0, base}, Case{true, 9000, 90, base - 0.001},
                          Case{true, 0, 0, base - 0.001}, Case{true, 18000, 0, base}}) {
        SCOPED_TRACE(c.preferredCode);
        SearchResult r;
        for (double angle : {0.0, 90.0})
            FindBestPosition(*job, {}, sq, angle, 0, c.hasPreferred, c.preferredCode, r, true);
        ASSERT_TRUE(r.found);
        EXPECT_EQ(r.angle, c.angle);
        EXPECT_EQ(r.score, c.score);
    }
}

// The lowest-scoring free position over the arrangement of every line a
// rectangle's position can be stopped by: exact for rectangles at gap 0.
struct BruteBest {
    bool found = false;
    double x = 0, y = 0, score = 1e300;
};

// Candidate x values are the two domain bounds plus, for each item, the x just left of it (it.x -
// w) and its right edge. The y values are built the same way. Every pair inside the domain is then
// tested for strict overlap, so touching counts as free.
BruteBest BruteForceBest(const NestJob& job, const std::vector<PlacedItem>& sheet, double w,
                         double h) {
    const double xMin = job.margin, yMin = job.margin;
    const double xMax = job.sheetW - job.margin - w, yMax = job.sheetH - job.margin - h;
    std::vector<double> xs{xMin, xMax}, ys{yMin, yMax};
    for (const PlacedItem& it : sheet) {
        xs.push_back(it.x - w);
        xs.push_back(it.x + it.w);
        ys.push_back(it.y - h);
        ys.push_back(it.y + it.h);
    }
    BruteBest best;
    for (double x : xs) {
        for (double y : ys) {
            if (x < xMin || x > xMax || y < yMin || y > yMax) continue;
            bool free = true;
            for (const PlacedItem& it : sheet)
                free =
                    free && !(x < it.x + it.w && x + w > it.x && y < it.y + it.h && y + h > it.y);
            if (!free) continue;
            const double s = ReferenceScore(job, w, h, x, y);
            // Ties go to the smaller x and then the smaller y. The random test compares x and y
            // exactly, so among equal scores the search must pick the position this order picks.
            if (!best.found || std::tie(s, x, y) < std::tie(best.score, best.x, best.y))
                best = {true, x, y, s};
        }
    }
    return best;
}

TEST(BestPosition, MatchesBruteForceOnRandomRectangleSheets) {
    // A fixed seed, so every run builds the same 80 sheets.
    std::mt19937 rng(20240611u);
    const auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    int foundCount = 0;
    for (int trial = 0; trial < 80; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // The margin is either 0 or 3. Even at the smallest sheet, 40 - 2 * 3 = 34 leaves room for
        // the largest placed rectangle of 22, so the bounds passed to uniform never cross.
        const int sheetW = uniform(40, 90), sheetH = uniform(40, 90), margin = uniform(0, 1) * 3;
        ScopedJob job(sheetW, sheetH, margin);
        // The gravity corner changes every trial and the fill axis every four trials, so all eight
        // combinations appear ten times each.
        job->options.gravityCorner = static_cast<GravityCorner>(trial % 4);
        job->options.fillAxis = static_cast<FillAxis>((trial / 4) % 2);
        std::vector<PlacedItem> sheet;
        const int want = uniform(2, 14);
        // Random rectangles are kept only if they do not overlap those already placed. The guard
        // caps the attempts at 400, so a crowded sheet can end up with fewer than want.
        for (int guard = 0; guard < 400 && static_cast<int>(sheet.size()) < want; ++guard) {
            const int w = uniform(3, 22), h = uniform(3, 22);
            const int x = uniform(static_cast<int>(job->margin),
                                  static_cast<int>(job->sheetW - job->margin) - w);
            const int y = uniform(static_cast<int>(job->margin),
                                  static_cast<int>(job->sheetH - job->margin) - h);
            bool free = true;
            for (const PlacedItem& it : sheet)
                free =
                    free && !(x < it.x + it.w && x + w > it.x && y < it.y + it.h && y + h > it.y);
            if (free) sheet.push_back(Item(*job, RectShape(*job, w, h), x, y));
        }
        const int mw = uniform(3, 25), mh = uniform(3, 25);
        const uint64_t moving = RectShape(*job, mw, mh);
        const BruteBest ref = BruteForceBest(*job, sheet, mw, mh);

        SearchResult r;
        FindBestPosition(*job, sheet, moving, 0, 0, false, 0, r, true);
        // The search must also agree when no position exists at all.
        ASSERT_EQ(r.found, ref.found);
        if (!ref.found) continue;
        ++foundCount;
        EXPECT_DOUBLE_EQ(r.x, ref.x);
        EXPECT_DOUBLE_EQ(r.y, ref.y);
        EXPECT_DOUBLE_EQ(r.score, ref.score);

        // Without the crossing phase the result is still free and never
        // better than the optimum.
        SearchResult quick;
        // The last argument turns off the crossing phase.
        FindBestPosition(*job, sheet, moving, 0, 0, false, 0, quick, false);
        if (quick.found) {
            EXPECT_GE(quick.score, ref.score);
            bool free = true;
            for (const PlacedItem& it : sheet)
                free = free && !(quick.x < it.x + it.w && quick.x + mw > it.x &&
                                 quick.y < it.y + it.h && quick.y + mh > it.y);
            EXPECT_TRUE(free) << quick.x << ", " << quick.y;
        }
    }
    // Over 40 of the 80 trials must actually find a position, so the comparisons above are not
    // mostly skipped.
    EXPECT_GT(foundCount, 40);
}

namespace {

// A pocket only two edges of two no-fit polygons mark: right of a tall bar
// and on top of a low one, at (10, 5); the filler far away makes a sheet of
// more than 90 items.
std::vector<PlacedItem> PocketSheet(NestJob& job) {
    // The tall bar covers x 0 to 10 up to y 50, and the low bar covers x 12 to 100 up to y 5,
    // leaving a slot 2 wide between them. The 95 tiny squares fill a 10-wide grid with a spacing
    // of 20, starting at (500, 500), well clear of the pocket.
    std::vector<PlacedItem> sheet{Item(job, RectShape(job, 10, 50), 0, 0),
                                  Item(job, RectShape(job, 88, 5), 12, 0)};
    const uint64_t tiny = RectShape(job, 1, 1);
    for (int i = 0; i < 95; ++i)
        sheet.push_back(Item(job, tiny, 500 + (i % 10) * 20.0, 500 + (i / 10) * 20.0));
    return sheet;
}

}  // namespace

TEST(BestPosition, HintIsACandidateOfItsOwn) {
    ScopedJob job(1000, 1000);
    const std::vector<PlacedItem> sheet = PocketSheet(*job);
    // At 20 wide the part cannot drop into the 2-wide slot, so its lowest spot is (10, 5): against
    // the tall bar and on top of the low bar.
    const uint64_t part = RectShape(*job, 20, 8);
    SearchResult thorough;
    FindBestPosition(*job, sheet, part, 0, 0, false, 0, thorough, true);
    ASSERT_TRUE(thorough.found);
    EXPECT_DOUBLE_EQ(thorough.x, 10);
    EXPECT_DOUBLE_EQ(thorough.y, 5);
    // Without the crossing phase the pocket is found only through the hint.
    SearchResult quick;
    FindBestPosition(*job, sheet, part, 0, 0, false, 0, quick, false);
    ASSERT_TRUE(quick.found);
    EXPECT_GT(quick.score, thorough.score);
    SearchResult hinted;
    // The trailing arguments turn the hint on at (10, 5). The hint alone recovers the thorough
    // result without the crossing phase.
    FindBestPosition(*job, sheet, part, 0, 0, false, 0, hinted, false, true, 10, 5);
    ASSERT_TRUE(hinted.found);
    EXPECT_EQ(hinted.x, 10);
    EXPECT_EQ(hinted.y, 5);
    EXPECT_DOUBLE_EQ(hinted.score, thorough.score);
    // A hint that is not free is no position.
    SearchResult blocked;
    // At (5, 5) the part would overlap the tall bar, so the hint adds nothing and the result
    // equals the unhinted quick one.
    FindBestPosition(*job, sheet, part, 0, 0, false, 0, blocked, false, true, 5, 5);
    EXPECT_EQ(blocked.score, quick.score);
}

// More than 256 boxes in the crossing phase: the work budget cuts it short,
// but what it returns is still free and never better than the optimum.
TEST(BestPosition, CrowdedSheetStillGivesAFreePosition) {
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE(corner);
        ScopedJob job(200, 200);
        job->options.gravityCorner = static_cast<GravityCorner>(corner);
        std::vector<PlacedItem> sheet;
        // A 20-column grid with a spacing of 9 and rows 8 apart. The small x and y shifts, which
        // depend on row and column, leave uneven gaps between the parts.
        const uint64_t a = RectShape(*job, 5, 4), b = RectShape(*job, 4, 6);
        for (int i = 0; i < 300; ++i)
            sheet.push_back(Item(*job, i % 2 ? a : b, (i % 20) * 9.0 + (i / 20) % 3,
                                 (i / 20) * 8.0 + (i % 20) % 2));
        const uint64_t part = RectShape(*job, 7, 5);
        SearchResult r;
        FindBestPosition(*job, sheet, part, 0, 0, false, 0, r, true);
        // The brute force is not cut short by any budget, so it gives the true optimum to compare
        // against.
        const BruteBest ref = BruteForceBest(*job, sheet, 7, 5);
        ASSERT_TRUE(ref.found);
        ASSERT_TRUE(r.found);
        EXPECT_GE(r.score, ref.score);
        for (const PlacedItem& it : sheet)
            ASSERT_FALSE(r.x < it.x + it.w && r.x + 7 > it.x && r.y < it.y + it.h && r.y + 5 > it.y)
                << r.x << ", " << r.y;
    }
}

// Concave and holed neighbours: whatever the search returns is a valid
// position by the independent check, for every corner, axis and gap.
TEST(BestPosition, PositionsNextToConcavePartsAreValid) {
    std::mt19937 rng(77u);
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // A margin of 5 on every third trial and a gap of 2 on odd trials. Holes are on for trials
        // 8 to 15, and the corner and fill axis cycle as in the random rectangle test.
        ScopedJob job(120, 90, trial % 3 == 0 ? 5 : 0, trial % 2 == 0 ? 0 : 2);
        job->options.gravityCorner = static_cast<GravityCorner>(trial % 4);
        job->options.fillAxis = static_cast<FillAxis>((trial / 4) % 2);
        job->options.useHoles = (trial / 8) % 2;
        job->options.rotationMode = static_cast<RotationMode>(7);
        job->options.allowMirror = 1;
        PartBook book;
        const std::vector<std::vector<Ring>> shapes = {{LShape(30, 25, 8)},
                                                       {qktest::Comb(40, 20, 6, 4, 4)},
                                                       Frame(36, 30, 6),
                                                       {Rect(0, 0, 9, 7)},
                                                       {Rect(0, 0, 14, 5)}};
        std::vector<PartPlacement> placements;
        std::vector<PlacedItem> sheet;
        // Build a sheet part by part with the search itself, checking each
        // step: the search may only return positions the check accepts.
        for (int k = 0; k < 7; ++k) {
            const std::vector<Ring>& rings =
                shapes[std::uniform_int_distribution<size_t>(0, shapes.size() - 1)(rng)];
            const int index = book.Add(*job, k, rings);
            ASSERT_EQ(index, k);
            const uint64_t key = job->parts[static_cast<size_t>(k)].shapeKey;
            SearchResult r;
            // One shared result over four angles and both mirror states keeps the lowest-scoring
            // orientation overall.
            for (double angle : {0.0, 90.0, 180.0, 270.0})
                for (int m : {0, 1})
                    FindBestPosition(*job, sheet, key, angle, m, false, 0, r, true);
            // A part that finds no position keeps a default-constructed placement, which is still
            // passed to the checker.
            PartPlacement p;
            if (r.found) {
                p = {k, r.x, r.y, r.angle, r.mirrored, 0, 1};
                // The orientation code is needed so the item's box is that of the chosen angle and
                // mirror state. Later searches then avoid the part as it was actually placed.
                const int code = OrientationKeyOf(r.angle, r.mirrored != 0);
                sheet.push_back(Item(*job, key, r.x, r.y, code));
            }
            placements.push_back(p);
            ASSERT_TRUE(LayoutValid(*job, book, placements, 1)) << "after part " << k;
        }
    }
}

// One worker or two: the prefetch, the parallel block test and the crossing
// phase give the same answer.
TEST(BestPositionParallel, WorkerCountDoesNotChangeTheResult) {
    const auto run = [](int workers) {
        // The guard holds the worker count at workers while this run lasts, so each run sees only
        // its own setting.
        WorkerCountGuard guard(workers);
        ScopedJob job(200, 200);
        job->options.gravityCorner = GravityCorner::HighXLowY;
        std::vector<PlacedItem> sheet;
        std::vector<uint64_t> keys;
        for (int s = 0; s < 5; ++s) keys.push_back(RectShape(*job, 6 + 3 * s, 5 + 2 * s));
        // A loose grid of mixed rectangles: many exposed vertices, so the
        // first block holds several hundred candidates.
        for (int i = 0; i < 40; ++i) {
            const uint64_t key = keys[static_cast<size_t>(i % 5)];
            // Five rows of eight items spaced 24 by 21. Each row cycles through the five rectangle
            // sizes.
            sheet.push_back(Item(*job, key, 4 + (i % 8) * 24.0, 3 + (i / 8) * 21.0));
        }
        const uint64_t moving = InternShape(*job, {LShape(14, 12, 4)}, 120, false);
        std::vector<SearchResult> out;
        // Each angle gets a fresh result, so every orientation is compared between the two runs on
        // its own.
        for (double angle : {0.0, 90.0, 180.0}) {
            SearchResult r;
            FindBestPosition(*job, sheet, moving, angle, 0, false, 0, r, true);
            out.push_back(r);
        }
        return out;
    };
    const std::vector<SearchResult> one = run(1);
    const std::vector<SearchResult> two = run(2);
    ASSERT_EQ(one.size(), two.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_TRUE(one[i].found);
        EXPECT_EQ(one[i].found, two[i].found);
        // Exact equality on doubles: splitting the work must not change even the rounding of the
        // result.
        EXPECT_EQ(one[i].x, two[i].x);
        EXPECT_EQ(one[i].y, two[i].y);
        EXPECT_EQ(one[i].score, two[i].score);
    }
}
