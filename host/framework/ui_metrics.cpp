/*
 * Scales pixel sizes by a percent, derives that percent from a font height, builds a label with a
 * translated unit suffix, and places windows on a work area. Arithmetic runs in 64 bits and is
 * clamped back to int, so extreme inputs saturate instead of wrapping. PlaceOnWorkArea shrinks the
 * window to fit, takes a saved position or CentreOver, then pushes the window back inside.
 */
#include "host/framework/ui_metrics.h"

#include <algorithm>
#include <cstdint>

#include "host/framework/translation.h"

namespace qkfw {

int UiScalePercent = 100;

namespace {

int ClampToInt(std::int64_t v) noexcept {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
}

}  // namespace

// Rounds halves up for positive values: 150% of 7 gives (1050 + 50) / 100 = 11.
int ScalePixels(int v, int percent) noexcept {
    // 64-bit, so a large size at a large scale cannot overflow.
    return ClampToInt((static_cast<std::int64_t>(percent) * v + 50) / 100);
}

// A height of 20 or less means 100%. Above that the percent is the height times 5, rounded: 25
// gives (2500 + 10) / 20 = 125.
int UiScaleFromFontHeight(int tmHeight) noexcept {
    if (tmHeight <= 20) return 100;
    return ClampToInt((static_cast<std::int64_t>(tmHeight) * 100 + 10) / 20);
}

std::wstring FormatLengthWithUnit(const wchar_t* label, int unitType) {
    const wchar_t* suffix = nullptr;
    switch (unitType) {
    case kUnitCentimetre: suffix = TranslateText(L"cm"); break;
    case kUnitMetre: suffix = TranslateText(L"m"); break;
    case kUnitInch: suffix = TranslateText(L"in"); break;
    default: suffix = TranslateText(L"mm"); break;
    }
    std::wstring text = label ? label : L"";
    text += L" (";
    text += suffix;
    text += L")";
    // In Arabic the whole label, suffix included, is wrapped in right-to-left marks.
    if (CurrentLanguageIndex == kLanguageArabic) return ApplyRightToLeftMarks(text.c_str());
    return text;
}

// The vertical offset takes a third of the spare height rather than half, so the window sits above
// centre.
UiPlacement CentreOver(const UiRect& over, int outerWidth, int outerHeight) noexcept {
    const std::int64_t overW = static_cast<std::int64_t>(over.right) - over.left;
    const std::int64_t overH = static_cast<std::int64_t>(over.bottom) - over.top;
    // C++ division truncates toward zero, as the layouts expect.
    return {ClampToInt(over.left + (overW - outerWidth) / 2), ClampToInt(over.top + (overH - outerHeight) / 3),
            outerWidth, outerHeight};
}

UiPlacement PlaceOnWorkArea(const UiRect& work, int outerWidth, int outerHeight, int savedX,
                            int savedY, const UiRect* owner) noexcept {
    const std::int64_t workW = static_cast<std::int64_t>(work.right) - work.left;
    const std::int64_t workH = static_cast<std::int64_t>(work.bottom) - work.top;
    // Leaves 8 pixels of margin: a window 1000 wide on a work area 900 wide becomes 892 wide.
    const std::int64_t w = std::max<std::int64_t>(0, std::min<std::int64_t>(workW - 8, outerWidth));
    const std::int64_t h = std::max<std::int64_t>(0, std::min<std::int64_t>(workH - 8, outerHeight));

    std::int64_t x = 0;
    std::int64_t y = 0;
    if (savedX != kNoSavedPosition && savedY != kNoSavedPosition) {
        x = savedX;
        y = savedY;
    } else {
        const UiPlacement centred = CentreOver(owner ? *owner : work, ClampToInt(w), ClampToInt(h));
        x = centred.x;
        y = centred.y;
    }

    // The right and bottom edges are pulled in first, then the left and top, so when both sides
    // conflict the top-left corner stays on the work area.
    if (x + w > work.right) x = work.right - w;
    if (y + h > work.bottom) y = work.bottom - h;
    x = std::max<std::int64_t>(x, work.left);
    y = std::max<std::int64_t>(y, work.top);
    return {ClampToInt(x), ClampToInt(y), ClampToInt(w), ClampToInt(h)};
}

}  // namespace qkfw
