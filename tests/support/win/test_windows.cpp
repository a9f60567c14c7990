/*
 * Builds the two test windows from the host's UI kit and routes their messages. ShowTestDialog
 * registers its class once, lays out controls scaled by px, disables the owner and runs its own
 * message loop. That loop ends when WM_DESTROY clears g_dialog.loopAlive. g_dialog is the state
 * shared by the loop, DialogMessage and CloseDialog, and it is reset after each run. OpenTestPanel
 * builds a modeless panel and records it with the tool-panel hook; PanelMessage forgets it when
 * the panel is destroyed. Both procedures count what they see in TestEvents.
 */
#include "tests/support/win/test_windows.h"

#include <string>

#include "engine/portable/guarded.h"
#include "host/framework/win/tool_panel_hook.h"
#include "host/framework/win/ui_kit.h"

namespace qktest {

namespace {

using namespace qkfw;

// Holds one dialog at a time. ownerWasEnabled is true only when this code disabled the owner, so
// the owner is re-enabled only in that case.
struct DialogState {
    HWND window = nullptr;
    HWND owner = nullptr;
    bool ownerWasEnabled = false;
    bool loopAlive = false;
    HFONT font = nullptr;
};
DialogState g_dialog;

// Created on the first OpenTestPanel and shared by every panel opened after it.
HFONT g_panelFont = nullptr;

// CreateWindowExW takes a child's control id in its HMENU parameter.
HMENU Id(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// Text beyond 511 characters is cut off.
std::wstring TextOf(HWND h) {
    wchar_t buf[512] = {};
    GetWindowTextW(h, buf, 512);
    return buf;
}

// The system message font at body weight; null when the font cannot be read. The caller owns the
// result.
HFONT BodyFont() {
    LOGFONTW lf{};
    if (!ReadMessageFont(lf)) return nullptr;
    lf.lfWeight = kUiWeightBody;
    return CreateFontIndirectW(&lf);
}

// WM_SETFONT with TRUE redraws the control. Without a font, the control keeps the system default.
HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id,
           HFONT font) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, Id(id),
                             GetOwnModuleHandle(), nullptr);
    if (c && font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return c;
}

// The button's style value is kept in its GWLP_USERDATA. Every such button is 96 x 28 scaled
// pixels.
HWND OwnerDrawnButton(HWND parent, const wchar_t* text, int x, int y, int id, LONG_PTR style, HFONT font) {
    HWND b = Child(parent, L"BUTTON", text, WS_TABSTOP | BS_OWNERDRAW, x, y, px(96), px(28), id, font);
    if (b) SetWindowLongPtrW(b, GWLP_USERDATA, style);
    return b;
}

// The status line takes the note colour and other statics the text colour, on the white stock
// brush, which needs no freeing.
LRESULT ColourStatic(WPARAM wp, LPARAM lp) {
    HDC dc = reinterpret_cast<HDC>(wp);
    SetTextColor(dc, GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == kTestStatusId ? kUiNote : kUiText);
    SetBkColor(dc, kUiBackground);
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

// GetClassInfoW succeeds for an already registered class, so later calls return true and keep the
// procedure of the first registration.
bool RegisterOnce(const wchar_t* name, WNDPROC proc) {
    WNDCLASSW wc{};
    if (GetClassInfoW(GetOwnModuleHandle(), name, &wc)) return true;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetOwnModuleHandle();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name;
    return RegisterClassW(&wc) != 0;
}

// The owner first, so that activation goes back to it and not to some
// other program's window.
void CloseDialog(HWND hwnd) {
    if (g_dialog.ownerWasEnabled && g_dialog.owner) {
        EnableWindow(g_dialog.owner, TRUE);
        SetActiveWindow(g_dialog.owner);
        g_dialog.ownerWasEnabled = false;
    }
    DestroyWindow(hwnd);
}

// The click is counted before the question, so a cancelled Apply still counts. MessageBoxW runs
// its own modal loop over the dialog.
void Apply(HWND hwnd) {
    ++TestEvents().applyClicks;
    const std::wstring text = TextOf(GetDlgItem(hwnd, kTestEditId));
    const std::wstring question = L"Apply \"" + text + L"\"?";
    const int answer = MessageBoxW(hwnd, question.c_str(), L"Driver test", MB_OKCANCEL | MB_ICONQUESTION);
    std::wstring status = L"Not applied";
    if (answer == IDOK) {
        const bool remember = SendMessageW(GetDlgItem(hwnd, kTestCheckId), BM_GETCHECK, 0, 0) == BST_CHECKED;
        status = L"Applied: " + text + L", " + TextOf(GetDlgItem(hwnd, kTestComboId)) + (remember ? L", remember" : L"");
    }
    SetWindowTextW(GetDlgItem(hwnd, kTestStatusId), status.c_str());
}

LRESULT DialogMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // Owner-drawn buttons paint only through this message; TRUE tells Windows the item was drawn.
    case WM_DRAWITEM: DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return TRUE;
    case WM_CTLCOLORSTATIC: return ColourStatic(wp, lp);
    case WM_COMMAND: {
        const int id = LOWORD(wp), code = HIWORD(wp);
        if (id == kTestEditId && code == EN_CHANGE) ++TestEvents().editChanges;
        else if (id == kTestComboId && code == CBN_SELCHANGE) ++TestEvents().comboChanges;
        else if (id == kTestCheckId && code == BN_CLICKED) ++TestEvents().checkClicks;
        else if (id == kTestApplyId && code == BN_CLICKED) Apply(hwnd);
        else if ((id == kTestCloseId || id == IDCANCEL) && code == BN_CLICKED) CloseDialog(hwnd);
        return 0;
    }
    case WM_CLOSE: CloseDialog(hwnd); return 0;
    // Clearing the flag ends ShowTestDialog's loop after the current dispatch returns, since the
    // flag is tested before the next GetMessageW.
    case WM_DESTROY: g_dialog.loopAlive = false; return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

LRESULT PanelMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CTLCOLORSTATIC: return ColourStatic(wp, lp);
    case WM_COMMAND:
        if (LOWORD(wp) == kTestEditId && HIWORD(wp) == EN_CHANGE) {
            ++TestEvents().editChanges;
            const std::wstring status = L"Edited: " + TextOf(GetDlgItem(hwnd, kTestEditId));
            SetWindowTextW(GetDlgItem(hwnd, kTestStatusId), status.c_str());
        }
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // The hook stops handing keys to a destroyed panel.
    case WM_DESTROY: ForgetToolPanel(hwnd); return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// The procedures are noexcept, so Guarded is given 0 as the result to return when the message
// handling fails.
LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return qne::Guarded(LRESULT{0}, [&] { return DialogMessage(hwnd, msg, wp, lp); });
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return qne::Guarded(LRESULT{0}, [&] { return PanelMessage(hwnd, msg, wp, lp); });
}

}  // namespace

// A function-local static, created on first use and shared by both windows.
TestWindowEvents& TestEvents() {
    static TestWindowEvents events;
    return events;
}

int ShowTestDialog(HWND owner) noexcept {
    // A second call while a dialog is open returns 0 without opening another.
    if (g_dialog.window || !RegisterOnce(kTestDialogClass, DialogProc)) return 0;
    // The scale is computed before any px call, so sizes follow the current message font.
    ComputeUiScale();
    g_dialog = DialogState{};
    g_dialog.owner = owner;
    g_dialog.font = BodyFont();
    HFONT f = g_dialog.font;
    HWND w = CreateWindowExW(WS_EX_DLGMODALFRAME, kTestDialogClass, L"Driver test", WS_POPUPWINDOW | WS_CAPTION, 0, 0,
                             px(360), px(200), owner, nullptr, GetOwnModuleHandle(), nullptr);
    // On failure the font is freed and the state reset, so a later call can open the dialog again.
    if (!w) {
        if (f) DeleteObject(f);
        g_dialog = DialogState{};
        return 0;
    }
    g_dialog.window = w;
    CreateLabel(w, L"Name", px(16), px(18), px(80), f, 301);
    Child(w, L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, px(100), px(14), px(240), px(24), kTestEditId, f);
    CreateLabel(w, L"Size", px(16), px(52), px(80), f, 302);
    HWND combo = Child(w, L"COMBOBOX", L"", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, px(100), px(48), px(160),
                       px(120), kTestComboId, f);
    for (const wchar_t* item : {L"Small", L"Medium", L"Large"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    // Index 0 selects "Small", so the combo never starts empty.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    Child(w, L"BUTTON", L"Remember", WS_TABSTOP | BS_AUTOCHECKBOX, px(100), px(82), px(160), px(20), kTestCheckId, f);
    CreateLabel(w, L"Type a name and press Apply.", px(16), px(112), px(328), f, kTestStatusId);
    OwnerDrawnButton(w, L"Apply", px(140), px(152), kTestApplyId, kButtonPrimary, f);
    OwnerDrawnButton(w, L"Close", px(248), px(152), kTestCloseId, kButtonSecondary, f);

    FitWindowToMonitor(w, owner, px(196), px(360), kNoSavedPosition, kNoSavedPosition);
    // A disabled owner is left alone and is not enabled again afterwards.
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        g_dialog.ownerWasEnabled = true;
    }
    ShowWindow(w, SW_SHOW);
    UpdateWindow(w);
    SetFocus(GetDlgItem(w, kTestEditId));

    g_dialog.loopAlive = true;
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
    while (g_dialog.loopAlive && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // A loop's own shortcut, asked of the keyboard state as it stands.
        if (msg.message == WM_KEYDOWN && msg.wParam == 'S' && (GetKeyState(VK_CONTROL) & 0x8000) &&
            (GetKeyState(VK_SHIFT) & 0x8000)) {
            // The continue skips IsDialogMessageW and dispatch, so the key never reaches the
            // focused edit.
            SetWindowTextW(GetDlgItem(w, kTestStatusId), L"Saved");
            continue;
        }
        // IsDialogMessageW handles Tab, Enter and Escape for the dialog; other messages go through
        // normal translation and dispatch.
        if (!IsDialogMessageW(w, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // A WM_QUIT ends the loop with the window still there; a window
    // destroyed from outside left the owner disabled.
    if (IsWindow(w)) CloseDialog(w);
    // Still true only when the window was destroyed without CloseDialog, which clears the flag
    // itself.
    if (g_dialog.ownerWasEnabled && owner) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    // The font is freed only after the window and its controls are gone, since they used it.
    if (f) DeleteObject(f);
    g_dialog = DialogState{};
    // The result is 1 also when WM_QUIT ended the loop.
    return 1;
}

HWND OpenTestPanel(HWND owner) noexcept {
    if (!RegisterOnce(kTestPanelClass, PanelProc)) return nullptr;
    if (!g_panelFont) g_panelFont = BodyFont();
    HFONT f = g_panelFont;
    // Unlike the dialog, the panel's sizes are fixed pixels, not scaled by px. Each call creates a
    // new panel.
    HWND p = CreateWindowExW(WS_EX_TOOLWINDOW, kTestPanelClass, L"Test panel", WS_POPUPWINDOW | WS_CAPTION, 0, 0, 300,
                             130, owner, nullptr, GetOwnModuleHandle(), nullptr);
    if (!p) return nullptr;
    Child(p, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL, 11, 12, 260, 22, kTestEditId, f);
    CreateLabel(p, L"Type in the box.", 11, 46, 260, f, kTestStatusId);
    FitWindowToMonitor(p, owner, 90, 284, kNoSavedPosition, kNoSavedPosition);
    // SW_SHOWNOACTIVATE leaves activation with the owner, so keys reach the panel through the hook
    // rather than by focus.
    ShowWindow(p, SW_SHOWNOACTIVATE);
    // The panel is recorded only after it is shown, and only when creation succeeded.
    RecordToolPanel(p, L"Test panel");
    return p;
}

}  // namespace qktest
