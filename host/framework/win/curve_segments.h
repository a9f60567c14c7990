// A curve read through its sub-path, segment and node members, for the
// readers that cannot take the curve's records in one call, and flattened
// into points once for all of them. The reading is strict where the outline
// is: a sub-path, segment, node or node position the program will not give
// (or any number it gives that is not finite) fails it, so that no outline
// is ever made from a point that was not read. What the outline does not
// hang on falls back: a control point not given lies on its node where the
// program says the segment is straight (its Type), as a line's control
// points do, while on a curved segment, or one whose type it will not give
// either, it fails the reading (the chord would cut the curve); a Closed
// flag not given is left to the caller, who treats it as open. UI thread
// only; nothing here throws or keeps state, but a hardware fault thrown
// under a fault scope (fault_guard.h) may pass through it.
#pragma once

#include <vector>

#include "host/framework/bezier.h"
#include "host/framework/win/bridge.h"

namespace qkfw {

// A collection's Count; false when it cannot be read or is negative.
bool ReadCount(IDispatch* collection, int& count);

// A sub-path's Closed flag as read.
enum class ClosedFlag { Open, Closed, Unread };

// Sub-path i (from 1) of a SubPaths collection, with its Closed flag; null
// when the sub-path cannot be read.
DispatchRef ReadSubPathAt(IDispatch* subPaths, int i, ClosedFlag& closed);

// The sub-path's segments in order, each as its start node, its two
// control points and its end node (a straight segment's control points lie
// on its nodes, as does one the program will not give there; the type is
// asked only then). False, with out in no useful state, when the Segments
// collection, its count, a segment, a node or a node's position cannot be
// read, a control point of a segment not said to be straight cannot, or a
// number is not finite.
bool ReadSegments(IDispatch* subPath, std::vector<CubicBezier>& out);

// The sub-path as flat points x0, y0, x1, y1, ...: its start node, then
// each segment flattened (tolerance, kBezierDepth) up to its end node; a
// segment's start is added only where the one before did not end. False
// as ReadSegments.
bool ReadFlatSubPath(IDispatch* subPath, double tolerance, std::vector<double>& points);

}  // namespace qkfw
