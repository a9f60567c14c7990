/*
 * Keeps an in-memory drawing model: sub-paths of line and cubic segments with geometry helpers
 * (bounds, lengths, affine maps, rectangle and ellipse outlines), conversion to and from flat
 * curve-element records scaled by a unit's millimetres, a unit table, colour conversion, a capped
 * call log with refusal rules, and a Document of pages, layers and shapes. Shapes live in one
 * vector indexed by id minus one, and dead records keep their slot. Stacking order lives in each
 * layer's shape list or each group's children list, with later entries on top. Editing methods
 * call Touch. Nested BeginCommandGroup/EndCommandGroup pairs snapshot the whole drawing once, at
 * the outermost level, as one Undo step.
 */
#include "standin/model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace standin {

// ---- sub-paths -------------------------------------------------------------

int SubPathData::NodeCount() const {
    const int n = static_cast<int>(segments.size());
    // Open sub-path: n segments give n+1 nodes, the start plus each end. Closed: the last segment
    // ends on the start and adds no node, so a closed rectangle of 4 lines has 4 nodes. A closed
    // sub-path with no segments still counts its start as 1 node.
    return closed && n > 0 ? n : n + 1;
}

// Node i is the start for i == 0, else the end of segment i-1, so segment i always begins at node
// i.
int SubPathData::SegmentStartNode(int segment) const { return segment; }

int SubPathData::SegmentEndNode(int segment) const {
    const int n = static_cast<int>(segments.size());
    // On a closed sub-path the last segment wraps to node 0, because its end point is the start;
    // with 4 segments, segment 3 ends at node 0, not 4.
    return closed && segment == n - 1 ? 0 : segment + 1;
}

void SubPathData::Node(int index, double& nx, double& ny) const {
    // Index 0, any negative index and a sub-path with no segments all read the start point; other
    // indexes must not exceed segments.size().
    if (index <= 0 || segments.empty()) {
        nx = x;
        ny = y;
        return;
    }
    const SegmentData& s = segments[static_cast<std::size_t>(index - 1)];
    nx = s.x;
    ny = s.y;
}

void SubPathData::SetNode(int index, double nx, double ny) {
    if (index <= 0) {
        x = nx;
        y = ny;
        // Moving the start of a closed sub-path also moves the closing node, so the closing
        // segment's end stays exactly on the start, as TransformCurve and ElementsToCurve also
        // keep it.
        if (closed && !segments.empty()) {
            segments.back().x = nx;
            segments.back().y = ny;
        }
        return;
    }
    SegmentData& s = segments[static_cast<std::size_t>(index - 1)];
    s.x = nx;
    s.y = ny;
}

void SubPathData::SetClosed(bool value) {
    if (value == closed) return;
    // Opening only clears the flag; the closing segment stays as an ordinary last segment, so the
    // outline itself is unchanged.
    if (!value) {
        closed = false;
        return;
    }
    if (segments.empty()) return;  // a lone node cannot be closed
    const SegmentData& last = segments.back();
    // A line back to the start is appended only when the last node lies elsewhere; if it already
    // sits exactly on the start, that segment becomes the closing one. Start (0,0) with lines to
    // (1,0) and (1,1) gains a third line to (0,0).
    if (last.x != x || last.y != y) {
        SegmentData line;
        line.x = x;
        line.y = y;
        segments.push_back(line);
    }
    closed = true;
}

// ---- boxes and transforms --------------------------------------------------

void Box::Add(double x, double y) {
    // An empty box takes the first point as both corners; min and max apply only from the second
    // point on.
    if (empty) {
        left = right = x;
        bottom = top = y;
        empty = false;
        return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
}

void Box::Add(const Box& other) {
    // Adding two opposite corners covers the whole other box, and an empty box contributes
    // nothing.
    if (other.empty) return;
    Add(other.left, other.bottom);
    Add(other.right, other.top);
}

void Affine::Apply(double& x, double& y) const {
    // The matrix maps (x, y) to (a x + c y + e, b x + d y + f); the new x waits in nx so that y is
    // computed from the original x.
    const double nx = a * x + c * y + e;
    const double ny = b * x + d * y + f;
    x = nx;
    y = ny;
}

Affine Affine::Translate(double dx, double dy) { return {1.0, 0.0, 0.0, 1.0, dx, dy}; }

Affine Affine::Scale(double sx, double sy, double cx, double cy) {
    // Scaling about (cx, cy) keeps that point fixed: with sx = 2 and cx = 10, e = 10 - 20 = -10,
    // so x = 10 maps to 2*10 - 10 = 10.
    return {sx, 0.0, 0.0, sy, cx - sx * cx, cy - sy * cy};
}

Affine Affine::Rotate(double degrees, double cx, double cy) {
    // Every angle is folded into [0, 360). fmod keeps the sign, so -90 stays -90 and becomes 270,
    // which then takes the exact (0, -1) branch.
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    double cs, sn;
    // Quarter turns come out exact, so rotated boxes keep their corners.
    if (r == 0.0) {
        cs = 1.0, sn = 0.0;
    } else if (r == 90.0) {
        cs = 0.0, sn = 1.0;
    } else if (r == 180.0) {
        cs = -1.0, sn = 0.0;
    } else if (r == 270.0) {
        cs = 0.0, sn = -1.0;
    } else {
        const double t = r * std::numbers::pi / 180.0;
        cs = std::cos(t);
        sn = std::sin(t);
    }
    // x' = cx + cs (x - cx) - sn (y - cy), y' = cy + sn (x - cx) + cs (y - cy)
    return {cs, sn, -sn, cs, cx - cs * cx + sn * cy, cy - sn * cx - cs * cy};
}

// Composes so that applying the result equals applying this matrix first and n second. This
// matrix's translation is carried through n's linear part before n's own translation is added.
Affine Affine::Then(const Affine& n) const {
    Affine r;
    r.a = n.a * a + n.c * b;
    r.b = n.b * a + n.d * b;
    r.c = n.a * c + n.c * d;
    r.d = n.b * c + n.d * d;
    r.e = n.a * e + n.c * f + n.e;
    r.f = n.b * e + n.d * f + n.f;
    return r;
}

namespace {

double CubicAt(double p0, double p1, double p2, double p3, double t) {
    // Bernstein form of one coordinate of a cubic at t in [0, 1]; t = 0 gives p0 and t = 1 gives
    // p3.
    const double u = 1.0 - t;
    return u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3;
}

// Parameters in (0, 1) where one coordinate of a cubic turns.
int CubicExtrema(double p0, double p1, double p2, double p3, double t[2]) {
    // The derivative divided by 3 is A t^2 + B t + C, built from control-point differences. For p
    // = 0, 1, 1, 0 the differences are 1, 0, -1, so A = 0, B = -2, C = 1, and the linear branch
    // keeps t = 0.5.
    const double d0 = p1 - p0, d1 = p2 - p1, d2 = p3 - p2;
    const double A = d0 - 2.0 * d1 + d2;
    const double B = 2.0 * (d1 - d0);
    const double C = d0;
    int n = 0;
    // Only roots strictly inside (0, 1) count, because the endpoints are added to the box
    // separately; at most two roots fit the caller's array.
    auto keep = [&](double v) {
        if (v > 0.0 && v < 1.0) t[n++] = v;
    };
    // A near-zero leading term makes the derivative linear or constant, where the quadratic
    // formula would divide by almost zero.
    if (std::fabs(A) < 1e-15) {
        if (std::fabs(B) > 1e-15) keep(-C / B);
        return n;
    }
    const double disc = B * B - 4.0 * A * C;
    // With no real roots the coordinate is monotonic and has no interior turn. A zero discriminant
    // keeps the same root twice, which only adds one point twice.
    if (disc < 0.0) return 0;
    const double sq = std::sqrt(disc);
    keep((-B + sq) / (2.0 * A));
    keep((-B - sq) / (2.0 * A));
    return n;
}

void AddCubic(Box& box, double x0, double y0, const SegmentData& s) {
    // The start point is not added here; BoundsOf adds it before walking the segments. Each
    // interior turn of x or y adds the actual curve point at that parameter, so the box fits the
    // curve rather than its control points.
    box.Add(s.x, s.y);
    double t[2];
    int n = CubicExtrema(x0, s.c1x, s.c2x, s.x, t);
    for (int i = 0; i < n; ++i)
        box.Add(CubicAt(x0, s.c1x, s.c2x, s.x, t[i]), CubicAt(y0, s.c1y, s.c2y, s.y, t[i]));
    n = CubicExtrema(y0, s.c1y, s.c2y, s.y, t);
    for (int i = 0; i < n; ++i)
        box.Add(CubicAt(x0, s.c1x, s.c2x, s.x, t[i]), CubicAt(y0, s.c1y, s.c2y, s.y, t[i]));
}

// Gauss-Legendre, 8 points, on one parameter interval of a cubic.
double CubicLengthOn(double x0, double y0, const SegmentData& s, double t0, double t1) {
    // The nodes come in symmetric pairs, plus and minus kX around the interval's middle, so four
    // abscissas and four weights cover all eight points.
    static constexpr double kX[4] = {0.1834346424956498, 0.5255324099163290,
                                     0.7966664774136267, 0.9602898564975363};
    static constexpr double kW[4] = {0.3626837833783620, 0.3137066458778873,
                                     0.2223810344533745, 0.1012285362903763};
    // speed is the length of the cubic's derivative at t; its integral over [t0, t1] is the arc
    // length.
    auto speed = [&](double t) {
        const double u = 1.0 - t;
        const double dx = 3.0 * (u * u * (s.c1x - x0) + 2.0 * u * t * (s.c2x - s.c1x) +
                                 t * t * (s.x - s.c2x));
        const double dy = 3.0 * (u * u * (s.c1y - y0) + 2.0 * u * t * (s.c2y - s.c1y) +
                                 t * t * (s.y - s.c2y));
        return std::hypot(dx, dy);
    };
    // The rule on [-1, 1] is mapped onto [t0, t1] with centre mid and half-width half, and the sum
    // is scaled by half as that change of variable requires.
    const double mid = 0.5 * (t0 + t1), half = 0.5 * (t1 - t0);
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
        sum += kW[i] * (speed(mid - half * kX[i]) + speed(mid + half * kX[i]));
    return sum * half;
}

double CubicLength(double x0, double y0, const SegmentData& s, double t0, double t1,
                   double whole, int depth) {
    // The interval is split in two, and the halves' estimates are compared with the estimate for
    // the whole interval. Agreement within a relative 1e-13, or depth running out, ends the
    // recursion. Otherwise each half is refined, and its own estimate is passed down so that it is
    // not recomputed.
    const double mid = 0.5 * (t0 + t1);
    const double left = CubicLengthOn(x0, y0, s, t0, mid);
    const double right = CubicLengthOn(x0, y0, s, mid, t1);
    if (depth <= 0 || std::fabs(left + right - whole) <= 1e-13 * (1.0 + whole))
        return left + right;
    return CubicLength(x0, y0, s, t0, mid, left, depth - 1) +
           CubicLength(x0, y0, s, mid, t1, right, depth - 1);
}

}  // namespace

Box BoundsOf(const CurveData& curve) {
    // A curve with no sub-paths gives an empty box.
    Box box;
    for (const SubPathData& sp : curve.subPaths) {
        box.Add(sp.x, sp.y);
        // px, py track the previous node, which is the start point of the next cubic.
        double px = sp.x, py = sp.y;
        for (const SegmentData& s : sp.segments) {
            if (s.curve)
                AddCubic(box, px, py, s);
            else
                box.Add(s.x, s.y);
            px = s.x;
            py = s.y;
        }
    }
    return box;
}

void TransformCurve(CurveData& curve, const Affine& m) {
    for (SubPathData& sp : curve.subPaths) {
        // Control points are mapped only on cubic segments, since line segments do not use them.
        m.Apply(sp.x, sp.y);
        for (SegmentData& s : sp.segments) {
            m.Apply(s.x, s.y);
            if (s.curve) {
                m.Apply(s.c1x, s.c1y);
                m.Apply(s.c2x, s.c2y);
            }
        }
        // The closing node must stay exactly on the start.
        if (sp.closed && !sp.segments.empty()) {
            // The already-mapped start is copied rather than trusting the mapped end, which
            // removes any rounding difference Apply can leave between the two.
            sp.segments.back().x = sp.x;
            sp.segments.back().y = sp.y;
        }
    }
}

double SegmentLength(double x0, double y0, const SegmentData& s) {
    // Lines use straight distance. Cubics start from one whole-interval estimate and refine
    // through up to 12 levels of halving, so the finest intervals span 1/8192 of the parameter
    // range.
    if (!s.curve) return std::hypot(s.x - x0, s.y - y0);
    const double whole = CubicLengthOn(x0, y0, s, 0.0, 1.0);
    return CubicLength(x0, y0, s, 0.0, 1.0, whole, 12);
}

double SubPathLength(const SubPathData& sp) {
    // Segment lengths are summed from the start point. A closed sub-path's closing segment is an
    // ordinary segment here, so the length includes the way back to the start.
    double len = 0.0, px = sp.x, py = sp.y;
    for (const SegmentData& s : sp.segments) {
        len += SegmentLength(px, py, s);
        px = s.x;
        py = s.y;
    }
    return len;
}

bool IsFinite(const CurveData& curve) {
    for (const SubPathData& sp : curve.subPaths) {
        // Returns false at the first NaN or infinity in any start, node or cubic control point;
        // control fields of line segments are not checked.
        if (!std::isfinite(sp.x) || !std::isfinite(sp.y)) return false;
        for (const SegmentData& s : sp.segments) {
            if (!std::isfinite(s.x) || !std::isfinite(s.y)) return false;
            if (s.curve && (!std::isfinite(s.c1x) || !std::isfinite(s.c1y) ||
                            !std::isfinite(s.c2x) || !std::isfinite(s.c2y)))
                return false;
        }
    }
    return true;
}

namespace {

// A line segment leaves curve false and the control fields at their defaults.
SegmentData Line(double x, double y) {
    SegmentData s;
    s.x = x;
    s.y = y;
    return s;
}

SegmentData Cubic(double c1x, double c1y, double c2x, double c2y, double x, double y) {
    SegmentData s;
    s.curve = true;
    s.c1x = c1x, s.c1y = c1y, s.c2x = c2x, s.c2y = c2y, s.x = x, s.y = y;
    return s;
}

}  // namespace

CurveData RectangleCurve(double left, double bottom, double width, double height, double rx,
                         double ry) {
    const double right = left + width, top = bottom + height;
    // A negative ry means "same as rx". Both radii are then limited to between 0 and half the
    // side's magnitude, so negative sizes still clamp: width 10 with rx 8 gives rx 5.
    if (ry < 0.0) ry = rx;
    rx = std::min(std::max(rx, 0.0), 0.5 * std::fabs(width));
    ry = std::min(std::max(ry, 0.0), 0.5 * std::fabs(height));
    SubPathData sp;
    // A zero radius on either axis gives plain corners: four lines from the bottom-left, the last
    // returning exactly to the start.
    if (rx <= 0.0 || ry <= 0.0) {
        sp.x = left, sp.y = bottom;
        sp.segments = {Line(right, bottom), Line(right, top), Line(left, top), Line(left, bottom)};
    } else {
        // Each corner is one cubic whose control points lie kArcKappa of the radius from the arc's
        // ends along the tangents; kx and ky measure that distance from the corner instead, hence
        // 1 - kArcKappa.
        const double kx = rx * (1.0 - kArcKappa), ky = ry * (1.0 - kArcKappa);
        // The outline starts just right of the bottom-left arc and runs along the bottom, up the
        // right side, along the top and down the left; the last cubic ends exactly on the start.
        sp.x = left + rx, sp.y = bottom;
        sp.segments = {
            Line(right - rx, bottom),
            Cubic(right - kx, bottom, right, bottom + ky, right, bottom + ry),
            Line(right, top - ry),
            Cubic(right, top - ky, right - kx, top, right - rx, top),
            Line(left + rx, top),
            Cubic(left + kx, top, left, top - ky, left, top - ry),
            Line(left, bottom + ry),
            Cubic(left, bottom + ky, left + kx, bottom, left + rx, bottom),
        };
    }
    sp.closed = true;
    CurveData c;
    c.subPaths.push_back(std::move(sp));
    return c;
}

CurveData EllipseCurve(double cx, double cy, double rx, double ry) {
    // Four quarter arcs run from the rightmost point through the top, left and bottom, back to
    // exactly the start point. Each has controls kArcKappa times the radius along the tangents.
    const double kx = kArcKappa * rx, ky = kArcKappa * ry;
    SubPathData sp;
    sp.x = cx + rx, sp.y = cy;
    sp.segments = {
        Cubic(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry),
        Cubic(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy),
        Cubic(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry),
        Cubic(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy),
    };
    sp.closed = true;
    CurveData c;
    c.subPaths.push_back(std::move(sp));
    return c;
}

// ---- curve records ---------------------------------------------------------

namespace {

// Flag words as the drawing program writes them: 128 on every element, 4 on
// nodes, 8 on a closed sub-path's start and on its closing node.
constexpr std::int32_t kFlagsStartOpen = 132;
constexpr std::int32_t kFlagsStartClosed = 140;
constexpr std::int32_t kFlagsControl = 128;
// The start of an open sub-path and an ordinary node share the same word.
constexpr std::int32_t kFlagsNode = 132;
constexpr std::int32_t kFlagsClosingNode = 136;

CurveElement Element(double x, double y, std::int32_t type, std::int32_t flags) {
    CurveElement e;
    e.x = x;
    e.y = y;
    e.type = type;
    e.flags = flags;
    return e;
}

}  // namespace

std::vector<CurveElement> CurveToElements(const CurveData& curve, double mmPerUnit) {
    std::vector<CurveElement> out;
    // Coordinates are held in millimetres and written in document units, so each is divided by
    // mmPerUnit; with inches (25.4), a node at 50.8 mm is written as 2.
    const double k = 1.0 / mmPerUnit;
    for (const SubPathData& sp : curve.subPaths) {
        // A closed sub-path with no segments is written as open, since there is no closing node to
        // mark.
        const bool closed = sp.closed && !sp.segments.empty();
        out.push_back(Element(sp.x * k, sp.y * k, kElementStart,
                              closed ? kFlagsStartClosed : kFlagsStartOpen));
        // A line segment becomes one element and a cubic three (two controls, then its end node),
        // so a closed four-line rectangle yields five elements.
        for (std::size_t i = 0; i < sp.segments.size(); ++i) {
            const SegmentData& s = sp.segments[i];
            // Only the last segment of a closed sub-path carries the closing-node flags.
            const bool closing = closed && i + 1 == sp.segments.size();
            const std::int32_t nodeFlags = closing ? kFlagsClosingNode : kFlagsNode;
            if (s.curve) {
                out.push_back(Element(s.c1x * k, s.c1y * k, kElementControl, kFlagsControl));
                out.push_back(Element(s.c2x * k, s.c2y * k, kElementControl, kFlagsControl));
                out.push_back(Element(s.x * k, s.y * k, kElementCurveEnd, nodeFlags));
            } else {
                out.push_back(Element(s.x * k, s.y * k, kElementLine, nodeFlags));
            }
        }
    }
    return out;
}

bool ElementsToCurve(const CurveElement* el, std::size_t count, double mmPerUnit, CurveData& out,
                     std::wstring* why) {
    // On any failure out is left untouched. When why is given, it gets the reason and the
    // offending element's index, or count for problems found after the last element.
    auto fail = [&](const wchar_t* text, std::size_t at) {
        if (why) *why = std::wstring(text) + L" at element " + std::to_wstring(at);
        return false;
    };
    CurveData result;
    // controls counts the control points seen since the last node; cx and cy hold them until their
    // curve end arrives.
    int controls = 0;
    double cx[2] = {}, cy[2] = {};
    // finish checks and completes the sub-path being built when a new start arrives or the input
    // ends; before the first sub-path there is nothing to check.
    auto finish = [&](std::size_t at) {
        if (result.subPaths.empty()) return true;
        if (controls != 0) return fail(L"control points without their end node", at);
        SubPathData& sp = result.subPaths.back();
        if (!sp.closed) return true;
        // A start marked closed with no segments becomes open, which matches how CurveToElements
        // writes such a sub-path.
        if (sp.segments.empty()) {
            sp.closed = false;
            return true;
        }
        // A closing node within rounding of the start is the start.
        SegmentData& last = sp.segments.back();
        // The tolerance scales with the start's size and is at least 1e-9: a start at (1000, 0)
        // accepts a closing node up to 1e-6 away on each axis. A closing node outside it gets an
        // extra line back to the start, so every closed sub-path with segments ends exactly there.
        const double tol = 1e-9 * std::max({1.0, std::fabs(sp.x), std::fabs(sp.y)});
        if (std::fabs(last.x - sp.x) <= tol && std::fabs(last.y - sp.y) <= tol) {
            last.x = sp.x;
            last.y = sp.y;
        } else {
            sp.segments.push_back(Line(sp.x, sp.y));
        }
        return true;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const CurveElement& e = el[i];
        // Non-finite input is rejected before scaling; multiplying by mmPerUnit turns document
        // units back into millimetres.
        if (!std::isfinite(e.x) || !std::isfinite(e.y)) return fail(L"coordinate not finite", i);
        const double x = e.x * mmPerUnit, y = e.y * mmPerUnit;
        if (e.type == kElementStart) {
            if (!finish(i)) return false;
            SubPathData sp;
            sp.x = x;
            sp.y = y;
            // Only the start element's closed bit decides closing; node flags are not read.
            sp.closed = (e.flags & kElementClosedFlag) != 0;
            result.subPaths.push_back(std::move(sp));
            // Resetting is safe here because finish has already failed on any leftover control
            // points from the previous sub-path.
            controls = 0;
            continue;
        }
        // Any non-start element before the first start is an error, so only empty input yields a
        // curve with no sub-paths.
        if (result.subPaths.empty()) return fail(L"first element does not start a sub-path", i);
        SubPathData& sp = result.subPaths.back();
        switch (e.type) {
        case kElementLine:
            if (controls != 0) return fail(L"line point after control points", i);
            sp.segments.push_back(Line(x, y));
            break;
        case kElementControl:
            // A cubic takes exactly two control points: a third before its end node fails here,
            // and fewer than two fail at the curve end.
            if (controls >= 2) return fail(L"more than two control points", i);
            cx[controls] = x;
            cy[controls] = y;
            ++controls;
            break;
        case kElementCurveEnd:
            if (controls != 2) return fail(L"curve end node without two control points", i);
            sp.segments.push_back(Cubic(cx[0], cy[0], cx[1], cy[1], x, y));
            controls = 0;
            break;
        default:
            return fail(L"unknown element type", i);
        }
    }
    // The last sub-path is completed with count as its reported position, and out is replaced only
    // after every check has passed.
    if (!finish(count)) return false;
    out = std::move(result);
    return true;
}

// ---- units -----------------------------------------------------------------

const std::vector<UnitInfo>& Units() {
    // Each entry pairs a unit code with a name and its length in millimetres, for example point
    // 25.4/72 and pixel 25.4/96. The table is built once, on first use.
    static const std::vector<UnitInfo> units = {
        {0, L"tenth micron", 0.0001}, {1, L"point", 25.4 / 72.0}, {2, L"pica", 25.4 / 6.0},
        {3, L"foot", 304.8},          {4, L"centimetre", 10.0},   {5, L"metre", 1000.0},
        {6, L"millimetre", 1.0},      {7, L"yard", 914.4},        {8, L"pixel", 25.4 / 96.0},
        {9, L"kilometre", 1e6},       {10, L"inch", 25.4},        {11, L"mile", 1609344.0},
    };
    return units;
}

// Linear search by code; an unknown code gives null, which MmPerUnit turns into 1, that is,
// millimetres.
const UnitInfo* FindUnit(int code) {
    for (const UnitInfo& u : Units())
        if (u.code == code) return &u;
    return nullptr;
}

// ---- colours ---------------------------------------------------------------

ColorValue ColorValue::Rgb(int r, int g, int b) {
    ColorValue c;
    // Channels are clamped into 0..255, so Rgb(300, -5, 10) stores 255, 0, 10.
    c.r = std::clamp(r, 0, 255);
    c.g = std::clamp(g, 0, 255);
    c.b = std::clamp(b, 0, 255);
    return c;
}

ColorValue ColorValue::ToRgb() const {
    if (model == kColorModelRgb) return *this;
    // Any model other than RGB is read as percentages. Each of c, m and y is combined with k as (1
    // - v/100)(1 - k/100) and scaled to 255: c = 0 and k = 50 give 0.5, and lround(127.5) is 128.
    auto channel = [&](int v) {
        const double f = (1.0 - v / 100.0) * (1.0 - k / 100.0);
        return static_cast<int>(std::lround(255.0 * std::clamp(f, 0.0, 1.0)));
    };
    return Rgb(channel(c), channel(m), channel(y));
}

int ColorValue::RgbValue() const {
    // Red goes in the low byte, then green, then blue: pure red gives 255 and pure blue 16711680.
    const ColorValue v = ToRgb();
    return v.r + 256 * v.g + 65536 * v.b;
}

// ---- call log and refusals -------------------------------------------------

namespace {

// Only ASCII capitals are folded; all other characters compare exactly.
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

// NaN prints as "?". Otherwise std::to_chars gives the shortest text that reads back as the same
// double, and its ASCII output is widened character by character.
std::wstring Number(double v) {
    if (std::isnan(v)) return L"?";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::wstring(buf, res.ptr);
}

}  // namespace

bool EqualsIgnoreCase(std::wstring_view a, std::wstring_view b) {
    // Strings of different lengths never match, since folding maps one character to one.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

void CallLog::Add(CallRecord&& r) {
    // Once kCapacity records are held, later records are only counted in dropped_, so the log
    // keeps the earliest calls.
    if (records_.size() >= kCapacity) {
        ++dropped_;
        return;
    }
    records_.push_back(std::move(r));
}

void CallLog::Clear() {
    records_.clear();
    dropped_ = 0;
}

std::wstring CallLog::Line(const CallRecord& r) {
    // The line is "object.member", then the arguments laid out by call kind, then a hex result
    // code when the call failed.
    std::wstring s = std::wstring(r.object) + L"." + r.member;
    // numbers holds up to four numeric arguments, with NaN marking a slot that is not numeric.
    auto arg = [&](unsigned i) -> std::wstring {
        if (i < 4 && !std::isnan(r.numbers[i])) return Number(r.numbers[i]);
        if (r.objectArg && i == 0) return r.objectArg;
        return L"?";
    };
    // Text arguments show where they stand only when first; others show "?".
    auto render = [&](unsigned from, unsigned to) {
        std::wstring out;
        bool textUsed = false;
        for (unsigned i = from; i < to; ++i) {
            if (i > from) out += L", ";
            const bool numeric = i < 4 && !std::isnan(r.numbers[i]);
            // For numbers (NaN, 2, NaN), text "a" and no objectArg, the rendering is "a" in
            // quotes, then 2, then ?; the third slot falls through to arg, which finds neither a
            // number nor an objectArg.
            if (!numeric && !textUsed && !r.text.empty()) {
                out += L"\"" + r.text + L"\"";
                textUsed = true;
            } else if (!numeric && r.objectArg) {
                out += r.objectArg;
            } else {
                out += arg(i);
            }
        }
        return out;
    };
    switch (r.kind) {
    case CallKind::Get:
        // A get with no arguments shows just the member. A method always shows brackets, even when
        // they are empty.
        if (r.argCount) s += L"(" + render(0, r.argCount) + L")";
        break;
    case CallKind::Put:
    case CallKind::PutRef:
        // For puts the last argument is the assigned value: any earlier ones go in brackets, then
        // " = " for Put or " := " for PutRef, then the value, as in "O.W = 5" for one numeric
        // argument 5.
        if (r.argCount > 1) s += L"(" + render(0, r.argCount - 1) + L")";
        s += r.kind == CallKind::Put ? L" = " : L" := ";
        if (r.argCount) s += render(r.argCount - 1, r.argCount);
        break;
    case CallKind::Method:
        s += L"(" + render(0, r.argCount) + L")";
        break;
    }
    // Only negative codes are shown, masked to 32 bits as eight hex digits, so -1 becomes
    // 0xFFFFFFFF.
    if (r.hr < 0) {
        wchar_t buf[16];
        static const wchar_t* kHex = L"0123456789ABCDEF";
        unsigned long v = static_cast<unsigned long>(r.hr) & 0xFFFFFFFFul;
        for (int i = 7; i >= 0; --i) {
            buf[i] = kHex[v & 15];
            v >>= 4;
        }
        s += L" -> 0x" + std::wstring(buf, 8);
    }
    return s;
}

std::vector<std::wstring> CallLog::Lines() const {
    std::vector<std::wstring> out;
    out.reserve(records_.size());
    for (const CallRecord& r : records_) out.push_back(Line(r));
    return out;
}

// Member names compare without ASCII case, and only stored records count, never dropped ones.
std::size_t CallLog::Count(std::wstring_view member, CallKind kind) const {
    std::size_t n = 0;
    for (const CallRecord& r : records_)
        if (r.kind == kind && EqualsIgnoreCase(r.member, member)) ++n;
    return n;
}

std::size_t CallLog::Count(std::wstring_view member) const {
    std::size_t n = 0;
    for (const CallRecord& r : records_)
        if (EqualsIgnoreCase(r.member, member)) ++n;
    return n;
}

void Session::Refuse(std::wstring_view member, unsigned flags, long hr, std::wstring_view object, int allowed) {
    // A negative allowed count is stored as 0, so the refusal applies from the first matching
    // call.
    refusals.push_back({std::wstring(member), std::wstring(object), flags, hr, allowed > 0 ? allowed : 0});
}

const Refusal* Session::RefusalFor(const wchar_t* object, const wchar_t* member, unsigned flags) {
    // The first refusal whose flags share a bit with flags and whose member matches wins, and an
    // empty object matches any object. While its allowed count is positive, a match uses one up
    // and the search goes on, so allowed = 2 lets two calls through and refuses the third.
    for (Refusal& r : refusals) {
        if ((r.flags & flags) == 0) continue;
        if (!EqualsIgnoreCase(r.member, member)) continue;
        if (!r.object.empty() && !EqualsIgnoreCase(r.object, object)) continue;
        if (r.allowed > 0) {
            --r.allowed;
            continue;
        }
        return &r;
    }
    return nullptr;
}

// ---- document ----------------------------------------------------------------

Document::Document(std::shared_ptr<Session> session, std::wstring docName)
    : name(std::move(docName)), session_(std::move(session)) {
    // Each document starts with one page of 210 by 297. Through AddPage, that page gets "Layer 1",
    // which becomes the active layer.
    AddPage(210.0, 297.0);
}

double Document::MmPerUnit() const {
    const UnitInfo* u = FindUnit(unit);
    return u ? u->millimetres : 1.0;
}

PageRecord* Document::Page(int index) {
    // Pages are numbered from 1; 0 and anything past PageCount give null.
    if (index < 1 || index > PageCount()) return nullptr;
    return &drawing_.pages[static_cast<std::size_t>(index - 1)];
}

const PageRecord* Document::Page(int index) const {
    if (index < 1 || index > PageCount()) return nullptr;
    return &drawing_.pages[static_cast<std::size_t>(index - 1)];
}

int Document::AddPage(double width, double height) {
    Touch();
    PageRecord p;
    p.width = width;
    p.height = height;
    drawing_.pages.push_back(p);
    const int index = PageCount();
    // Every new page gets a default layer, which becomes active only if no layer was active, so
    // later pages leave the active layer alone.
    const int layer = AddLayer(index, L"Layer 1");
    if (drawing_.activeLayer == 0) drawing_.activeLayer = layer;
    return index;
}

void Document::SetPageSize(int index, double width, double height) {
    if (PageRecord* p = Page(index)) {
        Touch();
        p->width = width;
        p->height = height;
    }
}

int Document::AddLayer(int page, std::wstring layerName) {
    PageRecord* p = Page(page);
    // An invalid page adds nothing and returns 0, which no layer uses as its id.
    if (!p) return 0;
    Touch();
    LayerRecord l;
    // Layer ids are 1-based positions in drawing_.layers, shared across all pages, and each id is
    // also recorded in its page's list.
    l.id = static_cast<int>(drawing_.layers.size()) + 1;
    l.page = page;
    l.name = std::move(layerName);
    drawing_.layers.push_back(std::move(l));
    p->layers.push_back(static_cast<int>(drawing_.layers.size()));
    return static_cast<int>(drawing_.layers.size());
}

LayerRecord* Document::Layer(int id) {
    if (id < 1 || id > static_cast<int>(drawing_.layers.size())) return nullptr;
    LayerRecord& l = drawing_.layers[static_cast<std::size_t>(id - 1)];
    // A layer record with page 0 counts as absent.
    return l.page ? &l : nullptr;
}

const LayerRecord* Document::Layer(int id) const {
    // Shares the lookup with the non-const overload; nothing is changed through it.
    return const_cast<Document*>(this)->Layer(id);
}

// Touch runs only when the layer exists, so a failed lookup does not count as a change.
LayerRecord* Document::EditLayer(int id) {
    LayerRecord* l = Layer(id);
    if (l) Touch();
    return l;
}

int Document::FindLayer(int page, std::wstring_view layerName) const {
    const PageRecord* p = Page(page);
    if (!p) return 0;
    // Only the given page's layers are searched, and the first exact, case-sensitive name match
    // wins; 0 means none.
    for (int id : p->layers)
        if (Layer(id) && Layer(id)->name == layerName) return id;
    return 0;
}

void Document::SetActivePage(int index) {
    // An invalid page is ignored, and switching pages does not count as a change.
    if (Page(index)) drawing_.activePage = index;
}

void Document::SetActiveLayer(int id) {
    // An absent layer is ignored, and the active layer stays as it was.
    if (Layer(id)) drawing_.activeLayer = id;
}

const ShapeRecord* Document::Shape(int id) const {
    // Shape ids are 1-based indexes into drawing_.shapes, and dead records keep their slot; an id
    // outside the vector or on a dead record gives null.
    if (id < 1 || id > static_cast<int>(drawing_.shapes.size())) return nullptr;
    const ShapeRecord& r = drawing_.shapes[static_cast<std::size_t>(id - 1)];
    return r.alive ? &r : nullptr;
}

// Gives editing access without counting a change; Edit is the variant that also calls Touch.
ShapeRecord* Document::Mutable(int id) { return const_cast<ShapeRecord*>(Shape(id)); }

ShapeRecord* Document::Edit(int id) {
    ShapeRecord* r = Mutable(id);
    if (r) Touch();
    return r;
}

int Document::NewId() {
    // nextId_ sits outside drawing_, so it keeps counting when Undo restores an older drawing_.
    // The shapes vector is grown whenever it is too short to hold slot id-1.
    const int id = nextId_++;
    if (static_cast<int>(drawing_.shapes.size()) < id)
        drawing_.shapes.resize(static_cast<std::size_t>(id));
    return id;
}

int Document::AddShape(int layer, ShapeRecord proto) {
    // Shapes can only go on an existing layer; otherwise nothing changes and 0 is returned.
    LayerRecord* l = Layer(layer);
    if (!l) return 0;
    Touch();
    const int id = NewId();
    // Identity and placement fields of the prototype are overwritten, so it cannot bring a stale
    // id, parent or children along.
    proto.id = id;
    proto.alive = true;
    proto.layer = layer;
    proto.parent = 0;
    proto.children.clear();
    drawing_.shapes[static_cast<std::size_t>(id - 1)] = std::move(proto);
    // Appending puts the shape at the end of the layer's list, which PaintRanks visits last, so it
    // lies on top.
    Layer(layer)->shapes.push_back(id);
    return id;
}

namespace {

ShapeRecord StyledRecord(ShapeType type, CurveData geometry) {
    // New rectangles, ellipses and curves start with no fill and a solid outline of width 0.2.
    ShapeRecord r;
    r.type = type;
    r.geometry = std::move(geometry);
    r.fill.type = kFillNone;
    r.outline.type = kOutlineSolid;
    r.outline.width = 0.2;
    return r;
}

}  // namespace

int Document::AddRectangle(int layer, double left, double bottom, double width, double height,
                           double cornerRadius) {
    return AddShape(layer, StyledRecord(kRectangleShape,
                                        RectangleCurve(left, bottom, width, height, cornerRadius)));
}

int Document::AddEllipse(int layer, double cx, double cy, double rx, double ry) {
    return AddShape(layer, StyledRecord(kEllipseShape, EllipseCurve(cx, cy, rx, ry)));
}

int Document::AddCurve(int layer, CurveData curve, ShapeType type) {
    return AddShape(layer, StyledRecord(type, std::move(curve)));
}

Box Document::Bounds(int id) const {
    const ShapeRecord* r = Shape(id);
    Box box;
    if (!r) return box;
    // A group's box is the union of its children's boxes, found recursively, and a group with no
    // live children gives an empty box.
    if (r->type == kGroupShape) {
        for (int c : r->children) box.Add(Bounds(c));
        return box;
    }
    return BoundsOf(r->Shown());
}

bool Document::Transform(int id, const Affine& m) {
    if (!Shape(id)) return false;
    Touch();
    // A group is moved by moving every leaf beneath it. Both the plain and the effect geometry are
    // mapped, so the two stay aligned.
    for (int leaf : Leaves(id)) {
        ShapeRecord* r = Mutable(leaf);
        TransformCurve(r->geometry, m);
        TransformCurve(r->effectGeometry, m);
    }
    return true;
}

std::vector<int>* Document::MutableSiblings(const ShapeRecord& r) {
    // A nested shape's list is its parent's children; a top-level shape's list is its layer's
    // shapes. A missing parent or layer gives null.
    if (r.parent) {
        ShapeRecord* p = Mutable(r.parent);
        return p ? &p->children : nullptr;
    }
    LayerRecord* l = Layer(r.layer);
    return l ? &l->shapes : nullptr;
}

const std::vector<int>* Document::Siblings(int id) const {
    const ShapeRecord* r = Shape(id);
    if (!r) return nullptr;
    return const_cast<Document*>(this)->MutableSiblings(*r);
}

int Document::CopyTree(int id, int layer, int parent, double dx, double dy) {
    // Copies id and its subtree depth-first. Each new record is stored before its children are
    // copied, so every child copy can name it as parent.
    const int nid = NewId();
    // The record is copied by value, and shapes is re-indexed after each recursive call, because
    // NewId can resize drawing_.shapes and move its records.
    ShapeRecord copy = drawing_.shapes[static_cast<std::size_t>(id - 1)];
    copy.id = nid;
    copy.layer = layer;
    copy.parent = parent;
    copy.children.clear();
    // Both geometries get the same offset; a zero offset skips the work.
    if (dx != 0.0 || dy != 0.0) {
        TransformCurve(copy.geometry, Affine::Translate(dx, dy));
        TransformCurve(copy.effectGeometry, Affine::Translate(dx, dy));
    }
    const std::vector<int> kids = drawing_.shapes[static_cast<std::size_t>(id - 1)].children;
    drawing_.shapes[static_cast<std::size_t>(nid - 1)] = std::move(copy);
    for (int k : kids) {
        const int nk = CopyTree(k, layer, nid, dx, dy);
        drawing_.shapes[static_cast<std::size_t>(nid - 1)].children.push_back(nk);
    }
    return nid;
}

int Document::Duplicate(int id, double dx, double dy) {
    const ShapeRecord* r = Shape(id);
    if (!r) return 0;
    Touch();
    const int layer = r->layer, parent = r->parent;
    // The copy keeps the original's layer and parent.
    const int nid = CopyTree(id, layer, parent, dx, dy);
    std::vector<int>* sib = MutableSiblings(*Shape(nid));
    // The copy goes right after the original in its list, which puts it just above the original.
    auto it = std::find(sib->begin(), sib->end(), id);
    sib->insert(it == sib->end() ? sib->end() : it + 1, nid);
    return nid;
}

void Document::Unlink(int id) {
    ShapeRecord* r = Mutable(id);
    if (!r) return;
    std::vector<int>* sib = MutableSiblings(*r);
    // The id is removed from its list only; the record stays alive and keeps its children.
    if (sib) sib->erase(std::remove(sib->begin(), sib->end(), id), sib->end());
}

void Document::Kill(int id) {
    ShapeRecord* r = Mutable(id);
    if (!r) return;
    // Children are copied first. The whole subtree is then marked dead and dropped from the
    // selection, while the children's ids stay in the dead parent's list.
    const std::vector<int> kids = r->children;
    r->alive = false;
    auto& sel = drawing_.selection;
    sel.erase(std::remove(sel.begin(), sel.end(), id), sel.end());
    for (int k : kids) Kill(k);
}

void Document::PruneEmptyGroup(int id) {
    // Walks upward, removing each group left with no children and then checking its parent. It
    // stops at id 0, a dead record, a non-group or a group that still has children.
    while (id) {
        ShapeRecord* g = Mutable(id);
        if (!g || g->type != kGroupShape || !g->children.empty()) return;
        const int parent = g->parent;
        Unlink(id);
        Kill(id);
        id = parent;
    }
}

// Unlinks first, then kills the subtree, then prunes ancestor groups, so a group whose last child
// was deleted disappears too.
bool Document::Delete(int id) {
    const ShapeRecord* r = Shape(id);
    if (!r) return false;
    Touch();
    const int parent = r->parent;
    Unlink(id);
    Kill(id);
    PruneEmptyGroup(parent);
    return true;
}

bool Document::ConvertToCurves(int id) {
    ShapeRecord* r = Mutable(id);
    if (!r) return false;
    Touch();
    // A group stays a group; only the shapes below it are converted.
    if (r->type == kGroupShape) {
        const std::vector<int> kids = r->children;
        for (int k : kids) ConvertToCurves(k);
        return true;
    }
    // The effects become the curve itself.
    if (r->HasEffectGeometry()) r->geometry = std::move(r->effectGeometry);
    // Effect data is cleared even when there was nothing to adopt, and effects drops to 0, leaving
    // a plain curve.
    r->effectGeometry = CurveData();
    r->type = kCurveShape;
    r->effects = 0;
    return true;
}

// Depth-first, in each group's child order. A dead id gives an empty list, and a non-group gives
// just itself.
std::vector<int> Document::Leaves(int id) const {
    std::vector<int> out;
    const ShapeRecord* r = Shape(id);
    if (!r) return out;
    if (r->type != kGroupShape) {
        out.push_back(id);
        return out;
    }
    for (int c : r->children) {
        std::vector<int> sub = Leaves(c);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

int Document::Combine(const std::vector<int>& ids) {
    // Dead and repeated ids are dropped, then any shape whose group is also listed, so each leaf
    // is taken once.
    std::vector<int> live;
    for (int id : ids)
        if (Shape(id) && std::find(live.begin(), live.end(), id) == live.end()) live.push_back(id);
    DropNested(live);
    if (live.empty()) return 0;
    Touch();
    ShapeRecord result;
    result.type = kCurveShape;
    int styleFrom = 0;
    // The result holds every sub-path of every leaf, in order, taken from Shown(); fill and
    // outline come from the last leaf visited.
    for (int id : live)
        for (int leaf : Leaves(id)) {
            const CurveData& g = Shape(leaf)->Shown();
            result.geometry.subPaths.insert(result.geometry.subPaths.end(), g.subPaths.begin(),
                                            g.subPaths.end());
            styleFrom = leaf;
        }
    if (styleFrom) {
        result.fill = Shape(styleFrom)->fill;
        result.outline = Shape(styleFrom)->outline;
    }
    // The result takes the last shape's place in the stacking order.
    const int anchorLayer = Shape(live.back())->layer, anchorParent = Shape(live.back())->parent;
    // The new shape is inserted before the originals are deleted, so the anchor shape is still in
    // the list to mark the position.
    const int nid = NewId();
    result.id = nid;
    result.alive = true;
    result.layer = anchorLayer;
    result.parent = anchorParent;
    drawing_.shapes[static_cast<std::size_t>(nid - 1)] = std::move(result);
    std::vector<int>* sib = MutableSiblings(*Shape(nid));
    auto it = std::find(sib->begin(), sib->end(), live.back());
    sib->insert(it == sib->end() ? sib->end() : it + 1, nid);
    // Deleting the originals also prunes any groups they leave empty.
    for (int id : live) Delete(id);
    drawing_.selection = {nid};
    return nid;
}

std::vector<int> Document::PaintRanks(int page) const {
    // Indexed by id, with one extra slot so ids index directly; -1 marks every shape not on the
    // page.
    std::vector<int> rank(drawing_.shapes.size() + 1, -1);
    int next = 0;
    // Pre-order walk: layers in page order, shapes in list order, and each group ranked just
    // before its children, so a higher rank lies above.
    auto walk = [&](auto&& self, const std::vector<int>& list) -> void {
        for (int id : list) {
            const ShapeRecord* r = Shape(id);
            if (!r) continue;
            rank[static_cast<std::size_t>(id)] = next++;
            self(self, r->children);
        }
    };
    const PageRecord* p = Page(page);
    if (p)
        for (int l : p->layers)
            if (const LayerRecord* lr = Layer(l)) walk(walk, lr->shapes);
    return rank;
}

void Document::SetLayerDeep(int id, int layer) {
    ShapeRecord* r = Mutable(id);
    if (!r) return;
    r->layer = layer;
    for (int c : r->children) SetLayerDeep(c, layer);
}

void Document::DropNested(std::vector<int>& ids) const {
    // A shape whose group is also listed goes along with its group.
    auto inside = [&](int id) {
        // Follows the parent chain up to 0 or a dead parent; every id in ids must be live, as both
        // callers ensure.
        for (int p = Shape(id)->parent; p; p = Shape(p) ? Shape(p)->parent : 0)
            if (std::find(ids.begin(), ids.end(), p) != ids.end()) return true;
        return false;
    };
    std::vector<int> keep;
    for (int id : ids)
        if (!inside(id)) keep.push_back(id);
    ids = std::move(keep);
}

int Document::Group(const std::vector<int>& ids) {
    std::vector<int> members;
    for (int id : ids)
        if (Shape(id) && std::find(members.begin(), members.end(), id) == members.end())
            members.push_back(id);
    DropNested(members);
    if (members.empty()) return 0;
    Touch();
    const LayerRecord* layer = Layer(Shape(members.front())->layer);
    // Ranks come from the first member's page, or page 1 if its layer is missing. Members are then
    // sorted back to front, and stable_sort keeps the input order on ties, such as shapes not on
    // that page.
    const std::vector<int> rank = PaintRanks(layer ? layer->page : 1);
    auto rankOf = [&](int id) { return rank[static_cast<std::size_t>(id)]; };
    std::stable_sort(members.begin(), members.end(),
                     [&](int a, int b) { return rankOf(a) < rankOf(b); });
    // The group takes the place of the topmost member.
    const int front = members.back();
    const ShapeRecord& anchor = *Shape(front);
    const int anchorLayer = anchor.layer, anchorParent = anchor.parent;
    std::vector<int>* anchorList = MutableSiblings(anchor);
    std::size_t at = static_cast<std::size_t>(
        std::find(anchorList->begin(), anchorList->end(), front) - anchorList->begin());
    std::vector<int> oldParents;
    for (int id : members) {
        const ShapeRecord* r = Shape(id);
        if (r->parent == anchorParent && r->layer == anchorLayer) {
            const std::vector<int>& list = *anchorList;
            auto pos = std::find(list.begin(), list.end(), id);
            // Each member removed from the anchor's list before that position shifts the position
            // down one. For [A, B, C, D] grouping B and D: D sits at 3, and B makes it 2. After
            // both unlink, the list is [A, C], and the group goes in at 2, giving [A, C, G].
            if (static_cast<std::size_t>(pos - list.begin()) < at) --at;
        } else if (r->parent) {
            // A member from another group leaves that parent behind, possibly empty; it is pruned
            // once the new group is in place.
            oldParents.push_back(r->parent);
        }
        Unlink(id);
    }
    const int gid = NewId();
    ShapeRecord g;
    g.id = gid;
    g.alive = true;
    g.type = kGroupShape;
    g.layer = anchorLayer;
    g.parent = anchorParent;
    g.fill.type = kFillNone;
    g.outline.type = kOutlineNone;
    g.outline.width = 0.0;
    // Children keep the back-to-front order of the sort, so the members' stacking is preserved;
    // the group itself has no fill and no outline.
    g.children = members;
    drawing_.shapes[static_cast<std::size_t>(gid - 1)] = std::move(g);
    for (int id : members) {
        Mutable(id)->parent = gid;
        // Members from other layers move, with their whole subtree, to the anchor's layer.
        SetLayerDeep(id, anchorLayer);
    }
    std::vector<int>* list = MutableSiblings(*Shape(gid));
    // The position is capped at the list's size before inserting.
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(std::min(at, list->size())), gid);
    for (int p : oldParents) PruneEmptyGroup(p);
    drawing_.selection = {gid};
    return gid;
}

bool Document::Ungroup(int id) {
    const ShapeRecord* r = Shape(id);
    if (!r || r->type != kGroupShape) return false;
    Touch();
    const std::vector<int> kids = r->children;
    const int parent = r->parent;
    std::vector<int>* sib = MutableSiblings(*r);
    auto it = std::find(sib->begin(), sib->end(), id);
    const std::size_t at = static_cast<std::size_t>(it - sib->begin());
    // The children take the group's exact slot in its list, in their own order, and are
    // re-parented to the group's parent.
    sib->erase(it);
    sib->insert(sib->begin() + static_cast<std::ptrdiff_t>(at), kids.begin(), kids.end());
    for (int k : kids) Mutable(k)->parent = parent;
    const bool wasSelected = IsSelected(id);
    ShapeRecord* g = Mutable(id);
    // Children are cleared before Kill, so they are not marked dead with the group; if the group
    // was selected, its children are selected instead.
    g->children.clear();
    Kill(id);
    if (wasSelected)
        for (int k : kids) Select(k, true);
    return true;
}

int Document::ZOrder(int id) const {
    const std::vector<int>* sib = Siblings(id);
    if (!sib) return 0;
    auto it = std::find(sib->begin(), sib->end(), id);
    // Counts from the top: the last entry gives 1 and the first gives the list size. A dead id, or
    // one not in the list, gives 0.
    return static_cast<int>(sib->end() - it);
}

std::vector<int> Document::PageShapes(int page) const {
    std::vector<int> out;
    const PageRecord* p = Page(page);
    if (!p) return out;
    // Lists the page's top-level shapes front first, taking layers from last to first and each
    // layer's list in reverse; group members are not included.
    for (auto l = p->layers.rbegin(); l != p->layers.rend(); ++l)
        if (const LayerRecord* lr = Layer(*l)) out.insert(out.end(), lr->shapes.rbegin(), lr->shapes.rend());
    return out;
}

std::vector<int> Document::AllShapes() const {
    std::vector<int> out;
    // Ascending id order, including shapes nested in groups.
    for (const ShapeRecord& r : drawing_.shapes)
        if (r.alive) out.push_back(r.id);
    return out;
}

int Document::FindByName(std::wstring_view shapeName) const {
    // Exact match; when several shapes share the name, the lowest id wins, and 0 means none.
    for (const ShapeRecord& r : drawing_.shapes)
        if (r.alive && r.name == shapeName) return r.id;
    return 0;
}

void Document::ClearSelection() { drawing_.selection.clear(); }

void Document::Select(int id, bool add) {
    if (!Shape(id)) return;
    // Without add the selection is replaced; with add the id is appended once, so the selection
    // keeps its order. Dead ids are ignored.
    if (!add) drawing_.selection.clear();
    if (!IsSelected(id)) drawing_.selection.push_back(id);
}

void Document::Deselect(int id) {
    auto& sel = drawing_.selection;
    sel.erase(std::remove(sel.begin(), sel.end(), id), sel.end());
}

bool Document::IsSelected(int id) const {
    const auto& sel = drawing_.selection;
    return std::find(sel.begin(), sel.end(), id) != sel.end();
}

void Document::BeginCommandGroup(std::wstring groupName) {
    // Only the outermost Begin snapshots the whole drawing and keeps its name; names passed to
    // nested calls are dropped.
    if (depth_++ == 0) {
        pending_ = drawing_;
        pendingName_ = std::move(groupName);
    }
}

bool Document::EndCommandGroup() {
    if (depth_ == 0) return false;
    // Only the outermost End pushes the snapshot as one undo step; an End with no open group
    // returns false.
    if (--depth_ == 0) {
        undo_.push_back({std::move(pendingName_), std::move(pending_)});
        pending_ = Drawing();
        pendingName_.clear();
    }
    return true;
}

bool Document::Undo() {
    // Refused while a group is open. Otherwise the whole drawing, including pages, layers and
    // selection, returns to its state before the last group.
    if (depth_ != 0 || undo_.empty()) return false;
    drawing_ = std::move(undo_.back().before);
    undo_.pop_back();
    return true;
}

std::wstring Document::LastUndoName() const { return undo_.empty() ? std::wstring() : undo_.back().name; }

void Document::MarkClean() {
    // Clearing the undo steps means Undo cannot go back past this point.
    outside_ = 0;
    undo_.clear();
}

void Document::Touch() {
    // Changes inside a command group are not counted here, since the group's undo step covers
    // them.
    if (depth_ == 0) ++outside_;
}

}  // namespace standin
