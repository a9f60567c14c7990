// The public strip-packing instances of bench/strip and the mixed multi-sheet
// job, as the benchmarks and the layout digests nest them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api/qne_api.h"
#include "engine/portable/geometry.h"
#include "engine/job.h"
#include "engine/shapes.h"
#include "tests/support/geometry.h"
#include "tests/support/json_lite.h"

namespace qktest {

// Every strip is scaled to this height (density does not depend on the scale).
constexpr double kStripHeight = 1000.0;

struct StripItem {
    Ring ring;
    int demand = 1;
};

struct StripInstance {
    std::string name;
    double height = 0;
    std::vector<double> orientations;  // of the first item; the sets agree per file
    std::vector<StripItem> items;
};

inline bool LoadStripInstance(const std::filesystem::path& path, StripInstance& out) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    jsonlite::Value root;
    if (!jsonlite::Parser(text).Parse(root)) return false;
    out.name = path.stem().string();
    const double h = root["strip_height"].number;
    if (!(h > 0)) return false;
    const double s = kStripHeight / h;
    out.height = kStripHeight;
    for (const jsonlite::Value& it : root["items"].items) {
        StripItem item;
        item.demand = static_cast<int>(it["demand"].number);
        if (out.orientations.empty())
            for (const jsonlite::Value& o : it["allowed_orientations"].items)
                out.orientations.push_back(o.number);
        for (const jsonlite::Value& p : it["shape"]["data"].items)
            if (p.items.size() == 2)
                item.ring.push_back({p.items[0].number * s, p.items[1].number * s});
        qne::RemoveDuplicatePoints(item.ring);
        if (qne::SignedArea(item.ring) < 0) std::reverse(item.ring.begin(), item.ring.end());
        out.items.push_back(std::move(item));
    }
    return !out.items.empty();
}

// The *.json instances of a folder, sorted by name.
inline std::vector<StripInstance> LoadStripInstances(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<StripInstance> out;
    for (const auto& f : files) {
        StripInstance inst;
        if (LoadStripInstance(f, inst)) out.push_back(std::move(inst));
    }
    return out;
}

// One ring per copy, in item order.
inline std::vector<Ring> StripRings(const StripInstance& inst) {
    std::vector<Ring> rings;
    for (const StripItem& it : inst.items)
        for (int c = 0; c < it.demand; ++c) rings.push_back(it.ring);
    return rings;
}

// The rotation mode (a QNE_ROTATE_ code) for an instance's allowed orientations.
inline int StripRotationMode(const std::vector<double>& o) {
    if (o.size() <= 1) return QNE_ROTATE_NONE;
    if (o.size() == 2) return QNE_ROTATE_0_180;
    return QNE_ROTATE_RIGHT_ANGLES;
}

// A strip long enough for every part laid end to end, so one sheet holds all.
inline double StripLength(const std::vector<Ring>& rings) {
    double longSide = 0;
    for (const Ring& r : rings) {
        const qne::Box b = qne::BoundingBox(r);
        longSide += std::max(b.maxX - b.minX, b.maxY - b.minY);
    }
    return longSide + 1;
}

// A few hundred mixed parts (rectangles, L shapes, many-sided polygons,
// frames, triangles) for 600 x 400 mm sheets.
inline std::vector<std::vector<Ring>> MixedParts(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::vector<Ring>> parts;
    for (int i = 0; i < count; ++i) {
        const double w = 20 + 120 * u(rng), h = 15 + 80 * u(rng);
        switch (i % 5) {
        case 0:
            parts.push_back({Rect(0, 0, w, h)});
            break;
        case 1:
            parts.push_back({LShape(w, h, std::min(w, h) * 0.35)});
            break;
        case 2:
            parts.push_back({RegularPolygon(12 + i % 20, std::min(w, h) / 2)});
            break;
        case 3:
            parts.push_back(Frame(w + 20, h + 20, 8));
            break;
        default: {
            Ring tri{{0, 0}, {w, 0}, {w * u(rng), h}};
            parts.push_back({tri});
        }
        }
    }
    return parts;
}

// The strip as one sheet of the job, as the strip benchmark nests it: no
// margin or gap, filled along x, the instance's orientations.
inline void SetUpStripJob(qne::NestJob& job, const StripInstance& inst) {
    const std::vector<Ring> rings = StripRings(inst);
    job.sheetW = StripLength(rings);
    job.sheetH = inst.height;
    job.margin = 0;
    job.gap = 0;
    job.options.rotationMode = static_cast<qne::RotationMode>(StripRotationMode(inst.orientations));
    job.options.fillAxis = qne::FillAxis::AlongX;
    for (size_t i = 0; i < rings.size(); ++i)
        qne::AddPartInstance(job, static_cast<int>(i), {rings[i]});
}

// The multi-sheet job: 200 mixed parts on 600 x 400 mm sheets, gap 3 mm.
inline void SetUpSheetsJob(qne::NestJob& job) {
    job.sheetW = 600;
    job.sheetH = 400;
    job.margin = 0;
    job.gap = 3;
    const std::vector<std::vector<Ring>> parts = MixedParts(200, 7);
    for (size_t i = 0; i < parts.size(); ++i)
        qne::AddPartInstance(job, static_cast<int>(i), parts[i]);
}

}  // namespace qktest
