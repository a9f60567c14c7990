// QKTestWindows.dll: a test library the macro runner loads in place of the
// host library, so that its end-to-end tests can open the test windows and
// look at the Application the way a host export does.
#include <algorithm>
#include <cwchar>
#include <string>

#include "engine/portable/guarded.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/host_window.h"
#include "tests/support/win/test_windows.h"

namespace {

// Held past the call, as the tool panels hold theirs; released when the
// library unloads.
qkfw::DispatchRef g_heldApp;
HWND g_panel = nullptr;

// One line to the standard output, also while the process ends.
void Say(const char* line) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(lstrlenA(line)), &written, nullptr);
}

std::wstring OrDash(std::wstring s) { return s.empty() ? L"-" : s; }

}  // namespace

extern "C" {

// The modal test window over the program's main window; 1 after it closed.
int QKT_ShowModal(IDispatch* app) noexcept {
    if (!app) return 0;
    return qktest::ShowTestDialog(qkfw::GetAppWindowHandle(app));
}

// The modeless test panel, which keeps a reference to the Application.
int QKT_OpenPanel(IDispatch* app) noexcept {
    if (!app) return 0;
    g_heldApp = qkfw::DispatchRef::Retain(app);
    g_panel = qktest::OpenTestPanel(qkfw::GetAppWindowHandle(app));
    return g_panel ? 1 : 0;
}

// What a host sees of the program, as one line: language=CODE window=yes|no
// document=NAME layer=NAME id=STATICID (of the first selected shape); "-"
// for what cannot be read. Returns the length written, 0 without a buffer.
int QKT_Probe(IDispatch* app, wchar_t* buffer, int capacity) noexcept {
    if (!buffer || capacity <= 0) return 0;
    const std::wstring line = qne::Guarded(std::wstring(), [&] {
        const qkfw::DispatchRef doc = qkfw::GetPropertyObject(app, L"ActiveDocument");
        const qkfw::DispatchRef layer = qkfw::GetPropertyObject(doc.get(), L"ActiveLayer");
        const qkfw::DispatchRef range = qkfw::GetPropertyObject(app, L"ActiveSelectionRange");
        const qkfw::DispatchRef first = qkfw::InvokeWithIndex(range.get(), L"Item", 1);
        int id = 0;
        const bool hasId = qkfw::GetPropertyLong(first.get(), L"StaticID", id);
        return L"language=" + OrDash(qkfw::GetPropertyString(app, L"UILanguageCode")) +
               L" window=" + (qkfw::GetAppWindowHandle(app) ? L"yes" : L"no") +
               L" document=" + OrDash(qkfw::GetPropertyString(doc.get(), L"Name")) +
               L" layer=" + OrDash(qkfw::GetPropertyString(layer.get(), L"Name")) +
               L" id=" + (hasId ? std::to_wstring(id) : L"-");
    });
    const std::size_t n = std::min(line.size(), static_cast<std::size_t>(capacity - 1));
    line.copy(buffer, n);
    buffer[n] = L'\0';
    return static_cast<int>(n);
}

// Registers count classes of this library, "QKTestClass1" on, through the
// windows' base; returns how many it accepted. Each name stays valid for the
// life of the library, as a class name must.
int QKT_RegisterClasses(int count) noexcept {
    static wchar_t names[32][16] = {};
    int accepted = 0;
    for (int i = 0; i < count && i < 32; ++i) {
        swprintf(names[i], 16, L"QKTestClass%d", i + 1);
        if (qkfw::RegisterWindowClass(names[i], DefWindowProcW)) ++accepted;
    }
    return accepted;
}

// Tells whether the panel's last messages came before the library began to
// unload, or are still to come inside the unloading.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH && g_panel)
        Say(IsWindow(g_panel) ? "QKTestWindows unloads with its panel still open\n"
                              : "QKTestWindows unloads after its panel closed\n");
    return TRUE;
}

}  // extern "C"
