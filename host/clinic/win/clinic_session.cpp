#include "host/clinic/win/clinic_session.h"

#include <string>

#include "host/clinic/clinic_message.h"
#include "host/framework/win/curve_segments.h"

namespace qkclinic {

using qkfw::CallMethod;
using qkfw::GetCountProperty;
using qkfw::GetPropertyDouble;
using qkfw::GetPropertyLong;
using qkfw::GetPropertyObject;
using qkfw::GetPropertyString;
using qkfw::InvokeArgs;
using qkfw::InvokeForObject;
using qkfw::InvokeWithIndex;
using qkfw::kInvokeMethodOrGet;

ClinicSessionState ClinicSession;

namespace {

// The reader's flattening tolerance, in millimetres.
constexpr double kReadTolerance = 0.05;

// A method with one text argument whose result is kept when it is an object.
DispatchRef CallWithText(IDispatch* obj, const wchar_t* name, const wchar_t* text) {
    InvokeArgs args;
    args.Text(text);
    if (!args.ok()) return {};
    return InvokeForObject(obj, name, kInvokeMethodOrGet, args);
}

bool IsMarker(IDispatch* shape) { return GetPropertyString(shape, L"Name") == kMarkerName; }

// A group: its Shapes collection reads as an object with members.
DispatchRef GroupMembers(IDispatch* shape) {
    DispatchRef members = GetPropertyObject(shape, L"Shapes");
    if (members && GetCountProperty(members.get()) > 0) return members;
    return {};
}

// Document.SelectionRange, else Application.ActiveSelectionRange.
DispatchRef SelectionRange(IDispatch* app, IDispatch* doc) {
    DispatchRef range = GetPropertyObject(doc, L"SelectionRange");
    if (!range) range = GetPropertyObject(app, L"ActiveSelectionRange");
    return range;
}

DispatchRef PageShapes(IDispatch* doc) {
    DispatchRef page = GetPropertyObject(doc, L"ActivePage");
    return GetPropertyObject(page.get(), L"Shapes");
}

// One level: the groups of the collection, found first, then ungrouped.
void UngroupOneLevel(IDispatch* collection) {
    std::vector<DispatchRef> groups;
    const int n = GetCountProperty(collection);
    for (int i = 1; i <= n; ++i) {
        DispatchRef item = InvokeWithIndex(collection, L"Item", i);
        if (item && GroupMembers(item.get())) groups.push_back(std::move(item));
    }
    for (const DispatchRef& g : groups) CallMethod(g.get(), L"Ungroup");
}

void WalkShapes(IDispatch* collection, bool recurse, bool readGeometry) {
    int n = 0;
    if (!qkfw::ReadCount(collection, n)) {
        ClinicSession.unlisted = true;
        return;
    }
    int given = 0;
    for (int i = 1; i <= n && !ClinicSession.copyLeft && !ClinicSession.unlisted; ++i) {
        DispatchRef item = InvokeWithIndex(collection, L"Item", i);
        // One shape not given is left out and counted, like one not read;
        // a list that gives none is not listed at all.
        if (!item) {
            if (i == n && given == 0) {
                ClinicSession.unlisted = true;
                return;
            }
            ++ClinicSession.unreadSkipped;
            continue;
        }
        ++given;
        if (IsMarker(item.get())) continue;
        if (recurse) {
            if (DispatchRef members = GroupMembers(item.get())) {
                WalkShapes(members.get(), recurse, readGeometry);
                continue;
            }
        }
        std::optional<ScannedShape> read = readGeometry ? ReadScannedShape(item.get()) : ScannedShape{};
        if (!read) {
            ++ClinicSession.unreadSkipped;
            continue;
        }
        ClinicSession.shapes.push_back(std::move(*read));
        ClinicSession.shapeRefs.push_back(std::move(item));
    }
}

double PropertyOr(IDispatch* obj, const wchar_t* name, double fallback) {
    double v = fallback;
    GetPropertyDouble(obj, name, v);
    return v;
}

// Sub-path k of the collection into out; false when it cannot be read.
bool ReadSubPath(IDispatch* subPaths, int k, ScannedShape& out) {
    ScannedSubPath sp;
    qkfw::ClosedFlag closed = qkfw::ClosedFlag::Unread;
    DispatchRef subPath = qkfw::ReadSubPathAt(subPaths, k, closed);
    if (!subPath || !qkfw::ReadFlatSubPath(subPath.get(), kReadTolerance, sp.points)) return false;
    sp.closed = closed == qkfw::ClosedFlag::Closed;
    sp.hostLength = PropertyOr(subPath.get(), L"Length", -1.0);
    DropRepeatedPoints(sp.points, sp.closed);
    if (sp.points.size() >= 4) out.subPaths.push_back(std::move(sp));
    return true;
}

}  // namespace

ReadingCopy::ReadingCopy(IDispatch* shape)
    : copy_(InvokeForObject(shape, L"Duplicate", kInvokeMethodOrGet, nullptr, 0)) {}

ReadingCopy::~ReadingCopy() {
    if (copy_ && FAILED(CallMethod(copy_.get(), L"Delete"))) ClinicSession.copyLeft = true;
}

std::vector<int> ScannedKeepOrder() {
    std::vector<int> zOrder;
    std::vector<std::wstring> layerName;
    for (const DispatchRef& shape : ClinicSession.shapeRefs) {
        int z = 0;
        if (!GetPropertyLong(shape.get(), L"ZOrder", z)) z = 0;
        zOrder.push_back(z);
        const DispatchRef layer = GetPropertyObject(shape.get(), L"Layer");
        layerName.push_back(GetPropertyString(layer.get(), L"Name"));
    }
    return KeepOrder(zOrder, layerName);
}

void ClinicSessionState::ClearScan() noexcept {
    shapes.clear();
    shapeRefs.clear();
    unreadSkipped = 0;
    copyLeft = false;
    unlisted = false;
}

void HoldClinicApplication(IDispatch* app) {
    if (app) ClinicSession.application = DispatchRef::Retain(app);
}

DispatchRef OpenClinicDocument(IDispatch* app) {
    HoldClinicApplication(app);
    DispatchRef doc = GetPropertyObject(app, L"ActiveDocument");
    ClinicSession.document = doc;
    if (!doc) SetClinicMessage(L"No open document.");
    return doc;
}

bool ClinicEdit::SwitchToMillimetres(IDispatch* app) {
    // A unit that cannot be read could not be put back: change nothing.
    switch (session_.SwitchUnit(qkfw::MillimetreUnit(app))) {
    case qkfw::UnitSwitch::Switched: return true;
    case qkfw::UnitSwitch::NoMillimetre:
        SetClinicMessage(L"CorelDRAW would not say which unit is the millimetre. Nothing was changed.");
        break;
    case qkfw::UnitSwitch::UnitUnreadable:
        SetClinicMessage(L"CorelDRAW would not say which unit the document is in. Nothing was changed.");
        break;
    case qkfw::UnitSwitch::Refused:
        SetClinicMessage(L"CorelDRAW would not switch the document to millimetres. Nothing was changed.");
        break;
    }
    return false;
}

ClinicEdit::~ClinicEdit() {
    session_.Close();
    ClinicSession.ClearScan();
    ClinicSession.document.reset();
}

ActiveLayerKeeper::ActiveLayerKeeper(IDispatch* doc) : layer_(GetPropertyObject(doc, L"ActiveLayer")) {}

ActiveLayerKeeper::~ActiveLayerKeeper() {
    if (layer_) CallMethod(layer_.get(), L"Activate");
}

void CollectClinicShapes(IDispatch* app, int options, bool readGeometry) {
    ClinicSessionState& s = ClinicSession;
    s.ClearScan();
    s.document = GetPropertyObject(app, L"ActiveDocument");
    IDispatch* doc = s.document.get();
    if (!doc) return;
    DispatchRef range = SelectionRange(app, doc);
    int selected = 0;
    const bool hasSelection = range && GetPropertyLong(range.get(), L"Count", selected) && selected >= 1;
    s.pageScanned = !hasSelection;
    if (!hasSelection && (options & kScanSelectionOnly)) {
        s.selectionOnlyRefused = true;
        return;
    }
    s.selectionOnlyRefused = false;
    if (options & kScanUngroupFirst) {
        if (hasSelection) {
            UngroupOneLevel(range.get());
            range = SelectionRange(app, doc);
        } else {
            DispatchRef shapes = PageShapes(doc);
            UngroupOneLevel(shapes.get());
        }
    }
    DispatchRef source = hasSelection ? std::move(range) : PageShapes(doc);
    if (!source) {
        s.unlisted = true;
        return;
    }
    WalkShapes(source.get(), (options & kScanLookInsideGroups) != 0, readGeometry);
}

bool RefuseEmptySelection() {
    if (!ClinicSession.selectionOnlyRefused) return false;
    SetClinicMessage(
        L"Select some objects first - or clear \"Select from current selection only\" to scan the whole page.");
    return true;
}

bool RefuseCopyLeft() {
    if (!ClinicSession.copyLeft) return false;
    SetClinicMessage(
        L"CorelDRAW would not delete the copy made to read a shape, so the command stopped. Undo takes the copy back.");
    return true;
}

bool RefuseUnlisted() {
    if (!ClinicSession.unlisted) return false;
    SetClinicMessage(L"CorelDRAW would not list the objects to check, so nothing was checked.");
    return true;
}

std::optional<ScannedShape> ReadScannedShape(IDispatch* shape) {
    ScannedShape out;
    out.unreadable = true;
    ReadingCopy copy(shape);
    if (!copy.get()) return out;
    CallMethod(copy.get(), L"ConvertToCurves");
    DispatchRef curve = GetPropertyObject(copy.get(), L"Curve");
    if (!curve) return out;
    // Every curve has its sub-path list: one not given is a refusal, not an
    // empty curve.
    DispatchRef subPaths = GetPropertyObject(curve.get(), L"SubPaths");
    if (!subPaths) return std::nullopt;
    int n = 0;
    if (!qkfw::ReadCount(subPaths.get(), n)) return std::nullopt;
    for (int k = 1; k <= n; ++k)
        if (!ReadSubPath(subPaths.get(), k, out)) return std::nullopt;
    out.unreadable = out.subPaths.empty();
    return out;
}

DispatchRef FindMarkerLayer() {
    DispatchRef page = GetPropertyObject(ClinicSession.document.get(), L"ActivePage");
    DispatchRef layers = GetPropertyObject(page.get(), L"Layers");
    const int n = GetCountProperty(layers.get());
    for (int i = 1; i <= n; ++i) {
        DispatchRef layer = InvokeWithIndex(layers.get(), L"Item", i);
        if (layer && GetPropertyString(layer.get(), L"Name") == kMarkerLayerName) return layer;
    }
    return {};
}

void PrepareMarkerLayer(IDispatch* layer) {
    qkfw::PutPropertyBool(layer, L"Printable", false);
    qkfw::PutPropertyBool(layer, L"Editable", true);
}

DispatchRef GetMarkerLayer() {
    DispatchRef page = GetPropertyObject(ClinicSession.document.get(), L"ActivePage");
    if (!page) return {};
    DispatchRef layer = FindMarkerLayer();
    if (!layer) layer = CallWithText(page.get(), L"CreateLayer", kMarkerLayerName);
    if (layer) PrepareMarkerLayer(layer.get());
    return layer;
}

ChangeCount DeleteMarkers(IDispatch* layer) {
    ChangeCount count;
    DispatchRef shapes = GetPropertyObject(layer, L"Shapes");
    for (int i = GetCountProperty(shapes.get()); i >= 1; --i) {
        DispatchRef item = InvokeWithIndex(shapes.get(), L"Item", i);
        if (!item || !IsMarker(item.get())) continue;
        if (SUCCEEDED(CallMethod(item.get(), L"Delete")))
            ++count.done;
        else
            ++count.refused;
    }
    return count;
}

ChangeCount SelectScannedShapes(const std::vector<int>& scanIndices) {
    ChangeCount count;
    IDispatch* doc = ClinicSession.document.get();
    if (!doc) return count;
    CallMethod(doc, L"ClearSelection");
    const std::vector<DispatchRef>& refs = ClinicSession.shapeRefs;
    for (int i : scanIndices) {
        if (i < 0 || static_cast<std::size_t>(i) >= refs.size() || !refs[static_cast<std::size_t>(i)]) continue;
        if (SUCCEEDED(CallMethod(refs[static_cast<std::size_t>(i)].get(), L"AddToSelection")))
            ++count.done;
        else
            ++count.refused;
    }
    return count;
}

void RefreshClinicView() { CallMethod(ClinicSession.application.get(), L"Refresh"); }

}  // namespace qkclinic
