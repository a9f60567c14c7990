#include "host/framework/win/language.h"

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"

namespace qkfw {

namespace {

constexpr DWORD kEnvironmentLimit = 260;
constexpr DWORD kLanguageFileReadLimit = 15;
constexpr const wchar_t* kUserDataKey = L"QKTools.Language";

// Closes a file handle on every path.
class FileHandle {
public:
    explicit FileHandle(HANDLE h) noexcept : h_(h) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const noexcept { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return h_; }
    bool Close() noexcept {
        if (h_ == INVALID_HANDLE_VALUE) return true;
        const BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok != FALSE;
    }

private:
    HANDLE h_;
};

}  // namespace

std::wstring LanguageFilePath() noexcept {
    return qne::Guarded(std::wstring(), [] {
        wchar_t folder[kEnvironmentLimit];
        const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, kEnvironmentLimit);
        // n counts the terminator when the buffer is too small.
        if (n == 0 || n >= kEnvironmentLimit) return std::wstring();
        std::wstring path(folder, n);
        path += L"\\QK Tools\\language.txt";
        return path;
    });
}

int LoadLanguageChoice() noexcept {
    const std::wstring path = LanguageFilePath();
    if (path.empty()) return -1;
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return -1;
    unsigned char bytes[kLanguageFileReadLimit];
    DWORD read = 0;
    const BOOL ok = ReadFile(file.get(), bytes, kLanguageFileReadLimit, &read, nullptr);
    file.Close();
    if (!ok) return -1;
    return LanguageIndexFromFileBytes(bytes, read);
}

bool SaveLanguageChoice(int index) noexcept {
    if (index < 0 || index >= kLanguageCount) return false;
    return qne::Guarded(false, [&] {
        const std::wstring path = LanguageFilePath();
        if (path.empty()) return false;
        const std::size_t slash = path.find_last_of(L'\\');
        if (slash != std::wstring::npos) {
            // One level; an existing folder is fine.
            CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
        }
        // The earlier choice must survive a write that fails half-way:
        // write the new one beside it and only then move it over the old.
        const std::wstring temporary = path + L".new";
        FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return false;
        const char letters[2] = {static_cast<char>(LanguageCodes[index][0]),
                                 static_cast<char>(LanguageCodes[index][1])};
        DWORD written = 0;
        bool ok = WriteFile(file.get(), letters, 2, &written, nullptr) != FALSE && written == 2;
        ok = FlushFileBuffers(file.get()) != FALSE && ok;
        ok = file.Close() && ok;
        if (ok) {
            ok = MoveFileExW(temporary.c_str(), path.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        }
        if (!ok) {
            DeleteFileW(temporary.c_str());
            return false;
        }
        CurrentLanguageIndex = index;
        return true;
    });
}

void StoreLanguageInHost(IDispatch* app) noexcept {
    if (!app) return;
    DispatchRef data = GetPropertyObject(app, L"GlobalUserData");
    if (!data) return;
    int index = CurrentLanguageIndex;
    if (index < 0 || index >= kLanguageCount) index = kLanguageEnglish;
    InvokeArgs args;
    args.Text(kUserDataKey).Long(0).Text(LanguageCodes[index]);
    InvokeByName(data.get(), L"Item", kInvokePut, args, nullptr);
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
        CurrentLanguageIndex = index < 0 ? kLanguageEnglish : index;
        if (dispatch) StoreLanguageInHost(dispatch.get());
    });
}

}  // namespace qkfw
