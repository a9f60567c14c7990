/*
 * Exercises the sequence decoder: DecodeOrder places parts in a given order onto sheets and
 * returns per-entry records, the sheets' items and a fitness, while TryVariants picks one part's
 * best orientation. Each test builds a job with ScopedJob, registers part outlines through
 * PartBook, decodes an order and checks the records against hand-worked positions. LayoutValid and
 * SheetsMatchPlacements check the geometry, and OwnFitness recomputes the score independently.
 * Further tests cover base sheets with a start sheet, the per-sheet failure memo, container
 * obstacles, mirroring, orientation ties, aborts and identical results across worker counts.
 */
#include "engine/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/nfp.h"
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
using qktest::PlacementsOf;
using qktest::Rect;
using qktest::ScopedJob;
using qktest::SetContainer;
using qktest::SheetsMatchPlacements;
using qktest::WorkerCountGuard;

namespace {

// Builds the identity order 0..n-1 over part indices, used when every registered part is decoded
// once in order; n of 0 gives an empty order.
std::vector<int> Iota(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = i;
    return v;
}

// The fitness by the job model's rule, computed here.
double OwnFitness(const NestJob& job, const std::vector<SheetLayout>& sheets, int n, int placed) {
    // Counts only sheets holding an unlocked item, so a sheet with just the locked container
    // obstacle adds neither to the sheet count nor to the extents.
    int used = 0;
    double sum = 0, last = 0;
    for (const SheetLayout& s : sheets) {
        // A value of -1 marks a sheet with no unlocked item so far; far is the greatest right edge
        // (x + w) when fillAxis is 1, otherwise the greatest top edge (y + h).
        double far = -1;
        for (const PlacedItem& it : s.items)
            if (!it.locked)
                far = std::max(far, static_cast<int>(job.options.fillAxis) == 1 ? it.x + it.w : it.y + it.h);
        // Sheets without unlocked items are skipped entirely, which is how the locked obstacle
        // stays out of the fitness.
        if (far < 0) continue;
        // The extent is measured from the margin and clamped at zero, so a part sitting exactly at
        // the margin contributes nothing.
        const double extent = std::max(0.0, far - job.margin);
        ++used;
        sum += extent;
        // Keeps the extent of the last counted sheet, which gets its own weight below.
        last = extent;
    }
    // The weights rank unplaced parts first, then sheets used, then the last sheet's extent, then
    // the total; for example two unplaced parts and one sheet whose only part reaches 10 with
    // margin 0 give 2e12 + 1e9 + 10 * 1e4 + 10.
    return (n - placed) * 1e12 + used * 1e9 + last * 1e4 + sum;
}

// Progress callback for the abort test, which expects the decode to stop and the job's abort flag
// to be set once this returns 0.
int StopNow(int) { return 0; }

}  // namespace

// Runs once per gravity corner with rotation off, so every part keeps its drawn box and the first
// part's position can be worked out by hand.
TEST(SequenceDecoder, PartsThatFitGiveOneSheetWithTheFirstAtTheGravityCorner) {
    for (int corner = 0; corner < 4; ++corner) {
        SCOPED_TRACE("corner " + std::to_string(corner));
        // The third argument acts as the edge margin: the expected corner positions below sit 5 in
        // from the sheet edges.
        ScopedJob job(100, 100, 5);
        job->options.rotationMode = RotationMode::None;
        job->options.gravityCorner = static_cast<GravityCorner>(corner);
        PartBook book;
        const double dims[][2] = {{20, 10}, {15, 15}, {10, 5}, {30, 8}, {12, 12}};
        for (int i = 0; i < 5; ++i) book.Add(*job, 100 + i, {Rect(0, 0, dims[i][0], dims[i][1])});
        // The order is not the registration order, so the records must follow the order rather
        // than part indices.
        const std::vector<int> order{3, 0, 1, 4, 2};
        const DecodedLayout d = DecodeOrder(*job, order, {}, 0);
        ASSERT_EQ(d.sheets.size(), 1u);
        ASSERT_EQ(d.records.size(), 5u);
        EXPECT_EQ(d.placedCount, 5);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(d.records[i].partIndex, order[i]);
            EXPECT_TRUE(d.records[i].placed);
            EXPECT_EQ(d.records[i].sheet, 0);
            // Items carry the number of their record.
            EXPECT_EQ(d.sheets[0].items[i].index, static_cast<int>(i));
            EXPECT_FALSE(d.sheets[0].items[i].locked);
        }
        // Corners 1 and 3 push parts toward the largest x, corners 2 and 3 toward the largest y;
        // for corner 3 the first part (30 x 8) lands at x = 100 - 5 - 30 = 65 and y = 100 - 5 - 8
        // = 87.
        const bool maxX = corner == 1 || corner == 3, maxY = corner == 2 || corner == 3;
        EXPECT_DOUBLE_EQ(d.records[0].x, maxX ? 100 - 5 - 30 : 5);
        EXPECT_DOUBLE_EQ(d.records[0].y, maxY ? 100 - 5 - 8 : 5);
        // The used area is the sum of the five rectangles: 200 + 225 + 50 + 240 + 144 = 859.
        EXPECT_DOUBLE_EQ(d.sheets[0].usedArea, 200 + 225 + 50 + 240 + 144);
        EXPECT_DOUBLE_EQ(d.fitness, LayoutFitness(*job, d.sheets, 5, 5));
        EXPECT_DOUBLE_EQ(d.fitness, OwnFitness(*job, d.sheets, 5, 5));
        EXPECT_TRUE(LayoutValid(*job, book, d));
    }
}

// A part 120 wide cannot fit a 100 x 100 sheet in any orientation the job allows, so it must come
// back unplaced without costing a sheet.
TEST(SequenceDecoder, PartTooLargeForAnEmptySheetIsUnplacedAndLeavesNoSheet) {
    ScopedJob job(100, 100);
    job->options.rotationMode = static_cast<RotationMode>(7);
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 120, 10)});
    book.Add(*job, 2, {Rect(0, 0, 10, 10)});
    // Decoding only the oversized part opens no sheet at all; the record keeps sheet -1 and a zero
    // position.
    const DecodedLayout alone = DecodeOrder(*job, {0}, {}, 0);
    EXPECT_TRUE(alone.sheets.empty());
    ASSERT_EQ(alone.records.size(), 1u);
    EXPECT_FALSE(alone.records[0].placed);
    EXPECT_EQ(alone.records[0].sheet, -1);
    EXPECT_EQ(alone.records[0].x, 0);
    EXPECT_EQ(alone.records[0].y, 0);
    EXPECT_EQ(alone.placedCount, 0);
    // One unplaced part and no sheets leave only the 1e12 term of the fitness.
    EXPECT_DOUBLE_EQ(alone.fitness, 1e12);

    // The same part index may appear twice in an order; each entry gets its own record, placed or
    // not.
    const DecodedLayout both = DecodeOrder(*job, {0, 1, 0}, {}, 0);
    ASSERT_EQ(both.sheets.size(), 1u);
    ASSERT_EQ(both.records.size(), 3u);
    EXPECT_EQ(both.records[0].sheet, -1);
    EXPECT_TRUE(both.records[1].placed);
    EXPECT_EQ(both.records[1].sheet, 0);
    EXPECT_EQ(both.records[2].sheet, -1);
    EXPECT_EQ(both.sheets[0].items.size(), 1u);
    // The too-large part's index was taken by no item.
    EXPECT_EQ(both.sheets[0].items[0].index, 1);
    // Two unplaced entries, one sheet, and the 10 x 10 part reaching 10 give 2e12 + 1e9 + 1e5 +
    // 10.
    EXPECT_DOUBLE_EQ(both.fitness, 2e12 + 1e9 + 10 * 1e4 + 10);
}

// Uses two arguments to ScopedJob, so parts start at the sheet origin; the 40 x 30 and 30 x 30
// parts share one sheet in the base decode.
TEST(SequenceDecoder, StartSheetDecidesWhetherBaseSheetsAreTried) {
    ScopedJob job(100, 100);
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 40, 30)});
    book.Add(*job, 2, {Rect(0, 0, 30, 30)});
    const DecodedLayout base = DecodeOrder(*job, {0, 1}, {}, 0);
    ASSERT_EQ(base.sheets.size(), 1u);
    book.Add(*job, 3, {Rect(0, 0, 20, 20)});
    book.Add(*job, 4, {Rect(0, 0, 25, 10)});

    // A start sheet of 1 with one base sheet means the base sheet is not tried: a second sheet
    // opens and both new parts go there.
    const DecodedLayout after = DecodeOrder(*job, {2, 3}, base.sheets, 1);
    ASSERT_EQ(after.sheets.size(), 2u);
    ASSERT_EQ(after.records.size(), 2u);
    EXPECT_EQ(after.records[0].sheet, 1);
    EXPECT_EQ(after.records[1].sheet, 1);
    EXPECT_DOUBLE_EQ(after.records[0].x, 0);
    EXPECT_DOUBLE_EQ(after.records[0].y, 0);
    // The base sheet is carried over unchanged, its items without a record.
    ASSERT_EQ(after.sheets[0].items.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(after.sheets[0].items[i].x, base.sheets[0].items[i].x);
        EXPECT_EQ(after.sheets[0].items[i].y, base.sheets[0].items[i].y);
        EXPECT_EQ(after.sheets[0].items[i].index, -1);
    }
    EXPECT_EQ(after.sheets[1].items[0].index, 0);

    // With start sheet 0 the base sheet is tried first, and both small parts still fit beside the
    // two base parts.
    const DecodedLayout within = DecodeOrder(*job, {2, 3}, base.sheets, 0);
    ASSERT_EQ(within.sheets.size(), 1u);
    EXPECT_EQ(within.records[0].sheet, 0);
    EXPECT_EQ(within.records[1].sheet, 0);
    std::vector<PartPlacement> all = PlacementsOf(*job, within);
    const std::vector<PartPlacement> first = PlacementsOf(*job, base);
    // The second decode records only parts 2 and 3, so the entries for parts 0 and 1 are taken
    // from the base decode before checking the whole layout.
    all[0] = first[0];
    all[1] = first[1];
    EXPECT_TRUE(LayoutValid(*job, book, all, within.sheets.size()));
    EXPECT_TRUE(SheetsMatchPlacements(*job, within.sheets, all));
}

// On a 100 x 100 sheet the 50 x 50 part cannot sit beside the 60 x 60 one in either direction, so
// it fails on sheet 0 and that failure is memoised.
TEST(SequenceDecoder, FailureMemoSkipsASheetUntilItChanges) {
    ScopedJob job(100, 100);
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 60, 60)});
    book.Add(*job, 2, {Rect(0, 0, 50, 50)});
    book.Add(*job, 3, {Rect(0, 0, 10, 10)});
    const uint64_t big = job->parts[1].shapeKey;
    const uint64_t small = job->parts[2].shapeKey;

    // A part that finds no room leaves the sheet's item count in the memo.
    const DecodedLayout first = DecodeOrder(*job, {0, 1}, {}, 0);
    ASSERT_EQ(first.sheets.size(), 2u);
    EXPECT_EQ(first.records[1].sheet, 1);
    ASSERT_EQ(first.sheets[0].failMemo.count(big), 1u);
    // The memo maps a shape key to the item count the sheet had when that shape failed; here sheet
    // 0 held one item.
    EXPECT_EQ(first.sheets[0].failMemo.at(big), 1);
    EXPECT_EQ(first.sheets[1].failMemo.count(big), 0u);

    // A memo that matches the item count keeps a shape off the sheet even
    // though it would fit; a stale memo does not.
    std::vector<SheetLayout> base(1);
    base[0] = first.sheets[0];
    // A memo entry whose count matches the sheet's current item count makes the decoder skip the
    // sheet, so the 10 x 10 part opens sheet 1 although it would fit.
    base[0].failMemo = {{small, 1}};
    const DecodedLayout skipped = DecodeOrder(*job, {2}, base, 0);
    ASSERT_EQ(skipped.records.size(), 1u);
    EXPECT_EQ(skipped.records[0].sheet, 1);
    // With a count of 0 the entry no longer matches the sheet's one item, so the sheet is tried
    // and the part is placed on it.
    base[0].failMemo = {{small, 0}};
    const DecodedLayout tried = DecodeOrder(*job, {2}, base, 0);
    EXPECT_EQ(tried.records[0].sheet, 0);

    // Once the sheet gained a part, the memo is out of date and the shape is
    // tried again (and fails again, with the new count).
    const DecodedLayout again = DecodeOrder(*job, {0, 1, 2, 1}, {}, 0);
    ASSERT_EQ(again.records.size(), 4u);
    EXPECT_EQ(again.records[2].sheet, 0);
    EXPECT_EQ(again.sheets[0].failMemo.at(big), 2);
}

TEST(SequenceDecoder, FreeAreaTestSkipsFullSheetsOutsideContainerMode) {
    for (bool container : {false, true}) {
        SCOPED_TRACE(container ? "container" : "plain sheet");
        ScopedJob job(100, 100);
        job->options.rotationMode = RotationMode::None;
        if (container) SetContainer(*job, Rect(0, 0, 100, 100));
        PartBook book;
        book.Add(*job, 1, {Rect(0, 0, 10, 10)});
        book.Add(*job, 2, {Rect(0, 0, 10, 10)});
        const DecodedLayout first = DecodeOrder(*job, {0}, {}, 0);
        ASSERT_EQ(first.sheets.size(), 1u);
        std::vector<SheetLayout> base = first.sheets;
        // Claimed use beyond what the sheet can hold besides the part.
        base[0].usedArea = 100 * 100 - 50;
        // A claimed use of 9950 leaves 50 of area, less than the part's 100, so outside container
        // mode the sheet is skipped and sheet 1 opens; in container mode it is still tried and the
        // part fits.
        const DecodedLayout d = DecodeOrder(*job, {1}, base, 0);
        ASSERT_EQ(d.records.size(), 1u);
        EXPECT_EQ(d.records[0].sheet, container ? 0 : 1);
        // Skipped, not tried: no memo on the full sheet.
        EXPECT_TRUE(d.sheets[0].failMemo.empty());
        // With only 100 claimed there is room left, so in both modes the part lands on sheet 0.
        base[0].usedArea = 100;
        EXPECT_EQ(DecodeOrder(*job, {1}, base, 0).records[0].sheet, 0);
    }
}

TEST(SequenceDecoder, ContainerSheetsStartWithTheLockedObstacle) {
    ScopedJob job(1000, 1000, 2, 1);
    // Rotation mode is set from the raw value 7 as in several tests below, rather than from a
    // named enumerator.
    job->options.rotationMode = static_cast<RotationMode>(7);
    // A hexagonal container; the parts fill more than one of it.
    const Ring area = SetContainer(*job, qktest::RegularPolygon(6, 40, 0, 0, 0.3));
    // A nonzero container key shows the container shape was registered; every sheet's obstacle
    // item must carry it.
    ASSERT_NE(job->containerKey, 0u);
    PartBook book;
    for (int i = 0; i < 20; ++i)
        book.Add(*job, i, {i % 2 ? Rect(0, 0, 18, 11) : LShape(20, 16, 6)});
    const DecodedLayout d = DecodeOrder(*job, Iota(20), {}, 0);
    ASSERT_GE(d.sheets.size(), 2u);
    for (const SheetLayout& s : d.sheets) {
        ASSERT_FALSE(s.items.empty());
        // Each opened sheet starts with the container as a locked item at the origin, with
        // orientation 0 and no record; only the items after it are parts.
        const PlacedItem& ob = s.items[0];
        EXPECT_EQ(ob.shapeKey, job->containerKey);
        EXPECT_EQ(ob.orientationKey, 0);
        EXPECT_TRUE(ob.locked);
        EXPECT_EQ(ob.index, -1);
        EXPECT_EQ(ob.x, 0);
        EXPECT_EQ(ob.y, 0);
        for (size_t i = 1; i < s.items.size(); ++i) EXPECT_FALSE(s.items[i].locked);
    }
    EXPECT_EQ(d.placedCount, 20);
    CheckOptions opt;
    opt.containerArea = {area};
    // The container's edge keeps the edge margin and the gap.
    opt.containerClearance = std::max(job->margin, job->gap);
    EXPECT_TRUE(LayoutValid(*job, book, d, opt));
    // The obstacle adds nothing to the fitness.
    EXPECT_DOUBLE_EQ(d.fitness, OwnFitness(*job, d.sheets, 20, 20));
}

TEST(SequenceDecoder, MirrorSymmetricShapesTryNoMirroredVariant) {
    ScopedJob job(200, 200);
    job->options.rotationMode = static_cast<RotationMode>(7);
    job->options.allowMirror = 1;
    PartBook book;
    book.Add(*job, 1, {{{0, 0}, {30, 0}, {15, 20}}});  // isosceles: symmetric
    book.Add(*job, 2, {{{0, 0}, {30, 0}, {0, 20}}});   // right triangle: not
    book.Add(*job, 3, {LShape(20, 20, 5)});            // not
    // Each shape is decoded twice so mirrored variants, if any, get created and cached in
    // orientedShapes.
    const DecodedLayout d = DecodeOrder(*job, {0, 1, 2, 0, 1, 2}, {}, 0);
    EXPECT_EQ(d.placedCount, 6);
    // Counts the cached oriented entries of one shape whose orientation key is at least 36000, the
    // keys this test treats as mirrored.
    const auto mirroredEntries = [&](uint64_t key) {
        int n = 0;
        for (const auto& [shape, orientation] : job->orientedShapes.Keys())
            if (shape == key && orientation >= 36000) ++n;
        return n;
    };
    // The isosceles triangle equals its own mirror image, so no mirrored variant may be cached for
    // it and none of its records may be mirrored.
    EXPECT_EQ(mirroredEntries(job->parts[0].shapeKey), 0);
    EXPECT_EQ(mirroredEntries(job->parts[1].shapeKey), 4);
    EXPECT_EQ(mirroredEntries(job->parts[2].shapeKey), 4);
    for (const DecodeRecord& r : d.records) {
        if (r.partIndex == 0) {
            EXPECT_EQ(r.mirrored, 0);
        }
    }
    EXPECT_TRUE(LayoutValid(*job, book, d));
}

TEST(SequenceDecoder, SecondPartOfAShapePrefersTheFirstOnesOrientation) {
    // On a 30 x 20 sheet the second L fits only turned by 180 degrees, into
    // the first one's corner; the third opens a sheet where both angles tie,
    // and the orientation its shape used last wins the tie.
    for (bool sameShape : {true, false}) {
        SCOPED_TRACE(sameShape ? "same shape" : "other shape");
        ScopedJob job(30, 20);
        job->options.rotationMode = RotationMode::ZeroOneEighty;
        PartBook book;
        book.Add(*job, 1, {LShape(20, 20, 10)});
        book.Add(*job, 2, {LShape(20, 20, 10)});
        // With an arm of 9 the third L has a different shape, so the orientation the first two
        // used is no longer a preference for it.
        book.Add(*job, 3, {LShape(20, 20, sameShape ? 10 : 9)});
        const DecodedLayout d = DecodeOrder(*job, {0, 1, 2}, {}, 0);
        ASSERT_EQ(d.records.size(), 3u);
        EXPECT_EQ(d.records[0].angle, 0);
        EXPECT_EQ(d.records[1].sheet, 0);
        EXPECT_EQ(d.records[1].angle, 180);
        // The turned outline's box is exact only to rounding.
        EXPECT_NEAR(d.records[1].x, 10, 1e-9);
        EXPECT_NEAR(d.records[1].y, 0, 1e-9);
        EXPECT_EQ(d.records[2].sheet, 1);
        // Only the same shape inherits the 180 degree turn on the new sheet; the other shape falls
        // back to the earlier variant, 0 degrees.
        EXPECT_EQ(d.records[2].angle, sameShape ? 180 : 0);
        EXPECT_TRUE(LayoutValid(*job, book, d));
    }
}

TEST(SequenceDecoder, OrientationTiesGoToTheEarlierVariant) {
    // On the first sheet (the pass over sheet and variant pairs) and on a new
    // sheet alike: 0 and 180 degrees give the same box and tie, 90 and 270
    // stand the wrong way.
    ScopedJob job(100, 100);
    job->options.rotationMode = static_cast<RotationMode>(7);
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 30, 30)});
    // A 20 x 10 trapezoid whose 0 and 180 degree boxes match; it fits beside the 30 x 30 square at
    // x = 30.
    book.Add(*job, 2, {{{0, 0}, {20, 0}, {20, 4}, {0, 10}}});
    // A 95 x 90 part cannot fit beside the earlier ones, so it tests the tie rule on a freshly
    // opened sheet.
    book.Add(*job, 3, {Rect(0, 0, 95, 90)});
    const DecodedLayout d = DecodeOrder(*job, {0, 1, 2}, {}, 0);
    ASSERT_EQ(d.records.size(), 3u);
    EXPECT_EQ(d.records[1].sheet, 0);
    EXPECT_EQ(d.records[1].angle, 0);
    EXPECT_DOUBLE_EQ(d.records[1].x, 30);
    EXPECT_EQ(d.records[2].sheet, 1);
    EXPECT_EQ(d.records[2].angle, 0);
    EXPECT_TRUE(LayoutValid(*job, book, d));
}

TEST(SequenceDecoder, AbortStopsBeforeThePartAfterTheStoppingReport) {
    ScopedJob job(100, 100);
    job->options.rotationMode = RotationMode::None;
    PartBook book;
    for (int i = 0; i < 5; ++i) book.Add(*job, i, {Rect(0, 0, 10 + i, 10)});
    // Reports 2, 3, 4 …: the callback hears the second part's report and
    // stops, so the decode ends after two parts.
    job->reportCounter = 2;
    job->progressCallback = &StopNow;
    const DecodedLayout d = DecodeOrder(*job, Iota(5), {}, 0);
    EXPECT_TRUE(job->abort.load());
    ASSERT_EQ(d.records.size(), 2u);
    EXPECT_EQ(d.placedCount, 2);
    // Three of the five parts stay unplaced, so the 3e12 term alone already reaches this bound.
    EXPECT_GE(d.fitness, 3e12);
    EXPECT_DOUBLE_EQ(d.fitness, OwnFitness(*job, d.sheets, 5, 2));

    // A flag already set stops before the first part.
    const DecodedLayout none = DecodeOrder(*job, Iota(5), {}, 0);
    EXPECT_TRUE(none.records.empty());
    EXPECT_DOUBLE_EQ(none.fitness, 5e12);
}

TEST(SequenceDecoderWorker, TryVariantsKeepsTheBestOrientationOnAnyThread) {
    ScopedJob job(100, 100);
    PartBook book;
    book.Add(*job, 1, {Rect(0, 0, 10, 20)});
    const uint64_t key = job->parts[0].shapeKey;
    const std::vector<double> angles{0, 90, 180, 270};
    for (bool worker : {false, true}) {
        SCOPED_TRACE(worker ? "worker thread" : "run thread");
        // Runs the same search once as if on a worker thread and once on the run thread; the
        // chosen variant must not differ.
        SetWorkerThread(worker);
        SearchResult r;
        TryVariants(*job, {}, key, angles, false, 0, r);
        // Lying flat is the right way for the y axis and reaches a lower
        // band; of the two flat angles the first wins the tie.
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.angle, 90);
        EXPECT_DOUBLE_EQ(r.x, 0);
        EXPECT_DOUBLE_EQ(r.y, 0);
        // A result that already holds a better score must come back unchanged, so TryVariants only
        // replaces a result it beats.
        SearchResult better{true, 1, 2, -5, 0, 0};
        TryVariants(*job, {}, key, angles, false, 0, better);
        EXPECT_EQ(better.x, 1);
        EXPECT_EQ(better.score, -5);
        SearchResult preferred;
        // With the preference flag set, the preferred orientation breaks the tie between the two
        // flat angles in favour of 270.
        TryVariants(*job, {}, key, angles, true, 27000, preferred);
        EXPECT_EQ(preferred.angle, 270);
        // Resets the thread flag so later tests do not run as if on a worker thread.
        SetWorkerThread(false);
    }
}

// A mixed job, decoded from a seeded order: valid for every corner and
// axis, and (with a base layout) valid together with the parts before it.
TEST(SequenceDecoder, DecodedLayoutsAreValid) {
    // A fixed seed keeps the shapes and orders the same on every run, so failures can be repeated.
    std::mt19937 rng(4242u);
    for (int trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        // Sheet size stays fixed while margin and the fourth argument vary with the trial, giving
        // different combinations across the eight trials.
        ScopedJob job(90, 70, trial % 2 ? 3 : 0, trial % 3 ? 0 : 2);
        job->options.gravityCorner = static_cast<GravityCorner>(trial % 4);
        // Trials 0 to 3 use fill axis 0 and trials 4 to 7 use fill axis 1, while trial % 4 walks
        // through all four corners.
        job->options.fillAxis = static_cast<FillAxis>(trial / 4);
        job->options.rotationMode = static_cast<RotationMode>(trial % 2 ? 7 : 2);
        job->options.allowMirror = trial % 3 == 1;
        PartBook book;
        const std::vector<std::vector<Ring>> shapes = {{LShape(25, 20, 7)},
                                                       {qktest::Comb(30, 14, 4, 3, 5)},
                                                       Frame(26, 22, 5),
                                                       {Rect(0, 0, 12, 8)},
                                                       {{{0, 0}, {18, 0}, {0, 11}}}};
        for (int i = 0; i < 12; ++i)
            book.Add(*job, i, shapes[std::uniform_int_distribution<size_t>(0, 4)(rng)]);
        // Parts 0 to 6 form the base layout in shuffled order; parts 7 to 11 are then decoded onto
        // the base sheets.
        std::vector<int> firstOrder = Iota(7), secondOrder{7, 8, 9, 10, 11};
        std::shuffle(firstOrder.begin(), firstOrder.end(), rng);
        const DecodedLayout base = DecodeOrder(*job, firstOrder, {}, 0);
        EXPECT_TRUE(LayoutValid(*job, book, base));
        const DecodedLayout more = DecodeOrder(*job, secondOrder, base.sheets, 0);
        std::vector<PartPlacement> all = PlacementsOf(*job, more);
        const std::vector<PartPlacement> before = PlacementsOf(*job, base);
        // The second decode has no records for the base parts, so their placements are copied from
        // the base decode before checking everything together.
        for (int k : firstOrder) all[static_cast<size_t>(k)] = before[static_cast<size_t>(k)];
        EXPECT_TRUE(LayoutValid(*job, book, all, more.sheets.size()));
        EXPECT_TRUE(SheetsMatchPlacements(*job, more.sheets, all));
        // Only the five parts of the second order count toward the unplaced term of this fitness.
        EXPECT_DOUBLE_EQ(more.fitness, OwnFitness(*job, more.sheets, 5, more.placedCount));
    }
}

// The decoder's parallel pass over (sheet, variant) pairs and the parallel
// variant test give the layout a single thread gives.
TEST(SequenceDecoderParallel, WorkerCountDoesNotChangeTheLayout) {
    // Builds an identical job for each worker count so that any difference between the two decodes
    // can only come from the parallel passes.
    const auto decode = [](int workers) {
        // The guard restores the previous worker count when the lambda returns.
        WorkerCountGuard guard(workers);
        ScopedJob job(60, 50, 0, 1);
        job->options.rotationMode = static_cast<RotationMode>(7);
        job->options.allowMirror = 1;
        PartBook book;
        for (int i = 0; i < 18; ++i) {
            if (i % 3 == 0)
                book.Add(*job, i, {LShape(18, 14, 5)});
            else if (i % 3 == 1)
                book.Add(*job, i, {Rect(0, 0, 12 + i % 4, 9)});
            else
                book.Add(*job, i, {{{0, 0}, {16, 0}, {0, 10}}});
        }
        DecodedLayout d = DecodeOrder(*job, Iota(18), {}, 0);
        EXPECT_TRUE(LayoutValid(*job, book, d));
        return d;
    };
    const DecodedLayout one = decode(1);
    const DecodedLayout two = decode(2);
    EXPECT_GE(one.sheets.size(), 2u);
    ASSERT_EQ(one.records.size(), two.records.size());
    for (size_t i = 0; i < one.records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(one.records[i].x, two.records[i].x);
        EXPECT_EQ(one.records[i].y, two.records[i].y);
        EXPECT_EQ(one.records[i].angle, two.records[i].angle);
        EXPECT_EQ(one.records[i].mirrored, two.records[i].mirrored);
        EXPECT_EQ(one.records[i].sheet, two.records[i].sheet);
    }
    // Fitness is compared exactly, not within a tolerance, since the same placements must give the
    // same sums.
    EXPECT_EQ(one.fitness, two.fitness);
    ASSERT_EQ(one.sheets.size(), two.sheets.size());
    // The failure memos must match too, so parallel tries record the same failures at the same
    // item counts.
    for (size_t s = 0; s < one.sheets.size(); ++s)
        EXPECT_EQ(one.sheets[s].failMemo, two.sheets[s].failMemo);
}
