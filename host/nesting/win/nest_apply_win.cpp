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

#include "engine/portable/guarded.h"
#include "host/framework/mark_colours.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/document_session.h"
#include "host/nesting/busy_guard.h"
#include "host/nesting/nest_apply.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/win/scan.h"

namespace qknest {

namespace {

using qkfw::DispatchRef;
using qkfw::InvokeArgs;

inline constexpr wchar_t kSheetBorderName[] = L"QNE_SheetBorder";
inline constexpr wchar_t kCommandGroup[] = L"QK Nesting Engine";

// Selects the shapes (the first alone, the others added) and hands back the
// program's selection range.
DispatchRef SelectionOf(IDispatch* app, IDispatch* first, const std::vector<IDispatch*>& others) {
    qkfw::CallMethod(first, L"CreateSelection");
    for (IDispatch* s : others) qkfw::CallMethod(s, L"AddToSelection");
    return qkfw::GetPropertyObject(app, L"ActiveSelectionRange");
}

DispatchRef GroupRange(IDispatch* range, HRESULT* hr = nullptr) {
    VARIANT result;
    const HRESULT h = qkfw::InvokeByName(range, L"Group", qkfw::kInvokeMethod, nullptr, 0, &result);
    if (hr) *hr = h;
    return qkfw::TakeObjectResult(result);
}

// The part's Auto Combine pieces joined into its shape, combined where the
// program can, else grouped; joined once, so a later apply finds one shape.
void JoinPieces(IDispatch* app, NestPart& part, int partNumber, NestReport& report) {
    if (part.mergedShapes.empty() || !part.shape) return;
    std::vector<IDispatch*> pieces;
    for (const ObjectRef& s : part.mergedShapes)
        if (s) pieces.push_back(s.get());
    DispatchRef range = SelectionOf(app, part.shape.get(), pieces);
    if (!range) return;
    DispatchRef joined = qkfw::InvokeForObject(range.get(), L"Combine", qkfw::kInvokeMethodOrGet, nullptr, 0);
    if (!joined) {
        joined = GroupRange(range.get());
        ReportLine(report, L"[!  ] part %d: Combine refused, grouped instead", partNumber);
    }
    if (!joined) return;
    part.shape = std::move(joined);
    part.mergedShapes.clear();
}

void SetShapeOutline(IDispatch* app, IDispatch* shape) {
    DispatchRef outline = qkfw::GetPropertyObject(shape, L"Outline");
    if (!outline) return;
    InvokeArgs rgb;
    rgb.Long(qkfw::kMarkSheetBorder.red).Long(qkfw::kMarkSheetBorder.green).Long(qkfw::kMarkSheetBorder.blue);
    DispatchRef colour = qkfw::InvokeForObject(app, L"CreateRGBColor", qkfw::kInvokeMethod, rgb);
    if (!colour) return;
    qkfw::PutPropertyDouble(outline.get(), L"Width", 0.5);
    qkfw::PutPropertyObject(outline.get(), L"Color", colour.get());
}

// The steps the program took on one shape, to take them back.
struct TakenSteps {
    bool flipped = false;
    bool rotated = false;
    bool moved = false;  // LeftX went through
};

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
    if (nowLeft == left && nowBottom == bottom) return true;
    InvokeArgs by;
    by.Double(left - nowLeft).Double(bottom - nowBottom);
    return SUCCEEDED(qkfw::InvokeByName(shape, L"Move", qkfw::kInvokeMethod, by, nullptr));
}

// One shape mirrored, turned and moved, in that order; each step only when
// the program took the one before. A shape it will not move is put back as
// it was, so what is not counted is not changed: its corner is read first,
// and a shape that will not say where it stands is not touched. Null when
// every step was taken, else the member it refused; left is set when the
// shape is left changed (moved, or not put back).
const wchar_t* MoveShape(IDispatch* shape, const ApplyMove& m, int partNumber, NestReport& r, bool& left) {
    double fromLeft = 0.0, fromBottom = 0.0;
    if (!qkfw::GetPropertyDouble(shape, L"LeftX", fromLeft)) return L"LeftX";
    if (!qkfw::GetPropertyDouble(shape, L"BottomY", fromBottom)) return L"BottomY";
    TakenSteps taken;
    const wchar_t* refused = nullptr;
    if (m.mirrored) {
        InvokeArgs axis;
        axis.Long(1);
        if (FAILED(qkfw::InvokeByName(shape, L"Flip", qkfw::kInvokeMethod, axis, nullptr))) return L"Flip";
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
    if (!refused) {
        left = true;
        return nullptr;
    }
    if (!TakeBack(shape, m, taken, fromLeft, fromBottom)) {
        left = true;
        ReportLine(r, L"[!  ] part %d could not be put back as it was: the program refused that too", partNumber);
    }
    return refused;
}

// The shapes moved onto their sheets, the sheets grouped, the container
// copied and the borders drawn, and the outcome logged; the number of shapes
// the program moved. changed says whether anything in the document is left
// changed; it is set while a shape is being moved, so a layout stopped
// part-way by an exception counts as on the document.
int LayOut(NestJob& job, IDispatch* app, IDispatch* doc, bool& changed) {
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
    bool leftChanged = false;
    for (const ApplyMove& m : plan.moves) {
        NestPart& part = s.parts[static_cast<std::size_t>(m.part)];
        JoinPieces(app, part, m.part + 1, r);
        IDispatch* shape = part.shape.get();
        if (!shape) continue;
        changed = true;
        const wchar_t* refused = MoveShape(shape, m, m.part + 1, r, leftChanged);
        changed = leftChanged;
        if (refused) {
            ReportLine(r, L"[!  ] part %d was not moved: the program refused %ls", m.part + 1, refused);
            continue;
        }
        ++moved;
        if (o.groupSheet) perSheet[static_cast<std::size_t>(m.sheet)].push_back(shape);
    }
    // Sheets drawn round nothing would say the parts are there.
    if (moved == 0 && !plan.moves.empty()) {
        ReportLine(r, L"[ERR] no shape was moved: the program refused all %d of them",
                   static_cast<int>(plan.moves.size()));
        return kApplyAllRefused;
    }

    for (const std::vector<IDispatch*>& shapes : perSheet) {
        if (shapes.size() < 2) continue;
        DispatchRef range = SelectionOf(app, shapes.front(), std::vector<IDispatch*>(shapes.begin() + 1, shapes.end()));
        HRESULT hr = E_FAIL;
        if (range) GroupRange(range.get(), &hr);
        if (SUCCEEDED(hr)) ++c.cntGroups;
    }

    if (s.hasContainer && plan.sheets >= 2 && s.containerShape) {
        IDispatch* container = s.containerShape.get();
        double left = 0.0, bottom = 0.0;
        const wchar_t* unread = !qkfw::GetPropertyDouble(container, L"LeftX", left)       ? L"LeftX"
                                : !qkfw::GetPropertyDouble(container, L"BottomY", bottom) ? L"BottomY"
                                                                                          : nullptr;
        // A copy at a guessed place would frame no part.
        if (unread)
            ReportLine(r, L"[!  ] the program would not give the container's position (%ls): no copy of it was drawn",
                       unread);
        const Vertex base0 = plan.bases.front();
        for (int i = 1; i < plan.sheets && !unread; ++i) {
            // A copy on a sheet out of reach would land where the grid is not.
            if (!plan.usable[static_cast<std::size_t>(i)]) continue;
            DispatchRef copy = qkfw::InvokeForObject(container, L"Duplicate", qkfw::kInvokeMethodOrGet, nullptr, 0);
            if (!copy) continue;
            const Vertex b = plan.bases[static_cast<std::size_t>(i)];
            qkfw::PutPropertyDouble(copy.get(), L"LeftX", (b.x - base0.x) + left);
            qkfw::PutPropertyDouble(copy.get(), L"BottomY", (b.y - base0.y) + bottom);
            qkfw::PutPropertyString(copy.get(), L"Name", kSheetBorderName);
            ++c.cntContainerDup;
            changed = true;
        }
    }

    if (o.borders && !s.hasContainer) {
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
            if (DispatchRef fill = qkfw::GetPropertyObject(rect.get(), L"Fill"))
                qkfw::CallMethod(fill.get(), L"ApplyNoFill");
            ++c.cntBorders;
            changed = true;
            SetShapeOutline(app, rect.get());
            qkfw::PutPropertyString(rect.get(), L"Name", kSheetBorderName);
        }
        if (notDrawn > 0)
            ReportLine(r, L"[!  ] %d sheet border(s) could not be drawn: the program refused %ls", notDrawn,
                       layer ? L"CreateRectangle2" : L"ActiveLayer");
    }

    ReportLine(r, L"[OK ] applied: %d shape(s) moved onto %ld sheet(s), %ld sheet(s) skipped", moved,
               static_cast<long>(plan.sheets), static_cast<long>(s.sheetsSkipped));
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
    // The document scanned, not one that looks like it: a closed one is gone.
    if (!qkfw::DocumentIsOpen(app, doc)) {
        ReportLine(r, L"[ERR] no document to apply to");
        return kApplyNoDocument;
    }
    qkfw::CallMethod(doc, L"Activate");

    // Put back on every way out, a fault included: the command group ended,
    // Optimization and the unit restored (a unit that could not be read is
    // not written back), then the view refreshed.
    qkfw::DocumentSession session(app, doc, qkfw::kNestingEdit);
    session.SaveUnit();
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
    return LayOut(job, app, doc, job.applied);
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
