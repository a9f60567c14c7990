// Orientations of a part, the oriented shapes that the job's cache keeps
// (built here on first use), and the engine's parallel-step helper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/portable/geometry.h"
#include "engine/job.h"

namespace qne {

struct OrientedShape {
    std::vector<Ring> pieces;  // oriented, box at (0, 0), grown by the clearance radius
    Ring hull;
    double width = 0.0;        // box of the oriented outline, without clearance
    double height = 0.0;
};

OrientationKey OrientationKeyOf(double degrees, bool mirrored);
inline double OrientationAngle(OrientationKey k) { return (k % 36000) / 100.0; }
inline bool OrientationMirrored(OrientationKey k) { return k >= 36000; }

std::vector<double> RotationSetForMode(RotationMode rotationMode);
std::vector<double> RotationSetForPart(const NestJob& job, RotationMode rotationMode, uint64_t shapeKey);

// Built on first use; the reference stays valid until the cache is emptied.
const OrientedShape& GetOrientedShape(NestJob& job, uint64_t shapeKey, OrientationKey key);
// Only while no thread uses the cache.
void ClearOrientedShapeCache(NestJob& job);

// Threads that share one parallel step, the calling thread included.
int NfpWorkerCount();
// Tests pin the count (1 or 2); 0 goes back to what the machine reports.
void ForceNfpWorkerCount(int count);

// Gives items [0, count) to min(threads, count) workers: this thread and
// pool tasks, each taking the next item from a shared counter at below-normal
// priority. markWorkers sets the pool tasks' worker flag (this thread's flag
// is set for the step and cleared after it). A thread that already is a
// worker runs every item itself. The first exception is rethrown here once
// every worker has finished.
void RunParallelStep(size_t count, int threads, bool markWorkers,
                     const std::function<void(size_t)>& body);

class StepHelper;

// While one lives on a thread, the parallel steps that thread starts hand
// their second share to one helper thread kept for the scope's life, instead
// of starting a task per step (which costs far more on Windows, and more
// still under Wine). The outermost scope of a thread owns the helper and
// joins it when it ends; elsewhere steps start their tasks as before.
class ParallelStepScope {
public:
    ParallelStepScope();
    ~ParallelStepScope();
    ParallelStepScope(const ParallelStepScope&) = delete;
    ParallelStepScope& operator=(const ParallelStepScope&) = delete;

private:
    std::unique_ptr<StepHelper> helper_;
};

}  // namespace qne
