// The tools panel: a small floating window with one large button that opens
// the nester window, and Close. Modeless; it lives in the drawing program's
// own message loop, and there is one at a time.
#include "host/shell/shell_exports.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/host_window.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nesting_exports.h"
#include "host/shell/win/shell_windows.h"

namespace qkshell {

namespace {

using qkfw::px;
using qkfw::TranslateText;

using NestingCallback = int (*)(IDispatch*);

// Also used by WM_CTLCOLORSTATIC to give the header the accent colour; the etched rule has id 0
// and gets the note colour.
constexpr int kHeaderId = qkfw::kSectionHeaderId;
// Command ids handled in WM_COMMAND.
constexpr int kNestingToolId = 700;
constexpr int kCloseId = 702;

// Layout in design pixels.
constexpr int kPanelWidth = 340;
// Design pixels, scaled through px() when used.
constexpr int kMargin = 18;
constexpr int kRowGap = 30;

// One shared instance per process. WM_DESTROY resets it to default values, and ShowToolsPanel
// fills it again before creating a window.
struct ToolsPanelState {
    HWND window = nullptr;
    HWND owner = nullptr;
    qkfw::GdiHolder gdi;  // the fonts and the brush
    HFONT fontNormal = nullptr;
    HFONT fontBold = nullptr;
    HBRUSH background = nullptr;
    NestingCallback nestingCallback = nullptr;
    IDispatch* app = nullptr;  // the macro keeps it alive while the panel is open
    // Set only after the window has been created, sized and placed; ShowToolsPanel reads it to
    // reuse the window.
    bool open = false;
};

// A function-local static, so the single panel state exists from its first use onward.
ToolsPanelState& Panel() {
    static ToolsPanelState state;
    return state;
}

// Builds the controls; the client height they need.
int BuildControls(HWND window, const ToolsPanelState& s) noexcept {
    // Traced at scale 1 with a bold font no taller than 20: content 304, header at 14 and 20 high,
    // rule at 33, Nesting button at 43, Close at 91, and a returned client height of 135.
    const int width = px(kPanelWidth);
    const int margin = px(kMargin);
    const int content = width - 2 * margin;
    const int headerY = px(14);
    const int headerH = std::max(px(20), qkfw::FontLineHeight(s.fontBold));
    qkfw::CreateChild(window, L"STATIC", TranslateText(L"NESTING"), WS_VISIBLE, margin, headerY, content, headerH,
                      kHeaderId, s.fontBold);
    // The rule covers the header's last pixel row rather than sitting below it.
    const int ruleY = headerY + headerH - 1;
    qkfw::CreateChild(window, L"STATIC", L"", WS_VISIBLE | SS_ETCHEDHORZ, margin, ruleY, content, 2, 0, nullptr);
    const int nestY = ruleY + px(10);
    qkfw::CreateOwnerButton(window, TranslateText(L"Nesting Tool"), margin, nestY, content, px(24), kNestingToolId,
                            qkfw::kButtonPrimary, s.fontNormal);
    const int closeY = nestY + px(18) + px(kRowGap);
    qkfw::CreateOwnerButton(window, TranslateText(L"Close"), width - px(96) - margin, closeY, px(96), px(24), kCloseId,
                            qkfw::kButtonSecondary, s.fontNormal);
    // SizeToClient uses this as the panel's client height.
    return closeY + px(14) + px(kRowGap);
}

LRESULT ToolsPanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ToolsPanelState& s = Panel();
    switch (msg) {
        case WM_COMMAND:
            if (LOWORD(wp) == kNestingToolId) {
                // The nester's loop runs in here and may see this panel
                // closed; nothing of the panel is touched after it returns.
                const NestingCallback open = s.nestingCallback;
                IDispatch* app = s.app;
                // The callback's return value is ignored; the panel does not report the nester's
                // outcome.
                if (open) qne::Guarded([&] { open(app); });
                return 0;
            }
            if (LOWORD(wp) == kCloseId) {
                // DestroyWindow leads to WM_DESTROY, which resets the shared state.
                DestroyWindow(hwnd);
                return 0;
            }
            break;
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            // Only the recorded window resets the state, so destroying any other window of this
            // class leaves the open panel's state alone.
            if (s.window == hwnd) s = ToolsPanelState{};
            return 0;
        case WM_ERASEBKGND:
            return qkfw::EraseWithBrush(hwnd, reinterpret_cast<HDC>(wp), s.background);
        case WM_DRAWITEM:
            qkfw::DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
            // Owner-drawn buttons report the item as drawn.
            return 1;
        case WM_CTLCOLORSTATIC:
            // The header's text uses the accent colour, and every other static uses the note
            // colour on the panel's background brush.
            return qkfw::ColourStatic(reinterpret_cast<HDC>(wp),
                                      GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == kHeaderId ? qkfw::kUiAccent : qkfw::kUiNote,
                                      s.background);
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int ShowToolsPanel(NestingCallback callback, IDispatch* app, HWND owner) {
    ToolsPanelState& s = Panel();
    // If the recorded window cannot be brought to the front, a new panel is built instead.
    if (s.open && qkfw::BringToFront(s.window)) return 1;
    if (!qkfw::RegisterWindowClass(kToolsPanelClass, qkfw::GuardedWindowProc<ToolsPanelProc>, qkfw::kToolsIconId))
        return 0;
    // Falls back to the active window when the drawing program gives no usable owner handle.
    if (!owner || !IsWindow(owner)) owner = GetActiveWindow();

    // Clears any earlier state before the new fields are filled.
    s = ToolsPanelState{};
    s.nestingCallback = callback;
    s.app = app;
    s.fontNormal = s.gdi.MessageFont(qkfw::kUiWeightBody);
    s.fontBold = s.gdi.MessageFont(qkfw::kUiWeightBold);
    s.background = s.gdi.Brush(qkfw::kUiBackground);
    // Computed before any px() call below, so the window and its controls use the current scale.
    qkfw::ComputeUiScale();

    constexpr DWORD kExStyle = WS_EX_COMPOSITED | WS_EX_TOOLWINDOW;
    constexpr DWORD kStyle = WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPCHILDREN;
    const int width = px(kPanelWidth);
    HWND window = CreateWindowExW(kExStyle, kToolsPanelClass, L"QK Tools", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  width, px(300), owner, nullptr, qkfw::GetOwnModuleHandle(), nullptr);
    if (!window) {
        // A failed creation leaves no half-filled state, so the next call starts over.
        s = ToolsPanelState{};
        return 0;
    }
    s.window = window;
    qkfw::SizeToClient(window, width, BuildControls(window, s));
    qkfw::PlaceOverOwner(window, owner);
    s.owner = owner;
    // open becomes true only after every step has succeeded.
    s.open = true;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return 1;
}

}  // namespace

}  // namespace qkshell

// Without an Application the panel is not shown. The nester window's opener becomes the panel's
// callback, and the program's main window becomes its owner.
extern "C" int QKH_ShowToolsWindow(IDispatch* app) {
    if (!app) return 0;
    return qne::Guarded(0, [&] {
        return qkshell::ShowToolsPanel(QKH_ShowNesterWindow, app, qkfw::GetAppWindowHandle(app));
    });
}
