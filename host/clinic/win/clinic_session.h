// The frame every Path Clinic command runs in: the held Application, the
// document check, the switch to millimetres, the undo step, the kept active
// layer, the scan of the selection or the page into ScannedShapes, the
// marker layer and the selection. Everything runs on the drawing program's
// UI thread and reaches the document only through the bridge. Each piece
// that changes something is a guard object, so every way out of a command,
// a fault included, puts back what it changed.
#pragma once

#include <optional>
#include <vector>

#include "host/clinic/clinic_message.h"
#include "host/clinic/clinic_scan.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/document_session.h"

namespace qkclinic {

using qkfw::DispatchRef;

inline constexpr const wchar_t* kMarkerLayerName = L"Path Clinic Markers";
inline constexpr const wchar_t* kMarkerName = L"PCl_Marker";
inline constexpr const wchar_t* kClinicGroupName = L"Path Clinic";
inline constexpr const wchar_t* kClearMarkersGroupName = L"Path Clinic - Clear markers";

// Process-wide, released member by member when the library unloads.
struct ClinicSessionState {
    DispatchRef application;  // of the last command; kept between commands
    DispatchRef document;     // of the current command; released when its bracket closes
    // The scan: one entry per shape, and the shape in the document at the
    // same index (a null reference is skipped by every user).
    std::vector<ScannedShape> shapes;
    std::vector<DispatchRef> shapeRefs;
    bool pageScanned = false;           // the last scan found no usable selection
    bool selectionOnlyRefused = false;  // ... and stopped, being asked for the selection only
    int unreadSkipped = 0;              // shapes left out: the program would not give all their outline
    // A reading copy the program would not delete: the command stops there,
    // reads nothing more (the walk would meet the copy) and changes nothing.
    bool copyLeft = false;
    // The program would not list the page's or the selection's shapes: an
    // empty scan would read as a clean drawing, so the command stops.
    bool unlisted = false;
    // The program would not ungroup a group the scan was to look into: read
    // whole, it would hide its members, so the command stops.
    bool groupKept = false;

    void ClearScan() noexcept;
};
extern ClinicSessionState ClinicSession;

// A group's members; null for a shape that is no group; nothing when the
// program would not say which it is.
[[nodiscard]] std::optional<DispatchRef> GroupMembersOf(IDispatch* shape);

// Holds app as the session's Application (the new reference first).
void HoldClinicApplication(IDispatch* app);

// Holds app, reads its ActiveDocument into the session; none: the message
// "No open document." and null.
DispatchRef OpenClinicDocument(IDispatch* app);

// One command's edit of the document: the framework's session with Path
// Clinic's rules (the unit put back after the refresh, events left alone);
// when it ends, the session's scan and document are let go too.
class ClinicEdit {
public:
    ClinicEdit(IDispatch* app, IDispatch* doc) : session_(app, doc, qkfw::kClinicEdit) {}
    ~ClinicEdit();
    ClinicEdit(const ClinicEdit&) = delete;
    ClinicEdit& operator=(const ClinicEdit&) = delete;

    // The document in millimetres until the edit ends; false, with the unit
    // message set and the document as it was, when the millimetre cannot be
    // found or the document's unit cannot be read or set.
    bool SwitchToMillimetres(IDispatch* app);
    // The undo step named groupName, open until the edit ends.
    void Open(const wchar_t* groupName) { session_.OpenEdit(groupName); }

private:
    qkfw::DocumentSession session_;
};

// The document's active layer, activated again when the guard ends.
class ActiveLayerKeeper {
public:
    explicit ActiveLayerKeeper(IDispatch* doc);
    ~ActiveLayerKeeper();
    ActiveLayerKeeper(const ActiveLayerKeeper&) = delete;
    ActiveLayerKeeper& operator=(const ActiveLayerKeeper&) = delete;

private:
    DispatchRef layer_;
};

// The scan: the selection, or the active page when nothing is selected,
// into ClinicSession (see kScan* for the options). readGeometry false keeps
// only the references; reading, a shape that cannot be read in full is left
// out and counted.
void CollectClinicShapes(IDispatch* app, int options, bool readGeometry);

// After a scan asked for the selection only with nothing selected: sets the
// message and answers true.
bool RefuseEmptySelection();

// After a reading copy the program would not delete: sets the message and
// answers true.
bool RefuseCopyLeft();

// After a scan whose shapes the program would not list: sets the message
// and answers true.
bool RefuseUnlisted();
// The same message, for a command whose lookup of its shapes was refused.
void SetUnlistedMessage();

// After a scan that was to ungroup a group the program kept whole: sets the
// message and answers true.
bool RefuseGroupKept();

// The copy a shape is read through; deleted when the reading ends, however
// it ends, so no second outline stays in the drawing to be cut twice. When
// the program will not delete it, ClinicSession.copyLeft is set.
class ReadingCopy {
public:
    explicit ReadingCopy(IDispatch* shape);
    ~ReadingCopy();
    ReadingCopy(const ReadingCopy&) = delete;
    ReadingCopy& operator=(const ReadingCopy&) = delete;
    IDispatch* get() const noexcept { return copy_.get(); }

private:
    DispatchRef copy_;
};

// The scanned shapes in the order in which copies are met (KeepOrder),
// from each shape's z-order and its layer's name.
std::vector<int> ScannedKeepOrder();

// Reads one shape through a converted copy of it (the shape itself is never
// converted; the copy is deleted on every way out). Nothing when the
// program would not give its curve's sub-path list, a sub-path, segment,
// node or node position of it, or, for a shape that is no group, its copy,
// the copy's conversion or its curve: no outline is made of a point that
// was not read, and no shape it could not read passes as empty. A group's
// copy has no curve of its own: the group is unreadable, as when nothing
// is refused.
std::optional<ScannedShape> ReadScannedShape(IDispatch* shape);

// The marker layer of the active page of the session's document.
struct MarkerLayer {
    DispatchRef layer;      // null when there is none (or none could be made)
    bool unlisted = false;  // the program would not give the page, its layers or a layer's name
    bool ready = false;     // GetMarkerLayer: known to be non-printing, so markers may go on it
};
// FindMarkerLayer only looks; GetMarkerLayer creates the layer when it is
// missing - never when the layers could not be listed, which would make a
// second one - and makes it non-printing and editable.
MarkerLayer FindMarkerLayer();
MarkerLayer GetMarkerLayer();
// Non-printing and editable; false unless the layer is known to be
// non-printing now.
[[nodiscard]] bool PrepareMarkerLayer(IDispatch* layer);

// Names a shape just drawn on the marker layer as a marker. When the name
// is refused the shape is deleted again - no command would know it for a
// marker, so it would stay for good and be checked as a shape - and the
// answer is false.
[[nodiscard]] bool NameMarker(IDispatch* shape);

// How many changes the program made and how many it refused.
struct ChangeCount {
    int done = 0;
    int refused = 0;
};

// Deletes the markers among the layer's top-level shapes, from the front.
ChangeCount DeleteMarkers(IDispatch* layer);

// Clears the session document's selection and adds the scanned shapes of
// the list to it, in the list's order; indices out of range and missing
// shapes are passed over. Nothing at all without a held document. When the
// selection cannot be cleared nothing is added (the old selection would
// pass as chosen) and every shape of the list counts as refused.
ChangeCount SelectScannedShapes(const std::vector<int>& scanIndices);

// Application.Refresh on the session's Application.
void RefreshClinicView();

// The frame of a command that scans: the document, millimetres, one undo
// step named group, the kept active layer, the scan, the selection-only
// refusal; work(doc) runs inside it and gives the result, unless a reading
// copy stays behind (the work must then change nothing). The guards close
// in the reverse order of opening - the active layer, then the edit (undo
// step, then unit) - so that the unit change lies outside the undo step.
// app must not be null.
template <class Work>
int RunClinicScan(IDispatch* app, int options, const wchar_t* group, bool readGeometry, Work&& work) {
    const DispatchRef doc = OpenClinicDocument(app);
    if (!doc) return -1;
    ClinicEdit edit(app, doc.get());
    if (!edit.SwitchToMillimetres(app)) return -1;
    edit.Open(group);
    ActiveLayerKeeper keeper(doc.get());
    CollectClinicShapes(app, options, readGeometry);
    if (RefuseEmptySelection() || RefuseUnlisted() || RefuseGroupKept() || RefuseCopyLeft()) return -1;
    const int result = work(doc.get());
    if (RefuseCopyLeft()) return -1;
    AppendUnreadNote(ClinicSession.unreadSkipped);
    return result;
}

}  // namespace qkclinic
