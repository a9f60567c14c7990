// What one decode of a sheet of concave parts costs, cold (polygons built on
// the way) and warm (every no-fit polygon already cached).
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/decoder.h"
#include "engine/portable/fpmath.h"
#include "engine/job.h"
#include "engine/orient.h"
#include "engine/shapes.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

qne::NestJob* StarJob(int parts) {
    qne::NestJob* job = qne::NestJobInit();
    job->sheetW = 200;
    job->sheetH = 150;
    job->margin = 3;
    job->gap = 1.5;
    job->options.allowMirror = 1;
    for (int i = 0; i < parts; ++i) {
        qne::Ring r;
        const int n = 5 + i % 7;
        for (int k = 0; k < n; ++k) {
            const double a = 2 * kPi * k / n + 0.1 * i;
            const double rad = (k % 2 ? 8 : 14) + (i % 5);
            // Uses the engine's own Cos and Sin from fpmath.h rather than std::cos and std::sin.
            r.push_back({rad * qne::Cos(a), rad * qne::Sin(a)});
        }
        qne::AddPartInstance(*job, i, {r});
    }
    return job;
}

// Every part index from 0 up, in the order the parts were added.
std::vector<int> AllParts(const qne::NestJob& job) {
    std::vector<int> order;
    for (size_t i = 0; i < job.parts.size(); ++i) order.push_back(static_cast<int>(i));
    return order;
}

// range(0) is the part count and range(1) the forced NFP worker count. A new job is built and
// freed outside the timed region, so each timed decode starts with a job whose polygons have not
// been built yet.
void BM_DecodeStarsCold(benchmark::State& state) {
    qne::ForceNfpWorkerCount(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        qne::NestJob* job = StarJob(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(qne::DecodeOrder(*job, AllParts(*job), {}, 0));
        state.PauseTiming();
        qne::NestJobFree(job);
        state.ResumeTiming();
    }
    // Sets the worker count back to 0 so the next benchmark does not inherit this one's forced
    // count.
    qne::ForceNfpWorkerCount(0);
}
BENCHMARK(BM_DecodeStarsCold)->Args({20, 1})->Args({20, 2})->Unit(benchmark::kMillisecond);

void BM_DecodeStarsWarm(benchmark::State& state) {
    qne::ForceNfpWorkerCount(static_cast<int>(state.range(1)));
    qne::NestJob* job = StarJob(static_cast<int>(state.range(0)));
    const std::vector<int> order = AllParts(*job);
    // An untimed first decode builds the polygons, so every timed decode finds them already
    // cached.
    qne::DecodeOrder(*job, order, {}, 0);
    for (auto _ : state) benchmark::DoNotOptimize(qne::DecodeOrder(*job, order, {}, 0));
    qne::NestJobFree(job);
    qne::ForceNfpWorkerCount(0);
}
BENCHMARK(BM_DecodeStarsWarm)->Args({20, 1})->Args({20, 2})->Unit(benchmark::kMillisecond);

}  // namespace
