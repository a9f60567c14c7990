// Reading one shape of the drawing program as rings in millimetres (the
// document unit is already the millimetre): groups member by member, a
// curve's records in one call where the program allows it, other shapes
// (rectangles, ellipses, text, shapes carrying effects) through a temporary
// copy converted to curves, and, for a part, the bounding box where nothing
// else works (a container is read exactly or not at all: parts nested in its
// box would stand outside it). A way of reading the program does not offer
// leads to the next; a member, sub-path, segment, node or node position it
// will not give fails the shape's reading, so no outline is ever made of a
// point that was not read (a straight segment's control point or a Closed
// flag it will not give falls back, see curve_segments.h). Rings a failed reading appended are
// taken back, so a shape never contributes half-read outlines. A copy the
// program will not delete again stops the reading: it would be cut with the
// shape. UI thread only.
#pragma once

#include <vector>

#include "host/framework/win/bridge.h"
#include "host/nesting/nest_model.h"

namespace qknest {

// How a shape's reading ended.
enum class OutlineRead {
    Read,
    Unreadable,  // a member, sub-path, segment, node or its position the program would not give
    CopyLeft,    // the program would not delete a copy made to read it: the scan must stop
    BoxOnly,     // nothing but the box could be read, and the box was not to be taken
};

// Whether a shape that gives nothing but its box is read as that box.
enum class BoxFallback { Allowed, Refused };

// Appends the shape's display rings, or its box rings to nest (one per
// member of a group read as boxes, and always with accuracy 3) where boxes
// are allowed. Anything but Read: what it appended is to be dropped.
OutlineRead ShapeToRings(IDispatch* shape, int approx, std::vector<OutlineRing>& display, std::vector<Ring>& nest,
                         BoxFallback boxes = BoxFallback::Allowed);

// One GetCurveInfo call; true when the record array was read (also empty).
bool ReadCurveInfo(IDispatch* curve, double tolerance, std::vector<OutlineRing>& display);

enum class SegmentReading {
    Read,
    NotOffered,  // the curve has no SubPaths collection
    Unreadable,  // a sub-path, segment, node or its position the program would not give
};

// Sub-path by sub-path, segment by segment.
SegmentReading ReadCurveBySegments(IDispatch* curve, double tolerance, std::vector<OutlineRing>& display);

// The shape's box, counter-clockwise from its bottom-left corner; false,
// nothing appended, when a side cannot be read.
bool BoundingBoxRing(IDispatch* shape, std::vector<Ring>& nest);

// True, with the shape's Shapes collection in shapes, when that collection
// has a member; shapes is left as it was otherwise (also when the program
// will not count it: the shape is then read as one).
bool GetGroupShapes(IDispatch* shape, qkfw::DispatchRef& shapes);

// An open outline the scan may drop: a curve none of whose sub-paths is
// closed (by its flag, or drawn back to its start) and at least one open.
// Where the sub-paths, their nodes or points will not say, the curve's
// records do. unreadable tells a curve that gives neither (false is then
// returned).
bool IsOpenShape(IDispatch* shape, bool isGroup, bool& unreadable);

// The shape's nest rings (see BuildPartRings; with the job's options, holes
// are kept when parts may nest inside them and the quality is above 0), its
// box when nothing else was found; its display rings handed to display when
// one is given. Anything but Read leaves no ring.
OutlineRead ExtractPartGeometry(IDispatch* shape, int approx, std::vector<Ring>& nest, std::vector<OutlineRing>* display);

// The container's rings (see BuildContainerRings: its cut-outs kept, whatever
// the job's options); never its box (BoxOnly instead). Anything but Read
// leaves no ring.
OutlineRead ExtractContainerGeometry(IDispatch* shape, int approx, std::vector<Ring>& rings);

}  // namespace qknest
