// Small helpers shared by the engine tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/geometry.h"
#include "engine/job.h"

namespace qnetest {

using qne::Ring;
using qne::Vertex;

inline Ring Rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A ring's vertices at full precision, for failure messages.
inline std::string Describe(const Ring& r) {
    std::string s = "{";
    char buf[96];
    for (const Vertex& v : r) {
        std::snprintf(buf, sizeof buf, " (%.17g, %.17g)", v.x, v.y);
        s += buf;
    }
    return s + " }";
}

inline Ring Reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

// Regular n-gon, counter-clockwise.
inline Ring RegularPolygon(int n, double radius, double cx = 0, double cy = 0, double phase = 0) {
    Ring r;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2 * 3.14159265358979323846 * i / n;
        r.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return r;
}

// A hash of every placement and the fitness, to the bit: builds that must
// agree on a layout compare this one number.
inline uint64_t LayoutFingerprint(const qne::NestJob& job) {
    const auto mix = [](uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; };
    const auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    uint64_t h = 0xcbf29ce484222325ull;
    for (const qne::PartPlacement& p : job.placements) {
        h = mix(h, bits(p.x));
        h = mix(h, bits(p.y));
        h = mix(h, bits(p.angle));
        h = mix(h, static_cast<uint64_t>(p.mirrored * 7 + p.sheet * 131 + p.placed));
    }
    return mix(h, bits(job.bestFitness));
}

// Owns a fresh job for one test.
struct ScopedJob {
    qne::NestJob* job = qne::NestJobInit();
    ScopedJob() = default;
    ScopedJob(double w, double h, double margin = 0, double gap = 0) {
        job->sheetW = w;
        job->sheetH = h;
        job->margin = margin;
        job->gap = gap;
    }
    ~ScopedJob() { qne::NestJobFree(job); }
    ScopedJob(const ScopedJob&) = delete;
    ScopedJob& operator=(const ScopedJob&) = delete;
    qne::NestJob& operator*() { return *job; }
    qne::NestJob* operator->() { return job; }
};

}  // namespace qnetest
