// settings.ini and bar.ini on disk: which folder they live in with the
// folder variables set or not, a shared folder this user may not write (its
// settings must still come back), and the file written and read whole.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/nesting/settings_text.h"
#include "host/nesting/win/settings_file.h"
#include "tests/support/win/environment.h"

namespace {

namespace fs = std::filesystem;
using qknest::NesterSettings;

// Binary read, so the file is compared byte for byte with the formatted text.
std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = fs::temp_directory_path() / ("qk_settings_test_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(work_);
        // Only the two variable folders are made; "QK Tools" under each is left to the code, so
        // tests can see whether it creates one.
        fs::create_directories(work_ / "data");
        fs::create_directories(work_ / "local");
    }
    void TearDown() override {
        std::error_code ec;
        // The shared-file test makes these read-only; clearing the attribute first lets remove_all
        // delete them.
        for (const char* f : {"settings.ini", "bar.ini"})
            SetFileAttributesW((Data() / f).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(work_, ec);
    }
    fs::path Data() const { return work_ / "data" / "QK Tools"; }
    fs::path Local() const { return work_ / "local" / "QK Tools"; }
    // An empty value is what the rows below call unset.
    void Use(bool data, bool local) {
        env_.Set(L"ProgramData", data ? (work_ / "data").wstring() : L"");
        env_.Set(L"LOCALAPPDATA", local ? (work_ / "local").wstring() : L"");
    }

    qktest::EnvironmentScope env_;  // the folder variables, back after the test
    fs::path work_;
};

TEST_F(SettingsFile, FolderByVariablesForReadingAndWriting) {
    struct Row {
        bool data, local;
        const char* where;  // "data", "local" or "" for no path
    };
    // ProgramData is used when set. LOCALAPPDATA is used only without it, and with neither there
    // is no path at all.
    for (const Row& r : {Row{true, true, "data"}, Row{true, false, "data"}, Row{false, true, "local"},
                         Row{false, false, ""}}) {
        SCOPED_TRACE(std::string("ProgramData ") + (r.data ? "set" : "unset") + ", LOCALAPPDATA " +
                     (r.local ? "set" : "unset"));
        fs::remove_all(Data());
        fs::remove_all(Local());
        Use(r.data, r.local);
        // With no path, folder is computed but never used.
        const fs::path folder = std::string(r.where) == "data" ? Data() : Local();
        // Reading decides the same folder but leaves no file or folder behind.
        for (bool writing : {false, true}) {
            const std::wstring expected = *r.where ? (folder / "settings.ini").wstring() : L"";
            EXPECT_EQ(qknest::SettingsFilePath(writing), expected) << writing;
            EXPECT_EQ(qknest::BarPositionFilePath(writing), *r.where ? (folder / "bar.ini").wstring() : L"");
            if (!writing) {
                EXPECT_FALSE(fs::exists(Data()));
                EXPECT_FALSE(fs::exists(Local()));
            }
        }

        // A fractional double, a negative int and a bool, so each kind must survive the round
        // trip.
        NesterSettings s;
        s.sheetW = 321.5;
        s.winX = -12;
        s.mirror = true;
        qknest::SaveNesterSettings(s);
        NesterSettings back;
        qknest::LoadNesterSettings(back);
        if (*r.where) {
            // The file holds exactly the formatted text, written whole.
            EXPECT_EQ(Bytes(folder / "settings.ini"), qknest::FormatNesterSettings(s));
            EXPECT_EQ(back.sheetW, 321.5);
            EXPECT_EQ(back.winX, -12);
            EXPECT_TRUE(back.mirror);
        } else {
            EXPECT_EQ(back.sheetW, NesterSettings{}.sheetW);  // nowhere to write, nothing read
        }
    }
}

TEST_F(SettingsFile, ASharedFileThisUserCannotWriteIsPassedOverBothWays) {
    Use(true, true);
    fs::create_directories(Data());
    NesterSettings shared;
    shared.sheetW = 111;
    // The shared file holds a sheet width of 111, which must never come back to this user.
    std::ofstream(Data() / "settings.ini", std::ios::binary) << qknest::FormatNesterSettings(shared);
    std::ofstream(Data() / "bar.ini", std::ios::binary) << "x=1\r\ny=2\r\n";
    // Read-only; and, since a process with every right (Wine as root) writes
    // read-only files anyway, also held open by a reader that lets no one
    // write, so the files can be read but not written.
    HANDLE held[2] = {};
    int k = 0;
    for (const char* f : {"settings.ini", "bar.ini"}) {
        const std::wstring p = (Data() / f).wstring();
        ASSERT_TRUE(SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY));
        // Shares reading only, so no one can open the file for writing while this handle is open.
        held[k] = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held[k++], INVALID_HANDLE_VALUE);
    }
    struct Close {
        HANDLE* h;
        ~Close() {
            for (int i = 0; i < 2; ++i) CloseHandle(h[i]);
        }
    } close{held};

    // An unwritable shared file is passed over even for reading, so this user's own file in
    // LOCALAPPDATA is the one read.
    EXPECT_EQ(qknest::SettingsFilePath(false), (Local() / "settings.ini").wstring());
    EXPECT_EQ(qknest::BarPositionFilePath(false), (Local() / "bar.ini").wstring());
    EXPECT_EQ(qknest::BarPositionFilePath(true), (Local() / "bar.ini").wstring());

    NesterSettings mine;
    mine.sheetW = 222;
    qknest::SaveNesterSettings(mine);
    NesterSettings back;
    qknest::LoadNesterSettings(back);
    EXPECT_EQ(back.sheetW, 222.0) << "this user's own settings come back";
    // Asking for the bar file's path, even for writing, creates no file.
    EXPECT_FALSE(fs::exists(Local() / "bar.ini"));
    CloseHandle(held[0]);
    // Marked closed so the Close guard does not close it a second time.
    held[0] = INVALID_HANDLE_VALUE;
    EXPECT_EQ(Bytes(Data() / "settings.ini"), qknest::FormatNesterSettings(shared)) << "the shared file is untouched";
}

TEST_F(SettingsFile, ReadsAHandMadeFileAndRewritesItWhole) {
    Use(true, false);
    fs::create_directories(Data());
    std::ofstream(Data() / "settings.ini", std::ios::binary)
        << "units=3\r\nSheetW=9\r\nsheetW=1e300\r\nwinX=-3e9\r\njunk\r\n" << std::string(9000, '#');
    NesterSettings s;
    qknest::LoadNesterSettings(s);
    EXPECT_EQ(s.units, 3);
    // 1e300 is clamped to kSettingsMaxLength and -3e9 to INT_MIN.
    EXPECT_EQ(s.sheetW, qknest::kSettingsMaxLength);
    EXPECT_EQ(s.winX, INT_MIN);
    qknest::SaveNesterSettings(s);
    // Saving rewrites the whole file, so the hand-made junk is gone.
    EXPECT_EQ(Bytes(Data() / "settings.ini"), qknest::FormatNesterSettings(s));
}

}  // namespace
