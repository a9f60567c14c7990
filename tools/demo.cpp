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
    return 0;
}
