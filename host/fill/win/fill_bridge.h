// What Random Circles and Rhinestones share on the document's side: the
// tool's status block (picks, the documents they were picked in, labels, the
// last outcome), the checks an action starts with, the outline reader, the
// circle writer and the element copier, an action's frame from its checks
// to its drawing, and the small helpers that describe and take the picked
// shape. A fill's edit of the document is the framework's DocumentSession
// with the fill tools' rules. Each tool has its own FillToolStatus. UI thread only; nothing here throws or shows a window.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/document_session.h"

namespace qkfill {

using qkfw::DispatchRef;

// One tool's status: the picks and every text the tool shows. The message
// is kept as its English key and its shown text; problem says whether the
// outcome is a failure (shown in the error colour).
struct FillToolStatus {
    DispatchRef application;
    DispatchRef area;  // the fill area, or the shape to set with stones
    DispatchRef areaDocument;     // the document the area was picked in
    DispatchRef element;          // null: plain circles
    DispatchRef elementDocument;  // the document the element was picked in
    std::wstring areaLabel = L"Nothing picked yet";
    std::wstring elementLabel = L"Element: circles";
    std::wstring messageText;
    const wchar_t* messageKey = L"";
    bool problem = false;
    bool drawingSaid = false;  // the last drawing step left its own outcome
    // After a problem the unit was not put back either: the exports' text
    // carries both, the panel says the unit in a box (its line is full).
    bool unitLeft = false;
    std::wstring detail;       // English only

    explicit FillToolStatus(const wchar_t* firstMessage) : messageText(firstMessage), messageKey(firstMessage) {}
    // Releases element, area (each with its document) and Application, in
    // that order, unless the process is ending: the program's objects may be
    // gone by then.
    ~FillToolStatus();
    FillToolStatus(const FillToolStatus&) = delete;
    FillToolStatus& operator=(const FillToolStatus&) = delete;
};

inline constexpr const wchar_t* kUnitLeftText =
    qkfw::TranslatableText(L"CorelDRAW would not put the document's unit back, so it is left in millimetres.");

// A literal outcome: key and text the literal itself (a static text).
void SetLiteralOutcome(FillToolStatus& status, const wchar_t* literal, bool problem);
// A formatted outcome: the translated format filled in (at most 1023
// characters), the English format as the key, a problem when the format
// reads as one.
void SetFormattedOutcome(FillToolStatus& status, const wchar_t* format, ...);
// The message as shown: the key translated when the text is the key, else
// the text as stored.
std::wstring LocalisedOutcome(const FillToolStatus& status);
// What the exports copy out: the message, and the unit's note when it was
// left switched after a problem.
std::wstring ExportedOutcome(const FillToolStatus& status);
// A text into a caller's buffer: a null buffer or n < 2 gives 0; otherwise
// min(length, n - 1) characters and a terminator.
int CopyOutcome(const std::wstring& text, wchar_t* buffer, int n) noexcept;

// Keeps the Application an export was handed; false for null.
bool KeepApplication(FillToolStatus& status, IDispatch* app) noexcept;

// "Nothing ", "Pick ", "More than one", "CorelDRAW would not", "The ",
// "That " at the start (case-sensitive).
bool IsProblemMessage(const wchar_t* text) noexcept;

// The checks every action starts with: an Application, a pick, an open
// document that is the very one the area was picked in (MatchKeptDocument:
// a pick from another one, even of the same name, would be read
// and drawn in the wrong document), and an element picked in that document
// too (copies of an element are made where the element is). The active
// document, or null with the outcome said: pickFirst when no usable area is
// picked, the program's silence when it will not tell the documents apart.
DispatchRef CheckActionStart(FillToolStatus& status, const wchar_t* pickFirst);
// The millimetre's code (the framework's probe), or -1 with the outcome said.
int MillimetreOrSay(FillToolStatus& status);
// The session's document switched to the millimetre; false, said for its
// cause, when it is not (the fill would otherwise size millimetres in
// another unit, or leave the document in millimetres).
bool SwitchUnitOrSay(FillToolStatus& status, qkfw::DocumentSession& session, int millimetre);
// After the drawing step: false when it drew nothing, with its own outcome
// kept or the refusal said.
bool DrawingSucceeded(FillToolStatus& status, int drawn);
// After a drawing step that drew some of the `asked` shapes: true, with the
// outcome said (how many the program refused, or that it refused most),
// when it refused any, so that the headline does not read as done.
bool ShapesRefused(FillToolStatus& status, int drawn, int asked);

// ---- reading and writing shapes ------------------------------------------------

using RingList = std::vector<std::vector<double>>;

enum class ShapeRead {
    Rings,       // at least one ring
    NoOutline,   // nothing closed to read
    Unreadable,  // no copy to read, or a member, sub-path, segment, node or its position the program would not give
    CopyLeft,    // the program would not delete the copy read: the action must stop
    NoUnion,     // a group whose members' areas could not be combined (never seen)
};

// The closed sub-paths of a shape as rings (x0, y0, x1, y1, ... of at least
// 3 points, in the document unit, the first point repeated at the end),
// read from a converted copy that is always deleted again. A sub-path
// whose Closed flag the program will not give counts as closed when its
// ends meet. A group gives the union of its members' areas, each member's
// rings combined even-odd. Unreadable, CopyLeft and NoUnion leave no
// ring: nothing is made of a point not read, nothing is drawn beside a copy
// the program kept, and nothing over an area other than the group's.
ShapeRead ReadShapeRings(IDispatch* shape, int quality, RingList& rings) noexcept;

// The picked element's rings; false with the outcome said when it has no
// closed outline, cannot be read, leaves its reading copy behind or is a
// group whose members' areas could not be combined.
bool ReadElementRings(FillToolStatus& status, RingList& rings);

// One curve shape on layer whose closed sub-paths are the circles (cx, cy,
// r triples), written by one PutCurveInfo; null when the program refuses.
DispatchRef CreateCirclesCurve(IDispatch* app, IDispatch* doc, IDispatch* layer, std::span<const double> circles) noexcept;

// Draws the circles on the active layer: one curve, else an ellipse each.
// The circles drawn; 0 with the outcome "There is no active layer to draw
// on." when there is no layer.
int DrawCircles(FillToolStatus& status, IDispatch* doc, std::span<const double> circles) noexcept;

// Where one copy of the element goes: its box centre, its scale and its
// turn in degrees (0: none).
struct ElementPlace {
    double x, y, scale, angle;
};

// One copy of the element per place, scaled, centred and turned. A copy the
// program would not size or move is deleted and not counted; one it would
// not turn counts unturned, as the circle standing for it holds it at every
// angle. 0 with the
// outcome "The element has no size - pick a different object." when the
// element's box cannot be read or is flat.
int DuplicateElementAt(FillToolStatus& status, IDispatch* element, std::span<const ElementPlace> places) noexcept;

// The element's width and height (its box); false when unreadable or flat.
bool ReadElementSize(IDispatch* element, double& width, double& height) noexcept;

// ---- an action's frame -----------------------------------------------------------

// The texts an action's start says, and its undo step's name.
struct FillActionTexts {
    const wchar_t* pickFirst;   // no usable area picked (CheckActionStart)
    const wchar_t* unreadable;  // the area could not be read
    const wchar_t* noOutline;   // the area has no closed outline
    const wchar_t* editName;    // the command group
};

// One action on the document, from its checks until its edit is put back:
// Start takes the checks (CheckActionStart, then the tool's own refusal of
// its settings), the millimetre, the unit switched outside the undo step,
// the edit opened and the rings of the area and of the element read. The
// session puts everything back when the frame ends, after the action's last
// word; a unit the program will not put back is then said over that word,
// which would otherwise read as done over a document left in millimetres.
class FillAction {
public:
    FillAction(FillToolStatus& status, const FillActionTexts& texts) noexcept : status_(status), texts_(texts) {}
    ~FillAction();
    FillAction(const FillAction&) = delete;
    FillAction& operator=(const FillAction&) = delete;

    // False with the outcome said. refusal: the literal the settings are
    // refused with, or null.
    bool Start(const wchar_t* refusal);
    // After the engine's run: false, with the engine ended and the outcome
    // said, when it placed nothing (n = 0: nothingFitted) or refused the
    // area (n < 0).
    bool Placed(int n, void (*endEngine)(), const wchar_t* nothingFitted);
    IDispatch* document() const noexcept { return doc_.get(); }

    RingList area;
    RingList element;  // empty without an element

private:
    FillToolStatus& status_;
    const FillActionTexts& texts_;
    DispatchRef doc_;
    std::optional<qkfw::DocumentSession> session_;
};

// Hands each ring to an engine's ring export (points without the count).
void FeedRings(const RingList& rings, int (*add)(const double*, int));

// One item an engine placed: its centre, the diameter of its circle, the
// longer side its element copy takes, and its turn in degrees.
struct PlacedItem {
    double x, y, diameter, elementSize, angle;
};

// The items get(i, item) gives for i = 0 .. n - 1; an item it refuses
// (false) is left out.
template <class Get>
std::vector<PlacedItem> CollectPlacedItems(int n, Get get) {
    std::vector<PlacedItem> items;
    items.reserve(static_cast<std::size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        if (PlacedItem item{}; get(i, item)) items.push_back(item);
    return items;
}

// Draws the items as copies of the element when one is picked, else as
// circles (DuplicateElementAt, DrawCircles), after clearing drawingSaid; the
// items drawn, with the milliseconds it took in ms.
int DrawPlacedItems(FillToolStatus& status, IDispatch* doc, std::span<const PlacedItem> items, int& ms);

// ---- describing and picking ------------------------------------------------------

// The shape's Name, else its type's English word; "" for null.
std::wstring DescribeShape(IDispatch* shape) noexcept;
// The translated format with the translated description, cut at 255.
std::wstring FormatShapeLabel(const wchar_t* format, const std::wstring& description);
// The one selected shape, with count the number selected, or -1 when the
// program would not say what is selected or give the one shape; null
// unless it is 1 and given.
DispatchRef GetSingleSelection(IDispatch* app, int& count) noexcept;

// Picks of a tool: the area (or the element) from the single selection.
struct PickTexts {
    const wchar_t* labelFormat;  // "Filling: %ls"
    const wchar_t* ready;        // "Ready. Press Fill."
    const wchar_t* nothing;      // count 0
    const wchar_t* several;      // count > 1
};
int PickArea(FillToolStatus& status, const PickTexts& texts);
int PickElement(FillToolStatus& status, const PickTexts& texts);
int ClearElement(FillToolStatus& status, const wchar_t* outcome);

}  // namespace qkfill
