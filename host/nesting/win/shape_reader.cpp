#include "host/nesting/win/shape_reader.h"

#include <cmath>

#include "host/framework/bezier.h"
#include "host/nesting/outline_geometry.h"
#include "host/nesting/shape_rings.h"

namespace qknest {

namespace {

using qkfw::DispatchRef;

// The converted copy a reading works on, deleted on every way out.
class TemporaryCopy {
public:
    explicit TemporaryCopy(DispatchRef copy) noexcept : copy_(std::move(copy)) {}
    ~TemporaryCopy() {
        if (copy_) qkfw::InvokeByName(copy_.get(), L"Delete", qkfw::kInvokeMethod, nullptr, 0, nullptr);
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    IDispatch* get() const noexcept { return copy_.get(); }

private:
    DispatchRef copy_;
};

// The Shapes collection and its count when it has a member.
int GroupMembers(IDispatch* shape, DispatchRef& shapes) {
    DispatchRef s = qkfw::GetPropertyObject(shape, L"Shapes");
    const int n = qkfw::GetCountProperty(s.get());
    if (n > 0) shapes = std::move(s);
    return n;
}

double Read(IDispatch* obj, const wchar_t* name, double fallback) {
    double v = fallback;
    qkfw::GetPropertyDouble(obj, name, v);
    return v;
}

bool ReadCopyCurve(IDispatch* copy, double tolerance, std::vector<OutlineRing>& display) {
    qkfw::InvokeByName(copy, L"ConvertToCurves", qkfw::kInvokeMethod, nullptr, 0, nullptr);
    DispatchRef curve = qkfw::GetPropertyObject(copy, L"Curve");
    if (!curve) return false;
    return ReadCurveInfo(curve.get(), tolerance, display) || ReadCurveBySegments(curve.get(), tolerance, display);
}

}  // namespace

void ShapeToRings(IDispatch* shape, int approx, std::vector<OutlineRing>& display, std::vector<Ring>& nest) {
    DispatchRef members;
    if (const int n = GroupMembers(shape, members); n > 0) {
        for (int i = 1; i <= n; ++i) {
            DispatchRef member = qkfw::InvokeWithIndex(members.get(), L"Item", i);
            if (member) ShapeToRings(member.get(), approx, display, nest);
        }
        return;
    }
    if (approx == kApproxBoxes) {
        BoundingBoxRing(shape, nest);
        return;
    }
    const double tolerance = FlatteningTolerance(approx);

    const std::size_t before = display.size();
    if (DispatchRef curve = qkfw::GetPropertyObject(shape, L"Curve")) {
        DispatchRef effects = qkfw::GetPropertyObject(shape, L"Effects");
        if (effects && qkfw::GetCountProperty(effects.get()) == 0 && ReadCurveInfo(curve.get(), tolerance, display))
            return;
        display.resize(before);
    }

    // Anything else is read from a copy converted to curves, which carries
    // the effects' outline.
    DispatchRef copy = qkfw::InvokeForObject(shape, L"Duplicate", qkfw::kInvokeMethodOrGet, nullptr, 0);
    if (!copy) {
        BoundingBoxRing(shape, nest);
        return;
    }
    TemporaryCopy temporary(std::move(copy));
    if (!ReadCopyCurve(temporary.get(), tolerance, display)) {
        display.resize(before);
        BoundingBoxRing(shape, nest);
    }
}

bool ReadCurveInfo(IDispatch* curve, double tolerance, std::vector<OutlineRing>& display) {
    std::vector<qkfw::CurveInfoRecord> records;
    if (!qkfw::GetCurveRecords(curve, records)) return false;
    CurveInfoToRings(records.data(), records.size(), tolerance, display);
    return true;
}

bool ReadCurveBySegments(IDispatch* curve, double tolerance, std::vector<OutlineRing>& display) {
    DispatchRef subPaths = qkfw::GetPropertyObject(curve, L"SubPaths");
    if (!subPaths) return false;
    const int n = qkfw::GetCountProperty(subPaths.get());
    std::vector<double> xy;
    for (int i = 1; i <= n; ++i) {
        DispatchRef subPath = qkfw::InvokeWithIndex(subPaths.get(), L"Item", i);
        DispatchRef segments = qkfw::GetPropertyObject(subPath.get(), L"Segments");
        if (!segments) return false;
        int closed = 0;
        qkfw::GetPropertyLong(subPath.get(), L"Closed", closed);
        xy.clear();
        const int m = qkfw::GetCountProperty(segments.get());
        for (int j = 1; j <= m; ++j) {
            DispatchRef segment = qkfw::InvokeWithIndex(segments.get(), L"Item", j);
            DispatchRef startNode = qkfw::GetPropertyObject(segment.get(), L"StartNode");
            DispatchRef endNode = qkfw::GetPropertyObject(segment.get(), L"EndNode");
            if (!startNode || !endNode) continue;
            qkfw::CubicBezier c;
            c.p0 = {Read(startNode.get(), L"PositionX", 0.0), Read(startNode.get(), L"PositionY", 0.0)};
            c.p3 = {Read(endNode.get(), L"PositionX", 0.0), Read(endNode.get(), L"PositionY", 0.0)};
            c.p1 = {Read(segment.get(), L"StartingControlPointX", c.p0.x),
                    Read(segment.get(), L"StartingControlPointY", c.p0.y)};
            c.p2 = {Read(segment.get(), L"EndingControlPointX", c.p3.x),
                    Read(segment.get(), L"EndingControlPointY", c.p3.y)};
            if (xy.empty()) {
                xy.push_back(c.p0.x);
                xy.push_back(c.p0.y);
            }
            qkfw::FlattenCubicBezier(c, tolerance, qkfw::kBezierDepth, xy);
        }
        FinishOutlineRing(xy, closed != 0, display);
    }
    return true;
}

void BoundingBoxRing(IDispatch* shape, std::vector<Ring>& nest) {
    const double left = Read(shape, L"LeftX", 0.0);
    const double bottom = Read(shape, L"BottomY", 0.0);
    const double right = Read(shape, L"RightX", 0.0);
    const double top = Read(shape, L"TopY", 0.0);
    nest.push_back({{left, bottom}, {right, bottom}, {right, top}, {left, top}});
}

bool GetGroupShapes(IDispatch* shape, DispatchRef& shapes) { return GroupMembers(shape, shapes) > 0; }

bool IsOpenShape(IDispatch* shape, bool isGroup) {
    if (isGroup) return false;
    DispatchRef curve = qkfw::GetPropertyObject(shape, L"Curve");
    if (!curve) return false;
    DispatchRef subPaths = qkfw::GetPropertyObject(curve.get(), L"SubPaths");
    const int n = qkfw::GetCountProperty(subPaths.get());
    bool anyClosed = false;
    bool anyOpen = false;
    for (int i = 1; i <= n; ++i) {
        DispatchRef subPath = qkfw::InvokeWithIndex(subPaths.get(), L"Item", i);
        if (!subPath) continue;
        int closed = 0;
        if (qkfw::GetPropertyLong(subPath.get(), L"Closed", closed) && closed != 0) {
            anyClosed = true;
            continue;
        }
        DispatchRef endNode = qkfw::GetPropertyObject(subPath.get(), L"EndNode");
        DispatchRef startNode = qkfw::GetPropertyObject(subPath.get(), L"StartNode");
        if (!endNode || !startNode) {
            anyOpen = true;
            continue;
        }
        const double dx = Read(endNode.get(), L"PositionX", 0.0) - Read(startNode.get(), L"PositionX", 0.0);
        const double dy = Read(endNode.get(), L"PositionY", 0.0) - Read(startNode.get(), L"PositionY", 0.0);
        if (std::sqrt(dx * dx + dy * dy) <= kClosingDistance)
            anyClosed = true;
        else
            anyOpen = true;
    }
    return !anyClosed && anyOpen;
}

namespace {

// The shape's display rings, with the engine's rings built from them (a
// container's by its own rule) or its box when they give none.
std::vector<OutlineRing> ReadOutline(IDispatch* shape, int approx, bool container, std::vector<Ring>& nest) {
    std::vector<OutlineRing> rings;
    ShapeToRings(shape, approx, rings, nest);
    if (container) {
        BuildContainerRings(rings, approx, nest);
    } else {
        const NestOptions& o = Job().options;
        BuildPartRings(rings, approx, o.allowInside != 0 && o.quality > 0, nest);
    }
    if (nest.empty()) BoundingBoxRing(shape, nest);
    return rings;
}

}  // namespace

void ExtractPartGeometry(IDispatch* shape, int approx, std::vector<Ring>& nest, std::vector<OutlineRing>* display) {
    std::vector<OutlineRing> rings = ReadOutline(shape, approx, false, nest);
    if (display) *display = std::move(rings);
}

void ExtractContainerGeometry(IDispatch* shape, int approx, std::vector<Ring>& rings) {
    ReadOutline(shape, approx, true, rings);
}

}  // namespace qknest
