// The macro runner end to end: qk_macro.exe started as a user would start
// it, from the folder that holds it and QKNestHost.dll (the folder of this
// test program in the build).
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "standin/standin.h"
#include "standin/svg.h"
#include "tests/support/win/macro_runner.h"

namespace {

namespace fs = std::filesystem;

using qktest::MacroRun;
using qktest::OwnFolder;
using qktest::RunMacro;

class MacroRunner : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = OwnFolder();
        if (!fs::exists(folder_ / "qk_macro.exe")) GTEST_SKIP() << "qk_macro.exe is not beside the tests";
        work_ = fs::temp_directory_path() / ("qk_macro_test_" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(work_);
        std::ofstream(work_ / "in.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"80mm\" "
                                           "viewBox=\"0 0 100 80\">"
                                           "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\"/>"
                                           "<circle cx=\"60\" cy=\"40\" r=\"8\"/>"
                                           "<path data-qk-name=\"plate\" d=\"M 5 50 h 30 v 20 h -30 z M 15 55 h 5 v 5 h -5 z\"/>"
                                           "</svg>";
    }
    void TearDown() override {
        std::error_code ec;
        if (!work_.empty()) fs::remove_all(work_, ec);
    }

    std::wstring Quoted(const fs::path& p) const { return L"\"" + p.wstring() + L"\""; }

    // The host library of the build, when it has the export.
    bool HostHas(const char* name) const {
        HMODULE dll = LoadLibraryW((folder_ / "QKNestHost.dll").c_str());
        if (!dll) return false;
        const bool found = GetProcAddress(dll, name) != nullptr;
        FreeLibrary(dll);
        return found;
    }

    // The test windows' library, which the runner loads in place of the host.
    bool HaveTestWindows() const { return fs::exists(folder_ / "QKTestWindows.dll"); }

    fs::path folder_, work_;
};

TEST_F(MacroRunner, OpensSelectsListsAndSavesADrawing) {
    const MacroRun run = RunMacro(folder_, work_,
                             L"--svg " + Quoted(work_ / "in.svg") + L" --select name=plate --list --save " +
                                 Quoted(work_ / "out.svg"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("opened"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("selected 1 shape(s)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"plate\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("saved"), std::string::npos) << run.output;
    standin::Document saved(std::make_shared<standin::Session>());
    std::wstring error;
    ASSERT_TRUE(standin::LoadSvgFile(work_ / "out.svg", saved, &error)) << standin::ToUtf8(error);
    EXPECT_EQ(saved.PageShapes(1).size(), 3u);
    EXPECT_NE(saved.FindByName(L"plate"), 0);
}

TEST_F(MacroRunner, CallsTheHostLibraryAsTheMacroDoes) {
    if (!fs::exists(folder_ / "QKNestHost.dll")) GTEST_SKIP() << "QKNestHost.dll is not beside the tests";
    if (!HostHas("RCF_Version")) GTEST_SKIP() << "QKNestHost.dll has no RCF_Version yet";
    const MacroRun run = RunMacro(folder_, work_,
                             L"--svg " + Quoted(work_ / "in.svg") +
                                 L" --select all --call RCF_Version --call \"RCF_Version app\" --save " +
                                 Quoted(work_ / "out.svg"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("selected 3 shape(s)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("RCF_Version() = 1"), std::string::npos) << run.output;
    // Extra arguments are harmless to a function that takes none.
    EXPECT_NE(run.output.find("RCF_Version(app) = 1"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(work_ / "out.svg"));
}

TEST_F(MacroRunner, ReportsFaultsByItsExitCode) {
    MacroRun run = RunMacro(folder_, work_, L"--frobnicate");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.output.find("unknown option"), std::string::npos) << run.output;

    run = RunMacro(folder_, work_, L"--svg " + Quoted(work_ / "missing.svg"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2u);

    run = RunMacro(folder_, work_, L"--dll " + Quoted(work_ / "nowhere.dll") + L" --call RCF_Version");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_NE(run.output.find("cannot load"), std::string::npos) << run.output;

    run = RunMacro(folder_, work_, L"--call \"RCF_Version i:notanumber\"");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 1u);

    if (fs::exists(folder_ / "QKNestHost.dll")) {
        run = RunMacro(folder_, work_, L"--call QK_NoSuchExport --new --save " + Quoted(work_ / "empty.svg"));
        ASSERT_TRUE(run.finished);
        // A missing export is reported and the run goes on.
        EXPECT_EQ(run.exitCode, 3u);
        EXPECT_NE(run.output.find("QK_NoSuchExport: not exported"), std::string::npos) << run.output;
        EXPECT_TRUE(fs::exists(work_ / "empty.svg"));
    }
}

// A modal window opened by a call is driven to its end by --ui, and the
// call returns without a person; a script that fails closes the window, so
// the run ends with its own exit code.
TEST_F(MacroRunner, DrivesTheWindowsOfACallWithoutAPerson) {
    if (!HaveTestWindows()) GTEST_SKIP() << "QKTestWindows.dll is not beside the tests";
    MacroRun run = RunMacro(folder_, work_,
                            L"--dll QKTestWindows.dll --new --ui \"wait class=QKTestDialogWnd; is owner disabled; "
                            L"text 101 'Plate'; click 201; answer OK ~'Plate'; expect 210 ~'Applied: Plate'; click 1; "
                            L"gone; is owner enabled\" --call \"QKT_ShowModal app\"");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("ui: answer OK ~'Plate': \"Apply \"Plate\"?\", pressed \"OK\""), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("ui: passed: 9 step(s)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("QKT_ShowModal(app) = 1"), std::string::npos) << run.output;

    run = RunMacro(folder_, work_,
                   L"--dll QKTestWindows.dll --new --ui \"wait class=QKTestDialogWnd; answer OK timeout=300\" "
                   L"--call \"QKT_ShowModal app\" --list");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 7u) << run.output;
    EXPECT_NE(run.output.find("ui: FAILED answer OK timeout=300: no message box after 300 ms"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("QKT_ShowModal(app) = 1"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("layer \"Layer 1\""), std::string::npos) << "the run goes on\n" << run.output;
}

// What a person (or a test) changes between two calls, seen by the next
// call through the Application as a host sees it.
TEST_F(MacroRunner, ChangesTheProgramBetweenCalls) {
    if (!HaveTestWindows()) GTEST_SKIP() << "QKTestWindows.dll is not beside the tests";
    std::ofstream(work_ / "b.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"80mm\" "
                                      "viewBox=\"0 0 100 80\"><g data-qk-layer=\"Base\"><rect x=\"1\" y=\"1\" "
                                      "width=\"5\" height=\"5\"/></g><g data-qk-layer=\"Cuts\"><circle cx=\"50\" "
                                      "cy=\"40\" r=\"3\"/></g></svg>";
    const std::wstring probe = L" --call \"QKT_Probe app buf:256 i:256\"";
    const MacroRun run = RunMacro(
        folder_, work_,
        L"--dll QKTestWindows.dll --svg " + Quoted(work_ / "b.svg") + L" --svg " + Quoted(work_ / "in.svg") +
            L" --activate 1 --layer Cuts --select all --language DE --numbering off --handle invalid" + probe +
            L" --activate in.svg --unit mm --delete name=plate --move \"type=1 10 5\" --select all --numbering on"
            L" --handle longlong --refuse Layer.Name:get" + probe + L" --refuse off" + probe + L" --save " +
            Quoted(work_ / "out.svg"));
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("\"language=DE window=no document=b.svg layer=Cuts id=0\""), std::string::npos)
        << run.output;
    // The rectangle, selected first, is the first shape of the drawing.
    EXPECT_NE(run.output.find("\"language=DE window=yes document=in.svg layer=- id=1\""), std::string::npos)
        << run.output;
    // And the layer's name again once nothing is refused.
    EXPECT_NE(run.output.find("refusing nothing"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"language=DE window=yes document=in.svg layer=Layer 1 id=1\""), std::string::npos)
        << run.output;

    standin::Document saved(std::make_shared<standin::Session>());
    std::wstring error;
    ASSERT_TRUE(standin::LoadSvgFile(work_ / "out.svg", saved, &error)) << standin::ToUtf8(error);
    EXPECT_EQ(saved.PageShapes(1).size(), 2u);
    EXPECT_EQ(saved.FindByName(L"plate"), 0);
    // The 20 x 10 rectangle at (10, 10) of an 80 mm high page, 10 mm right and 5 mm up.
    for (int id : saved.AllShapes())
        if (saved.Shape(id)->type == standin::kRectangleShape) {
            const standin::Box b = saved.Bounds(id);
            EXPECT_NEAR(b.left, 20.0, 1e-9);
            EXPECT_NEAR(b.bottom, 65.0, 1e-9);
        }
}

// A panel that keeps the Application after its opener returned, typed into
// through the keyboard hook in the runner's own loop; the run still ends
// cleanly: the panel closes with the program's window while the library is
// loaded, and the reference it keeps is released, refusing every member,
// when the library unloads.
TEST_F(MacroRunner, EndsCleanlyWhileTheLibraryHoldsTheApplication) {
    if (!HaveTestWindows()) GTEST_SKIP() << "QKTestWindows.dll is not beside the tests";
    const MacroRun run = RunMacro(folder_, work_,
                                  L"--dll QKTestWindows.dll --new --call \"QKT_OpenPanel app\" --ui \"wait "
                                  L"class=QKTestPanelWnd; type 101 'abc'; expect 210 'Edited: abc'\" --call "
                                  L"\"QKT_Probe app buf:64 i:64\"");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_NE(run.output.find("ui: passed: 3 step(s)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("note: the library still holds 1 automation object(s)"), std::string::npos)
        << run.output;
    // The program's window, and the panel it owns, went before the library
    // began to unload: nothing of theirs runs inside the unloading.
    EXPECT_NE(run.output.find("QKTestWindows unloads after its panel closed"), std::string::npos) << run.output;
}

}  // namespace
