// Which language the host speaks: the user's stored choice (the language
// file), else the drawing program's own user-interface language, else
// English; and publishing the choice back to the drawing program. The table
// and the lookup are in translation.h. UI thread only; COM is the caller's.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <oaidl.h>

#include <string>

namespace qkfw {

// %LOCALAPPDATA%\QK Tools\language.txt; "" when LOCALAPPDATA is missing,
// empty or 260 characters or longer.
std::wstring LanguageFilePath() noexcept;

// The stored language index 0..8, or -1 when there is no usable file.
int LoadLanguageChoice() noexcept;

// Stores the two letters of the language's code (no byte order mark, no line
// end) and makes it current. False for an index outside 0..8, without a
// path, or when the file cannot be written; the earlier file and the current
// language are then unchanged, and blocker, when given, gets what stood in
// the way of the write (WriteWholeFile; empty without a path). Does not
// publish to the drawing program.
bool SaveLanguageChoice(int index, std::wstring* blocker = nullptr) noexcept;

// Application.GlobalUserData.Item("QKTools.Language", 0) = the current code.
// Nothing happens without GlobalUserData; the outcome is not looked at.
void StoreLanguageInHost(IDispatch* app) noexcept;

// Chooses the language (stored choice, then the program's UILanguageCode,
// then English), makes it current and publishes it. app may be null or an
// object without IDispatch; the stored choice and English still apply.
void SyncLanguageFromHost(IUnknown* app) noexcept;

}  // namespace qkfw
