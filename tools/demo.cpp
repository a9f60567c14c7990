// The demo: reads the bundled sample parts, shows what the engine's geometry
// makes of them, and writes pictures a person can open.
//   qk_demo <samples folder> <output folder>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/qne_api.h"
#include "engine/decompose.h"
#include "engine/portable/geometry.h"
#include "engine/job.h"
#include "tools/image.h"

using namespace qne;

namespace {

struct SamplePart {
    std::string name;
    int count = 1;
    std::vector<Ring> rings;
};

// Parses a line-based text file. Blank lines and lines whose first word starts with '#' are
// skipped. "part <name> <count>" starts a new part, and each later "ring x,y x,y ..." line adds a
// ring to the most recent part. Ring lines that come before any part line are ignored, and so are
// tokens without a comma. A file that cannot be opened yields an empty list, which main reports.
std::vector<SamplePart> ReadParts(const std::string& path) {
    std::vector<SamplePart> parts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word;
        // word[0] exists here because a successful extraction never yields an empty word.
        if (!(ls >> word) || word[0] == '#') continue;
        if (word == "part") {
            SamplePart p;
            ls >> p.name >> p.count;
            // Counts below one become a single copy, including a non-numeric count, which
            // extraction sets to zero.
            if (p.count < 1) p.count = 1;
            parts.push_back(p);
        } else if (word == "ring" && !parts.empty()) {
            Ring r;
            std::string pt;
            while (ls >> pt) {
                const size_t comma = pt.find(',');
                if (comma == std::string::npos) continue;
                // Splits the token at its first comma into x and y.
                r.push_back({std::stod(pt.substr(0, comma)), std::stod(pt.substr(comma + 1))});
            }
            parts.back().rings.push_back(r);
        }
    }
    return parts;
}

// Ten fill colours for decomposition pieces, picked by piece index modulo ten.
const char* kColours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                          "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};

// y-up rings into an SVG path (SVG is y-down).
std::string PathData(const Ring& r, double dx, double dy, double height) {
    // Each vertex is moved by (dx, dy) and then y is flipped against height, so y 0 with dy 10 and
    // height 100 lands at 90. The closing Z means the last vertex need not repeat the first.
    std::ostringstream d;
    for (size_t i = 0; i < r.size(); ++i)
        d << (i ? " L " : "M ") << (r[i].x + dx) << ' ' << (height - (r[i].y + dy));
    d << " Z";
    return d.str();
}

// Lays the parts out left to right with pad between them. Each part's convex pieces are drawn as
// translucent coloured paths under its black outline.
bool WriteDecompositionSvg(const std::vector<SamplePart>& parts, const std::string& path) {
    const double pad = 10;
    // After the loop x is the total width: the first pad plus each box width plus a pad, so parts
    // 30 and 50 wide give 10+30+10+50+10 = 110.
    double x = pad, height = 0;
    std::vector<double> offsets;
    for (const SamplePart& p : parts) {
        std::vector<Vertex> all;
        for (const Ring& r : p.rings) all.insert(all.end(), r.begin(), r.end());
        const Box b = BoundingBox(all);
        // The offset moves this part's box left edge onto the current x.
        offsets.push_back(x - b.minX);
        x += (b.maxX - b.minX) + pad;
        // The picture is as tall as the tallest part plus a pad above and below.
        height = std::max(height, b.maxY - b.minY + 2 * pad);
    }
    std::ofstream svg(path);
    if (!svg) return false;
    // The scale only enlarges the displayed size; the viewBox keeps drawing in part units.
    const double scale = 4;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << x * scale << "' height='"
        << height * scale << "' viewBox='0 0 " << x << ' ' << height << "'>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n";
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<Vertex> all;
        for (const Ring& r : parts[i].rings) all.insert(all.end(), r.begin(), r.end());
        // dy lifts the part's box bottom to pad above the bottom edge once PathData flips y.
        const double dy = pad - BoundingBox(all).minY;
        // Uses the same arguments as main's table, so the picture shows the pieces counted there.
        const auto pieces = DecomposePartConvex(parts[i].rings, 1e-9, 120);
        for (size_t k = 0; k < pieces.size(); ++k)
            svg << "<path d='" << PathData(pieces[k], offsets[i], dy, height) << "' fill='"
                << kColours[k % 10] << "' fill-opacity='0.6' stroke='#333' stroke-width='0.2'/>\n";
        // All rings go into one path, so the outline and its holes are stroked together.
        std::string outline;
        for (const Ring& r : parts[i].rings) outline += PathData(r, offsets[i], dy, height) + " ";
        svg << "<path d='" << outline
            << "' fill='none' stroke='black' stroke-width='0.5' fill-rule='evenodd'/>\n";
    }
    svg << "</svg>\n";
    return true;
}

// A part's outline as the engine placed it: mirrored, rotated, then moved
// so that its box starts at the placement's corner.
std::vector<Ring> PlacedRings(const std::vector<Ring>& rings, bool mirrored, double angle,
                              double x, double y) {
    // Mirroring comes before rotation. The box is measured on the rotated rings, so the final
    // shift puts the box's low corner at (x, y) whatever the angle.
    std::vector<Ring> out;
    std::vector<Vertex> all;
    for (const Ring& r : rings) {
        out.push_back(RotateRing(mirrored ? MirrorRingX(r) : r, angle));
        all.insert(all.end(), out.back().begin(), out.back().end());
    }
    const Box b = BoundingBox(all);
    for (Ring& r : out) r = TranslateRing(r, x - b.minX, y - b.minY);
    return out;
}

// One placed copy. part is the id the engine returned, which indexes byId; rings are in sheet
// coordinates.
struct DemoPlacement {
    int part = 0;
    int sheet = -1;
    std::vector<Ring> rings;
};

// placed is the run's result clamped at zero. total counts every requested copy, even ones the
// engine refused. utilisation is the accepted copies' area over the total area of the used sheets.
struct NestSummary {
    int placed = 0;
    size_t total = 0;
    size_t sheets = 0;
    double seconds = 0;
    double utilisation = 0;
    std::vector<DemoPlacement> layout;
};

// Sheet size, margin and gap in millimetres. They are passed to QNE_Begin and reused for drawing
// and for utilisation.
constexpr double kSheetW = 600, kSheetH = 400, kMargin = 5, kGap = 3;

// Nests the sample parts as the host does: through the engine's exported
// functions, in the background, polling its status and progress.
NestSummary NestSamples(const std::vector<SamplePart>& parts) {
    // Calls run in this order: Begin, options, parts, asynchronous run, polling, reading
    // placements, then End. Everything is read before QNE_End.
    NestSummary sum;
    QNE_Begin(kSheetW, kSheetH, kMargin, kGap);
    // Use holes, improve for 3 s, 12 tries, seed, compaction, allow mirroring.
    QNE_SetOptions(QNE_ROTATE_RIGHT_ANGLES, 15.0, QNE_CORNER_LOW_X_LOW_Y, QNE_FILL_ALONG_Y, 1, 1, 3.0, 12,
                   123456789, 1, 1);
    QNE_SetEngineMode(QNE_ENGINE_NFP);
    QNE_SetQuality(1);
    // byId[k] is the part of the k-th accepted copy, so each id passed to QNE_AddPartEx equals its
    // index here. A refused copy does not grow byId, so the next copy reuses that id.
    std::vector<const SamplePart*> byId;
    double area = 0;
    for (const SamplePart& p : parts) {
        // Vertices are flattened into x,y pairs, with one vertex count per ring, as QNE_AddPartEx
        // takes them.
        std::vector<double> xy;
        std::vector<int> counts;
        double a = 0;
        for (const Ring& r : p.rings) {
            counts.push_back(static_cast<int>(r.size()));
            for (const Vertex& v : r) xy.insert(xy.end(), {v.x, v.y});
            // Signed areas are summed ring by ring, so a ring wound the other way subtracts; the
            // magnitude is taken per copy.
            a += SignedArea(r);
        }
        for (int c = 0; c < p.count; ++c) {
            ++sum.total;
            if (QNE_AddPartEx(static_cast<int>(byId.size()), xy.data(), counts.data(),
                              static_cast<int>(counts.size())) >= 0) {
                byId.push_back(&p);
                // Only copies the engine accepted add to the area used for utilisation.
                area += std::fabs(a);
            }
        }
    }
    // The timing covers the whole background run, including the polling sleeps.
    const int64_t t0 = SteadyNowNs();
    int result = -1;
    int polls = 0, lastPct = 0;
    // If the run cannot start, result stays -1, no polls happen and nothing counts as placed.
    if (QNE_RunAsync(QNE_RUN_FRESH)) {
        // Polls every 30 ms until the status is no longer running. The last status is then taken
        // as the placed count.
        while ((result = QNE_RunStatus()) == QNE_STATUS_RUNNING) {
            ++polls;
            lastPct = QNE_GetAsyncPct();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    std::printf("background run: polled %d times, last progress %d %%\n", polls, lastPct);
    sum.seconds = static_cast<double>(SteadyNowNs() - t0) / 1e9;
    // A negative status counts as zero placed.
    sum.placed = std::max(result, 0);
    sum.sheets = QNE_GetSheetCount();
    const size_t n = QNE_GetPlacementCount();
    for (size_t i = 0; i < n; ++i) {
        int id = 0, sheet = -1, placed = 0, mirrored = 0;
        double x = 0, y = 0, angle = 0;
        // Skips placements that cannot be read, are unplaced, or carry an id outside byId.
        if (!QNE_GetPlacement(static_cast<int>(i), &id, &x, &y, &angle, &sheet, &placed, &mirrored) ||
            !placed || id < 0 || static_cast<size_t>(id) >= byId.size())
            continue;
        sum.layout.push_back({id, sheet, PlacedRings(byId[static_cast<size_t>(id)]->rings,
                                                     mirrored != 0, angle, x, y)});
    }
    QNE_End();
    // With zero sheets utilisation stays 0. With 48000 mm² of parts on one 600 x 400 sheet it is
    // 0.2.
    if (sum.sheets) sum.utilisation = area / (static_cast<double>(sum.sheets) * kSheetW * kSheetH);
    return sum;
}

bool WriteLayoutSvg(const NestSummary& sum, const std::string& path) {
    const double pad = 10, w = kSheetW, h = kSheetH;
    // At least one column, so a run with no sheets still writes a valid picture.
    const size_t cols = std::max<size_t>(1, sum.sheets);
    const double width = cols * (w + pad) + pad, height = h + 2 * pad;
    std::ofstream svg(path);
    if (!svg) return false;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width * 2 << "' height='"
        << height * 2 << "' viewBox='0 0 " << width << ' ' << height << "'>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n";
    for (size_t s = 0; s < sum.sheets; ++s)
        svg << "<rect x='" << pad + s * (w + pad) << "' y='" << pad << "' width='" << w
            << "' height='" << h << "' fill='#f4f4f4' stroke='#888' stroke-width='0.5'/>\n";
    for (const DemoPlacement& p : sum.layout) {
        std::string d;
        // Each placement is shifted into its sheet's column. With dy equal to pad and height
        // h+2·pad, sheet y 0 lands at h+pad, the bottom edge of the sheet rectangle.
        for (const Ring& r : p.rings) d += PathData(r, pad + p.sheet * (w + pad), pad, height) + " ";
        svg << "<path d='" << d << "' fill='" << kColours[p.part % 10]
            << "' fill-opacity='0.75' stroke='#222' stroke-width='0.3' fill-rule='evenodd'/>\n";
    }
    svg << "</svg>\n";
    // Returns the stream's state, so a write failure after opening also gives false.
    return static_cast<bool>(svg);
}

// Draws the same layout as WriteLayoutSvg, rasterised at 1.5 pixels per millimetre.
bool WriteLayoutPng(const NestSummary& sum, const std::string& path) {
    const double scale = 1.5, pad = 10;
    const size_t cols = std::max<size_t>(1, sum.sheets);
    const int width = static_cast<int>((cols * (kSheetW + pad) + pad) * scale);
    const int height = static_cast<int>((kSheetH + 2 * pad) * scale);
    qkimg::Image img(width, height, {255, 255, 255});
    // Maps sheet coordinates to pixels. x is shifted into the sheet's column. y is flipped so that
    // y 0 lands at the sheet's bottom (pad+kSheetH) and y kSheetH at its top (pad).
    const auto toImage = [&](const std::vector<Ring>& rings, int sheet) {
        std::vector<qkimg::Polygon> out;
        for (const Ring& r : rings) {
            qkimg::Polygon poly;
            for (const Vertex& v : r)
                poly.push_back({(pad + sheet * (kSheetW + pad) + v.x) * scale,
                                (pad + kSheetH - v.y) * scale});
            out.push_back(std::move(poly));
        }
        return out;
    };
    for (size_t s = 0; s < sum.sheets; ++s) {
        // The whole sheet as a single rectangular ring.
        const auto sheet = toImage({{{0, 0}, {kSheetW, 0}, {kSheetW, kSheetH}, {0, kSheetH}}},
                                   static_cast<int>(s));
        img.FillRings(sheet, {0xf4, 0xf4, 0xf4});
        img.Outline(sheet, {0x88, 0x88, 0x88});
    }
    for (const DemoPlacement& p : sum.layout) {
        const auto rings = toImage(p.rings, p.sheet);
        // Colours come from qkimg::Palette, not kColours, so the PNG and SVG colour the same part
        // differently.
        img.FillRings(rings, qkimg::Palette(static_cast<size_t>(p.part)));
        img.Outline(rings, {0x22, 0x22, 0x22});
    }
    return img.WritePng(path);
}

}  // namespace

// The arguments default to "samples" and ".". The exit status is 1 when no parts are read, a
// picture cannot be written, or not every requested copy was placed.
int main(int argc, char** argv) {
    const std::string samples = argc > 1 ? argv[1] : "samples";
    const std::string out = argc > 2 ? argv[2] : ".";
    const std::vector<SamplePart> parts = ReadParts(samples + "/parts.txt");
    if (parts.empty()) {
        std::fprintf(stderr, "no parts found in %s/parts.txt\n", samples.c_str());
        return 1;
    }
    std::printf("%-10s %6s %6s %9s %6s %7s\n", "part", "rings", "verts", "area", "hull", "pieces");
    for (const SamplePart& p : parts) {
        std::vector<Vertex> all;
        double area = 0;
        for (const Ring& r : p.rings) {
            all.insert(all.end(), r.begin(), r.end());
            area += SignedArea(r);
        }
        // The same decomposition arguments as WriteDecompositionSvg, so the table's piece count
        // matches the picture.
        const auto pieces = DecomposePartConvex(p.rings, 1e-9, 120);
        std::printf("%-10s %6zu %6zu %9.1f %6zu %7zu\n", p.name.c_str(), p.rings.size(), all.size(),
                    std::fabs(area), ConvexHull(all).size(), pieces.size());
    }
    const std::string svg = out + "/decomposition.svg";
    if (!WriteDecompositionSvg(parts, svg)) {
        std::fprintf(stderr, "cannot write %s\n", svg.c_str());
        return 1;
    }
    std::printf("wrote %s\n", svg.c_str());

    std::printf("nesting on %.0f x %.0f mm sheets, margin %.0f mm, gap %.0f mm, through the engine's exports\n",
                kSheetW, kSheetH, kMargin, kGap);
    const NestSummary sum = NestSamples(parts);
    std::printf("placed %d of %zu parts on %zu sheet(s) in %.2f s, utilisation %.1f %%\n", sum.placed,
                sum.total, sum.sheets, sum.seconds, sum.utilisation * 100);
    const std::string layoutSvg = out + "/layout.svg", layoutPng = out + "/layout.png";
    if (!WriteLayoutSvg(sum, layoutSvg) || !WriteLayoutPng(sum, layoutPng)) {
        std::fprintf(stderr, "cannot write the layout pictures in %s\n", out.c_str());
        return 1;
    }
    std::printf("wrote %s and %s\n", layoutSvg.c_str(), layoutPng.c_str());
    // Placed is compared with total, which includes copies the engine refused to add.
    return sum.placed == static_cast<int>(sum.total) ? 0 : 1;
}
