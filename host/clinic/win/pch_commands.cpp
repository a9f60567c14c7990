// The PCH_* commands: each runs in the scanning frame (held Application,
// document check, millimetres, one undo step, kept active layer, scan,
// selection-only refusal), asks the engines, acts on the document and
// leaves its outcome in the last message. No exception leaves an export:
// a fault unwinds the frame's guards and gives -1 with the fault message.
#include "host/clinic/pch_exports.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/portable/guarded.h"
#include "host/clinic/clinic_message.h"
#include "host/clinic/clinic_picks.h"
#include "host/clinic/clinic_scan.h"
#include "host/clinic/pc_exports.h"
#include "host/clinic/win/clinic_session.h"
#include "host/framework/mark_colours.h"

namespace qkclinic {
namespace {

using qkfw::GetPropertyLong;
using qkfw::GetPropertyObject;
using qkfw::GetPropertyString;
using qkfw::InvokeArgs;
using qkfw::InvokeByName;
using qkfw::InvokeForObject;
using qkfw::kInvokeMethod;
using qkfw::kInvokeMethodOrGet;

static_assert(int{PCH_SCAN_LOOK_INSIDE_GROUPS} == int{kScanLookInsideGroups} &&
              int{PCH_SCAN_SELECTION_ONLY} == int{kScanSelectionOnly} &&
              int{PCH_SCAN_UNGROUP_FIRST} == int{kScanUngroupFirst});
static_assert(int{PCH_CLASS_OPEN} == int{PC_CLASS_OPEN} && int{PCH_CLASS_CLOSED} == int{PC_CLASS_CLOSED} &&
              int{PCH_CLASS_MIXED} == int{PC_CLASS_MIXED});

constexpr double kMarkerRadius = 5.0;
constexpr double kMarkerOutlineWidth = 1.5;

// Runs work() in the frame of a scanning command, with the view refreshed after it.
template <class Work>
int RunScanningCommand(IDispatch* app, int options, Work&& work) {
    if (!app) return PCH_CANNOT_RUN;
    return RunClinicScan(app, options, kClinicGroupName, true, [&](IDispatch*) {
        const int result = work();
        RefreshClinicView();
        return result;
    });
}

int ScannedCount() { return static_cast<int>(ClinicSession.shapes.size()); }

// A tolerance from outside: not finite reads as "not given" (the engines'
// defaults).
double GivenTolerance(double tol) { return std::isfinite(tol) ? tol : 0.0; }

// A red circle for a crossing between shapes, blue for one within a shape.
bool DrawMarker(IDispatch* layer, const CheckHit& hit) {
    InvokeArgs at;
    at.Double(hit.x).Double(hit.y).Double(kMarkerRadius);
    const DispatchRef circle = InvokeForObject(layer, L"CreateEllipse2", kInvokeMethodOrGet, at);
    if (!circle) return false;
    // A circle whose look cannot be set still marks its crossing and goes
    // with the markers: it counts.
    const DispatchRef fill = GetPropertyObject(circle.get(), L"Fill");
    (void)InvokeByName(fill.get(), L"ApplyNoFill", kInvokeMethod, nullptr, 0, nullptr);
    const DispatchRef outline = GetPropertyObject(circle.get(), L"Outline");
    (void)qkfw::PutPropertyDouble(outline.get(), L"Width", kMarkerOutlineWidth);
    const DispatchRef color = GetPropertyObject(outline.get(), L"Color");
    const qkfw::MarkColour& mark =
        hit.kind == PC_HIT_BETWEEN_SHAPES ? qkfw::kMarkCrossingBetweenShapes : qkfw::kMarkCrossingWithinShape;
    InvokeArgs rgb;
    rgb.Long(mark.red).Long(mark.green).Long(mark.blue);
    (void)InvokeByName(color.get(), L"RGBAssign", kInvokeMethod, rgb, nullptr);
    return NameMarker(circle.get());
}

int Identify(int betweenShapes, int selfCrossings, double tol) {
    CheckEngineState st;
    FeedCheckEngine(st, ClinicSession.shapes, kScanJoinTol);
    IdentifyOutcome o;
    o.scanned = ScannedCount();
    o.hits = FindIntersections(st, betweenShapes != 0, selfCrossings != 0, GivenTolerance(tol));
    o.overflowed = st.overflow != 0;
    // Old markers go whether or not anything new is found.
    const MarkerLayer old = GetMarkerLayer();
    if (old.layer) {
        const ChangeCount removed = DeleteMarkers(old.layer.get());
        o.removed = removed.done;
        o.notRemoved = removed.refused;
    }
    o.layersUnlisted = old.unlisted;
    // A marker the program will not draw is said: the count alone would read
    // as fewer problems.
    if (o.hits > 0) {
        const MarkerLayer markers = GetMarkerLayer();
        if (markers.ready)
            for (const CheckHit& hit : st.hits)
                if (DrawMarker(markers.layer.get(), hit)) ++o.marked;
        o.layersUnlisted = o.layersUnlisted || markers.unlisted;
    }
    o.notDrawn = o.hits - o.marked;
    SetIdentifyMessage(o);
    return o.marked;
}

// Told by the stored flag alone, a sub-path whose flag the program would
// not give is neither open nor closed: its shape is left out and counted.
int LeaveOutUnreadFlags() {
    int left = 0;
    for (ScannedShape& shape : ClinicSession.shapes)
        if (std::any_of(shape.subPaths.begin(), shape.subPaths.end(),
                        [](const ScannedSubPath& sp) { return !sp.closedRead; })) {
            shape.subPaths.clear();
            shape.unreadable = true;
            ++left;
        }
    ClinicSession.unreadSkipped += left;
    return left;
}

int SelectByClass(int cls, int byStoredFlagOnly, double joinTol) {
    const int left = byStoredFlagOnly != 0 ? LeaveOutUnreadFlags() : 0;
    CheckEngineState st;
    FeedCheckEngine(st, ClinicSession.shapes, joinTol);
    const ClassPick pick = PickByClass(st, cls, byStoredFlagOnly != 0);
    const ChangeCount selected = SelectScannedShapes(pick.chosen);
    ClassOutcome o;
    o.cls = cls;
    o.chosen = static_cast<int>(pick.chosen.size());
    o.selected = selected.done;
    o.scanned = ScannedCount() - left;
    o.pageScanned = ClinicSession.pageScanned;
    o.mixed = pick.mixed;
    SetClassMessage(o);
    return o.selected;
}

int SelectBySize(const SizeQuery& q) {
    CheckEngineState st;
    FeedCheckEngine(st, ClinicSession.shapes, kScanJoinTol);
    const std::vector<int> chosen = PickBySize(st, q);
    const ChangeCount selected = SelectScannedShapes(chosen);
    SizeOutcome o;
    o.selected = selected.done;
    o.notSelected = selected.refused;
    o.scanned = ScannedCount();
    o.byLength = q.byLength;
    o.under = q.under;
    o.limit = q.byLength ? q.lengthLimit : q.areaLimit;
    SetSizeMessage(o);
    return o.selected;
}

int SelectDuplicates(int samePlace, double tol) {
    CheckEngineState st;
    FeedCheckEngine(st, ClinicSession.shapes, kScanJoinTol);
    FindDuplicates(st, samePlace != 0, GivenTolerance(tol));
    const DuplicatePick pick = PickDuplicates(st, ScannedKeepOrder());
    DuplicateOutcome o;
    o.samePlace = samePlace != 0;
    o.chosen = static_cast<int>(pick.chosen.size());
    o.groups = pick.groups;
    o.scanned = ScannedCount();
    // Nothing chosen: a selection the program will not clear is the user's own.
    if (pick.chosen.empty())
        (void)InvokeByName(ClinicSession.document.get(), L"ClearSelection", kInvokeMethod, nullptr, 0, nullptr);
    else
        o.selected = SelectScannedShapes(pick.chosen).done;
    SetDuplicateMessage(o);
    return o.selected;
}

int Overlap(double tol, int deleteThem) {
    const OverlapPick pick = PickDrawnTwice(ClinicSession.shapes, tol);
    OverlapOutcome o;
    o.deleting = deleteThem != 0;
    o.found = static_cast<int>(pick.found.size());
    o.scanned = ScannedCount();
    o.curved = pick.curved;
    if (o.deleting) {
        for (auto it = pick.found.rbegin(); it != pick.found.rend(); ++it) {
            const DispatchRef& shape = ClinicSession.shapeRefs[static_cast<std::size_t>(*it)];
            if (shape && SUCCEEDED(InvokeByName(shape.get(), L"Delete", kInvokeMethod, nullptr, 0, nullptr)))
                ++o.done;
        }
    } else {
        o.done = SelectScannedShapes(pick.found).done;
    }
    SetOverlapMessage(o);
    return o.done;
}

int ClearMarkers(IDispatch* app) {
    if (!app) return PCH_CANNOT_RUN;
    const DispatchRef doc = OpenClinicDocument(app);
    if (!doc) return PCH_CANNOT_RUN;
    // Looked up, never made: an empty layer made here would lie outside the undo step.
    const MarkerLayer found = FindMarkerLayer();
    if (!found.layer) {
        // Layers not listed are no missing layer: its markers may be there.
        const bool unlisted = found.unlisted;
        SetClinicMessage(unlisted ? L"CorelDRAW would not list the page's layers, so no marker was removed."
                                  : L"Nothing to clear.");
        ClinicSession.document.reset();
        return unlisted ? PCH_CANNOT_RUN : 0;
    }
    const DispatchRef& layer = found.layer;
    ClinicEdit edit(app, doc.get());
    edit.Open(kClearMarkersGroupName);
    ActiveLayerKeeper keeper(doc.get());
    // A marker the layer's flags keep from going is counted as not removed.
    (void)PrepareMarkerLayer(layer.get());
    const ChangeCount removed = DeleteMarkers(layer.get());
    SetClearedMessage(removed.done, removed.refused);
    RefreshClinicView();
    return removed.done;
}

// The export boundary: a fault gives -1 and says so.
template <class Fn>
int Command(Fn&& fn) noexcept {
    return qne::Guarded(PCH_CANNOT_RUN, fn, [] {
        qne::Guarded([] {
            SetClinicMessage(kClinicFaultMessage);
        });
    });
}

}  // namespace
}  // namespace qkclinic

using namespace qkclinic;

extern "C" {

int PCH_Identify(IDispatch* app, int betweenShapes, int selfCrossings, int options, double tol) {
    return Command([&] {
        return RunScanningCommand(app, options, [&] { return Identify(betweenShapes, selfCrossings, tol); });
    });
}

int PCH_SelectByClass(IDispatch* app, int cls, int byStoredFlagOnly, int options, double joinTol) {
    return Command([&]() -> int {
        // A class it does not know is the caller's fault: refused before
        // anything happens, saying so (a null Application says nothing).
        if (app && (cls < PCH_CLASS_OPEN || cls > PCH_CLASS_MIXED)) {
            SetUnknownClassMessage(cls);
            return PCH_CANNOT_RUN;
        }
        return RunScanningCommand(app, options, [&] { return SelectByClass(cls, byStoredFlagOnly, joinTol); });
    });
}

int PCH_SelectBySize(IDispatch* app, int byArea, int under, double areaLimit, int byLength, double lengthLimit,
                     int options) {
    return Command([&] {
        const SizeQuery q{byArea != 0, under != 0, areaLimit, byLength != 0, lengthLimit};
        return RunScanningCommand(app, options, [&] { return SelectBySize(q); });
    });
}

int PCH_SelectDuplicates(IDispatch* app, int samePlace, int options, double tol) {
    return Command([&] { return RunScanningCommand(app, options, [&] { return SelectDuplicates(samePlace, tol); }); });
}

int PCH_Overlap(IDispatch* app, double tol, int deleteThem, int options) {
    return Command([&] { return RunScanningCommand(app, options, [&] { return Overlap(tol, deleteThem); }); });
}

int PCH_ClearMarkers(IDispatch* app) {
    return Command([&] { return ClearMarkers(app); });
}

int PCH_LastMessage(wchar_t* buf, int cap) {
    return qne::Guarded(0, [&] { return CopyClinicMessage(buf, cap); });
}

}  // extern "C"
