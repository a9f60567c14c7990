// The tool panels' numbers and scrolling, platform-free.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <optional>

#include "host/framework/panel_metrics.h"

namespace {

// The leading number is taken after leading blanks, with a point or a comma as the decimal mark.
// Text after it is ignored, so "1e" gives 1 and "3.2.1" gives 3.2; non-finite or overflowing
// results give no value.
TEST(PanelMetrics, NumberBoxesTakeTheLeadingNumberWithPointOrComma) {
    struct Case {
        const wchar_t* text;
        std::optional<double> value;
    } cases[] = {
        {L"2,5", 2.5},        {L"2.5", 2.5},      {L"  -0,75mm", -0.75}, {L"10", 10.0},   {L",5", 0.5},
        {L"1e2", 100.0},      {L"1e", 1.0},       {L"3.2.1", 3.2},       {L"+7", 7.0},    {L"0", 0.0},
        {L"", std::nullopt},  {L"abc", std::nullopt}, {L"-", std::nullopt}, {L".", std::nullopt},
        {L"inf", std::nullopt}, {L"nan", std::nullopt}, {L"1e999", std::nullopt},
        {L"0.1234567890123456789012345678901234567890123", 0.12345678901234568},
    };
    for (const Case& c : cases) {
        const std::optional<double> v = qkfw::ParseFieldNumber(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value) << c.text;
        }
    }
    EXPECT_EQ(qkfw::ParseFieldInteger(L" 12abc"), 12);
    EXPECT_EQ(qkfw::ParseFieldInteger(L"-3"), -3);
    EXPECT_EQ(qkfw::ParseFieldInteger(L"x1"), std::nullopt);
    // Integers that overflow clamp to LLONG_MAX. TruncateToInt drops the fraction toward zero,
    // clamps at INT_MAX and maps NaN to 0.
    EXPECT_EQ(qkfw::ParseFieldInteger(L"99999999999999999999999"), LLONG_MAX);
    EXPECT_EQ(qkfw::TruncateToInt(0.5), 0);
    EXPECT_EQ(qkfw::TruncateToInt(-2.9), -2);
    EXPECT_EQ(qkfw::TruncateToInt(1e30), INT_MAX);
    EXPECT_EQ(qkfw::TruncateToInt(std::nan("")), 0);
}

TEST(PanelMetrics, WheelNotchesAndPartialDeltasScrollFortyPixelsPerNotch) {
    // A downward notch of -120 scrolls 40 pixels. Three deltas of -40 give 13, 13 and 14, with the
    // remainder carrying the leftover so the three sum to one notch's 40.
    qkfw::WheelStep s = qkfw::PanelWheelStep(0, -120);
    EXPECT_EQ(s.move, 40);
    EXPECT_EQ(s.remainder, 0);
    int remainder = 0;
    int steps[3];
    for (int& m : steps) {
        s = qkfw::PanelWheelStep(remainder, -40);
        m = s.move;
        remainder = s.remainder;
    }
    EXPECT_EQ(steps[0], 13);
    EXPECT_EQ(steps[1], 13);
    EXPECT_EQ(steps[2], 14);
    // The scroll range ends at content minus view, 474 - 300 = 174. Content shorter than the view
    // pins the scroll at 0.
    EXPECT_EQ(qkfw::ClampPanelScroll(-5, 474, 300), 0);
    EXPECT_EQ(qkfw::ClampPanelScroll(500, 474, 300), 174);
    EXPECT_EQ(qkfw::ClampPanelScroll(50, 474, 600), 0);
    int x = 0, y = 0;
    // With the owner's right edge at 1100, the panel lands at x 740 and y 140, which is 90 below
    // the owner's top. A 300-wide owner gives x 140.
    qkfw::PanelBesideOwner({100, 50, 1100, 850}, 300, 90, x, y);
    EXPECT_EQ(x, 740);
    EXPECT_EQ(y, 140);
    qkfw::PanelBesideOwner({100, 50, 400, 850}, 300, 90, x, y);
    EXPECT_EQ(x, 140);
}

}  // namespace
