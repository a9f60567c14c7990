// Random Circles' front: the fill action that reads the picked area, runs
// the engine and draws the result as one undo step, the RCH_* exports and
// the panel.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/fill/fill_tool_exports.h"
#include "host/fill/rcf_exports.h"
#include "host/fill/win/fill_front.h"
#include "host/framework/translation.h"

namespace qkfill {

namespace {

// One run's input, filled positionally by ReadPanel and RCH_Fill, so the field order must match
// both initialisers.
struct RandomFillSettings {
    double minSize, maxSize;          // mm
    int steps;                        // sizes from the smallest to the largest
    double gap, edgePad;              // mm
    int keepInside, evenMix, rotate;  // 0 or 1
    int tries, seed, maxItems;        // seed 0: a new layout every time
};

// The Tool that FillFront is built on. Its kTexts must pass EveryTextGiven, and its kDesign must
// pass FillPanelDesignWellFormed when Panel() compiles.
struct RandomCircles {
    static constexpr FillToolTexts kTexts = {
        .firstMessage = L"Select an item to fill.",
        .ready = L"Ready. Press Fill.", .areaLabel = L"Filling: %ls",
        .noArea = L"Nothing is selected. Click the shape you want to fill, then press this again.",
        .severalAreas = L"More than one object is selected. Pick exactly one.",
        .noElement = L"Nothing is selected. Click the object you want scattered, then press this again.",
        .cleared = L"Filling with circles.",
        .action = {.pickFirst = L"Pick something to fill first.",
                   .unreadable = L"The fill area could not be read as a polygon.",
                   .noOutline = L"That fill area has no closed outline. Pick a closed shape.",
                   .editName = L"Shape Fill"},
    };
    static const FillPanelDesign kDesign;

    static int Action(const RandomFillSettings& s);
    static bool ReadPanel(FillPanel& panel, RandomFillSettings& s);
};

using Front = FillFront<RandomCircles, RandomFillSettings>;

// Null means the run may go ahead. Any non-finite size or gap gives the unreadable-area text
// first, so a NaN largest size never reaches the size check. A largest size of 0, which RCH_Fill
// can pass, gives the size message.
const wchar_t* Refusal(const RandomFillSettings& s) {
    if (!std::isfinite(s.minSize) || !std::isfinite(s.maxSize) || !std::isfinite(s.gap) || !std::isfinite(s.edgePad))
        return RandomCircles::kTexts.action.unreadable;
    return s.maxSize > 0.0 ? nullptr : qkfw::TranslatableText(L"The largest size must be more than zero.");
}

// The item words, kept and translated when shown.
[[maybe_unused]] const wchar_t* const kItemWords[] = {qkfw::TranslatableText(L"item"), qkfw::TranslatableText(L"items")};

int RandomCircles::Action(const RandomFillSettings& s) {
    FillAction action(Front::Status(), kTexts.action);
    // A refusal, or a failure Start reports itself, ends the run before any RCF_ call, so no
    // engine session is left open.
    if (!action.Start(Refusal(s))) return 0;
    // One engine session: begin, feed the area's and then the element's rings, set sizes and
    // options, run. RCF_Run returns the number placed.
    RCF_Begin();
    FeedRings(action.area, RCF_AddRing);
    FeedRings(action.element, RCF_AddElemRing);
    RCF_SetSizes(s.minSize, s.maxSize, s.steps);
    RCF_SetOptions(s.gap, s.edgePad, s.keepInside, s.evenMix, s.rotate, s.tries, s.seed, s.maxItems);
    const int n = RCF_Run();
    // Placed is handed RCF_End along with the nothing-fitted text; on false this returns 0 without
    // reaching the RCF_End below.
    if (!action.Placed(n, RCF_End,
                       qkfw::TranslatableText(L"Nothing fitted - the smallest size plus the gaps is bigger than the area.")))
        return 0;
    // An item's size is its circle's diameter and its copy's longer side.
    const std::vector<PlacedItem> items = CollectPlacedItems(n, [](int i, PlacedItem& item) {
        // A nonzero RCF_Get counts as read.
        const bool got = RCF_Get(i, &item.x, &item.y, &item.diameter, &item.angle) != 0;
        item.elementSize = item.diameter;
        return got;
    });
    int drawMs = 0;
    FillToolStatus& status = Front::Status();
    const int drawn = DrawPlacedItems(status, action.document(), items, drawMs);
    std::wstring sizes;
    // Each step appears as size:count with two decimals, two spaces apart; for example, "2.00:40
    // 4.00:12".
    for (int i = 0; i < RCF_Steps(); ++i)
        sizes += qkfw::FormatString(64, L"%ls%.2f:%d", i == 0 ? L"" : L"  ", RCF_StepSize(i), RCF_StepCount(i));
    // The detail is English only.
    status.detail = qkfw::FormatString(1024, L"Placed %d of %d. %.1f%% covered.\nPacking %d ms (%d tries), drawing %d ms.\n%ls",
                                       drawn, n, RCF_Coverage() * 100.0, RCF_LastMs(), RCF_Darts(), drawMs, sizes.c_str());
    // Ended only after every RCF_ read, including the step sizes, coverage and timings for the
    // detail, and before any outcome is set.
    RCF_End();
    if (!DrawingSucceeded(status, drawn)) return 0;
    // When some shapes were refused, the drawn count is returned and the message ShapesRefused set
    // is kept.
    if (ShapesRefused(status, drawn, n)) return drawn;
    const wchar_t* itemWord = qkfw::TranslateText(drawn == 1 ? L"item" : L"items");
    // When n reaches the cap, the message also names the limit.
    if (n == RCF_MAX_ITEMS)
        Front::SetFillMessage(L"Done. %d %s placed - one fill places at most %d.", drawn, itemWord, RCF_MAX_ITEMS);
    else
        Front::SetFillMessage(L"Done. %d %s placed.", drawn, itemWord);
    return drawn;
}

// ---- the panel ----------------------------------------------------------------------

constexpr int kPickArea = 3001, kPickElement = 3002, kCircles = 3003, kFill = 3004;
// The ids run from 3001 to 3018, and the headers from 3019 to 3024, all inside firstId's range. A
// field's label and unit take +500 and +1000; for example, kMin's are 3505 and 4005.
constexpr int kMin = 3005, kMax = 3006, kSteps = 3007, kGap = 3008, kPad = 3009, kTries = 3010, kSeed = 3011;
constexpr int kKeepInside = 3012, kEvenMix = 3013, kRotate = 3014, kFixedSeed = 3015;
constexpr int kAreaLabel = 3016, kElementLabel = 3017, kStatusLine = 3018;

using K = PanelControlKind;

// The default texts match ReadPanel's fallbacks (2, 10, 5, 0.5, 0, 8, 1). The seed edit sits
// beside its check box at y 342 instead of in a labelled row.
constexpr PanelControl kControls[] = {
    QK_FILL_PICK_ROW(kPickArea, L"Select an item to fill", kAreaLabel, 11),
    QK_PANEL_HEADER(3019, 3022, L"WHAT TO FILL IT WITH", 54),
    QK_FILL_ELEMENT_ROW(kPickElement, kCircles, kElementLabel, 78),
    QK_PANEL_HEADER(3020, 3023, L"SIZES AND GAPS", 121),
    QK_PANEL_ROW(kMin, L"Smallest size", L"2", 145), QK_PANEL_UNIT(kMin, 145),
    QK_PANEL_ROW(kMax, L"Largest size", L"10", 167), QK_PANEL_UNIT(kMax, 167),
    QK_PANEL_ROW(kSteps, L"Number of sizes", L"5", 189),
    QK_PANEL_ROW(kGap, L"Gap between items", L"0.5", 211), QK_PANEL_UNIT(kGap, 211),
    QK_PANEL_ROW(kPad, L"Gap from the outline", L"0", 233), QK_PANEL_UNIT(kPad, 233),
    QK_PANEL_HEADER(3021, 3024, L"OPTIONS", 258),
    QK_PANEL_CHECK(kKeepInside, L"Keep every item fully inside the area", 282, true),
    QK_PANEL_CHECK(kRotate, L"Turn each item to a random angle", 302, false),
    QK_PANEL_CHECK(kEvenMix, L"Spread the sizes (least-used first)", 322, true),
    {kFixedSeed, K::Check, qkfw::TranslatableText(L"Same layout every time (seed)"), 11, 342, 176, 18},
    {kSeed, K::Edit, L"1", 191, 342, 48, 18},
    QK_PANEL_ROW(kTries, L"Effort per spot", L"8", 364),
    QK_FILL_RUN_ROW(kFill, L"Fill", kStatusLine, L"Select an item to fill.", 392),
};

// Each check flag must match its control's kind, and each name must be unique, or
// FillPanelDesignWellFormed fails the build.
constexpr PanelSetting kSettings[] = {
    {L"MinSize", kMin, false},        {L"MaxSize", kMax, false},     {L"Steps", kSteps, false},
    {L"Spacing", kGap, false},        {L"EdgePad", kPad, false},     {L"Tries", kTries, false},
    {L"Seed", kSeed, false},          {L"KeepInside", kKeepInside, true}, {L"EvenMix", kEvenMix, true},
    {L"Rotate", kRotate, true},       {L"FixedSeed", kFixedSeed, true},
};

// The content height of 474 clears the status line, which starts 30 below the run row at 392 and
// is 48 high: 392 + 30 + 48 = 470.
constexpr FillPanelDesign RandomCircles::kDesign = {
    .className = L"QKRandFillPanel", .title = L"Random Circles", .registryKey = L"Software\\QK Tools\\Random Circles",
    .firstId = 3001, .controls = kControls, .settings = kSettings, .contentHeight = 474,
    .pickAreaId = kPickArea, .pickElementId = kPickElement, .clearElementId = kCircles, .runId = kFill,
    .areaLabelId = kAreaLabel, .elementLabelId = kElementLabel, .statusId = kStatusLine,
    .runCommand = Front::RunCommand,
};

// Always true, so Fill always runs on whatever values ReadPanelField returns for each rule and
// fallback. count keeps a value at 1 or more; for example, 0.4 sizes truncate to 0 and become 1.
// The seed is 0 unless the box is checked, and at least 1 when it is. maxItems is always the cap.
bool RandomCircles::ReadPanel(FillPanel& panel, RandomFillSettings& s) {
    HWND w = panel.win.window;
    auto count = [w](int id, double fallback) {
        return std::max(1, qkfw::TruncateToInt(qkfw::ReadPanelField(w, id, FieldRule::Positive, fallback)));
    };
    auto flag = [w](int id) { return qkfw::PanelControlChecked(w, id) ? 1 : 0; };
    s = {qkfw::ReadPanelField(w, kMin, FieldRule::Positive, 2.0),
         qkfw::ReadPanelField(w, kMax, FieldRule::Positive, 10.0),
         count(kSteps, 5.0),
         qkfw::ReadPanelField(w, kGap, FieldRule::NotNegative, 0.5),
         qkfw::ReadPanelField(w, kPad, FieldRule::NotNegative, 0.0),
         flag(kKeepInside), flag(kEvenMix), flag(kRotate),
         // Truncated as typed: 0.5 gives 0, which the engine takes as its default.
         qkfw::TruncateToInt(qkfw::ReadPanelField(w, kTries, FieldRule::Positive, 8.0)),
         flag(kFixedSeed) ? count(kSeed, 1.0) : 0,
         RCF_MAX_ITEMS};
    return true;
}

}  // namespace

}  // namespace qkfill

using namespace qkfill;

// The six shared exports under the RCH_ names.
QK_FILL_FRONT_EXPORTS(Front, RCH_ShowWindow, RCH_SetArea, RCH_SetElement, RCH_ClearElement, RCH_LastMessage,
                      RCH_LastDetail)

extern "C" int RCH_Fill(IDispatch* app, double minSize, double maxSize, int steps, double gap, double edgePad,
                        int keepInside, int evenMix, int rotate, int tries, int seed, int maxItems) {
    // The arguments pass as given, except maxItems: 0, any negative value or anything above
    // RCF_MAX_ITEMS becomes the cap, so -1 becomes RCF_MAX_ITEMS and 50 stays 50. Unlike the
    // panel, steps and tries are not raised to 1 here.
    return Front::RunExport(app, {minSize, maxSize, steps, gap, edgePad, keepInside, evenMix, rotate, tries, seed,
                                  maxItems <= 0 || maxItems > RCF_MAX_ITEMS ? RCF_MAX_ITEMS : maxItems});
}
