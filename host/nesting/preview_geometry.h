// The nester preview's arithmetic: the cached outlines of a part, where a
// placement draws them, and the map from millimetres to pixels that fits a
// box into the preview. Platform-free; the painting is in
// win/nester_preview.cpp.
#pragma once

#include <vector>

#include "host/nesting/placement.h"

namespace qknest {

// One ring as the preview draws it, in millimetres.
using PreviewRing = qne::Contour;

struct PreviewPart {
    std::vector<PreviewRing> nestRings;     // all closed
    std::vector<PreviewRing> displayRings;  // with their own closed flags
    Box box = qne::kZeroBox;                // nest rings only; 0s when empty

    // The rings drawn for the part.
    const std::vector<PreviewRing>& Drawn() const { return displayRings.empty() ? nestRings : displayRings; }
};

// The box over the rings' points; empty (min above max) without points.
Box RingsBox(const std::vector<PreviewRing>& rings);

// The part's box over its nest rings' points.
void SetPreviewBox(PreviewPart& part);

// The drawn rings of the part placed mirrored and turned, with the turned
// nest rings' box corner on corner.
void PlacePreviewRings(const PreviewPart& part, bool mirrored, double angle, const Vertex& corner,
                       std::vector<PreviewRing>& out);

// Where a placement's corner goes in the preview: sheet i's base, and in
// container mode the container drawn with its box corner there, so the
// parts are measured from that corner as they are from the container's in
// the document.
inline Vertex PreviewCorner(const Vertex& sheetBase, bool hasContainer, const Vertex& containerMin, double x,
                            double y) {
    return PlacementCorner(sheetBase, hasContainer ? containerMin : Vertex{0.0, 0.0}, x, y);
}

struct PreviewRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct PreviewPixel {
    int x = 0, y = 0;
};

// Pixels per millimetre, the model point at the pixel origin, and that
// origin; y grows downward on screen.
struct PreviewTransform {
    double scale = 1.0;
    double minX = 0.0, minY = 0.0;
    int ox = 0, oy = 0;

    PreviewPixel Map(double x, double y) const;
};

// The transform that fits the box (minX <= maxX, minY <= maxY) into the
// rectangle less pad on every side, keeping the aspect and centring it;
// false when nothing can be drawn (no room, a box without finite size).
bool FitPreview(const Box& box, const PreviewRect& rect, int pad, PreviewTransform& out);

}  // namespace qknest
