// Building no-fit polygons for realistic concave parts, and finding one that
// is cached already.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/nfp.h"
#include "engine/orient.h"
#include "engine/shapes.h"
#include "tests/support/engine_jobs.h"

namespace {

using qne::Ring;

constexpr double kPi = 3.14159265358979323846;

// 60-vertex gear: 15 teeth, each a flat top and a flat root.
Ring GearOutline() {
    Ring r;
    const int n = 60;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * kPi * i / n;
        const double rad = i % 4 < 2 ? 40.0 : 31.0;
        r.push_back({rad * std::cos(a), rad * std::sin(a)});
    }
    return r;
}

// An L-shaped bracket with a comb of five teeth along its long leg.
Ring CombBracket() {
    Ring r{{0, 0}, {90, 0}, {90, 12}};
    for (int i = 4; i >= 0; --i) {
        const double x = 14 + 15 * i;
        r.push_back({x + 8, 12});
        r.push_back({x + 8, 26});
        r.push_back({x, 26});
        r.push_back({x, 12});
    }
    r.push_back({12, 12});
    r.push_back({12, 60});
    r.push_back({0, 60});
    return r;
}

struct Fixture {
    qktest::ScopedJob job{2000, 2000, 0, 2};
    uint64_t gear = 0, comb = 0;
    Fixture() {
        job->quality = 1;
        gear = Add(GearOutline());
        comb = Add(CombBracket());
    }
    uint64_t Add(Ring outline) {
        const int id = static_cast<int>(job->parts.size());
        const int index = qne::AddPartInstance(*job, id, {std::move(outline)});
        return index < 0 ? 0 : job->parts[static_cast<size_t>(index)].shapeKey;
    }
};

const qne::OrientationKey kKeys[] = {0, 9000, 18000, 36000 + 27000};

// Fresh builds: the polygon cache is emptied before every pass, the
// oriented shapes stay cached, so only the polygon work is timed.
void BuildNfp(benchmark::State& state, bool fixedGear, bool movingGear) {
    Fixture f;
    const uint64_t a = fixedGear ? f.gear : f.comb;
    const uint64_t b = movingGear ? f.gear : f.comb;
    const qne::OrientationKey fixedKey = kKeys[state.range(0)];
    for (qne::OrientationKey k : kKeys) qne::GetOrientedShape(*f.job, b, k);
    qne::GetOrientedShape(*f.job, a, fixedKey);
    size_t pieces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        qne::ClearNfpCache(*f.job);
        state.ResumeTiming();
        for (qne::OrientationKey k : kKeys) {
            qne::NfpHandle e = qne::GetNfp(*f.job, a, fixedKey, b, k);
            pieces += e->pieces.size();
            benchmark::DoNotOptimize(e);
        }
    }
    const int64_t built = static_cast<int64_t>(state.iterations()) * 4;
    state.SetItemsProcessed(built);
    state.counters["pieces/nfp"] =
        static_cast<double>(pieces) / static_cast<double>(std::max<int64_t>(1, built));
}

void BM_NfpBuildGearGear(benchmark::State& state) { BuildNfp(state, true, true); }
void BM_NfpBuildGearComb(benchmark::State& state) { BuildNfp(state, true, false); }
void BM_NfpBuildCombGear(benchmark::State& state) { BuildNfp(state, false, true); }
void BM_NfpBuildCombComb(benchmark::State& state) { BuildNfp(state, false, false); }

BENCHMARK(BM_NfpBuildGearGear)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NfpBuildGearComb)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NfpBuildCombGear)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NfpBuildCombComb)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Cache hit: lookup, move to the front and a shared reference.
void BM_NfpCacheHit(benchmark::State& state) {
    Fixture f;
    for (qne::OrientationKey k : kKeys) qne::GetNfp(*f.job, f.gear, 0, f.comb, k);
    size_t i = 0;
    for (auto _ : state) {
        qne::NfpHandle e = qne::GetNfp(*f.job, f.gear, 0, f.comb, kKeys[i++ & 3]);
        benchmark::DoNotOptimize(e);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_NfpCacheHit);

}  // namespace

BENCHMARK_MAIN();
