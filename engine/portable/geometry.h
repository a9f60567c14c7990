// Polygon geometry on double coordinates: pure functions on the shared
// value types. Rings are closed implicitly and counter-clockwise positive in
// a y-up frame. Nothing here keeps state; degenerate input gives a defined
// result.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/portable/geom_types.h"

namespace qne {

// Tolerances shared by the engine.
inline constexpr double kSameVertex = 1e-9;
inline constexpr double kCrossEps = 1e-12;
inline constexpr double kLengthEps = 1e-12;

bool SameVertex(Vertex a, Vertex b);

Box BoundingBox(const std::vector<Vertex>& pts);

// Twice the signed shoelace area of the n points taken as a closed ring:
// the cross products of consecutive vertices, the closing pair included,
// added in ring order from the pair that starts at vertex `start`. A sum's
// bits depend on its order, and what the tools report is pinned to the
// bit, so each caller keeps the start it has always had: 0 for SignedArea
// and Path Clinic's sub-path areas, the last vertex (closing pair first)
// for the fill tools' outline areas.
double ShoelaceSum(const Vertex* pts, std::size_t n, std::size_t start = 0);
// Half the shoelace sum from vertex 0.
double SignedArea(const Ring& r);
Ring RotateRing(const Ring& r, double degrees);
Ring TranslateRing(const Ring& r, double dx, double dy);
Ring NegateRing(const Ring& r);
Ring MirrorRingX(const Ring& r);
Ring ConvexHull(const std::vector<Vertex>& pts);
Ring HullOrBox(const std::vector<Vertex>& pts);
void StartAtLowestVertex(Ring& r);
Ring MinkowskiSumConvex(const Ring& a, const Ring& b);

// Working memory of the hull and the Minkowski sum for callers that make
// them by the hundred thousand (the no-fit polygons): kept from call to
// call, it spares their temporaries' allocations, and with them the
// free-list searches of heaps that fill up with blocks of every size, as
// Wine's does.
struct HullWork {
    Ring sorted;
    std::vector<std::size_t> chain;
    std::vector<char> seen;
    Ring a, b, sum;
};
// As ConvexHull and MinkowskiSumConvex, into out (which keeps its memory);
// out must be none of the inputs nor part of work.
void ConvexHullInto(const std::vector<Vertex>& pts, HullWork& work, Ring& out);
void MinkowskiSumConvexInto(const Ring& a, const Ring& b, HullWork& work, Ring& out);
Ring OffsetConvex(const Ring& p, double r, double arcStep);
bool PointInRing(const Ring& r, Vertex p);
bool RingInsideRing(const Ring& a, const Ring& b);
void RemoveDuplicatePoints(Ring& r);
Ring SimplifyRing(const Ring& r, double tol);
bool SegmentsCross(Vertex p1, Vertex p2, Vertex q1, Vertex q2);

// The closest point of the segment to (x, y): the projection clamped to its
// ends.
inline Vertex SegmentClosestPoint(const Segment& s, double x, double y) {
    const double dx = s.x1 - s.x0;
    const double dy = s.y1 - s.y0;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 != 0.0) {
        t = ((x - s.x0) * dx + (y - s.y0) * dy) / len2;
        if (t < 0.0) {
            t = 0.0;
        } else if (t > 1.0) {
            t = 1.0;
        }
    }
    return Vertex{s.x0 + t * dx, s.y0 + t * dy};
}

// Distance from (x, y) to that point. Inline, so that every caller gets the
// same bits: the fill tools' nearest-edge query measures with exactly this.
inline double SegmentDistance(const Segment& s, double x, double y) {
    const Vertex q = SegmentClosestPoint(s, x, y);
    const double ex = x - q.x;
    const double ey = y - q.y;
    return std::sqrt(ex * ex + ey * ey);
}

}  // namespace qne
