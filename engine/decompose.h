// Convex decomposition of part outlines (with holes) and of the container's
// obstacle. Pure functions: rings in, convex counter-clockwise pieces out.
#pragma once

#include <array>
#include <vector>

#include "engine/portable/geometry.h"

namespace qne {

using Triangle = std::array<Vertex, 3>;

// Empty when no usable ring remains or the pieces exceed pieceLimit.
std::vector<Ring> DecomposePartConvex(const std::vector<Ring>& rings, double tol, int pieceLimit);
// Vertical slabs by the even-odd rule, merged.
std::vector<Ring> DecomposeSlabs(const std::vector<Ring>& rings, double tol);
Ring BridgeHoles(const Ring& outer, const std::vector<Ring>& holes, const std::vector<Ring>& allRings);
bool TriangulateEars(const Ring& ring, std::vector<Triangle>& triangles);
std::vector<Ring> MergeTriangles(const std::vector<Triangle>& triangles);

}  // namespace qne
