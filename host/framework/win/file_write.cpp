#include "host/framework/win/file_write.h"

#include <algorithm>

#include "engine/portable/guarded.h"

namespace qkfw {

namespace {

DWORD Failure(DWORD error) noexcept { return error ? error : ERROR_WRITE_FAULT; }

// 0 when the open file is expected bytes long.
DWORD SizeIs(HANDLE h, std::size_t expected) noexcept {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(h, &size)) return Failure(GetLastError());
    return static_cast<unsigned long long>(size.QuadPart) == expected ? 0 : ERROR_WRITE_FAULT;
}

// What the disk holds, measured from a fresh handle.
DWORD CheckSize(const std::wstring& file, std::size_t expected) noexcept {
    FileHandle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return Failure(GetLastError());
    return SizeIs(h.get(), expected);
}

// All of bytes at the start of the open file: 0 or the failing step's error.
DWORD WriteAtStart(HANDLE h, std::string_view bytes) noexcept {
    if (!SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return Failure(GetLastError());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return Failure(GetLastError());
    return written == bytes.size() ? 0 : ERROR_WRITE_FAULT;
}

// The open file made size bytes long: 0 or the error.
DWORD SetLength(HANDLE h, std::size_t size) noexcept {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) return Failure(GetLastError());
    return 0;
}

// The bytes into a new file, flushed and closed: 0 or the failing step's
// error; created says whether the file was made at all.
DWORD WriteNew(const std::wstring& file, std::string_view bytes, bool& created) noexcept {
    created = false;
    if (bytes.size() > MAXDWORD) return ERROR_FILE_TOO_LARGE;
    FileHandle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return Failure(GetLastError());
    created = true;
    if (const DWORD error = WriteAtStart(h.get(), bytes)) return error;
    if (!FlushFileBuffers(h.get())) return Failure(GetLastError());
    if (!h.Close()) return Failure(GetLastError());
    return 0;
}

// The bytes written over path itself, which no one else may open meanwhile:
// grown first where they are longer, so a full disk stops the write before
// a byte changed; given its old bytes back when a later step fails, and
// removed again when this made it and could not fill it.
DWORD WriteInPlace(const std::wstring& path, std::string_view bytes) noexcept {
    if (bytes.size() > MAXDWORD) return ERROR_FILE_TOO_LARGE;
    FileHandle h(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.valid()) return Failure(GetLastError());
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return Failure(GetLastError());
    if (static_cast<unsigned long long>(size.QuadPart) > MAXDWORD) return ERROR_FILE_TOO_LARGE;
    std::string old(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!old.empty() && (!ReadFile(h.get(), old.data(), static_cast<DWORD>(old.size()), &read, nullptr) ||
                         read != old.size()))
        return Failure(GetLastError());

    DWORD error = bytes.size() > old.size() ? SetLength(h.get(), bytes.size()) : 0;
    const bool touched = !error;  // past here the old bytes may be overwritten
    if (!error) error = WriteAtStart(h.get(), bytes);
    if (!error) error = SetLength(h.get(), bytes.size());
    if (!error && !FlushFileBuffers(h.get())) error = Failure(GetLastError());
    if (!error) error = SizeIs(h.get(), bytes.size());
    if (error) {
        // Best effort, the failure is said either way: as much of the old
        // file as the system still lets through.
        if (touched) (void)WriteAtStart(h.get(), old);
        (void)SetLength(h.get(), old.size());
        (void)FlushFileBuffers(h.get());
    }
    if (!h.Close() && !error) error = Failure(GetLastError());
    if (error && !existed) DeleteFileW(path.c_str());
    return error;
}

// Whether path could be replaced by a rename: there, and neither read-only,
// a folder, nor held by anyone who forbids its deletion.
bool Replaceable(const std::wstring& path) noexcept {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
    FileHandle h(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    return h.valid();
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

DWORD WriteWholeFile(const std::wstring& path, std::string_view bytes, std::wstring* blocker) noexcept {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    return qne::Guarded(static_cast<DWORD>(ERROR_OUTOFMEMORY), [&]() -> DWORD {
        const std::wstring temporary = path + L".new";
        ClearStale(temporary);
        bool created = false;
        DWORD error = WriteNew(temporary, bytes, created);
        if (!created) {
            error = WriteInPlace(path, bytes);
            if (error && blocker) {
                const bool inTheWay = GetFileAttributesW(temporary.c_str()) != INVALID_FILE_ATTRIBUTES;
                *blocker = inTheWay && Replaceable(path) ? temporary : path;
            }
            return error;
        }
        if (!error) error = CheckSize(temporary, bytes.size());
        if (!error && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            error = Failure(GetLastError());
        if (error) {
            DeleteFileW(temporary.c_str());
            if (blocker) *blocker = path;
        }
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
