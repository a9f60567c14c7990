#include "host/nesting/win/settings_file.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>

#include "host/framework/win/file_write.h"
#include "host/nesting/settings_text.h"

namespace qknest {

namespace {

constexpr DWORD kEnvironmentLimit = 260;

// The variable's value; empty when it is not set or does not fit.
std::wstring Environment(const wchar_t* name) {
    wchar_t buf[kEnvironmentLimit];
    const DWORD n = GetEnvironmentVariableW(name, buf, kEnvironmentLimit);
    if (n == 0 || n >= kEnvironmentLimit) return {};
    return std::wstring(buf, n);
}

// True when this user may write folder\file. The file is opened for writing
// without changing it; one this test had to create is removed again unless
// the caller is about to write it anyway.
bool CanWrite(const std::wstring& path, bool keep) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    CloseHandle(h);
    if (created && !keep) DeleteFileW(path.c_str());
    return true;
}

std::wstring ToolFilePath(const wchar_t* file, bool forWriting) {
    if (const std::wstring data = Environment(L"ProgramData"); !data.empty()) {
        const std::wstring folder = data + L"\\QK Tools";
        const std::wstring path = folder + L"\\" + file;
        const bool hadFolder = GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
        const bool madeFolder = !hadFolder && CreateDirectoryW(folder.c_str(), nullptr);
        const bool writable = (hadFolder || madeFolder) && CanWrite(path, forWriting);
        // Reading leaves nothing behind.
        if (madeFolder && !forWriting) RemoveDirectoryW(folder.c_str());
        if (writable) return path;
    }
    if (const std::wstring local = Environment(L"LOCALAPPDATA"); !local.empty()) {
        const std::wstring folder = local + L"\\QK Tools";
        if (forWriting) CreateDirectoryW(folder.c_str(), nullptr);
        return folder + L"\\" + file;
    }
    return {};
}

}  // namespace

std::wstring SettingsFilePath(bool forWriting) { return ToolFilePath(L"settings.ini", forWriting); }

std::wstring BarPositionFilePath(bool forWriting) { return ToolFilePath(L"bar.ini", forWriting); }

std::wstring SaveNesterSettings(const NesterSettings& settings) {
    const std::wstring path = SettingsFilePath(true);
    if (path.empty()) return {};
    const std::string text = FormatNesterSettings(settings);  // ASCII only
    // A failure keeps the settings saved before.
    return qkfw::WriteWholeFile(path, text) == 0 ? std::wstring() : path;
}

void LoadNesterSettings(NesterSettings& settings) {
    if (const std::optional<std::string> text = qkfw::ReadSmallFile(SettingsFilePath(false), kSettingsReadLimit))
        ParseNesterSettings(*text, settings);
}

}  // namespace qknest
