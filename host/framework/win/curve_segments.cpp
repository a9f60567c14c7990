#include "host/framework/win/curve_segments.h"

#include <cmath>

namespace qkfw {

namespace {

bool ReadPoint(IDispatch* obj, const wchar_t* xName, const wchar_t* yName, Vertex& out) {
    return GetPropertyDouble(obj, xName, out.x) && GetPropertyDouble(obj, yName, out.y) && std::isfinite(out.x) &&
           std::isfinite(out.y);
}

// A control point's coordinates; one the program will not give lies on the
// node, with refused set. False for a number given that is not finite.
bool ReadControlPoint(IDispatch* segment, const wchar_t* xName, const wchar_t* yName, const Vertex& node, Vertex& out,
                      bool& refused) {
    out = node;
    double v = 0.0;
    if (GetPropertyDouble(segment, xName, v)) {
        if (!std::isfinite(v)) return false;
        out.x = v;
    } else {
        refused = true;
    }
    if (GetPropertyDouble(segment, yName, v)) {
        if (!std::isfinite(v)) return false;
        out.y = v;
    } else {
        refused = true;
    }
    return true;
}

// Whether the program says the segment is straight (its Type 0, a line);
// a type it will not give is not known to be straight.
bool SaysStraight(IDispatch* segment) {
    int type = -1;
    return GetPropertyLong(segment, L"Type", type) && type == 0;
}

}  // namespace

bool ReadCount(IDispatch* collection, int& count) {
    int n = 0;
    if (!GetPropertyLong(collection, L"Count", n) || n < 0) return false;
    count = n;
    return true;
}

DispatchRef ReadSubPathAt(IDispatch* subPaths, int i, ClosedFlag& closed) {
    DispatchRef subPath = InvokeWithIndex(subPaths, L"Item", i);
    if (!subPath) return {};
    int flag = 0;
    closed = !GetPropertyLong(subPath.get(), L"Closed", flag) ? ClosedFlag::Unread
             : flag != 0                                      ? ClosedFlag::Closed
                                                              : ClosedFlag::Open;
    return subPath;
}

bool ReadSegments(IDispatch* subPath, std::vector<CubicBezier>& out) {
    out.clear();
    DispatchRef segments = GetPropertyObject(subPath, L"Segments");
    int n = 0;
    if (!segments || !ReadCount(segments.get(), n)) return false;
    out.reserve(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; ++j) {
        DispatchRef segment = InvokeWithIndex(segments.get(), L"Item", j);
        DispatchRef start = GetPropertyObject(segment.get(), L"StartNode");
        DispatchRef end = GetPropertyObject(segment.get(), L"EndNode");
        CubicBezier c;
        bool refused = false;
        if (!start || !end || !ReadPoint(start.get(), L"PositionX", L"PositionY", c.p0) ||
            !ReadPoint(end.get(), L"PositionX", L"PositionY", c.p3) ||
            !ReadControlPoint(segment.get(), L"StartingControlPointX", L"StartingControlPointY", c.p0, c.p1, refused) ||
            !ReadControlPoint(segment.get(), L"EndingControlPointX", L"EndingControlPointY", c.p3, c.p2, refused))
            return false;
        // On its nodes a refused control point is exact only for a straight
        // segment; a curve read as its chord would cut into the shape.
        if (refused && !SaysStraight(segment.get())) return false;
        out.push_back(c);
    }
    return true;
}

bool ReadFlatSubPath(IDispatch* subPath, double tolerance, std::vector<double>& points) {
    points.clear();
    std::vector<CubicBezier> segments;
    if (!ReadSegments(subPath, segments)) return false;
    for (const CubicBezier& c : segments) {
        const std::size_t n = points.size();
        if (n == 0 || points[n - 2] != c.p0.x || points[n - 1] != c.p0.y) points.insert(points.end(), {c.p0.x, c.p0.y});
        FlattenCubicBezier(c, tolerance, kBezierDepth, points);
    }
    return true;
}

}  // namespace qkfw
