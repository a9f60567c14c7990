#include "host/clinic/win/clinic_session.h"

#include <string>

#include "engine/portable/guarded.h"
#include "host/clinic/clinic_message.h"
#include "host/framework/win/curve_segments.h"

namespace qkclinic {

using qkfw::CallMethod;
using qkfw::GetPropertyDouble;
using qkfw::GetPropertyLong;
using qkfw::GetPropertyObject;
using qkfw::GetPropertyString;
using qkfw::InvokeArgs;
using qkfw::InvokeByName;
using qkfw::InvokeForObject;
using qkfw::InvokeWithIndex;
using qkfw::ScopedVariant;
using qkfw::kInvokeGet;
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

// One level: the groups of the collection, found first, then ungrouped. A
// collection, or a shape, that will not say what it holds leaves the scan
// unlisted; a group the program will not ungroup stops it (read whole, it
// would hide its members). A shape not given is left to the walk, which
// counts it.
void UngroupOneLevel(IDispatch* collection) {
    std::vector<DispatchRef> groups;
    const std::optional<int> n = qkfw::TryGetCount(collection);
    if (!n) {
        ClinicSession.unlisted = true;
        return;
    }
    for (int i = 1; i <= *n; ++i) {
        DispatchRef item = InvokeWithIndex(collection, L"Item", i);
        if (!item) continue;
        const std::optional<DispatchRef> members = GroupMembersOf(item.get());
        if (!members) {
            ClinicSession.unlisted = true;
            return;
        }
        if (*members) groups.push_back(std::move(item));
    }
    for (const DispatchRef& g : groups)
        if (FAILED(CallMethod(g.get(), L"Ungroup"))) ClinicSession.groupKept = true;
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
        // A shape whose name or members are not given cannot be told from a
        // marker or a group: left out and counted, like one not read.
        const std::optional<std::wstring> name = qkfw::TryGetPropertyString(item.get(), L"Name");
        if (!name) {
            ++ClinicSession.unreadSkipped;
            continue;
        }
        if (*name == kMarkerName) continue;
        if (recurse) {
            const std::optional<DispatchRef> members = GroupMembersOf(item.get());
            if (!members) {
                ++ClinicSession.unreadSkipped;
                continue;
            }
            if (*members) {
                WalkShapes(members->get(), recurse, readGeometry);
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
    // A getter leaves its output as it was when refused.
    (void)GetPropertyDouble(obj, name, v);
    return v;
}

// Sub-path k of the collection into out; false when it cannot be read.
bool ReadSubPath(IDispatch* subPaths, int k, ScannedShape& out) {
    ScannedSubPath sp;
    qkfw::ClosedFlag closed = qkfw::ClosedFlag::Unread;
    DispatchRef subPath = qkfw::ReadSubPathAt(subPaths, k, closed);
    if (!subPath || !qkfw::ReadFlatSubPath(subPath.get(), kReadTolerance, sp.points)) return false;
    sp.closed = closed == qkfw::ClosedFlag::Closed;
    sp.closedRead = closed != qkfw::ClosedFlag::Unread;
    sp.hostLength = PropertyOr(subPath.get(), L"Length", -1.0);
    DropRepeatedPoints(sp.points, sp.closed);
    if (sp.points.size() >= 4) out.subPaths.push_back(std::move(sp));
    return true;
}

}  // namespace

std::optional<DispatchRef> GroupMembersOf(IDispatch* shape) {
    DispatchRef members;
    if (!qkfw::TryGetPropertyObject(shape, L"Shapes", members)) return std::nullopt;
    if (!members) return DispatchRef();
    const std::optional<int> n = qkfw::TryGetCount(members.get());
    if (!n) return std::nullopt;
    return *n > 0 ? std::move(members) : DispatchRef();
}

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
    groupKept = false;
}

void HoldClinicApplication(IDispatch* app) {
    if (app) ClinicSession.application = DispatchRef::Retain(app);
}

DispatchRef OpenClinicDocument(IDispatch* app) {
    HoldClinicApplication(app);
    DispatchRef doc;
    // A refusal is no closed document.
    const bool told = qkfw::TryGetPropertyObject(app, L"ActiveDocument", doc);
    ClinicSession.document = doc;
    if (!doc)
        SetClinicMessage(told ? L"No open document."
                              : L"CorelDRAW would not say which document is open. Nothing was changed.");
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
    // The outcome is set by now: a drawing left in millimetres is added to
    // it, or it would read as done.
    if (!session_.Close()) qne::Guarded([] { AppendUnitNote(); });
    ClinicSession.ClearScan();
    ClinicSession.document.reset();
}

ActiveLayerKeeper::ActiveLayerKeeper(IDispatch* doc) : layer_(GetPropertyObject(doc, L"ActiveLayer")) {}

ActiveLayerKeeper::~ActiveLayerKeeper() {
    // Which layer is active only steers where the user draws next; refused,
    // the drawing is the same.
    if (layer_) (void)CallMethod(layer_.get(), L"Activate");
}

void CollectClinicShapes(IDispatch* app, int options, bool readGeometry) {
    ClinicSessionState& s = ClinicSession;
    s.ClearScan();
    s.document = GetPropertyObject(app, L"ActiveDocument");
    IDispatch* doc = s.document.get();
    // The command has its document: one not given now is not given.
    if (!doc) {
        s.unlisted = true;
        return;
    }
    DispatchRef range = SelectionRange(app, doc);
    // A selection that will not say what it holds is neither empty nor
    // given: scanning the page instead would act on shapes not chosen.
    const std::optional<int> selected = qkfw::TryGetCount(range.get());
    if (!selected) {
        s.unlisted = true;
        return;
    }
    const bool hasSelection = *selected >= 1;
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
        if (s.unlisted || s.groupKept) return;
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

void SetUnlistedMessage() { SetClinicMessage(L"CorelDRAW would not list the objects to check, so nothing was checked."); }

bool RefuseUnlisted() {
    if (!ClinicSession.unlisted) return false;
    SetUnlistedMessage();
    return true;
}

bool RefuseGroupKept() {
    if (!ClinicSession.groupKept) return false;
    SetClinicMessage(
        L"CorelDRAW would not ungroup the objects to check, so the command stopped. Undo puts back what was "
        L"ungrouped.");
    return true;
}

std::optional<ScannedShape> ReadScannedShape(IDispatch* shape) {
    ScannedShape out;
    out.unreadable = true;
    // Refused its copy, conversion or curve, a group reads as it would
    // anyway (its copy has no curve); any other shape is not read.
    auto refused = [&]() -> std::optional<ScannedShape> {
        const std::optional<DispatchRef> members = GroupMembersOf(shape);
        if (members && *members) return out;
        return std::nullopt;
    };
    ReadingCopy copy(shape);
    if (!copy.get()) return refused();
    const bool converted = SUCCEEDED(CallMethod(copy.get(), L"ConvertToCurves"));
    DispatchRef curve;
    if (!qkfw::TryGetPropertyObject(copy.get(), L"Curve", curve)) return refused();
    if (!curve) return converted ? std::optional<ScannedShape>(out) : refused();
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

MarkerLayer FindMarkerLayer() {
    MarkerLayer found;
    found.unlisted = true;
    DispatchRef page = GetPropertyObject(ClinicSession.document.get(), L"ActivePage");
    DispatchRef layers = GetPropertyObject(page.get(), L"Layers");
    const std::optional<int> n = qkfw::TryGetCount(layers.get());
    if (!n) return found;
    for (int i = 1; i <= *n; ++i) {
        DispatchRef layer = InvokeWithIndex(layers.get(), L"Item", i);
        const std::optional<std::wstring> name = layer ? qkfw::TryGetPropertyString(layer.get(), L"Name") : std::nullopt;
        if (!name) return found;
        if (*name == kMarkerLayerName) {
            found.layer = std::move(layer);
            break;
        }
    }
    found.unlisted = false;
    return found;
}

bool PrepareMarkerLayer(IDispatch* layer) {
    // Markers on a layer that prints would be cut with the drawing.
    bool nonPrinting = SUCCEEDED(qkfw::PutPropertyBool(layer, L"Printable", false));
    int printable = 0;
    if (!nonPrinting) nonPrinting = GetPropertyLong(layer, L"Printable", printable) && printable == 0;
    // A layer that stays locked refuses the markers themselves, which are counted.
    (void)qkfw::PutPropertyBool(layer, L"Editable", true);
    return nonPrinting;
}

MarkerLayer GetMarkerLayer() {
    DispatchRef page = GetPropertyObject(ClinicSession.document.get(), L"ActivePage");
    if (!page) {
        MarkerLayer none;
        none.unlisted = true;
        return none;
    }
    MarkerLayer found = FindMarkerLayer();
    if (found.unlisted) return found;
    if (!found.layer) found.layer = CallWithText(page.get(), L"CreateLayer", kMarkerLayerName);
    if (found.layer) found.ready = PrepareMarkerLayer(found.layer.get());
    return found;
}

bool NameMarker(IDispatch* shape) {
    if (SUCCEEDED(qkfw::PutPropertyString(shape, L"Name", kMarkerName))) return true;
    // Refused too, the shape stays in the command's undo step.
    (void)CallMethod(shape, L"Delete");
    return false;
}

ChangeCount DeleteMarkers(IDispatch* layer) {
    ChangeCount count;
    DispatchRef shapes = GetPropertyObject(layer, L"Shapes");
    const std::optional<int> n = qkfw::TryGetCount(shapes.get());
    // Markers that cannot be listed are no fewer: one refused at least.
    if (!n) {
        count.refused = 1;
        return count;
    }
    for (int i = *n; i >= 1; --i) {
        DispatchRef item = InvokeWithIndex(shapes.get(), L"Item", i);
        const std::optional<std::wstring> name = item ? qkfw::TryGetPropertyString(item.get(), L"Name") : std::nullopt;
        if (!name) {
            ++count.refused;
            continue;
        }
        if (*name != kMarkerName) continue;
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
    const bool cleared = SUCCEEDED(CallMethod(doc, L"ClearSelection"));
    const std::vector<DispatchRef>& refs = ClinicSession.shapeRefs;
    for (int i : scanIndices) {
        if (i < 0 || static_cast<std::size_t>(i) >= refs.size() || !refs[static_cast<std::size_t>(i)]) continue;
        if (cleared && SUCCEEDED(CallMethod(refs[static_cast<std::size_t>(i)].get(), L"AddToSelection")))
            ++count.done;
        else
            ++count.refused;
    }
    return count;
}

// A refused refresh leaves the view to catch up at its next redraw.
void RefreshClinicView() { (void)CallMethod(ClinicSession.application.get(), L"Refresh"); }

}  // namespace qkclinic
