// The nester window's platform-free rules: how fields read and show,
// the read rules of the options, the combo mappings, the typing filter of
// the number fields, and where the layout puts the pages and the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/nesting/nester_fields.h"
#include "host/nesting/nester_layout.h"

namespace {

using qknest::NesterSettings;

TEST(NesterFields, TextReadsAsANumberWithAPointOrAComma) {
    struct Row {
        const wchar_t* text;
        double value;
    };
    const Row rows[] = {{L"2,5", 2.5},  {L"2.5", 2.5},  {L" 12.5mm", 12.5}, {L"abc", 0},  {L"", 0},
                        {L"1,5,0", 1.5}, {L"+3", 3},     {L"-4", -4},        {L"1e3", 1000}, {L"inf", 0},
                        {L"nan", 0},    {L",5", 0.5}};
    for (const Row& r : rows) EXPECT_DOUBLE_EQ(qknest::ReadNumberText(r.text), r.value) << std::wstring(r.text).size();
}

TEST(NesterFields, LengthsShowInTheDisplayUnitTrimmedAndGoRound) {
    EXPECT_EQ(qknest::LengthFieldText(1000, 3), L"39.37008");
    EXPECT_EQ(qknest::LengthFieldText(1000, 1), L"100");
    EXPECT_EQ(qknest::LengthFieldText(0.05, 2), L"0.00005");
    EXPECT_EQ(qknest::LengthFieldText(0.05, 0), L"0.05");
    EXPECT_EQ(qknest::NumberFieldText(3), L"3");
    EXPECT_EQ(qknest::NumberFieldText(2.5), L"2.5");
    EXPECT_EQ(qknest::NumberFieldText(-0.0001), L"0");
    // mm -> in -> cm -> m -> mm through the texts the fields hold.
    double mm = 1000;
    for (int unit : {3, 1, 2, 0}) mm = qknest::ReadNumberText(qknest::LengthFieldText(mm, unit)) * qknest::UnitFactor(unit);
    EXPECT_NEAR(mm, 1000, 1e-3);
    // A field that still holds the text it was given reads as the exact
    // millimetres behind it; an edited one as typed.
    const qknest::ShownLength shown = qknest::ShowLength(300, 3);
    EXPECT_EQ(shown.text, L"11.81102");
    EXPECT_EQ(qknest::ReadLengthText(shown.text, 3, shown), 300.0);
    EXPECT_NE(qknest::ReadLengthText(shown.text, 3, qknest::ShownLength{}), 300.0);
    EXPECT_DOUBLE_EQ(qknest::ReadLengthText(L"12", 3, shown), 12 * 25.4);
}

TEST(NesterFields, ReadRulesCorrectTheOptionsInTheirOrder) {
    struct Row {
        const char* what;
        void (*set)(NesterSettings&);
        bool valid;
        bool (*holds)(const NesterSettings&);
    };
    const Row rows[] = {
        {"gap 20 becomes 100", [](NesterSettings& s) { s.gapX = 20; s.gapY = -1; }, true,
         [](const NesterSettings& s) { return s.gapX == 100 && s.gapY == 100; }},
        {"tolerance 7 becomes 5", [](NesterSettings& s) { s.tolerance = 7; }, true,
         [](const NesterSettings& s) { return s.tolerance == 5; }},
        {"negatives become 0", [](NesterSettings& s) { s.tolerance = -1; s.minDist = -2; s.edgePad = -3; s.timer = -4; s.perRow = -5; },
         true,
         [](const NesterSettings& s) {
             return s.tolerance == 0 && s.minDist == 0 && s.edgePad == 0 && s.timer == 0 && s.perRow == 0;
         }},
        {"attempts 1 with the search become 2", [](NesterSettings& s) { s.searchBest = true; s.count = 1; }, true,
         [](const NesterSettings& s) { return s.count == 2; }},
        {"attempts 0 without it become 1", [](NesterSettings& s) { s.count = 0; }, true,
         [](const NesterSettings& s) { return s.count == 1; }},
        {"attempts 1 without it stay", [](NesterSettings& s) { s.count = 1; }, true,
         [](const NesterSettings& s) { return s.count == 1; }},
        {"no control: read as off", [](NesterSettings& s) { s.inside = true; s.autoCombine = true; }, true,
         [](const NesterSettings& s) { return !s.inside && !s.autoCombine; }},
        {"a sheet side of 4 is refused, the values kept",
         [](NesterSettings& s) { s.sheetW = 4; s.gapX = 20; s.tolerance = 9; }, false,
         [](const NesterSettings& s) { return s.sheetW == 4 && s.gapX == 100 && s.tolerance == 9; }},
        {"a sheet side of 5 is fine", [](NesterSettings& s) { s.sheetH = 5; }, true,
         [](const NesterSettings& s) { return s.sheetH == 5; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        NesterSettings s;
        r.set(s);
        EXPECT_EQ(qknest::ApplyNesterReadRules(s), r.valid);
        EXPECT_TRUE(r.holds(s));
    }
}

TEST(NesterFields, CombosMapToTheToolsCodes) {
    const int fix[] = {1, 2, 3, 0, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(qknest::FixAngleFromCombo(i), fix[i]);
        EXPECT_EQ(qknest::ComboFromFixAngle(fix[i]), i);
    }
    EXPECT_EQ(qknest::FixAngleFromCombo(-1), 4);
    EXPECT_EQ(qknest::ComboFromFixAngle(9), 3);
    const int origin[] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(qknest::OriginCodeFromCombo(i), origin[i]);
    EXPECT_EQ(qknest::OriginCodeFromCombo(-1), 1);
    EXPECT_EQ(qknest::OriginCodeFromCombo(4), 1);
    EXPECT_EQ(qknest::IntegerPart(1e20), 2147483647);
    EXPECT_EQ(qknest::IntegerPart(-2.9), -2);
}

TEST(NesterFields, TypingAndPastingFilter) {
    struct Typed {
        wchar_t ch;
        bool length;
        const wchar_t* current;
        bool allowed;
    };
    const Typed typed[] = {
        {L'7', false, L"", true},    {L'\b', false, L"1", true},  {L'.', false, L"", false}, {L',', false, L"", false},
        {L'-', true, L"", false},    {L'a', true, L"", false},    {L'.', true, L"12", true}, {L',', true, L"12", true},
        {L'.', true, L"1,2", false}, {L',', true, L"1.2", false}, {L'5', true, L"1.2", true}, {L' ', true, L"", false},
    };
    for (const Typed& t : typed)
        EXPECT_EQ(qknest::NumericCharAllowed(t.ch, t.length, t.current), t.allowed)
            << static_cast<int>(t.ch) << " length " << t.length;
    struct Pasted {
        const wchar_t* clip;
        bool length;
        bool allowed;
    };
    const Pasted pasted[] = {{L"12.5", false, false}, {L"12.5", true, true},   {L"12,5", true, true}, {L"1.2.3", true, false},
                             {L"1.2,3", true, false}, {L"", true, false},      {L"42", false, true},  {L"4 2", false, false},
                             {L"-1", true, false},    {L"\x0661", true, false}};
    for (const Pasted& p : pasted) EXPECT_EQ(qknest::NumericPasteAllowed(p.clip, p.length), p.allowed) << p.length;
}

// ---- layout ---------------------------------------------------------------

TEST(NesterLayout, PagesAreBuiltRowByRowWithoutOverlapAtEachScale) {
    for (int percent : {100, 150}) {
        SCOPED_TRACE(percent);
        const qknest::NesterSizes s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, percent);
        const qknest::NesterPages pages = qknest::PlaceNesterPages(s, s.px(20) - 3);
        EXPECT_EQ(pages.optionsTop, s.px(12) + s.bottomBar + s.px(10));
        int last[2] = {0, 0};
        const qknest::NesterPlaced* previous = nullptr;
        for (const qknest::NesterPlaced& p : pages.pieces) {
            EXPECT_GE(p.x, s.paneX);
            EXPECT_LE(p.x + p.width, s.paneX + s.contentWidth);
            EXPECT_GE(p.y, pages.optionsTop);
            // Rows go down the page; a row's label and field share it.
            // (the rule lies in its header's last pixels and the hint in its
            // check box's, as designed).
            if (previous && previous->page == p.page && p.piece != qknest::NesterPiece::Field &&
                p.piece != qknest::NesterPiece::Rule && p.piece != qknest::NesterPiece::Hint) {
                EXPECT_GE(p.y, previous->y + (previous->piece == qknest::NesterPiece::Label ? 0 : previous->height))
                    << p.row->id;
            }
            last[p.page] = std::max(last[p.page], p.y + p.height);
            previous = &p;
        }
        EXPECT_LE(last[0], pages.pageEnd[0]);
        EXPECT_LE(last[1], pages.pageEnd[1]);
        EXPECT_EQ(pages.contentBottom, std::max(pages.pageEnd[0], pages.pageEnd[1]));
    }
    // At 100 % the rows fall where the design puts them.
    const qknest::NesterSizes s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, 100);
    const qknest::NesterPages pages = qknest::PlaceNesterPages(s, 17);
    auto fieldY = [&](int id) {
        for (const qknest::NesterPlaced& p : pages.pieces)
            if (p.row->id == id && (p.piece == qknest::NesterPiece::Field || p.piece == qknest::NesterPiece::Check)) return p.y;
        return -1;
    };
    EXPECT_EQ(fieldY(500), 84);
    EXPECT_EQ(fieldY(503), 252);
    EXPECT_EQ(fieldY(517), 620);
    EXPECT_EQ(fieldY(518), 666);  // room for the hint
    EXPECT_EQ(pages.pageEnd[0], 736);
    EXPECT_EQ(fieldY(527), 84);
}

TEST(NesterLayout, FrameScrollsAShortClientAndFollowsTheRightEdge) {
    const qknest::NesterSizes s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, 100);
    const int top = 50, bottom = 736;
    const qknest::NesterFrame tall = qknest::FrameNesterWindow(s, top, bottom, 1040, 800, 40);
    EXPECT_FALSE(tall.scrollBarShown);
    EXPECT_EQ(tall.scroll, 0);
    const qknest::NesterFrame shortOne = qknest::FrameNesterWindow(s, top, bottom, 1040, 500, 9999);
    EXPECT_TRUE(shortOne.scrollBarShown);
    EXPECT_EQ(shortOne.scroll, shortOne.maxScroll);
    EXPECT_EQ(shortOne.maxScroll, 28 + 20 + bottom - 500);
    EXPECT_FALSE(qknest::InNesterBand(shortOne, shortOne.bandBottom - 10, 26));
    const qknest::NesterFrame wide = qknest::FrameNesterWindow(s, top, bottom, 1240, 800, 0);
    EXPECT_EQ(wide.shift - tall.shift, 200);
    EXPECT_EQ(wide.tabX[0] - tall.tabX[0], 200);
    EXPECT_EQ(1240 - (wide.buttons[4].x + wide.buttons[4].width), 1040 - (tall.buttons[4].x + tall.buttons[4].width));
    EXPECT_EQ(wide.statusX, tall.statusX);
    // The status line holds three lines.
    const qknest::NesterFrame narrow = qknest::FrameNesterWindow(s, top, bottom, 700, 800, 0, 22);
    EXPECT_EQ(narrow.statusHeight, 66);
    EXPECT_LE(narrow.statusY + narrow.statusHeight, 800);
}

// At every size the window allows, the status line covers no button and
// keeps its designed width: in the bottom row where that fits (the design
// width among them), else on a line of its own above the row, with the
// preview and the option band ending above it and the last row still
// reached by scrolling.
TEST(NesterLayout, TheStatusLineCoversNoButtonAtAnyWidth) {
    for (int percent : {100, 150}) {
        SCOPED_TRACE(percent);
        const qknest::NesterSizes s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, percent);
        const qknest::NesterPages pages = qknest::PlaceNesterPages(s, s.px(20) - 3);
        const int lineHeight = s.px(18);
        const int designWidth = s.previewColumn - s.px(12) - s.px(262);
        bool bothWays[2] = {false, false};
        for (int h : {s.px(380), s.px(800)}) {
            // From the smallest client less a scroll bar.
            for (int w = s.px(580); w <= s.px(1400); ++w) {
                const qknest::NesterFrame f =
                    qknest::FrameNesterWindow(s, pages.optionsTop, pages.contentBottom, w, h, 0, lineHeight);
                SCOPED_TRACE(testing::Message() << w << " x " << h);
                bothWays[f.statusAbove] = true;
                for (const qknest::NesterFrame::Button& b : f.buttons) {
                    const bool apart = f.statusX + f.statusWidth <= b.x || b.x + b.width <= f.statusX ||
                                       f.statusY + f.statusHeight <= f.buttonY || f.buttonY + f.buttonHeight <= f.statusY;
                    ASSERT_TRUE(apart) << "button " << b.id;
                }
                ASSERT_GE(f.statusWidth, designWidth);
                ASSERT_GE(f.statusX, 0);
                ASSERT_LE(f.statusX + f.statusWidth, w);
                ASSERT_GE(f.statusHeight, 3 * lineHeight);
                ASSERT_LE(f.statusY + f.statusHeight, h);
                if (f.statusAbove) {
                    ASSERT_LE(f.previewBottom, f.statusY);
                    ASSERT_LE(f.bandBottom, f.statusY);
                }
                ASSERT_LE(f.previewBottom, f.buttonY);
                // Scrolled to the end, the last row ends at the band's bottom.
                if (f.maxScroll > 0) {
                    ASSERT_EQ(pages.contentBottom - f.maxScroll, f.bandBottom);
                    ASSERT_TRUE(f.scrollBarShown);
                }
            }
        }
        EXPECT_TRUE(bothWays[0] && bothWays[1]);
        const qknest::NesterFrame design =
            qknest::FrameNesterWindow(s, pages.optionsTop, pages.contentBottom, s.windowWidth, s.px(800), 0, lineHeight);
        EXPECT_FALSE(design.statusAbove);
        EXPECT_EQ(design.statusX, s.px(262));
        EXPECT_EQ(design.statusWidth, designWidth);
    }
}

TEST(NesterLayout, TheSavedSizeIsUsedWhereItIsLargeEnoughEachSideApart) {
    struct Row {
        int percent, savedW, savedH, width, height;
    };
    const Row rows[] = {
        {100, 0, 0, 1040, 788},      // fresh: the design width, the content's height
        {100, 319, 299, 1040, 788},  // too small, each
        {100, 320, 300, 320, 300},
        {100, 400, 0, 400, 788},     // the width kept, the height computed
        {150, 0, 0, 1560, 1178},  // each part scaled and rounded on its own
        {150, 700, 500, 1050, 750},
    };
    for (const Row& r : rows) {
        const qknest::NesterSizes s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, r.percent);
        const int content = qknest::PlaceNesterPages(s, s.px(20) - 3).contentBottom;
        const qknest::NesterClientSize c = qknest::OpeningClientSize(s, r.savedW, r.savedH, content);
        EXPECT_EQ(c.width, r.width) << r.percent << " " << r.savedW;
        EXPECT_EQ(c.height, r.height) << r.percent << " " << r.savedH;
    }
    // A short content opens at px(560).
    const qknest::NesterSizes s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, 100);
    EXPECT_EQ(qknest::OpeningClientSize(s, 0, 0, 300).height, 560);
    // Never smaller than the window allows, each side apart.
    const qknest::NesterClientSize raised = qknest::OpeningClientSize(s, 400, 500, 300, {700, 380});
    EXPECT_EQ(raised.width, 700);
    EXPECT_EQ(raised.height, 500);
    EXPECT_EQ(qknest::OpeningClientSize(s, 800, 300, 300, {700, 380}).height, 380);
}

TEST(NesterLayout, AWheelNotchScrollsOneRowAndSmallTurnsAddUp) {
    int remainder = 0;
    EXPECT_EQ(qknest::NesterWheelPixels(remainder, -120, 32), 32);
    EXPECT_EQ(remainder, 0);
    EXPECT_EQ(qknest::NesterWheelPixels(remainder, 120, 32), -32);
    int pixels = 0;
    for (int i = 0; i < 4; ++i) pixels += qknest::NesterWheelPixels(remainder, -30, 32);
    EXPECT_EQ(pixels, 32);
    EXPECT_EQ(remainder, 0);
}

TEST(NesterLayout, LabelColumnWidensForLongCaptionsButLeavesTheChoicesRoom) {
    qknest::NesterSizes s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, 100);
    qknest::FitLabelColumn(s, 150, 100);
    EXPECT_EQ(s.labelColumn, 204);
    qknest::FitLabelColumn(s, 240, 100);
    EXPECT_EQ(s.labelColumn, 248);
    EXPECT_EQ(s.fieldX, s.paneX + 248);
    EXPECT_EQ(s.comboWidth, 428 - 248);
    // The widest item (150 + 32 for the arrow) bounds it.
    s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, 100);
    qknest::FitLabelColumn(s, 400, 150);
    EXPECT_EQ(s.comboWidth, 182);
}

// Captions that fit keep the design; wider ones widen their tab, button or
// the pane (no further than leaves the preview a quarter of the widest
// client the screen gives, the small font's captions taking over past
// that), and the bottom row and the status line move on for a wider button.
TEST(NesterLayout, SizesFitTheCaptionsAndKeepTheDesignWhereTheyFit) {
    const qknest::NesterSizes design = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, 150);
    qknest::NesterSizes s = design;
    qknest::NesterWidest fits;
    fits.label = 100;
    fits.item = 100;
    fits.check = 300;
    fits.tab = 100;
    for (int& b : fits.buttons) b = 60;
    qknest::FitNesterSizes(s, fits);
    EXPECT_EQ(s.paneWidth, design.paneWidth);
    EXPECT_EQ(s.labelColumn, design.labelColumn);
    EXPECT_EQ(s.tabWidth, design.tabWidth);
    EXPECT_EQ(std::vector<int>(s.buttonWidth, s.buttonWidth + 5), std::vector<int>(design.buttonWidth, design.buttonWidth + 5));

    qknest::NesterWidest wide = fits;
    wide.item = 500;
    wide.label = 330;
    wide.tab = 170;
    wide.buttons[0] = 265;
    wide.buttons[3] = 154;
    qknest::FitNesterSizes(s, wide);
    EXPECT_EQ(s.tabWidth, 170 + s.px(12));
    EXPECT_EQ(s.labelColumn, 330 + s.px(8));
    EXPECT_EQ(s.comboWidth, 500 + s.px(32));
    EXPECT_EQ(s.paneWidth, s.labelColumn + s.comboWidth + 2 * s.margin);
    EXPECT_EQ(s.previewColumn + s.paneWidth, s.windowWidth);
    const qknest::NesterFrame f = qknest::FrameNesterWindow(s, 50, 700, s.windowWidth, s.px(800), 0, 30);
    EXPECT_EQ(f.buttons[0].width, 265 + s.px(12));
    EXPECT_EQ(f.buttons[1].x, f.buttons[0].x + f.buttons[0].width + s.px(8));
    EXPECT_EQ(f.buttons[4].x + f.buttons[4].width, s.windowWidth - s.margin - s.px(8));
    EXPECT_EQ(f.buttons[3].x + f.buttons[3].width + s.px(6), f.buttons[4].x);
    EXPECT_EQ(f.buttons[2].x + f.buttons[2].width + s.px(6), f.buttons[3].x);
    // The narrower preview leaves the bottom row too little: the status line goes above it.
    EXPECT_TRUE(f.statusAbove);

    // Bounded by a client of 1247: the pane leaves a quarter up to its controls.
    wide.check = 5000;
    wide.checkSmall = 700;
    wide.labelSmall = 280;
    qknest::NesterSizes bounded = design;
    qknest::FitNesterSizes(bounded, wide, 1247);
    EXPECT_EQ(bounded.paneWidth, 1247 * 3 / 4 + bounded.margin);
    EXPECT_EQ(4 * (1247 - bounded.paneWidth + bounded.margin) >= 1247, true);
    // What even the small font cannot hold there widens it.
    wide.checkSmall = 1000;
    bounded = design;
    qknest::FitNesterSizes(bounded, wide, 1247);
    EXPECT_EQ(bounded.contentWidth, 1000 + bounded.px(24));
    // Captions that fit are not bounded by the screen.
    bounded = design;
    qknest::FitNesterSizes(bounded, fits, 700);
    EXPECT_EQ(bounded.paneWidth, design.paneWidth);
}

// From the smallest client up, at each scale and for captions that fit, wide
// buttons and a pane bounded by the screen: the bottom row's buttons keep
// their order and px(6) between them, every control lies inside the client,
// and the pane's controls leave the preview a quarter of it. Captions that
// fit keep the designed smallest size.
TEST(NesterLayout, FromTheSmallestSizeUpTheControlsStayApartAndThePreviewKeepsAQuarter) {
    struct Case {
        const char* what;
        int percent;
        qknest::NesterWidest widest;
        int widestClient;
    };
    const qknest::NesterWidest fits{100, 100, 300, 40, {60, 20, 40, 30, 30}};
    const qknest::NesterWidest buttons{365, 387, 620, 129, {311, 77, 121, 136, 125}, 310, 527};
    const qknest::NesterWidest pane{451, 443, 723, 135, {320, 81, 92, 112, 69}, 383, 615};
    const qknest::NesterWidest longest{395, 400, 904, 144, {268, 93, 92, 126, 94}, 336, 768};
    const Case cases[] = {{"fits", 100, fits, 1247},          {"fits", 150, fits, 1247},
                          {"buttons", 150, buttons, 1247},    {"pane", 150, pane, 1247},
                          {"longest check", 150, longest, 1247}, {"unbounded", 150, longest, 0}};
    constexpr int kScrollBar = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << c.percent);
        qknest::NesterSizes s = qknest::ScaleNesterMetrics(qknest::NesterMetrics{}, c.percent);
        qknest::FitNesterSizes(s, c.widest, c.widestClient);
        const qknest::NesterPages pages = qknest::PlaceNesterPages(s, s.px(20) - 3);
        const int lineHeight = s.px(18);
        const qknest::NesterClientSize smallest =
            qknest::NesterSmallestClient(s, pages.optionsTop, pages.contentBottom, kScrollBar, lineHeight);
        if (c.widest.check == fits.check) {
            EXPECT_EQ(smallest.width, s.px(620));
        }
        EXPECT_EQ(smallest.height, s.px(380));
        if (c.widestClient) {
            EXPECT_LE(smallest.width, c.widestClient + kScrollBar);
        }
        for (int h : {smallest.height, s.px(900)}) {
            // The smallest client less the scroll bar that a short one shows.
            for (int w = smallest.width - kScrollBar; w <= smallest.width + s.px(500); ++w) {
                SCOPED_TRACE(testing::Message() << w << " x " << h);
                const qknest::NesterFrame f =
                    qknest::FrameNesterWindow(s, pages.optionsTop, pages.contentBottom, w, h, 0, lineHeight);
                ASSERT_GE(f.buttons[0].x, 0);
                for (int i = 0; i + 1 < 5; ++i)
                    ASSERT_GE(f.buttons[i + 1].x, f.buttons[i].x + f.buttons[i].width + s.px(6)) << i;
                ASSERT_LE(f.buttons[4].x + f.buttons[4].width, w);
                ASSERT_LE(f.tabX[1] + s.tabWidth, w);
                // The pane starts at its first tab, as at its controls.
                ASSERT_EQ(f.tabX[0], s.paneX + f.shift);
                ASSERT_GE(4 * f.tabX[0], w);
                for (const qknest::NesterPlaced& p : pages.pieces) {
                    ASSERT_GE(p.x + f.shift, f.tabX[0]);
                    ASSERT_LE(p.x + f.shift + p.width, w) << p.row->id;
                }
            }
        }
    }
}

}  // namespace
