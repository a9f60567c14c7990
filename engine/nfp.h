// No-fit polygons of pairs of oriented shapes, built here and kept in the
// job's least-recently-used cache, which every thread of a run shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/portable/geometry.h"
#include "engine/job.h"
#include "engine/orient.h"

namespace qne {

// NfpPiece::depth when the piece has no edge to measure it by.
inline constexpr double kNoDepth = -1e300;

struct NfpPiece {
    Ring ring;
    Box box;
    std::vector<double> edgeLengths;
    std::vector<Vertex> exposed;  // vertices strictly inside no other piece
    // The vertex mean and its smallest distance to the line of an edge,
    // rounded as the point test rounds distances (MakeNfpPiece sets them):
    // a disc about the centre inside the piece spares most point tests.
    Vertex centre;
    double depth = kNoDepth;
};

// An offset of the moving part's reference point relative to the fixed
// part's overlaps exactly when it lies inside some piece.
struct NfpEntry {
    std::vector<NfpPiece> pieces;
    std::vector<Vertex> extraPoints;
};

NfpHandle GetNfp(NestJob& job, uint64_t fixedShape, OrientationKey fixedKey, uint64_t movingShape,
                 OrientationKey movingKey);
// Only while no thread uses the cache; the budget keeps its value.
void ClearNfpCache(NestJob& job);

int64_t NfpEntryBytes(const NfpEntry& e);
NfpPiece MakeNfpPiece(Ring ring);
bool PointInsideNfpPiece(const NfpPiece& piece, double x, double y, double margin);
// The two halves of PointInsideNfpPiece, for callers that keep the box
// beside other data: inside the box by margin, and (for a point that is)
// inside every edge by margin.
inline bool InsideBoxBy(const Box& b, double x, double y, double margin) {
    return x >= b.minX + margin && x <= b.maxX - margin && y >= b.minY + margin &&
           y <= b.maxY - margin;
}
bool InsideEdgesBy(const NfpPiece& piece, double x, double y, double margin);
// Inline: the best-position search calls it millions of times.
inline std::optional<Vertex> SegmentIntersection(Vertex p0, Vertex p1, Vertex q0, Vertex q1) {
    constexpr double kParamSlack = 1e-9;
    const Vertex d = p1 - p0, e = q1 - q0;
    const double g = Cross(d, e);
    if (!(std::fabs(g) >= kCrossEps)) return std::nullopt;
    const Vertex w = q0 - p0;
    const double t = Cross(w, e) / g;
    if (!(t >= -kParamSlack && t <= 1 + kParamSlack)) return std::nullopt;
    const double u = Cross(w, d) / g;
    if (!(u >= -kParamSlack && u <= 1 + kParamSlack)) return std::nullopt;
    return Vertex{p0.x + t * d.x, p0.y + t * d.y};
}
std::vector<Vertex> NfpCrossingPoints(const std::vector<NfpPiece>& pieces);
void InnerFitCrossings(const Ring& ring, double ox, double oy, double x0, double x1, double y0,
                       double y1, std::vector<Vertex>& out);

}  // namespace qne
