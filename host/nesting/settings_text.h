// The text of settings.ini: 33 "key=value" lines in a fixed order, each
// ended by "\n". Numbers are written and read without the locale, so the
// file reads back the same whatever locale another plug-in set.
// Platform-free.
#pragma once

#include <string>
#include <string_view>

#include "host/nesting/nester_settings.h"

namespace qknest {

// The most the reader takes from the file; anything after is ignored.
inline constexpr std::size_t kSettingsReadLimit = 8191;

// Bounds that keep a hand-edited or damaged file from feeding the tool
// absurd numbers: lengths in millimetres, search seconds, and the saved
// client size in unscaled pixels (scaled by up to a few hundred percent
// without leaving int).
inline constexpr double kSettingsMaxLength = 1.0e6;
inline constexpr double kSettingsMaxSeconds = 1.0e6;
inline constexpr int kSettingsMaxWindowSize = 32767;

// The whole file for these settings, ASCII. Out-of-range values are written
// as the reader would take them back.
std::string FormatNesterSettings(const NesterSettings& settings);

// Reads the text over the settings: known keys only, exact case, any order,
// a later line wins. Doubles that are not finite keep their value, ints are
// truncated toward zero and saturate, sizes are held to the bounds above.
void ParseNesterSettings(std::string_view text, NesterSettings& settings);

}  // namespace qknest
