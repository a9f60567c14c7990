// Reading one shape of the drawing program as rings in millimetres (the
// document unit is already the millimetre): groups member by member, a
// curve's records in one call where the program allows it, other shapes
// (rectangles, ellipses, text, shapes carrying effects) through a temporary
// copy converted to curves, and the bounding box where nothing else works.
// Every failed call counts as a missing value and leads to the next way of
// reading; rings a failed reading appended are taken back, so a shape never
// contributes half-read outlines. UI thread only.
#pragma once

#include <vector>

#include "host/framework/win/bridge.h"
#include "host/nesting/nest_model.h"

namespace qknest {

// Appends the shape's display rings, or its box rings to nest (one per
// member of a group read as boxes, and always with accuracy 3).
void ShapeToRings(IDispatch* shape, int approx, std::vector<OutlineRing>& display, std::vector<Ring>& nest);

// One GetCurveInfo call; true when the record array was read (also empty).
bool ReadCurveInfo(IDispatch* curve, double tolerance, std::vector<OutlineRing>& display);

// Sub-path by sub-path, segment by segment; false when a sub-path or its
// segments cannot be read.
bool ReadCurveBySegments(IDispatch* curve, double tolerance, std::vector<OutlineRing>& display);

// The shape's box, counter-clockwise from its bottom-left corner.
void BoundingBoxRing(IDispatch* shape, std::vector<Ring>& nest);

// True, with the shape's Shapes collection in shapes, when that collection
// has a member; shapes is left as it was otherwise.
bool GetGroupShapes(IDispatch* shape, qkfw::DispatchRef& shapes);

// An open outline the scan may drop: a curve none of whose sub-paths is
// closed (by its flag, or drawn back to its start) and at least one open.
bool IsOpenShape(IDispatch* shape, bool isGroup);

// The shape's nest rings (see BuildPartRings; with the job's options, holes
// are kept when parts may nest inside them and the quality is above 0), its
// box when nothing else was found; its display rings handed to display when
// one is given.
void ExtractPartGeometry(IDispatch* shape, int approx, std::vector<Ring>& nest, std::vector<OutlineRing>* display);

// The container's rings (see BuildContainerRings: its cut-outs kept, whatever
// the job's options), its box when nothing else was found.
void ExtractContainerGeometry(IDispatch* shape, int approx, std::vector<Ring>& rings);

}  // namespace qknest
