// What the nester window's fields mean, apart from Win32: the display
// units, the texts the number fields show and how typed text reads, the
// read rules of the options, the combo mappings and the typing filter of
// the number fields. Platform-free.
#pragma once

#include <string>
#include <string_view>

#include "host/nesting/nester_settings.h"

namespace qknest {

// Millimetres per display unit: mm 1, cm 10, m 1000, in 25.4; an unknown
// unit counts as millimetres.
double UnitFactor(int unit) noexcept;
// Decimals a length shows with: mm 3, cm 4, m 6, in 5.
int UnitDecimals(int unit) noexcept;

// value with the given decimals, trailing zeros and then a trailing point
// removed; "-0" and an empty result become "0". Non-finite values show "0".
std::wstring TrimmedNumber(double value, int decimals);
// The text of a number field: three decimals, trimmed.
inline std::wstring NumberFieldText(double value) { return TrimmedNumber(value, 3); }
// The text of a length field in the display unit.
std::wstring LengthFieldText(double millimetres, int unit);

// A length as its field was given it: the text written there and the
// millimetres it stands for. A field that still holds that text reads as
// those millimetres exactly, whatever the unit's decimals rounded away; an
// edited one reads as typed.
struct ShownLength {
    std::wstring text;
    double millimetres = 0.0;
};
ShownLength ShowLength(double millimetres, int unit);
double ReadLengthText(std::wstring_view text, int unit, const ShownLength& shown) noexcept;

// The integer part of a field's number, clamped to the int range.
int IntegerPart(double value) noexcept;

// A field's text as a number: every ',' read as '.', the leading number
// (blanks before it skipped), 0 when there is none or it is not finite.
// Only the first 63 characters count, as the field is read.
double ReadNumberText(std::wstring_view text) noexcept;

// The rotation combo's index for the tool's rotation code and back: index
// 0 No = 1, 1 90 = 2, 2 180 = 3, 3 Auto four angles = 0, 4 best angle = 4;
// reading maps any other index to 4, showing any other code to index 3.
int FixAngleFromCombo(int index) noexcept;
int ComboFromFixAngle(int fixAngle) noexcept;

// The tool's corner code for the start-corner combo index: 0 -> 2, 1 -> 3,
// 2 -> 0, 3 -> 1, anything else 1.
int OriginCodeFromCombo(int originUi) noexcept;

// The search's read rules, the window's and a macro's alike: a time below 0
// (or not a number) becomes 0; with searchBest fewer than 2 attempts become
// 2, else 0 or fewer become 1.
void ApplySearchReadRules(bool searchBest, double& timer, int& count) noexcept;

// The read rules applied to values just read from the controls: gaps below
// 100 mm raised to 100; a sheet side below 5 mm is invalid (false, the
// values stay as read); else perRow, timer, count, minDist, tolerance and
// edgePad corrected in that order, and the options without a control
// (autoCombine, inside) read as off.
bool ApplyNesterReadRules(NesterSettings& s) noexcept;

// The typing filter of a number field. A length field takes digits and one
// decimal separator ('.' or ',', as the user's language writes it); a plain
// number field takes digits only. Control characters (below 32) always pass.
bool NumericCharAllowed(wchar_t ch, bool lengthField, std::wstring_view current) noexcept;
// A paste: non-empty, digits only, and in a length field at most one
// separator. The field's text is not looked at.
bool NumericPasteAllowed(std::wstring_view clip, bool lengthField) noexcept;

}  // namespace qknest
