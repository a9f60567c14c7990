// Adaptive flattening of cubic Bezier segments into straight pieces.
// Platform-free; every curve reader of the host goes through it.
#pragma once

#include <vector>

#include "engine/portable/geom_types.h"

namespace qkfw {

using qne::Vertex;

struct CubicBezier {
    Vertex p0;  // start
    Vertex p1;  // control points
    Vertex p2;
    Vertex p3;  // end
};

// Chords shorter than this count as a closed loop: flatness is then
// measured from the start point.
inline constexpr double kBezierLoopChord = 1e-6;

// The depth every curve reader passes.
inline constexpr int kBezierDepth = 18;

// True when both control points lie within tolerance of the chord's line and
// project onto the chord itself (a control point beyond either end would
// lose the curve's overshoot); for a loop, within tolerance of the start.
// Non-finite input counts as flat: there is nothing sound to refine.
bool IsFlatCubic(const CubicBezier& c, double tolerance);

// de Casteljau split at t = 0.5.
void SplitCubicHalf(const CubicBezier& c, CubicBezier& first, CubicBezier& second);

// Appends x, y of the end of every flat piece, in order from p0 towards p3;
// p0 itself is never appended and p3 is always the last point. Splits in
// halves until each piece is flat or depth runs out (depth <= 0 appends p3
// alone). At most 2^depth points.
void FlattenCubicBezier(double p0x, double p0y, double p1x, double p1y, double p2x, double p2y,
                        double p3x, double p3y, double tolerance, int depth,
                        std::vector<double>& out);
void FlattenCubicBezier(const CubicBezier& c, double tolerance, int depth,
                        std::vector<double>& out);

}  // namespace qkfw
