// The engine beside Debian's libnest2d on the public strip-packing instances
// and on a multi-sheet job: density, used length, wall time, every layout
// checked by the independent validity check and written as an SVG.
//   strip_compare [--instances DIR] [--out DIR] [--only NAME]
// Instances are scaled so that each strip is 1000 mm high (density does not
// depend on the scale).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <libnest2d/libnest2d.hpp>

#include "engine/api/qne_api.h"
#include "tests/support/layout_check.h"
#include "tests/support/strip_jobs.h"
#include "tools/image.h"

namespace fs = std::filesystem;
using qne::Ring;
using qne::Vertex;

namespace {

using qktest::StripInstance;

// Uses the steady clock, so the result is not disturbed if the system clock is changed while a run
// is being timed.
double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One placed part as polygons in sheet coordinates.
struct Placed {
    // Sheet index of the part. CheckLayout compares parts only when they share a sheet, and
    // WriteSvg uses it to pick the row the part is drawn in.
    int sheet = 0;
    std::vector<Ring> rings;
};

// Both engines report through this struct, so that record and report check and draw their layouts
// the same way. A libnest2d multi-sheet run never sets length, so it stays 0 there.
struct Outcome {
    bool ok = false;       // every part placed
    double length = 0;     // strip: largest x reached
    int sheets = 0;
    double seconds = 0;
    int faults = 0;        // from the validity check
    std::vector<Placed> placed;
};

// The independent check (exact geometry of the test suite): inside the
// sheet, no part deeper than `slack` into another, at least gap apart.
int CheckLayout(const std::vector<Placed>& placed, double sheetW, double sheetH, double gap,
                double slack, std::string* first) {
    int faults = 0;
    // Only the first fault's message is kept for the caller; later faults are only counted.
    const auto fault = [&](const std::string& s) {
        if (faults++ == 0 && first) *first = s;
    };
    // Caches each part's bounding box and deep point once, so the pair loop below does not rebuild
    // them for every pair.
    struct P {
        const Placed* p;
        qne::Box box;
        Vertex deep;
    };
    std::vector<P> ps;
    for (const Placed& p : placed) {
        const qne::Box b = qktest::BoxOf(p.rings);
        // A part may stick out of the sheet by up to slack before it counts as a fault.
        if (b.minX < -slack || b.minY < -slack || b.maxX > sheetW + slack || b.maxY > sheetH + slack)
            fault("part leaves the sheet");
        ps.push_back({&p, b, qktest::DeepPoint(p.rings)});
    }
    for (size_t i = 0; i < ps.size(); ++i)
        for (size_t j = i + 1; j < ps.size(); ++j) {
            const P& a = ps[i];
            const P& b = ps[j];
            if (a.p->sheet != b.p->sheet) continue;
            // Boxes farther apart than gap plus 1 mm cannot overlap or be closer than the gap, so
            // the exact tests are skipped. For example, with gap 3, a.maxX 100 and b.minX 104.5,
            // 104 < 104.5 and the pair is skipped.
            const double reach = gap + 1.0;
            if (a.box.maxX + reach < b.box.minX || b.box.maxX + reach < a.box.minX ||
                a.box.maxY + reach < b.box.minY || b.box.maxY + reach < a.box.minY)
                continue;
            // The larger of the two directed penetrations is used, so the result does not depend
            // on which part of the pair comes first.
            const double depth = std::max(qktest::PenetrationInto(a.p->rings, a.deep, b.p->rings),
                                          qktest::PenetrationInto(b.p->rings, b.deep, a.p->rings));
            if (depth > slack) {
                fault("parts overlap by " + std::to_string(depth));
                // An overlapping pair counts as one fault, not also as a gap fault.
                continue;
            }
            // The distance test runs only when a gap is asked for, and the parts may fall short of
            // the gap by up to slack.
            if (gap > 0 && qktest::RegionDistance(a.p->rings, b.p->rings) < gap - slack)
                fault("parts closer than the gap");
        }
    return faults;
}

// Sheets are stacked top to bottom, each in a row of sheetH plus pad. The y axis is flipped
// because SVG y grows downwards. With sheetH 1000, pad is 20 and rowH is 1020, so a point at y 0
// on sheet 1 is drawn at 1020 + 1000 = 2020.
void WriteSvg(const fs::path& path, const std::vector<Placed>& placed, double sheetW,
              double sheetH, int sheets) {
    std::ofstream f(path);
    const double pad = sheetH * 0.02;
    const double rowH = sheetH + pad;
    f << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='" << -pad << " " << -pad << " "
      << sheetW + 2 * pad << " " << rowH * sheets + pad << "'>\n";
    for (int s = 0; s < sheets; ++s)
        f << "<rect x='0' y='" << s * rowH << "' width='" << sheetW << "' height='" << sheetH
          << "' fill='none' stroke='#444' stroke-width='" << sheetH / 400 << "'/>\n";
    size_t k = 0;
    for (const Placed& p : placed) {
        const qkimg::Rgb c = qkimg::Palette(k++);
        char colour[16];
        // The text "#rrggbb" takes 7 characters plus the terminator, which fits in the 16-byte
        // buffer.
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.r, c.g, c.b);
        // The even-odd fill rule leaves inner rings as holes.
        f << "<path fill-rule='evenodd' fill='" << colour << "' stroke='#333' stroke-width='"
          << sheetH / 1000 << "' d='";
        const double y0 = p.sheet * rowH;
        for (const Ring& r : p.rings) {
            for (size_t i = 0; i < r.size(); ++i)
                f << (i ? "L" : "M") << r[i].x << "," << y0 + sheetH - r[i].y << " ";
            f << "Z ";
        }
        f << "'/>\n";
    }
    f << "</svg>\n";
}

// ---- the engine, through its exported API -------------------------------------

struct EngineSetup {
    // These defaults are the polygon engine with improvement on. Callers copy the struct and
    // change single fields.
    int engineMode = QNE_ENGINE_NFP;
    int quality = 1;
    int improve = 1;
    double seconds = 1.0;
    int tries = 1000;
};

// Calls run Begin, then options, then adding parts, then Run, then reading placements, then End.
// The timing covers setup and part loading as well as the run.
Outcome RunEngine(const std::vector<std::vector<Ring>>& parts, double sheetW, double sheetH,
                  double gap, int rotationMode, int fillAxis, const EngineSetup& setup) {
    Outcome out;
    const auto t0 = std::chrono::steady_clock::now();
    QNE_Begin(sheetW, sheetH, 0.0, gap);
    QNE_SetOptions(rotationMode, 15.0, QNE_CORNER_LOW_X_LOW_Y, fillAxis, 0, setup.improve, setup.seconds, setup.tries,
                   123456789, 1, 0);
    QNE_SetEngineMode(setup.engineMode);
    QNE_SetQuality(setup.quality);
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<double> xy;
        std::vector<int> counts;
        // Flattens the part into interleaved x,y pairs with one point count per ring. The part
        // index is passed as its id, so placements map back to parts.
        for (const Ring& r : parts[i]) {
            counts.push_back(static_cast<int>(r.size()));
            for (const Vertex& v : r) xy.insert(xy.end(), {v.x, v.y});
        }
        QNE_AddPartEx(static_cast<int>(i), xy.data(), counts.data(), static_cast<int>(counts.size()));
    }
    const int placedCount = QNE_Run(QNE_RUN_FRESH);
    // The clock stops before placements are read, so reading them back is not timed.
    out.seconds = Seconds(t0);
    const size_t n = QNE_GetPlacementCount();
    out.sheets = static_cast<int>(QNE_GetSheetCount());
    // A run is complete only if both the run's return value and the placement count match the
    // number of parts. Any placement that fails to read, or is unplaced, clears ok again below.
    out.ok = placedCount == static_cast<int>(parts.size()) && n == parts.size();
    for (size_t i = 0; i < n; ++i) {
        int id = 0, sheet = -1, placed = 0, mirrored = 0;
        double x = 0, y = 0, angle = 0;
        if (!QNE_GetPlacement(static_cast<int>(i), &id, &x, &y, &angle, &sheet, &placed, &mirrored) ||
            !placed) {
            out.ok = false;
            continue;
        }
        Placed p;
        p.sheet = sheet;
        // The rings are rebuilt from the caller's part using the returned angle, mirror flag and
        // position. The id indexes parts because the ids were the part indices.
        p.rings = qktest::PlaceRings(parts[static_cast<size_t>(id)], angle, mirrored != 0, x, y);
        out.length = std::max(out.length, qktest::BoxOf(p.rings).maxX);
        out.placed.push_back(std::move(p));
    }
    // End is called only after every placement has been read.
    QNE_End();
    return out;
}

// ---- libnest2d ---------------------------------------------------------------------

namespace ln = libnest2d;
// For example, 12.5 mm becomes 12500000 units.
constexpr double kUnits = 1e6;  // clipper backend: integer coordinates, 1e6 per mm

// The clipper backend's no-fit polygons are for convex shapes only (fed a
// concave part it overlaps its neighbours), so the peer nests each part's
// convex hull: its layouts hold for the real parts.
ln::Item ToItem(const Ring& ring) {
    // Outer contours run clockwise there and repeat their first point.
    const Ring hull = qne::ConvexHull(ring);
    // Walks the hull backwards to get the orientation the clipper backend expects.
    ln::PathImpl path;
    for (auto it = hull.rbegin(); it != hull.rend(); ++it)
        path.push_back({static_cast<ClipperLib::cInt>(std::llround(it->x * kUnits)),
                        static_cast<ClipperLib::cInt>(std::llround(it->y * kUnits))});
    // Repeats the first point to close the path.
    path.push_back(path.front());
    return ln::Item(path);
}

// The real part where the peer put its hull: rotated about the origin,
// then moved, as the peer transforms its items.
std::vector<Ring> Placed2d(const ln::Item& item, const Ring& ring) {
    // The rotation is in radians, since Nest2d converts the given degrees. The translation is
    // scaled back to millimetres. The real ring takes the same transform, so it lands inside the
    // hull's place.
    const double a = static_cast<double>(item.rotation());
    const double c = std::cos(a), s = std::sin(a);
    const double tx = item.translation().X / kUnits, ty = item.translation().Y / kUnits;
    Ring r;
    for (const Vertex& v : ring) r.push_back({v.x * c - v.y * s + tx, v.x * s + v.y * c + ty});
    return {r};
}

// items and rings run in parallel by index. Items with a negative bin id were not placed and are
// skipped, so the result can be shorter than the part list.
std::vector<Placed> PlacedOf(const std::vector<ln::Item>& items, const std::vector<Ring>& rings) {
    std::vector<Placed> out;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].binId() >= 0) out.push_back({items[i].binId(), Placed2d(items[i], rings[i])});
    return out;
}

// One nest of the items into bins of w x h; the number of bins used.
size_t Nest2d(std::vector<ln::Item>& items, double w, double h, double gap,
              const std::vector<double>& anglesDeg) {
    // The backend's default rotations are replaced by the given angles, converted from degrees to
    // radians.
    ln::NestConfig<ln::NfpPlacer, ln::FirstFitSelection> cfg;
    cfg.placer_config.rotations.clear();
    for (double a : anglesDeg) cfg.placer_config.rotations.push_back(a * ln::Pi / 180.0);
    cfg.placer_config.alignment = ln::NfpPlacer::Config::Alignment::BOTTOM_LEFT;
    cfg.placer_config.starting_point = ln::NfpPlacer::Config::Alignment::BOTTOM_LEFT;
    // The bin and the gap are converted to integer units. The return value is the number of bins
    // used.
    const ln::Box bin(ln::Point{0, 0}, ln::Point{static_cast<ClipperLib::cInt>(std::llround(w * kUnits)),
                                                 static_cast<ClipperLib::cInt>(std::llround(h * kUnits))});
    return ln::nest(items, bin, static_cast<ln::Coord>(std::llround(gap * kUnits)), cfg);
}

// Shortest single bin by bisection on its length, as the peer would be used
// for strip packing.
Outcome Strip2d(const StripInstance& inst, const std::vector<Ring>& rings) {
    Outcome best;
    const auto t0 = std::chrono::steady_clock::now();
    // hi starts as the sum of each part's longer box side. lo is an area bound: with area 200000
    // and height 1000, no strip shorter than 200 can hold the parts.
    double area = 0, hi = 0;
    for (const Ring& r : rings) {
        area += qne::SignedArea(r);
        const qne::Box b = qne::BoundingBox(r);
        hi += std::max(b.maxX - b.minX, b.maxY - b.minY);
    }
    double lo = area / inst.height;
    // Step 0 tries hi, and each later step halves the range, so 12 halvings shrink it about
    // 4096-fold. If no step fits, best stays not ok with nothing placed.
    for (int step = 0; step < 13; ++step) {
        const double len = step == 0 ? hi : (lo + hi) / 2;
        std::vector<ln::Item> items;
        // The items are rebuilt each step because nest writes placements into them.
        for (const Ring& r : rings) items.push_back(ToItem(r));
        const size_t bins = Nest2d(items, len, inst.height, 0.0, inst.orientations);
        // A try succeeds only if a single bin was used and every item lies in bin 0.
        bool all = bins == 1;
        for (const ln::Item& it : items) all = all && it.binId() == 0;
        if (all) {
            best.ok = true;
            best.placed = PlacedOf(items, rings);
            best.length = 0;
            for (const Placed& p : best.placed)
                best.length = std::max(best.length, qktest::BoxOf(p.rings).maxX);
            best.sheets = 1;
            // The next tries start from the length the layout actually reached, if that is shorter
            // than len.
            hi = std::min(len, best.length);
        } else {
            lo = len;
        }
    }
    best.seconds = Seconds(t0);
    return best;
}

// ---- the runs ---------------------------------------------------------------------------

struct Row {
    std::string name;
    std::string engine;
    double density = 0;
    double length = 0;
    double seconds = 0;
    int faults = 0;
    bool complete = false;
};

// Rows are printed grouped by instance, in load order. The ratio is the row's density over
// libnest2d's density on the same instance, and is left blank on the peer's own row or when the
// peer's density is 0.
void PrintRows(const std::vector<Row>& rows, const std::vector<std::string>& names) {
    std::printf("\n%-9s | %-22s | %8s | %9s | %7s | %-6s | %s\n", "instance", "engine", "density",
                "length", "seconds", "valid", "vs libnest2d");
    std::printf("----------+------------------------+----------+-----------+---------+--------+-------------\n");
    for (const std::string& n : names) {
        double peer = 0;
        for (const Row& r : rows)
            if (r.name == n && r.engine == "libnest2d") peer = r.density;
        for (const Row& r : rows) {
            if (r.name != n) continue;
            char ratio[32] = "";
            if (r.engine != "libnest2d" && peer > 0) std::snprintf(ratio, sizeof ratio, "%.3f", r.density / peer);
            // INCOMPLETE takes precedence over FAULTS in the validity column.
            std::printf("%-9s | %-22s | %7.2f%% | %9.1f | %7.2f | %-6s | %s\n", r.name.c_str(),
                        r.engine.c_str(), r.density * 100, r.length, r.seconds,
                        !r.complete ? "INCOMPLETE" : (r.faults ? "FAULTS" : "yes"), ratio);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir = fs::path(QK_SOURCE_DIR) / "bench" / "strip";
    fs::path out = "bench-out";
    std::string only;
    // Flags are read as flag-value pairs. An unknown flag is skipped together with its value, and
    // a flag with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--instances")) dir = argv[i + 1];
        else if (!std::strcmp(argv[i], "--out")) out = argv[i + 1];
        else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    }
    fs::create_directories(out);
    std::vector<Row> rows;
    std::vector<std::string> names;
    int totalFaults = 0;
    for (const StripInstance& inst : qktest::LoadStripInstances(dir)) {
        if (!only.empty() && inst.name != only) continue;
        names.push_back(inst.name);
        const std::vector<Ring> rings = qktest::StripRings(inst);
        // The strip length bounds the validity check and serves as the SVG width when an outcome
        // has no length.
        const double sheetW = qktest::StripLength(rings);
        double area = 0;
        for (const Ring& r : rings) area += qne::SignedArea(r);
        const auto record = [&](const std::string& engine, Outcome o) {
            Row r;
            r.name = inst.name;
            r.engine = engine;
            r.complete = o.ok;
            r.length = o.length;
            r.seconds = o.seconds;
            // For example, area 600000, height 1000 and length 800 give a density of 0.75.
            r.density = o.length > 0 ? area / (inst.height * o.length) : 0;
            std::string why;
            r.faults = CheckLayout(o.placed, sheetW, inst.height, 0.0, 1e-3, &why);
            if (r.faults) std::fprintf(stderr, "%s / %s: %s\n", inst.name.c_str(), engine.c_str(), why.c_str());
            // An incomplete layout adds one fault, so it also makes the exit status nonzero.
            totalFaults += r.faults + (o.ok ? 0 : 1);
            std::string file = inst.name + "_" + engine + ".svg";
            // Engine names such as "qk first decode" contain spaces, which are replaced with
            // underscores for the file name.
            std::replace(file.begin(), file.end(), ' ', '_');
            WriteSvg(out / file, o.placed, o.length > 0 ? o.length : sheetW, inst.height, 1);
            rows.push_back(r);
            std::fprintf(stderr, "%-9s %-22s %6.2f%% %7.2f s\n", inst.name.c_str(), engine.c_str(),
                         r.density * 100, r.seconds);
        };

        const Outcome peer = Strip2d(inst, rings);
        record("libnest2d", peer);  // on convex hulls
        // The same wall time as the peer took, less the first decode's share.
        EngineSetup setup;
        // The time budget never drops below 0.25 s.
        setup.seconds = std::max(0.25, peer.seconds * 0.9);
        std::vector<std::vector<Ring>> parts;
        // Each strip part is given to the engine as a single ring.
        for (const Ring& r : rings) parts.push_back({r});
        const int mode = qktest::StripRotationMode(inst.orientations);
        record("qk", RunEngine(parts, sheetW, inst.height, 0.0, mode, QNE_FILL_ALONG_X, setup));
        EngineSetup first;
        // With improvement off, this row times and scores only the first decode.
        first.improve = 0;
        first.seconds = 0.25;
        record("qk first decode",
               RunEngine(parts, sheetW, inst.height, 0.0, mode, QNE_FILL_ALONG_X, first));
        // Raster qualities 0 to 2 get the same time budget as the polygon run.
        for (int q = 0; q <= 2; ++q) {
            EngineSetup raster = setup;
            raster.engineMode = QNE_ENGINE_RASTER;
            raster.quality = q;
            record("qk raster q" + std::to_string(q),
                   RunEngine(parts, sheetW, inst.height, 0.0, mode, QNE_FILL_ALONG_X, raster));
        }
    }
    PrintRows(rows, names);

    // The multi-sheet job runs when there is no filter or when the filter is "sheets".
    if (only.empty() || only == "sheets") {
        // A multi-sheet job: a few hundred mixed parts on 600 x 400 mm sheets, gap 3 mm.
        const std::vector<std::vector<Ring>> parts = qktest::MixedParts(200, 7);
        double area = 0;
        for (const auto& p : parts) {
            double a = 0;
            for (const Ring& r : p) a += qne::SignedArea(r);
            area += a;
        }
        std::printf("\nmulti-sheet job: %zu mixed parts on 600 x 400 mm sheets, gap 3 mm\n", parts.size());
        std::printf("%-22s | %6s | %11s | %7s | %s\n", "engine", "sheets", "utilisation", "seconds", "valid");
        const auto report = [&](const std::string& engine, const Outcome& o) {
            std::string why;
            const int faults = CheckLayout(o.placed, 600, 400, 3.0, 1e-3, &why);
            if (faults) std::fprintf(stderr, "sheets / %s: %s\n", engine.c_str(), why.c_str());
            totalFaults += faults + (o.ok ? 0 : 1);
            std::printf("%-22s | %6d | %10.2f%% | %7.2f | %s\n", engine.c_str(), o.sheets,
                        o.sheets ? 100.0 * area / (o.sheets * 600.0 * 400.0) : 0.0, o.seconds,
                        !o.ok ? "INCOMPLETE" : (faults ? "FAULTS" : "yes"));
            std::string file = "sheets_" + engine + ".svg";
            std::replace(file.begin(), file.end(), ' ', '_');
            // At least one sheet is drawn, even when no sheet was used.
            WriteSvg(out / file, o.placed, 600, 400, std::max(o.sheets, 1));
        };
        {
            // libnest2d is given only each part's outer ring, hull-wrapped by ToItem, and nests
            // all parts in one call, with its bin count standing for sheets.
            Outcome o;
            const auto t0 = std::chrono::steady_clock::now();
            std::vector<ln::Item> items;
            std::vector<Ring> outers;
            for (const auto& p : parts) {
                items.push_back(ToItem(p.front()));
                outers.push_back(p.front());
            }
            o.sheets = static_cast<int>(Nest2d(items, 600, 400, 3.0, {0, 90, 180, 270}));
            o.seconds = Seconds(t0);
            o.placed = PlacedOf(items, outers);
            // The run is complete only if every part ended up in some bin.
            o.ok = o.placed.size() == parts.size();
            report("libnest2d", o);
        }
        EngineSetup setup;
        setup.seconds = 5.0;
        report("qk", RunEngine(parts, 600, 400, 3.0, QNE_ROTATE_RIGHT_ANGLES, QNE_FILL_ALONG_Y, setup));
        EngineSetup raster = setup;
        raster.engineMode = QNE_ENGINE_RASTER;
        // Copies setup, so quality stays at its default of 1, which is why the row is named q1.
        report("qk raster q1",
               RunEngine(parts, 600, 400, 3.0, QNE_ROTATE_RIGHT_ANGLES, QNE_FILL_ALONG_Y, raster));
    }
    std::printf("\nlayouts written to %s; %d fault(s)\n", out.string().c_str(), totalFaults);
    // The exit status is 1 if any layout had faults or was incomplete.
    return totalFaults == 0 ? 0 : 1;
}
