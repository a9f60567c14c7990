/*
 * Finds the language file under LOCALAPPDATA and reads or writes the chosen language as two code
 * letters. CurrentLanguageIndex is shared state, changed only after a successful save or by a sync
 * from the host. SyncLanguageFromHost picks the stored choice first, then the host's UI language
 * code, then English, and publishes the result in the host's GlobalUserData.
 */
#include "host/framework/win/language.h"

#include <optional>
#include <string>

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/file_write.h"

namespace qkfw {

namespace {

constexpr DWORD kEnvironmentLimit = 260;
// The saved file holds two letters; any extra bytes up to this limit are passed to the parser as
// they are.
constexpr DWORD kLanguageFileReadLimit = 15;
constexpr const wchar_t* kUserDataKey = L"QKTools.Language";

}  // namespace

std::wstring LanguageFilePath() noexcept {
    return qne::Guarded(std::wstring(), [] {
        wchar_t folder[kEnvironmentLimit];
        const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, kEnvironmentLimit);
        // n counts the terminator when the buffer is too small.
        if (n == 0 || n >= kEnvironmentLimit) return std::wstring();
        // On success n excludes the terminator, so exactly the variable's characters are copied.
        std::wstring path(folder, n);
        path += L"\\QK Tools\\language.txt";
        return path;
    });
}

int LoadLanguageChoice() noexcept {
    // An empty path makes ReadSmallFile return nothing, so the result is -1, meaning no stored
    // choice.
    const std::optional<std::string> bytes = ReadSmallFile(LanguageFilePath(), kLanguageFileReadLimit);
    return bytes ? LanguageIndexFromFileBytes(bytes->data(), bytes->size()) : -1;
}

bool SaveLanguageChoice(int index, std::wstring* blocker) noexcept {
    if (index < 0 || index >= kLanguageCount) return false;
    return qne::Guarded(false, [&] {
        const std::wstring path = LanguageFilePath();
        // The path is set first so that a failure before the write still names the file;
        // WriteWholeFile may replace it with a more specific blocker.
        if (blocker) *blocker = path;
        if (path.empty()) return false;
        const std::size_t slash = path.find_last_of(L'\\');
        if (slash != std::wstring::npos) {
            // One level; an existing folder is fine.
            CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
        }
        // Only the first two characters of the code are written, each narrowed to a char.
        const char letters[2] = {static_cast<char>(LanguageCodes[index][0]),
                                 static_cast<char>(LanguageCodes[index][1])};
        if (WriteWholeFile(path, std::string_view(letters, 2), blocker) != 0) return false;
        // The shared index changes only after the file holds the new choice.
        CurrentLanguageIndex = index;
        return true;
    });
}

void StoreLanguageInHost(IDispatch* app) noexcept {
    if (!app) return;
    DispatchRef data = GetPropertyObject(app, L"GlobalUserData");
    if (!data) return;
    int index = CurrentLanguageIndex;
    // An index that is out of range falls back to English before it is published.
    if (index < 0 || index >= kLanguageCount) index = kLanguageEnglish;
    InvokeArgs args;
    args.Text(kUserDataKey).Long(0).Text(LanguageCodes[index]);
    // Only published for others; nothing here reads it back.
    (void)InvokeByName(data.get(), L"Item", kInvokePut, args, nullptr);
}

void SyncLanguageFromHost(IUnknown* app) noexcept {
    // Only an allocation can fail here; the language then stays as it was.
    qne::Guarded([&] {
        DispatchRef dispatch = QueryDispatch(app);
        std::wstring code;
        if (dispatch) code = GetPropertyString(dispatch.get(), L"UILanguageCode");
        int index = LoadLanguageChoice();
        // The stored choice always wins over the program's language.
        if (index < 0) index = LanguageIndexFromHostCode(code.c_str());
        // For example, with no file and an unknown host code both lookups give -1, and the choice
        // becomes English.
        CurrentLanguageIndex = index < 0 ? kLanguageEnglish : index;
        // Publishing comes after the index is settled, so the host sees the resolved choice.
        if (dispatch) StoreLanguageInHost(dispatch.get());
    });
}

}  // namespace qkfw
