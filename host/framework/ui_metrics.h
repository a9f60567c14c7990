// The arithmetic of the host's own windows, apart from Win32: the UI scale
// and px(), the length captions of the nester and where a window goes on its
// monitor's work area. The Win32 half (fonts, labels, buttons, moving the
// window) is in win/ui_kit.h.
#pragma once

#include <climits>
#include <string>

namespace qkfw {

// The scale of every pixel size of the shell's and the nesting tool's
// windows, in percent; 100 until ComputeUiScale runs. UI thread only.
extern int UiScalePercent;

// A design size v at the given scale: (percent x v + 50) / 100, divided as
// C++ divides ints (toward zero), computed wide and clamped to int.
int ScalePixels(int v, int percent) noexcept;

// A design size at the current UiScalePercent.
inline int px(int v) noexcept { return ScalePixels(v, UiScalePercent); }

// The scale for a message font whose text height is tmHeight pixels:
// 100 up to 20 pixels (and for heights that could not be read, 0 or less),
// else (tmHeight x 100 + 10) / 20, i.e. 5 x tmHeight.
int UiScaleFromFontHeight(int tmHeight) noexcept;

// Length units of the nester's length fields.
enum LengthUnit : int { kUnitMillimetre = 0, kUnitCentimetre = 1, kUnitMetre = 2, kUnitInch = 3 };

// label + " (" + translated unit + ")"; an unknown unit type counts as
// millimetres. In Arabic the whole caption is marked once more, so the
// already marked unit ends up nested inside the caption's marks. A null
// label counts as "".
std::wstring FormatLengthWithUnit(const wchar_t* label, int unitType);

// ---- placement on a work area ---------------------------------------------

// Neither coordinate of a saved position may be this, or there is none.
inline constexpr int kNoSavedPosition = INT_MIN;

struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const UiRect&, const UiRect&) = default;
};

struct UiPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const UiPlacement&, const UiPlacement&) = default;
};

// A window of the given outer size centred horizontally across a rectangle
// with its top a third of the free height down (divisions truncate toward
// zero); the size as given. Computed wide and clamped to int.
UiPlacement CentreOver(const UiRect& over, int outerWidth, int outerHeight) noexcept;

// Where a window of the given outer size goes on a work area: no larger
// than the work area less 8 pixels each way; at the saved point when there
// is one, else centred horizontally and at a third of the height over the
// owner's rectangle (over the work area when owner is null); then clamped
// into the work area, its left and top edges winning over the right and
// bottom. A size below 0 counts as 0; sums are computed wide and clamped to
// int, so no input overflows.
UiPlacement PlaceOnWorkArea(const UiRect& work, int outerWidth, int outerHeight, int savedX,
                            int savedY, const UiRect* owner) noexcept;

}  // namespace qkfw
