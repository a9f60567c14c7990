// The tools panel: a small floating window with one large button that opens
// the nester window, and Close. Modeless; it lives in the drawing program's
// own message loop, and there is one at a time.
#include "host/shell/shell_exports.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "engine/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nesting_exports.h"
#include "host/shell/win/shell_windows.h"

namespace qkshell {

namespace {

using qkfw::px;
using qkfw::TranslateText;

using NestingCallback = int (*)(IDispatch*);

constexpr int kHeaderId = qkfw::kSectionHeaderId;
constexpr int kNestingToolId = 700;
constexpr int kCloseId = 702;
constexpr int kToolsIconId = 102;

// Layout in design pixels.
constexpr int kPanelWidth = 340;
constexpr int kMargin = 18;
constexpr int kRowGap = 30;

struct ToolsPanelState {
    HWND window = nullptr;
    HWND owner = nullptr;
    HFONT fontNormal = nullptr;
    HFONT fontBold = nullptr;
    HBRUSH background = nullptr;
    NestingCallback nestingCallback = nullptr;
    IDispatch* app = nullptr;  // the macro keeps it alive while the panel is open
    bool open = false;
};

ToolsPanelState& Panel() {
    static ToolsPanelState state;
    return state;
}

void FreeResources(ToolsPanelState& s) noexcept {
    if (s.fontNormal) DeleteObject(s.fontNormal);
    if (s.fontBold) DeleteObject(s.fontBold);
    if (s.background) DeleteObject(s.background);
    s.fontNormal = s.fontBold = nullptr;
    s.background = nullptr;
}

HFONT MessageFont(LONG weight) noexcept {
    LOGFONTW font{};
    if (!qkfw::ReadMessageFont(font)) return nullptr;
    font.lfWeight = weight;
    return CreateFontIndirectW(&font);
}

HMENU Id(int id) noexcept { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id,
           HFONT font) noexcept {
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, Id(id),
                                 GetModuleHandleW(nullptr), nullptr);
    if (child && font) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return child;
}

HWND Button(HWND parent, const wchar_t* text, int x, int y, int w, int h, int id, LONG_PTR style,
            HFONT font) noexcept {
    HWND b = Child(parent, L"BUTTON", text, BS_OWNERDRAW | WS_TABSTOP, x, y, w, h, id, font);
    if (b) SetWindowLongPtrW(b, GWLP_USERDATA, style);
    return b;
}

// Builds the controls; the client height they need.
int BuildControls(HWND window, const ToolsPanelState& s) noexcept {
    const int width = px(kPanelWidth);
    const int margin = px(kMargin);
    const int content = width - 2 * margin;
    const int headerY = px(14);
    const int headerH = std::max(px(20), qkfw::FontLineHeight(s.fontBold));
    Child(window, L"STATIC", TranslateText(L"NESTING"), 0, margin, headerY, content, headerH, kHeaderId,
          s.fontBold);
    const int ruleY = headerY + headerH - 1;
    Child(window, L"STATIC", L"", SS_ETCHEDHORZ, margin, ruleY, content, 2, 0, nullptr);
    const int nestY = ruleY + px(10);
    Button(window, TranslateText(L"Nesting Tool"), margin, nestY, content, px(24), kNestingToolId,
           qkfw::kButtonPrimary, s.fontNormal);
    const int closeY = nestY + px(18) + px(kRowGap);
    Button(window, TranslateText(L"Close"), width - px(96) - margin, closeY, px(96), px(24), kCloseId,
           qkfw::kButtonSecondary, s.fontNormal);
    return closeY + px(14) + px(kRowGap);
}

LRESULT CALLBACK ToolsPanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    ToolsPanelState& s = Panel();
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wp) == kNestingToolId) {
                // The nester's loop runs in here and may see this panel
                // closed; nothing of the panel is touched after it returns.
                const NestingCallback open = s.nestingCallback;
                IDispatch* app = s.app;
                if (open) qne::Guarded([&] { open(app); });
                return 0;
            }
            if (LOWORD(wp) == kCloseId) {
                DestroyWindow(hwnd);
                return 0;
            }
            break;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            if (s.window == hwnd) {
                s.open = false;
                s.window = nullptr;
                FreeResources(s);
            }
            return 0;
        case WM_ERASEBKGND: {
            RECT rc{};
            GetClientRect(hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(wp), &rc,
                     s.background ? s.background : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            return 1;
        }
        case WM_DRAWITEM:
            qkfw::DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
            return 1;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wp);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == kHeaderId ? qkfw::kUiAccent : qkfw::kUiNote);
            return reinterpret_cast<LRESULT>(s.background ? s.background : GetStockObject(WHITE_BRUSH));
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK GuardedToolsPanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return qne::Guarded(LRESULT{0}, [&] { return ToolsPanelProc(hwnd, msg, wp, lp); });
}

void RegisterPanelClass() noexcept {
    HMODULE own = qkfw::GetOwnModuleHandle();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = GuardedToolsPanelProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // A library built without its icons simply shows none.
    wc.hIcon = static_cast<HICON>(LoadImageW(own, MAKEINTRESOURCEW(kToolsIconId), IMAGE_ICON, 32, 32, LR_SHARED));
    wc.hIconSm = static_cast<HICON>(LoadImageW(own, MAKEINTRESOURCEW(kToolsIconId), IMAGE_ICON, 16, 16, LR_SHARED));
    wc.lpszClassName = kToolsPanelClass;
    RegisterClassExW(&wc);  // fails harmlessly when registered already
}

int ShowToolsPanel(NestingCallback callback, IDispatch* app, HWND owner) {
    ToolsPanelState& s = Panel();
    if (s.open && s.window && IsWindow(s.window)) {
        SetForegroundWindow(s.window);
        return 1;
    }
    RegisterPanelClass();
    if (!owner || !IsWindow(owner)) owner = GetActiveWindow();

    FreeResources(s);
    s = ToolsPanelState{};
    s.nestingCallback = callback;
    s.app = app;
    s.fontNormal = MessageFont(qkfw::kUiWeightBody);
    s.fontBold = MessageFont(qkfw::kUiWeightBold);
    s.background = CreateSolidBrush(qkfw::kUiBackground);
    qkfw::ComputeUiScale();

    constexpr DWORD kExStyle = WS_EX_COMPOSITED | WS_EX_TOOLWINDOW;
    constexpr DWORD kStyle = WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPCHILDREN;
    const int width = px(kPanelWidth);
    HWND window = CreateWindowExW(kExStyle, kToolsPanelClass, L"QK Tools", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  width, px(300), owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        FreeResources(s);
        s = ToolsPanelState{};
        return 0;
    }
    s.window = window;
    const int height = BuildControls(window, s);
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const int outerW = frame.right - frame.left;
    const int outerH = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, 0, 0, outerW, outerH, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT ownerRect{};
    if (owner && GetWindowRect(owner, &ownerRect)) {
        const int x = ownerRect.left + ((ownerRect.right - ownerRect.left) - outerW) / 2;
        const int y = ownerRect.top + ((ownerRect.bottom - ownerRect.top) - outerH) / 3;
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    s.owner = owner;
    s.open = true;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return 1;
}

}  // namespace

}  // namespace qkshell

extern "C" int QKH_ShowToolsWindow(IDispatch* app) {
    if (!app) return 0;
    return qne::Guarded(0, [&] {
        return qkshell::ShowToolsPanel(QKH_ShowNesterWindow, app, qkfw::GetAppWindowHandle(app));
    });
}
