// Shapes and layout fixtures for the Rhinestones tests. The shapes are built
// from basic operations and the engine's portable trigonometry, so a fixture
// has the same points on every platform; the brute-force references are the
// tests' own (tests/support).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/fill/rhinestone.h"
#include "tests/support/digest.h"
#include "tests/support/geometry.h"

namespace rsttest {

using qkfill::Vertex;
using qkfill::Ring;

constexpr double kPi = 3.14159265358979323846;

using Rng = qktest::TestRng;

inline void SinCos(double a, double& s, double& c) { qkfill::stonemath::SinCos(a, s, c); }

using qktest::RandomStar;
using qktest::Rect;
using qktest::Reversed;

inline Ring Circle(double cx, double cy, double r, int n, double phase = 0.0) {
    Ring ring;
    for (int i = 0; i < n; ++i) {
        double s = 0.0, c = 0.0;
        SinCos(phase + 2.0 * kPi * i / n, s, c);
        ring.push_back({cx + r * c, cy + r * s});
    }
    return ring;
}

// Radius wobbling between r - a and r + a, `lobes` times round.
inline Ring Flower(double cx, double cy, double r, double a, int lobes, int n) {
    Ring ring;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * i / n;
        double s = 0.0, c = 0.0, sl = 0.0, cl = 0.0;
        SinCos(t, s, c);
        SinCos(lobes * t, sl, cl);
        const double rad = r + a * sl;
        ring.push_back({cx + rad * c, cy + rad * s});
    }
    return ring;
}

// A staircase-like rectilinear ring: random heights over random widths.
inline Ring RandomSkyline(Rng& rng, int steps, double w, double hLo, double hHi) {
    Ring ring{{0.0, 0.0}};
    double x = 0.0;
    for (int i = 0; i < steps; ++i) {
        const double h = std::round(rng.Uniform(hLo, hHi));
        ring.push_back({x, h});
        x += std::round(rng.Uniform(w * 0.5, w * 1.5));
        ring.push_back({x, h});
    }
    ring.push_back({x, 0.0});
    return ring;
}

inline Ring Rotated(const Ring& r, double deg, double cx, double cy) {
    double s = 0.0, c = 0.0;
    SinCos(deg * kPi / 180.0, s, c);
    Ring out;
    for (const Vertex& p : r) {
        const double dx = p.x - cx, dy = p.y - cy;
        out.push_back({cx + dx * c - dy * s, cy + dx * s + dy * c});
    }
    return out;
}

// Hands every ring to the engine as flat x, y pairs; how many it refused.
inline int AddStoneRings(qkfill::RhinestoneEngine& e, const std::vector<Ring>& rings) {
    int refused = 0;
    for (const Ring& r : rings) {
        const std::vector<double> xy = qktest::Flat(r);
        if (qkfill::AddStoneRing(e, xy.data(), static_cast<int32_t>(r.size())) < 0) ++refused;
    }
    return refused;
}

// ---- brute-force references -------------------------------------------------------

using qktest::BruteInside;
using qktest::BruteNearest;

struct Stone {
    double x, y, cut, angle;
    int row;
};

inline double MinPairDistance(const std::vector<Stone>& s) {
    double best = INFINITY;
    for (std::size_t i = 0; i < s.size(); ++i) {
        for (std::size_t j = i + 1; j < s.size(); ++j) {
            best = std::fmin(best, std::hypot(s[i].x - s[j].x, s[i].y - s[j].y));
        }
    }
    return best;
}

// ---- layouts through the exports ------------------------------------------------------

// The RST_* entry points, either linked or looked up in the DLL.
struct RstApi {
    int (*Begin)();
    void (*End)();
    int (*AddRing)(const double*, int);
    int (*SetStone)(double, double, double, double);
    int (*SetLayout)(unsigned, int, int, double, int, int);
    int (*Run)();
    int (*Count)();
    int (*Get)(int, double*, double*, double*, int*, double*);
    int (*Rows)();
    int (*RowCount)(int);
    int (*Rejected)();
    double (*AutoPitch)();
    double (*AutoPitchMax)();
    double (*AutoAngle)();
};

inline RstApi LinkedApi() {
    return RstApi{RST_Begin, RST_End,  RST_AddRing,  RST_SetStone, RST_SetLayout, RST_Run,          RST_Count,
                  RST_Get,   RST_Rows, RST_RowCount, RST_Rejected, RST_AutoPitch, RST_AutoPitchMax, RST_AutoAngle};
}

struct LayoutPlan {
    const char* name;
    int shape;  // index into FixtureRings
    double diameter, gap, rowGap, hole;
    unsigned mode;
    int rows, keepInside;
    double edgePad;
    int stagger, maxStones;
};

struct Layout {
    int result = 0;
    std::vector<Stone> stones;
    std::vector<int> perRow;
    int rejected = 0;
    double pitchMin = 0, pitchMax = 0, angle = 0;
};

inline Layout RunLayout(const RstApi& api, const std::vector<Ring>& rings, const LayoutPlan& s) {
    Layout out;
    api.Begin();
    for (const Ring& r : rings) qktest::AddFlatRing(api.AddRing, r);
    api.SetStone(s.diameter, s.gap, s.rowGap, s.hole);
    api.SetLayout(s.mode, s.rows, s.keepInside, s.edgePad, s.stagger, s.maxStones);
    out.result = api.Run();
    const int n = api.Count();
    for (int i = 0; i < n; ++i) {
        Stone st{};
        api.Get(i, &st.x, &st.y, &st.cut, &st.row, &st.angle);
        out.stones.push_back(st);
    }
    for (int i = 0; i < api.Rows(); ++i) {
        out.perRow.push_back(api.RowCount(i));
    }
    out.rejected = api.Rejected();
    out.pitchMin = api.AutoPitch();
    out.pitchMax = api.AutoPitchMax();
    out.angle = api.AutoAngle();
    api.End();
    return out;
}

// FNV-1a over the bits of every stone, the row counts and the rejected count,
// from the basis the golden layouts were pinned with.
inline uint64_t Digest(const Layout& l) {
    qktest::Fnv1a h(1469598103934665603ULL);
    for (const Stone& s : l.stones) {
        h.Add(s.x);
        h.Add(s.y);
        h.Add(s.cut);
        h.Add(s.angle);
        h.Add(int32_t{s.row});
    }
    for (const int c : l.perRow) h.Add(int32_t{c});
    h.Add(int32_t{l.rejected});
    return h.value();
}

// Shapes of the cross-platform fixtures.
inline std::vector<Ring> FixtureRings(int shape) {
    switch (shape) {
        case 0:
            return {Rect(0, 0, 100, 100)};
        case 1:
            return {Flower(0, 0, 60, 8, 7, 900), Reversed(Circle(5, -3, 18, 240))};
        case 2: {
            Rng rng(77);
            return {rsttest::RandomStar(rng, 60, 20, 10, 25, 45)};
        }
        case 3:
            return {Rotated({{0, 0}, {40, 0}, {40, 12}, {12, 12}, {12, 50}, {0, 50}}, 17.0, 0, 0)};
        default:
            return {Circle(0, 0, 30, 400)};
    }
}

// Layouts whose digests must agree on every platform; the modes 0-2
// bit for bit, mode 3 (more trigonometry) within a small tolerance.
struct GoldenLayout {
    LayoutPlan plan;
    int count;
    uint64_t digest;    // modes 0-2
    double sumX, sumY;  // mode 3
};

inline const std::vector<GoldenLayout>& GoldenLayouts() {
    static const std::vector<GoldenLayout> layouts = {
        {{"square, two rows", 0, 3, 0.5, 0.5, 0, 1, 2, 1, 0, 1, 0},
         206,
         0x635a51d2b786318fULL,
         10294.925778834062,
         10302.264705882353},
        {{"flower with a hole, until full", 1, 2.2, 0.3, 0.4, 0, 2, 1, 1, 0, 1, 0},
         1485,
         0x51915068741c6190ULL,
         -800.7371734413947,
         449.18437702130154},
        {{"star, on the outline", 2, 2.5, 0.5, 0.5, 1.5, 0, 1, 0, 0.7, 0, 0},
         85,
         0xa67dc66586646a86ULL,
         1939.352464895517,
         704.55993323299651},
        {{"square, hole, no stagger", 0, 3, 0.2, 0.8, 2, 2, 1, 1, 0.4, 0, 0},
         764,
         0xbcbf0fbd4a05cec6ULL,
         38157.159344327214,
         38208.977302586689},
        {{"turned L, even rows", 3, 2.5, 0.5, 0.5, 0, 3, 1, 1, 0, 0, 0},
         92,
         0x9833f4746bb92902ULL,
         666.07828320220847,
         1953.0828760312236},
        {{"circle, even rows", 4, 2.0, 0.5, 0.5, 0, 3, 1, 1, 0.3, 0, 0}, 293, 0x5ac4b561c47d3efeULL, 0, 0},
        {{"flower with a hole, even rows", 1, 3.0, 0.5, 0.5, 0, 3, 1, 1, 0, 0, 0},
         474,
         0x6670c60c1d5f44b3ULL,
         -283.5,
         171.22430845886291},
    };
    return layouts;
}

}  // namespace rsttest
