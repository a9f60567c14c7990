// Path Clinic's checks on large drawings: crossings, duplicate copies and the
// overlap engine, on a spread drawing and on a clustered one (most shapes
// small and packed into one corner), at 5,000 and 10,000 shapes. Both
// drawings keep their density as they grow, so time should grow about
// linearly with the shape count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "host/clinic/check_engine.h"
#include "host/clinic/overlap_engine.h"
#include "host/clinic/pc_exports.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct DrawnShape {
    std::vector<double> xy;
    std::vector<int> counts;
    std::vector<int> closed;
};

// One outline: a wobbly ring, or an open wave; every point count from a short
// list, so duplicate buckets are large.
void AddOutline(DrawnShape& s, std::mt19937& rng, double cx, double cy, double size, bool open) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    static const int kCounts[] = {48, 64, 96, 128, 160};
    const int n = kCounts[static_cast<size_t>(unit(rng) * 5)];
    const double lobes = 3 + std::floor(unit(rng) * 5), depth = 0.1 + 0.2 * unit(rng), phase = kTwoPi * unit(rng);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / n;
        if (open) {
            s.xy.push_back(cx - size / 2 + size * t);
            s.xy.push_back(cy + size * depth * std::sin(lobes * kTwoPi * t + phase));
        } else {
            const double r = size / 2 * (1 - depth + depth * std::cos(lobes * kTwoPi * t + phase));
            s.xy.push_back(cx + r * std::cos(kTwoPi * t));
            s.xy.push_back(cy + r * std::sin(kTwoPi * t));
        }
    }
    s.counts.push_back(n);
    s.closed.push_back(open ? 0 : 1);
}

// Free places on a square grid of the given pitch, in random order.
std::vector<std::pair<double, double>> Slots(std::mt19937& rng, int count, double pitch, double x0) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    std::vector<std::pair<double, double>> slots;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) slots.push_back({x0 + pitch * (c + 0.5), pitch * (r + 0.5)});
    std::shuffle(slots.begin(), slots.end(), rng);
    return slots;
}

std::vector<DrawnShape> MakeDrawing(int count, bool clustered) {
    std::mt19937 rng(static_cast<unsigned>(count * 2 + (clustered ? 1 : 0)));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Spread shapes sit about 20 mm wide on a 30 mm pitch. Clustered, four in
    // five are 4 mm wide on a 5 mm pitch packed into one corner (a thirtieth
    // of the drawing's area), the rest on a 60 mm pitch beside them.
    const int packedCount = clustered ? count * 4 / 5 : 0;
    const auto packedSlots = Slots(rng, packedCount, 5.0, 0.0);
    const double pitch = clustered ? 60.0 : 30.0;
    const double left = clustered ? -pitch * std::ceil(std::sqrt(count / 5.0)) : 0.0;
    const auto spreadSlots = Slots(rng, count - packedCount, pitch, left);
    size_t nextPacked = 0, nextSpread = 0;
    std::vector<DrawnShape> shapes;
    shapes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double roll = unit(rng);
        const bool packed = clustered && nextPacked < packedSlots.size() &&
                            (nextSpread >= spreadSlots.size() || unit(rng) < 0.8);
        if (roll < 0.07 && !shapes.empty()) {
            // A copy of an earlier shape: mostly in place, some moved a few
            // millimetres so that it crosses the original.
            DrawnShape copy = shapes[static_cast<size_t>(unit(rng) * shapes.size())];
            if (roll < 0.015) {
                const double dx = 0.8 + 2 * unit(rng), dy = 0.5;
                for (size_t k = 0; k < copy.xy.size(); k += 2) {
                    copy.xy[k] += dx;
                    copy.xy[k + 1] += dy;
                }
            }
            shapes.push_back(std::move(copy));
            continue;
        }
        const auto& slot = packed ? packedSlots[nextPacked++] : spreadSlots[nextSpread++];
        const double size = (packed ? 4.0 : 20.0) * (0.6 + 0.4 * unit(rng));
        DrawnShape s;
        const double kind = unit(rng);
        AddOutline(s, rng, slot.first, slot.second, size, kind < 0.15);
        if (kind > 0.8) AddOutline(s, rng, slot.first, slot.second, size * 0.4, false);  // a hole
        shapes.push_back(std::move(s));
    }
    return shapes;
}

const std::vector<DrawnShape>& Drawing(int count, bool clustered) {
    static std::map<std::pair<int, bool>, std::vector<DrawnShape>> cache;
    auto it = cache.find({count, clustered});
    if (it == cache.end()) it = cache.emplace(std::make_pair(count, clustered), MakeDrawing(count, clustered)).first;
    return it->second;
}

size_t LoadCheckEngine(const std::vector<DrawnShape>& shapes) {
    PC_Begin(0.05);
    size_t points = 0;
    for (size_t i = 0; i < shapes.size(); ++i) {
        const DrawnShape& s = shapes[i];
        PC_AddShape(static_cast<int>(i), s.xy.data(), s.counts.data(), s.closed.data(),
                    static_cast<int>(s.counts.size()));
        points += s.xy.size() / 2;
    }
    return points;
}

void BM_ClinicCrossings(benchmark::State& state) {
    const auto& shapes = Drawing(static_cast<int>(state.range(0)), state.range(1) != 0);
    LoadCheckEngine(shapes);
    int hits = 0;
    for (auto _ : state) {
        hits = PC_FindIntersections(1, 1, 0.01);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["edges"] = PC_SegCount();
    state.counters["hits"] = hits;
    state.counters["overflow"] = PC_Overflowed();
    PC_End();
}

void BM_ClinicDuplicates(benchmark::State& state) {
    const auto& shapes = Drawing(static_cast<int>(state.range(0)), state.range(1) != 0);
    const size_t points = LoadCheckEngine(shapes);
    int anywhere = 0, inPlace = 0;
    for (auto _ : state) {
        anywhere = PC_FindDuplicates(0, 0.0);
        inPlace = PC_FindDuplicates(1, 0.0);
        benchmark::DoNotOptimize(anywhere + inPlace);
    }
    state.counters["points"] = static_cast<double>(points);
    state.counters["groups"] = anywhere;
    state.counters["groupsInPlace"] = inPlace;
    PC_End();
}

void BM_ClinicOverlap(benchmark::State& state) {
    const auto& shapes = Drawing(static_cast<int>(state.range(0)), state.range(1) != 0);
    PC_OvBegin();
    for (size_t i = 0; i < shapes.size(); ++i) {
        const DrawnShape& s = shapes[i];
        size_t at = 0;
        for (size_t k = 0; k < s.counts.size(); ++k) {
            PC_OvAddPath(static_cast<int>(i), s.xy.data() + 2 * at, s.counts[k], s.closed[k], 1, 0.0);
            at += static_cast<size_t>(s.counts[k]);
        }
    }
    int dead = 0;
    for (auto _ : state) {
        dead = PC_OvRun(0.01);
        benchmark::DoNotOptimize(dead);
    }
    state.counters["paths"] = PC_OvPathCount();
    state.counters["dead"] = dead;
    state.counters["partial"] = PC_OvPartial();
    PC_OvEnd();
}

void DrawingSizes(benchmark::internal::Benchmark* b) {
    for (int clustered = 0; clustered <= 1; ++clustered)
        for (int count : {5000, 10000}) b->Args({count, clustered});
    b->ArgNames({"shapes", "clustered"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ClinicCrossings)->Apply(DrawingSizes);
BENCHMARK(BM_ClinicDuplicates)->Apply(DrawingSizes);
BENCHMARK(BM_ClinicOverlap)->Apply(DrawingSizes);

}  // namespace
