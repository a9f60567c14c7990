/*
 * Turns a curve's record stream into display rings, and separately decides whether a curve counts
 * as open. CurveInfoToRings gathers flat x, y pairs for one sub-path in a single buffer. It hands
 * that buffer to FinishOutlineRing when the next sub-path starts or the records end.
 * FinishOutlineRing closes, trims and boxes the buffer through MakeOutlineRing. RecordsAreOpen
 * walks the same records but builds no points: it only compares each sub-path's last node with its
 * start.
 */
#include "host/nesting/shape_rings.h"

#include <cmath>

#include "engine/portable/geometry.h"
#include "host/framework/bezier.h"

namespace qknest {

double FlatteningTolerance(int approx) {
    // Auto, boxes and any unknown code all fall through to 0.05.
    if (approx == kApproxHigh) return 0.02;
    if (approx == kApproxText) return 0.15;
    return 0.05;
}

OutlineRing MakeOutlineRing(Ring xy, bool closed) {
    OutlineRing r;
    r.xy = std::move(xy);
    r.closed = closed;
    // An empty ring keeps the default box, since BoundingBox is never asked about it.
    if (!r.xy.empty()) r.box = qne::BoundingBox(r.xy);
    return r;
}

void FinishOutlineRing(const std::vector<double>& xy, bool closed, std::vector<OutlineRing>& display) {
    std::size_t points = xy.size() / 2;
    if (points >= 2) {
        const double dx = xy[2 * points - 2] - xy[0];
        const double dy = xy[2 * points - 1] - xy[1];
        const double d = std::sqrt(dx * dx + dy * dy);
        // Example: A B C D A within 0.05 has five points, so it becomes closed and drops to four.
        // A B A has only three points, so it stays open, but if it was flagged it drops to A B.
        if (d <= kClosingDistance) {
            if (points >= 4) closed = true;
            if (closed) --points;
        }
    }
    // A lone start point, or a flagged two-point ring trimmed to one, makes no ring.
    if (points < 2) return;
    Ring ring(points);
    for (std::size_t i = 0; i < points; ++i) ring[i] = {xy[2 * i], xy[2 * i + 1]};
    display.push_back(MakeOutlineRing(std::move(ring), closed));
}

void CurveInfoToRings(const qkfw::CurveInfoRecord* records, std::size_t count, double tolerance,
                      std::vector<OutlineRing>& display) {
    std::vector<double> xy;
    bool closed = false;
    bool underWay = false;
    int controls = 0;  // since the last node; only the first two are kept
    Vertex control[2];
    Vertex last;
    for (std::size_t i = 0; i < count; ++i) {
        const qkfw::CurveInfoRecord& r = records[i];
        switch (r.elementType) {
            case qkfw::kCurveSubPathStart:
                // Points that came before any sub-path start are also finished here as a ring of
                // their own.
                if (underWay) FinishOutlineRing(xy, closed, display);
                xy.clear();
                closed = (r.flags & qkfw::kCurveClosedFlag) != 0;
                xy.push_back(r.x);
                xy.push_back(r.y);
                break;
            case qkfw::kCurveControlPoint:
                if (controls < 2) control[controls] = {r.x, r.y};
                ++controls;
                underWay = true;
                // continue skips the reset below, so the control count and last survive until the
                // next node.
                continue;
            case qkfw::kCurveEndNode:
                if (controls >= 2) {
                    // last is the previous node. An end node after only one control point is
                    // joined straight instead.
                    qkfw::FlattenCubicBezier(last.x, last.y, control[0].x, control[0].y, control[1].x, control[1].y,
                                             r.x, r.y, tolerance, qkfw::kBezierDepth, xy);
                } else {
                    xy.push_back(r.x);
                    xy.push_back(r.y);
                }
                break;
            default:
                xy.push_back(r.x);
                xy.push_back(r.y);
                break;
        }
        underWay = true;
        controls = 0;
        last = {r.x, r.y};
    }
    if (underWay) FinishOutlineRing(xy, closed, display);
}

bool RecordsAreOpen(const qkfw::CurveInfoRecord* records, std::size_t count) {
    bool anyClosed = false;
    bool anyOpen = false;
    bool underWay = false;
    bool flagged = false;
    Vertex start, last;
    const auto finish = [&] {
        if (!underWay) return;
        const double dx = last.x - start.x, dy = last.y - start.y;
        (flagged || std::sqrt(dx * dx + dy * dy) <= kClosingDistance ? anyClosed : anyOpen) = true;
    };
    for (std::size_t i = 0; i < count; ++i) {
        const qkfw::CurveInfoRecord& r = records[i];
        // Skipping control points leaves last on the sub-path's last node.
        if (r.elementType == qkfw::kCurveControlPoint) continue;
        if (r.elementType == qkfw::kCurveSubPathStart) {
            finish();
            underWay = true;
            flagged = (r.flags & qkfw::kCurveClosedFlag) != 0;
            start = {r.x, r.y};
        }
        last = {r.x, r.y};
    }
    finish();
    // Example: one open sub-path and one closed one give false, and no sub-path at all gives
    // false.
    return !anyClosed && anyOpen;
}

}  // namespace qknest
