// Strip packing on the public instances in shared/bench/strip: every copy of
// every item placed in a strip of fixed height, as short as possible.
// Reports density = item area / (strip height x used length).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json_lite.h"
#include "job.h"
#include "run.h"
#include "shapes.h"

namespace {

struct StripItem {
    qne::Ring ring;
    int demand = 1;
    std::vector<double> orientations;
};

struct StripInstance {
    std::string name;
    double height = 0;
    std::vector<StripItem> items;
};

// Reads the whole file and parses it as JSON, taking strip_height and, for each item, its demand,
// allowed_orientations and the points in shape.data. Points that are not two-number pairs are
// skipped, and duplicate points are removed. Returns false when parsing fails, the height is not
// positive or there are no items.
bool LoadInstance(const std::filesystem::path& path, StripInstance& out) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    jsonlite::Value root;
    if (!jsonlite::Parser(text).Parse(root)) return false;
    out.name = path.stem().string();
    out.height = root["strip_height"].number;
    for (const jsonlite::Value& it : root["items"].items) {
        StripItem item;
        item.demand = static_cast<int>(it["demand"].number);
        for (const jsonlite::Value& o : it["allowed_orientations"].items)
            item.orientations.push_back(o.number);
        for (const jsonlite::Value& p : it["shape"]["data"].items)
            if (p.items.size() == 2) item.ring.push_back({p.items[0].number, p.items[1].number});
        qne::RemoveDuplicatePoints(item.ring);
        out.items.push_back(std::move(item));
    }
    return out.height > 0 && !out.items.empty();
}

// Maps the number of allowed orientations to a rotation mode: one gives 1, two give 3, and any
// other count, including none, gives 7.
int RotationModeFor(const std::vector<double>& o) {
    if (o.size() == 1) return 1;
    if (o.size() == 2) return 3;
    return 7;
}

struct StripResult {
    double density = 0;
    double length = 0;
    int placed = 0;
    int total = 0;
};

// The sheet width is the sum, over items, of demand times the longer side of the item's box, plus
// 1, so every copy fits laid end to end. Only the first item's orientations choose the rotation
// mode.
StripResult NestStrip(const StripInstance& inst, int improve, double seconds) {
    qne::NestJob* job = qne::NestJobInit();
    double longSide = 0, area = 0;
    for (const StripItem& it : inst.items) {
        const qne::Box b = qne::BoundingBox(it.ring);
        longSide += it.demand * std::max(b.maxX - b.minX, b.maxY - b.minY);
    }
    job->sheetW = longSide + 1;
    job->sheetH = inst.height;
    job->options.fillAxis = 1;
    job->options.rotationMode = RotationModeFor(inst.items.front().orientations);
    job->options.improve = improve;
    job->options.seconds = seconds;
    job->options.tries = 1000;
    StripResult r;
    for (const StripItem& it : inst.items)
        for (int c = 0; c < it.demand; ++c) {
            // Only copies the job accepts add to the area, but every copy counts toward total, so
            // rejected copies show up as unplaced.
            if (qne::AddPartInstance(*job, r.total, {it.ring}) >= 0) area += std::fabs(qne::SignedArea(it.ring));
            ++r.total;
        }
    r.placed = qne::RunSearch(*job, 0);
    // The used length is the furthest right edge, x + w, of any placed item on any sheet.
    for (const qne::SheetLayout& s : job->sheets)
        for (const qne::PlacedItem& it : s.items) r.length = std::max(r.length, it.x + it.w);
    // For example, an area of 400 in a strip of height 10 and used length 50 gives a density of
    // 0.8. It is 0 when nothing is placed.
    r.density = r.length > 0 ? area / (inst.height * r.length) : 0;
    qne::NestJobFree(job);
    return r;
}

// Reports the results of the last run only.
void RunStrip(benchmark::State& state, const StripInstance& inst, int improve, double seconds) {
    StripResult r;
    for (auto _ : state) r = NestStrip(inst, improve, seconds);
    state.counters["density%"] = r.density * 100;
    state.counters["length"] = r.length;
    state.counters["unplaced"] = r.total - r.placed;
}

// QK_STRIP_DIR overrides the compiled-in QK_SOURCE_DIR/bench/strip.
std::filesystem::path StripDir() {
    if (const char* env = std::getenv("QK_STRIP_DIR")) return env;
    return std::filesystem::path(QK_SOURCE_DIR) / "bench" / "strip";
}

// Registers benchmarks during static initialisation. The error_code makes a missing directory give
// no files instead of throwing. The files are sorted so the benchmarks keep a stable order, and
// files that fail to load are skipped. Each instance gets a first-fit run (improve 0, 0.25 s) and
// an improving run (improve 1, 5 s), each with one iteration. Each lambda holds its own copy of
// the instance, so the copy outlives the loop.
const bool registered = [] {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(StripDir(), ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        StripInstance inst;
        if (!LoadInstance(f, inst)) continue;
        benchmark::RegisterBenchmark(("Strip/first/" + inst.name).c_str(),
                                     [inst](benchmark::State& s) { RunStrip(s, inst, 0, 0.25); })
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("Strip/improve5s/" + inst.name).c_str(),
                                     [inst](benchmark::State& s) { RunStrip(s, inst, 1, 5.0); })
            ->Unit(benchmark::kSecond)
            ->Iterations(1);
    }
    return true;
}();

}  // namespace
