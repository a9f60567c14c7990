// The arithmetic of the host windows: the scale from the message font, px(),
// the length captions in every unit and in Arabic, and where a window goes
// on its work area.
#include "host/framework/ui_metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "host/framework/translation.h"
#include "tests/support/framework_scopes.h"

namespace qkfw {
// Tests the host window arithmetic as pure functions, and also through the process-wide settings
// those functions read. UiScaleFromFontHeight yields a percent; ScaleScope installs it so that
// px() can be compared with ScalePixels. LanguageScope picks the row language that
// FormatLengthWithUnit and TranslateText use, while Cell reads the raw table cell unmarked.
// PlaceOnWorkArea is checked three ways: against hand-traced cases, on degenerate or extreme
// rectangles, and against bounds on random inputs. The PrintTo overload lets gtest show a failed
// placement as "(x, y, w x h)".
void PrintTo(const UiPlacement& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ", " << p.width << " x " << p.height << ")";
}
}  // namespace qkfw

namespace {

using namespace qkfw;

using qktest::LanguageScope;
using qktest::ScaleScope;

// ---- scale and px -----------------------------------------------------------

TEST(UiScale, MessageFontHeightGivesTheScaleAndPxFollowsIt) {
    // fontHeight goes in; percent, px(20) and px(16) are the expected results. The rows fit five
    // times the height with a floor of 100. For example, 21 gives 105, and then px(16) = (1680 +
    // 50) / 100 = 17.
    struct Case {
        int fontHeight;
        int percent;
        int px20;
        int px16;
    };
    const Case cases[] = {
        {-4, 100, 20, 16},  // unreadable metrics count as height 0
        {0, 100, 20, 16},   {16, 100, 20, 16}, {20, 100, 20, 16}, {21, 105, 21, 17},
        {24, 120, 24, 19},  {25, 125, 25, 20}, {30, 150, 30, 24}, {40, 200, 40, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontHeight);
        const int percent = UiScaleFromFontHeight(c.fontHeight);
        EXPECT_EQ(percent, c.percent);
        // px() reads the current scale rather than taking a percent, so the percent just derived
        // is installed before px is checked.
        ScaleScope scale(percent);
        EXPECT_EQ(px(20), c.px20);
        EXPECT_EQ(px(16), c.px16);
    }
}

// Every row fits (v * percent + 50) / 100 with C++ integer division. For example, 1 at 150 gives
// 200 / 100 = 2. On the negative side, -3 at 110 gives -280 / 100 = -2, and -20 at 150 gives -2950
// / 100 = -29.
TEST(UiScale, PxRoundsHalvesUpAndTruncatesTowardZero) {
    struct Case {
        int v;
        int percent;
        int expected;
    };
    const Case cases[] = {
        {0, 150, 0},     {1, 150, 2},     {3, 125, 4},     {5, 110, 6},    {7, 110, 8},
        {22, 125, 28},   {1040, 125, 1300}, {460, 150, 690}, {17, 105, 18},
        // Below zero the division truncates toward zero, not down.
        {-1, 150, -1},   {-3, 110, -2},   {-2, 125, -2},   {-20, 150, -29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.v) + " at " + std::to_string(c.percent));
        EXPECT_EQ(ScalePixels(c.v, c.percent), c.expected);
        ScaleScope scale(c.percent);
        EXPECT_EQ(px(c.v), c.expected);
    }
}

TEST(UiScale, HundredPercentKeepsSizesAndNothingOverflows) {
    for (int v = 0; v <= 3000; ++v) ASSERT_EQ(ScalePixels(v, 100), v) << v;
    // The +50 moves negative sizes toward zero even at 100.
    EXPECT_EQ(ScalePixels(-1, 100), 0);
    // -700 + 50 = -650, and dividing by 100 truncates to -6.
    EXPECT_EQ(ScalePixels(-7, 100), -6);
    EXPECT_EQ(ScalePixels(INT_MAX, 100), INT_MAX);
    // INT_MAX times 2 cannot fit in an int, so the result saturates at INT_MAX instead of
    // wrapping; INT_MIN saturates the same way below.
    EXPECT_EQ(ScalePixels(INT_MAX, 200), INT_MAX);
    EXPECT_EQ(ScalePixels(INT_MIN, 200), INT_MIN);
    // 16777216 * 150 is 2516582400, which is past INT_MAX, so the product must be formed wider
    // than int for the exact result 25165824 to come out.
    EXPECT_EQ(ScalePixels(1 << 24, 150), 3 << 23);
    EXPECT_EQ(UiScaleFromFontHeight(INT_MAX), INT_MAX);
    // Huge heights saturate the same way, and any height below the threshold, even INT_MIN, still
    // yields the 100 floor.
    EXPECT_EQ(UiScaleFromFontHeight(INT_MIN), 100);
}

// ---- length captions --------------------------------------------------------

const wchar_t* Cell(const wchar_t* key, int language) {
    // A key missing from the table yields a readable marker in the failure output instead of a
    // null pointer that would be passed to a wide-string comparison.
    const TranslationRow* row = FindTranslationRow(key);
    return row ? row->text[language] : L"<no row>";
}

// Unit types 0 to 3 map to mm, cm, m and in, and every other value, including negatives, falls
// back to mm. A null or empty label still keeps the space before the parenthesis.
TEST(LengthCaption, EachUnitTypeGetsItsSuffixAndUnknownTypesMillimetres) {
    struct Case {
        int unit;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {0, L"Gap (mm)"}, {1, L"Gap (cm)"}, {2, L"Gap (m)"}, {3, L"Gap (in)"},
        {4, L"Gap (mm)"}, {-1, L"Gap (mm)"}, {INT_MIN, L"Gap (mm)"},
    };
    LanguageScope english(kLanguageEnglish);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(FormatLengthWithUnit(L"Gap", c.unit), c.expected);
    }
    EXPECT_EQ(FormatLengthWithUnit(nullptr, 1), L" (cm)");
    EXPECT_EQ(FormatLengthWithUnit(L"", 0), L" (mm)");
}

TEST(LengthCaption, SuffixComesFromTheTableInTheCurrentLanguage) {
    // The German column index is written as a literal here. The second expectation pins that
    // column's "in" cell to "Zoll".
    const int german = 3;
    LanguageScope scope(german);
    EXPECT_EQ(FormatLengthWithUnit(L"Abstand", 3), std::wstring(L"Abstand (") + Cell(L"in", german) + L")");
    EXPECT_EQ(FormatLengthWithUnit(L"Abstand", 3), L"Abstand (Zoll)");
}

TEST(LengthCaption, ArabicCaptionIsMarkedAroundTheAlreadyMarkedSuffix) {
    LanguageScope arabic(kLanguageArabic);
    const std::wstring rle(1, kRightToLeftEmbedding);
    const std::wstring pdf(1, kPopDirectionalFormatting);
    // TranslateText hands out Arabic text already wrapped in an RLE/PDF pair, so the label is
    // built that way to match real callers.
    const std::wstring label = rle + Cell(L"Gap", kLanguageArabic) + pdf;  // as the lookup hands it out
    const std::wstring suffix = rle + Cell(L"cm", kLanguageArabic) + pdf;
    ASSERT_EQ(TranslateText(L"cm"), suffix);
    // The whole caption gains exactly one outer pair, while the suffix keeps the inner pair it got
    // from the lookup.
    EXPECT_EQ(FormatLengthWithUnit(label.c_str(), 1), rle + label + L" (" + suffix + L")" + pdf);
    // Marked once more, not twice: exactly one extra pair around the whole.
    const std::wstring plain = FormatLengthWithUnit(L"x", 0);
    EXPECT_EQ(plain, rle + L"x (" + rle + Cell(L"mm", kLanguageArabic) + pdf + L")" + pdf);
}

// ---- placement --------------------------------------------------------------

TEST(WindowPlacement, CasesOnOneWorkArea) {
    // The work area is 1280 x 984, so an oversized window is cut to 1272 x 976. Centring puts it
    // at 4 from the left, (1280 - 1272) / 2, and at 2 from the top, (984 - 976) / 3.
    const UiRect work{0, 0, 1280, 984};
    const UiRect wholeWork = work;
    // Centring over this owner gives x = -600 + (500 - 300) / 2 = -500, which is clamped to 0. The
    // y value, 100 + 200 / 3 = 166, fits and stays.
    const UiRect offLeft{-600, 100, -100, 500};
    // Centring over this owner gives 1150 and 900, which are pulled back to 1280 - 300 = 980 and
    // 984 - 200 = 784.
    const UiRect pastBottomRight{1100, 850, 1500, 1200};
    // This owner is narrower and shorter than the windows placed over it, so the centring offsets
    // come out negative and truncate toward zero.
    const UiRect narrow{300, 300, 500, 400};
    struct Case {
        const char* name;
        int outerW, outerH, savedX, savedY;
        const UiRect* owner;
        UiPlacement expected;
    };
    const Case cases[] = {
        // Shrunk to the work area less 8 and then centred like any window:
        // 4 from the left, a third of the 8 spare pixels from the top.
        {"oversized, no owner", 3000, 2000, kNoSavedPosition, kNoSavedPosition, nullptr, {4, 2, 1272, 976}},
        {"oversized over an owner as large as the work area", 3000, 2000, kNoSavedPosition, kNoSavedPosition,
         &wholeWork, {4, 2, 1272, 976}},
        {"oversized at a saved point", 3000, 2000, 500, 500, nullptr, {8, 8, 1272, 976}},
        {"centred over the work area", 800, 600, kNoSavedPosition, kNoSavedPosition, nullptr, {240, 128, 800, 600}},
        {"owner at negative x", 300, 200, kNoSavedPosition, kNoSavedPosition, &offLeft, {0, 166, 300, 200}},
        {"owner past the bottom right", 300, 200, kNoSavedPosition, kNoSavedPosition, &pastBottomRight,
         {980, 784, 300, 200}},
        {"owner narrower than the window", 301, 131, kNoSavedPosition, kNoSavedPosition, &narrow,
         {250, 290, 301, 131}},  // -101 / 2 = -50 and -31 / 3 = -10, toward zero
        {"saved point inside", 300, 200, 100, 50, &offLeft, {100, 50, 300, 200}},
        {"saved point far top left", 300, 200, -30000, -30000, nullptr, {0, 0, 300, 200}},
        {"saved point far bottom right", 300, 200, 30000, 30000, nullptr, {980, 784, 300, 200}},
        {"only x saved is no saved point", 300, 200, 100, kNoSavedPosition, &narrow, {250, 267, 300, 200}},
        {"only y saved is no saved point", 300, 200, kNoSavedPosition, 100, nullptr, {490, 261, 300, 200}},
        {"negative sizes count as 0", -50, -1, 10, 20, nullptr, {10, 20, 0, 0}},
        {"extreme saved point", INT_MAX, INT_MAX, INT_MAX, INT_MAX, nullptr, {8, 8, 1272, 976}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceOnWorkArea(work, c.outerW, c.outerH, c.savedX, c.savedY, c.owner), c.expected);
    }
}

// Centring on this area gives x = -1920 + (1920 - 800) / 2 = -1360 and y = (1080 - 600) / 3 = 160.
// A saved x of 100 would put the right edge at 900, past 0, so it is pulled back to -800.
TEST(WindowPlacement, WorkAreaOfASecondMonitorAndDegenerateAreas) {
    const UiRect left{-1920, 0, 0, 1080};
    EXPECT_EQ(PlaceOnWorkArea(left, 800, 600, kNoSavedPosition, kNoSavedPosition, nullptr),
              (UiPlacement{-1360, 160, 800, 600}));
    EXPECT_EQ(PlaceOnWorkArea(left, 800, 600, 100, 100, nullptr), (UiPlacement{-800, 100, 800, 600}));

    const UiRect empty{0, 0, 0, 0};
    EXPECT_EQ(PlaceOnWorkArea(empty, 100, 100, kNoSavedPosition, kNoSavedPosition, nullptr), (UiPlacement{0, 0, 0, 0}));
    const UiRect inverted{100, 100, 50, 50};
    // The inverted area's width and height come out negative, so the size is 0 x 0, and the saved
    // point is pulled to the area's left and top.
    EXPECT_EQ(PlaceOnWorkArea(inverted, 100, 100, 500, 500, nullptr), (UiPlacement{100, 100, 0, 0}));
    const UiRect huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    const UiPlacement p = PlaceOnWorkArea(huge, INT_MAX, INT_MAX, kNoSavedPosition, kNoSavedPosition, &huge);
    EXPECT_EQ(p.width, INT_MAX);
    EXPECT_EQ(p.height, INT_MAX);
    // Computed wide: (2^32 - 1 - (2^31 - 1)) / 2 past the left, no wrap.
    EXPECT_EQ(p.x, INT_MIN + (1 << 30));
    // Vertically the same wide span of 2^31 is divided by 3 and truncated, giving 715827882.
    EXPECT_EQ(p.y, INT_MIN + 715827882);
}

// The result always lies in the work area, and a position that already
// fits stays where the saved point or the centring put it.
TEST(WindowPlacement, ResultStaysInsideTheWorkAreaAndFittingPositionsStay) {
    // The fixed seed makes every run identical, so the iteration index streamed with each
    // assertion identifies the failing input.
    std::mt19937 rng(20240611);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int i = 0; i < 20000; ++i) {
        const UiRect work{uniform(-3000, 3000), uniform(-3000, 3000), 0, 0};
        // Widths and heights can be 0, so degenerate areas narrower than the 8-pixel margin are
        // part of the random inputs.
        const UiRect area{work.left, work.top, work.left + uniform(0, 4000), work.top + uniform(0, 3000)};
        const int outerW = uniform(-10, 5000);
        const int outerH = uniform(-10, 5000);
        const bool saved = uniform(0, 1) == 1;
        const int sx = saved ? uniform(-8000, 8000) : kNoSavedPosition;
        const int sy = saved ? uniform(-8000, 8000) : kNoSavedPosition;
        const int ox = uniform(-8000, 8000);
        const int oy = uniform(-8000, 8000);
        const UiRect owner{ox, oy, ox + uniform(0, 3000), oy + uniform(0, 3000)};
        const bool withOwner = uniform(0, 1) == 1;
        const UiPlacement p = PlaceOnWorkArea(area, outerW, outerH, sx, sy, withOwner ? &owner : nullptr);

        const int areaW = area.right - area.left;
        const int areaH = area.bottom - area.top;
        // The size rule, checked on every iteration, is the outer size capped at the area less 8
        // and never below 0.
        ASSERT_EQ(p.width, std::max(0, std::min(areaW - 8, outerW))) << i;
        ASSERT_EQ(p.height, std::max(0, std::min(areaH - 8, outerH))) << i;
        ASSERT_GE(p.x, area.left) << i;
        ASSERT_GE(p.y, area.top) << i;
        ASSERT_LE(p.x + p.width, std::max(area.right, area.left + p.width)) << i;
        ASSERT_LE(p.y + p.height, std::max(area.bottom, area.top + p.height)) << i;

        const UiRect& over = withOwner ? owner : area;
        // The expected positions are worked out in 64 bits, so adding the width cannot overflow.
        // Division truncates just as in the hand-traced cases.
        const std::int64_t wantX = saved ? sx : over.left + ((over.right - over.left) - p.width) / 2;
        const std::int64_t wantY = saved ? sy : over.top + ((over.bottom - over.top) - p.height) / 3;
        // A wanted position is required to be kept only when it fits wholly inside the area.
        // Otherwise clamping may move it, and only the bounds above apply.
        if (wantX >= area.left && wantX + p.width <= area.right) {
            ASSERT_EQ(p.x, wantX) << i;
        }
        if (wantY >= area.top && wantY + p.height <= area.bottom) {
            ASSERT_EQ(p.y, wantY) << i;
        }
    }
}

}  // namespace
