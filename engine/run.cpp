/*
 * Runs one nesting search on a job. A fresh run clears the sheets and resets every placement, and
 * all parts become pending. The pending parts are sorted largest first and decoded once. Perturbed
 * copies of that sorted order are then decoded, and the lowest fitness is kept until time, tries
 * or patience run out. Optional compaction slides each free item toward the gravity corner with
 * FindBestPosition and copies the new positions into the layout's records. Finally the best sheets
 * and records are written back into the job.
 */
#include "engine/run.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/orient.h"
#include "engine/raster.h"
#include "engine/search.h"

namespace qne {

double TimeLimit(double seconds) {
    // NaN fails every comparison, so std::clamp would hand it back unchanged; it is mapped to the
    // minimum first.
    if (std::isnan(seconds)) return 0.25;
    return std::clamp(seconds, 0.25, kMaxSeconds);
}

// With the limit at most kMaxSeconds, RunSearch's largest offset is 1.35e6 + 1 seconds, about
// 1.35e15 ns, well inside int64_t.
int64_t SecondsToNs(double s) { return static_cast<int64_t>(s * 1e9); }

double SecondsSince(int64_t t) { return static_cast<double>(SteadyNowNs() - t) / 1e9; }

double DrawUnit(std::mt19937& rng) {
    const uint64_t d1 = rng();
    const uint64_t d2 = rng();
    // Each output is 32 bits: d2 << 21 fills bits 21..52 and d1 >> 11 fills bits 0..20, giving a
    // 53-bit integer below 2^53, which 2^-53 scales into [0, 1).
    return static_cast<double>((d2 << 21) + (d1 >> 11)) * 0x1p-53;
}

uint32_t DrawBelow(std::mt19937& rng, uint32_t n) {
    // threshold is 2^32 mod n (n = 3 gives 1); rejecting products whose low word falls below it
    // leaves each result equally likely. n must not be zero.
    const uint32_t threshold = static_cast<uint32_t>(0u - n) % n;
    uint64_t m = static_cast<uint64_t>(rng()) * n;
    while (static_cast<uint32_t>(m) < threshold) m = static_cast<uint64_t>(rng()) * n;
    return static_cast<uint32_t>(m >> 32);
}

namespace {

struct Gravity {
    bool fromMaxX;
    bool fromMaxY;
};

Gravity GravityOf(const NestJob& job) {
    return {GathersAtHighX(job.options.gravityCorner), GathersAtHighY(job.options.gravityCorner)};
}

}  // namespace

// Ranks items by distance from the gravity corner, and the fill axis is weighted 1e7 so it
// dominates. With AlongX, dx = 1, dy = 900 gives 1e7 + 900, which comes before dx = 2, dy = 5 at
// 2e7 + 5.
bool CompactOrderLess(const NestJob& job, const PlacedItem& a, const PlacedItem& b) {
    const Gravity g = GravityOf(job);
    const auto key = [&](const PlacedItem& it) {
        const double dx = g.fromMaxX ? job.sheetW - job.margin - it.w - it.x : it.x - job.margin;
        const double dy = g.fromMaxY ? job.sheetH - job.margin - it.h - it.y : it.y - job.margin;
        return job.options.fillAxis == FillAxis::AlongX ? dx * 1e7 + dy : dx + dy * 1e7;
    };
    return key(a) < key(b);
}

void CompactSheet(NestJob& job, SheetLayout& sheet) {
    const size_t n = sheet.items.size();
    // Sheets of up to 90 items get five passes with the crossing phase; larger sheets get two
    // passes without it, and sheets above 600 items are left alone.
    if (n < 2 || n > 600) return;
    const int passes = n <= 90 ? 5 : 2;
    const bool thorough = n <= 90;
    std::vector<size_t> order(n);
    std::vector<PlacedItem> others;
    others.reserve(n);
    for (int pass = 0; pass < passes; ++pass) {
        if (DeadlinePassed(job)) return;
        for (size_t i = 0; i < n; ++i) order[i] = i;
        // The order is re-sorted each pass because moved items change their keys; items nearest
        // the corner settle first, so later ones can close up against them.
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return CompactOrderLess(job, sheet.items[a], sheet.items[b]);
        });
        bool moved = false;
        for (size_t idx : order) {
            if (job.abort.load() || DeadlinePassed(job)) return;
            ReportProgress(job, 99);
            PlacedItem& it = sheet.items[idx];
            // Locked items and items without a part index stay put, but they remain obstacles
            // through others.
            if (it.locked || it.index < 0) continue;
            others.clear();
            for (size_t k = 0; k < n; ++k)
                if (k != idx) others.push_back(sheet.items[k]);
            SearchResult r;
            // The item is left out of others so it cannot block itself, and its current spot is
            // passed as the hint, which makes it a candidate.
            FindBestPosition(job, others, it.shapeKey, OrientationAngle(it.orientationKey),
                             OrientationMirrored(it.orientationKey) ? 1 : 0, false, 0, r, thorough,
                             true, it.x, it.y);
            // Shifts of 1e-6 or less on both axes do not count as moves, so such jitter cannot
            // keep the passes going.
            if (r.found && (std::fabs(r.x - it.x) > 1e-6 || std::fabs(r.y - it.y) > 1e-6)) {
                it.x = r.x;
                it.y = r.y;
                moved = true;
            }
        }
        if (!moved) return;
    }
}

void CompactLayout(NestJob& job, DecodedLayout& layout) {
    if (layout.sheets.size() > 2) {
        // Each parallel task writes only the items of its own sheet.
        RunParallelStep(layout.sheets.size(), NfpWorkerCount(), true,
                        [&](size_t s) { CompactSheet(job, layout.sheets[s]); });
    } else {
        for (SheetLayout& s : layout.sheets) CompactSheet(job, s);
    }
    for (SheetLayout& s : layout.sheets) s.failMemo.clear();
    for (const SheetLayout& s : layout.sheets) {
        for (const PlacedItem& it : s.items) {
            // Only records of unlocked items with an index inside records are updated.
            if (it.locked || it.index < 0 || it.index >= static_cast<int>(layout.records.size()))
                continue;
            layout.records[static_cast<size_t>(it.index)].x = it.x;
            layout.records[static_cast<size_t>(it.index)].y = it.y;
        }
    }
}

std::vector<int> PerturbOrder(const NestJob& job, const std::vector<int>& order,
                              std::mt19937& rng, bool swapSizeless) {
    std::vector<int> out = order;
    const size_t n = out.size();
    const auto size = [&](size_t pos) {
        return job.parts[static_cast<size_t>(out[pos])].sizeKey;
    };
    // Swaps happen in place as i advances, so one part can drift several places in a single pass.
    // Sizes 100 and 85 (ratio 0.85) swap half the time; sizes 100 and 70 never do.
    for (size_t i = 1; i < n; ++i) {
        const double a = size(i - 1), b = size(i);
        const double hi = std::max(a, b), lo = std::min(a, b);
        const bool similar = hi <= 1e-12 ? swapSizeless : lo / hi > 0.8;
        if (similar && DrawUnit(rng) < 0.5) std::swap(out[i - 1], out[i]);
    }
    if (n <= 2) return out;
    if (DrawUnit(rng) >= 0.7) return out;
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(n, UINT32_MAX));
    const int64_t b = DrawBelow(rng, count);
    // e lies within 3 of b, clamped into the order. With b = 1 and a draw of 0, e = -2 clamps to
    // 0; when e equals b the swap changes nothing.
    const int64_t e = std::clamp<int64_t>(
        b + static_cast<int64_t>(std::floor(7 * DrawUnit(rng))) - 3, 0,
        static_cast<int64_t>(n) - 1);
    std::swap(out[static_cast<size_t>(b)], out[static_cast<size_t>(e)]);
    return out;
}

std::vector<int> MutateOrder(NestJob& job, const std::vector<int>& order) {
    // Drawing from job.rng makes successive calls continue one random stream.
    return PerturbOrder(job, order, job.rng, true);
}

int RunSearch(NestJob& job, RunMode runMode) {
    // Every parallel step of the run shares one kept helper thread.
    ParallelStepScope steps;
    // Raster mode hands over the whole run, so none of the steps below happen.
    if (job.rasterMode == 1) return RunRasterEngine(job, runMode);
    if (runMode == RunMode::Fresh) {
        job.sheets.clear();
        job.pending.clear();
        for (size_t i = 0; i < job.parts.size(); ++i) {
            job.pending.push_back(static_cast<int>(i));
            // The old sheets are gone: a part this run never reaches (an
            // abort) must not read back as placed on one of them.
            job.placements[i] = PartPlacement{};
            job.placements[i].partId = job.parts[i].partId;
        }
    }
    if (job.pending.empty()) return 0;
    // Only NewSheets without a container keeps the existing sheets and starts after them.
    const int startSheet =
        runMode == RunMode::NewSheets && job.containerKey == 0 ? static_cast<int>(job.sheets.size()) : 0;
    std::vector<int> order = job.pending;
    // Equal sizes keep their pending order, so the first decode does not depend on the sort's tie
    // handling.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return job.parts[static_cast<size_t>(a)].sizeKey > job.parts[static_cast<size_t>(b)].sizeKey;
    });

    job.abort.store(false);
    job.deadlineOn = false;
    const int64_t t0 = SteadyNowNs();
    DecodedLayout best = DecodeOrder(job, order, job.sheets, startSheet);
    const int64_t t1 = SteadyNowNs();
    const double first = static_cast<double>(t1 - t0) / 1e9;

    const double limit = TimeLimit(job.options.seconds);
    const double d = 1.35 * limit + 1;
    const bool improve = job.options.improve != 0;
    // Normally the deadline is 1.35 * limit + 1 seconds after the first decode. If improvement is
    // on and that decode overran the limit, it becomes max(first / 2, 1), capped there: limit 2
    // with first 5 gives min(2.5, 3.7) = 2.5 s.
    job.deadline = t1 + SecondsToNs(improve && first > limit ? std::min(std::max(first * 0.5, 1.0), d)
                                                             : d);
    job.deadlineOn = true;

    if (improve && !job.abort.load()) {
        const int tries = std::max(1, job.options.tries);
        // With 100 tries, patience is 20 consecutive candidates without a gain.
        const int patience = std::max(6, tries / 5);
        int misses = 0;
        for (int i = 1; i < tries; ++i) {
            const double elapsed = SecondsSince(t1);
            // The elapsed + first test stops before another decode as long as the first could pass
            // the limit.
            if (elapsed > limit || job.abort.load() || elapsed + first > limit || misses >= patience)
                break;
            // Each candidate perturbs the size-sorted order, never the best one found so far.
            DecodedLayout cand = DecodeOrder(job, MutateOrder(job, order), job.sheets, startSheet);
            // The comparison is strict, so ties keep the earlier layout.
            if (cand.fitness < best.fitness) {
                best = std::move(cand);
                misses = 0;
            } else {
                ++misses;
            }
            if (ProgressCallback cb = job.progressCallback.load()) {
                // Progress reports the larger of the time share and the try share, capped at 99 so
                // that 100 only comes at the end. A callback that returns 0 aborts the run.
                const double frac = std::max(elapsed / limit, static_cast<double>(i) / tries);
                if (cb(static_cast<int>(std::min(frac * 100, 99.0))) == 0) {
                    job.abort.store(true);
                    break;
                }
            }
        }
    }

    if (job.options.compaction && !job.abort.load()) {
        CompactLayout(job, best);
        // What is written back is what the fitness describes.
        best.fitness = LayoutFitness(job, best.sheets, static_cast<int>(order.size()),
                                     best.placedCount);
    }
    job.deadlineOn = false;
    job.sheets = std::move(best.sheets);
    // Only parts that appear in the best layout's records are overwritten.
    for (const DecodeRecord& r : best.records) {
        PartPlacement& p = job.placements[static_cast<size_t>(r.partIndex)];
        p.x = r.x;
        p.y = r.y;
        p.angle = r.angle;
        p.mirrored = r.mirrored;
        p.sheet = r.sheet;
        p.placed = r.placed ? 1 : 0;
    }
    job.bestFitness = best.fitness;
    // Clearing pending makes a following call with nothing new return 0.
    job.pending.clear();
    if (ProgressCallback cb = job.progressCallback.load()) cb(100);
    SetAsyncPercent(100);
    return best.placedCount;
}

}  // namespace qne
