// The QNE_* exports: the job's setters, the foreground and background runs
// and the placement read-back. One calling thread; the only other thread is
// the background run, which talks back through atomics alone.
#include "engine/api/qne_api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "engine/portable/geometry.h"
#include "engine/portable/guarded.h"
#include "engine/job.h"
#include "engine/nfp.h"
#include "engine/orient.h"
#include "engine/platform.h"
#include "engine/run.h"
#include "engine/shapes.h"

namespace qne {

namespace {

// The option codes of the exported face are the engine's own.
static_assert(static_cast<int>(RotationMode::PrincipalAxes) == QNE_ROTATE_PRINCIPAL_AXES &&
              static_cast<int>(RotationMode::ZeroOneEighty) == QNE_ROTATE_0_180 &&
              static_cast<int>(RotationMode::ZeroNinety) == QNE_ROTATE_0_90 &&
              static_cast<int>(RotationMode::None) == QNE_ROTATE_NONE &&
              static_cast<int>(RotationMode::RightAngles) == QNE_ROTATE_RIGHT_ANGLES);
static_assert(static_cast<int>(GravityCorner::LowXLowY) == QNE_CORNER_LOW_X_LOW_Y &&
              static_cast<int>(GravityCorner::HighXLowY) == QNE_CORNER_HIGH_X_LOW_Y &&
              static_cast<int>(GravityCorner::LowXHighY) == QNE_CORNER_LOW_X_HIGH_Y &&
              static_cast<int>(GravityCorner::HighXHighY) == QNE_CORNER_HIGH_X_HIGH_Y);
static_assert(static_cast<int>(RunMode::Fresh) == QNE_RUN_FRESH &&
              static_cast<int>(RunMode::FillGaps) == QNE_RUN_FILL_GAPS &&
              static_cast<int>(RunMode::NewSheets) == QNE_RUN_NEW_SHEETS);
static_assert(static_cast<int>(FillAxis::AlongY) == QNE_FILL_ALONG_Y &&
              static_cast<int>(FillAxis::AlongX) == QNE_FILL_ALONG_X);

// Outside numbers are held to these before anything downstream sees them:
// sheet sizes, clearances and spans in millimetres (a kilometre is far beyond
// any sheet), coordinates (the engine moves every shape to the origin, so
// only their spread matters); the time limit is the run driver's kMaxSeconds.
constexpr double kMaxLength = 1e6;
constexpr double kMaxCoordinate = 1e9;

enum : int { kIdle = 0, kRunning = 1, kFinished = 2 };

std::atomic<int> AsyncRunState{kIdle};
std::atomic<int> g_asyncResult{-1};
// A QNE_Run is going on the calling thread: a progress callback that calls
// back into the API must not free or change the job under it.
std::atomic<bool> g_foregroundRun{false};

bool Running() { return AsyncRunState.load() == kRunning; }
bool Busy() { return Running() || g_foregroundRun.load(); }

// Clamps a clearance-like value into [0, kMaxLength]; NaN reads as 0, as a
// negative value does.
double ClampLength(double v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, 0.0, kMaxLength);
}

bool UsableCoordinate(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

// Reads FlatRings into rings; false (and nothing read) when a ring has no
// point or a coordinate is unusable.
bool ReadRings(const double* xy, const int* counts, int ringCount, std::vector<Ring>& rings) {
    rings.clear();
    rings.reserve(static_cast<size_t>(ringCount));
    size_t at = 0;
    for (int r = 0; r < ringCount; ++r) {
        const int n = counts[r];
        if (n <= 0) return false;
        Ring ring;
        ring.reserve(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k, ++at) {
            const double x = xy[2 * at], y = xy[2 * at + 1];
            if (!UsableCoordinate(x) || !UsableCoordinate(y)) return false;
            ring.push_back({x, y});
        }
        rings.push_back(std::move(ring));
    }
    return true;
}

// The background run thread and what the library does with it when its
// statics go while a run was never collected.
struct RunThread {
    std::thread thread;
    void* osHandle = nullptr;

    RunThread() = default;
    RunThread(const RunThread&) = delete;
    RunThread& operator=(const RunThread&) = delete;

    void Join() {
        if (thread.joinable()) thread.join();
        osHandle = nullptr;
    }

    ~RunThread() {
        Guarded([this] {
            if (thread.joinable()) {
                SetAbortRequest(true);
#ifdef _WIN32
                // ExitProcess ends every other thread before the library's
                // statics go, maybe inside a lock of the job or of the thread
                // library; FreeLibrary holds the loader lock that a thread
                // needs to start or end. A join could hang in both. So wait
                // (asking the OS, not the thread library) only while the
                // thread visibly still runs its body, at most a few seconds
                // for an unload, then park the thread object unjoined; the
                // job goes only once the body is done with it.
                for (int step = 0; step < 300 && Running(); ++step)
                    if (NativeThreadEnded(osHandle, 10)) break;
                const bool bodyDone = !Running();
                alignas(std::thread) static unsigned char parked[sizeof(std::thread)];
                new (parked) std::thread(std::move(thread));
                if (!bodyDone) return;
#else
                // Here the thread still runs at exit; the abort request stops
                // it at its next progress report.
                Join();
#endif
            }
            NestJob* job = CurrentJob();
            SetCurrentJob(nullptr);
            NestJobFree(job);
        });
    }
};

RunThread g_run;

void RunBody(NestJob* job, RunMode runMode) noexcept {
    // A throw is bad_alloc on a huge job, or a callback that threw.
    const int result = Guarded(QNE_FAILED, [&]() -> int {
        BelowNormalPriority lowered;
        return RunSearch(*job, runMode);
    });
    g_asyncResult.exchange(result);
    AsyncRunState.exchange(kFinished);
}

// Ends a running search and any run thread, then drops the job. Throws only
// when the run thread cannot be joined (a call from the thread itself); the
// job is then left as it is.
void EndJob() {
    if (Running()) SetAbortRequest(true);
    g_run.Join();
    AsyncRunState.exchange(kIdle);
    NestJob* job = CurrentJob();
    SetCurrentJob(nullptr);
    NestJobFree(job);
}

// A setter's job: null without a job or while a run is going.
NestJob* IdleJob() { return Busy() ? nullptr : CurrentJob(); }

struct ForegroundRun {
    ForegroundRun() { g_foregroundRun.store(true); }
    ~ForegroundRun() { g_foregroundRun.store(false); }
    ForegroundRun(const ForegroundRun&) = delete;
    ForegroundRun& operator=(const ForegroundRun&) = delete;
};

}  // namespace

}  // namespace qne

using namespace qne;

extern "C" {

int QNE_Begin(double sheetW, double sheetH, double margin, double gap) {
    return Guarded(QNE_REFUSED, [&]() -> int {
        // A NaN size would pass the "<= 1.0" test, so finiteness comes first.
        if (!std::isfinite(sheetW) || !std::isfinite(sheetH)) return QNE_REFUSED;
        if (sheetW <= 1.0 || sheetH <= 1.0 || sheetW > kMaxLength || sheetH > kMaxLength) return QNE_REFUSED;
        if (g_foregroundRun.load()) return QNE_REFUSED;
        EndJob();
        NestJob* job = NestJobInit();
        job->sheetW = sheetW;
        job->sheetH = sheetH;
        job->margin = ClampLength(margin);
        job->gap = ClampLength(gap);
        SetCurrentJob(job);
        return QNE_OK;
    });
}

int QNE_End(void) {
    return Guarded(QNE_REFUSED, []() -> int {
        if (g_foregroundRun.load()) return QNE_REFUSED;
        EndJob();
        return QNE_OK;
    });
}

int QNE_SetOptions(int rotationMode, double reserved, int gravityCorner, int fillAxis, int useHoles,
                   int improve, double seconds, int tries, int seed, int compaction,
                   int allowMirror) {
    return Guarded(QNE_REFUSED, [&]() -> int {
        NestJob* job = IdleJob();
        if (!job || std::isnan(seconds)) return QNE_REFUSED;
        EngineOptions& o = job->options;
        o.rotationMode = static_cast<RotationMode>(rotationMode);
        o.reserved = reserved;
        o.gravityCorner = static_cast<GravityCorner>(gravityCorner);
        o.fillAxis = static_cast<FillAxis>(fillAxis);
        o.useHoles = useHoles;
        o.improve = improve;
        o.seconds = std::clamp(seconds, 0.0, kMaxSeconds);
        o.tries = tries;
        o.seed = seed;
        o.compaction = compaction;
        o.allowMirror = allowMirror;
        job->rng.seed(static_cast<std::mt19937::result_type>(static_cast<uint32_t>(seed)));
        ClearOrientedShapeCache(*job);
        ClearNfpCache(*job);
        return QNE_OK;
    });
}

int QNE_SetProgressCallback(ProgressCallback cb) {
    NestJob* job = CurrentJob();
    if (!job) return QNE_REFUSED;
    job->progressCallback.store(cb);
    return QNE_OK;
}

int QNE_SetEngineMode(int mode) {
    NestJob* job = IdleJob();
    if (!job) return QNE_REFUSED;
    job->rasterMode = mode == QNE_ENGINE_RASTER ? 1 : 0;
    return QNE_OK;
}

int QNE_SetQuality(int quality) {
    NestJob* job = IdleJob();
    if (!job) return QNE_REFUSED;
    job->quality = std::clamp(quality, 0, 2);
    return QNE_OK;
}

int QNE_SetContainer(const double* xy, const int* counts, int ringCount) {
    return Guarded(QNE_REFUSED, [&]() -> int {
        NestJob* job = IdleJob();
        if (!job) return QNE_REFUSED;
        if (!xy || !counts || ringCount <= 0) {
            job->containerKey = 0;
            ClearOrientedShapeCache(*job);
            ClearNfpCache(*job);
            return QNE_OK;
        }
        std::vector<Ring> container;
        if (!ReadRings(xy, counts, ringCount, container)) return QNE_REFUSED;
        std::vector<Vertex> all;
        for (const Ring& r : container) all.insert(all.end(), r.begin(), r.end());
        const Box b = BoundingBox(all);
        const double w = b.maxX - b.minX, h = b.maxY - b.minY;
        if (w < 1.0 || h < 1.0 || w > kMaxLength || h > kMaxLength) return QNE_REFUSED;

        // The container's inside becomes a hole in a solid frame around it.
        const double e = (job->gap > job->margin ? job->gap : job->margin) + 20.0;
        std::vector<Ring> rings;
        rings.reserve(container.size() + 1);
        rings.push_back({{b.minX - e, b.minY - e},
                         {b.maxX + e, b.minY - e},
                         {b.maxX + e, b.maxY + e},
                         {b.minX - e, b.maxY + e}});
        for (Ring& r : container) rings.push_back(std::move(r));
        const uint64_t key = InternShape(*job, std::move(rings), 4096, true);
        if (key == 0) return QNE_REFUSED;
        const ShapeRecord* rec = job->FindShape(key);
        if (!rec || rec->pieces.empty()) return QNE_REFUSED;

        job->containerKey = key;
        job->containerOffsetX = b.minX - e;
        job->containerOffsetY = b.minY - e;
        job->containerMargin = job->margin;
        job->sheetW = 2 * e + w;
        job->sheetH = 2 * e + h;
        ClearOrientedShapeCache(*job);
        ClearNfpCache(*job);
        return QNE_OK;
    });
}

int QNE_AddPartEx(int partId, const double* xy, const int* counts, int ringCount) {
    return Guarded(QNE_FAILED, [&]() -> int {
        NestJob* job = IdleJob();
        if (!job || !xy || !counts || ringCount <= 0) return QNE_FAILED;
        std::vector<Ring> rings;
        if (!ReadRings(xy, counts, ringCount, rings)) return QNE_FAILED;
        return AddPartInstance(*job, partId, std::move(rings));
    });
}

int QNE_AddPart(int partId, const double* xy, int pointCount) {
    return QNE_AddPartEx(partId, xy, &pointCount, pointCount > 0 ? 1 : 0);
}

void QNE_SetHoleMinSpan(double span) {
    // Allowed during a run: only interning reads it, and no part is
    // interned while a run is going.
    NestJob* job = CurrentJob();
    if (!job || std::isnan(span)) return;
    job->holeMinSpan = ClampLength(span);
}

int QNE_Run(int runMode) {
    return Guarded(QNE_FAILED, [&]() -> int {
        if (Busy()) return QNE_FAILED;
        g_run.Join();  // a finished background run; its result stays to be collected
        NestJob* job = CurrentJob();
        if (!job) return QNE_FAILED;
        // A stop meant for an earlier run must not cut this one short.
        SetAbortRequest(false);
        ForegroundRun inRun;
        return RunSearch(*job, static_cast<RunMode>(runMode));
    });
}

int QNE_RunAsync(int runMode) {
    return Guarded(QNE_REFUSED, [&]() -> int {
        NestJob* job = IdleJob();
        if (!job) return QNE_REFUSED;
        g_run.Join();
        SetAbortRequest(false);
        SetAsyncPercent(0);
        g_asyncResult.exchange(QNE_FAILED);
        AsyncRunState.exchange(kRunning);
        try {
            g_run.thread = std::thread(RunBody, job, static_cast<RunMode>(runMode));
        } catch (...) {
            AsyncRunState.exchange(kIdle);  // no thread: nothing runs, nothing to collect
            return QNE_REFUSED;
        }
        g_run.osHandle = NativeThreadHandle(g_run.thread);
        return QNE_OK;
    });
}

int QNE_RunStatus(void) {
    // A throw is a join from the run thread itself: it is still going.
    return Guarded(QNE_STATUS_RUNNING, []() -> int {
        const int state = AsyncRunState.load();
        if (state == kRunning) return QNE_STATUS_RUNNING;
        if (state == kIdle) return QNE_STATUS_IDLE;
        g_run.Join();
        AsyncRunState.exchange(kIdle);
        return g_asyncResult.load();
    });
}

int QNE_GetAsyncPct(void) { return AsyncPercent(); }

int QNE_AbortRun(void) {
    SetAbortRequest(true);
    return QNE_OK;
}

size_t QNE_GetPlacementCount(void) {
    const NestJob* job = IdleJob();
    return job ? job->placements.size() : 0;
}

int QNE_GetPlacement(int i, int* partId, double* x, double* y, double* angle, int* sheet,
                     int* placed, int* mirrored) {
    const NestJob* job = IdleJob();
    if (!job || i < 0 || static_cast<size_t>(i) >= job->placements.size()) return QNE_REFUSED;
    const PartPlacement& p = job->placements[static_cast<size_t>(i)];
    // Container runs are searched on the framed sheet; the caller gets its
    // own coordinates back.
    const bool shift = job->containerKey != 0 && p.placed;
    if (partId) *partId = p.partId;
    if (x) *x = p.x + (shift ? job->containerOffsetX : 0.0);
    if (y) *y = p.y + (shift ? job->containerOffsetY : 0.0);
    if (angle) *angle = p.angle;
    if (sheet) *sheet = p.sheet;
    if (placed) *placed = p.placed;
    if (mirrored) *mirrored = p.mirrored;
    return QNE_OK;
}

size_t QNE_GetSheetCount(void) {
    const NestJob* job = IdleJob();
    return job ? job->sheets.size() : 0;
}

double QNE_GetFitness(void) {
    const NestJob* job = IdleJob();
    return job ? job->bestFitness : 0.0;
}

int QNE_Version(void) { return QNE_INTERFACE_VERSION; }

}  // extern "C"
