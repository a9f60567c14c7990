#include "host/framework/bezier.h"

#include <cmath>

namespace qkfw {

namespace {

bool AllFinite(const CubicBezier& c) {
    return std::isfinite(c.p0.x) && std::isfinite(c.p0.y) && std::isfinite(c.p1.x) &&
           std::isfinite(c.p1.y) && std::isfinite(c.p2.x) && std::isfinite(c.p2.y) &&
           std::isfinite(c.p3.x) && std::isfinite(c.p3.y);
}

// sqrt, not hypot: correctly rounded everywhere, so both builds agree.
double Distance(Vertex a, Vertex b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

Vertex Mid(Vertex a, Vertex b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// Distance of p from the chord's line; a control point that projects past
// either end of the chord is reported as not flat, as the segment swings
// beyond its own end points there.
bool ControlPointFlat(Vertex p, Vertex p0, double dx, double dy, double chord,
                      double chord2, double tolerance) {
    const double ux = p.x - p0.x;
    const double uy = p.y - p0.y;
    const double along = ux * dx + uy * dy;
    if (along < 0.0 || along > chord2) return false;
    const double d = std::fabs(ux * dy - uy * dx) / chord;
    return tolerance >= d;
}

bool FlatFinite(const CubicBezier& c, double tolerance) {
    const double dx = c.p3.x - c.p0.x;
    const double dy = c.p3.y - c.p0.y;
    const double chord2 = dx * dx + dy * dy;
    const double chord = std::sqrt(chord2);
    if (chord < kBezierLoopChord) {
        const double d1 = Distance(c.p1, c.p0);
        const double d2 = Distance(c.p2, c.p0);
        return tolerance >= d1 && tolerance >= d2;
    }
    return ControlPointFlat(c.p1, c.p0, dx, dy, chord, chord2, tolerance) &&
           ControlPointFlat(c.p2, c.p0, dx, dy, chord, chord2, tolerance);
}

void Flatten(CubicBezier c, double tolerance, int depth, std::vector<double>& out) {
    // The first half recurses, the second half continues in this loop, so the
    // stack holds at most depth frames.
    for (;;) {
        if (depth <= 0 || FlatFinite(c, tolerance)) {
            out.push_back(c.p3.x);
            out.push_back(c.p3.y);
            return;
        }
        CubicBezier first;
        CubicBezier second;
        SplitCubicHalf(c, first, second);
        --depth;
        Flatten(first, tolerance, depth, out);
        c = second;
    }
}

}  // namespace

bool IsFlatCubic(const CubicBezier& c, double tolerance) {
    if (!AllFinite(c) || std::isnan(tolerance)) return true;
    return FlatFinite(c, tolerance);
}

void SplitCubicHalf(const CubicBezier& c, CubicBezier& first, CubicBezier& second) {
    const Vertex m01 = Mid(c.p0, c.p1);
    const Vertex m12 = Mid(c.p1, c.p2);
    const Vertex m23 = Mid(c.p2, c.p3);
    const Vertex a = Mid(m01, m12);
    const Vertex b = Mid(m12, m23);
    const Vertex m = Mid(a, b);
    const CubicBezier lo{c.p0, m01, a, m};
    const CubicBezier hi{m, b, m23, c.p3};
    first = lo;
    second = hi;
}

void FlattenCubicBezier(const CubicBezier& c, double tolerance, int depth,
                        std::vector<double>& out) {
    if (!AllFinite(c) || std::isnan(tolerance)) {
        // Comparisons with NaN never pass; splitting would only multiply it.
        out.push_back(c.p3.x);
        out.push_back(c.p3.y);
        return;
    }
    Flatten(c, tolerance, depth, out);
}

void FlattenCubicBezier(double p0x, double p0y, double p1x, double p1y, double p2x, double p2y,
                        double p3x, double p3y, double tolerance, int depth,
                        std::vector<double>& out) {
    FlattenCubicBezier(CubicBezier{{p0x, p0y}, {p1x, p1y}, {p2x, p2y}, {p3x, p3y}}, tolerance,
                       depth, out);
}

}  // namespace qkfw
