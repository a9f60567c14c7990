#include "host/nesting/win/engine_loader.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>

namespace qknest {

namespace {

constexpr DWORD kPathCapacity = 260;

EngineBinding& Binding() {
    static EngineBinding binding;
    return binding;
}

// The module's full file name; empty when it is not known or too long.
std::wstring ModulePath(HMODULE module) {
    wchar_t path[kPathCapacity];
    const DWORD n = GetModuleFileNameW(module, path, kPathCapacity);
    if (n == 0 || n >= kPathCapacity) return {};
    return std::wstring(path, n);
}

// Only from the given full path; the libraries it needs come from its own
// folder and the system folder. Systems without the restricted search
// refuse its flags; they get the full path's folder searched first instead.
HMODULE LoadByFullPath(const std::wstring& path) {
    HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m && GetLastError() == ERROR_INVALID_PARAMETER)
        m = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return m;
}

}  // namespace

std::wstring HostFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&HostFolder), &self))
        return {};
    const std::wstring path = ModulePath(self);
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool OwnedByAdministrators(const std::wstring& path) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &sd) != ERROR_SUCCESS)
        return false;
    const bool admin = owner && IsValidSid(owner) &&
                       (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(sd);
    return admin;
}

bool BindEngine(const wchar_t* fileName) {
    EngineBinding& b = Binding();
    if (b.module) return true;
    HMODULE m = nullptr;
    if (const std::wstring folder = HostFolder(); !folder.empty()) m = LoadByFullPath(folder + fileName);
    if (!m) {
        // Any local user can make this folder: it counts only when administrators
        // own it and the file.
        const std::wstring folder = kEngineInstallFolder;
        const std::wstring path = folder + fileName;
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && OwnedByAdministrators(folder) &&
            OwnedByAdministrators(path))
            m = LoadByFullPath(path);
    }
    if (!m) return false;
    ResolveEngineEntries(b, [m](const char* name) { return reinterpret_cast<void*>(GetProcAddress(m, name)); });
    b.module = m;
    return true;
}

const EngineBinding& Engine() { return Binding(); }

std::wstring EngineFilePath() {
    const EngineBinding& b = Binding();
    return b.module ? ModulePath(static_cast<HMODULE>(b.module)) : std::wstring();
}

}  // namespace qknest
