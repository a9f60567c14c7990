// Decodes per second of both engines on the strip instances and on the
// multi-sheet job: the first decode of a fresh job (oriented shapes, no-fit
// polygons or grid variants built on the way), the same order decoded again
// with everything cached, and improvement tries at a fixed seed. Built
// natively and for Windows, so that the same table comes from Wine.
//   decode_bench [--instances DIR] [--only NAME] [--reps N] [--engine polygon|raster]
//                [--workers 1|2]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/decoder.h"
#include "engine/job.h"
#include "engine/orient.h"
#include "engine/raster.h"
#include "engine/run.h"
#include "tests/support/strip_jobs.h"

namespace {

// Improvement tries timed per row, of either engine; the same at every run,
// so the work is too. The multi-sheet job's decodes take far longer.
constexpr int kStripTries = 6;
constexpr int kSheetsTries = 3;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds of one call.
double Time(const std::function<void()>& f) {
    const double t0 = Now();
    f();
    return Now() - t0;
}

// Every part, largest first, as a run orders them.
std::vector<int> SizeOrder(const qne::NestJob& job) {
    std::vector<int> order(job.parts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return job.parts[static_cast<size_t>(a)].sizeKey > job.parts[static_cast<size_t>(b)].sizeKey;
    });
    return order;
}

struct Figures {
    double first = 1e300;  // seconds, best of the repetitions
    double warm = 1e300;
    double tries = 1e300;  // seconds for all the tries
};

using SetUp = std::function<void(qne::NestJob&)>;

// Through the run driver, as a run decodes: with compaction off, a run
// without improvement is its first decode. The tries are timed on their
// own, as a run makes them after its first decode (the same parallel-step
// scope, orders and generator), rather than as a run with tries less a
// separate decode: that difference carries the noise of both.
Figures PolygonFigures(const SetUp& setUp, int tries, int reps) {
    Figures f;
    for (int r = 0; r < reps; ++r) {
        qne::NestJob* job = qne::NestJobInit();
        setUp(*job);
        job->options.compaction = 0;
        job->options.seconds = 1e6;
        f.first = std::min(f.first, Time([&] { qne::RunSearch(*job, qne::RunMode::Fresh); }));
        f.warm = std::min(f.warm, Time([&] { qne::RunSearch(*job, qne::RunMode::Fresh); }));
        {
            const qne::ParallelStepScope steps;
            job->rng.seed(static_cast<uint32_t>(job->options.seed));
            const std::vector<int> order = SizeOrder(*job);
            qne::DecodeOrder(*job, order, {}, 0);
            f.tries = std::min(f.tries, Time([&] {
                                   for (int k = 0; k < tries; ++k)
                                       qne::DecodeOrder(*job, qne::MutateOrder(*job, order), {}, 0);
                               }));
        }
        qne::NestJobFree(job);
    }
    return f;
}

Figures RasterFigures(const SetUp& setUp, int tries, int reps) {
    Figures f;
    for (int r = 0; r < reps; ++r) {
        qne::NestJob* job = qne::NestJobInit();
        job->rasterMode = 1;
        setUp(*job);
        const std::vector<int> order = SizeOrder(*job);
        qne::RasterContext ctx;
        f.first = std::min(f.first, Time([&] {
                               qne::BuildRasterContext(*job, ctx, order, {}, 0);
                               qne::RasterPass(*job, order, ctx, {}, job->options, 0, nullptr, false);
                           }));
        f.warm = std::min(f.warm, Time([&] {
                              qne::RasterPass(*job, order, ctx, {}, job->options, 0, nullptr, false);
                          }));
        // As a worker runs its tries: its own generator, the strategy by try.
        qne::SetWorkerThread(true);
        std::mt19937 generator(static_cast<uint32_t>(job->options.seed));
        f.tries = std::min(f.tries, Time([&] {
                               for (int k = 1; k <= tries; ++k) {
                                   qne::EngineOptions o = job->options;
                                   o.tryStrategy = static_cast<qne::TryStrategy>(k % 3);
                                   qne::RasterPass(*job, qne::PerturbOrder(*job, order, generator),
                                                   ctx, {}, o, 0, nullptr, false);
                               }
                           }));
        qne::SetWorkerThread(false);
        qne::NestJobFree(job);
    }
    return f;
}

// Which engines run; a profile of one wants the other out of the way.
bool g_polygon = true;
bool g_raster = true;

// Rate of n runs that took s seconds in all, to three figures at least, or
// a dash for an engine left out.
std::string Rate(double n, double s) {
    if (!(s < 1e299)) return "-";
    const double r = n / s;
    char buf[32];
    std::snprintf(buf, sizeof buf, r >= 100 ? "%.0f" : r >= 10 ? "%.1f" : r >= 1 ? "%.2f" : "%.3f",
                  r);
    return buf;
}

void Row(const std::string& name, size_t parts, const SetUp& setUp, int tries, int reps) {
    const Figures p = g_polygon ? PolygonFigures(setUp, tries, reps) : Figures{};
    const Figures r = g_raster ? RasterFigures(setUp, tries, reps) : Figures{};
    std::printf("%-9s | %5zu | %8s | %8s | %8s | %8s | %8s | %8s\n", name.c_str(), parts,
                Rate(1, p.first).c_str(), Rate(1, p.warm).c_str(), Rate(tries, p.tries).c_str(),
                Rate(1, r.first).c_str(), Rate(1, r.warm).c_str(), Rate(tries, r.tries).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = std::filesystem::path(QK_SOURCE_DIR) / "bench" / "strip";
    std::string only;
    int reps = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--instances")) dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
        else if (!std::strcmp(argv[i], "--reps")) reps = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--workers")) qne::ForceNfpWorkerCount(std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--engine")) {
            g_polygon = !std::strcmp(argv[i + 1], "polygon");
            g_raster = !std::strcmp(argv[i + 1], "raster");
        }
    }
    std::printf("decodes per second, best of %d: the first decode of a fresh job, the same order\n"
                "again with everything cached, and improvement tries at a fixed seed (%d, or %d\n"
                "on the multi-sheet job); the polygon engine on %d thread(s), the raster passes\n"
                "on one worker\n\n",
                reps, kStripTries, kSheetsTries, qne::NfpWorkerCount());
    std::printf("%-9s | %5s | %-30s | %s\n", "", "", "polygon engine", "raster engine");
    std::printf("%-9s | %5s | %8s | %8s | %8s | %8s | %8s | %8s\n", "instance", "parts", "first",
                "warm", "tries", "first", "warm", "tries");
    std::printf("----------+-------+----------+----------+----------+----------+----------+---------\n");
    int rows = 0;
    for (const qktest::StripInstance& inst : qktest::LoadStripInstances(dir)) {
        if (!only.empty() && inst.name != only) continue;
        const SetUp setUp = [&](qne::NestJob& job) { qktest::SetUpStripJob(job, inst); };
        Row(inst.name, qktest::StripRings(inst).size(), setUp, kStripTries, reps);
        ++rows;
    }
    if (only.empty() || only == "sheets") {
        const SetUp setUp = [](qne::NestJob& job) { qktest::SetUpSheetsJob(job); };
        Row("sheets", 200, setUp, kSheetsTries, reps);
        ++rows;
    }
    if (rows == 0) {
        std::fprintf(stderr, "no instance found in %s\n", dir.string().c_str());
        return 1;
    }
    return 0;
}
