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
#include <sstream>
#include <string>

#include "standin/standin.h"
#include "standin/svg.h"

namespace {

namespace fs = std::filesystem;

fs::path OwnFolder() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path();
}

struct MacroRun {
    bool finished = false;
    DWORD exitCode = 0;
    std::string output;
};

// Runs qk_macro.exe with args, its output into a file; a run that does not
// end within two minutes is stopped and reported unfinished.
MacroRun RunMacro(const fs::path& folder, const fs::path& work, const std::wstring& args) {
    MacroRun run;
    const fs::path out = work / "output.txt";
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return run;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = file;
    si.hStdError = file;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    std::wstring cmd = L"\"" + (folder / "qk_macro.exe").wstring() + L"\" " + args;
    const BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &si, &pi);
    CloseHandle(file);
    if (!started) return run;
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) {
        run.finished = true;
        GetExitCodeProcess(pi.hProcess, &run.exitCode);
    } else {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 10000);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::ifstream in(out, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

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

}  // namespace
