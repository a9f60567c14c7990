// Random Circles fills: a 300 mm outline with holes at the panel's default
// sizes; a square metre of 1-2 mm circles, once with the default gap and
// tries and once with no gap and 64 tries, which runs into the item cap;
// and a 100 mm square at equal and at widely mixed sizes, whose time per
// placed circle should stay within a small factor of the equal sizes';
// and the fills a macro can ask for beyond any layout: 0.01 mm circles with
// no count limit, and a rectangle far from the origin, whose time should
// not grow with the distance. Also the fill area of a picked group of 2,000
// overlapping rings with holes, built as the union of its members, and of
// a lattice of crossing strips, upright and turned.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "host/fill/area_union.h"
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
    // Run time per placed circle (shown with its time unit).
    state.counters["per_circle"] =
        benchmark::Counter(placed, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

// range(0), range(1): smallest and largest size in tenths of a millimetre,
// in two steps, as the panel's defaults otherwise leave them.
void BM_SquareSizeRange(benchmark::State& state) {
    RCF_Begin();
    const double square[] = {0, 0, 100, 0, 100, 100, 0, 100};
    RCF_AddRing(square, 4);
    RCF_SetSizes(static_cast<double>(state.range(0)) / 10, static_cast<double>(state.range(1)) / 10, 2);
    RunAndReport(state);
}
BENCHMARK(BM_SquareSizeRange)->Args({1, 1})->Args({5, 200})->Args({1, 1000})->Unit(benchmark::kMillisecond);

void BM_FineCirclesAsManyAsAsked(benchmark::State& state) {
    RCF_Begin();
    const double plate[] = {0, 0, 70, 0, 70, 50, 0, 50};
    RCF_AddRing(plate, 4);
    RCF_SetSizes(0.01, 0.01, 1);
    RCF_SetOptions(0, 0, 1, 1, 0, 8, 7, 2147483647);
    RunAndReport(state);
}
BENCHMARK(BM_FineCirclesAsManyAsAsked)->Unit(benchmark::kMillisecond)->Iterations(1);

// range(0): the power of ten the 150 x 200 mm rectangle is moved by in x and
// y (0: not moved).
void BM_RectangleFarOut(benchmark::State& state) {
    const double d = state.range(0) == 0 ? 0.0 : std::pow(10.0, static_cast<double>(state.range(0)));
    RCF_Begin();
    const double rect[] = {d, d, d + 150, d, d + 150, d + 200, d, d + 200};
    RCF_AddRing(rect, 4);
    RCF_SetSizes(0.1, 0.1, 1);
    RCF_SetOptions(0, 0, 1, 1, 0, 8, 7, 150000);
    RunAndReport(state);
}
BENCHMARK(BM_RectangleFarOut)->Arg(0)->Arg(6)->Arg(12)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1);

// Times the union of the members, counting its rings.
void RunUnion(benchmark::State& state, const std::vector<qkfill::AreaRings>& members) {
    std::size_t rings = 0;
    for (auto _ : state) {
        const auto u = qkfill::UnionOfAreas(members);
        rings = u ? u->size() : 0;
        benchmark::DoNotOptimize(u);
    }
    state.counters["rings"] = static_cast<double>(rings);
}

// Rings of 32 points (radius 3, hole 1.2) on a 40-wide grid at a 5 mm
// pitch, each overlapping its neighbours; every tenth is a copy of the one
// before, turned by a hair about its centre.
void BM_GroupUnion2000(benchmark::State& state) {
    std::vector<qkfill::AreaRings> members;
    for (int k = 0; k < 2000; ++k) {
        const int place = k % 10 == 9 ? k - 1 : k;
        const double cx = 5.0 * (place % 40), cy = 5.0 * (place / 40);
        const double turn = k % 10 == 9 ? 1e-7 : 0.0;
        qkfill::AreaRings m(2);
        for (int i = 0; i < 32; ++i) {
            const double a = kTwoPi * i / 32 + turn;
            m[0].push_back({cx + 3 * std::cos(a), cy + 3 * std::sin(a)});
            m[1].push_back({cx + 1.2 * std::cos(-a), cy + 1.2 * std::sin(-a)});
        }
        members.push_back(std::move(m));
    }
    RunUnion(state, members);
}
BENCHMARK(BM_GroupUnion2000)->Unit(benchmark::kMillisecond);

// A lattice of `count` strips 600 mm long and 1 mm wide, half across and
// half along at `pitch`, each crossing every strip of the other kind, turned
// by `degrees`. Turned, every strip's box covers most of the group.
std::vector<qkfill::AreaRings> StripLattice(int count, double pitch, double degrees) {
    const double turn = degrees * kTwoPi / 360;
    const double c = std::cos(turn), s = std::sin(turn);
    std::vector<qkfill::AreaRings> members;
    for (int k = 0; k < count; ++k) {
        const double at = pitch * (k / 2);
        const double corners[4][2] = {{0, at}, {600, at}, {600, at + 1}, {0, at + 1}};
        qkfill::AreaRings m(1);
        for (const auto& p : corners) {
            const double x = k % 2 == 0 ? p[0] : p[1], y = k % 2 == 0 ? p[1] : p[0];
            m[0].push_back({c * x - s * y, s * x + c * y});
        }
        members.push_back(std::move(m));
    }
    return members;
}

// range(0): the turn in degrees; 200 strips each way at a 3 mm pitch.
void BM_StripLattice400(benchmark::State& state) {
    RunUnion(state, StripLattice(400, 3.0, static_cast<double>(state.range(0))));
}
BENCHMARK(BM_StripLattice400)->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond);

// range(0): the turn in degrees; 500 strips each way at a 1.2 mm pitch,
// a million crossings: turned should cost about what upright does.
void BM_StripLattice1000(benchmark::State& state) {
    RunUnion(state, StripLattice(1000, 1.2, static_cast<double>(state.range(0))));
}
BENCHMARK(BM_StripLattice1000)->Arg(0)->Arg(45)->Unit(benchmark::kMillisecond);

}  // namespace
