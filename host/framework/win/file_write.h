// The tools' small files (the language choice, the nesting settings, the
// bar's place, the job fixture) written whole or not at all, so that a write
// that fails at any step leaves the file that was there as it was (as far as
// the system lets, where no new file may be made beside it); and read the
// one way all their readers share. Any thread; nothing here throws or keeps
// state.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qkfw {

// A file handle, closed on every path.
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

// Makes bytes the whole content of path. They go to path + ".new" first,
// which is flushed, closed and measured again, and only then moved over
// path, so no reader ever sees half a file and a failure keeps the old one.
// Whatever an earlier write left under that name (a file, read-only too,
// or an empty folder) is cleared first, so one failure does not block
// every later write.
// Where no temporary file can be made (a folder that lets this user change
// its files but make none, or something under that name that is not ours
// to clear), path itself is written in place, held by no one else
// meanwhile: grown first where the bytes are longer, so a full disk stops
// the write before anything changed, and given its old bytes back when a
// later step fails.
// 0 when path holds the bytes; otherwise the Win32 error of the failing
// step (ERROR_WRITE_FAULT when the file came out short or a step failed
// without saying why), and the temporary file is gone again. The folder
// must exist. On a failure blocker, when given, names what stood in the
// way: what lies under the temporary name where path itself could have
// been replaced, else path.
DWORD WriteWholeFile(const std::wstring& path, std::string_view bytes, std::wstring* blocker = nullptr) noexcept;

// The first limit bytes of an existing file (all of it when shorter), read
// in one go with others free to read and write it meanwhile; nothing when
// the file is missing, cannot be opened or read, or the path is empty.
std::optional<std::string> ReadSmallFile(const std::wstring& path, std::size_t limit) noexcept;

}  // namespace qkfw
