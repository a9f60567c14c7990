// Where the nesting tool keeps its files, and the settings file itself.
// UI thread only; a write that fails says where, its caller tells the user.
//
// The folder is decided the same way for reading and for writing: the
// machine's %ProgramData%\QK Tools when this user can write the file there,
// else the user's %LOCALAPPDATA%\QK Tools. Reading from one folder and
// writing to the other would lose every change a user without write access
// to the shared folder makes.
#pragma once

#include <string>

#include "host/nesting/nester_settings.h"

namespace qknest {

// settings.ini's full path, or empty when neither folder variable is set.
// forWriting creates the folder.
std::wstring SettingsFilePath(bool forWriting);
// Writes the settings whole; a write that fails leaves the file as it was
// and gives the path it could not write ("" once written, or without a
// folder variable to write under).
std::wstring SaveNesterSettings(const NesterSettings& settings);
// Reads the file over the given values; a missing file leaves them.
void LoadNesterSettings(NesterSettings& settings);

// bar.ini's full path by the same location rule, or empty.
std::wstring BarPositionFilePath(bool forWriting);

}  // namespace qknest
