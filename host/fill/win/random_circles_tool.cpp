// Random Circles' front: the fill action that reads the picked area, runs
// the engine and draws the result as one undo step, the RCH_* exports and
// the panel.
#include <cmath>
#include <cstdarg>
#include <vector>

#include "engine/portable/guarded.h"
#include "host/fill/rcf_exports.h"
#include "host/fill/win/fill_bridge.h"
#include "host/fill/win/fill_panel.h"
#include "host/fill/fill_tool_exports.h"
#include "host/framework/translation.h"
#include "host/framework/win/document_session.h"

using qne::Guarded;
using qkfw::FieldRule;
using qkfw::PanelControl;
using qkfw::PanelControlKind;
using qkfw::PanelSetting;

namespace qkfill {

namespace {

struct RandomFillSettings {
    double minSize;
    double maxSize;
    int steps;
    double gap;
    double edgePad;
    int keepInside;
    int evenMix;
    int rotate;
    int tries;
    int seed;
    int maxItems;
};

FillToolStatus& Status() {
    static FillToolStatus status(L"Select an item to fill.");
    return status;
}

template <class... Args>
void SetFillMessage(const wchar_t* format, Args... args) {
    SetFormattedOutcome(Status(), format, args...);
}

// The detail is English only.
template <class... Args>
void SetFillDetail(const wchar_t* format, Args... args) {
    Status().detail = qkfw::FormatString(1024, format, args...);
}

void Fail(const wchar_t* literal) { SetLiteralOutcome(Status(), literal, true); }

bool AllFinite(const RandomFillSettings& s) {
    return std::isfinite(s.minSize) && std::isfinite(s.maxSize) && std::isfinite(s.gap) && std::isfinite(s.edgePad);
}

void FeedRings(const RingList& rings, int (*add)(const double*, int)) {
    for (const std::vector<double>& r : rings) add(r.data(), static_cast<int>(r.size() / 2));
}

// The engine has run and placed n items: draw them.
int DrawResult(FillToolStatus& status, IDispatch* doc, int n) {
    if (status.element) {
        std::vector<ElementPlace> places;
        places.reserve(static_cast<std::size_t>(n));
        double w = 0.0, h = 0.0;
        const double side = ReadElementSize(status.element.get(), w, h) ? std::max(w, h) : 0.0;
        for (int i = 0; i < n; ++i) {
            double x, y, size, angle;
            if (!RCF_Get(i, &x, &y, &size, &angle)) continue;
            places.push_back({x, y, side > 0.0 ? size / side : 0.0, angle});
        }
        return DuplicateElementAt(status, status.element.get(), places);
    }
    std::vector<double> circles;
    circles.reserve(static_cast<std::size_t>(n) * 3);
    for (int i = 0; i < n; ++i) {
        double x, y, size, angle;
        if (!RCF_Get(i, &x, &y, &size, &angle)) continue;
        circles.insert(circles.end(), {x, y, size / 2});
    }
    return DrawCircles(status, doc, circles);
}

int RandomFillAction(const RandomFillSettings& s) {
    FillToolStatus& status = Status();
    DispatchRef doc = CheckActionStart(status, L"Pick something to fill first.");
    if (!doc) return 0;
    IDispatch* app = status.application.get();
    if (!AllFinite(s)) {
        Fail(L"The fill area could not be read as a polygon.");
        return 0;
    }
    if (!(s.maxSize > 0.0)) {
        Fail(L"The largest size must be more than zero.");
        return 0;
    }
    const int mm = MillimetreOrSay(status);
    if (mm < 0) return 0;
    // The unit switched outside the undo step, then the step opened.
    qkfw::DocumentSession session(app, doc.get(), qkfw::kFillEdit);
    if (!SwitchUnitOrSay(status, session, mm)) return 0;
    session.OpenEdit(L"Shape Fill");
    RingList area, element;
    if (const ShapeRead read = ReadShapeRings(status.area.get(), 0, area); read != ShapeRead::Rings) {
        Fail(read == ShapeRead::Unreadable ? L"The fill area could not be read as a polygon."
                                           : L"That fill area has no closed outline. Pick a closed shape.");
        return 0;
    }
    if (status.element && !ReadElementRings(status, element)) return 0;
    RCF_Begin();
    FeedRings(area, RCF_AddRing);
    FeedRings(element, RCF_AddElemRing);
    RCF_SetSizes(s.minSize, s.maxSize, s.steps);
    RCF_SetOptions(s.gap, s.edgePad, s.keepInside, s.evenMix, s.rotate, s.tries, s.seed, s.maxItems);
    const int n = RCF_Run();
    if (n <= 0) {
        RCF_End();
        Fail(n < 0 ? L"The fill area could not be read as a polygon."
                   : L"Nothing fitted - the smallest size plus the gaps is bigger than the area.");
        return 0;
    }
    const int engineMs = RCF_LastMs();
    const int darts = RCF_Darts();
    const double coverage = RCF_Coverage();
    status.drawingSaid = false;
    const ULONGLONG start = GetTickCount64();
    const int drawn = DrawResult(status, doc.get(), n);
    const int drawMs = static_cast<int>(GetTickCount64() - start);
    std::wstring sizes;
    for (int i = 0; i < RCF_Steps(); ++i) {
        std::wstring entry = qkfw::FormatString(64, L"%ls%.2f:%d", i == 0 ? L"" : L"  ", RCF_StepSize(i), RCF_StepCount(i));
        sizes += entry;
    }
    RCF_End();
    SetFillDetail(L"Placed %d of %d. %.1f%% covered.\nPacking %d ms (%d tries), drawing %d ms.\n%ls", drawn, n,
                  coverage * 100.0, engineMs, darts, drawMs, sizes.c_str());
    if (!DrawingSucceeded(status, drawn)) return 0;
    const wchar_t* items = qkfw::TranslateText(drawn == 1 ? L"item" : L"items");
    if (n == RCF_MAX_ITEMS) {
        SetFillMessage(L"Done. %d %s placed - one fill places at most %d.", drawn, items, RCF_MAX_ITEMS);
    } else {
        SetFillMessage(L"Done. %d %s placed.", drawn, items);
    }
    return drawn;
}

// ---- the panel ----------------------------------------------------------------------

constexpr int kPickArea = 3001, kPickElement = 3002, kCircles = 3003, kFill = 3004;
constexpr int kMin = 3005, kMax = 3006, kSteps = 3007, kGap = 3008, kPad = 3009, kTries = 3010, kSeed = 3011;
constexpr int kKeepInside = 3012, kEvenMix = 3013, kRotate = 3014, kFixedSeed = 3015;
constexpr int kAreaLabel = 3016, kElementLabel = 3017, kStatusLine = 3018;

using K = PanelControlKind;
// Rows: label (id + 500) at 11, y + 4; edit at 143, y; unit (id + 1000) at 196, y + 4.
#define QK_ROW(id, label, value, y) \
    {(id) + 500, K::Label, label, 11, (y) + 4, 132, 15}, {(id), K::Edit, value, 143, (y), 48, 19}
#define QK_UNIT(id, y) {(id) + 1000, K::Label, L"mm", 196, (y) + 4, 28, 15}
#define QK_HEADER(id, sep, text, y) {(id), K::Header, text, 11, (y), 253, 15}, {(sep), K::Separator, nullptr, 11, (y) + 17, 253, 2}

const PanelControl kControls[] = {
    {kPickArea, K::Button, L"Select an item to fill", 11, 11, 253, 21},
    {kAreaLabel, K::Label, L"Nothing picked yet", 11, 35, 253, 14},
    QK_HEADER(3019, 3022, L"WHAT TO FILL IT WITH", 54),
    {kPickElement, K::Button, L"Set element from selection", 11, 78, 158, 21},
    {kCircles, K::Button, L"Circles", 173, 78, 91, 21},
    {kElementLabel, K::Label, L"Element: circles", 11, 102, 253, 14},
    QK_HEADER(3020, 3023, L"SIZES AND GAPS", 121),
    QK_ROW(kMin, L"Smallest size", L"2", 145), QK_UNIT(kMin, 145),
    QK_ROW(kMax, L"Largest size", L"10", 167), QK_UNIT(kMax, 167),
    QK_ROW(kSteps, L"Number of sizes", L"5", 189),
    QK_ROW(kGap, L"Gap between items", L"0.5", 211), QK_UNIT(kGap, 211),
    QK_ROW(kPad, L"Gap from the outline", L"0", 233), QK_UNIT(kPad, 233),
    QK_HEADER(3021, 3024, L"OPTIONS", 258),
    {kKeepInside, K::Check, L"Keep every item fully inside the area", 11, 282, 253, 18, true},
    {kRotate, K::Check, L"Turn each item to a random angle", 11, 302, 253, 18},
    {kEvenMix, K::Check, L"Spread the sizes (least-used first)", 11, 322, 253, 18, true},
    {kFixedSeed, K::Check, L"Same layout every time (seed)", 11, 342, 176, 18},
    {kSeed, K::Edit, L"1", 191, 342, 48, 18},
    QK_ROW(kTries, L"Effort per spot", L"8", 364),
    {kFill, K::Button, L"Fill", 11, 392, 253, 21},
    {kStatusLine, K::Label, L"Select an item to fill.", 11, 422, 253, 48},
};

const PanelSetting kSettings[] = {
    {L"MinSize", kMin, false},        {L"MaxSize", kMax, false},     {L"Steps", kSteps, false},
    {L"Spacing", kGap, false},        {L"EdgePad", kPad, false},     {L"Tries", kTries, false},
    {L"Seed", kSeed, false},          {L"KeepInside", kKeepInside, true}, {L"EvenMix", kEvenMix, true},
    {L"Rotate", kRotate, true},       {L"FixedSeed", kFixedSeed, true},
};

void RunCommand(FillPanel& panel) {
    HWND w = panel.win.window;
    RandomFillSettings s{};
    s.minSize = qkfw::ReadPanelField(w, kMin, FieldRule::Positive, 2.0);
    s.maxSize = qkfw::ReadPanelField(w, kMax, FieldRule::Positive, 10.0);
    s.steps = std::max(1, qkfw::TruncateToInt(qkfw::ReadPanelField(w, kSteps, FieldRule::Positive, 5.0)));
    s.gap = qkfw::ReadPanelField(w, kGap, FieldRule::NotNegative, 0.5);
    s.edgePad = qkfw::ReadPanelField(w, kPad, FieldRule::NotNegative, 0.0);
    s.keepInside = qkfw::PanelControlChecked(w, kKeepInside) ? 1 : 0;
    s.evenMix = qkfw::PanelControlChecked(w, kEvenMix) ? 1 : 0;
    s.rotate = qkfw::PanelControlChecked(w, kRotate) ? 1 : 0;
    s.tries = std::max(1, qkfw::TruncateToInt(qkfw::ReadPanelField(w, kTries, FieldRule::Positive, 8.0)));
    s.seed = qkfw::PanelControlChecked(w, kFixedSeed)
                 ? std::max(1, qkfw::TruncateToInt(qkfw::ReadPanelField(w, kSeed, FieldRule::Positive, 1.0)))
                 : 0;
    s.maxItems = RCF_MAX_ITEMS;
    RunFromPanel(panel, &s);
}

const FillPanelDesign kDesign = {
    L"QKRandFillPanel", L"Random Circles", L"Software\\QK Tools\\Random Circles", kControls, kSettings, 474,
    kPickArea, kPickElement, kCircles, kFill, kAreaLabel, kElementLabel, kStatusLine, {3019, 3020, 3021},
    RunCommand,
};

FillPanel& Panel() {
    static FillPanel panel(&kDesign);
    return panel;
}

const PickTexts kAreaTexts = {L"Filling: %ls", L"Ready. Press Fill.",
                              L"Nothing is selected. Click the shape you want to fill, then press this again.",
                              L"More than one object is selected. Pick exactly one."};
const PickTexts kElementTexts = {L"Element: %ls", L"Ready. Press Fill.",
                                 L"Nothing is selected. Click the object you want scattered, then press this again.",
                                 L"More than one object is selected. Pick exactly one, or group them first."};

const ToolPanelCallbacks kCallbacks = {
    [] { return PickArea(Status(), kAreaTexts); },
    [] { return PickElement(Status(), kElementTexts); },
    [] { return ClearElement(Status(), L"Filling with circles."); },
    [](const void* settings) {
        const int n = Guarded(0, [&] { return RandomFillAction(*static_cast<const RandomFillSettings*>(settings)); });
        return n;
    },
    StatusCallbacks<Status>::Message,
    StatusCallbacks<Status>::RawMessage,
    StatusCallbacks<Status>::Problem,
    StatusCallbacks<Status>::AreaLabel,
    StatusCallbacks<Status>::ElementLabel,
};

// Texts the tool keeps and translates when they are shown.
[[maybe_unused]] const wchar_t* const kShownLater[] = {
    qkfw::TranslatableText(L"item"),
    qkfw::TranslatableText(L"Select an item to fill."),
    qkfw::TranslatableText(L"Random Circles"),
};

}  // namespace

}  // namespace qkfill

using namespace qkfill;

extern "C" {

int RCH_ShowWindow(IDispatch* app) { return ShowFillPanel(Status(), Panel(), kCallbacks, app); }

int RCH_SetArea(IDispatch* app) { return KeepAndPick(Status(), app, kCallbacks.pickArea); }

int RCH_SetElement(IDispatch* app) { return KeepAndPick(Status(), app, kCallbacks.pickElement); }

int RCH_ClearElement() {
    return Guarded(1, [&]() -> int { return kCallbacks.clearElement(); });
}

int RCH_Fill(IDispatch* app, double minSize, double maxSize, int steps, double gap, double edgePad, int keepInside,
             int evenMix, int rotate, int tries, int seed, int maxItems) {
    return Guarded(0, [&]() -> int {
        if (!KeepApplication(Status(), app)) return 0;
        const RandomFillSettings s{minSize, maxSize, steps, gap, edgePad, keepInside, evenMix, rotate, tries, seed,
                                   maxItems <= 0 || maxItems > RCF_MAX_ITEMS ? RCF_MAX_ITEMS : maxItems};
        return RandomFillAction(s);
    });
}

int RCH_LastMessage(wchar_t* buffer, int n) {
    return Guarded(0, [&]() -> int { return CopyOutcome(LocalisedOutcome(Status()), buffer, n); });
}

int RCH_LastDetail(wchar_t* buffer, int n) {
    return Guarded(0, [&]() -> int { return CopyOutcome(Status().detail, buffer, n); });
}

}  // extern "C"
