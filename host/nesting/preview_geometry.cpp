/*
 * Holds the preview's arithmetic: part boxes, placed rings and the fit from millimetres to pixels.
 * PlacePreviewRings anchors PartPlacer on the nest rings even when it draws the display rings, so
 * both sets move alike. Map clamps every pixel coordinate through ToPixel.
 */
#include "host/nesting/preview_geometry.h"

#include <algorithm>
#include <cmath>

namespace qknest {

namespace {

// Within what GDI takes for a coordinate, so points far outside the box
// cannot overflow an int.
constexpr double kPixelLimit = 1 << 27;

int ToPixel(double v) {
    // Negated comparisons make NaN fail the first test and land at the lower limit instead of
    // reaching an undefined int cast.
    if (!(v > -kPixelLimit)) return -static_cast<int>(kPixelLimit);
    if (!(v < kPixelLimit)) return static_cast<int>(kPixelLimit);
    return static_cast<int>(v);  // toward zero
}

}  // namespace

Box RingsBox(const std::vector<PreviewRing>& rings) {
    Box b;
    for (const PreviewRing& r : rings)
        for (const Vertex& p : r.xy) b.Widen(p.x, p.y);
    return b;
}

void SetPreviewBox(PreviewPart& part) {
    part.box = RingsBox(part.nestRings);
    // A part without points would leave min above max; the zero box then centres the placer on the
    // origin.
    if (part.box.minX > part.box.maxX) part.box = qne::kZeroBox;
}

void PlacePreviewRings(const PreviewPart& part, bool mirrored, double angle, const Vertex& corner,
                       std::vector<PreviewRing>& out) {
    PartPlacer place(part.box, mirrored, angle);
    std::vector<const std::vector<Vertex>*> outline;
    for (const PreviewRing& r : part.nestRings) outline.push_back(&r.xy);
    place.Anchor(outline, corner);
    out.clear();
    for (const PreviewRing& r : part.Drawn()) {
        PreviewRing& o = out.emplace_back();
        o.closed = r.closed;
        o.xy.reserve(r.xy.size());
        for (const Vertex& p : r.xy) o.xy.push_back(place(p));
    }
}

PreviewPixel PreviewTransform::Map(double x, double y) const {
    // Adding 0.5 before truncation rounds non-negative offsets to the nearest pixel; y is
    // subtracted because screen y grows downward.
    return {ox + ToPixel((x - minX) * scale + 0.5), oy - ToPixel((y - minY) * scale + 0.5)};
}

bool FitPreview(const Box& box, const PreviewRect& rect, int pad, PreviewTransform& out) {
    const double bw = box.maxX - box.minX;
    const double bh = box.maxY - box.minY;
    if (!std::isfinite(bw) || !std::isfinite(bh) || bw < 0 || bh < 0) return false;
    const double width = static_cast<double>(rect.right) - rect.left;
    const double height = static_cast<double>(rect.bottom) - rect.top;
    // The 1e-9 keeps a flat box from dividing by zero; a 100 x 50 box in a 220 x 120 rect with pad
    // 10 gives min(200/100, 100/50) = 2.
    const double scale = std::min((width - 2.0 * pad) / (bw + 1e-9), (height - 2.0 * pad) / (bh + 1e-9));
    if (!(scale > 0) || !std::isfinite(scale)) return false;
    out.scale = scale;
    out.minX = box.minX;
    out.minY = box.minY;
    out.ox = rect.left + ToPixel((width - scale * bw) / 2);
    out.oy = rect.bottom - ToPixel((height - scale * bh) / 2);
    return true;
}

}  // namespace qknest
