// bar.ini's text: the keys searched wherever they stand, numbers read with
// overflow refused, and the 40-pixel rule that keeps the bar within reach.
#include <gtest/gtest.h>

#include <string>

#include "host/nesting/bar_position.h"

namespace {

using qknest::BarPoint;
using qknest::BarPointOnScreen;
using qknest::ParseBarPosition;

TEST(BarPosition, TextRules) {
    struct Row {
        std::string text;
        bool found;
        int x, y;
    } rows[] = {
        {"x=120\r\ny=-30\r\n", true, 120, -30},
        {"x=300 y=200", true, 300, 200},           // one line
        {"y=220\r\nx=310\r\n", true, 310, 220},    // y first
        {"x= +15\r\ny=\t-7", true, 15, -7},        // blanks and signs as strtol reads them
        {"x=12px\r\ny=3", true, 12, 3},            // the number ends where the digits do
        {"x=2147483647\r\ny=-2147483648", true, 2147483647, -2147483647 - 1},
        {"x=2147483648\r\ny=0", false, 0, 0},      // past an int
        {"x=99999999999999999999\r\ny=0", false, 0, 0},
        {"x=0\r\ny=-2147483649", false, 0, 0},
        {"x=abc\r\ny=10", false, 0, 0},            // no digits
        {"x=10\r\n", false, 0, 0},                 // no y
        {"", false, 0, 0},
        {std::string("x=5\0y=6", 7), false, 0, 0},  // the text ends at a NUL
        {std::string(250, ' ') + "x=1 y=2", false, 0, 0},  // beyond what is read
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const auto p = ParseBarPosition(r.text);
        ASSERT_EQ(p.has_value(), r.found);
        if (p) {
            EXPECT_EQ(p->x, r.x);
            EXPECT_EQ(p->y, r.y);
        }
    }
    // What is written reads back.
    const std::string written = qknest::FormatBarPosition({-30, 1234});
    EXPECT_EQ(written, "x=-30\r\ny=1234\r\n");
    const auto back = ParseBarPosition(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, -30);
    EXPECT_EQ(back->y, 1234);
}

TEST(BarPosition, KeptWithinReachOfTheVirtualScreen) {
    struct Row {
        BarPoint p;
        bool used;
    } rows[] = {
        {{-30, -30}, true},   {{-40, -40}, true},   {{-41, 0}, false},   {{0, -41}, false},
        {{1880, 1040}, true}, {{1881, 0}, false},   {{0, 1041}, false},
    };
    for (const Row& r : rows) EXPECT_EQ(BarPointOnScreen(r.p, 0, 0, 1920, 1080), r.used) << r.p.x << "," << r.p.y;
    // A screen left of the primary one, and sums that would overflow an int.
    EXPECT_TRUE(BarPointOnScreen({-1900, 10}, -1920, 0, 3840, 1080));
    EXPECT_TRUE(BarPointOnScreen({2147483647, 0}, 2147483600, 0, 2147483647, 100));
    EXPECT_TRUE(BarPointOnScreen({-2147483647 - 1, 0}, -2147483640, 0, 100, 100));
}

}  // namespace
