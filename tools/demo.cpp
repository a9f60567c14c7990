// The demo: reads the bundled sample parts, shows what the engine's geometry
// makes of them, and writes pictures a person can open.
//   qk_demo <samples folder> <output folder>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decompose.h"
#include "geometry.h"
#include "job.h"
#include "run.h"
#include "shapes.h"

using namespace qne;

namespace {

struct SamplePart {
    std::string name;
    int count = 1;
    std::vector<Ring> rings;
};

std::vector<SamplePart> ReadParts(const std::string& path) {
    std::vector<SamplePart> parts;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string word;
        if (!(ls >> word) || word[0] == '#') continue;
        if (word == "part") {
            SamplePart p;
            ls >> p.name >> p.count;
            if (p.count < 1) p.count = 1;
            parts.push_back(p);
        } else if (word == "ring" && !parts.empty()) {
            Ring r;
            std::string pt;
            while (ls >> pt) {
                const size_t comma = pt.find(',');
                if (comma == std::string::npos) continue;
                r.push_back({std::stod(pt.substr(0, comma)), std::stod(pt.substr(comma + 1))});
            }
            parts.back().rings.push_back(r);
        }
    }
    return parts;
}

const char* kColours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                          "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};

// y-up rings into an SVG path (SVG is y-down).
std::string PathData(const Ring& r, double dx, double dy, double height) {
    std::ostringstream d;
    for (size_t i = 0; i < r.size(); ++i)
        d << (i ? " L " : "M ") << (r[i].x + dx) << ' ' << (height - (r[i].y + dy));
    d << " Z";
    return d.str();
}

bool WriteDecompositionSvg(const std::vector<SamplePart>& parts, const std::string& path) {
    const double pad = 10;
    double x = pad, height = 0;
    std::vector<double> offsets;
    for (const SamplePart& p : parts) {
        std::vector<Vertex> all;
        for (const Ring& r : p.rings) all.insert(all.end(), r.begin(), r.end());
        const Box b = BoundingBox(all);
        offsets.push_back(x - b.minX);
        x += (b.maxX - b.minX) + pad;
        height = std::max(height, b.maxY - b.minY + 2 * pad);
    }
    std::ofstream svg(path);
    if (!svg) return false;
    const double scale = 4;
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << x * scale << "' height='"
        << height * scale << "' viewBox='0 0 " << x << ' ' << height << "'>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n";
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<Vertex> all;
        for (const Ring& r : parts[i].rings) all.insert(all.end(), r.begin(), r.end());
        const double dy = pad - BoundingBox(all).minY;
        const auto pieces = DecomposePartConvex(parts[i].rings, 1e-9, 120);
        for (size_t k = 0; k < pieces.size(); ++k)
            svg << "<path d='" << PathData(pieces[k], offsets[i], dy, height) << "' fill='"
                << kColours[k % 10] << "' fill-opacity='0.6' stroke='#333' stroke-width='0.2'/>\n";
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
std::vector<Ring> PlacedRings(const std::vector<Ring>& rings, const PartPlacement& p) {
    std::vector<Ring> out;
    std::vector<Vertex> all;
    for (const Ring& r : rings) {
        out.push_back(RotateRing(p.mirrored ? MirrorRingX(r) : r, p.angle));
        all.insert(all.end(), out.back().begin(), out.back().end());
    }
    const Box b = BoundingBox(all);
    for (Ring& r : out) r = TranslateRing(r, p.x - b.minX, p.y - b.minY);
    return out;
}

struct NestSummary {
    int placed = 0;
    size_t sheets = 0;
    double seconds = 0;
};

NestSummary NestSamples(const std::vector<SamplePart>& parts, const std::string& svgPath) {
    NestJob* job = NestJobInit();
    job->sheetW = 300;
    job->sheetH = 200;
    job->margin = 5;
    job->gap = 2;
    job->options.useHoles = 1;
    job->options.improve = 1;
    job->options.seconds = 2;
    job->options.tries = 12;
    job->options.allowMirror = 1;
    job->rng.seed(static_cast<unsigned>(job->options.seed));
    std::vector<const SamplePart*> byIndex;
    for (const SamplePart& p : parts)
        for (int c = 0; c < p.count; ++c)
            if (AddPartInstance(*job, static_cast<int>(byIndex.size()), p.rings) >= 0)
                byIndex.push_back(&p);
    NestSummary sum;
    const int64_t t0 = SteadyNowNs();
    sum.placed = RunSearch(*job, 0);
    sum.seconds = static_cast<double>(SteadyNowNs() - t0) / 1e9;
    sum.sheets = job->sheets.size();

    const double pad = 10, w = job->sheetW, h = job->sheetH;
    const size_t cols = std::max<size_t>(1, sum.sheets);
    const double width = cols * (w + pad) + pad, height = h + 2 * pad;
    std::ofstream svg(svgPath);
    svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width * 3 << "' height='"
        << height * 3 << "' viewBox='0 0 " << width << ' ' << height << "'>\n"
        << "<rect width='100%' height='100%' fill='white'/>\n";
    for (size_t s = 0; s < sum.sheets; ++s)
        svg << "<rect x='" << pad + s * (w + pad) << "' y='" << pad << "' width='" << w
            << "' height='" << h << "' fill='#f4f4f4' stroke='#888' stroke-width='0.5'/>\n";
    for (size_t i = 0; i < byIndex.size(); ++i) {
        const PartPlacement& p = job->placements[i];
        if (!p.placed) continue;
        std::string d;
        for (const Ring& r : PlacedRings(byIndex[i]->rings, p))
            d += PathData(r, pad + p.sheet * (w + pad), pad, height) + " ";
        svg << "<path d='" << d << "' fill='" << kColours[i % 10]
            << "' fill-opacity='0.75' stroke='#222' stroke-width='0.3' fill-rule='evenodd'/>\n";
    }
    svg << "</svg>\n";
    NestJobFree(job);
    return sum;
}

}  // namespace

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

    size_t total = 0;
    for (const SamplePart& p : parts) total += static_cast<size_t>(p.count);
    const std::string layout = out + "/layout.svg";
    const NestSummary sum = NestSamples(parts, layout);
    std::printf("nested %d of %zu parts on %zu sheet(s) of 300 x 200 mm in %.2f s\n", sum.placed,
                total, sum.sheets, sum.seconds);
    std::printf("wrote %s\n", layout.c_str());
    return 0;
}
