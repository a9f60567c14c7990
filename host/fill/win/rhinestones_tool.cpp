// Rhinestones' front: the place action that reads the picked shape, runs
// the stone engine and draws the stones as one undo step, the RSH_* exports
// and the panel with its Auto switch.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "engine/portable/guarded.h"
#include "host/fill/fill_tool_exports.h"
#include "host/fill/rst_exports.h"
#include "host/fill/win/fill_bridge.h"
#include "host/fill/win/fill_panel.h"
#include "host/framework/translation.h"
#include "host/framework/win/document_session.h"

using qne::Guarded;
using qkfw::FieldRule;
using qkfw::PanelControl;
using qkfw::PanelControlKind;
using qkfw::PanelSetting;

namespace qkfill {

namespace {

struct RhinestoneSettings {
    double stone;
    double gap;
    double rowGap;
    double hole;
    double edgePad;
    int mode;
    int rows;
    int keepInside;
    int rotateAll;
    int stagger;
    int maxStones;
};

FillToolStatus& Status() {
    static FillToolStatus status(L"Select a shape to start.");
    return status;
}

template <class... Args>
void SetStoneMessage(const wchar_t* format, Args... args) {
    SetFormattedOutcome(Status(), format, args...);
}

void Fail(const wchar_t* literal) { SetLiteralOutcome(Status(), literal, true); }

bool AllFinite(const RhinestoneSettings& s) {
    return std::isfinite(s.stone) && std::isfinite(s.gap) && std::isfinite(s.rowGap) && std::isfinite(s.hole) &&
           std::isfinite(s.edgePad);
}

// The width and height of the box round every point of the rings.
bool RingsSize(const RingList& rings, double& w, double& h) {
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const std::vector<double>& r : rings)
        for (std::size_t k = 0; k + 1 < r.size(); k += 2) {
            minX = std::min(minX, r[k]);
            maxX = std::max(maxX, r[k]);
            minY = std::min(minY, r[k + 1]);
            maxY = std::max(maxY, r[k + 1]);
        }
    w = maxX - minX;
    h = maxY - minY;
    return w > 0.0 && h > 0.0 && std::isfinite(w) && std::isfinite(h);
}

int DrawResult(FillToolStatus& status, IDispatch* doc, int n, double stone, bool rotateAll) {
    if (status.element) {
        double w = 0.0, h = 0.0;
        const double side = ReadElementSize(status.element.get(), w, h) ? std::max(w, h) : 0.0;
        std::vector<ElementPlace> places;
        places.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            double x, y, cut, angle;
            int row;
            if (!RST_Get(i, &x, &y, &cut, &row, &angle)) continue;
            places.push_back({x, y, side > 0.0 ? stone / side : 0.0, rotateAll ? angle : 0.0});
        }
        return DuplicateElementAt(status, status.element.get(), places);
    }
    std::vector<double> circles;
    circles.reserve(static_cast<std::size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        double x, y, cut, angle;
        int row;
        if (!RST_Get(i, &x, &y, &cut, &row, &angle)) continue;
        circles.insert(circles.end(), {x, y, cut / 2});
    }
    return DrawCircles(status, doc, circles);
}

int RhinestoneAction(const RhinestoneSettings& s) {
    FillToolStatus& status = Status();
    DispatchRef doc = CheckActionStart(status, L"Pick a shape first.");
    if (!doc) return 0;
    IDispatch* app = status.application.get();
    if (!AllFinite(s)) {
        Fail(L"The shape could not be read as an outline.");
        return 0;
    }
    if (!(s.stone > 0.0)) {
        Fail(L"The stone diameter must be more than zero.");
        return 0;
    }
    const int mm = MillimetreOrSay(status);
    if (mm < 0) return 0;
    // The unit switched outside the undo step, then the step opened.
    qkfw::DocumentSession session(app, doc.get(), qkfw::kFillEdit);
    if (!SwitchUnitOrSay(status, session, mm)) return 0;
    session.OpenEdit(L"Rhinestones");
    RingList shape, element;
    if (const ShapeRead read = ReadShapeRings(status.area.get(), 0, shape); read != ShapeRead::Rings) {
        Fail(read == ShapeRead::Unreadable ? L"The shape could not be read as an outline."
                                           : L"That shape has no closed outline. Stones follow an outline, so pick a "
                                             L"closed shape or convert the text to curves.");
        return 0;
    }
    double footprint = s.stone;
    if (status.element) {
        if (!ReadElementRings(status, element)) return 0;
        double w = 0.0, h = 0.0;
        if (!RingsSize(element, w, h)) {
            Fail(L"The element has no size - pick a different object.");
            return 0;
        }
        // The element's diagonal, scaled so that its longer side is the stone.
        footprint = s.stone * std::sqrt(w * w + h * h) / std::max(w, h);
    }
    RST_Begin();
    for (const std::vector<double>& r : shape) RST_AddRing(r.data(), static_cast<int>(r.size() / 2));
    RST_SetStone(footprint, s.gap, s.rowGap, status.element ? 0.0 : s.hole);
    RST_SetLayout(static_cast<unsigned>(s.mode), s.rows, s.keepInside, s.edgePad, s.stagger, s.maxStones);
    const int n = RST_Run();
    if (n <= 0) {
        RST_End();
        Fail(n < 0 ? L"The shape could not be read as an outline."
                   : L"Nothing fitted - the stone, plus the gaps, is bigger than the shape.");
        return 0;
    }
    const int engineMs = RST_LastMs();
    const int rejected = RST_Rejected();
    const double outline = RST_OutlineLength();
    status.drawingSaid = false;
    const ULONGLONG start = GetTickCount64();
    const int drawn = DrawResult(status, doc.get(), n, s.stone, s.rotateAll != 0);
    const int drawMs = static_cast<int>(GetTickCount64() - start);
    std::wstring rowList;
    const int rows = RST_Rows();
    for (int i = 0; i < rows; ++i)
        rowList += qkfw::FormatString(48, L"%lsr%d:%d", i == 0 ? L"" : L"  ", i + 1, RST_RowCount(i));
    const double p1 = RST_AutoPitch(), p2 = RST_AutoPitchMax();
    RST_End();
    status.detail = qkfw::FormatString(1024, L"Placed %d of %d in %d rows. %d rejected as too close.\nOutline %.1f mm. "
                                             L"Placing %d ms, drawing %d ms.\n%ls",
                                       drawn, n, rows, rejected, outline, engineMs, drawMs, rowList.c_str());
    if (!DrawingSucceeded(status, drawn)) return 0;
    if (s.mode == 3) {
        if (p2 - p1 < 0.005)
            SetStoneMessage(L"Done. %d stones in even rows, %.2f mm apart (gap %.2f mm).", drawn, p1, p1 - s.stone);
        else
            SetStoneMessage(L"Done. %d stones in even rows, %.2f to %.2f mm apart.", drawn, p1, p2);
    } else {
        SetStoneMessage(L"Done. %d stones in %d %s.", drawn, rows, qkfw::TranslateText(rows == 1 ? L"row" : L"rows"));
    }
    return drawn;
}

// ---- the panel ----------------------------------------------------------------------

constexpr int kPickShape = 4001, kPlace = 4002, kPickElement = 4003, kCircles = 4004;
constexpr int kElementLabel = 4005, kStone = 4006, kGap = 4007, kRowGap = 4008, kHole = 4009, kPad = 4010;
constexpr int kRows = 4011, kThisMany = 4012, kWhole = 4013, kKeepInside = 4014, kRotateAll = 4015, kStagger = 4016;
constexpr int kShapeLabel = 4017, kStatusLine = 4018, kAuto = 4025;

using K = PanelControlKind;
#define QK_ROW(id, label, value, y)                                                                  \
    {(id) + 500, K::Label, label, 11, (y) + 4, 132, 15}, {(id), K::Edit, value, 143, (y), 48, 19}, \
        {(id) + 1000, K::Label, L"mm", 196, (y) + 4, 28, 15}
#define QK_HEADER(id, sep, text, y) {(id), K::Header, text, 11, (y), 253, 15}, {(sep), K::Separator, nullptr, 11, (y) + 17, 253, 2}

const PanelControl kControls[] = {
    {kPickShape, K::Button, L"Select a shape to set with stones", 11, 11, 253, 21},
    {kShapeLabel, K::Label, L"Nothing picked yet", 11, 35, 253, 14},
    {kPickElement, K::Button, L"Set element from selection", 11, 53, 158, 21},
    {kCircles, K::Button, L"Circles", 173, 53, 91, 21},
    {kElementLabel, K::Label, L"Element: circles", 11, 77, 253, 14},
    QK_HEADER(4019, 4022, L"THE STONE", 96),
    {kAuto, K::Button, L"Auto - even rows", 11, 120, 253, 20},
    QK_ROW(kStone, L"Stone diameter", L"2.8", 144),
    QK_ROW(kGap, L"Gap between stones", L"0.4", 166),
    QK_ROW(kRowGap, L"Gap between rows", L"0.4", 188),
    QK_ROW(kHole, L"Hole to cut (0 = stone)", L"0", 210),
    QK_ROW(kPad, L"Keep clear of the outline", L"0", 232),
    QK_HEADER(4020, 4023, L"HOW MANY ROWS", 257),
    {kThisMany, K::RadioFirst, L"This many rows:", 11, 281, 132, 18, true},
    {kRows, K::Edit, L"1", 143, 281, 48, 18},
    {kWhole, K::Radio, L"Fill the whole shape", 11, 301, 253, 18},
    QK_HEADER(4021, 4024, L"OPTIONS", 325),
    {kKeepInside, K::Check, L"Keep every stone inside the shape", 11, 349, 253, 18, true},
    {kRotateAll, K::Check, L"Rotate all objects to follow the outline", 11, 369, 253, 18},
    {kStagger, K::Check, L"Stagger the rows so they interlock", 11, 389, 253, 18, true},
    {kPlace, K::Button, L"Place the stones", 11, 415, 253, 21},
    {kStatusLine, K::Label, L"Select a shape to start.", 11, 445, 253, 48},
};

const PanelSetting kSettings[] = {
    {L"Stone", kStone, false},         {L"Gap", kGap, false},           {L"RowGap", kRowGap, false},
    {L"Hole", kHole, false},           {L"EdgePad", kPad, false},       {L"NumRows", kRows, false},
    {L"KeepInside", kKeepInside, true}, {L"RotateAll", kRotateAll, true}, {L"Stagger", kStagger, true},
};

// Greyed out while Auto is on: everything but the stone and the clearance.
const int kAutoControlled[] = {kGap, kRowGap, kHole, kRows, kThisMany, kWhole, kKeepInside, kRotateAll, kStagger};

void ApplyAutoState(FillPanel& panel) {
    HWND w = panel.win.window;
    for (int id : kAutoControlled)
        for (int offset : {0, 500, 1000})
            if (HWND c = GetDlgItem(w, id + offset)) EnableWindow(c, !panel.autoOn);
    if (HWND sw = GetDlgItem(w, kAuto)) InvalidateRect(sw, nullptr, TRUE);
}

void AfterLoad(FillPanel& panel) {
    HWND w = panel.win.window;
    if (const std::optional<long long> mode = panel.registry.ReadInteger(L"RowMode"); mode && *mode >= 0) {
        qkfw::SetPanelControlChecked(w, kThisMany, *mode == 1);
        qkfw::SetPanelControlChecked(w, kWhole, *mode == 2);
    }
    const std::optional<long long> on = panel.registry.ReadInteger(L"Auto");
    panel.autoOn = on && *on != 0;
    ApplyAutoState(panel);
}

void AfterSave(FillPanel& panel) {
    panel.registry.WriteText(L"RowMode", qkfw::PanelControlChecked(panel.win.window, kWhole) ? L"2" : L"1");
    panel.registry.WriteText(L"Auto", panel.autoOn ? L"1" : L"0");
}

bool PaintAutoSwitch(FillPanel& panel, const DRAWITEMSTRUCT* item) {
    if (item->CtlID != static_cast<UINT>(kAuto)) return false;
    HDC dc = item->hDC;
    const RECT r = item->rcItem;
    if (HBRUSH back = CreateSolidBrush(qkfw::kFillBackground)) {
        FillRect(dc, &r, back);
        DeleteObject(back);
    }
    const int h = r.bottom - r.top;
    const int d = h - 4;
    const COLORREF track = panel.autoOn ? qkfw::kFillSwitchOn : qkfw::kFillSwitchOff;
    HBRUSH brush = CreateSolidBrush(track);
    HPEN pen = CreatePen(PS_SOLID, 1, track);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    RoundRect(dc, r.left + 1, r.top + 2, r.left + 1 + 2 * d, r.top + 2 + d, d, d);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    const int x = panel.autoOn ? r.left + h - 1 : r.left + 3;
    Ellipse(dc, x, r.top + 4, x + h - 8, r.top + 4 + h - 8);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    if (brush) DeleteObject(brush);
    if (pen) DeleteObject(pen);
    wchar_t text[128] = {};
    GetWindowTextW(item->hwndItem, text, 128);
    RECT t = r;
    t.left = r.left + 1 + 2 * d + 6;
    HGDIOBJ oldFont = SelectObject(dc, panel.autoOn ? panel.win.headerFont : panel.win.bodyFont);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, qkfw::kFillText);
    DrawTextW(dc, text, -1, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    SelectObject(dc, oldFont);
    return true;
}

bool Command(FillPanel& panel, int id) {
    if (id != kAuto) return false;
    panel.autoOn = !panel.autoOn;
    ApplyAutoState(panel);
    SaveFillPanelSettings(panel);
    return true;
}

void RunCommand(FillPanel& panel) {
    HWND w = panel.win.window;
    RhinestoneSettings s{};
    s.stone = qkfw::ReadPanelField(w, kStone, FieldRule::Positive, 2.8);
    s.gap = qkfw::ReadPanelField(w, kGap, FieldRule::NotNegative, 0.4);
    s.rowGap = qkfw::ReadPanelField(w, kRowGap, FieldRule::NotNegative, 0.4);
    s.hole = qkfw::ReadPanelField(w, kHole, FieldRule::NotNegative, 0.0);
    s.edgePad = qkfw::ReadPanelField(w, kPad, FieldRule::NotNegative, 0.0);
    s.rows = std::max(1, qkfw::TruncateToInt(qkfw::ReadPanelField(w, kRows, FieldRule::Positive, 1.0)));
    s.mode = qkfw::PanelControlChecked(w, kWhole) ? 2 : 1;
    s.keepInside = qkfw::PanelControlChecked(w, kKeepInside) ? 1 : 0;
    s.rotateAll = qkfw::PanelControlChecked(w, kRotateAll) ? 1 : 0;
    s.stagger = qkfw::PanelControlChecked(w, kStagger) ? 1 : 0;
    s.maxStones = 200000;
    if (panel.autoOn) {
        s.hole = 0.0;
        s.rotateAll = 0;
        s.stagger = 0;
        s.mode = 3;
        s.keepInside = 1;
    } else if (s.hole > 0.0 && s.hole < s.stone) {
        ShowPanelStatus(panel, qkfw::TranslateText(L"The hole cannot be smaller than the stone. Type 0 to cut it the same size."),
                        true);
        return;
    }
    RunFromPanel(panel, &s);
}

const FillPanelDesign kDesign = {
    L"QKRhinestonePanel", L"Rhinestones", L"Software\\QK Tools\\Rhinestones", kControls, kSettings, 497,
    kPickShape, kPickElement, kCircles, kPlace, kShapeLabel, kElementLabel, kStatusLine, {4019, 4020, 4021},
    RunCommand, AfterLoad, AfterSave, PaintAutoSwitch, Command,
};

FillPanel& Panel() {
    static FillPanel panel(&kDesign);
    return panel;
}

const PickTexts kShapeTexts = {
    L"Setting: %ls", L"Ready. Press Place the stones.",
    L"Nothing is selected. Click the shape you want to set with stones, then press this again.",
    L"More than one object is selected. Pick exactly one, or weld them together first."};
const PickTexts kElementTexts = {
    L"Element: %ls", L"Ready. Press Place the stones.",
    L"Nothing is selected. Click the object you want placed along the rows, then press this again.",
    L"More than one object is selected. Pick exactly one, or group them first."};

const ToolPanelCallbacks kCallbacks = {
    [] { return PickArea(Status(), kShapeTexts); },
    [] { return PickElement(Status(), kElementTexts); },
    [] { return ClearElement(Status(), L"Back to plain circles."); },
    [](const void* settings) {
        return Guarded(0, [&] { return RhinestoneAction(*static_cast<const RhinestoneSettings*>(settings)); });
    },
    StatusCallbacks<Status>::Message,
    StatusCallbacks<Status>::RawMessage,
    StatusCallbacks<Status>::Problem,
    StatusCallbacks<Status>::AreaLabel,
    StatusCallbacks<Status>::ElementLabel,
};

[[maybe_unused]] const wchar_t* const kShownLater[] = {
    qkfw::TranslatableText(L"row"),
    qkfw::TranslatableText(L"rows"),
    qkfw::TranslatableText(L"Select a shape to start."),
    qkfw::TranslatableText(L"Rhinestones"),
};

}  // namespace

}  // namespace qkfill

using namespace qkfill;

extern "C" {

int RSH_ShowWindow(IDispatch* app) { return ShowFillPanel(Status(), Panel(), kCallbacks, app); }

int RSH_SetShape(IDispatch* app) { return KeepAndPick(Status(), app, kCallbacks.pickArea); }

int RSH_SetElement(IDispatch* app) { return KeepAndPick(Status(), app, kCallbacks.pickElement); }

int RSH_ClearElement() {
    return Guarded(1, [&]() -> int { return kCallbacks.clearElement(); });
}

int RSH_Place(IDispatch* app, double stone, double gap, double rowGap, double hole, double edgePad, int mode, int rows,
              int keepInside, int rotateAll, int stagger, int maxStones) {
    return Guarded(0, [&]() -> int {
        if (!KeepApplication(Status(), app)) return 0;
        const RhinestoneSettings s{stone,    gap,        rowGap,    hole,    edgePad,
                                   mode,     rows,       keepInside, rotateAll, stagger,
                                   maxStones <= 0 ? 200000 : maxStones};
        return RhinestoneAction(s);
    });
}

int RSH_LastMessage(wchar_t* buffer, int n) {
    return Guarded(0, [&]() -> int { return CopyOutcome(LocalisedOutcome(Status()), buffer, n); });
}

int RSH_LastDetail(wchar_t* buffer, int n) {
    return Guarded(0, [&]() -> int { return CopyOutcome(Status().detail, buffer, n); });
}

}  // extern "C"
