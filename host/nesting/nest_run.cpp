/*
 * Runs a nest from a fresh selection scan. RunNest resets the run state, has the host collect
 * parts, binds the engine and checks it, derives the usable sheet and marks oversized parts. It
 * then calls RunEngineJob once, or, when quality is above 0, a fast pass and then a time-boxed
 * quality pass that is kept only when it is not worse. RunEngineJob hands the options, the
 * container and the parts to the engine group by group, runs each group and reads the placements
 * back into the job. Progress, cancel and deadline go through the shared counters while polling.
 * Last, the anchor is clamped so the used sheets stay within reach of the page centre.
 */
#include "host/nesting/nest_run.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "host/framework/translation.h"
#include "host/nesting/outline_geometry.h"
#include "host/nesting/run_control.h"

namespace qknest {

namespace {

// Copies the looked-up address into the entry's function-pointer slot; the static_assert refuses a
// slot whose size differs from void*.
template <class Fn>
void Bind(Fn& slot, void* address) {
    static_assert(sizeof slot == sizeof address);
    std::memcpy(&slot, &address, sizeof slot);
}

// Options are stored unchecked: a length that is no finite number is 0 to the
// engine.
double Length(double v) { return std::isfinite(v) ? v : 0.0; }

int CountOf(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// A usable side must be finite and at least 5 mm; NaN and infinity fail.
bool Usable(double v) { return std::isfinite(v) && v >= 5.0; }

// Built once by RunNest and shared by the fast and quality passes.
struct RunContext {
    double usableW = 0.0;
    double usableH = 0.0;
    std::vector<char> oversized;  // per part
    int eligible = 0;             // parts that are not oversized
};

// Ends the engine job on every way out of a pass that began one.
class EngineJob {
public:
    // Holds the binding by reference, so the binding must outlive it. End runs on every early
    // return after a successful Begin, such as a refused container or part.
    explicit EngineJob(const EngineBinding& e) : e_(e) {}
    ~EngineJob() { e_.End(); }
    EngineJob(const EngineJob&) = delete;
    EngineJob& operator=(const EngineJob&) = delete;

private:
    const EngineBinding& e_;
};

// The signed difference survives tick wrap-around: a deadline of 0xFFFFFFF0 with now at 0x10 gives
// 0x20, so it has passed. 0 means no deadline.
bool Deadline(const NestCounters& c, std::uint32_t now) {
    return c.deadline != 0 && static_cast<std::int32_t>(now - c.deadline) >= 0;
}

// One background run, polled until it ends; false when it failed.
bool PollRun(NestJob& job, const EngineBinding& e, RunHost& host) {
    NestCounters& c = job.counters;
    int status = e.RunStatus();
    // -2 means the background run is still going; a status of 0 or more after the loop means
    // success.
    while (status == -2) {
        if (CancelRequested(c)) {
            // AbortRun is repeated on every poll while cancel is set; the loop itself waits for
            // the engine to report an end.
            e.AbortRun();
            ++c.cntCancelPolls;
        } else if (Deadline(c, host.Now())) {
            e.AbortRun();
        }
        const int pct = std::clamp(e.GetAsyncPct(), 0, 100);
        // Maps the engine's percent into this pass's band: base 10 and span 90 turn 50% into 55.
        c.progress.store(pct * c.progressSpan / 100 + c.progressBase);
        ++c.cntPollIterations;
        // Pumping messages keeps the window answering while the engine works.
        host.PumpAndSleep(kPollIntervalMs);
        status = e.RunStatus();
    }
    return status >= 0;
}

int RunEngineJob(NestJob& job, const EngineBinding& e, RunHost& host, const RunContext& ctx, int passQuality) {
    NestOptions& o = job.options;
    NestScan& s = job.scan;
    NestCounters& c = job.counters;
    NestReport& r = job.report;

    // Cleared on every pass, so the quality pass does not add to the fast pass's counts.
    job.placements.clear();
    c.sheetCount = 0;
    c.unplaced = 0;
    c.cntRotated = 0;
    c.cntMirrored = 0;

    // The engine gets minDist plus tol as its spacing; non-finite lengths count as 0.
    if (e.Begin(ctx.usableW, ctx.usableH, Length(o.edgePad), Length(o.minDist) + Length(o.tol)) == 0) {
        ReportLine(r, L"[ERR] QNE_Begin failed");
        return kRunBeginRefused;
    }
    EngineJob ending(e);
    e.SetOptions(o.fixAngle, 15.0, o.origin, o.dir, o.allowInside, o.searchBest, Length(o.timer), o.count, kEngineSeed,
                 o.compact, o.mirror);
    e.SetEngineMode(o.engineMode);
    e.SetQuality(passQuality);

    // All container rings go into one x,y array, with the point count of each ring in order.
    if (s.hasContainer && !s.containerRings.empty()) {
        std::vector<double> xy;
        std::vector<int> counts;
        for (const Ring& ring : s.containerRings) {
            for (const Vertex& v : ring) {
                xy.push_back(v.x);
                xy.push_back(v.y);
            }
            counts.push_back(CountOf(ring.size()));
        }
        ++c.cntContainerSet;
        if (e.SetContainer(xy.data(), counts.data(), CountOf(counts.size())) != 1) {
            // A refusal sets the counter back to 0, not one less.
            c.cntContainerSet = 0;
            ReportLine(r, L"[ERR] container rejected by the engine (too small or invalid)");
            return kRunContainerRefused;
        }
    }

    // Called before the group loop below.
    host.BuildGroups(o.divide);

    // The entry is optional. span is the smallest box side of any part that fits. Example: a
    // smallest side of 12 with minDist 2 gives 16. When no part has a positive box, 0 is passed.
    if (e.SetHoleMinSpan) {
        double span = 1e300;
        for (std::size_t i = 0; i < s.parts.size(); ++i) {
            if (ctx.oversized[i]) continue;
            double x0, y0, x1, y1;
            BoundsOfRings(s.parts[i].nestRings, x0, y0, x1, y1);
            if (x1 - x0 > 0.0 && y1 - y0 > 0.0) span = std::min(span, std::min(x1 - x0, y1 - y0));
        }
        e.SetHoleMinSpan(span < 1e299 ? 2.0 * Length(o.minDist) + span : 0.0);
    }

    int added = 0;
    bool first = true;
    for (const PartGroup& group : s.groups) {
        int groupAdded = 0;
        for (int member : group.members) {
            // Bad indices and oversized parts are left out and do not count toward added.
            if (member < 0 || static_cast<std::size_t>(member) >= s.parts.size() || ctx.oversized[member]) continue;
            const NestPart& part = s.parts[static_cast<std::size_t>(member)];
            const std::vector<double> xy = FlattenPartRings(part);
            const std::vector<int> counts = RingPointCounts(part);
            // member + 1 is the 1-based number that comes back in NestPlacement.part.
            if (e.AddPartEx(member + 1, xy.data(), counts.data(), CountOf(counts.size())) < 0) {
                ReportLine(r, L"[ERR] engine rejected shape #%d", member + 1);
                return kRunPartRefused;
            }
            ++groupAdded;
        }
        // A group with nothing added runs no pass and leaves first unchanged.
        if (groupAdded == 0) continue;
        added += groupAdded;
        // The first pass runs in mode 0. Later ones run in mode 2 when divide is 1 or 4, else in
        // mode 1.
        const int mode = first ? 0 : (o.divide == 1 || o.divide == 4) ? 2 : 1;
        ++c.cntEnginePasses;
        bool failed;
        // RunAsync returns 1 when it started a background run to poll; otherwise the blocking Run
        // does the pass.
        if (e.RunAsync(mode) == 1)
            failed = !PollRun(job, e, host);
        else
            failed = e.Run(mode) < 0;
        // A pass that failed because of a cancel is reported as a stop, not as an error, and ends
        // the group loop.
        const bool cancelled = CancelRequested(c);
        if (failed && !cancelled) {
            ReportLine(r, L"[ERR] %ls", qkfw::TranslateText(L"Engine run failed."));
            return kRunFailed;
        }
        if (cancelled) {
            c.wasCancelled = 1;
            ReportLine(r, L"[i  ] stopped by the user");
            break;
        }
        first = false;
    }

    // Placements are read once, after every group's pass.
    const int count = CountOf(e.GetPlacementCount());
    if (count == 0) {
        // An empty result when every part was oversized gets its own result and message.
        if (c.oversized >= 1 && c.oversized >= CountOf(s.parts.size())) {
            ReportLine(r, L"[ERR] every selected part is larger than the sheet");
            return kRunAllOversized;
        }
        ReportLine(r, L"[ERR] engine returned no placements");
        return kRunNoPlacement;
    }
    job.placements.resize(static_cast<std::size_t>(count));
    for (int j = 0; j < count; ++j) {
        int part = 0, sheet = 0, placed = 0, mirrored = 0;
        double x = 0.0, y = 0.0, angle = 0.0;
        e.GetPlacement(j, &part, &x, &y, &angle, &sheet, &placed, &mirrored);
        job.placements[static_cast<std::size_t>(j)] = {part, x, y, angle, sheet, placed != 0, mirrored != 0};
        if (placed) {
            // The same 1e-4 turn threshold as kAngleEpsilon.
            if (std::fabs(angle) > 1e-4) ++c.cntRotated;
            if (mirrored) ++c.cntMirrored;
        } else {
            ++c.unplaced;
        }
    }
    // Parts a stop kept from the engine are as unplaced as those it could not
    // place.
    c.unplaced += std::max(0, ctx.eligible - added);
    // Taken from the engine after the passes, not summed per pass.
    c.sheetCount = CountOf(e.GetSheetCount());
    return count;
}

// A part without points counts as fitting, with a 0 x 0 size.
bool ShowsPoints(const NestPart& part) {
    for (const Ring& ring : part.nestRings)
        if (!ring.empty()) return true;
    return false;
}

}  // namespace

// Every entry is looked up. A missing one gets a null slot, which EngineComplete rejects only when
// that entry is required.
void ResolveEngineEntries(EngineBinding& binding, const std::function<void*(const char*)>& lookup) {
    ForEachEngineEntry(binding, [&](const char* name, auto& slot, bool) { Bind(slot, lookup(name)); });
}

bool EngineComplete(const EngineBinding& b) {
    bool complete = true;
    ForEachEngineEntry(b, [&](const char*, const auto& slot, bool required) {
        if (required && !slot) complete = false;
    });
    return complete;
}

// 20 times the fast pass's time, kept between kMinQualityBudgetMs and kMaxBudgetMs; 64-bit
// arithmetic keeps 20 * fastMs from overflowing.
std::uint32_t QualityBudgetMs(std::uint32_t fastMs) {
    const std::uint64_t budget = std::max<std::uint64_t>(20ull * fastMs, kMinQualityBudgetMs);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(budget, kMaxBudgetMs));
}

// Tries the box as it is. Unless fixAngle is 1 or 3, it then tries the box turned a quarter. With
// fixAngle 4 it also tries the minimum-area rectangle. eps absorbs rounding at the limit.
bool PartFits(const NestPart& part, int fixAngle, double limitW, double limitH, double& w, double& h) {
    w = h = 0.0;
    if (!ShowsPoints(part)) return true;
    double x0, y0, x1, y1;
    BoundsOfRings(part.nestRings, x0, y0, x1, y1);
    w = x1 - x0;
    h = y1 - y0;
    constexpr double eps = 1e-6;
    auto within = [&](double a, double b) { return a <= limitW + eps && b <= limitH + eps; };
    if (within(w, h)) return true;
    if (fixAngle != 1 && fixAngle != 3 && within(h, w)) return true;
    if (fixAngle == 4) {
        double rw, rh;
        if (MinAreaRect(FlattenPartRings(part), rw, rh) && (within(rw, rh) || within(rh, rw))) return true;
    }
    return false;
}

// Sizes the grid of n sheets: with 3 per run and n 7, runs is 3 (unless the canvas allows fewer)
// and along is 3. Flow 0 makes that 3 columns by 3 rows. The grid grows right and down from the
// top-left anchor. The left and top checks run last, so they win when the grid is wider or taller
// than the allowed area.
void ClampAnchor(const SheetGrid& g, int n, double& anchorX, double& anchorY) {
    if (n < 1) return;
    const std::int64_t k = ComputeSheetsPerRun(g);
    const std::int64_t runs = std::min<std::int64_t>((n + k - 1) / k, SheetsAcrossCanvas(g));
    const std::int64_t along = std::min<std::int64_t>(n, k);
    const std::int64_t columns = g.flow == 0 ? along : runs;
    const std::int64_t rows = g.flow == 0 ? runs : along;
    const double gridW = static_cast<double>(columns) * PitchX(g);
    const double gridH = static_cast<double>(rows) * PitchY(g);
    const double mw = std::max(EffectiveSheetW(g), 0.0);
    const double mh = std::max(EffectiveSheetH(g), 0.0);
    if (anchorX + gridW > g.pageCentreX + kMoveLimit - mw) anchorX = g.pageCentreX + kMoveLimit - mw - gridW;
    if (anchorX < g.pageCentreX - kMoveLimit + mw) anchorX = g.pageCentreX - kMoveLimit + mw;
    if (anchorY - gridH < g.pageCentreY - kMoveLimit + mh) anchorY = g.pageCentreY - kMoveLimit + mh + gridH;
    if (anchorY > g.pageCentreY + kMoveLimit - mh) anchorY = g.pageCentreY + kMoveLimit - mh;
}

int RunNest(NestJob& job, RunHost& host) {
    NestOptions& o = job.options;
    NestScan& s = job.scan;
    NestCounters& c = job.counters;
    NestReport& r = job.report;

    const std::uint32_t t0 = host.Now();
    BeginRun(c);
    // The destructor resets the progress band and the deadline and ends the run on every return
    // path.
    struct RunEnd {
        NestCounters& c;
        ~RunEnd() {
            c.progressBase = 0;
            c.progressSpan = 100;
            c.deadline = 0;
            EndRun(c);
        }
    } runEnd{c};
    job.placements.clear();
    // Cleared so the new layout may be applied once.
    job.applied = false;
    job.appliedInPart = false;
    job.leftChanged = 0;

    if (host.CollectParts() < 0) return kRunScanFailed;

    // The anchor is the page's top-left corner: a 210 x 297 page centred on 0,0 gives -105,148.5.
    if (o.usePage && !s.hasContainer && s.pageW > 0.0 && s.pageH > 0.0) {
        o.sheetW = s.pageW;
        o.sheetH = s.pageH;
        s.anchorX = s.pageCentreX - s.pageW * 0.5;
        s.anchorY = s.pageCentreY + s.pageH * 0.5;
        ReportLine(r, L"[i  ] use page size: sheet %.1f x %.1f mm anchored at %.1f,%.1f", o.sheetW, o.sheetH, s.anchorX,
                   s.anchorY);
    }

    const EngineBinding* bound = host.BindEngine();
    if (!bound || !EngineComplete(*bound)) {
        ReportLine(r,
                   L"[ERR] QKNestEngine.dll is missing, or is older than this "
                   L"host needs.");
        return kRunNoEngine;
    }
    const EngineBinding& e = *bound;
    const int version = e.Version();
    ReportLine(r, L"[i  ] engine API   : %d", version);
    const std::wstring file = host.EngineFile();
    ReportLine(r, L"[i  ] engine file  : %ls", file.empty() ? L"(unknown)" : file.c_str());
    // Every entry may be there while a signature or a meaning differs: calling
    // it could do anything.
    if (version < kEngineInterfaceNeeded) {
        ReportLine(r, L"[ERR] QKNestEngine.dll has interface version %d, older than the %d this host needs.", version,
                   kEngineInterfaceNeeded);
        return kRunNoEngine;
    }

    RunContext ctx;
    // reduce is taken per side and is not cleaned here; a NaN makes Usable fail.
    ctx.usableW = o.sheetW - 2.0 * o.reduce;
    ctx.usableH = o.sheetH - 2.0 * o.reduce;
    if (!Usable(ctx.usableW) || !Usable(ctx.usableH)) {
        ReportLine(r,
                   L"[ERR] sheet size minus 'Reduce sheet size' is too small (%.2f "
                   L"x %.2f)",
                   ctx.usableW, ctx.usableH);
        return kRunSheetTooSmall;
    }

    double limitW = ctx.usableW - 2.0 * Length(o.edgePad);
    double limitH = ctx.usableH - 2.0 * Length(o.edgePad);
    // A measured container replaces the sheet as the oversize limit when the container option is
    // on.
    if (o.container && s.containerW > 0.0 && s.containerH > 0.0) {
        limitW = s.containerW;
        limitH = s.containerH;
    }
    ctx.oversized.assign(s.parts.size(), 0);
    for (std::size_t i = 0; i < s.parts.size(); ++i) {
        double w, h;
        if (PartFits(s.parts[i], o.fixAngle, limitW, limitH, w, h)) {
            ++ctx.eligible;
            continue;
        }
        ctx.oversized[i] = 1;
        ++c.oversized;
        ReportLine(r,
                   L"[i  ] shape #%d is %.1f x %.1f mm - larger than the %.1f x "
                   L"%.1f mm sheet",
                   CountOf(i + 1), w, h, limitW, limitH);
    }

    int result;
    if (o.quality <= 0) {
        result = RunEngineJob(job, e, host, ctx, o.quality);
    } else {
        c.progressBase = 0;
        // The fast pass fills the first 10% of the progress bar.
        c.progressSpan = 10;
        const std::uint32_t fastStart = host.Now();
        const int fast = RunEngineJob(job, e, host, ctx, 0);
        const std::uint32_t ms = host.Now() - fastStart;
        // When the fast pass failed or was cancelled: a cancel keeps its result, otherwise quality
        // is tried directly over the whole bar with no deadline.
        if (fast <= 0 || CancelRequested(c)) {
            c.progressSpan = 100;
            result = CancelRequested(c) ? fast : RunEngineJob(job, e, host, ctx, o.quality);
        } else {
            // A snapshot taken before the quality pass overwrites the placements and counters.
            const std::vector<NestPlacement> fastPlacements = job.placements;
            const int fastSheets = c.sheetCount, fastUnplaced = c.unplaced;
            const int fastRotated = c.cntRotated, fastMirrored = c.cntMirrored;
            const std::uint32_t budget = QualityBudgetMs(ms);
            const std::uint32_t deadline = host.Now() + budget;
            // 0 means no deadline, so a sum that wraps to 0 is stored as 1.
            c.deadline = deadline == 0 ? 1 : deadline;
            ReportLine(r,
                       L"[i  ] fast pass: %d placement(s) on %d sheet(s) in %lu ms - "
                       L"quality %d may take up to %lu ms",
                       fast, fastSheets, static_cast<unsigned long>(ms), o.quality, static_cast<unsigned long>(budget));
            c.progressBase = 10;
            c.progressSpan = 90;
            result = RunEngineJob(job, e, host, ctx, o.quality);
            c.deadline = 0;
            // A stopped quality pass never reached some parts: the complete fast
            // layout beats it.
            const bool worse = result <= 0 || c.wasCancelled || result < fast || c.unplaced > fastUnplaced ||
                               (c.unplaced == fastUnplaced && c.sheetCount > fastSheets);
            // Example: fast 3 sheets with 0 unplaced against quality 4 sheets with 0 unplaced is
            // worse, so the fast layout is restored.
            if (worse) {
                ReportLine(r,
                           L"[i  ] keeping the fast layout: %d sheet(s)/%d unplaced "
                           L"beats %d/%d",
                           fastSheets, fastUnplaced, c.sheetCount, c.unplaced);
                job.placements = fastPlacements;
                c.sheetCount = fastSheets;
                c.unplaced = fastUnplaced;
                c.cntRotated = fastRotated;
                c.cntMirrored = fastMirrored;
                result = fast;
            }
        }
    }
    c.progressBase = 0;
    c.progressSpan = 100;

    // The clamp runs only on success, on the grid of the options as the run left them.
    if (result >= 0) {
        const double oldX = s.anchorX, oldY = s.anchorY;
        ClampAnchor(MakeSheetGrid(o, s), c.sheetCount, s.anchorX, s.anchorY);
        if (s.anchorX != oldX || s.anchorY != oldY) {
            ++c.cntAnchorClamped;
            ReportLine(r,
                       L"[i  ] anchor clamped to keep %d sheet(s) on the canvas: "
                       L"%.3f,%.3f -> %.3f,%.3f",
                       c.sheetCount, oldX, oldY, s.anchorX, s.anchorY);
        }
        // The cast keeps the elapsed time right across tick wrap-around.
        c.lastNestMs = static_cast<double>(static_cast<std::uint32_t>(host.Now() - t0));
        ReportLine(r, L"[OK ] nest: %d placement(s), %d sheet(s), %d unplaced, %.0f ms", CountOf(job.placements.size()),
                   c.sheetCount, c.unplaced, c.lastNestMs);
    }
    return result;
}

}  // namespace qknest
