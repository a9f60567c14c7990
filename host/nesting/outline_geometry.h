// The nesting tool's own polygon work before anything reaches the engine:
// the nest outline built from a shape's display rings (outer contours kept,
// holes and inner details dropped, loose pieces merged into convex hulls),
// net area, inside and near tests, hull, minimum-area rectangle and the flat
// arrays the engine takes. Pure functions; rings are closed implicitly.
#pragma once

#include <vector>

#include "host/nesting/nest_model.h"

namespace qknest {

// Margin of BuildNestRings: max(0.1, 2 t) with t 0.02 high, 0.15 text,
// 0.3 boxes, else 0.05.
double MergeMargin(int approx);

// The nine points a containment test samples along a ring (the closing
// edge is not sampled); fewer for a ring of fewer than two points.
int RingSamples(const Ring& ring, Vertex (&out)[9]);

// Appends the nest outline built from a shape's display rings.
void BuildNestRings(const std::vector<OutlineRing>& rings, double margin, std::vector<Ring>& nest);

// What a shape's display rings give the engine: with holes kept, every
// closed display ring of three points or more; otherwise BuildNestRings
// with the accuracy's margin.
void BuildPartRings(const std::vector<OutlineRing>& display, int approx, bool keepHoles, std::vector<Ring>& nest);

// What a container's display rings give the engine: an area with its
// cut-outs, so every closed ring of three points or more, holes included,
// whatever the parts may do. One without a closed ring gets the outline a
// part would.
void BuildContainerRings(const std::vector<OutlineRing>& display, int approx, std::vector<Ring>& rings);

// Holes count against the rings they lie in (even-odd by nesting depth);
// at least 0.
double NetArea(const std::vector<Ring>& nestRings);
inline double NetArea(const NestPart& part) { return NetArea(part.nestRings); }

// Absolute area; 0 below three points.
double RingArea(const Ring& ring);
// Even-odd; false below three points.
bool PointInNestRing(const Ring& ring, double x, double y);
// Inside, or within distance of an edge (the closing edge first).
bool PointNearRing(const Ring& ring, double x, double y, double distance);

// Counter-clockwise, collinear points removed; fewer than three points come
// back sorted as they are.
Ring ConvexHullRing(const std::vector<Vertex>& points);

// Smallest-area rectangle round flat x, y points (measured along each hull
// edge); false, outputs untouched, when the hull has fewer than three points.
bool MinAreaRect(const std::vector<double>& xy, double& width, double& height);

// The part's nest rings as the engine's flat arrays.
std::vector<double> FlattenPartRings(const NestPart& part);
std::vector<int> RingPointCounts(const NestPart& part);

// Box of every point of every ring; all 0 when there is no point.
void BoundsOfRings(const std::vector<Ring>& rings, double& minX, double& minY, double& maxX, double& maxY);

}  // namespace qknest
