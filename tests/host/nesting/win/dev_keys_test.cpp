// The developer hot keys end to end: qk_macro.exe with a developer switch
// file in its own ProgramData, the keys pressed (WM_HOTKEY to the library's
// hot-key window) while the program idles and while a scan pumps messages,
// and the nester window's own key.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/win/macro_runner.h"

namespace {

namespace fs = std::filesystem;

class DeveloperKeys : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = qktest::OwnFolder();
        if (!fs::exists(folder_ / "qk_macro.exe")) GTEST_SKIP() << "qk_macro.exe is not beside the tests";
        work_ = fs::temp_directory_path() / ("qk_devkeys_test_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(work_);
        fs::create_directories(work_ / "data" / "QK Tools");
        fs::create_directories(work_ / "home" / "Desktop");
        std::ofstream(work_ / "in.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200mm\" height=\"100mm\" "
                                           "viewBox=\"0 0 200 100\">"
                                           "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\"/>"
                                           "<circle cx=\"60\" cy=\"40\" r=\"8\"/>"
                                           "<rect x=\"100\" y=\"10\" width=\"30\" height=\"30\"/>"
                                           "</svg>";
    }
    void TearDown() override {
        std::error_code ec;
        if (!work_.empty()) fs::remove_all(work_, ec);
    }

    qktest::MacroRun Run(const std::wstring& args, bool developer) {
        if (developer) std::ofstream(work_ / "data" / "QK Tools" / "dev.on") << "";
        qktest::MacroRun run = qktest::RunMacro(
            folder_, work_, L"--svg \"" + (work_ / "in.svg").wstring() + L"\" --select all " + args,
            {{L"ProgramData", (work_ / "data").wstring()}, {L"USERPROFILE", (work_ / "home").wstring()}});
        std::erase(run.output, '\r');
        return run;
    }

    int Fixtures() const {
        int n = 0;
        for (const auto& e : fs::directory_iterator(work_ / "data" / "QK Tools"))
            n += e.path().extension() == ".txt" ? 1 : 0;
        return n;
    }

    fs::path folder_, work_;
};

// A key that arrives while a scan pumps messages is ignored: the scan ends
// with its own parts, nothing is saved, no box waits for a person. Pressed
// later, with a Stop left over from before, the key rescans and saves.
TEST_F(DeveloperKeys, RescanAndSaveWhenIdleAndAreIgnoredDuringAScan) {
    const std::wstring scan = L"--call \"QKH_CollectParts app i:0 i:1 i:0\" ";
    const qktest::MacroRun run =
        Run(scan + L"--queue-hotkey 45313 --ui \"sleep 100\" " + scan +
                L"--call QKH_PartCount --text QKH_LastDumpPath --call QKH_Cancel "
                L"--ui \"answer OK ~'Saved 3 part(s) to'\" --hotkey 45314 --call QKH_PartCount --call QKH_WasCancelled",
            true);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    const std::string& out = run.output;
    EXPECT_NE(out.find("queued hot key 45313\n"), std::string::npos) << out;
    std::size_t at = out.find("QKH_CollectParts(app, i:0, i:1, i:0) = 3");
    ASSERT_NE(at, std::string::npos) << out;
    at = out.find("QKH_CollectParts(app, i:0, i:1, i:0) = 3", at + 1);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("QKH_PartCount() = 3\nQKH_LastDumpPath(buf:4096, i:4096) = 0", at), std::string::npos) << out;
    EXPECT_NE(out.find("ui: answer OK ~'Saved 3 part(s) to'"), std::string::npos) << out;
    at = out.find("hot key 45314\n");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("QKH_PartCount() = 3\nQKH_WasCancelled() = 0", at), std::string::npos) << out;
    EXPECT_EQ(Fixtures(), 1);
}

TEST_F(DeveloperKeys, ExistOnlyInDeveloperMode) {
    const qktest::MacroRun run = Run(L"--call \"QKH_CollectParts app i:0 i:1 i:0\" --hotkey 45313", false);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 4u) << run.output;
    EXPECT_NE(run.output.find("no hot-key window"), std::string::npos) << run.output;
}

// In the nester window, Ctrl+Shift+S saves the job of the shown result.
TEST_F(DeveloperKeys, CtrlShiftSInTheNesterWindowSavesTheShownJob) {
    const qktest::MacroRun run =
        Run(L"--ui \"wait class=QKToolsNesterWnd; key ctrl+shift+S; pick 514 'Fast'; click 400; "
            L"is 401 enabled timeout=60000; key ctrl+shift+S; close; gone\" --call \"QKH_ShowNesterWindow app\"",
            true);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("QKH_ShowNesterWindow(app) = 1"), std::string::npos) << run.output;
    ASSERT_EQ(Fixtures(), 1) << run.output;
    for (const auto& e : fs::directory_iterator(work_ / "data" / "QK Tools"))
        if (e.path().extension() == ".txt") {
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str().rfind("QKNEST-FIXTURE 1\nPARTS 3\n", 0), 0u) << text.str();
        }
}

}  // namespace
