#include "host/framework/win/file_write.h"

#include <algorithm>

#include "engine/portable/guarded.h"

namespace qkfw {

namespace {

DWORD Failure(DWORD error) noexcept { return error ? error : ERROR_WRITE_FAULT; }

// The bytes into a new file, flushed and closed: 0 or the failing step's error.
DWORD WriteNew(const std::wstring& file, std::string_view bytes) noexcept {
    if (bytes.size() > MAXDWORD) return ERROR_FILE_TOO_LARGE;
    FileHandle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return Failure(GetLastError());
    DWORD written = 0;
    if (!WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return Failure(GetLastError());
    if (written != bytes.size()) return ERROR_WRITE_FAULT;
    if (!FlushFileBuffers(h.get())) return Failure(GetLastError());
    if (!h.Close()) return Failure(GetLastError());
    return 0;
}

// What the disk holds, measured from a fresh handle.
DWORD CheckSize(const std::wstring& file, std::size_t expected) noexcept {
    FileHandle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return Failure(GetLastError());
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(h.get(), &size)) return Failure(GetLastError());
    return static_cast<unsigned long long>(size.QuadPart) == expected ? 0 : ERROR_WRITE_FAULT;
}

// What an earlier write left under the temporary name. A folder goes only
// when empty: what it holds is nobody's to delete.
void ClearStale(const std::wstring& temporary) noexcept {
    const DWORD attributes = GetFileAttributesW(temporary.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(temporary.c_str());
        return;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(temporary.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    DeleteFileW(temporary.c_str());
}

}  // namespace

DWORD WriteWholeFile(const std::wstring& path, std::string_view bytes) noexcept {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    return qne::Guarded(static_cast<DWORD>(ERROR_OUTOFMEMORY), [&]() -> DWORD {
        const std::wstring temporary = path + L".new";
        ClearStale(temporary);
        DWORD error = WriteNew(temporary, bytes);
        if (!error) error = CheckSize(temporary, bytes.size());
        if (!error && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = Failure(GetLastError());
        if (error) DeleteFileW(temporary.c_str());
        return error;
    });
}

std::optional<std::string> ReadSmallFile(const std::wstring& path, std::size_t limit) noexcept {
    if (path.empty()) return std::nullopt;
    return qne::Guarded(std::optional<std::string>(), [&]() -> std::optional<std::string> {
        FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return std::nullopt;
        std::string bytes(std::min<std::size_t>(limit, MAXDWORD), '\0');
        DWORD read = 0;
        if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return std::nullopt;
        bytes.resize(read);
        return bytes;
    });
}

}  // namespace qkfw
