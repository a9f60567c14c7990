// Rhinestones runs a macro can ask for beyond any layout: 0.1 mm stones with
// a 0.05 mm gap and no stone limit on a 600 mm area, in even rows (600 x
// 300 mm, about as many lattice places as the even rows take on) and in rows
// until the shape is full (600 x 600 mm); a run ends at the stone limit. peak_MB is
// the process's peak resident size so far: run one benchmark alone
// (--benchmark_filter) for its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "host/fill/rst_exports.h"

namespace {

// range(0): the mode; range(1), range(2): the rectangle's sides in mm.
void BM_StonesAsManyAsAsked(benchmark::State& state) {
    const double w = static_cast<double>(state.range(1));
    const double h = static_cast<double>(state.range(2));
    int placed = 0;
    for (auto _ : state) {
        RST_Begin();
        const double area[] = {0, 0, w, 0, w, h, 0, h};
        RST_AddRing(area, 4);
        RST_SetStone(0.1, 0.05, 0.05, 0);
        RST_SetLayout(static_cast<unsigned>(state.range(0)), 1, 1, 0, 1, 2147483647);
        placed = RST_Run();
        benchmark::DoNotOptimize(placed);
        RST_End();
    }
    state.counters["stones"] = placed;
    state.counters["rows"] = RST_Rows();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}
BENCHMARK(BM_StonesAsManyAsAsked)
    ->Args({RST_MODE_EVEN_ROWS, 600, 300})
    ->Args({RST_MODE_UNTIL_FULL, 600, 600})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
