/*
 * Reads the numbers typed into the panels' boxes without using the locale, and does the integer
 * arithmetic for panel scrolling and placement. ParseFieldNumber rebuilds the text as plain ASCII
 * digits followed by "e" and a decimal shift, and hands that to std::from_chars. ParseFieldInteger
 * saturates rather than overflowing. The scroll and placement helpers widen to 64 bits before
 * clamping back into int, so extreme inputs cannot overflow.
 */
#include "host/framework/panel_metrics.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace qkfw {

namespace {

bool IsBlank(wchar_t c) noexcept { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }
bool IsDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

// Digits beyond this many add nothing a double can hold; the rest of a very
// long run still counts toward the exponent.
constexpr std::size_t kMantissaDigits = 40;

}  // namespace

// Digits are copied into buf without the point, and shift counts how far the point must move. For
// example, "2,50" gives buf "250" and shift -2, which is read as "250e-2" = 2.5. "-0.05" becomes
// "-5e-2".
std::optional<double> ParseFieldNumber(std::wstring_view text) noexcept {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    // Plain ASCII for from_chars: the point is always '.'.
    char buf[kMantissaDigits + 32];
    std::size_t len = 0;
    if (i < n && (text[i] == L'+' || text[i] == L'-')) {
        if (text[i] == L'-') buf[len++] = '-';
        ++i;
    }
    std::size_t digits = 0;
    std::size_t kept = 0;  // digits in buf
    long long shift = 0;  // decimal places dropped or skipped
    bool point = false;
    for (; i < n; ++i) {
        const wchar_t c = text[i];
        if (IsDigit(c)) {
            if (kept == 0 && c == L'0') {
                // Leading zeros take no room in the mantissa.
                if (point) --shift;
            } else if (kept < kMantissaDigits) {
                buf[len++] = static_cast<char>(c);
                ++kept;
                if (point) --shift;
            } else if (!point) {
                ++shift;
            }
            ++digits;
        } else if ((c == L'.' || c == L',') && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A sign or a point with no digit, such as "-" or ".", gives nothing.
    if (digits == 0) return std::nullopt;
    // All the digits were zeros, as in "0.000". A single 0 is written so that from_chars reads
    // "0e-3".
    if (kept == 0) buf[len++] = '0';
    // An exponent counts only when digits follow it.
    if (i < n && (text[i] == L'e' || text[i] == L'E')) {
        std::size_t j = i + 1;
        bool negative = false;
        if (j < n && (text[j] == L'+' || text[j] == L'-')) negative = text[j++] == L'-';
        if (j < n && IsDigit(text[j])) {
            long long e = 0;
            // The cap keeps e from overflowing and still lies far beyond a double's exponent
            // range.
            for (; j < n && IsDigit(text[j]); ++j) e = std::min<long long>(e * 10 + (text[j] - L'0'), 100000);
            shift += negative ? -e : e;
        }
    }
    buf[len++] = 'e';
    const std::string exponent = std::to_string(shift);
    for (char c : exponent) buf[len++] = c;
    double value = 0.0;
    const auto r = std::from_chars(buf, buf + len, value);
    if (r.ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// "-" or "+x" give nothing. Saturation makes a long negative run -LLONG_MAX, not LLONG_MIN.
std::optional<long long> ParseFieldInteger(std::wstring_view text) noexcept {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    if (i >= n || !IsDigit(text[i])) return std::nullopt;
    long long v = 0;
    for (; i < n && IsDigit(text[i]); ++i) {
        const int d = text[i] - L'0';
        // Saturate rather than overflow.
        if (v > (LLONG_MAX - d) / 10) {
            v = LLONG_MAX;
        } else {
            v = v * 10 + d;
        }
    }
    return negative ? -v : v;
}

// For example, -2.7 gives -2 and 1e20 gives INT_MAX.
int TruncateToInt(double value) noexcept {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (t <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(t);
}

// With a remainder of 0, a delta of -120 gives r = 4800, a move of 40 and a remainder of 0. Three
// deltas of 1 leave -40, then -80, then reach -120 and move -1.
WheelStep PanelWheelStep(int remainder, int wheelDelta) noexcept {
    // Wide: a delta from outside may be anything an int holds.
    const std::int64_t r = static_cast<std::int64_t>(remainder) - static_cast<std::int64_t>(wheelDelta) * kPanelWheelPixels;
    const std::int64_t move = std::clamp<std::int64_t>(r / 120, INT_MIN, INT_MAX);
    return {static_cast<int>(move), static_cast<int>(r % 120)};
}

// For content 500 and client 300 the offset is kept within 0..200. Shorter content pins it to 0.
int ClampPanelScroll(int offset, int contentHeight, int clientHeight) noexcept {
    const std::int64_t limit = std::max<std::int64_t>(static_cast<std::int64_t>(contentHeight) - clientHeight, 0);
    return static_cast<int>(std::clamp<std::int64_t>(offset, 0, limit));
}

// For owner right 1000 and width 300, x is 640. If the owner's left is 700, then 640 is left of it
// and x becomes 740.
void PanelBesideOwner(const UiRect& owner, int width, int dy, int& x, int& y) noexcept {
    const std::int64_t right = static_cast<std::int64_t>(owner.right) - width - 60;
    const std::int64_t left = right < owner.left ? static_cast<std::int64_t>(owner.left) + 40 : right;
    x = static_cast<int>(std::clamp<std::int64_t>(left, INT_MIN, INT_MAX));
    y = static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(owner.top) + dy, INT_MIN, INT_MAX));
}

}  // namespace qkfw
