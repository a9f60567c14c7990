// The nesting bar: a tiny floating tool window (a caption strip with a close
// box above one icon button) that opens the nester window. Modeless, owned
// by the drawing program's main window, dragged by its strip; it remembers
// its place in bar.ini. One bar at a time.
#include "host/nesting/nesting_exports.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/file_write.h"
#include "host/framework/win/host_window.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/bar_position.h"
#include "host/nesting/win/settings_file.h"

namespace qknest {

namespace {

using qkfw::px;

using NesterOpener = int (*)(IDispatch*);

// The class name and both control ids; the ids are how WM_COMMAND and WM_DRAWITEM tell the nest
// button from the close box.
constexpr const wchar_t* kBarClass = L"QKToolsBarWnd";
constexpr int kNestButtonId = 760;
constexpr int kCloseBoxId = 799;

// Design pixels.
constexpr int kButtonSize = 34;
// Design pixels like these are scaled with px before use.
constexpr int kMargin = 8;
constexpr int kStripHeight = 26;
constexpr int kIconSize = 22;
// The default place beside the owner's top-left corner, unscaled.
constexpr int kDefaultOffsetX = 120;
// These offsets are added to the owner's top-left corner without scaling.
constexpr int kDefaultOffsetY = 160;

// The one bar's state; it is reset to defaults when the bar is created and when its window is
// destroyed.
struct NestingBarState {
    HWND window = nullptr;
    HWND owner = nullptr;
    qkfw::GdiHolder gdi;  // the font, the brush and the icon
    HFONT font = nullptr;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    std::wstring caption;
    NesterOpener callback = nullptr;
    // The callback the nest button calls, with app as its argument.
    IDispatch* app = nullptr;  // the macro keeps it alive while the bar is open
    bool open = false;
    bool unsavedSaid = false;  // bar.ini could not be written, and the user was told
};

NestingBarState& Bar() {
    static NestingBarState state;
    return state;
}

// Returns nothing when the file cannot be read (the read is capped at kBarFileReadLimit), will not
// parse, or names a point off the virtual screen, so a bar saved on a monitor that is gone falls
// back to the default place.
std::optional<BarPoint> LoadBarPosition() {
    const std::optional<std::string> text = qkfw::ReadSmallFile(BarPositionFilePath(false), kBarFileReadLimit);
    if (!text) return std::nullopt;
    const std::optional<BarPoint> p = ParseBarPosition(*text);
    if (!p) return std::nullopt;
    if (!BarPointOnScreen(*p, GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)))
        return std::nullopt;
    return p;
}

// Saves the window's top-left corner in screen coordinates; an empty path saves nothing.
void SaveBarPosition(HWND window) {
    RECT rc{};
    if (!GetWindowRect(window, &rc)) return;
    const std::wstring path = BarPositionFilePath(true);  // makes the folder
    if (path.empty()) return;
    const std::string text = FormatBarPosition({static_cast<int>(rc.left), static_cast<int>(rc.top)});
    // A failure keeps the last place; the user hears of it once per bar.
    NestingBarState& s = Bar();
    // A result of 0 is success. The warning is shown once per bar, because unsavedSaid is reset
    // along with the state.
    if (qkfw::WriteWholeFile(path, text) == 0 || s.unsavedSaid) return;
    s.unsavedSaid = true;
    const std::wstring message = qkfw::FormatTranslated(
        1024, L"The bar's place could not be saved. QK Tools cannot write this file:\n%ls", path.c_str());
    qkfw::ShowMessage(window, message.c_str(), qkfw::TranslateText(L"QK Tools - Nesting"), MB_ICONWARNING);
}

void Line(HDC dc, int x0, int y0, int x1, int y1) noexcept {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

qkfw::ButtonLook CloseBoxLook() noexcept {
    qkfw::ButtonLook look;
    look.fill = look.frame = look.focusFrame = qkfw::kBarClose;
    look.pressedFill = look.pressedFrame = qkfw::kBarClosePressed;
    return look;
}

qkfw::ButtonLook NestButtonLook() noexcept {
    qkfw::ButtonLook look = qkfw::HostButtonLook(qkfw::kButtonSecondary);
    look.pressedFill = qkfw::kBarFacePressed;
    look.pressedFrame = qkfw::kUiAccent;
    return look;
}

// LineTo stops short of its end point, so each diagonal, e.g. from (cx-4, cy-4) toward (cx+5,
// cy+5), ends at cx+4, and the cross is symmetric around the centre.
void DrawCloseBox(const DRAWITEMSTRUCT& item) noexcept {
    const RECT& r = item.rcItem;
    qkfw::PaintButtonFace(item, CloseBoxLook());
    HPEN pen = CreatePen(PS_SOLID, 1, qkfw::kBarCloseCross);
    // Without a pen, only the button face is painted.
    if (!pen) return;
    HGDIOBJ old = SelectObject(item.hDC, pen);
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    Line(item.hDC, cx - 4, cy - 4, cx + 5, cy + 5);
    Line(item.hDC, cx + 4, cy - 4, cx - 5, cy + 5);
    SelectObject(item.hDC, old);
    DeleteObject(pen);
}

void DrawNestButton(const DRAWITEMSTRUCT& item, HICON icon) noexcept {
    const RECT& r = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    qkfw::PaintButtonFace(item, NestButtonLook());
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    if (icon) {
        // Half the scaled icon size, rounded: at 150 percent, (150*22+50)/200 = 16.
        const int half = (qkfw::UiScalePercent * kIconSize + 50) / 200;
        DrawIconEx(item.hDC, cx - half, cy - half, icon, px(kIconSize), px(kIconSize), 0, nullptr, DI_NORMAL);
        return;
    }
    // Without the icon: a sheet with three parts on it.
    const COLORREF ink = pressed ? qkfw::kUiAccentPressed : qkfw::kUiAccent;
    // The fallback pictogram is a 20x18 sheet frame holding three part frames, drawn darker while
    // the button is pressed.
    for (const RECT& r : {RECT{cx - 10, cy - 9, cx + 10, cy + 9}, RECT{cx - 8, cy - 7, cx - 1, cy + 2},
                          RECT{cx + 1, cy - 7, cx + 8, cy - 2}, RECT{cx + 1, cy, cx + 8, cy + 7}})
        qkfw::FrameWithColour(item.hDC, r, ink);
}

void Paint(HWND hwnd, const NestingBarState& s) noexcept {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(hwnd, &client);
    const int strip = px(kStripHeight);
    qkfw::FillWithColour(dc, RECT{0, 0, client.right, strip}, qkfw::kBarStrip);
    // A one-pixel line along the bottom of the strip separates it from the button area.
    qkfw::FillWithColour(dc, RECT{0, strip - 1, client.right, strip}, qkfw::kBarStripLine);
    HGDIOBJ oldFont = s.font ? SelectObject(dc, s.font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, qkfw::kUiText);
    // The caption ends 30 pixels before the right edge to leave room for the close box, and is cut
    // with an ellipsis.
    RECT text{px(kMargin), px(4), client.right - px(30), strip - px(4)};
    DrawTextW(dc, s.caption.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (oldFont) SelectObject(dc, oldFont);
    qkfw::FrameWithColour(dc, client, qkfw::kBarBorder);
    EndPaint(hwnd, &ps);
}

LRESULT NestingBarProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    NestingBarState& s = Bar();
    switch (msg) {
        case WM_NCHITTEST: {
            // The coordinates are screen coordinates read as signed shorts, so they stay right on
            // monitors left of or above the primary one; the strip answers HTCAPTION, so dragging
            // it moves the bar.
            POINT p{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ScreenToClient(hwnd, &p);
            return p.y < px(kStripHeight) ? HTCAPTION : HTCLIENT;
        }
        case WM_COMMAND:
            if (LOWORD(wp) == kNestButtonId) {
                // The nester's loop runs in here and may see the bar closed;
                // nothing of the bar is touched after it returns.
                const NesterOpener open = s.callback;
                IDispatch* app = s.app;
                if (open) open(app);
                return 0;
            }
            if (LOWORD(wp) == kCloseBoxId) {
                // The close box and WM_CLOSE both save the place before destroying the window.
                SaveBarPosition(hwnd);
                DestroyWindow(hwnd);
                return 0;
            }
            break;
        case WM_CLOSE:
            SaveBarPosition(hwnd);
            DestroyWindow(hwnd);
            return 0;
        case WM_EXITSIZEMOVE:
            // The place is saved once each drag ends.
            SaveBarPosition(hwnd);
            return 0;
        case WM_DESTROY:
            // The state is reset only when the destroyed window is the current bar.
            if (s.window == hwnd) s = NestingBarState{};
            return 0;
        case WM_ERASEBKGND:
            return qkfw::EraseWithBrush(hwnd, reinterpret_cast<HDC>(wp), s.background);
        case WM_PAINT:
            Paint(hwnd, s);
            return 0;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (item && item->CtlID == kCloseBoxId) DrawCloseBox(*item);
            else if (item) DrawNestButton(*item, s.icon);
            return 1;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int CreateNestingBar(NesterOpener callback, IDispatch* app, HWND owner, const wchar_t* text) {
    NestingBarState& s = Bar();
    // An open bar is raised on top and kept; if raising fails, a new bar is made.
    if (s.open && qkfw::BringToFront(s.window, qkfw::Raise::OnTop)) return 1;
    if (!qkfw::RegisterWindowClass(kBarClass, qkfw::GuardedWindowProc<NestingBarProc>)) return 0;
    if (!owner || !IsWindow(owner)) owner = GetActiveWindow();

    s = NestingBarState{};
    s.callback = callback;
    s.app = app;
    // A null or empty caption falls back to "QK Tools".
    s.caption = text && *text ? qkfw::TranslateText(text) : L"QK Tools";

    // The scale is computed before any px call below.
    qkfw::ComputeUiScale();
    s.font = s.gdi.MessageFont(qkfw::kUiWeightBody);
    s.background = s.gdi.Brush(qkfw::kUiBackground);
    // A library built without its icons draws the pictogram instead.
    s.icon = s.gdi.Icon(qkfw::kNestingIconId, px(kIconSize));

    const int margin = px(kMargin);
    const int button = px(kButtonSize);
    // The caption's width plus margins, the 17-pixel close box and a 10-pixel gap, but never
    // narrower than the button with its margins.
    const int width = std::max(qkfw::TextWidth(s.font, s.caption) + 2 * margin + px(17) + px(10), button + 2 * margin);
    const int height = button + 2 * margin + px(kStripHeight);
    // WS_EX_TOOLWINDOW keeps the bar off the taskbar; as a popup it has no system caption, and the
    // strip acts as one instead.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kBarClass, s.caption.c_str(), WS_POPUP | WS_CLIPCHILDREN,
                                  CW_USEDEFAULT, CW_USEDEFAULT, width, height, owner, nullptr, qkfw::GetOwnModuleHandle(),
                                  nullptr);
    if (!window) {
        s = NestingBarState{};
        return 0;
    }
    s.window = window;
    // Both painted by the bar itself; the style only keeps the kit's rule.
    qkfw::CreateOwnerButton(window, qkfw::TranslateText(L"Nesting"), margin, px(kStripHeight) + margin, button, button,
                            kNestButtonId, qkfw::kButtonSecondary, s.font);
    // The close box sits at the right end of the strip.
    qkfw::CreateOwnerButton(window, L"", width - px(22), px(5), px(17), px(16), kCloseBoxId, qkfw::kButtonSecondary,
                            s.font);

    RECT o{};
    // A saved place wins; otherwise the bar is offset from the owner's corner; without either, the
    // default creation place stays.
    if (const std::optional<BarPoint> saved = LoadBarPosition())
        SetWindowPos(window, nullptr, saved->x, saved->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else if (owner && GetWindowRect(owner, &o))
        SetWindowPos(window, nullptr, o.left + kDefaultOffsetX, o.top + kDefaultOffsetY, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    s.owner = owner;
    // The bar is marked open only after it has been made.
    s.open = true;
    // The bar is shown without activating, so focus stays in the drawing program.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    return 1;
}

}  // namespace

}  // namespace qknest

extern "C" int QKH_ShowNestingBar(IDispatch* app) {
    // A null app returns 0 at once; the nester window's own export is the opener, so the button
    // opens it with the same app.
    if (!app) return 0;
    return qne::Guarded(0, [&] {
        return qknest::CreateNestingBar(QKH_ShowNesterWindow, app, qkfw::GetAppWindowHandle(app),
                                         qkfw::TranslatableText(L"QK Nesting"));
    });
}
