// The nesting bar's remembered place: the text of bar.ini ("x=..." and
// "y=..." in screen pixels, keys searched wherever they stand) and the rule
// that keeps a saved point within reach on the virtual screen.
// Platform-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qknest {

struct BarPoint {
    int x = 0;
    int y = 0;
};

// At most this much of the file is read.
inline constexpr std::size_t kBarFileReadLimit = 255;

// The numbers after the first "x=" and the first "y=", each read as the C
// library's strtol reads a decimal number (leading blanks, a sign, digits);
// nothing when a key is missing, has no digits or its number does not fit
// an int.
std::optional<BarPoint> ParseBarPosition(std::string_view text);

// Whether a saved point may be used on a virtual screen with this left,
// top, width and height: up to 40 pixels off its left and top edges, and
// with at least 40 pixels left before its right and bottom edges.
bool BarPointOnScreen(BarPoint p, int left, int top, int width, int height) noexcept;

// "x=<x>\r\ny=<y>\r\n".
std::string FormatBarPosition(BarPoint p);

}  // namespace qknest
