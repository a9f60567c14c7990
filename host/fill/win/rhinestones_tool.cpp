// Rhinestones' front: the place action that reads the picked shape, runs
// the stone engine and draws the stones as one undo step, the RSH_* exports
// and the panel with its Auto switch.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/portable/geom_types.h"
#include "host/fill/fill_tool_exports.h"
#include "host/fill/rhinestone_spacing.h"
#include "host/fill/rst_exports.h"
#include "host/fill/win/fill_front.h"
#include "host/framework/translation.h"

namespace qkfill {

namespace {

// One run's inputs. ReadPanel fills them from the boxes, and RSH_Place fills them from its
// arguments. Mode 3 comes from the panel only while Auto is on.
struct RhinestoneSettings {
    double stone, gap, rowGap, hole, edgePad;  // mm
    int mode, rows;                            // mode 1: this many rows, 2: the whole shape, 3: even rows
    int keepInside, rotateAll, stagger;        // 0 or 1
    // The run's stone cap. ReadPanel always sets RST_MAX_STONES, and RSH_Place replaces zero,
    // negative or larger values with it.
    int maxStones;
};

// The panel's Auto switch, Rhinestones' own: loaded with the settings and
// kept while the library stays loaded.
struct RhinestonePanelState {
    // Starts off. AfterLoad sets it from the stored Auto value and Command flips it.
    bool autoOn = false;
};

// A function-local static, built on first use and shared by the load, save, paint, command and
// read steps below.
RhinestonePanelState& PanelState() {
    static RhinestonePanelState state;
    return state;
}

struct Rhinestones {
    static constexpr FillToolTexts kTexts = {
        .firstMessage = L"Select a shape to start.", .ready = L"Ready. Press Place the stones.",
        .areaLabel = L"Setting: %ls",
        .noArea = L"Nothing is selected. Click the shape you want to set with stones, then press this again.",
        .severalAreas = L"More than one object is selected. Pick exactly one, or weld them together first.",
        .noElement = L"Nothing is selected. Click the object you want placed along the rows, then press this again.",
        .cleared = L"Back to plain circles.",
        .action = {.pickFirst = L"Pick a shape first.", .unreadable = L"The shape could not be read as an outline.",
                   .noOutline = L"That shape has no closed outline. Stones follow an outline, so pick a closed shape "
                                L"or convert the text to curves.",
                   .editName = L"Rhinestones"},
    };
    static const FillPanelDesign kDesign;

    static int Action(const RhinestoneSettings& s);
    static bool ReadPanel(FillPanel& panel, RhinestoneSettings& s);
};

using Front = FillFront<Rhinestones, RhinestoneSettings>;

// The width and height of the box round every point of the rings.
bool RingsSize(const RingList& rings, double& w, double& h) {
    // Starts inverted so the first point makes a point-sized box. With no points, maxX - minX is
    // -HUGE_VAL - HUGE_VAL, and the size test below fails.
    qne::Box box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (const std::vector<double>& r : rings)
        for (std::size_t k = 0; k + 1 < r.size(); k += 2) box.Widen(r[k], r[k + 1]);
    w = box.maxX - box.minX;
    h = box.maxY - box.minY;
    // False for no points, a single point, zero width or height, or non-finite sizes. For example,
    // a segment from (0,0) to (5,0) gives h = 0.
    return w > 0.0 && h > 0.0 && std::isfinite(w) && std::isfinite(h);
}

// The row words, kept and translated when shown.
[[maybe_unused]] const wchar_t* const kRowWords[] = {qkfw::TranslatableText(L"row"), qkfw::TranslatableText(L"rows")};

// A hole wider than the least distance between stone centres runs into the
// next one's, and the template falls apart: refused, saying the widest hole
// the settings take.
const wchar_t* const kHoleNotANumber =
    qkfw::TranslatableText(L"The hole to cut is not a number. Type 0 to cut it the same size as the stone.");
const wchar_t* const kHoleTooWide = qkfw::TranslatableText(
    L"The hole can be at most %.2f mm here, or neighbouring holes would run into each other.");

// Why the settings are refused, or null. An element's copies cut no hole.
const wchar_t* Refusal(const RhinestoneSettings& s, bool element, double widestHole) {
    // Any non-finite length other than the hole gives the shape-unreadable text. Rows and the
    // switches are not checked here.
    if (!std::isfinite(s.stone) || !std::isfinite(s.gap) || !std::isfinite(s.rowGap) || !std::isfinite(s.edgePad))
        return Rhinestones::kTexts.action.unreadable;
    if (!std::isfinite(s.hole)) return kHoleNotANumber;
    // Zero and negative diameters are refused.
    if (!(s.stone > 0.0)) return qkfw::TranslatableText(L"The stone diameter must be more than zero.");
    // With an element set the hole is not checked. Otherwise HoleFitsSpacing compares it with the
    // least distance between stone centres.
    return element || HoleFitsSpacing(s.hole, widestHole) ? nullptr : kHoleTooWide;
}

// Refuses bad settings, feeds the picked area's rings to the RST engine, reads the placed stones
// back, and draws them through DrawPlacedItems. It then sets the status detail and message.
// Returns the number drawn, or 0 when the settings are refused, nothing fits or drawing fails.
int Rhinestones::Action(const RhinestoneSettings& s) {
    FillToolStatus& status = Front::Status();
    // Computed before the refusal so that the too-wide message can quote it.
    const double widestHole = LeastStoneSpacing(s.stone, s.gap, s.rowGap, static_cast<uint32_t>(s.mode));
    const wchar_t* refusal = Refusal(s, static_cast<bool>(status.element), widestHole);
    FillAction action(status, kTexts.action);
    // The refusal goes into Start. When Start returns false, the message key shows which check
    // stopped it.
    if (!action.Start(refusal)) {
        // The start's own checks come first; the hole's refusal is said with its bound.
        if (status.messageKey == kHoleTooWide) Front::SetFillMessage(kHoleTooWide, widestHole);
        return 0;
    }
    // Without an element, each stone takes up exactly the stone diameter.
    double footprint = s.stone;
    if (status.element) {
        double w = 0.0, h = 0.0;
        if (!RingsSize(action.element, w, h)) {
            Front::Fail(L"The element has no size - pick a different object.");
            return 0;
        }
        // The element's diagonal, scaled so that its longer side is the stone.
        footprint = s.stone * std::sqrt(w * w + h * h) / std::max(w, h);
    }
    // RST_Begin opens a run. On the success path, RST_End closes it only after the rows and
    // statistics have been read. Placed is also handed RST_End.
    RST_Begin();
    FeedRings(action.area, RST_AddRing);
    // A copy of an element cuts no hole, so 0.0 is passed for it.
    RST_SetStone(footprint, s.gap, s.rowGap, status.element ? 0.0 : s.hole);
    RST_SetLayout(static_cast<unsigned>(s.mode), s.rows, s.keepInside, s.edgePad, s.stagger, s.maxStones);
    // n is the number of stones, or RST_TOO_FINE when even rows cannot be placed in one run.
    const int n = RST_Run();
    // Even rows too fine for one run place nothing, and say so.
    const bool tooFine = n == RST_TOO_FINE;
    // Placed is given 0 for a too-fine run, so both failures take the same path, each with its own
    // text.
    if (!action.Placed(tooFine ? 0 : n, RST_End,
                       tooFine ? qkfw::TranslatableText(L"The even rows are too fine for one run. Use a larger stone, or "
                                                        L"set the shape in parts.")
                               : qkfw::TranslatableText(L"Nothing fitted - the stone, plus the gaps, is bigger than the "
                                                        L"shape.")))
        return 0;
    // A circle takes the cut diameter, a copy of the element the stone's.
    const std::vector<PlacedItem> items = CollectPlacedItems(n, [&s](int i, PlacedItem& item) {
        int row = 0;
        if (!RST_Get(i, &item.x, &item.y, &item.diameter, &row, &item.angle)) return false;
        // elementSize is always the stone diameter, while diameter keeps the engine's cut size.
        item.elementSize = s.stone;
        // Without RotateAll, every item is drawn unrotated, whatever angle the engine gave.
        if (s.rotateAll == 0) item.angle = 0.0;
        return true;
    });
    int drawMs = 0;
    const int drawn = DrawPlacedItems(status, action.document(), items, drawMs);
    // Row statistics must be read before RST_End closes the run.
    const int rows = RST_Rows();
    std::wstring rowList;
    for (int i = 0; i < rows; ++i)
        rowList += qkfw::FormatString(48, L"%lsr%d:%d", i == 0 ? L"" : L"  ", i + 1, RST_RowCount(i));
    // The least and greatest pitch of an even-rows layout, used only in the mode 3 messages.
    const double p1 = RST_AutoPitch(), p2 = RST_AutoPitchMax();
    status.detail = qkfw::FormatString(1024, L"Placed %d of %d in %d rows. %d rejected as too close.\nOutline %.1f mm. "
                                             L"Placing %d ms, drawing %d ms.\n%ls",
                                       drawn, n, rows, RST_Rejected(), RST_OutlineLength(), RST_LastMs(), drawMs,
                                       rowList.c_str());
    RST_End();
    // DrawingSucceeded and ShapesRefused may set their own messages and end the action here.
    // Otherwise one of four done messages follows.
    if (!DrawingSucceeded(status, drawn)) return 0;
    if (ShapesRefused(status, drawn, n)) return drawn;
    // A count equal to the cap means the run stopped at the limit.
    if (n == RST_MAX_STONES)
        Front::SetFillMessage(L"Done. %d stones placed - one run places at most %d.", drawn, RST_MAX_STONES);
    else if (s.mode != 3)
        Front::SetFillMessage(L"Done. %d stones in %d %s.", drawn, rows, qkfw::TranslateText(rows == 1 ? L"row" : L"rows"));
    else if (p2 - p1 < 0.005)
        Front::SetFillMessage(L"Done. %d stones in even rows, %.2f mm apart (gap %.2f mm).", drawn, p1, p1 - s.stone);
    else
        Front::SetFillMessage(L"Done. %d stones in even rows, %.2f to %.2f mm apart.", drawn, p1, p2);
    return drawn;
}

// ---- the panel ----------------------------------------------------------------------

constexpr int kPickShape = 4001, kPlace = 4002, kPickElement = 4003, kCircles = 4004;
// Ids run on from 4001, matching kDesign.firstId. The headers use 4019 to 4024.
constexpr int kElementLabel = 4005, kStone = 4006, kGap = 4007, kRowGap = 4008, kHole = 4009, kPad = 4010;
constexpr int kRows = 4011, kThisMany = 4012, kWhole = 4013, kKeepInside = 4014, kRotateAll = 4015, kStagger = 4016;
constexpr int kShapeLabel = 4017, kStatusLine = 4018, kAuto = 4025;

using K = PanelControlKind;

// The last number of each row is its top y. The contentHeight of 497 in kDesign covers the run row
// at 415.
constexpr PanelControl kControls[] = {
    QK_FILL_PICK_ROW(kPickShape, L"Select a shape to set with stones", kShapeLabel, 11),
    QK_FILL_ELEMENT_ROW(kPickElement, kCircles, kElementLabel, 53),
    QK_PANEL_HEADER(4019, 4022, L"THE STONE", 96),
    {kAuto, K::Button, qkfw::TranslatableText(L"Auto - even rows"), 11, 120, 253, 20},
    QK_PANEL_ROW(kStone, L"Stone diameter", L"2.8", 144), QK_PANEL_UNIT(kStone, 144),
    QK_PANEL_ROW(kGap, L"Gap between stones", L"0.4", 166), QK_PANEL_UNIT(kGap, 166),
    QK_PANEL_ROW(kRowGap, L"Gap between rows", L"0.4", 188), QK_PANEL_UNIT(kRowGap, 188),
    QK_PANEL_ROW(kHole, L"Hole to cut (0 = stone)", L"0", 210), QK_PANEL_UNIT(kHole, 210),
    QK_PANEL_ROW(kPad, L"Keep clear of the outline", L"0", 232), QK_PANEL_UNIT(kPad, 232),
    QK_PANEL_HEADER(4020, 4023, L"HOW MANY ROWS", 257),
    {kThisMany, K::RadioFirst, qkfw::TranslatableText(L"This many rows:"), 11, 281, 132, 18, true},
    {kRows, K::Edit, L"1", 143, 281, 48, 18},
    {kWhole, K::Radio, qkfw::TranslatableText(L"Fill the whole shape"), 11, 301, 253, 18},
    QK_PANEL_HEADER(4021, 4024, L"OPTIONS", 325),
    QK_PANEL_CHECK(kKeepInside, L"Keep every stone inside the shape", 349, true),
    QK_PANEL_CHECK(kRotateAll, L"Rotate all objects to follow the outline", 369, false),
    QK_PANEL_CHECK(kStagger, L"Stagger the rows so they interlock", 389, true),
    QK_FILL_RUN_ROW(kPlace, L"Place the stones", kStatusLine, L"Select a shape to start.", 415),
};

// Registry names for the saved boxes. The bool marks a checkbox. RowMode and Auto are stored
// separately by AfterSave.
constexpr PanelSetting kSettings[] = {
    {L"Stone", kStone, false},         {L"Gap", kGap, false},           {L"RowGap", kRowGap, false},
    {L"Hole", kHole, false},           {L"EdgePad", kPad, false},       {L"NumRows", kRows, false},
    {L"KeepInside", kKeepInside, true}, {L"RotateAll", kRotateAll, true}, {L"Stagger", kStagger, true},
};

// Greyed out while Auto is on: everything but the stone and the clearance.
const int kAutoControlled[] = {kGap, kRowGap, kHole, kRows, kThisMany, kWhole, kKeepInside, kRotateAll, kStagger};

// Each id may have a label and a unit control at fixed offsets. GetDlgItem gives null for those
// that do not exist, and they are skipped. The switch is invalidated so that it repaints in its
// new state.
void ApplyAutoState(FillPanel& panel) {
    HWND w = panel.win.window;
    for (int id : kAutoControlled)
        for (int offset : {0, qkfw::kPanelFieldLabelOffset, qkfw::kPanelFieldUnitOffset})
            if (HWND c = GetDlgItem(w, id + offset)) EnableWindow(c, !PanelState().autoOn);
    if (HWND sw = GetDlgItem(w, kAuto)) InvalidateRect(sw, nullptr, TRUE);
}

void AfterLoad(FillPanel& panel) {
    HWND w = panel.win.window;
    // A missing or negative RowMode keeps the defaults from kControls. A value other than 1 or 2
    // unchecks both radios.
    if (const std::optional<long long> mode = panel.registry.ReadInteger(L"RowMode"); mode && *mode >= 0) {
        qkfw::SetPanelControlChecked(w, kThisMany, *mode == 1);
        qkfw::SetPanelControlChecked(w, kWhole, *mode == 2);
    }
    const std::optional<long long> on = panel.registry.ReadInteger(L"Auto");
    // Any nonzero stored value turns Auto on.
    PanelState().autoOn = on && *on != 0;
    ApplyAutoState(panel);
}

void AfterSave(FillPanel& panel) {
    // Only 1 or 2 is stored. Mode 3 exists only inside ReadPanel while Auto is on.
    panel.registry.WriteText(L"RowMode", qkfw::PanelControlChecked(panel.win.window, kWhole) ? L"2" : L"1");
    panel.registry.WriteText(L"Auto", PanelState().autoOn ? L"1" : L"0");
}

// Returns false for every other control so the caller paints it.
bool PaintAutoSwitch(FillPanel& panel, const DRAWITEMSTRUCT* item) {
    if (item->CtlID != static_cast<UINT>(kAuto)) return false;
    HDC dc = item->hDC;
    const RECT r = item->rcItem;
    if (HBRUSH back = CreateSolidBrush(qkfw::kFillBackground)) {
        FillRect(dc, &r, back);
        DeleteObject(back);
    }
    // For h = 20: d = 16, and the track is 32 x 16 starting 2 pixels down. The 12-pixel knob sits
    // at left + 3 when off and at left + 19 when on, so either way it stays inside the track.
    const int h = r.bottom - r.top;
    const int d = h - 4;
    const COLORREF track = PanelState().autoOn ? qkfw::kFillSwitchOn : qkfw::kFillSwitchOff;
    HBRUSH brush = CreateSolidBrush(track);
    HPEN pen = CreatePen(PS_SOLID, 1, track);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    RoundRect(dc, r.left + 1, r.top + 2, r.left + 1 + 2 * d, r.top + 2 + d, d, d);
    // The track-coloured pen stays selected and outlines the white knob.
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    const int x = PanelState().autoOn ? r.left + h - 1 : r.left + 3;
    Ellipse(dc, x, r.top + 4, x + h - 8, r.top + 4 + h - 8);
    // The old objects are put back before the brush and pen are deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (brush) DeleteObject(brush);
    if (pen) DeleteObject(pen);
    wchar_t text[128] = {};
    GetWindowTextW(item->hwndItem, text, 128);
    RECT t = r;
    // The text starts 6 pixels right of the track.
    t.left = r.left + 1 + 2 * d + 6;
    // Bold header font while Auto is on, body font while it is off.
    HGDIOBJ oldFont = SelectObject(dc, PanelState().autoOn ? panel.win.headerFont : panel.win.bodyFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, qkfw::kFillText);
    DrawTextW(dc, text, -1, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
    return true;
}

// Each click flips Auto, greys or enables the controls it overrides, and saves at once.
bool Command(FillPanel& panel, int id) {
    if (id != kAuto) return false;
    PanelState().autoOn = !PanelState().autoOn;
    ApplyAutoState(panel);
    SaveFillPanelSettings(panel);
    return true;
}

bool Rhinestones::ReadPanel(FillPanel& panel, RhinestoneSettings& s) {
    HWND w = panel.win.window;
    s.stone = qkfw::ReadPanelField(w, kStone, FieldRule::Positive, 2.8);
    s.gap = qkfw::ReadPanelField(w, kGap, FieldRule::NotNegative, 0.4);
    s.rowGap = qkfw::ReadPanelField(w, kRowGap, FieldRule::NotNegative, 0.4);
    s.hole = qkfw::ReadPanelField(w, kHole, FieldRule::NotNegative, 0.0);
    s.edgePad = qkfw::ReadPanelField(w, kPad, FieldRule::NotNegative, 0.0);
    // Truncated and at least 1. For example, 2.9 gives 2 rows.
    s.rows = std::max(1, qkfw::TruncateToInt(qkfw::ReadPanelField(w, kRows, FieldRule::Positive, 1.0)));
    // Only modes 1 and 2 come from the radios.
    s.mode = qkfw::PanelControlChecked(w, kWhole) ? 2 : 1;
    s.keepInside = qkfw::PanelControlChecked(w, kKeepInside) ? 1 : 0;
    s.rotateAll = qkfw::PanelControlChecked(w, kRotateAll) ? 1 : 0;
    s.stagger = qkfw::PanelControlChecked(w, kStagger) ? 1 : 0;
    s.maxStones = RST_MAX_STONES;
    // Auto overrides the settings whose controls it greys out: no hole, no rotation, no stagger,
    // even rows, and stones kept inside.
    if (PanelState().autoOn) {
        s.hole = 0.0;
        s.rotateAll = 0;
        s.stagger = 0;
        s.mode = 3;
        s.keepInside = 1;
    } else if (s.hole > 0.0 && s.hole < s.stone) {
        ShowPanelStatus(panel, qkfw::TranslateText(L"The hole cannot be smaller than the stone. Type 0 to cut it the same size."),
                        true);
        return false;
    }
    return true;
}

// Ties the control ids, saved settings and callbacks above to the shared fill panel.
constexpr FillPanelDesign Rhinestones::kDesign = {
    .className = L"QKRhinestonePanel", .title = L"Rhinestones", .registryKey = L"Software\\QK Tools\\Rhinestones",
    .firstId = 4001, .controls = kControls, .settings = kSettings, .contentHeight = 497,
    .pickAreaId = kPickShape, .pickElementId = kPickElement, .clearElementId = kCircles, .runId = kPlace,
    .areaLabelId = kShapeLabel, .elementLabelId = kElementLabel, .statusId = kStatusLine,
    .runCommand = Front::RunCommand, .afterLoad = AfterLoad, .afterSave = AfterSave,
    .paintItem = PaintAutoSwitch, .command = Command,
};

}  // namespace

}  // namespace qkfill

using namespace qkfill;

// Binds the RSH_* export names to Front's shared entry points.
QK_FILL_FRONT_EXPORTS(Front, RSH_ShowWindow, RSH_SetShape, RSH_SetElement, RSH_ClearElement, RSH_LastMessage,
                      RSH_LastDetail)

extern "C" int RSH_Place(IDispatch* app, double stone, double gap, double rowGap, double hole, double edgePad, int mode,
                         int rows, int keepInside, int rotateAll, int stagger, int maxStones) {
    // maxStones of zero or less, or above RST_MAX_STONES, becomes RST_MAX_STONES. The other
    // arguments go into the settings unchanged, mode 3 included.
    return Front::RunExport(app, {stone, gap, rowGap, hole, edgePad, mode, rows, keepInside, rotateAll, stagger,
                                  maxStones <= 0 || maxStones > RST_MAX_STONES ? RST_MAX_STONES : maxStones});
}
