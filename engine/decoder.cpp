/*
 * Turns a part order into a layout: each part in turn goes onto the first candidate sheet, from
 * startSheet on, where any of its rotation and mirror variants fits, taking that sheet's
 * lowest-scoring variant. VariantsFor builds the variant list, TryVariants searches one item list
 * over it, and DecodeOrder runs the loop, spreading sheet-and-variant pairs over the workers. Each
 * sheet remembers, per shape, the item count at which that shape last failed on it, so an
 * unchanged sheet is not searched again. When no sheet fits, a fresh sheet is tried, with the
 * container on it in container mode. One record per part is kept in order, and LayoutFitness
 * scores the result.
 */
#include "engine/decoder.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <utility>

#include "engine/orient.h"
#include "engine/shapes.h"

namespace qne {

namespace {

// One orientation to try: an angle, with mirrored set to 0 or 1.
struct Variant {
    double angle;
    int mirrored;
};

// Mirrored variants appear only when allowMirror is set and the shape is not marked mirror
// symmetric; a shape without a record still gets them. For example, four angles with mirroring
// give eight variants: each angle plain, then mirrored.
std::vector<Variant> VariantsFor(const NestJob& job, uint64_t shapeKey,
                                 const std::vector<double>& angles) {
    const ShapeRecord* rec = job.FindShape(shapeKey);
    const bool mirrorVariants = job.options.allowMirror && !(rec && rec->mirrorSymmetric);
    std::vector<Variant> v;
    v.reserve(angles.size() * 2);
    for (double a : angles) {
        v.push_back({a, 0});
        if (mirrorVariants) v.push_back({a, 1});
    }
    return v;
}

}  // namespace

void TryVariants(NestJob& job, const std::vector<PlacedItem>& sheet, uint64_t shapeKey,
                 const std::vector<double>& angles, bool hasPreferred, int preferredCode,
                 SearchResult& result) {
    const std::vector<Variant> variants = VariantsFor(job, shapeKey, angles);
    // The search is split only when there are at least four variants and the call does not come
    // from a worker thread, so a parallel step never starts inside another.
    if (!IsWorkerThread() && variants.size() >= 4) {
        std::vector<SearchResult> results(variants.size());
        RunParallelStep(variants.size(), NfpWorkerCount(), true, [&](size_t i) {
            FindBestPosition(job, sheet, shapeKey, variants[i].angle, variants[i].mirrored,
                             hasPreferred, preferredCode, results[i], true);
        });
        // Each variant fills its own result, and the found one with the lowest score replaces
        // result only when it scores below what result already holds.
        for (const SearchResult& r : results)
            if (r.found && r.score < result.score) result = r;
        return;
    }
    // On this path every call is given the same result to update.
    for (const Variant& v : variants)
        FindBestPosition(job, sheet, shapeKey, v.angle, v.mirrored, hasPreferred, preferredCode,
                         result, true);
}

DecodedLayout DecodeOrder(NestJob& job, const std::vector<int>& order,
                          const std::vector<SheetLayout>& baseSheets, int startSheet) {
    DecodedLayout out;
    // The base sheets are copied, so the caller's layout stays as it was while this order is
    // decoded.
    out.sheets = baseSheets;
    // Parts of earlier runs stay where they are: compaction moves only items
    // with a record index.
    for (SheetLayout& s : out.sheets)
        for (PlacedItem& it : s.items) it.index = -1;

    // angleCache keeps each shape's angle set for this decoding. lastCode keeps the orientation
    // code last placed for a shape, so that later copies of it can prefer that code.
    std::map<uint64_t, std::vector<double>> angleCache;
    std::map<uint64_t, int> lastCode;
    const int n = static_cast<int>(order.size());
    const bool container = job.containerKey != 0;
    // The sheet area inside the margins. For example, 600 by 400 with a margin of 5 gives 590 ×
    // 390 = 230100. In container mode it is 0, which turns the area test off.
    const double freeCap =
        container ? 0.0 : (job.sheetW - 2 * job.margin) * (job.sheetH - 2 * job.margin);
    const int workers = NfpWorkerCount();

    for (int i = 0; i < n; ++i) {
        if (job.abort.load()) break;
        // Capped at 99 while parts remain: for example, i = 50 of n = 200 reports 25.
        ReportProgress(job, static_cast<int>(std::min(100.0 * i / std::max(1, n), 99.0)));
        const int k = order[static_cast<size_t>(i)];
        const PartInstance& part = job.parts[static_cast<size_t>(k)];
        const uint64_t key = part.shapeKey;
        auto ac = angleCache.find(key);
        if (ac == angleCache.end())
            ac = angleCache.emplace(key, RotationSetForPart(job, job.options.rotationMode, key)).first;
        const std::vector<double>& angles = ac->second;
        const auto lc = lastCode.find(key);
        const bool hasPreferred = lc != lastCode.end();
        const int preferredCode = hasPreferred ? lc->second : 0;

        std::vector<size_t> cand;
        // A negative startSheet counts as 0. A sheet is skipped when the part's net area exceeds
        // what is left of freeCap, or when this shape failed on it at its present item count,
        // since nothing has been added there since.
        for (size_t s = static_cast<size_t>(std::max(startSheet, 0)); s < out.sheets.size(); ++s) {
            const SheetLayout& sh = out.sheets[s];
            if (freeCap > 0 && part.netArea - 1e-9 > freeCap - sh.usedArea) continue;
            const auto fm = sh.failMemo.find(key);
            if (fm != sh.failMemo.end() && fm->second == static_cast<int64_t>(sh.items.size()))
                continue;
            cand.push_back(s);
        }
        const std::vector<Variant> variants = VariantsFor(job, key, angles);
        const size_t v = variants.size();
        // Stores the sheet's current item count as the failure mark for this shape.
        const auto remember = [&](size_t s) {
            out.sheets[s].failMemo[key] = static_cast<int64_t>(out.sheets[s].items.size());
        };

        long chosen = -1;
        SearchResult best;
        // Pair p stands for candidate p / v and variant p % v: for example, with v = 2, pair 5 is
        // candidate 2 with variant 1.
        if (cand.size() * v >= 4) {
            const size_t pairs = cand.size() * v;
            std::vector<SearchResult> results(pairs);
            std::vector<std::atomic<char>> done(pairs);
            std::atomic<size_t> lowestHit{SIZE_MAX};
            RunParallelStep(pairs, workers, true, [&](size_t p) {
                const size_t pos = p / v;
                // A sheet after the lowest candidate found so far can no longer be chosen, so its
                // pairs are skipped. The compare-exchange loop only ever lowers lowestHit.
                if (pos > lowestHit.load()) return;
                const Variant& var = variants[p % v];
                FindBestPosition(job, out.sheets[cand[pos]].items, key, var.angle, var.mirrored,
                                 hasPreferred, preferredCode, results[p], true);
                done[p].store(1);
                if (results[p].found) {
                    size_t cur = lowestHit.load();
                    while (pos < cur && !lowestHit.compare_exchange_weak(cur, pos)) {
                    }
                }
            });
            // Candidates are taken in order: the first one with a hit is chosen, with its
            // lowest-scoring variant. A candidate with no hit is marked failed only if all of its
            // pairs ran, because skipped pairs were never tried.
            for (size_t pos = 0; pos < cand.size(); ++pos) {
                const SearchResult* hit = nullptr;
                bool allDone = true;
                for (size_t var = 0; var < v; ++var) {
                    const SearchResult& r = results[pos * v + var];
                    allDone = allDone && done[pos * v + var].load();
                    if (r.found && (!hit || r.score < hit->score)) hit = &r;
                }
                if (hit) {
                    if (chosen < 0) {
                        chosen = static_cast<long>(cand[pos]);
                        best = *hit;
                    }
                } else if (allDone) {
                    remember(cand[pos]);
                }
            }
        } else {
            // Candidates are searched in chunks of the worker count, and no further chunk starts
            // once one holds a hit. Every candidate without a result in a searched chunk is marked
            // failed.
            const size_t chunk = static_cast<size_t>(std::max(workers, 1));
            for (size_t start = 0; start < cand.size() && chosen < 0; start += chunk) {
                const size_t end = std::min(cand.size(), start + chunk);
                std::vector<SearchResult> results(end - start);
                for (size_t c = start; c < end; ++c)
                    TryVariants(job, out.sheets[cand[c]].items, key, angles, hasPreferred,
                                preferredCode, results[c - start]);
                for (size_t c = start; c < end; ++c) {
                    if (!results[c - start].found) {
                        remember(cand[c]);
                    } else if (chosen < 0) {
                        chosen = static_cast<long>(cand[c]);
                        best = results[c - start];
                    }
                }
            }
        }

        // If no candidate fits, a fresh sheet is tried. In container mode the container goes on it
        // first, at the origin with orientation 0 and index -1. If this fails too, the part stays
        // unplaced.
        if (chosen < 0) {
            SheetLayout fresh;
            if (container) {
                const OrientedShape& obstacle = GetOrientedShape(job, job.containerKey, 0);
                fresh.items.push_back(
                    {job.containerKey, 0, 0.0, 0.0, obstacle.width, obstacle.height, true, -1});
            }
            SearchResult r;
            TryVariants(job, fresh.items, key, angles, hasPreferred, preferredCode, r);
            if (r.found) {
                out.sheets.push_back(std::move(fresh));
                chosen = static_cast<long>(out.sheets.size() - 1);
                best = r;
            }
        }

        DecodeRecord rec;
        rec.partIndex = k;
        if (chosen >= 0) {
            SheetLayout& sh = out.sheets[static_cast<size_t>(chosen)];
            // The item's index is the number of the record pushed below, which links the item to
            // its record; compaction moves only items that have one.
            const int code = OrientationKeyOf(best.angle, best.mirrored != 0);
            const OrientedShape& os = GetOrientedShape(job, key, code);
            sh.items.push_back({key, code, best.x, best.y, os.width, os.height, false,
                                static_cast<int>(out.records.size())});
            // usedArea grows by the part's net area, and the area test above reads it for the next
            // part.
            sh.usedArea += part.netArea;
            lastCode[key] = code;
            ++out.placedCount;
            rec.x = best.x;
            rec.y = best.y;
            rec.angle = best.angle;
            rec.mirrored = best.mirrored;
            rec.sheet = static_cast<int>(chosen);
            rec.placed = true;
        }
        // A record is pushed for every part, placed or not, so the records follow the order one
        // for one.
        out.records.push_back(rec);
    }
    // The fitness is scored from all n parts of the order and the count that were placed.
    out.fitness = LayoutFitness(job, out.sheets, n, out.placedCount);
    return out;
}

}  // namespace qne
