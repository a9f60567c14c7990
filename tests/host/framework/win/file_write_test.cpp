// The small-file writer and reader on real files: a write replaces the file
// whole, clearing what an earlier write left under the temporary name, or
// writes it in place where no temporary file can be made; a write that
// cannot finish leaves the file that was there as it was, with no temporary
// file behind, and names what stood in the way; a read gives the file's
// first bytes or nothing.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/framework/win/file_write.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("qk_file_write_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    fs::path folder_;
};

TEST_F(WholeFile, ReplacesTheFileOrLeavesItAsItWas) {
    const fs::path file = folder_ / "settings.ini";
    const fs::path temporary = folder_ / "settings.ini.new";
    enum class Blocker { None, File, Temporary };
    struct Case {
        const char* what;
        std::function<std::vector<HANDLE>()> before;  // what stands in the way; its handles are closed after the write
        bool fails;
        Blocker blocker;
    };
    const auto holdFile = [&](DWORD share) {
        return CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    // The temporary file cannot be made: a folder with someone's file in
    // it (refused as a folder's access list refuses new files) or a file
    // left behind and held open (refused as in use). Either way the file
    // is written in place.
    const auto folderInTheWay = [&] {
        fs::create_directory(temporary);
        std::ofstream(temporary / "kept.txt") << "someone's";
    };
    const auto heldInTheWay = [&] {
        std::ofstream(temporary, std::ios::binary) << "half";
        return CreateFileW(temporary.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    const Case cases[] = {
        {"nothing in the way", [] { return std::vector<HANDLE>{}; }, false, Blocker::None},
        {"a temporary file left behind, read-only",
         [&] {
             std::ofstream(temporary, std::ios::binary) << "half";
             SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_READONLY);
             return std::vector<HANDLE>{};
         },
         false, Blocker::None},
        {"an empty folder where the temporary file goes",
         [&] {
             fs::create_directory(temporary);
             return std::vector<HANDLE>{};
         },
         false, Blocker::None},
        {"a folder with a file in it where the temporary file goes: written in place",
         [&] {
             folderInTheWay();
             return std::vector<HANDLE>{};
         },
         false, Blocker::None},
        {"a temporary file left behind and held open by a reader: written in place",
         [&] { return std::vector<HANDLE>{heldInTheWay()}; }, false, Blocker::None},
        {"the file held open by a reader that lets no one replace it",
         [&] { return std::vector<HANDLE>{holdFile(FILE_SHARE_READ)}; }, true, Blocker::File},
        {"no temporary file, and the file held by a reader that lets no one write it",
         [&] { return std::vector<HANDLE>{heldInTheWay(), holdFile(FILE_SHARE_READ)}; }, true, Blocker::File},
        {"no temporary file, and the file held by a reader that would let a rename replace it",
         [&] {
             folderInTheWay();
             return std::vector<HANDLE>{holdFile(FILE_SHARE_READ | FILE_SHARE_DELETE)};
         },
         true, Blocker::Temporary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary) << "old=1\nkept=2\n";
        const std::vector<HANDLE> held = c.before();
        std::wstring blocker = L"none";
        const DWORD error = qkfw::WriteWholeFile(file.wstring(), "new=3\n", &blocker);
        for (HANDLE h : held) {
            EXPECT_NE(h, INVALID_HANDLE_VALUE);
            CloseHandle(h);
        }
        EXPECT_EQ(error != 0, c.fails) << error;
        EXPECT_EQ(Bytes(file), c.fails ? "old=1\nkept=2\n" : "new=3\n");
        const std::wstring named[] = {L"none", file.wstring(), temporary.wstring()};
        EXPECT_EQ(blocker, named[static_cast<int>(c.blocker)]);
        // Only what the writer may clear is gone: a folder's content stays.
        EXPECT_EQ(fs::exists(temporary / "kept.txt"), fs::is_directory(temporary));
        std::error_code ec;
        fs::remove_all(temporary, ec);
    }
    // Written in place, a file that was not there is made.
    const fs::path made = folder_ / "made.ini";
    const fs::path madeTemporary = made.wstring() + L".new";
    fs::create_directory(madeTemporary);
    std::ofstream(madeTemporary / "kept.txt") << "someone's";
    EXPECT_EQ(qkfw::WriteWholeFile(made.wstring(), "x=1\n"), 0u);
    EXPECT_EQ(Bytes(made), "x=1\n");
    // A new file, and an empty one.
    const fs::path fresh = folder_ / "bar.ini";
    EXPECT_EQ(qkfw::WriteWholeFile(fresh.wstring(), "x=1\r\ny=2\r\n"), 0u);
    EXPECT_EQ(Bytes(fresh), "x=1\r\ny=2\r\n");
    EXPECT_EQ(qkfw::WriteWholeFile(fresh.wstring(), ""), 0u);
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
    // No folder, no path: the error, and nothing made.
    EXPECT_EQ(qkfw::WriteWholeFile((folder_ / "none" / "x.txt").wstring(), "x"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(qkfw::WriteWholeFile(L"", "x"), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(fs::exists(folder_ / "none"));
}

TEST_F(WholeFile, ReadsTheFirstBytesOrNothing) {
    const fs::path file = folder_ / "language.txt";
    std::ofstream(file, std::ios::binary) << "de\r\nmore";
    EXPECT_EQ(qkfw::ReadSmallFile(file.wstring(), 15), std::optional<std::string>("de\r\nmore"));
    EXPECT_EQ(qkfw::ReadSmallFile(file.wstring(), 2), std::optional<std::string>("de"));
    EXPECT_EQ(qkfw::ReadSmallFile(file.wstring(), 0), std::optional<std::string>(""));
    {
        // Open for writing elsewhere: still read.
        const HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(qkfw::ReadSmallFile(file.wstring(), 15), std::optional<std::string>("de\r\nmore"));
        CloseHandle(writer);
    }
    EXPECT_EQ(qkfw::ReadSmallFile((folder_ / "missing.txt").wstring(), 15), std::nullopt);
    EXPECT_EQ(qkfw::ReadSmallFile(folder_.wstring(), 15), std::nullopt);  // a folder
    EXPECT_EQ(qkfw::ReadSmallFile(L"", 15), std::nullopt);
}

}  // namespace
