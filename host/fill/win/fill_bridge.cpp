/*
 * Bridges the fill tools to CorelDRAW through IDispatch automation. It reads picked shapes as
 * closed rings of flat x,y values, and draws placed results back either as circles or as copies of
 * a picked element. A FillToolStatus holds the application, the picked area and element with their
 * documents and labels, and the last outcome, and failure paths write that outcome through
 * SetLiteralOutcome or SetFormattedOutcome. An action runs FillAction::Start, which checks
 * documents, switches the unit to millimetres, opens the undo step and reads the rings. The engine
 * then runs, DrawPlacedItems draws its results, and the FillAction destructor closes the session.
 * Shapes are read from a duplicate converted to curves and then deleted, so the picked shape
 * itself is never converted.
 */
#include "host/fill/win/fill_bridge.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cwchar>

#include "host/fill/area_union.h"
#include "host/framework/shape_types.h"
#include "host/framework/translation.h"
#include "host/framework/win/curve_segments.h"
#include "host/framework/win/document_session.h"

namespace qkfill {

using qkfw::InvokeArgs;
using qkfw::InvokeByName;
using qkfw::kInvokeGet;
using qkfw::kInvokeMethod;
using qkfw::kInvokeMethodOrGet;
using qkfw::ScopedVariant;

namespace {

// True while the process is ending: loader shutdown, when objects of
// another module may already be gone and must not be called.
bool ProcessIsEnding() noexcept {
    using Fn = BOOLEAN(WINAPI*)();
    // The lookup runs once, on the first call, and the static keeps the pointer. A missing module
    // or export leaves it null, and the check then answers false.
    static const Fn fn = []() -> Fn {
        HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")))
                     : nullptr;
    }();
    // With no pointer the process counts as not ending, so references are released normally.
    return fn && fn();
}

[[nodiscard]] bool CallMethod(IDispatch* obj, const wchar_t* name, WORD flags = kInvokeMethod) noexcept {
    ScopedVariant result;
    // Only the HRESULT matters; the returned value is released with the ScopedVariant.
    return SUCCEEDED(InvokeByName(obj, name, flags, nullptr, 0, result.get()));
}

[[nodiscard]] bool CallMethod(IDispatch* obj, const wchar_t* name, InvokeArgs& args) noexcept {
    // Arguments that failed to build stop the call before anything is invoked.
    if (!args.ok()) return false;
    ScopedVariant result;
    return SUCCEEDED(InvokeByName(obj, name, kInvokeMethod, args, result.get()));
}

// Where a sub-path whose Closed flag the program will not give still counts
// as closed: its ends this close (millimetres), as the nesting reader has it.
constexpr double kClosingDistance = 0.05;

// Groups nest only so deep in practice; the bound keeps a cycle out.
constexpr int kGroupDepth = 32;

// The closed sub-paths of one curve as rings; false when its sub-path list,
// a sub-path, a segment, a node or its position cannot be read (every curve
// has the list, so one not given is a refusal, not an empty curve).
[[nodiscard]] bool ReadCurveRings(IDispatch* curve, double tolerance, RingList& rings) {
    DispatchRef subPaths = qkfw::GetPropertyObject(curve, L"SubPaths");
    if (!subPaths) return false;
    int n = 0;
    if (!qkfw::ReadCount(subPaths.get(), n)) return false;
    std::vector<double> points;
    for (int i = 1; i <= n; ++i) {
        qkfw::ClosedFlag closed = qkfw::ClosedFlag::Unread;
        // ReadSubPathAt sets closed. Open sub-paths are skipped, Closed ones are kept as read, and
        // Unread ones are judged below by how close their ends are.
        DispatchRef sp = qkfw::ReadSubPathAt(subPaths.get(), i, closed);
        if (!sp) return false;
        if (closed == qkfw::ClosedFlag::Open) continue;
        if (!qkfw::ReadFlatSubPath(sp.get(), tolerance, points)) return false;
        // Drop consecutive repeats.
        std::vector<double> ring;
        // Walks x,y pairs and drops a point equal to the last one kept: (0,0),(0,0),(1,0) keeps
        // (0,0),(1,0). A lone trailing value is ignored.
        for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
            const std::size_t r = ring.size();
            if (r == 0 || points[k] != ring[r - 2] || points[k + 1] != ring[r - 1]) {
                ring.push_back(points[k]);
                ring.push_back(points[k + 1]);
            }
        }
        if (closed == qkfw::ClosedFlag::Unread) {
            const std::size_t r = ring.size();
            // Fewer than two points, or ends more than 0.05 mm apart, make the sub-path count as
            // open, and it is skipped.
            if (r < 4 || std::hypot(ring[r - 2] - ring[0], ring[r - 1] - ring[1]) > kClosingDistance) continue;
            // Snaps the last point onto the first so the ring closes exactly.
            ring[r - 2] = ring[0];
            ring[r - 1] = ring[1];
        }
        // Six values are three points; anything shorter encloses no area and is dropped without
        // failing the curve.
        if (ring.size() >= 6) rings.push_back(std::move(ring));
    }
    return true;
}

// A converted shape's rings, one list per curve: its own, or each member's
// of a group in turn. False when a member or a curve cannot be read: a
// shape other than a group without a curve after the conversion is one the
// program would not give, and the area would lose it (or be said to have no
// outline) without a word.
[[nodiscard]] bool ReadConvertedRings(IDispatch* shape, double tolerance, int depth, std::vector<RingList>& members) {
    // A shape with a Curve gives one member list, even when that list comes out empty.
    if (DispatchRef curve = qkfw::GetPropertyObject(shape, L"Curve")) {
        members.emplace_back();
        return ReadCurveRings(curve.get(), tolerance, members.back());
    }
    int type = 0;
    // Without a curve, only a group may go on. A depth of 0, an unreadable Type or a type other
    // than a group fails the whole read.
    if (depth <= 0 || !qkfw::GetPropertyLong(shape, L"Type", type) || type != qkfw::kShapeGroup) return false;
    DispatchRef shapes = qkfw::GetPropertyObject(shape, L"Shapes");
    int n = 0;
    if (!shapes || !qkfw::ReadCount(shapes.get(), n)) return false;
    for (int i = 1; i <= n; ++i) {
        DispatchRef m = qkfw::InvokeWithIndex(shapes.get(), L"Item", i);
        // One member that fails fails the whole group, so no partial outline is returned.
        if (!m || !ReadConvertedRings(m.get(), tolerance, depth - 1, members)) return false;
    }
    return true;
}

// Rings as the engines' exports take them (the closing point repeated) and
// back.
AreaRings WithoutClosingPoints(const RingList& rings) {
    // Each flat list becomes vertices, and a last vertex equal to the first is dropped: a square
    // given as 5 points becomes 4. An empty input ring stays as an empty entry.
    AreaRings out;
    for (const std::vector<double>& r : rings) {
        qne::Ring ring;
        for (std::size_t k = 0; k + 1 < r.size(); k += 2) ring.push_back({r[k], r[k + 1]});
        if (ring.size() >= 2 && ring.back().x == ring.front().x && ring.back().y == ring.front().y) ring.pop_back();
        out.push_back(std::move(ring));
    }
    return out;
}

RingList WithClosingPoints(const std::vector<qne::Ring>& rings) {
    RingList out;
    for (const qne::Ring& r : rings) {
        std::vector<double> flat;
        for (const qne::Vertex& v : r) flat.insert(flat.end(), {v.x, v.y});
        // Reads r.front(), so every ring passed in must hold at least one vertex.
        flat.insert(flat.end(), {r.front().x, r.front().y});
        out.push_back(std::move(flat));
    }
    return out;
}

// 13 records per circle: four quarter arcs counter-clockwise from the
// rightmost point.
void AppendCircleRecords(double cx, double cy, double r, std::vector<qkfw::CurveInfoRecord>& out) {
    // The well-known cubic Bézier factor for a quarter circle: each control point sits k·r along
    // the tangent from its end point.
    constexpr double k = 0.5522847498307936;
    const double kr = k * r;
    const struct {
        double x, y;
        int type, flags;
    } rows[13] = {
        {cx + r, cy, 0, 140},       {cx + r, cy + kr, 3, 128},  {cx + kr, cy + r, 3, 128},
        {cx, cy + r, 2, 132},       {cx - kr, cy + r, 3, 128},  {cx - r, cy + kr, 3, 128},
        {cx - r, cy, 2, 132},       {cx - r, cy - kr, 3, 128},  {cx - kr, cy - r, 3, 128},
        {cx, cy - r, 2, 132},       {cx + kr, cy - r, 3, 128},  {cx + r, cy - kr, 3, 128},
        {cx + r, cy, 2, 136},
    };
    // The coordinates run in order: the start point, then for each quarter two control points and
    // an end point, the last of which lands back on the start.
    for (const auto& row : rows) {
        qkfw::CurveInfoRecord rec;
        rec.x = row.x;
        rec.y = row.y;
        rec.elementType = row.type;
        rec.flags = row.flags;
        out.push_back(rec);
    }
}

[[nodiscard]] bool ReadBox(IDispatch* shape, double& left, double& bottom, double& width, double& height) noexcept {
    // All four properties must be read. The chain stops at the first failure, leaving the later
    // outputs as they were.
    return qkfw::GetPropertyDouble(shape, L"LeftX", left) && qkfw::GetPropertyDouble(shape, L"BottomY", bottom) &&
           qkfw::GetPropertyDouble(shape, L"SizeWidth", width) && qkfw::GetPropertyDouble(shape, L"SizeHeight", height);
}

}  // namespace

// ---- status ---------------------------------------------------------------------

FillToolStatus::~FillToolStatus() {
    // During process shutdown each reference is detached without release, because another module's
    // objects may already be gone; otherwise each one is reset.
    DispatchRef* const held[] = {&element, &elementDocument, &area, &areaDocument, &application};
    for (DispatchRef* ref : held) {
        if (ProcessIsEnding())
            ref->detach();
        else
            ref->reset();
    }
}

void SetLiteralOutcome(FillToolStatus& status, const wchar_t* literal, bool problem) {
    // Key and text are the same pointer's text; LocalisedOutcome takes that equality to mean a
    // literal that is translated when shown.
    status.messageKey = literal;
    status.messageText = literal;
    status.problem = problem;
    status.unitLeft = false;
}

void SetFormattedOutcome(FillToolStatus& status, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        // Formats from the translated format. On a throw, va_end still runs before the rethrow,
        // and the status is left as it was.
        status.messageText = qkfw::FormatTranslatedV(1024, format, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
    // The key keeps the untranslated format, so the key differs from the text and LocalisedOutcome
    // shows the text as already formatted.
    status.messageKey = format;
    status.problem = IsProblemMessage(format);
    status.unitLeft = false;
}

std::wstring LocalisedOutcome(const FillToolStatus& status) {
    // Equal key and text mark a literal outcome, which is translated now; formatted text is
    // returned as it is.
    if (status.messageText == status.messageKey) return qkfw::TranslateText(status.messageKey);
    return status.messageText;
}

std::wstring ExportedOutcome(const FillToolStatus& status) {
    std::wstring text = LocalisedOutcome(status);
    if (status.unitLeft) text += L" " + std::wstring(qkfw::TranslateText(kUnitLeftText));
    return text;
}

int CopyOutcome(const std::wstring& text, wchar_t* buffer, int n) noexcept {
    // A null buffer, or room for fewer than two characters, writes nothing and returns 0.
    if (!buffer || n < 2) return 0;
    // Longer text is cut to n - 1 characters: n = 5 and "millimetre" give "mill" and the
    // terminator, and the result 4.
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(n - 1));
    std::wmemcpy(buffer, text.data(), count);
    buffer[count] = L'\0';
    return static_cast<int>(count);
}

bool KeepApplication(FillToolStatus& status, IDispatch* app) noexcept {
    // A null app is refused and leaves any kept application in place.
    if (!app) return false;
    status.application = DispatchRef::Retain(app);
    return true;
}

bool IsProblemMessage(const wchar_t* text) noexcept {
    if (!text) return false;
    // Prefixes are compared exactly and with case: "The element..." is a problem, while a text
    // starting "Ready" is not.
    static const wchar_t* const kPrefixes[] = {L"Nothing ", L"Pick ", L"More than one", L"CorelDRAW would not",
                                               L"The ",     L"That "};
    for (const wchar_t* p : kPrefixes)
        if (std::wcsncmp(text, p, std::wcslen(p)) == 0) return true;
    return false;
}

namespace {
// A document that will not give its place among the open ones cannot be
// told from another: nothing is drawn, and picking again would not mend it.
constexpr const wchar_t* kNoDocumentPlace =
    qkfw::TranslatableText(L"CorelDRAW would not say which document is open, so nothing was drawn.");
}  // namespace

// Checks in order: a connected application, a picked area, an open document, the area's document
// matching, and then the element's document if an element is picked. The active document is
// returned only when every check passes; otherwise the result is empty and the outcome is set.
DispatchRef CheckActionStart(FillToolStatus& status, const wchar_t* pickFirst) {
    IDispatch* app = status.application.get();
    if (!app) {
        SetLiteralOutcome(status, L"Nothing is connected to CorelDRAW.", true);
        return {};
    }
    if (!status.area) {
        SetLiteralOutcome(status, pickFirst, true);
        return {};
    }
    DispatchRef doc = qkfw::GetPropertyObject(app, L"ActiveDocument");
    if (!doc) {
        SetLiteralOutcome(status, L"No document is open.", true);
        return {};
    }
    switch (qkfw::MatchKeptDocument(doc.get(), status.areaDocument.get())) {
    case qkfw::DocumentMatch::Same: break;
    case qkfw::DocumentMatch::Other: SetLiteralOutcome(status, pickFirst, true); return {};
    case qkfw::DocumentMatch::NotAnswering: SetLiteralOutcome(status, kNoDocumentPlace, true); return {};
    }
    // With no element picked, circles are drawn, so only the area's document has to match.
    if (!status.element) return doc;
    switch (qkfw::MatchKeptDocument(doc.get(), status.elementDocument.get())) {
    case qkfw::DocumentMatch::Same: return doc;
    case qkfw::DocumentMatch::Other:
        SetLiteralOutcome(status,
                          L"The element was picked in another document. Pick it again in this one, or press Circles.",
                          true);
        return {};
    case qkfw::DocumentMatch::NotAnswering: SetLiteralOutcome(status, kNoDocumentPlace, true); return {};
    }
    // Reached only for a match result outside the three cases, with no outcome set.
    return {};
}

namespace {
constexpr const wchar_t* kNoMillimetre =
    qkfw::TranslatableText(L"CorelDRAW would not say which unit is the millimetre, so nothing was drawn.");
}  // namespace

int MillimetreOrSay(FillToolStatus& status) {
    const int mm = qkfw::MillimetreUnit(status.application.get());
    // A negative unit means it is unknown; the caller stops on it.
    if (mm < 0) SetLiteralOutcome(status, kNoMillimetre, true);
    return mm;
}

bool SwitchUnitOrSay(FillToolStatus& status, qkfw::DocumentSession& session, int millimetre) {
    // Every result other than Switched returns false, with the words set for each known case.
    switch (session.SwitchUnit(millimetre)) {
    case qkfw::UnitSwitch::Switched: return true;
    case qkfw::UnitSwitch::NoMillimetre: SetLiteralOutcome(status, kNoMillimetre, true); break;
    case qkfw::UnitSwitch::UnitUnreadable:
        SetLiteralOutcome(status, L"CorelDRAW would not say which unit the document is in, so nothing was drawn.", true);
        break;
    case qkfw::UnitSwitch::Refused:
        SetLiteralOutcome(status, L"CorelDRAW would not switch the document to millimetres, so nothing was drawn.", true);
        break;
    }
    return false;
}

bool DrawingSucceeded(FillToolStatus& status, int drawn) {
    // A failure the drawing step already reported (drawingSaid) keeps its own words and still
    // counts as failed.
    if (status.drawingSaid) return false;
    if (drawn > 0) return true;
    SetLiteralOutcome(status, L"Nothing could be drawn - CorelDRAW refused every shape.", true);
    return false;
}

bool ShapesRefused(FillToolStatus& status, int drawn, int asked) {
    if (drawn >= asked) return false;
    // Fewer than half placed gives the "most" wording: 3 of 10 (3 < 7) says most, 6 of 10 says 4
    // of the shapes, and 5 of 10 (5 < 5 is false) also takes the count form.
    if (drawn < asked - drawn)
        SetFormattedOutcome(status, qkfw::TranslatableText(L"CorelDRAW would not place most of the shapes - %d of %d placed."),
                            drawn, asked);
    else
        SetFormattedOutcome(status, qkfw::TranslatableText(L"CorelDRAW would not place %d of the shapes - %d of %d placed."),
                            asked - drawn, drawn, asked);
    return true;
}

// ---- shapes -----------------------------------------------------------------------

namespace {

constexpr const wchar_t* kCopyLeft = qkfw::TranslatableText(
    L"CorelDRAW would not delete the copy made to read the shape, so nothing was drawn. Undo takes the copy back.");
// Never a fill over another area than the group's: nothing is drawn.
constexpr const wchar_t* kNoUnion =
    qkfw::TranslatableText(L"The group's members could not be combined into one area, so nothing was drawn.");

// The outcome of a read that gave no ring: unreadable, noOutline, or the
// words for a copy the program would not delete or a group not combined.
const wchar_t* ReadFailure(ShapeRead read, const wchar_t* unreadable, const wchar_t* noOutline) noexcept {
    // CopyLeft and NoUnion have fixed words; only Unreadable and NoOutline take the caller's
    // texts.
    if (read == ShapeRead::CopyLeft) return kCopyLeft;
    if (read == ShapeRead::NoUnion) return kNoUnion;
    return read == ShapeRead::Unreadable ? unreadable : noOutline;
}

}  // namespace

ShapeRead ReadShapeRings(IDispatch* shape, int quality, RingList& rings) noexcept {
    rings.clear();
    if (!shape) return ShapeRead::NoOutline;
    // No copy to read from is the program's refusal, not an outline's lack.
    DispatchRef copy = qkfw::InvokeForObject(shape, L"Duplicate", kInvokeMethodOrGet, nullptr, 0);
    if (!copy) return ShapeRead::Unreadable;
    bool read = false, joined = true, converted = false;
    try {
        // A conversion that fails does not stop the read; its result only decides below what an
        // empty read means.
        converted = CallMethod(copy.get(), L"ConvertToCurves");
        // Quality 1, 2 and 3 choose 0.02, 0.15 and 0.3 mm; any other value, including the 0 used
        // here, gives 0.05.
        const double tolerance = quality == 1 ? 0.02 : quality == 2 ? 0.15 : quality == 3 ? 0.3 : 0.05;
        std::vector<RingList> members;
        read = ReadConvertedRings(copy.get(), tolerance, kGroupDepth, members);
        // Members without rings drop out, so a group with one outlined member returns that
        // member's rings unmerged.
        std::erase_if(members, [](const RingList& m) { return m.empty(); });
        if (read && members.size() == 1) {
            rings = std::move(members[0]);
        } else if (read && members.size() > 1) {
            // What the user sees filled: where any member is.
            std::vector<AreaRings> areas;
            for (const RingList& m : members) areas.push_back(WithoutClosingPoints(m));
            // Two or more members are merged. A union that fails leaves joined false, which is
            // reported as NoUnion.
            const std::optional<std::vector<qne::Ring>> area = UnionOfAreas(areas);
            joined = area.has_value();
            if (area) rings = WithClosingPoints(*area);
        }
    } catch (...) {
        // A throw fails the read, but the copy is still deleted below.
        read = false;
    }
    // A copy left behind would be cut with the shape: the action stops, and
    // its undo step takes the copy back.
    if (!CallMethod(copy.get(), L"Delete")) {
        rings.clear();
        return ShapeRead::CopyLeft;
    }
    if (!read || !joined) {
        rings.clear();
        return read ? ShapeRead::NoUnion : ShapeRead::Unreadable;
    }
    // A copy the program would not convert may have kept its outline from
    // the reading: nothing read is then no proof that it has none.
    if (rings.empty()) return converted ? ShapeRead::NoOutline : ShapeRead::Unreadable;
    return ShapeRead::Rings;
}

bool ReadElementRings(FillToolStatus& status, RingList& rings) {
    // The element is read at quality 0, which is 0.05 mm.
    switch (ReadShapeRings(status.element.get(), 0, rings)) {
        case ShapeRead::Rings:
            return true;
        case ShapeRead::CopyLeft:
            SetLiteralOutcome(status, kCopyLeft, true);
            return false;
        case ShapeRead::NoUnion:
            SetLiteralOutcome(status, kNoUnion, true);
            return false;
        case ShapeRead::Unreadable:
            SetLiteralOutcome(status, L"The element could not be read as an outline, so nothing was drawn.", true);
            return false;
        // Reached for NoOutline.
        default:
            SetLiteralOutcome(status,
                              L"The element has no closed outline, so nothing was drawn. Convert it to curves, or "
                              L"press Circles.",
                              true);
            return false;
    }
}

DispatchRef CreateCirclesCurve(IDispatch* app, IDispatch* doc, IDispatch* layer, std::span<const double> circles) noexcept {
    // circles holds x, y, radius triplets; less than one full triplet gives nothing, and values
    // past the last full triplet are ignored.
    if (!app || !doc || !layer || circles.size() < 3) return {};
    try {
        InvokeArgs docArg;
        docArg.Object(doc);
        // The curve is built through the application for the document, filled with records, and
        // only then placed by the layer's CreateCurve.
        DispatchRef curve = qkfw::InvokeForObject(app, L"CreateCurve", kInvokeMethod, docArg);
        if (!curve) return {};
        InvokeArgs start;
        start.Double(0.0).Double(0.0);
        if (!CallMethod(curve.get(), L"CreateSubPath", start)) return {};
        IRecordInfo* info = qkfw::GetCurveRecordInfo(curve.get());
        if (!info) return {};
        // Every circle adds 13 records, so 100 circles make 1300.
        const std::size_t count = circles.size() / 3;
        std::vector<qkfw::CurveInfoRecord> records;
        records.reserve(count * 13);
        for (std::size_t i = 0; i < count; ++i) AppendCircleRecords(circles[3 * i], circles[3 * i + 1], circles[3 * i + 2], records);
        SAFEARRAY* array = qkfw::CreateCurveRecordArray(info, records.data(), records.size());
        // The record info is released as soon as the array exists, whether or not it was made.
        info->Release();
        if (!array) return {};
        if (FAILED(qkfw::PutCurveRecordArray(curve.get(), array, static_cast<int>(records.size())))) return {};
        InvokeArgs curveArg;
        curveArg.Object(curve.get());
        // An empty result means the layer would not take the curve.
        return qkfw::InvokeForObject(layer, L"CreateCurve", kInvokeMethod, curveArg);
    } catch (...) {
        return {};
    }
}

int DrawCircles(FillToolStatus& status, IDispatch* doc, std::span<const double> circles) noexcept {
    DispatchRef layer = qkfw::GetPropertyObject(doc, L"ActiveLayer");
    if (!layer) {
        SetLiteralOutcome(status, L"There is no active layer to draw on.", true);
        status.drawingSaid = true;
        return 0;
    }
    const int count = static_cast<int>(circles.size() / 3);
    // One curve holding every circle counts as all drawn. Otherwise each circle is tried on its
    // own, and only the ones the layer takes are counted.
    if (CreateCirclesCurve(status.application.get(), doc, layer.get(), circles)) return count;
    int drawn = 0;
    for (int i = 0; i < count; ++i) {
        InvokeArgs args;
        args.Double(circles[3 * i]).Double(circles[3 * i + 1]).Double(circles[3 * i + 2]);
        if (qkfw::InvokeForObject(layer.get(), L"CreateEllipse2", kInvokeMethodOrGet, args)) ++drawn;
    }
    return drawn;
}

bool ReadElementSize(IDispatch* element, double& width, double& height) noexcept {
    double left = 0.0, bottom = 0.0;
    // Width and height must be positive and finite; a NaN already fails the > comparison.
    return ReadBox(element, left, bottom, width, height) && width > 0.0 && height > 0.0 && std::isfinite(width) &&
           std::isfinite(height);
}

int DuplicateElementAt(FillToolStatus& status, IDispatch* element, std::span<const ElementPlace> places) noexcept {
    double w = 0.0, h = 0.0;
    if (!ReadElementSize(element, w, h)) {
        SetLiteralOutcome(status, L"The element has no size - pick a different object.", true);
        status.drawingSaid = true;
        return 0;
    }
    int placed = 0;
    for (const ElementPlace& p : places) {
        InvokeArgs offset;
        offset.Double(0.0).Double(0.0);
        // The copy is made at zero offset, then sized, then moved so that its box centre lands on
        // the place.
        DispatchRef copy = qkfw::InvokeForObject(element, L"Duplicate", kInvokeMethodOrGet, offset);
        if (!copy) continue;
        InvokeArgs size;
        size.Double(w * p.scale).Double(h * p.scale);
        bool ok = CallMethod(copy.get(), L"SetSize", size);
        double left = 0.0, bottom = 0.0, cw = 0.0, ch = 0.0;
        ok = ok && ReadBox(copy.get(), left, bottom, cw, ch);
        if (ok) {
            InvokeArgs move;
            // Moves by the gap between the target and the current box centre: with a target x of
            // 50 and a box at left 10, width 4 (centre 12), x moves by 38.
            move.Double(p.x - (left + cw / 2)).Double(p.y - (bottom + ch / 2));
            ok = CallMethod(copy.get(), L"Move", move);
        }
        // A copy left unsized or unmoved would sit on the element itself.
        if (!ok) {
            // One the program will not delete either stays in the undo step;
            // it is not counted, so the outcome says it was refused.
            (void)CallMethod(copy.get(), L"Delete");
            continue;
        }
        // A zero angle skips Rotate altogether.
        if (p.angle != 0.0) {
            InvokeArgs turn;
            turn.Double(p.angle);
            // Placed and sized, the copy counts even unturned: the circle
            // that stands for it holds its box at every angle.
            (void)CallMethod(copy.get(), L"Rotate", turn);
        }
        ++placed;
    }
    return placed;
}

// ---- an action's frame -----------------------------------------------------------

bool FillAction::Start(const wchar_t* refusal) {
    doc_ = CheckActionStart(status_, texts_.pickFirst);
    if (!doc_) return false;
    // A caller's refusal is given only after the document checks, so a missing area or document is
    // said first.
    if (refusal) {
        SetLiteralOutcome(status_, refusal, true);
        return false;
    }
    const int mm = MillimetreOrSay(status_);
    if (mm < 0) return false;
    // The unit switched outside the undo step, then the step opened.
    session_.emplace(status_.application.get(), doc_.get(), qkfw::kFillEdit);
    if (!SwitchUnitOrSay(status_, *session_, mm)) return false;
    session_->OpenEdit(texts_.editName);
    // The area is read at quality 0, and any failure to read it names its own cause.
    if (const ShapeRead read = ReadShapeRings(status_.area.get(), 0, area); read != ShapeRead::Rings) {
        SetLiteralOutcome(status_, ReadFailure(read, texts_.unreadable, texts_.noOutline), true);
        return false;
    }
    // Element rings are read only when an element is picked; with none, the action draws circles.
    return !status_.element || ReadElementRings(status_, element);
}

FillAction::~FillAction() {
    try {
        // Over a success it is the outcome; a problem already said keeps its
        // words, the unit's note following.
        if (session_ && !session_->Close()) {
            // A Close that fails means the unit was not put back. A problem already said gets the
            // note appended; a success is replaced by the note.
            if (status_.problem)
                status_.unitLeft = true;
            else
                SetLiteralOutcome(status_, kUnitLeftText, true);
        }
    } catch (...) {
        // Ending, the frame must not throw: the outcome stays as said.
    }
}

bool FillAction::Placed(int n, void (*endEngine)(), const wchar_t* nothingFitted) {
    if (n > 0) return true;
    // A count of zero or below ends the engine first; a negative count reads as the unreadable
    // text.
    endEngine();
    SetLiteralOutcome(status_, n < 0 ? texts_.unreadable : nothingFitted, true);
    return false;
}

void FeedRings(const RingList& rings, int (*add)(const double*, int)) {
    // Each ring's point count is half its values; what add returns is not checked.
    for (const std::vector<double>& r : rings) add(r.data(), static_cast<int>(r.size() / 2));
}

int DrawPlacedItems(FillToolStatus& status, IDispatch* doc, std::span<const PlacedItem> items, int& ms) {
    // Clearing drawingSaid lets DrawingSucceeded see only what this drawing reports.
    status.drawingSaid = false;
    const ULONGLONG start = GetTickCount64();
    int drawn = 0;
    if (status.element) {
        double w = 0.0, h = 0.0;
        // Scale is elementSize over the element's larger side: a 20×10 element with elementSize 5
        // gives 0.25. An unreadable size gives scale 0, and DuplicateElementAt then reports that
        // the element has no size.
        const double side = ReadElementSize(status.element.get(), w, h) ? std::max(w, h) : 0.0;
        std::vector<ElementPlace> places;
        places.reserve(items.size());
        for (const PlacedItem& p : items) places.push_back({p.x, p.y, side > 0.0 ? p.elementSize / side : 0.0, p.angle});
        drawn = DuplicateElementAt(status, status.element.get(), places);
    } else {
        std::vector<double> circles;
        circles.reserve(items.size() * 3);
        // The radius is half the diameter.
        for (const PlacedItem& p : items) circles.insert(circles.end(), {p.x, p.y, p.diameter / 2});
        drawn = DrawCircles(status, doc, circles);
    }
    // Elapsed milliseconds from the tick count, narrowed to int.
    ms = static_cast<int>(GetTickCount64() - start);
    return drawn;
}

// ---- describing and picking ----------------------------------------------------------

std::wstring DescribeShape(IDispatch* shape) noexcept {
    // The name comes first, then a word for the type, then the plain word; any throw also gives
    // the plain word.
    if (!shape) return {};
    try {
        std::wstring name = qkfw::GetPropertyString(shape, L"Name");
        if (!name.empty()) return name;
        int type = 0;
        return qkfw::GetPropertyLong(shape, L"Type", type) ? qkfw::ShapeTypeWord(type) : qkfw::kPlainShapeWord;
    } catch (...) {
        return qkfw::kPlainShapeWord;
    }
}

std::wstring FormatShapeLabel(const wchar_t* format, const std::wstring& description) {
    return qkfw::FormatTranslated(256, format, qkfw::TranslateText(description.c_str()));
}

DispatchRef GetSingleSelection(IDispatch* app, int& count) noexcept {
    // count ends as -1 when unknown, 0 for nothing selected, or the number selected; a shape comes
    // back only when exactly one is selected.
    count = -1;
    DispatchRef range;
    // A failed read leaves count at -1; a null range means an empty selection.
    if (!qkfw::TryGetPropertyObject(app, L"ActiveSelectionRange", range)) return {};
    if (!range) {
        count = 0;
        return {};
    }
    const std::optional<int> n = qkfw::TryGetCount(range.get());
    if (!n) return {};
    count = *n;
    if (count != 1) return {};
    DispatchRef shapes = qkfw::GetPropertyObject(range.get(), L"Shapes");
    DispatchRef shape = shapes ? qkfw::InvokeWithIndex(shapes.get(), L"Item", 1) : DispatchRef{};
    // A single selection whose shape cannot be fetched counts as unknown.
    if (!shape) count = -1;
    return shape;
}

namespace {

int Pick(FillToolStatus& status, const PickTexts& texts, DispatchRef& slot, DispatchRef& document,
         std::wstring& label) {
    // With no application the call returns 0 and leaves the status as it was.
    if (!status.application) return 0;
    int count = 0;
    DispatchRef shape = GetSingleSelection(status.application.get(), count);
    if (!shape) {
        SetLiteralOutcome(status,
                          count < 0   ? qkfw::TranslatableText(L"CorelDRAW would not say what is selected, so nothing was picked.")
                          : count == 0 ? texts.nothing
                                       : texts.several,
                          true);
        return 0;
    }
    slot = std::move(shape);
    // The document active at the pick is kept for CheckActionStart to compare against later.
    document = qkfw::GetPropertyObject(status.application.get(), L"ActiveDocument");
    label = FormatShapeLabel(texts.labelFormat, DescribeShape(slot.get()));
    SetLiteralOutcome(status, texts.ready, false);
    return 1;
}

}  // namespace

int PickArea(FillToolStatus& status, const PickTexts& texts) {
    return Pick(status, texts, status.area, status.areaDocument, status.areaLabel);
}

int PickElement(FillToolStatus& status, const PickTexts& texts) {
    return Pick(status, texts, status.element, status.elementDocument, status.elementLabel);
}

int ClearElement(FillToolStatus& status, const wchar_t* outcome) {
    // Forgetting the element makes the next action draw circles.
    status.element.reset();
    status.elementDocument.reset();
    status.elementLabel = L"Element: circles";
    SetLiteralOutcome(status, outcome, false);
    return 1;
}

}  // namespace qkfill
