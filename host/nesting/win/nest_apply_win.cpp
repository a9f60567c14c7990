// QKH_ApplyToDocument: the plan of nest_apply.h carried out on the scanned
// document inside one command group. Per shape the order is fixed: join its
// Auto Combine pieces, mirror, turn, then set LeftX and BottomY, because the
// engine's position is the box corner after mirroring and turning. Only what
// the program took counts: a shape is moved when it took every step, and a
// part it refused is put back as it was and named in the report.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cmath>

#include "engine/portable/guarded.h"
#include "host/framework/mark_colours.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/document_session.h"
#include "host/nesting/busy_guard.h"
#include "host/nesting/nest_apply.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/sheet_grid.h"
#include "host/nesting/win/scan.h"

namespace qknest {

namespace {

using qkfw::DispatchRef;
using qkfw::InvokeArgs;

inline constexpr wchar_t kSheetBorderName[] = L"QNE_SheetBorder";
inline constexpr wchar_t kCommandGroup[] = L"QK Nesting Engine";

// Selects the shapes (the first alone, the others added) and hands back the
// program's selection range; null, with the member it refused, when a step
// was refused (a range of some of them would join or group too few).
[[nodiscard]] DispatchRef SelectionOf(IDispatch* app, IDispatch* first, const std::vector<IDispatch*>& others,
                                      const wchar_t*& refused) {
    if (FAILED(qkfw::CallMethod(first, L"CreateSelection"))) {
        refused = L"CreateSelection";
        return {};
    }
    for (IDispatch* s : others)
        if (FAILED(qkfw::CallMethod(s, L"AddToSelection"))) {
            refused = L"AddToSelection";
            return {};
        }
    DispatchRef range = qkfw::GetPropertyObject(app, L"ActiveSelectionRange");
    if (!range) refused = L"ActiveSelectionRange";
    return range;
}

[[nodiscard]] DispatchRef GroupRange(IDispatch* range, HRESULT* hr = nullptr) {
    VARIANT result;
    const HRESULT h = qkfw::InvokeByName(range, L"Group", qkfw::kInvokeMethod, nullptr, 0, &result);
    if (hr) *hr = h;
    return qkfw::TakeObjectResult(result);
}

// The part's Auto Combine pieces joined into its shape, combined where the
// program can, else grouped; joined once, so a later apply finds one shape.
// Null when joined (or nothing to join), else what the program refused: the
// part must then stay where it is, or its pieces would be left behind.
const wchar_t* JoinPieces(IDispatch* app, NestPart& part, int partNumber, NestReport& report) {
    if (part.mergedShapes.empty() || !part.shape) return nullptr;
    std::vector<IDispatch*> pieces;
    for (const ObjectRef& s : part.mergedShapes)
        if (s) pieces.push_back(s.get());
    const wchar_t* refused = nullptr;
    DispatchRef range = SelectionOf(app, part.shape.get(), pieces, refused);
    if (!range) return refused;
    DispatchRef joined = qkfw::InvokeForObject(range.get(), L"Combine", qkfw::kInvokeMethodOrGet, nullptr, 0);
    if (!joined) {
        joined = GroupRange(range.get());
        if (!joined) return L"Combine and Group";
        ReportLine(report, L"[!  ] part %d: Combine refused, grouped instead", partNumber);
    }
    part.shape = std::move(joined);
    part.mergedShapes.clear();
    return nullptr;
}

// A border's look; refused, the border still frames its sheet.
void SetShapeOutline(IDispatch* app, IDispatch* shape) {
    DispatchRef outline = qkfw::GetPropertyObject(shape, L"Outline");
    if (!outline) return;
    InvokeArgs rgb;
    rgb.Long(qkfw::kMarkSheetBorder.red).Long(qkfw::kMarkSheetBorder.green).Long(qkfw::kMarkSheetBorder.blue);
    DispatchRef colour = qkfw::InvokeForObject(app, L"CreateRGBColor", qkfw::kInvokeMethod, rgb);
    if (!colour) return;
    (void)qkfw::PutPropertyDouble(outline.get(), L"Width", 0.5);
    (void)qkfw::PutPropertyObject(outline.get(), L"Color", colour.get());
}

// The steps the program took on one shape, to take them back.
struct TakenSteps {
    bool flipped = false;
    bool rotated = false;
    bool moved = false;  // LeftX went through
};

// A shape put back this close to its corner stands where it stood: a turn
// taken back lands within rounding of it.
constexpr double kPutBackTolerance = 1e-6;  // mm

// A shape the program would not move put back as it was: the turn and the
// mirror undone in reverse order, then moved back to the corner it stood at
// (a turn about the box centre undone about the new box centre lands
// elsewhere). False when the program refused a step of that too.
bool TakeBack(IDispatch* shape, const ApplyMove& m, const TakenSteps& taken, double left, double bottom) {
    if (taken.rotated) {
        InvokeArgs angle;
        angle.Double(-m.angle);
        if (FAILED(qkfw::InvokeByName(shape, L"Rotate", qkfw::kInvokeMethod, angle, nullptr))) return false;
    }
    if (taken.flipped) {
        InvokeArgs axis;
        axis.Long(1);
        if (FAILED(qkfw::InvokeByName(shape, L"Flip", qkfw::kInvokeMethod, axis, nullptr))) return false;
    }
    if (!taken.rotated && !taken.moved) return true;  // a mirror about the box centre keeps the box
    double nowLeft = 0.0, nowBottom = 0.0;
    if (!qkfw::GetPropertyDouble(shape, L"LeftX", nowLeft) || !qkfw::GetPropertyDouble(shape, L"BottomY", nowBottom))
        return false;
    if (std::fabs(nowLeft - left) <= kPutBackTolerance && std::fabs(nowBottom - bottom) <= kPutBackTolerance)
        return true;
    InvokeArgs by;
    by.Double(left - nowLeft).Double(bottom - nowBottom);
    return SUCCEEDED(qkfw::InvokeByName(shape, L"Move", qkfw::kInvokeMethod, by, nullptr));
}

// How one shape's move ended.
enum class Moved {
    Yes,
    Refused,     // a step refused, the shape put back as it was
    NotPutBack,  // a step refused, and putting it back too: the shape is left changed
    Gone,        // the shape is no longer in the document
};

// A shape that will say neither where it stands nor what it is has been
// deleted since the scan: the program no longer answers for it.
bool GoneFromDocument(IDispatch* shape) {
    int type = 0;
    return !qkfw::GetPropertyLong(shape, L"Type", type);
}

// One shape mirrored, turned and moved, in that order; each step only when
// the program took the one before. A shape it will not move is put back as
// it was, so what is not counted is not changed: its corner is read first,
// and a shape that will not say where it stands is not touched. refused is
// the member the program refused when the shape was not moved.
Moved MoveShape(IDispatch* shape, const ApplyMove& m, int partNumber, NestReport& r, const wchar_t*& refused) {
    double fromLeft = 0.0, fromBottom = 0.0;
    refused = L"LeftX";
    if (!qkfw::GetPropertyDouble(shape, L"LeftX", fromLeft)) return GoneFromDocument(shape) ? Moved::Gone : Moved::Refused;
    refused = L"BottomY";
    if (!qkfw::GetPropertyDouble(shape, L"BottomY", fromBottom)) return Moved::Refused;
    refused = nullptr;
    TakenSteps taken;
    if (m.mirrored) {
        InvokeArgs axis;
        axis.Long(1);
        if (FAILED(qkfw::InvokeByName(shape, L"Flip", qkfw::kInvokeMethod, axis, nullptr))) {
            refused = L"Flip";
            return Moved::Refused;
        }
        taken.flipped = true;
        ReportLine(r, L"[!  ] mirrored part %d - Flip(1) path used (untested)", partNumber);
    }
    if (m.rotate) {
        InvokeArgs angle;
        angle.Double(m.angle);
        if (FAILED(qkfw::InvokeByName(shape, L"Rotate", qkfw::kInvokeMethod, angle, nullptr)))
            refused = L"Rotate";
        else
            taken.rotated = true;
    }
    if (!refused && FAILED(qkfw::PutPropertyDouble(shape, L"LeftX", m.left))) refused = L"LeftX";
    if (!refused) taken.moved = true;
    if (!refused && FAILED(qkfw::PutPropertyDouble(shape, L"BottomY", m.bottom))) refused = L"BottomY";
    if (!refused) return Moved::Yes;
    if (TakeBack(shape, m, taken, fromLeft, fromBottom)) return Moved::Refused;
    ReportLine(r, L"[!  ] part %d could not be put back as it was: the program refused that too", partNumber);
    return Moved::NotPutBack;
}

// The container copied onto every further sheet it can reach. A copy the
// program will not place is deleted again: left where it lies, it would
// draw the container's outline twice on one sheet and none on its own.
void CopyContainer(NestJob& job, const ApplyPlan& plan, int& unnamed) {
    NestReport& r = job.report;
    IDispatch* container = job.scan.containerShape.get();
    double left = 0.0, bottom = 0.0;
    const wchar_t* unread = !qkfw::GetPropertyDouble(container, L"LeftX", left)       ? L"LeftX"
                            : !qkfw::GetPropertyDouble(container, L"BottomY", bottom) ? L"BottomY"
                                                                                      : nullptr;
    // A copy at a guessed place would frame no part.
    if (unread) {
        ReportLine(r, L"[!  ] the program would not give the container's position (%ls): no copy of it was drawn",
                   unread);
        return;
    }
    const Vertex base0 = plan.bases.front();
    for (int i = 1; i < plan.sheets; ++i) {
        // A copy on a sheet out of reach would land where the grid is not.
        if (!plan.usable[static_cast<std::size_t>(i)]) continue;
        DispatchRef copy = qkfw::InvokeForObject(container, L"Duplicate", qkfw::kInvokeMethodOrGet, nullptr, 0);
        if (!copy) {
            ReportLine(r, L"[!  ] sheet %d has no copy of the container: the program refused Duplicate", i + 1);
            continue;
        }
        const Vertex b = plan.bases[static_cast<std::size_t>(i)];
        const wchar_t* refused =
            FAILED(qkfw::PutPropertyDouble(copy.get(), L"LeftX", (b.x - base0.x) + left))       ? L"LeftX"
            : FAILED(qkfw::PutPropertyDouble(copy.get(), L"BottomY", (b.y - base0.y) + bottom)) ? L"BottomY"
                                                                                                 : nullptr;
        if (refused) {
            if (SUCCEEDED(qkfw::CallMethod(copy.get(), L"Delete")))
                ReportLine(r, L"[!  ] sheet %d has no copy of the container: the program refused %ls", i + 1, refused);
            else
                ReportLine(r, L"[!  ] sheet %d has no copy of the container: the program refused %ls, and would not "
                              L"delete the copy it made - it lies out of place; one undo takes it back",
                           i + 1, refused);
            continue;
        }
        if (FAILED(qkfw::PutPropertyString(copy.get(), L"Name", kSheetBorderName))) ++unnamed;
        ++job.counters.cntContainerDup;
    }
}

// A border round every sheet it can reach, said when one cannot be drawn.
void DrawBorders(NestJob& job, IDispatch* app, IDispatch* doc, const ApplyPlan& plan, int& unnamed) {
    NestReport& r = job.report;
    const NestOptions& o = job.options;
    DispatchRef layer = qkfw::GetPropertyObject(doc, L"ActiveLayer");
    // A sheet without its border looks like no sheet to cut from: say so.
    int notDrawn = 0;
    for (int i = 0; i < plan.sheets; ++i) {
        if (!plan.usable[static_cast<std::size_t>(i)]) continue;
        ++notDrawn;
        if (!layer) continue;
        const Vertex b = plan.bases[static_cast<std::size_t>(i)];
        InvokeArgs box;
        box.Double(b.x).Double(b.y).Double(o.sheetW).Double(o.sheetH);
        DispatchRef rect = qkfw::InvokeForObject(layer.get(), L"CreateRectangle2", qkfw::kInvokeMethod, box);
        if (!rect) continue;
        --notDrawn;
        // Its look only: a border left filled still frames its sheet.
        if (DispatchRef fill = qkfw::GetPropertyObject(rect.get(), L"Fill"))
            (void)qkfw::CallMethod(fill.get(), L"ApplyNoFill");
        ++job.counters.cntBorders;
        SetShapeOutline(app, rect.get());
        if (FAILED(qkfw::PutPropertyString(rect.get(), L"Name", kSheetBorderName))) ++unnamed;
    }
    if (notDrawn > 0)
        ReportLine(r, L"[!  ] %d sheet border(s) could not be drawn: the program refused %ls", notDrawn,
                   layer ? L"CreateRectangle2" : L"ActiveLayer");
}

// The shapes moved onto their sheets, the sheets grouped, the container
// copied and the borders drawn, the document's unit put back and the
// outcome logged; the number of shapes the program moved. changed says
// whether anything in the document is left changed; it is set while a
// shape is being moved, so a layout stopped part-way by an exception counts
// as on the document.
int LayOut(NestJob& job, IDispatch* app, IDispatch* doc, qkfw::DocumentSession& session, bool& changed) {
    NestScan& s = job.scan;
    NestCounters& c = job.counters;
    NestReport& r = job.report;
    const NestOptions& o = job.options;

    const ApplyPlan plan = PlanApply(job);
    s.sheetsSkipped = plan.skipped;
    if (plan.unreachable > 0)
        ReportLine(r,
                   L"[!  ] %ld sheet(s) fall outside the reachable area (page "
                   L"centre %.1f,%.1f +-%.0f mm) and were "
                   L"NOT placed",
                   static_cast<long>(plan.unreachable), s.pageCentreX, s.pageCentreY, kMoveLimit);

    std::vector<std::vector<IDispatch*>> perSheet(o.groupSheet ? static_cast<std::size_t>(plan.sheets) : 0);
    int moved = 0;
    int gone = 0;
    int notPutBack = 0;
    for (const ApplyMove& m : plan.moves) {
        NestPart& part = s.parts[static_cast<std::size_t>(m.part)];
        const wchar_t* refused = JoinPieces(app, part, m.part + 1, r);
        IDispatch* shape = part.shape.get();
        if (!shape) continue;
        Moved outcome = Moved::Refused;
        if (!refused) {
            changed = true;
            outcome = MoveShape(shape, m, m.part + 1, r, refused);
            changed = moved > 0 || notPutBack > 0 || outcome == Moved::Yes || outcome == Moved::NotPutBack;
        }
        if (outcome == Moved::Gone) {
            ++gone;
            ReportLine(r, L"[!  ] part %d was not moved: its shape is no longer in the document", m.part + 1);
            continue;
        }
        if (outcome != Moved::Yes) {
            if (outcome == Moved::NotPutBack) ++notPutBack;
            ReportLine(r, L"[!  ] part %d was not moved: the program refused %ls", m.part + 1, refused);
            continue;
        }
        ++moved;
        if (o.groupSheet) perSheet[static_cast<std::size_t>(m.sheet)].push_back(shape);
    }
    job.leftChanged = notPutBack;
    // Sheets drawn round nothing would say the parts are there.
    if (moved == 0 && !plan.moves.empty()) {
        const int count = static_cast<int>(plan.moves.size());
        if (notPutBack > 0)
            ReportLine(r, L"[ERR] no shape was moved, and %d of them could not be put back: the program refused all %d "
                          L"moves - one undo takes back what was changed",
                       notPutBack, count);
        else if (gone == count)
            ReportLine(r, L"[ERR] no shape was moved: none of the %d is in the document any more", count);
        else if (gone > 0)
            ReportLine(r, L"[ERR] no shape was moved: %d are no longer in the document, the program refused the other %d",
                       gone, count - gone);
        else
            ReportLine(r, L"[ERR] no shape was moved: the program refused all %d of them", count);
        return notPutBack > 0 ? kApplyRefusedShapesChanged : kApplyAllRefused;
    }

    int notGrouped = 0;
    const wchar_t* groupRefused = nullptr;
    for (const std::vector<IDispatch*>& shapes : perSheet) {
        if (shapes.size() < 2) continue;
        const wchar_t* refused = L"Group";
        DispatchRef range =
            SelectionOf(app, shapes.front(), std::vector<IDispatch*>(shapes.begin() + 1, shapes.end()), refused);
        HRESULT hr = E_FAIL;
        // The sheet's group is not kept: its parts are on the sheet either way.
        if (range) (void)GroupRange(range.get(), &hr);
        if (SUCCEEDED(hr)) {
            ++c.cntGroups;
        } else {
            ++notGrouped;
            groupRefused = refused;
        }
    }
    if (notGrouped > 0)
        ReportLine(r, L"[!  ] the parts of %d sheet(s) could not be grouped: the program refused %ls", notGrouped,
                   groupRefused);

    int unnamed = 0;
    if (s.hasContainer && plan.sheets >= 2 && s.containerShape) CopyContainer(job, plan, unnamed);
    if (o.borders && !s.hasContainer) DrawBorders(job, app, doc, plan, unnamed);
    if (unnamed > 0)
        ReportLine(r, L"[!  ] %d sheet border(s) could not be named %ls: a later scan of them takes them for parts",
                   unnamed, kSheetBorderName);

    const bool unitBack = session.Close();
    ReportLine(r, L"[OK ] applied: %d shape(s) moved onto %ld sheet(s), %ld sheet(s) skipped", moved,
               static_cast<long>(plan.sheets), static_cast<long>(s.sheetsSkipped));
    if (!unitBack) {
        job.unitLeft = true;
        ReportUnitNotPutBack(r, session.SavedUnit());
    }
    return moved;
}

int Apply(NestJob& job) {
    NestScan& s = job.scan;
    NestCounters& c = job.counters;
    NestReport& r = job.report;

    if (!s.collected || job.placements.empty()) {
        ReportLine(r, L"[ERR] nothing computed yet - run the nest first");
        return kApplyNothingComputed;
    }
    // The shapes are mirrored and turned already: doing it again would turn them
    // twice.
    if (job.applied && job.appliedInPart) {
        ReportLine(r, L"[ERR] the last apply of this layout was refused and left shapes changed - undo it, or run the "
                      L"nest again");
        return kApplyRefusedShapesChanged;
    }
    if (job.applied) {
        ReportLine(r,
                   L"[ERR] this layout is on the document already - run the "
                   L"nest again to apply a new one");
        return kApplyNothingComputed;
    }
    c.cntBorders = 0;
    c.cntGroups = 0;
    c.cntContainerDup = 0;
    if (!s.document) {
        ReportLine(r, L"[ERR] no document to apply to");
        return kApplyNoDocument;
    }
    if (!s.application) {
        ReportLine(r, L"[ERR] no Application");
        return kApplyNoDocument;
    }
    IDispatch* app = s.application.get();
    IDispatch* doc = s.document.get();
    // The document scanned, not one that looks like it: a closed one is gone,
    // and one the program will not place among the open ones cannot be told.
    switch (qkfw::FindKeptDocument(app, doc)) {
    case qkfw::DocumentPresence::Open: break;
    case qkfw::DocumentPresence::Closed: ReportLine(r, L"[ERR] no document to apply to"); return kApplyNoDocument;
    case qkfw::DocumentPresence::NotAnswering:
        ReportLine(r, L"[ERR] the program would not say whether the scanned document is still open");
        ReportLine(r, L"      Nothing was changed.");
        return kApplyDocumentNotAnswering;
    }
    // Joining and grouping act on the program's selection, which lies in the
    // active document: one that will not activate is written to only when it
    // is the active one already.
    if (FAILED(qkfw::CallMethod(doc, L"Activate"))) {
        const DispatchRef active = qkfw::GetPropertyObject(app, L"ActiveDocument");
        if (qkfw::MatchKeptDocument(active.get(), doc) != qkfw::DocumentMatch::Same) {
            ReportLine(r, L"[ERR] the program would not make the scanned document the active one (Document.Activate)");
            ReportLine(r, L"      Nothing was changed.");
            return kApplyNotActivated;
        }
    }

    // Put back on every way out, a fault included: the command group ended,
    // Optimization and the unit restored (a unit that could not be read is
    // not written back), then the view refreshed.
    qkfw::DocumentSession session(app, doc, qkfw::kNestingEdit);
    // A unit that cannot be read stops the switch below.
    (void)session.SaveUnit();
    const int mm = DetectMillimetreUnit(app);
    if (mm < 0) {
        ReportLine(r, L"[ERR] cannot identify the millimetre unit");
        return kApplyNoMillimetre;
    }
    session.SaveOptimization();
    // Positions written in another unit would put every shape off its sheet.
    if (const wchar_t* line = UnitNotSwitchedLine(session.SwitchUnit(mm))) {
        ReportLine(r, L"%ls", line);
        ReportLine(r, L"      Nothing was changed.");
        return kApplyUnitNotSwitched;
    }
    session.OpenEdit(kCommandGroup);
    // Mirrored and turned shapes must not be turned a second time, also when
    // the layout stops part-way by an exception: the flag is set as soon as
    // the program takes a step.
    job.appliedInPart = false;
    job.leftChanged = 0;
    job.unitLeft = false;
    const int moved = LayOut(job, app, doc, session, job.applied);
    job.appliedInPart = moved == kApplyRefusedShapesChanged;
    if (!session.Close()) {
        job.unitLeft = true;
        ReportUnitNotPutBack(r, session.SavedUnit());
    }
    return moved;
}

}  // namespace

}  // namespace qknest

extern "C" int QKH_ApplyToDocument(IDispatch*) {
    return qne::Guarded(qknest::kApplyNothingComputed, [&]() -> int {
        qknest::NestBusyGuard busy;
        if (!busy) return 0;
        return qknest::Apply(qknest::Job());
    });
}
