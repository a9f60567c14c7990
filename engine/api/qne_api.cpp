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

#include "engine/geometry.h"
#include "engine/job.h"
#include "engine/nfp.h"
#include "engine/orient.h"
#include "engine/platform.h"
#include "engine/run.h"
#include "engine/shapes.h"

namespace qne {

namespace {

constexpr int kInterfaceVersion = 114;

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
        try {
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
        } catch (...) {
        }
    }
};

RunThread g_run;

void RunBody(NestJob* job, int runMode) noexcept {
    int result = -1;
    try {
        BelowNormalPriority lowered;
        result = RunSearch(*job, runMode);
    } catch (...) {
        result = -1;  // bad_alloc on a huge job, or a callback that threw
    }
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
    try {
        // A NaN size would pass the "<= 1.0" test, so finiteness comes first.
        if (!std::isfinite(sheetW) || !std::isfinite(sheetH)) return 0;
        if (sheetW <= 1.0 || sheetH <= 1.0 || sheetW > kMaxLength || sheetH > kMaxLength) return 0;
        if (g_foregroundRun.load()) return 0;
        EndJob();
        NestJob* job = NestJobInit();
        job->sheetW = sheetW;
        job->sheetH = sheetH;
        job->margin = ClampLength(margin);
        job->gap = ClampLength(gap);
        SetCurrentJob(job);
        return 1;
    } catch (...) {
        return 0;
    }
}

int QNE_End(void) {
    try {
        if (g_foregroundRun.load()) return 0;
        EndJob();
        return 1;
    } catch (...) {
        return 0;
    }
}

int QNE_SetOptions(int rotationMode, double reserved, int gravityCorner, int fillAxis, int useHoles,
                   int improve, double seconds, int tries, int seed, int compaction,
                   int allowMirror) {
    try {
        NestJob* job = IdleJob();
        if (!job || std::isnan(seconds)) return 0;
        EngineOptions& o = job->options;
        o.rotationMode = rotationMode;
        o.reserved = reserved;
        o.gravityCorner = gravityCorner;
        o.fillAxis = fillAxis;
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
        return 1;
    } catch (...) {
        return 0;
    }
}

int QNE_SetProgressCallback(ProgressCallback cb) {
    NestJob* job = CurrentJob();
    if (!job) return 0;
    job->progressCallback.store(cb);
    return 1;
}

int QNE_SetEngineMode(int mode) {
    NestJob* job = IdleJob();
    if (!job) return 0;
    job->rasterMode = mode == 1 ? 1 : 0;
    return 1;
}

int QNE_SetQuality(int quality) {
    NestJob* job = IdleJob();
    if (!job) return 0;
    job->quality = std::clamp(quality, 0, 2);
    return 1;
}

int QNE_SetContainer(const double* xy, const int* counts, int ringCount) {
    try {
        NestJob* job = IdleJob();
        if (!job) return 0;
        if (!xy || !counts || ringCount <= 0) {
            job->containerKey = 0;
            ClearOrientedShapeCache(*job);
            ClearNfpCache(*job);
            return 1;
        }
        std::vector<Ring> container;
        if (!ReadRings(xy, counts, ringCount, container)) return 0;
        std::vector<Vertex> all;
        for (const Ring& r : container) all.insert(all.end(), r.begin(), r.end());
        const Box b = BoundingBox(all);
        const double w = b.maxX - b.minX, h = b.maxY - b.minY;
        if (w < 1.0 || h < 1.0 || w > kMaxLength || h > kMaxLength) return 0;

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
        if (key == 0) return 0;
        const ShapeRecord* rec = job->FindShape(key);
        if (!rec || rec->pieces.empty()) return 0;

        job->containerKey = key;
        job->containerOffsetX = b.minX - e;
        job->containerOffsetY = b.minY - e;
        job->containerMargin = job->margin;
        job->sheetW = 2 * e + w;
        job->sheetH = 2 * e + h;
        ClearOrientedShapeCache(*job);
        ClearNfpCache(*job);
        return 1;
    } catch (...) {
        return 0;
    }
}

int QNE_AddPartEx(int partId, const double* xy, const int* counts, int ringCount) {
    try {
        NestJob* job = IdleJob();
        if (!job || !xy || !counts || ringCount <= 0) return -1;
        std::vector<Ring> rings;
        if (!ReadRings(xy, counts, ringCount, rings)) return -1;
        return AddPartInstance(*job, partId, std::move(rings));
    } catch (...) {
        return -1;
    }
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
    try {
        if (Busy()) return -1;
        g_run.Join();  // a finished background run; its result stays to be collected
        NestJob* job = CurrentJob();
        if (!job) return -1;
        // A stop meant for an earlier run must not cut this one short.
        SetAbortRequest(false);
        ForegroundRun inRun;
        return RunSearch(*job, runMode);
    } catch (...) {
        return -1;
    }
}

int QNE_RunAsync(int runMode) {
    try {
        NestJob* job = IdleJob();
        if (!job) return 0;
        g_run.Join();
        SetAbortRequest(false);
        SetAsyncPercent(0);
        g_asyncResult.exchange(-1);
        AsyncRunState.exchange(kRunning);
        try {
            g_run.thread = std::thread(RunBody, job, runMode);
        } catch (...) {
            AsyncRunState.exchange(kIdle);
            return 0;
        }
        g_run.osHandle = NativeThreadHandle(g_run.thread);
        return 1;
    } catch (...) {
        return 0;
    }
}

int QNE_RunStatus(void) {
    try {
        const int state = AsyncRunState.load();
        if (state == kRunning) return -2;
        if (state == kIdle) return -3;
        g_run.Join();
        AsyncRunState.exchange(kIdle);
        return g_asyncResult.load();
    } catch (...) {
        return -2;  // joined from the run thread itself: it is still going
    }
}

int QNE_GetAsyncPct(void) { return AsyncPercent(); }

int QNE_AbortRun(void) {
    SetAbortRequest(true);
    return 1;
}

size_t QNE_GetPlacementCount(void) {
    const NestJob* job = IdleJob();
    return job ? job->placements.size() : 0;
}

int QNE_GetPlacement(int i, int* partId, double* x, double* y, double* angle, int* sheet,
                     int* placed, int* mirrored) {
    const NestJob* job = IdleJob();
    if (!job || i < 0 || static_cast<size_t>(i) >= job->placements.size()) return 0;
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
    return 1;
}

size_t QNE_GetSheetCount(void) {
    const NestJob* job = IdleJob();
    return job ? job->sheets.size() : 0;
}

double QNE_GetFitness(void) {
    const NestJob* job = IdleJob();
    return job ? job->bestFitness : 0.0;
}

int QNE_Version(void) { return kInterfaceVersion; }

}  // extern "C"
