// The small-file writer on real files: a write replaces the file whole, and
// a write that cannot finish leaves the file that was there as it was, with
// no temporary file behind.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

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
    struct Case {
        const char* what;
        std::function<HANDLE()> before;  // what stands in the way; its handle is closed after the write
        bool fails;
    };
    const Case cases[] = {
        {"nothing in the way", [] { return INVALID_HANDLE_VALUE; }, false},
        {"a folder where the temporary file goes",
         [&] {
             fs::create_directory(temporary);
             return INVALID_HANDLE_VALUE;
         },
         true},
        {"the file held open by a reader that lets no one replace it",
         [&] {
             return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::binary) << "old=1\nkept=2\n";
        const HANDLE held = c.before();
        const DWORD error = qkfw::WriteWholeFile(file.wstring(), "new=3\n");
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        EXPECT_EQ(error != 0, c.fails) << error;
        EXPECT_EQ(Bytes(file), c.fails ? "old=1\nkept=2\n" : "new=3\n");
        std::error_code ec;
        if (fs::is_directory(temporary)) fs::remove(temporary, ec);
        EXPECT_FALSE(fs::exists(temporary));
    }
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

}  // namespace
