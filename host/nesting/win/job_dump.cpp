/*
 * Writes the last scan as a job fixture and, in developer mode, lets two hot keys rescan and dump.
 * DumpParts formats the fixture text once. It then tries the paths from Candidates in order: the
 * shared data folder, the desktop, then the caller's path. It stops at the first write that
 * succeeds and keeps that path in job.lastDumpPath. EnsureHotkeySink makes a message-only window
 * whose procedure routes the keys to OnHotkey. OnHotkey holds the busy guard while it rescans and
 * dumps with no caller path.
 */
#include "host/nesting/win/job_dump.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/file_write.h"
#include "host/framework/win/host_window.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/busy_guard.h"
#include "host/nesting/fixture.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/run_control.h"
#include "host/nesting/win/scan.h"

namespace qknest {

namespace {

constexpr std::size_t kHotkeyTextCapacity = 512;

// An environment variable; empty when it is not set.
std::wstring Environment(const wchar_t* name) {
    std::vector<wchar_t> buf(260);
    for (;;) {
        // Too small a buffer returns the size needed with its terminator, so n < size means the
        // value fit. Example: a 300-character value first returns 301, then 300. An unset or empty
        // variable returns 0.
        const DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return std::wstring(buf.data(), n);
        buf.resize(n);
    }
}

bool IsDevModeOn() {
    const std::wstring data = Environment(L"ProgramData");
    if (data.empty()) return false;
    // Only whether the marker exists is checked, whether it is a file or a folder.
    return GetFileAttributesW((data + L"\\QK Tools\\dev.on").c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> Candidates(const wchar_t* path) {
    SYSTEMTIME t = {};
    GetLocalTime(&t);
    // The name carries the local time to the second, so dumps made in different seconds get
    // different files.
    const std::wstring name = JobFixtureFileName(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    std::vector<std::wstring> out;
    if (const std::wstring data = Environment(L"ProgramData"); !data.empty()) {
        const std::wstring folder = data + L"\\QK Tools";
        // The result is ignored: a folder that exists already, or one that cannot be made, simply
        // leaves its write to fail.
        CreateDirectoryW(folder.c_str(), nullptr);
        out.push_back(folder + L"\\" + name);
    }
    if (const std::wstring profile = Environment(L"USERPROFILE"); !profile.empty())
        out.push_back(profile + L"\\Desktop\\" + name);
    // A null or empty caller path adds no candidate.
    if (path && *path) out.emplace_back(path);
    return out;
}

// The hot keys rescan the selection with the current options, without a
// container, and dump it. Keys that come while a scan, run or dump is going
// (its message pumping delivers them) are ignored.
void OnHotkey() {
    std::wstring text;
    {
        NestBusyGuard busy;
        // This returns while another scan, run or dump holds the guard.
        if (!busy) return;
        NestJob& job = Job();
        const qkfw::DispatchRef app = job.hotkeyApplication;
        if (!app) return;
        // A Stop or watchdog of an earlier run would end this scan at once.
        ClearCancel(job.counters);
        const int a = CollectParts(app.get(), job.options.approx, job.options.ignoreOpen, 0);
        if (a <= 0) {
            text = qkfw::FormatString(kHotkeyTextCapacity, L"Nothing to save - select the shapes first (scan returned %d).", a);
        } else {
            BuildGroups(job.options.divide);
            // A null path means only the default folders are tried.
            const int n = DumpParts(nullptr);
            text = n <= 0 ? qkfw::FormatString(kHotkeyTextCapacity, L"Could not write the job file (code %d).", n)
                          : qkfw::FormatString(kHotkeyTextCapacity, L"Saved %d part(s) to\n%s", n, job.lastDumpPath.c_str());
        }
    }
    // The guard is released by now, so the message box is shown without the busy state held.
    qkfw::ShowMessage(nullptr, text.c_str(), L"QK Tools", MB_ICONINFORMATION);
}

LRESULT HotkeySinkProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_HOTKEY && (wp == static_cast<WPARAM>(kHotkeyShiftAltS) || wp == static_cast<WPARAM>(kHotkeyCtrlAltS))) {
        // Both keys are consumed even when developer mode is off. Other ids go to the default
        // procedure.
        if (IsDevMode()) OnHotkey();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

bool IsDevMode() noexcept {
    // An exception while probing counts as off. The static means the marker is checked once.
    static const bool on = qne::Guarded(false, [] { return IsDevModeOn(); });
    return on;
}

void EnsureHotkeySink() noexcept {
    // Only a created window is remembered, so a failure is tried again on the next call.
    static HWND sink = nullptr;
    if (sink || !IsDevMode()) return;
    if (!qkfw::RegisterWindowClass(kHotkeySinkClass, qkfw::GuardedWindowProc<HotkeySinkProc>)) return;
    sink = CreateWindowExW(0, kHotkeySinkClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, qkfw::GetOwnModuleHandle(),
                           nullptr);
    if (!sink) return;
    // The window lives until the process ends, so its procedure's library
    // must stay loaded as long: a reference of its own, never given back.
    HMODULE pinned = nullptr;
    // Without the unchanged-refcount flag this call adds a reference. The class name's address
    // lies in this module.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&kHotkeySinkClass), &pinned);
    // MOD_NOREPEAT stops a held key from repeating. A key another program already owns is simply
    // never delivered.
    RegisterHotKey(sink, kHotkeyShiftAltS, MOD_SHIFT | MOD_ALT | MOD_NOREPEAT, 'S');
    RegisterHotKey(sink, kHotkeyCtrlAltS, MOD_CONTROL | MOD_ALT | MOD_NOREPEAT, 'S');
}

int DumpParts(const wchar_t* path) {
    NestJob& job = Job();
    if (!job.scan.collected || job.scan.parts.empty()) return 0;
    const std::string text = JobFixtureText(job.options, job.scan);
    DWORD firstError = 0;
    // The text is built once and written to each candidate in turn.
    for (const std::wstring& file : Candidates(path)) {
        const DWORD error = qkfw::WriteWholeFile(file, text);
        if (!error) {
            job.lastDumpPath = file;
            return static_cast<int>(job.scan.parts.size());
        }
        // The first error is kept, so the result reports the preferred folder's failure.
        if (!firstError) firstError = error;
    }
    job.lastDumpPath.clear();
    // Codes above INT_MAX become -INT_MAX, so the negation cannot overflow.
    return firstError > static_cast<DWORD>(INT_MAX) ? -INT_MAX : -static_cast<int>(firstError);
}

}  // namespace qknest

extern "C" int QKH_DumpParts(const wchar_t* path) {
    // An exception, or the busy guard refusing, returns 0, the same as nothing scanned.
    return qne::Guarded(0, [&]() -> int {
        qknest::NestBusyGuard busy;
        return busy ? qknest::DumpParts(path) : 0;
    });
}
