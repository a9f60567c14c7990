// Where the nesting tool keeps its files, and the settings file itself.
// UI thread only; failures are silent, as a settings file is a convenience.
#pragma once

#include <string>

#include "host/nesting/nester_settings.h"

namespace qknest {

// settings.ini's full path, or empty when neither folder variable is set.
std::wstring SettingsFilePath(bool forWriting);
// Writes the settings whole; nothing when the file cannot be made.
void SaveNesterSettings(const NesterSettings& settings);
// Reads the file over the given values; a missing file leaves them.
void LoadNesterSettings(NesterSettings& settings);

// bar.ini's full path by the same location rule, or empty.
std::wstring BarPositionFilePath(bool forWriting);

}  // namespace qknest
