/*
 * Runs the raster engine end to end for a job. RunRasterEngine picks the parts and has
 * BuildRasterContext choose the cell size, the dilation radius, the orientation codes and one
 * bitmap variant per shape and code. It then runs one largest-first pass, and Improve runs further
 * passes on worker threads. Those workers share one RasterShared and keep the best result under
 * its lock. The winner is written into the job's sheets and placements. With time left and a
 * higher quality, RepackSheets, RetryUnplacedPart and EmptyLastSheet then refine the layout on
 * polygons under a deadline of their own.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/decoder.h"
#include "engine/portable/fpmath.h"
#include "engine/orient.h"
#include "engine/platform.h"
#include "engine/raster.h"
#include "engine/run.h"
#include "engine/shapes.h"

namespace qne {

namespace {

// The option as given, made finite; below 0 it changes nothing that uses it.
double RawSeconds(double seconds) {
    // NaN becomes 0, and every other value is clamped to 0..kMaxSeconds.
    if (std::isnan(seconds)) return 0.0;
    return std::clamp(seconds, 0.0, kMaxSeconds);
}

double Remaining(const NestJob& job) {
    // Seconds left until job.deadline; the value is negative once the deadline has passed.
    return static_cast<double>(job.deadline - SteadyNowNs()) / 1e9;
}

// A length option made usable: finite and at least 0.
double CleanLength(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

// Atomic, so a set from SetRasterWorkerHook and the read in WorkerThreads::Start never race.
std::atomic<RasterWorkerHook> g_workerHook{nullptr};

// The smallest radius, from `least` on, whose disc keeps cells `cells`
// apart, never beyond `cap` (a disc that wide blocks the whole grid anyway).
int SafeRadius(double least, double cells, int cap) {
    // Example: least 3 and cells 1.5. DiscClearance(3) is 2, since its rows give 9, 4, 5 and 4, so
    // 3 already covers 1.5 and is returned.
    int r = static_cast<int>(std::clamp(least, 0.0, static_cast<double>(cap)));
    while (r < cap && DiscClearance(r) < cells) ++r;
    return r;
}

// Which rings fill together: each outer ring with the holes parts may use
// (as the shape's own outline decides them), so that other holes and
// everything inside them stay solid.
std::vector<std::vector<int>> FillGroups(const NestJob& job, const ShapeRecord& rec) {
    const std::vector<Ring>& rings = rec.rings;
    const size_t n = rings.size();
    std::vector<std::vector<int>> groups;
    // Without hole use, every ring is its own group and fills solid, holes included.
    if (job.options.useHoles == 0 || job.quality < 1) {
        for (size_t i = 0; i < n; ++i) groups.push_back({static_cast<int>(i)});
        return groups;
    }
    // inside[i][j] is 1 when ring i lies inside ring j. Building the table costs a ring-in-ring
    // test for every ordered pair of rings.
    std::vector<std::vector<char>> inside(n, std::vector<char>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j) inside[i][j] = RingInsideRing(rings[i], rings[j]) ? 1 : 0;
    std::vector<int> groupOf(n, -1);
    // Rings inside no other ring are outlines, and each one starts a group.
    for (size_t i = 0; i < n; ++i) {
        bool contained = false;
        for (size_t j = 0; j < n; ++j) contained = contained || inside[i][j];
        if (contained) continue;
        groupOf[i] = static_cast<int>(groups.size());
        groups.push_back({static_cast<int>(i)});
    }
    for (size_t i = 0; i < n; ++i) {
        if (rings[i].empty()) continue;
        int containers = 0;
        size_t around = 0;
        bool holdsRing = false;
        for (size_t j = 0; j < n; ++j) {
            if (inside[i][j]) {
                ++containers;
                around = j;
            }
            if (inside[j][i]) holdsRing = true;
        }
        // A ring joins a group as a hole only when exactly one ring holds it, that ring is an
        // outline, and the ring itself holds nothing. The even-odd fill then leaves the hole open.
        // Any other inner ring belongs to no group and lies under its outline's fill, so it stays
        // solid.
        if (containers != 1 || holdsRing || groupOf[around] < 0) continue;
        if (job.holeMinSpan > 0) {
            const Box b = BoundingBox(rings[i]);
            // A hole whose shorter box side is under job.holeMinSpan also stays solid.
            if (std::min(b.maxX - b.minX, b.maxY - b.minY) < job.holeMinSpan) continue;
        }
        groups[static_cast<size_t>(groupOf[around])].push_back(static_cast<int>(i));
    }
    return groups;
}

// ---- improvement phase ---------------------------------------------------------

struct RasterShared {
    // Holds only references to the driver's context, order and starting sheets. These must outlive
    // every worker, which Improve ensures by joining before it returns.
    RasterShared(NestJob& j, const RasterContext& c, const std::vector<int>& order,
                 const std::vector<SheetRaster>& sheets)
        : job(j), context(c), baseOrder(order), startingSheets(sheets) {}

    NestJob& job;
    const RasterContext& context;
    const std::vector<int>& baseOrder;
    const std::vector<SheetRaster>& startingSheets;
    std::vector<int> tallestFirst;
    std::vector<int> widestFirst;
    int startSheet = 0;
    std::atomic<bool> stop{false};
    int64_t improveStart = 0;
    double limit = 0.25;
    double firstPassSeconds = 0.0;
    // Try numbers are handed out to workers in order. Numbers from `tries` on are never run.
    std::atomic<int> tryCounter{1};
    int tries = 1;
    std::mutex bestLock;
    // Read and replaced only under bestLock while workers run.
    RasterPassResult best;
    // Counts the workers not yet finished; the driver's wait loop polls it.
    std::atomic<int> running{0};
};

// Each worker draws try numbers until the stop flag, the time limit or the try count ends it. For
// each try it runs a full RasterPass, with progress off, on its own by-value copy of the starting
// sheets, and offers the result to best.
void RasterWorkerLoop(int worker, RasterShared& sh, bool throwAtStart) noexcept {
    try {
        BelowNormalPriority lowered;
        // Silences progress and keeps any polygon search of the pass serial.
        SetWorkerThread(true);
        if (throwAtStart) throw std::runtime_error("worker start fault");
        // The seed mixes the worker index and the job's seed in wrapping unsigned arithmetic, so
        // each worker of a run draws from its own sequence.
        const uint32_t seed = static_cast<uint32_t>(worker) * 97561u -
                              static_cast<uint32_t>(sh.job.options.seed) * 1640531535u + 17u;
        std::mt19937 generator(seed);
        for (;;) {
            if (sh.stop.load()) break;
            const double e = SecondsSince(sh.improveStart);
            // The second test stops when another pass as long as the first would end past the
            // limit.
            if (e > sh.limit || e + sh.firstPassSeconds > sh.limit) break;
            const int k = sh.tryCounter.fetch_add(1);
            if (k >= sh.tries) break;
            EngineOptions options = sh.job.options;
            // Strategies cycle with the try number: try 4 uses strategy 1 and try 5 uses strategy
            // 2.
            options.tryStrategy = static_cast<TryStrategy>(k % 3);
            // Tries 1 and 2 run the two size-sorted orders; each later try runs a random
            // perturbation of the base order.
            const std::vector<int> order = k == 1   ? sh.tallestFirst
                                           : k == 2 ? sh.widestFirst
                                                    : PerturbOrder(sh.job, sh.baseOrder, generator);
            RasterPassResult r = RasterPass(sh.job, order, sh.context, sh.startingSheets, options,
                                            sh.startSheet, &sh.stop, false);
            r.tryIndex = k;
            std::lock_guard<std::mutex> lock(sh.bestLock);
            // Ties go to the lower try, whichever finished first.
            if (sh.best.fitness - 1e-9 > r.fitness ||
                (std::fabs(r.fitness - sh.best.fitness) <= 1e-9 && k < sh.best.tryIndex))
                sh.best = std::move(r);
        }
    } catch (...) {
        // A failed worker only loses its own tries; the others and the
        // first pass still stand.
    }
    // Reached after any exit from the try block, so running falls to 0 once every started worker
    // ends, and the driver's wait can finish.
    SetWorkerThread(false);
    sh.running.fetch_sub(1);
}

// Joins every started worker on every way out of the improvement phase.
class WorkerThreads {
public:
    explicit WorkerThreads(RasterShared& sh) : sh_(sh) {}
    ~WorkerThreads() {
        // Stop is set before joining, so the workers leave their loop at the next check instead of
        // running on to the time limit.
        sh_.stop.store(true);
        Join();
    }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    void Start(int workers) {
        // Running is set to the full count before any thread starts. It is then lowered for each
        // worker that does not start, including one whose thread creation throws. A worker that
        // ends at once can therefore never see its decrement undone.
        sh_.running.store(workers);
        const RasterWorkerHook hook = g_workerHook.load();
        for (int w = 0; w < workers; ++w) {
            const int how = hook ? hook(w) : kRasterWorkerRuns;
            bool started = false;
            if (how != kRasterWorkerStartFails) {
                try {
                    threads_.emplace_back(RasterWorkerLoop, w, std::ref(sh_),
                                          how == kRasterWorkerThrows);
                    started = true;
                } catch (...) {
                    // No thread to be had: the driver must not wait for it.
                }
            }
            if (!started) sh_.running.fetch_sub(1);
        }
    }
    void Join() {
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    RasterShared& sh_;
    std::vector<std::thread> threads_;
};

std::vector<int> SortedByFirstVariant(const NestJob& job, const RasterContext& ctx,
                                      const std::vector<int>& order, bool byHeight) {
    // The size comes from the first code in the shape's list, which is its first angle unmirrored.
    const auto size = [&](int p) {
        const uint64_t key = job.parts[static_cast<size_t>(p)].shapeKey;
        const RasterVariant& v = ctx.variants.at({key, ctx.codes.at(key).at(0)});
        return byHeight ? v.h : v.w;
    };
    std::vector<int> out = order;
    // Largest first. The sort is stable, so parts of equal size keep their base order.
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return size(a) > size(b); });
    return out;
}

// The first pass's result is moved in as best, so a worker must beat it to replace it. The winner
// is moved back out at the end.
void Improve(NestJob& job, const RasterContext& ctx, const std::vector<int>& baseOrder,
             const std::vector<SheetRaster>& startingSheets, int startSheet,
             double firstPassSeconds, RasterPassResult& best) {
    RasterShared sh(job, ctx, baseOrder, startingSheets);
    sh.tallestFirst = SortedByFirstVariant(job, ctx, baseOrder, true);
    sh.widestFirst = SortedByFirstVariant(job, ctx, baseOrder, false);
    sh.startSheet = startSheet;
    sh.limit = TimeLimit(job.options.seconds);
    sh.tries = std::max(job.options.tries, 1);
    sh.firstPassSeconds = firstPassSeconds;
    sh.best = std::move(best);
    sh.improveStart = SteadyNowNs();
    {
        WorkerThreads threads(sh);
        // If no worker starts, running is already 0, the wait below is skipped, and best comes
        // back unchanged.
        threads.Start(NfpWorkerCount());
        while (sh.running.load() > 0) {
            const double e = SecondsSince(sh.improveStart);
            // Progress runs from 55 towards 99 with elapsed time: half the limit gone reports 55 +
            // 22 = 77.
            ReportProgress(job, static_cast<int>(std::min(55 + 44 * e / sh.limit, 99.0)));
            // Workers check the time only between passes. Past 1.6 times the limit, or on abort,
            // stop is set; it is also the flag each worker's RasterPass receives.
            if (job.abort.load() || e > 1.6 * sh.limit) sh.stop.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        // Joined before the block ends, so best is read only after every worker has let go of it.
        threads.Join();
    }
    best = std::move(sh.best);
}

// Restores the job's deadline when a refinement step ends, however it ends.
struct DeadlineGuard {
    NestJob& job;
    bool on;
    int64_t deadline;
    // The fields are captured here and written back by the destructor. A caller may change `on`
    // first to choose what is restored, as the refinement does to leave the deadline off.
    explicit DeadlineGuard(NestJob& j) : job(j), on(j.deadlineOn), deadline(j.deadline) {}
    ~DeadlineGuard() {
        job.deadlineOn = on;
        job.deadline = deadline;
    }
    DeadlineGuard(const DeadlineGuard&) = delete;
    DeadlineGuard& operator=(const DeadlineGuard&) = delete;
};

void WritePositions(NestJob& job) {
    // Copies each unlocked item's x and y into the placement of its part index. Items of earlier
    // runs (index -1) and the locked container are passed over. Angle, mirror and sheet are left
    // as they are.
    for (const SheetLayout& s : job.sheets)
        for (const PlacedItem& it : s.items) {
            if (it.locked || it.index < 0 || static_cast<size_t>(it.index) >= job.placements.size())
                continue;
            job.placements[static_cast<size_t>(it.index)].x = it.x;
            job.placements[static_cast<size_t>(it.index)].y = it.y;
        }
}

}  // namespace

void SetRasterWorkerHook(RasterWorkerHook hook) { g_workerHook.store(hook); }

namespace {

// Builds the variant once; groups: the shape's fill groups when the caller
// has them already (they cost a ring-in-ring test per pair of rings).
void BuildVariant(NestJob& job, RasterContext& ctx, uint64_t shapeKey, int code,
                  const std::vector<std::vector<int>>* groups) {
    // A variant already built for this key and code is kept, and the call does nothing.
    if (ctx.variants.count({shapeKey, code})) return;
    const OrientedRingSet o = OrientedRings(job, shapeKey, code);
    RasterVariant v;
    v.w = o.w;
    v.h = o.h;
    v.radius = ctx.radius;
    // Size in cells, rounded up with 1e-9 slack so an exact multiple gains no extra cell: a width
    // of 10 at cell 2 is 5 cells.
    const double cw = std::ceil(o.w / ctx.cell - 1e-9), ch = std::ceil(o.h / ctx.cell - 1e-9);
    // Example: with 100 columns, a part 102 cells wide gets a test of one row of 102 set cells.
    if (cw > ctx.columns + 1.0 || ch > ctx.rows + 1.0) {
        // Larger than the sheet itself: it fits no grid and no exact
        // position, so a blocked line longer than the grid stands in for
        // the drawing that could be huge.
        v.test = cw > ctx.columns + 1.0 ? RasterBitmap(ctx.columns + 2, 1)
                                        : RasterBitmap(1, ctx.rows + 2);
        for (int y = 0; y < v.test.rows; ++y)
            for (int x = 0; x < v.test.columns; ++x) v.test.Set(x, y);
        ProfileBitmap(v.test);
    } else if (groups) {
        v.test = RasteriseRingGroups(o.rings, *groups, ctx.cell, o.w, o.h);
    } else {
        // Without groups from the caller they are worked out here. A shape with no record gets no
        // groups, so its rings are only outlined.
        const ShapeRecord* rec = job.FindShape(shapeKey);
        v.test = RasteriseRingGroups(o.rings,
                                     rec ? FillGroups(job, *rec) : std::vector<std::vector<int>>{},
                                     ctx.cell, o.w, o.h);
    }
    // The stamp is the test grown by the context radius. Marking it on a sheet keeps the next
    // part's test cells that radius away.
    v.stamp = DilateBitmap(v.test, v.radius);
    ctx.variants.emplace(RasterVariantKey{shapeKey, code}, std::move(v));
}

}  // namespace

void BuildRasterVariant(NestJob& job, RasterContext& ctx, uint64_t shapeKey, int code) {
    BuildVariant(job, ctx, shapeKey, code, nullptr);
}

void BuildRasterContext(NestJob& job, RasterContext& ctx, const std::vector<int>& parts,
                        const std::vector<SheetLayout>& sheets, int startSheet) {
    // The context is rebuilt from nothing on every call.
    ctx = RasterContext{};
    struct Grade {
        double cellsPerGap, mostCells, smallest, withoutGap;
    };
    // One row per quality 0..2: cells per gap, the most cells a grid may hold, the smallest cell,
    // and the cell used when the gap is 0.8 or less.
    static constexpr Grade kGrades[3] = {
        {6, 2000000, 0.2, 1.0}, {8, 3200000, 0.2, 1.0}, {10, 9500000, 0.15, 0.5}};
    const Grade& g = kGrades[std::clamp(job.quality, 0, 2)];
    const double gap = CleanLength(job.gap), margin = CleanLength(job.margin);
    const double W = job.sheetW, H = job.sheetH;

    double cell = gap > 0.8 ? gap / g.cellsPerGap : g.withoutGap;
    // Example: quality 0 and gap 3 give 3 / 6 = 0.5, which lies within 0.2..2.
    cell = std::min(std::max(cell, g.smallest), 2.0);
    // A grid of at least 4 x 4 cells is kept, so a very thin strip must not
    // make the other side endless either.
    for (int i = 0; i < 4000; ++i) {
        const double cx = W / cell, cy = H / cell;
        if (!(cx * cy > g.mostCells) && !(std::max(cx, 4.0) * std::max(cy, 4.0) > 4 * g.mostCells))
            break;
        cell *= 1.25;
    }
    ctx.cell = cell;
    // Grid sides round down with 1e-9 slack and never fall below 4. sheetColumns and sheetRows
    // keep the true count, which can be under 4.
    ctx.columns = static_cast<int>(std::clamp(std::floor(W / cell + 1e-9), 4.0, 1e8));
    ctx.rows = static_cast<int>(std::clamp(std::floor(H / cell + 1e-9), 4.0, 1e8));
    ctx.sheetColumns = static_cast<int>(std::clamp(std::floor(W / cell + 1e-9), 0.0, 1e8));
    ctx.sheetRows = static_cast<int>(std::clamp(std::floor(H / cell + 1e-9), 0.0, 1e8));
    const int widest = std::max(ctx.columns, ctx.rows);
    ctx.border = static_cast<int>(
        std::clamp(std::ceil(margin / cell - 1e-9), 0.0, static_cast<double>(widest)));

    const std::vector<double> angles = RotationSetForMode(job.options.rotationMode);
    std::vector<uint64_t> shapes;
    std::set<uint64_t> seen;
    // Each shape key is taken once, in first-seen order, and only for valid part indexes.
    for (int p : parts) {
        if (p < 0 || static_cast<size_t>(p) >= job.parts.size()) continue;
        const uint64_t key = job.parts[static_cast<size_t>(p)].shapeKey;
        if (seen.insert(key).second) shapes.push_back(key);
    }
    // The largest finite deviation among these shapes, or 0 when none has one.
    double dmax = 0.0;
    for (uint64_t key : shapes)
        if (const ShapeRecord* rec = job.FindShape(key))
            if (std::isfinite(rec->deviation)) dmax = std::max(dmax, rec->deviation);

    // Two parts' cells keep at least DiscClearance(radius) cells apart; the
    // radius is grown until that covers the gap even along a diagonal.
    const int cap = static_cast<int>(std::ceil(Hypot(ctx.columns, ctx.rows))) + 2;
    // Example: gap 3, no deviation and a cell near 1.526 want 1.97 cells. The search starts at
    // ceil(1.97) + 1 = 3, and DiscClearance(3) = 2 already covers that, so the radius is 3.
    const double wanted = (2 * dmax + gap) / cell;
    ctx.radius = SafeRadius(std::ceil(wanted - 1e-9) + 1, wanted, cap);

    for (uint64_t key : shapes) {
        const ShapeRecord* rec = job.FindShape(key);
        std::vector<int>& list = ctx.codes[key];
        // Each angle gives its code, followed by the mirrored code (plus 36000) when mirroring is
        // allowed and the shape has a record that is not mirror-symmetric. The list therefore
        // opens with the first angle unmirrored, which SortedByFirstVariant reads.
        for (double a : angles) {
            const int code = OrientationKeyOf(a, false);
            list.push_back(code);
            if (job.options.allowMirror && rec && !rec->mirrorSymmetric)
                list.push_back(code + 36000);
        }
        // Fill groups are worked out once per shape and shared by all its codes.
        const std::vector<std::vector<int>> groups =
            rec ? FillGroups(job, *rec) : std::vector<std::vector<int>>{};
        for (int code : list) BuildVariant(job, ctx, key, code, &groups);
    }
    // Unlocked items already on sheets from startSheet on also need variants for their own
    // orientation codes.
    for (size_t s = static_cast<size_t>(std::max(startSheet, 0)); s < sheets.size(); ++s)
        for (const PlacedItem& it : sheets[s].items)
            if (!it.locked) BuildRasterVariant(job, ctx, it.shapeKey, it.orientationKey);

    if (job.containerKey != 0) {
        const OrientedRingSet c = OrientedRings(job, job.containerKey, 0);
        // The container's rings are rasterised as outlines only and grown by j cells of clearance,
        // at least one. They are then ORed in shifted by -j, so their cells line up with the
        // sheet's grid as a fixed obstacle.
        const RasterBitmap b = RasteriseRings(c.rings, cell, false, c.w, c.h);
        const double clearance = std::max(gap / 2, CleanLength(job.containerMargin)) / cell;
        const int j = std::max(SafeRadius(std::ceil(clearance + 1), clearance, cap), 1);
        ctx.containerBitmap = RasterBitmap(ctx.columns, ctx.rows);
        OrShifted(DilateBitmap(b, j), ctx.containerBitmap, -j, -j);
        ProfileBitmap(ctx.containerBitmap);
        ctx.hasContainer = true;
    }
}

// The polygon engine's neighbour move, except that parts of no size never swap.
std::vector<int> PerturbOrder(const NestJob& job, const std::vector<int>& order,
                              std::mt19937& generator) {
    return PerturbOrder(job, order, generator, false);
}

void RepackSheets(NestJob& job, int startSheet, double seconds) {
    if (job.sheets.empty()) return;
    {
        DeadlineGuard saved(job);
        // The step gets its own deadline: NaN counts as 0.5, and any other value is clamped to
        // 0.5..kMaxSeconds. The guard restores the caller's deadline at the end of the block,
        // before the positions are copied.
        const double s = std::isnan(seconds) ? 0.5 : std::clamp(seconds, 0.5, kMaxSeconds);
        job.deadlineOn = true;
        job.deadline = SteadyNowNs() + SecondsToNs(s);
        for (size_t i = static_cast<size_t>(std::max(startSheet, 0)); i < job.sheets.size(); ++i) {
            if (job.abort.load() || DeadlinePassed(job)) break;
            CompactSheet(job, job.sheets[i]);
        }
    }
    WritePositions(job);
}

int RetryUnplacedPart(NestJob& job, int p, int startSheet, const std::vector<double>& angles) {
    // Tries the part on each sheet from startSheet on and takes the first one with room. The new
    // item is unlocked and carries the part index, so later refinements move it too. Returns that
    // sheet's index, or -1.
    if (p < 0 || static_cast<size_t>(p) >= job.parts.size()) return -1;
    const uint64_t shape = job.parts[static_cast<size_t>(p)].shapeKey;
    for (size_t i = static_cast<size_t>(std::max(startSheet, 0)); i < job.sheets.size(); ++i) {
        SearchResult r;
        TryVariants(job, job.sheets[i].items, shape, angles, false, 0, r);
        if (!r.found) continue;
        const int code = OrientationKeyOf(r.angle, r.mirrored != 0);
        const OrientedShape& os = GetOrientedShape(job, shape, code);
        job.sheets[i].items.push_back({shape, code, r.x, r.y, os.width, os.height, false, p});
        PartPlacement& pp = job.placements[static_cast<size_t>(p)];
        pp.x = r.x;
        pp.y = r.y;
        pp.angle = r.angle;
        pp.mirrored = r.mirrored;
        pp.sheet = static_cast<int>(i);
        pp.placed = 1;
        return static_cast<int>(i);
    }
    return -1;
}

int EmptyLastSheet(NestJob& job, int startSheet) {
    // Works only when the last sheet lies past startSheet. Any locked item, or any item of an
    // earlier run, keeps the last sheet where it is. A sheet holding the container obstacle, which
    // is a locked item, is therefore never emptied.
    if (job.sheets.empty() || static_cast<int64_t>(job.sheets.size()) - 1 <= startSheet) return 0;
    SheetLayout& lastSheet = job.sheets.back();
    for (const PlacedItem& it : lastSheet.items)
        if (it.locked || it.index < 0) return 0;
    if (lastSheet.items.empty()) {
        job.sheets.pop_back();
        return 0;
    }
    std::vector<int> parts;
    for (const PlacedItem& it : lastSheet.items)
        if (static_cast<size_t>(it.index) < job.parts.size()) parts.push_back(it.index);
    // Parts are tried smallest net area first.
    std::stable_sort(parts.begin(), parts.end(), [&](int a, int b) {
        return job.parts[static_cast<size_t>(a)].netArea <
               job.parts[static_cast<size_t>(b)].netArea;
    });

    int count = 0;
    for (int p : parts) {
        if (job.abort.load() || DeadlinePassed(job)) break;
        ReportProgress(job, 97);
        if (static_cast<int64_t>(job.sheets.size()) - 1 <= startSheet) break;
        // The job searches a copy of every sheet but the last, so a part
        // that finds no place leaves nothing behind.
        std::vector<SheetLayout> trial(job.sheets.begin(), job.sheets.end() - 1);
        std::swap(job.sheets, trial);
        int got = -1;
        try {
            got = RetryUnplacedPart(job, p, startSheet,
                                    RotationSetForPart(job, job.options.rotationMode,
                                                       job.parts[static_cast<size_t>(p)].shapeKey));
        } catch (...) {
            // On a throw, the full set of sheets is swapped back before the exception goes on, so
            // the last sheet is not lost.
            std::swap(job.sheets, trial);
            throw;
        }
        std::swap(job.sheets, trial);
        if (got < 0) continue;
        // On success, the trial's sheets, now holding the part, replace all but the last, and the
        // part's old item is then removed from the last sheet.
        std::move(trial.begin(), trial.end(), job.sheets.begin());
        std::vector<PlacedItem>& items = job.sheets.back().items;
        items.erase(
            std::remove_if(items.begin(), items.end(),
                           [&](const PlacedItem& it) { return !it.locked && it.index == p; }),
            items.end());
        ++count;
        const bool anyLeft = std::any_of(items.begin(), items.end(),
                                         [](const PlacedItem& it) { return !it.locked; });
        // Once no unlocked item remains, the last sheet is dropped, which ends the call.
        if (!anyLeft) {
            job.sheets.pop_back();
            break;
        }
    }
    WritePositions(job);
    return count;
}

int RunRasterEngine(NestJob& job, RunMode runMode) {
    std::vector<int> P;
    // Fresh runs place every part; other modes place only the pending ones.
    if (runMode == RunMode::Fresh) {
        P.resize(job.parts.size());
        std::iota(P.begin(), P.end(), 0);
    } else {
        // Each pending part once, so no part can land on two places.
        std::vector<char> taken(job.parts.size(), 0);
        for (int p : job.pending)
            if (p >= 0 && static_cast<size_t>(p) < job.parts.size() &&
                !taken[static_cast<size_t>(p)]) {
                taken[static_cast<size_t>(p)] = 1;
                P.push_back(p);
            }
    }
    if (P.empty()) {
        if (runMode == RunMode::Fresh) job.sheets.clear();
        job.pending.clear();
        return 0;
    }
    const std::vector<SheetLayout> noSheets;
    const std::vector<SheetLayout>& base = runMode == RunMode::Fresh ? noSheets : job.sheets;
    // In NewSheets mode without a container, the existing sheets stay as they are and the run
    // starts on new ones. Otherwise it may use every sheet from 0 on.
    const int startSheet =
        runMode == RunMode::NewSheets && job.containerKey == 0 ? static_cast<int>(base.size()) : 0;

    job.abort.store(false);
    job.deadlineOn = false;
    ReportProgress(job, 2);
    // A sheet of no finite size has no grid; every part then stays unplaced.
    const bool gridded =
        std::isfinite(job.sheetW) && std::isfinite(job.sheetH) && job.sheetW > 0 && job.sheetH > 0;
    RasterContext ctx;
    if (gridded) BuildRasterContext(job, ctx, P, base, startSheet);
    ReportProgress(job, 14);
    // Stopped before the first pass: nothing of the job is touched.
    if (job.abort.load()) return -1;

    if (runMode == RunMode::Fresh) {
        job.sheets.clear();
        // A part the run never reaches must not read back as placed on a
        // sheet that is gone.
        for (size_t i = 0; i < job.parts.size(); ++i) {
            job.placements[i] = PartPlacement{};
            job.placements[i].partId = job.parts[i].partId;
        }
    }

    RasterPassResult best;
    std::vector<int> baseOrder = P;
    // Larger sizeKey first; the sort is stable, so equal keys keep the part order.
    std::stable_sort(baseOrder.begin(), baseOrder.end(), [&](int a, int b) {
        return job.parts[static_cast<size_t>(a)].sizeKey >
               job.parts[static_cast<size_t>(b)].sizeKey;
    });
    if (gridded) {
        std::vector<SheetRaster> startingSheets;
        // Existing sheets from startSheet on become the starting rasters, so the passes fill
        // around what those sheets already hold.
        for (size_t s = static_cast<size_t>(startSheet); s < job.sheets.size(); ++s)
            startingSheets.push_back(SheetRasterFromLayout(job, job.sheets[s], ctx));
        const int64_t t0 = SteadyNowNs();
        best =
            RasterPass(job, baseOrder, ctx, startingSheets, job.options, startSheet, nullptr, true);
        const double firstPassSeconds = SecondsSince(t0);
        ReportProgress(job, 55);
        // Further passes need improvement switched on, no abort, at least one part and more than
        // one try.
        if (job.options.improve && !job.abort.load() && !baseOrder.empty() && job.options.tries > 1)
            Improve(job, ctx, baseOrder, startingSheets, startSheet, firstPassSeconds, best);
    } else {
        for (int p : baseOrder) best.records.push_back({p, -1, 0, 0, 0, false, false, 0});
        // Without a grid every part stays unplaced, at a fitness of 1e12 per part: 5 parts give
        // 5e12.
        best.fitness = static_cast<double>(baseOrder.size()) * 1e12;
    }

    // Write-back. Parts of earlier runs keep their places: only this run's
    // items carry a part index, which the refinements move and report.
    std::vector<SheetLayout> out = job.sheets;
    for (SheetLayout& s : out)
        for (PlacedItem& it : s.items) it.index = -1;
    // Sheets are added up to the highest one used. When there is a container, each new sheet
    // starts with the container obstacle as a locked item at the origin.
    int highest = -1;
    for (const RasterPlacement& r : best.records)
        if (r.placed) highest = std::max(highest, r.sheet);
    while (static_cast<int>(out.size()) <= highest) {
        SheetLayout fresh;
        if (job.containerKey != 0) {
            const OrientedShape& obstacle = GetOrientedShape(job, job.containerKey, 0);
            fresh.items.push_back(
                {job.containerKey, 0, 0.0, 0.0, obstacle.width, obstacle.height, true, -1});
        }
        out.push_back(std::move(fresh));
    }
    // Every record writes its part's placement, with sheet -1 when unplaced. A placed record also
    // becomes an item sized by its variant.
    for (const RasterPlacement& r : best.records) {
        PartPlacement& pp = job.placements[static_cast<size_t>(r.partIndex)];
        pp.x = r.x;
        pp.y = r.y;
        pp.angle = r.angle;
        pp.mirrored = r.mirrored ? 1 : 0;
        pp.sheet = r.placed ? r.sheet : -1;
        pp.placed = r.placed ? 1 : 0;
        if (!r.placed) continue;
        const uint64_t key = job.parts[static_cast<size_t>(r.partIndex)].shapeKey;
        const RasterVariant& v = ctx.variants.at({key, r.orientationKey});
        out[static_cast<size_t>(r.sheet)].items.push_back(
            {key, r.orientationKey, r.x, r.y, v.w, v.h, false, r.partIndex});
    }
    job.sheets = std::move(out);
    job.bestFitness = best.fitness;
    int result = best.placedCount;
    // The pass result and the context, with all its bitmaps, are released before the polygon
    // refinements.
    best = RasterPassResult{};
    ctx = RasterContext{};

    if (gridded && !job.abort.load() && job.quality > 0) {
        {
            DeadlineGuard off(job);
            // The refinements share one deadline: 0.9 of the time option plus 2 seconds, and at
            // least 3. For example, 10 seconds give 11 and 0 give 3.
            job.deadline = SteadyNowNs() +
                           SecondsToNs(std::max(0.9 * RawSeconds(job.options.seconds) + 2, 3.0));
            job.deadlineOn = true;
            // The guard will restore the deadline as off, whatever its state was on entry.
            off.on = false;
            ReportProgress(job, 93);
            RepackSheets(job, startSheet, std::max(Remaining(job) * 0.5, 0.5));
            // At quality above 1, with more than 0.3 s left, this run's unplaced parts are retried
            // on the existing sheets. Each success raises the count returned.
            if (job.quality > 1 && !job.abort.load() && Remaining(job) > 0.3) {
                if (!job.sheets.empty()) {
                    for (int p : P) {
                        if (job.abort.load()) break;
                        if (job.placements[static_cast<size_t>(p)].placed) continue;
                        ReportProgress(job, 96);
                        const uint64_t key = job.parts[static_cast<size_t>(p)].shapeKey;
                        if (RetryUnplacedPart(
                                job, p, startSheet,
                                RotationSetForPart(job, job.options.rotationMode, key)) >= 0)
                            ++result;
                    }
                }
                // Up to four rounds move the last sheet's parts onto earlier sheets and repack,
                // stopping at the first round that moves none.
                for (int i = 0; i < 4; ++i) {
                    if (job.abort.load() || Remaining(job) <= 0.3) break;
                    if (EmptyLastSheet(job, startSheet) <= 0) break;
                    RepackSheets(job, startSheet, std::max(Remaining(job) * 0.5, 0.3));
                }
            }
        }
        // The fitness is recomputed on a copy whose items take their oriented shapes' sizes. It
        // counts this run's parts and how many of them ended placed.
        std::vector<SheetLayout> sized = job.sheets;
        for (SheetLayout& s : sized)
            for (PlacedItem& it : s.items) {
                const OrientedShape& os = GetOrientedShape(job, it.shapeKey, it.orientationKey);
                it.w = os.width;
                it.h = os.height;
            }
        int placedOfRun = 0;
        for (int p : P) placedOfRun += job.placements[static_cast<size_t>(p)].placed ? 1 : 0;
        job.bestFitness = LayoutFitness(job, sized, static_cast<int>(P.size()), placedOfRun);
    }

    // Whatever the refinements did, each unlocked item with a part index sets that part's sheet to
    // the sheet the item now lies on.
    for (size_t j = 0; j < job.sheets.size(); ++j)
        for (const PlacedItem& it : job.sheets[j].items)
            if (!it.locked && it.index >= 0 &&
                static_cast<size_t>(it.index) < job.placements.size())
                job.placements[static_cast<size_t>(it.index)].sheet = static_cast<int>(j);
    job.pending.clear();
    if (ProgressCallback cb = job.progressCallback.load()) cb(100);
    SetAsyncPercent(100);
    return result;
}

}  // namespace qne
