// Random Circles fills: a 300 mm outline with holes at the panel's default
// sizes, and a square metre of 1-2 mm circles, once with the default gap
// and tries and once with no gap and 64 tries, which runs into the item cap.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/fill/random_fill.h"
#include "host/fill/rcf_exports.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// A wavy closed ring of n points; clockwise when asked (holes need not be).
std::vector<double> WavyRing(double cx, double cy, double r, int n, bool clockwise, double wobble) {
    std::vector<double> xy;
    for (int i = 0; i < n; ++i) {
        const double a = (clockwise ? -1 : 1) * kTwoPi * i / n;
        const double rr = r * (1 + wobble * std::sin(7 * a));
        xy.push_back(cx + rr * std::cos(a));
        xy.push_back(cy + rr * std::sin(a));
    }
    return xy;
}

// Times RCF_Run on the engine as it is set up, reports the last run and
// ends the engine.
void RunAndReport(benchmark::State& state) {
    int placed = 0;
    for (auto _ : state) {
        placed = RCF_Run();
        benchmark::DoNotOptimize(placed);
    }
    state.counters["circles"] = placed;
    state.counters["darts"] = RCF_Darts();
    state.counters["coverage"] = RCF_Coverage();
    RCF_End();
}

void BM_OutlineWithHolesDefaults(benchmark::State& state) {
    RCF_Begin();
    const std::vector<double> outer = WavyRing(150, 150, 150, 4000, false, 0.08);
    RCF_AddRing(outer.data(), 4000);
    for (int k = 0; k < 5; ++k) {
        const std::vector<double> hole = WavyRing(80 + 35 * k, 120 + 15 * (k % 2), 14, 400, k % 2 == 0, 0.1);
        RCF_AddRing(hole.data(), 400);
    }
    RCF_SetSizes(2, 10, 5);
    RCF_SetOptions(0.5, 0, 1, 1, 0, 8, 1, 300000);
    RunAndReport(state);
}
BENCHMARK(BM_OutlineWithHolesDefaults)->Unit(benchmark::kMillisecond);

// range(0): gap in tenths of a millimetre; range(1): tries.
void BM_SquareMetreSmallCircles(benchmark::State& state) {
    RCF_Begin();
    const double square[] = {0, 0, 1000, 0, 1000, 1000, 0, 1000};
    RCF_AddRing(square, 4);
    RCF_SetSizes(1, 2, 3);
    RCF_SetOptions(static_cast<double>(state.range(0)) / 10, 0, 1, 1, 0, static_cast<int>(state.range(1)), 1,
                   300000);
    RunAndReport(state);
}
BENCHMARK(BM_SquareMetreSmallCircles)->Args({5, 8})->Args({0, 64})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
