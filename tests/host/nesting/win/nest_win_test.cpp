// The nesting exports as the macro reaches them in QKNestHost.dll, the
// watchdog's own thread, and what happens to the job's references when the
// library leaves the process: released on an unload, left at process exit,
// no unload while a watchdog still waits, and no window class left behind.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/run_control.h"
#include "standin/svg.h"
#include "tests/standin/standin_util.h"
#include "standin/ui_driver/ui_driver.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved);

namespace {

namespace fs = std::filesystem;

template <class Fn>
Fn Entry(HMODULE m, const char* name) {
    FARPROC p = GetProcAddress(m, name);
    Fn fn = nullptr;
    static_assert(sizeof fn == sizeof p);
    std::memcpy(&fn, &p, sizeof fn);
    return fn;
}

fs::path OwnPath() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n));
}

TEST(NestingDll, EveryListedExportIsThereAndWorksOnTheLibrarysOwnJob) {
    HMODULE m = LoadLibraryW(L"QKNestHost.dll");
    ASSERT_NE(m, nullptr);
    std::ifstream def(fs::path(QK_SOURCE_DIR) / "host" / "nesting" / "nesting.def");
    int names = 0;
    for (std::string name; std::getline(def, name);) {
        if (name.empty()) continue;
        EXPECT_NE(GetProcAddress(m, name.c_str()), nullptr) << name;
        ++names;
    }
    EXPECT_EQ(names, 65);  // the nester window's and the nesting bar's openers included
    // The window's accessors are not exported.
    EXPECT_EQ(GetProcAddress(m, "PartDisplayRingCount"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "SetAutoCombine"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "ScanSerial"), nullptr);

    auto setSheet = Entry<void (*)(double, double, double)>(m, "QKH_SetSheet");
    auto setLayout = Entry<void (*)(double, double, int, int, int, int)>(m, "QKH_SetLayout");
    auto perRun = Entry<int (*)()>(m, "QKH_SheetsPerRun");
    auto usedW = Entry<double (*)()>(m, "QKH_SheetUsedW");
    auto getReport = Entry<int (*)(wchar_t*, int)>(m, "QKH_GetReport");
    auto getRing = Entry<int (*)(int, int, double*, int)>(m, "QKH_GetRing");
    ASSERT_TRUE(setSheet && setLayout && perRun && usedW && getReport && getRing);
    setSheet(1000, 2000, 0);
    setLayout(100, 0, 0, 0, 0, 0);
    EXPECT_EQ(perRun(), 39);
    EXPECT_EQ(usedW(), 1000.0);
    wchar_t text[4] = L"abc";
    EXPECT_EQ(getReport(text, 4), 0);  // an empty report
    EXPECT_EQ(text[0], L'\0');
    double xy[8];
    EXPECT_EQ(getRing(0, 0, xy, 8), 0);
}

TEST(NestingWatchdog, ItsThreadStopsTheRunGoingAndRecordsProgress) {
    qknest::FreeJob();
    qknest::NestCounters& c = qknest::Job().counters;
    qknest::BeginRun(c);
    c.progress.store(42);
    ASSERT_NE(QKH_CancelAfterMs(30), 0);
    for (int i = 0; i < 2000 && !qknest::CancelRequested(c); ++i) Sleep(5);
    // Setting the flag is the watchdog's last touch of the job.
    ASSERT_TRUE(qknest::CancelRequested(c));
    EXPECT_EQ(QKH_MaxProgressSeen(), 42);
    qknest::EndRun(c);
    qknest::FreeJob();
}

TEST(NestingUnload, ReferencesAreReleasedOnAnUnloadOnly) {
    qktest::World w;
    qknest::FreeJob();
    qknest::NestJob* job = &qknest::Job();
    qknest::NestPart part;
    part.shape = qkfw::DispatchRef::Adopt(w.Shape(w.rect));
    job->scan.parts.push_back(std::move(part));
    job->scan.application = qkfw::DispatchRef::Retain(w.app);
    const long alive = standin::LiveObjectCount();
    const ULONG appRefs = standin::StandinObject(w.app)->RefCount();

    // Process exit: nothing is released, nothing freed.
    DllMain(nullptr, DLL_PROCESS_DETACH, reinterpret_cast<LPVOID>(1));
    EXPECT_EQ(&qknest::Job(), job);
    EXPECT_EQ(standin::LiveObjectCount(), alive);
    EXPECT_EQ(standin::StandinObject(w.app)->RefCount(), appRefs);

    // FreeLibrary: the shape object goes, the Application keeps only the
    // macro's reference.
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(standin::LiveObjectCount(), alive - 1);
    EXPECT_EQ(standin::StandinObject(w.app)->RefCount(), appRefs - 1);
    EXPECT_EQ(qknest::Job().scan.parts.size(), 0u);
    qknest::FreeJob();
}

// Run in a process of its own by the test below: the library is freed
// while a watchdog waits, which must keep it loaded until the watchdog ends.
TEST(NestingUnload, DISABLED_WatchdogKeepsTheLibraryLoaded) {
    HMODULE m = LoadLibraryW(L"QKNestHost.dll");
    ASSERT_NE(m, nullptr);
    auto cancelAfterMs = Entry<int (*)(int)>(m, "QKH_CancelAfterMs");
    ASSERT_NE(cancelAfterMs, nullptr);
    ASSERT_NE(cancelAfterMs(300), 0);
    FreeLibrary(m);
    EXPECT_NE(GetModuleHandleW(L"QKNestHost.dll"), nullptr);
    for (int i = 0; i < 4000 && GetModuleHandleW(L"QKNestHost.dll"); ++i) Sleep(5);
    EXPECT_EQ(GetModuleHandleW(L"QKNestHost.dll"), nullptr);
}

// Runs one disabled test of this program in a process of its own: its exit
// code, 99 when it did not end in time.
DWORD RunInOwnProcess(const wchar_t* test) {
    std::wstring cmd = L"\"" + OwnPath().wstring() + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, OwnPath().parent_path().c_str(), &si,
                        &pi))
        return 98;
    const DWORD waited = WaitForSingleObject(pi.hProcess, 120000);
    DWORD code = 99;
    if (waited != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
    else GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

TEST(NestingUnload, FreeingTheLibraryDuringAWatchdogIsSafe) {
    EXPECT_EQ(RunInOwnProcess(L"NestingUnload.DISABLED_WatchdogKeepsTheLibraryLoaded"), 0u);
}

// Run in a process of its own by the test below: the host's windows and the
// tool panels opened and closed through the library, which is then freed
// and loaded again.
TEST(NestingUnload, DISABLED_TheWindowClassesLeaveWithTheLibrary) {
    // Its settings files go to a folder of its own.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qk_nester_unload_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    SetEnvironmentVariableW(L"ProgramData", folder.wstring().c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", folder.wstring().c_str());
    qktest::World w;
    const wchar_t* const kModal[] = {L"QKToolsNesterWnd", L"QKToolsAboutWnd"};
    const wchar_t* const kModeless[] = {L"QKToolsPanelWnd", L"QKToolsBarWnd", L"QKRandFillPanel",
                                        L"QKRhinestonePanel", L"QKPathClinicPanel"};
    auto openAndClose = [&](HMODULE m) {
        const char* modal[] = {"QKH_ShowNesterWindow", "QKH_ShowAboutWindow"};
        for (int k = 0; k < 2; ++k) {
            auto show = Entry<int (*)(IDispatch*)>(m, modal[k]);
            ASSERT_NE(show, nullptr) << modal[k];
            qkui::UiScript s;
            s.Wait({kModal[k]}).Click(1).Gone();
            qkui::UiDriver driver(std::move(s));
            EXPECT_TRUE(driver.Start());
            EXPECT_EQ(show(w.app), 1) << modal[k];
            EXPECT_TRUE(driver.Finish()) << driver.Failure();
        }
        const char* modeless[] = {"QKH_ShowToolsWindow", "QKH_ShowNestingBar", "RCH_ShowWindow", "RSH_ShowWindow",
                                  "PCH_ShowWindow"};
        for (int k = 0; k < 5; ++k) {
            auto show = Entry<int (*)(IDispatch*)>(m, modeless[k]);
            ASSERT_NE(show, nullptr) << modeless[k];
            EXPECT_EQ(show(w.app), 1) << modeless[k];
            HWND window = FindWindowW(kModeless[k], nullptr);
            ASSERT_NE(window, nullptr) << modeless[k];
            SendMessageW(window, WM_CLOSE, 0, 0);
            EXPECT_FALSE(IsWindow(window)) << modeless[k];
        }
    };
    HMODULE m = LoadLibraryW(L"QKNestHost.dll");
    ASSERT_NE(m, nullptr);
    openAndClose(m);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    const std::vector<const wchar_t*> classes = {kModal[0],     kModal[1],     kModeless[0], kModeless[1],
                                                 kModeless[2], kModeless[3], kModeless[4]};
    for (const wchar_t* cls : classes) EXPECT_TRUE(GetClassInfoExW(m, cls, &wc)) << standin::ToUtf8(cls);
    EXPECT_TRUE(GetClassInfoExW(m, L"QKToolsNesterWnd", &wc));
    // The library's own icons: 101 the nesting windows', 102 the tools panel's.
    EXPECT_NE(wc.hIcon, nullptr);
    EXPECT_NE(wc.hIconSm, nullptr);
    for (int id : {101, 102})
        for (int size : {16, 32}) {
            HANDLE icon = LoadImageW(m, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0);
            EXPECT_NE(icon, nullptr) << id << " at " << size;
            if (icon) DestroyIcon(static_cast<HICON>(icon));
        }
    FreeLibrary(m);
    ASSERT_EQ(GetModuleHandleW(L"QKNestHost.dll"), nullptr);
    // No class is left whose procedure points into the freed code, under
    // the library's handle or the process's.
    for (const wchar_t* cls : classes) {
        EXPECT_FALSE(GetClassInfoExW(m, cls, &wc)) << standin::ToUtf8(cls);
        EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), cls, &wc)) << standin::ToUtf8(cls);
    }
    m = LoadLibraryW(L"QKNestHost.dll");
    ASSERT_NE(m, nullptr);
    openAndClose(m);
    FreeLibrary(m);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    for (const wchar_t* key : {L"Software\\QK Tools\\Random Circles", L"Software\\QK Tools\\Rhinestones",
                               L"Software\\QK Tools\\Path Clinic"})
        RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

TEST(NestingUnload, TheWindowClassesLeaveWithTheLibrary) {
    EXPECT_EQ(RunInOwnProcess(L"NestingUnload.DISABLED_TheWindowClassesLeaveWithTheLibrary"), 0u);
}

}  // namespace
