#include "host/framework/win/tool_panel_hook.h"

#include "engine/portable/guarded.h"

namespace qkfw {

ToolPanelRecord OpenToolPanel;

LRESULT CALLBACK ToolPanelKeyHook(int code, WPARAM removeFlag, LPARAM message) noexcept {
    // A fault loses the key; the caller's loop must go on.
    qne::Guarded([&] {
        MSG* msg = reinterpret_cast<MSG*>(message);
        HWND panel = OpenToolPanel.panel;
        if (code == HC_ACTION && removeFlag == PM_REMOVE && panel && msg && msg->message >= WM_KEYDOWN &&
            msg->message <= WM_UNICHAR && (msg->hwnd == panel || IsChild(panel, msg->hwnd))) {
            TranslateMessage(msg);
            DispatchMessageW(msg);
            // The caller's loop still gets a message, one that does nothing.
            msg->message = WM_NULL;
        }
    });
    return CallNextHookEx(OpenToolPanel.hook, code, removeFlag, message);
}

bool RecordToolPanel(HWND panel, const wchar_t* title) noexcept {
    if (!panel) return false;
    OpenToolPanel.panel = panel;
    OpenToolPanel.title = title ? title : L"";
    if (!OpenToolPanel.hook) {
        // This thread's queue only: the panels live on the UI thread.
        OpenToolPanel.hook = SetWindowsHookExW(WH_GETMESSAGE, ToolPanelKeyHook, nullptr, GetCurrentThreadId());
    }
    return OpenToolPanel.hook != nullptr;
}

void ForgetToolPanel(HWND window) noexcept {
    if (!window || window != OpenToolPanel.panel) return;
    OpenToolPanel.panel = nullptr;
    OpenToolPanel.title = L"";
    if (OpenToolPanel.hook) {
        UnhookWindowsHookEx(OpenToolPanel.hook);
        OpenToolPanel.hook = nullptr;
    }
}

}  // namespace qkfw
