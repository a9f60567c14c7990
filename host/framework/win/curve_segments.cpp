#include "host/framework/win/curve_segments.h"

#include <cmath>

namespace qkfw {

namespace {

bool ReadPoint(IDispatch* obj, const wchar_t* xName, const wchar_t* yName, Vertex& out) {
    return GetPropertyDouble(obj, xName, out.x) && GetPropertyDouble(obj, yName, out.y) && std::isfinite(out.x) &&
           std::isfinite(out.y);
}

}  // namespace

bool ReadCount(IDispatch* collection, int& count) {
    int n = 0;
    if (!GetPropertyLong(collection, L"Count", n) || n < 0) return false;
    count = n;
    return true;
}

DispatchRef ReadSubPathAt(IDispatch* subPaths, int i, bool& closed) {
    DispatchRef subPath = InvokeWithIndex(subPaths, L"Item", i);
    int flag = 0;
    if (!subPath || !GetPropertyLong(subPath.get(), L"Closed", flag)) return {};
    closed = flag != 0;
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
        if (!start || !end || !ReadPoint(start.get(), L"PositionX", L"PositionY", c.p0) ||
            !ReadPoint(end.get(), L"PositionX", L"PositionY", c.p3) ||
            !ReadPoint(segment.get(), L"StartingControlPointX", L"StartingControlPointY", c.p1) ||
            !ReadPoint(segment.get(), L"EndingControlPointX", L"EndingControlPointY", c.p2))
            return false;
        out.push_back(c);
    }
    return true;
}

}  // namespace qkfw
