// No-fit polygons of pairs of oriented shapes, kept in a least-recently-used
// cache with a byte budget that every thread of a run shares.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/geometry.h"
#include "engine/job.h"
#include "engine/orient.h"

namespace qne {

struct NfpPiece {
    Ring ring;
    Box box;
    std::vector<double> edgeLengths;
    std::vector<Vertex> exposed;  // vertices strictly inside no other piece
};

// An offset of the moving part's reference point relative to the fixed
// part's overlaps exactly when it lies inside some piece.
struct NfpEntry {
    std::vector<NfpPiece> pieces;
    std::vector<Vertex> extraPoints;
};

using NfpHandle = std::shared_ptr<const NfpEntry>;

NfpHandle GetNfp(NestJob& job, uint64_t fixedShape, OrientationKey fixedKey, uint64_t movingShape,
                 OrientationKey movingKey);
// Only while no thread uses the cache; the budget keeps its value.
void ClearNfpCache(NestJob& job);
// Under the cache's mutex: which of the fixed (shape, orientation) pairs have
// no cached polygon against the moving one yet (distinct, in input order).
std::vector<std::pair<uint64_t, OrientationKey>> MissingNfps(
    NestJob& job, const std::vector<std::pair<uint64_t, OrientationKey>>& fixed,
    uint64_t movingShape, OrientationKey movingKey);

int64_t NfpEntryBytes(const NfpEntry& e);
NfpPiece MakeNfpPiece(Ring ring);
bool PointInsideNfpPiece(const NfpPiece& piece, double x, double y, double margin);
std::optional<Vertex> SegmentIntersection(Vertex p0, Vertex p1, Vertex q0, Vertex q1);
std::vector<Vertex> NfpCrossingPoints(const std::vector<NfpPiece>& pieces);
void InnerFitCrossings(const Ring& ring, double ox, double oy, double x0, double x1, double y0,
                       double y1, std::vector<Vertex>& out);

}  // namespace qne
