/*
 * Holds the job's lifetime, the process-wide run state and the layout score. The current job, the
 * abort request and the last percent are globals, and a thread-local flag marks search workers.
 * ReportProgress copies the abort request into the job's flag; only non-worker threads publish the
 * percent and ask the callback.
 */
#include "engine/job.h"

#include <algorithm>
#include <chrono>

#include "engine/shapes.h"

namespace qne {

namespace {

NestJob* g_current = nullptr;
std::atomic<unsigned char> g_abortRequest{0};
std::atomic<int> g_asyncPercent{0};
thread_local bool t_worker = false;

}  // namespace

NestJob::NestJob() = default;
NestJob::~NestJob() = default;

const ShapeRecord* NestJob::FindShape(uint64_t key) const {
    auto it = shapes.find(key);
    return it == shapes.end() ? nullptr : it->second.get();
}

NestJob* NestJobInit() { return new NestJob(); }

// Members go in reverse order of declaration: the caches before the shapes
// they were built from.
void NestJobFree(NestJob* job) { delete job; }

NestJob* CurrentJob() { return g_current; }
void SetCurrentJob(NestJob* job) { g_current = job; }

void SetAbortRequest(bool on) { g_abortRequest.store(on ? 1 : 0); }
bool AbortRequested() { return g_abortRequest.load() != 0; }
void SetAsyncPercent(int percent) {
    g_asyncPercent.store(std::clamp(percent, 0, 100), std::memory_order_release);
}
int AsyncPercent() { return g_asyncPercent.load(std::memory_order_acquire); }
bool IsWorkerThread() { return t_worker; }
void SetWorkerThread(bool on) { t_worker = on; }

void ReportProgress(NestJob& job, int percent) {
    // This runs on workers too, so a request made anywhere reaches the job.
    if (AbortRequested()) job.abort.store(true);
    if (t_worker) return;
    SetAsyncPercent(percent);
    // Counts only non-worker reports. The callback is asked at counts 0, 3, 6 and so on, and a
    // zero answer stops the run.
    const int64_t c = job.reportCounter++;
    ProgressCallback cb = job.progressCallback.load();
    if (cb && c % 3 == 0 && cb(percent) == 0) job.abort.store(true);
}

int64_t SteadyNowNs() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Never passes while no deadline is set.
bool DeadlinePassed(const NestJob& job) { return job.deadlineOn && SteadyNowNs() > job.deadline; }

// Sheets holding only locked items are skipped. The extent is the farthest unlocked edge along the
// fill axis less the margin, floored at 0. One unplaced part, two sheets, last extent 300 and sum
// 800 score 1e12+2e9+3e6+800. One more sheet outweighs the last extent while that extent stays
// under 1e5.
double LayoutFitness(const NestJob& job, const std::vector<SheetLayout>& sheets, int orderCount,
                     int placedCount) {
    const double unplaced = static_cast<double>(orderCount - placedCount);
    int used = 0;
    double last = 0.0, sum = 0.0;
    for (const SheetLayout& s : sheets) {
        bool any = false;
        double far = -1e300;
        for (const PlacedItem& it : s.items) {
            if (it.locked) continue;
            any = true;
            far = std::max(far, job.options.fillAxis == FillAxis::AlongX ? it.x + it.w : it.y + it.h);
        }
        if (!any) continue;
        const double extent = std::max(0.0, far - job.margin);
        ++used;
        sum += extent;
        last = extent;
    }
    return unplaced * 1e12 + used * 1e9 + last * 1e4 + sum;
}

}  // namespace qne
