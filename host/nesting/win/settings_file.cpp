#include "host/nesting/win/settings_file.h"

namespace qknest {

std::wstring SettingsFilePath(bool) { return {}; }
void SaveNesterSettings(const NesterSettings&) {}
void LoadNesterSettings(NesterSettings&) {}
std::wstring BarPositionFilePath(bool) { return {}; }

}  // namespace qknest
