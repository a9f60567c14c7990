// A curve read through its sub-path, segment and node members, for the
// readers that cannot take the curve's records in one call. The reading is
// strict: a sub-path, segment, node or point the program will not give (or
// gives as a number that is not finite) fails it, so that no outline is
// ever made from a point that was not read. UI thread only; nothing here
// throws or keeps state, but a hardware fault thrown under a fault scope
// (fault_guard.h) may pass through it.
#pragma once

#include <vector>

#include "host/framework/bezier.h"
#include "host/framework/win/bridge.h"

namespace qkfw {

// A collection's Count; false when it cannot be read or is negative.
bool ReadCount(IDispatch* collection, int& count);

// Sub-path i (from 1) of a SubPaths collection, with its Closed flag; null
// when either cannot be read.
DispatchRef ReadSubPathAt(IDispatch* subPaths, int i, bool& closed);

// The sub-path's segments in order, each as its start node, its two
// control points and its end node (a straight segment's control points lie
// on its nodes). False, with out in no useful state, when the Segments
// collection, its count, a segment, a node or a point cannot be read.
bool ReadSegments(IDispatch* subPath, std::vector<CubicBezier>& out);

}  // namespace qkfw
