// The platform-free half of the tool panels' kit (Random Circles,
// Rhinestones, Path Clinic): reading the numbers people type into the
// panels' boxes, the scrolling arithmetic and where a panel goes beside the
// program's window. The Win32 half is win/panel_kit.h.
#pragma once

#include <optional>
#include <string_view>

#include "host/framework/ui_metrics.h"

namespace qkfw {

// ---- number fields ---------------------------------------------------------

// The number a box's text starts with: leading blanks, an optional sign,
// digits with '.' or ',' as the decimal separator (most of the panels'
// languages write "2,5"), an optional exponent; whatever follows is ignored.
// Never depends on the locale. Empty when the text starts with no digit or
// the number is not finite ("inf", "1e999").
std::optional<double> ParseFieldNumber(std::wstring_view text) noexcept;

// The whole number a stored text starts with: leading blanks, an optional
// sign, decimal digits; saturated to the range of long long. Empty when
// there is no digit.
std::optional<long long> ParseFieldInteger(std::wstring_view text) noexcept;

// A finite double truncated toward zero and clamped into int; 0 for NaN.
int TruncateToInt(double value) noexcept;

// ---- scrolling ---------------------------------------------------------------

// Lines a scroll-bar arrow moves, and the content a wheel notch (120) moves.
inline constexpr int kPanelScrollLine = 20;
inline constexpr int kPanelWheelPixels = 40;

// One wheel message: r = remainder - delta x 40; the offset moves by r / 120
// and r % 120 is kept (both truncating toward zero), so a notch towards the
// user (delta -120) moves the content 40 pixels and partial deltas add up.
struct WheelStep {
    int move = 0;
    int remainder = 0;
};
WheelStep PanelWheelStep(int remainder, int wheelDelta) noexcept;

// The offset kept within 0 .. max(content - client, 0).
int ClampPanelScroll(int offset, int contentHeight, int clientHeight) noexcept;

// ---- placement ---------------------------------------------------------------

// A panel of the given outer width beside the program's window: its right
// edge 60 pixels inside the owner's (owner's left + 40 when that would lie
// left of the owner), dy below the owner's top.
void PanelBesideOwner(const UiRect& owner, int width, int dy, int& x, int& y) noexcept;

}  // namespace qkfw
