// Shape interning: every added part and the container become one shared
// record per distinct geometry key.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/portable/geometry.h"
#include "engine/job.h"

namespace qne {

struct ShapeRecord {
    std::vector<Ring> rings;     // moved to a (0, 0) box corner, cleaned
    std::vector<Vertex> points;  // every moved input vertex, duplicates kept
    Ring hull;
    std::vector<Ring> pieces;    // convex pieces of the simplified outline; may be empty
    double deviation = 0.0;      // how far the outline lies from its simplification
    double netArea = 1e-6;
    bool mirrorSymmetric = false;
    double principalAngle = 0.0;  // degrees in [0, 90)
};

// 0 when there is no shape. Reads the job's use-holes option, quality and
// hole minimum span at the time of the call.
uint64_t InternShape(NestJob& job, std::vector<Ring> rings, int pieceLimit, bool isContainer);
// The new part's index, or -1.
int AddPartInstance(NestJob& job, int partId, std::vector<Ring> rings);
uint64_t ShapeHash(const std::vector<Ring>& rings);
double PrincipalAngle(const Ring& ring);
double HausdorffDeviation(const std::vector<Ring>& outline, const std::vector<Ring>& simplified);

}  // namespace qne
