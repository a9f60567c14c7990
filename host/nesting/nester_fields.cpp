/*
 * Turns lengths and numbers into the texts the nester window's fields show, and reads typed text
 * back, converting between millimetres and the display unit through UnitFactor and UnitDecimals.
 * ShowLength keeps a field's text beside its exact millimetres, so ReadLengthText returns those
 * millimetres for as long as the text is unchanged. The read rules correct values just read from
 * the controls. The combo mappings and the typing and paste filters sit between the controls and
 * the settings.
 */
#include "host/nesting/nester_fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace qknest {

double UnitFactor(int unit) noexcept {
    switch (unit) {
    case 1: return 10.0;
    case 2: return 1000.0;
    case 3: return 25.4;
    default: return 1.0;
    }
}

int UnitDecimals(int unit) noexcept {
    switch (unit) {
    case 1: return 4;
    case 2: return 6;
    case 3: return 5;
    default: return 3;
    }
}

std::wstring TrimmedNumber(double value, int decimals) {
    if (!std::isfinite(value)) return L"0";
    char buf[64];
    // to_chars never looks at the locale: the point stays a point.
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // A value needing more than 64 characters in fixed form, such as 1e300, fails here and shows
    // "0".
    if (r.ec != std::errc()) return L"0";
    std::string s(buf, r.ptr);
    // Zeros are stripped only when a point was written: 12.5 at 3 decimals gives "12.500" and then
    // "12.5", while 100 at 0 decimals stays "100".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // -0.0001 at 3 decimals writes "-0.000", which trims to "-0" and shows as "0".
    if (s.empty() || s == "-0") return L"0";
    // Every character to_chars writes is ASCII, so widening byte by byte keeps the text.
    return std::wstring(s.begin(), s.end());
}

std::wstring LengthFieldText(double millimetres, int unit) {
    return TrimmedNumber(millimetres / UnitFactor(unit), UnitDecimals(unit));
}

ShownLength ShowLength(double millimetres, int unit) { return {LengthFieldText(millimetres, unit), millimetres}; }

double ReadLengthText(std::wstring_view text, int unit, const ShownLength& shown) noexcept {
    // Example: 12.3456 mm in cm shows "1.2346"; an untouched field reads back 12.3456, not 12.346.
    if (text == shown.text) return shown.millimetres;
    return ReadNumberText(text) * UnitFactor(unit);
}

double ReadNumberText(std::wstring_view text) noexcept {
    if (text.size() > 63) text = text.substr(0, 63);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
    // from_chars takes no leading '+', so it is stepped over here.
    if (i < text.size() && text[i] == L'+') ++i;
    char buf[64];
    std::size_t n = 0;
    // A '-' after a '+' is no number, as the C library reads it.
    if (i < text.size() && text[i] == L'-' && (i == 0 || text[i - 1] != L'+')) buf[n++] = '-', ++i;
    for (; i < text.size() && n < sizeof buf; ++i) {
        // "2,5" reads as 2.5; copying stops at the first non-ASCII character.
        const wchar_t c = text[i] == L',' ? L'.' : text[i];
        if (c >= 0x80) break;
        buf[n++] = static_cast<char>(c);
    }
    double value = 0.0;
    // from_chars reads only the number at the start, so "12mm" reads 12.
    const auto r = std::from_chars(buf, buf + n, value);
    // An out-of-range number, "inf" or "nan" reads as 0.
    if (r.ec != std::errc() || !std::isfinite(value)) return 0.0;
    return value;
}

int IntegerPart(double value) noexcept {
    // A NaN fails both comparisons and gives 0; -2147483648 or less gives the int minimum.
    if (!(value > -2147483648.0)) return value != value ? 0 : -2147483647 - 1;
    if (!(value < 2147483647.0)) return 2147483647;
    // The cast truncates toward zero: -3.7 gives -3.
    return static_cast<int>(value);
}

int FixAngleFromCombo(int index) noexcept {
    switch (index) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    case 3: return 0;
    default: return 4;
    }
}

int ComboFromFixAngle(int fixAngle) noexcept {
    switch (fixAngle) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    default: return 3;
    }
}

int OriginCodeFromCombo(int originUi) noexcept {
    switch (originUi) {
    case 0: return 2;
    case 1: return 3;
    case 2: return 0;
    case 3: return 1;
    default: return 1;
    }
}

void ApplySearchReadRules(bool searchBest, double& timer, int& count) noexcept {
    // The negated test also turns a NaN time into 0.
    if (!(timer >= 0.0)) timer = 0.0;
    if (searchBest) {
        if (count < 2) count = 2;
    } else if (count <= 0) {
        count = 1;
    }
}

bool ApplyNesterReadRules(NesterSettings& s) noexcept {
    s.autoCombine = false;
    s.inside = false;
    // The gaps are raised before the sheet check, so they are corrected even when false is
    // returned.
    if (s.gapX < 100.0) s.gapX = 100.0;
    if (s.gapY < 100.0) s.gapY = 100.0;
    // The negated comparisons also make a NaN side invalid.
    if (!(s.sheetW >= 5.0) || !(s.sheetH >= 5.0)) return false;
    if (s.perRow < 0) s.perRow = 0;
    ApplySearchReadRules(s.searchBest, s.timer, s.count);
    if (s.minDist < 0.0) s.minDist = 0.0;
    if (s.tolerance < 0.0) s.tolerance = 0.0;
    if (s.tolerance > 5.0) s.tolerance = 5.0;
    if (s.edgePad < 0.0) s.edgePad = 0.0;
    return true;
}

namespace {
bool IsSeparator(wchar_t c) noexcept { return c == L'.' || c == L','; }
bool IsDigit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }
}  // namespace

bool NumericCharAllowed(wchar_t ch, bool lengthField, std::wstring_view current) noexcept {
    // Control characters such as backspace pass, so editing keys keep working.
    if (ch < 32 || IsDigit(ch)) return true;
    if (!lengthField || !IsSeparator(ch)) return false;
    // A second separator is refused whatever the first was: "1.5" takes no ','.
    for (wchar_t c : current)
        if (IsSeparator(c)) return false;
    return true;
}

bool NumericPasteAllowed(std::wstring_view clip, bool lengthField) noexcept {
    if (clip.empty()) return false;
    int separators = 0;
    for (wchar_t c : clip) {
        if (IsDigit(c)) continue;
        // The counter rises on each separator, so only the first one passes; a sign or a second
        // separator rejects the whole paste.
        if (lengthField && IsSeparator(c) && ++separators == 1) continue;
        return false;
    }
    return true;
}

}  // namespace qknest
