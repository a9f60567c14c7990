#include "host/nesting/win/shape_reader.h"

#include <cmath>
#include <optional>

#include "host/framework/win/curve_segments.h"
#include "host/nesting/outline_geometry.h"
#include "host/nesting/shape_rings.h"

namespace qknest {

namespace {

using qkfw::DispatchRef;

// The converted copy a reading works on, deleted on every way out.
class TemporaryCopy {
public:
    explicit TemporaryCopy(DispatchRef copy) noexcept : copy_(std::move(copy)) {}
    // Left by unwinding: no one is left to tell of a copy the program kept.
    ~TemporaryCopy() { (void)Delete(); }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    IDispatch* get() const noexcept { return copy_.get(); }
    // Deletes the copy now; false when the program would not.
    bool Delete() {
        if (!copy_) return true;
        const DispatchRef copy = std::move(copy_);
        return SUCCEEDED(qkfw::InvokeByName(copy.get(), L"Delete", qkfw::kInvokeMethod, nullptr, 0, nullptr));
    }

private:
    DispatchRef copy_;
};

// The Shapes collection and its count when it has a member. A count the
// program will not give reads as none: a group so taken for one shape has
// no curve of its own and gives its box at most, which holds its members.
int GroupMembers(IDispatch* shape, DispatchRef& shapes) {
    DispatchRef s = qkfw::GetPropertyObject(shape, L"Shapes");
    const int n = qkfw::GetCountProperty(s.get());
    if (n > 0) shapes = std::move(s);
    return n;
}

// How a converted copy's curve was read. A copy the program would not
// convert still has its own curve, without its effects: not the outline drawn.
SegmentReading ReadCopyCurve(IDispatch* copy, double tolerance, std::vector<OutlineRing>& display) {
    if (FAILED(qkfw::InvokeByName(copy, L"ConvertToCurves", qkfw::kInvokeMethod, nullptr, 0, nullptr)))
        return SegmentReading::NotOffered;
    DispatchRef curve = qkfw::GetPropertyObject(copy, L"Curve");
    if (!curve) return SegmentReading::NotOffered;
    if (ReadCurveInfo(curve.get(), tolerance, display)) return SegmentReading::Read;
    return ReadCurveBySegments(curve.get(), tolerance, display);
}

bool ReadFinite(IDispatch* obj, const wchar_t* name, double& out) {
    return qkfw::GetPropertyDouble(obj, name, out) && std::isfinite(out);
}

}  // namespace

OutlineRead ShapeToRings(IDispatch* shape, int approx, std::vector<OutlineRing>& display, std::vector<Ring>& nest,
                         BoxFallback boxes) {
    DispatchRef members;
    if (const int n = GroupMembers(shape, members); n > 0) {
        for (int i = 1; i <= n; ++i) {
            DispatchRef member = qkfw::InvokeWithIndex(members.get(), L"Item", i);
            if (!member) return OutlineRead::Unreadable;
            if (const OutlineRead read = ShapeToRings(member.get(), approx, display, nest, boxes);
                read != OutlineRead::Read)
                return read;
        }
        return OutlineRead::Read;
    }
    const auto box = [&] {
        if (boxes == BoxFallback::Refused) return OutlineRead::BoxOnly;
        return BoundingBoxRing(shape, nest) ? OutlineRead::Read : OutlineRead::Unreadable;
    };
    if (approx == kApproxBoxes) return box();
    const double tolerance = FlatteningTolerance(approx);

    const std::size_t before = display.size();
    if (DispatchRef curve = qkfw::GetPropertyObject(shape, L"Curve")) {
        // Effects the program will not count may change the outline: the copy carries them.
        DispatchRef effects = qkfw::GetPropertyObject(shape, L"Effects");
        if (effects && qkfw::TryGetCount(effects.get()) == 0 && ReadCurveInfo(curve.get(), tolerance, display))
            return OutlineRead::Read;
        display.resize(before);
    }

    // Anything else is read from a copy converted to curves, which carries
    // the effects' outline.
    DispatchRef copy = qkfw::InvokeForObject(shape, L"Duplicate", qkfw::kInvokeMethodOrGet, nullptr, 0);
    if (!copy) return box();
    TemporaryCopy temporary(std::move(copy));
    const SegmentReading read = ReadCopyCurve(temporary.get(), tolerance, display);
    if (!temporary.Delete()) {
        display.resize(before);
        return OutlineRead::CopyLeft;
    }
    if (read == SegmentReading::Read) return OutlineRead::Read;
    display.resize(before);
    return read == SegmentReading::NotOffered ? box() : OutlineRead::Unreadable;
}

bool ReadCurveInfo(IDispatch* curve, double tolerance, std::vector<OutlineRing>& display) {
    std::vector<qkfw::CurveInfoRecord> records;
    if (!qkfw::GetCurveRecords(curve, records)) return false;
    CurveInfoToRings(records.data(), records.size(), tolerance, display);
    return true;
}

SegmentReading ReadCurveBySegments(IDispatch* curve, double tolerance, std::vector<OutlineRing>& display) {
    DispatchRef subPaths = qkfw::GetPropertyObject(curve, L"SubPaths");
    if (!subPaths) return SegmentReading::NotOffered;
    int n = 0;
    if (!qkfw::ReadCount(subPaths.get(), n)) return SegmentReading::Unreadable;
    std::vector<double> xy;
    for (int i = 1; i <= n; ++i) {
        qkfw::ClosedFlag closed = qkfw::ClosedFlag::Unread;
        DispatchRef subPath = qkfw::ReadSubPathAt(subPaths.get(), i, closed);
        if (!subPath || !qkfw::ReadFlatSubPath(subPath.get(), tolerance, xy)) return SegmentReading::Unreadable;
        // A flag not given counts as open: the ring closes itself when its ends meet.
        FinishOutlineRing(xy, closed == qkfw::ClosedFlag::Closed, display);
    }
    return SegmentReading::Read;
}

bool BoundingBoxRing(IDispatch* shape, std::vector<Ring>& nest) {
    double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;
    if (!ReadFinite(shape, L"LeftX", left) || !ReadFinite(shape, L"BottomY", bottom) ||
        !ReadFinite(shape, L"RightX", right) || !ReadFinite(shape, L"TopY", top))
        return false;
    nest.push_back({{left, bottom}, {right, bottom}, {right, top}, {left, top}});
    return true;
}

bool GetGroupShapes(IDispatch* shape, DispatchRef& shapes) { return GroupMembers(shape, shapes) > 0; }

namespace {

// The open test on the curve's sub-paths; nothing when a sub-path, a node
// or a point of one will not say.
std::optional<bool> SubPathsAreOpen(IDispatch* curve) {
    DispatchRef subPaths = qkfw::GetPropertyObject(curve, L"SubPaths");
    int n = 0;
    if (!subPaths || !qkfw::ReadCount(subPaths.get(), n)) return std::nullopt;
    bool anyClosed = false;
    bool anyOpen = false;
    for (int i = 1; i <= n; ++i) {
        qkfw::ClosedFlag closed = qkfw::ClosedFlag::Unread;
        DispatchRef subPath = qkfw::ReadSubPathAt(subPaths.get(), i, closed);
        if (subPath && closed == qkfw::ClosedFlag::Closed) {
            anyClosed = true;
            continue;
        }
        DispatchRef endNode = qkfw::GetPropertyObject(subPath.get(), L"EndNode");
        DispatchRef startNode = qkfw::GetPropertyObject(subPath.get(), L"StartNode");
        double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        if (!endNode || !startNode || !ReadFinite(endNode.get(), L"PositionX", x1) ||
            !ReadFinite(startNode.get(), L"PositionX", x0) || !ReadFinite(endNode.get(), L"PositionY", y1) ||
            !ReadFinite(startNode.get(), L"PositionY", y0))
            return std::nullopt;
        const double dx = x1 - x0, dy = y1 - y0;
        if (std::sqrt(dx * dx + dy * dy) <= kClosingDistance)
            anyClosed = true;
        else
            anyOpen = true;
    }
    return !anyClosed && anyOpen;
}

}  // namespace

bool IsOpenShape(IDispatch* shape, bool isGroup, bool& unreadable) {
    unreadable = false;
    if (isGroup) return false;
    DispatchRef curve = qkfw::GetPropertyObject(shape, L"Curve");
    if (!curve) return false;
    if (const std::optional<bool> open = SubPathsAreOpen(curve.get())) return *open;
    // The records carry each sub-path's flag and nodes too.
    std::vector<qkfw::CurveInfoRecord> records;
    if (!qkfw::GetCurveRecords(curve.get(), records)) {
        unreadable = true;
        return false;
    }
    return RecordsAreOpen(records.data(), records.size());
}

namespace {

// The shape's display rings, with the engine's rings built from them (a
// container's by its own rule) or, for a part, its box when they give none.
// Anything but Read leaves no ring.
OutlineRead ReadOutline(IDispatch* shape, int approx, bool container, std::vector<Ring>& nest,
                        std::vector<OutlineRing>& rings) {
    const BoxFallback boxes = container ? BoxFallback::Refused : BoxFallback::Allowed;
    if (const OutlineRead read = ShapeToRings(shape, approx, rings, nest, boxes); read != OutlineRead::Read) {
        nest.clear();
        rings.clear();
        return read;
    }
    if (container) {
        BuildContainerRings(rings, approx, nest);
    } else {
        const NestOptions& o = Job().options;
        BuildPartRings(rings, approx, o.allowInside != 0 && o.quality > 0, nest);
    }
    if (!nest.empty()) return OutlineRead::Read;
    if (!container && BoundingBoxRing(shape, nest)) return OutlineRead::Read;
    rings.clear();
    return container ? OutlineRead::BoxOnly : OutlineRead::Unreadable;
}

}  // namespace

OutlineRead ExtractPartGeometry(IDispatch* shape, int approx, std::vector<Ring>& nest, std::vector<OutlineRing>* display) {
    std::vector<OutlineRing> rings;
    const OutlineRead read = ReadOutline(shape, approx, false, nest, rings);
    if (display) *display = std::move(rings);
    return read;
}

OutlineRead ExtractContainerGeometry(IDispatch* shape, int approx, std::vector<Ring>& rings) {
    std::vector<OutlineRing> display;
    return ReadOutline(shape, approx, true, rings, display);
}

}  // namespace qknest
