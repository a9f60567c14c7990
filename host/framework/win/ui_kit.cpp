/*
 * Builds and paints the host windows' controls with user32 and GDI: it measures text in the screen
 * context, derives the UI scale from the system message font, creates STATIC and owner-drawn
 * BUTTON children, and sizes and places windows on their monitor's work area. Each measurement
 * borrows the screen context, selects the font, reads, puts the old object back and releases the
 * context. CreateOwnerButton stores a button's style in GWLP_USERDATA, and DrawOwnerButton reads
 * it back to pick a ButtonLook. ColoursFor resolves that look against the item's state, and both
 * the face and the caption painters use its result. ComputeUiScale writes UiScalePercent.
 */
#include "host/framework/win/ui_kit.h"

#include <algorithm>
#include <cstdint>

namespace qkfw {

namespace {

// No monitor comes near this; larger client sizes would only overflow the
// frame arithmetic and are cut to the work area anyway.
constexpr int kClientSizeLimit = 1 << 20;

// DT_VCENTER takes effect only together with DT_SINGLELINE; DT_NOPREFIX shows an ampersand as
// itself rather than as an underline marker.
constexpr UINT kButtonTextFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
constexpr int kButtonTextCapacity = 128;  // 127 characters and the terminator

// The sum is taken in 64 bits and clamped, so a y near INT_MAX plus a height stays at INT_MAX
// instead of wrapping to a negative coordinate.
int AddClamped(int a, int b) noexcept {
    const std::int64_t s = static_cast<std::int64_t>(a) + b;
    return static_cast<int>(std::clamp<std::int64_t>(s, INT_MIN, INT_MAX));
}

// Gives 0 for a null window or a failed read, so callers that add it to a y leave that y
// unchanged.
int ClientHeight(HWND window) noexcept {
    RECT rc{};
    if (!window || !GetClientRect(window, &rc)) return 0;
    return rc.bottom - rc.top;
}

// Height of text wrapped at width in the font, as a STATIC shows it.
int MeasureWrapped(const wchar_t* text, int width, HFONT font) noexcept {
    // Measures in the screen context, the same context FontLineHeight and TextWidth use.
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    // old stays null when no font is given, so only a font that was actually selected is put back.
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    // With DT_CALCRECT and DT_WORDBREAK, DrawTextW draws nothing and only lowers rc.bottom to fit
    // the lines wrapped at this width; a negative width counts as 0.
    RECT rc{0, 0, std::max(width, 0), 0};
    DrawTextW(dc, text ? text : L"", -1, &rc, DT_CALCRECT | DT_WORDBREAK);
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return std::max<LONG>(0, rc.bottom - rc.top);
}

}  // namespace

// A new brush is made and deleted on each call; if the brush cannot be made, nothing is drawn.
void FillWithColour(HDC dc, const RECT& rc, COLORREF colour) noexcept {
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush) return;
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
}

void FrameWithColour(HDC dc, const RECT& rc, COLORREF colour) noexcept {
    HBRUSH brush = CreateSolidBrush(colour);
    if (!brush) return;
    FrameRect(dc, &rc, brush);
    DeleteObject(brush);
}

bool ReadMessageFont(LOGFONTW& font) noexcept {
    NONCLIENTMETRICSW metrics{};
    // The size passed must be the full structure, padded border included; headers that target an
    // older system would make the struct smaller, and the build stops here instead.
    static_assert(sizeof(metrics) == kNonClientMetricsSize, "NONCLIENTMETRICSW without the padded border");
    metrics.cbSize = kNonClientMetricsSize;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSize, &metrics, 0)) return false;
    font = metrics.lfMessageFont;
    return true;
}

// A temporary font is created only to read its tmHeight and is deleted at once; if creation fails,
// the scale for height 0 is used.
int UiScaleForFont(const LOGFONTW& font) noexcept {
    HFONT f = CreateFontIndirectW(&font);
    if (!f) return UiScaleFromFontHeight(0);
    const int height = FontLineHeight(f);
    DeleteObject(f);
    return UiScaleFromFontHeight(height);
}

void ComputeUiScale() noexcept {
    LOGFONTW font{};
    // On a failed read, font stays zeroed and is not used; the height-0 scale is taken instead.
    UiScalePercent = ReadMessageFont(font) ? UiScaleForFont(font) : UiScaleFromFontHeight(0);
}

// Primary uses the accent for fill, frame and focus frame alike, and the darker accent when held
// down. Secondary leaves pressedFrame as CLR_INVALID, so a held button keeps its rest or focus
// frame.
ButtonLook HostButtonLook(LONG_PTR style) noexcept {
    ButtonLook look;
    if (style == kButtonPrimary) {
        look.fill = look.frame = look.focusFrame = kUiAccent;
        look.pressedFill = look.pressedFrame = kUiAccentPressed;
        look.text = kUiBackground;
    } else {
        look.fill = kUiBackground;
        look.frame = kUiFrame;
        look.focusFrame = kUiAccent;
        look.pressedFill = kUiPressedLight;
        look.text = kUiText;
    }
    return look;
}

ButtonLook PanelButtonLook(COLORREF fill, COLORREF text, HFONT font) noexcept {
    // Each channel is multiplied, then divided as an int: a channel of 200 gives 150 for the
    // frame, 160 for the pressed fill and 120 for the pressed frame.
    const auto scaled = [](COLORREF c, int num, int den) {
        return RGB(GetRValue(c) * num / den, GetGValue(c) * num / den, GetBValue(c) * num / den);
    };
    ButtonLook look;
    look.fill = fill;
    look.frame = look.focusFrame = scaled(fill, 3, 4);
    look.pressedFill = scaled(fill, 4, 5);
    look.pressedFrame = scaled(look.pressedFill, 3, 4);
    look.text = text;
    look.pressedShift = true;
    look.font = font;
    return look;
}

namespace {

struct ButtonColours {
    COLORREF fill, frame, text;
    bool shifted;
};

// ODS_DISABLED wins over every other state bit. The focus frame shows only when the button is not
// held down, or when the held look has no pressed frame of its own. The caption shift applies only
// while held down.
ButtonColours ColoursFor(const ButtonLook& look, UINT state) noexcept {
    if (state & ODS_DISABLED) return {kDisabledFace, kDisabledFrame, kDisabledText, false};
    const bool pressed = (state & ODS_SELECTED) != 0;
    const COLORREF unpressedFrame = (state & ODS_FOCUS) ? look.focusFrame : look.frame;
    if (!pressed) return {look.fill, unpressedFrame, look.text, false};
    return {look.pressedFill, look.pressedFrame != CLR_INVALID ? look.pressedFrame : unpressedFrame, look.text,
            look.pressedShift};
}

}  // namespace

void PaintButtonFace(const DRAWITEMSTRUCT& item, const ButtonLook& look) noexcept {
    if (!item.hDC) return;
    const ButtonColours c = ColoursFor(look, item.itemState);
    FillWithColour(item.hDC, item.rcItem, c.fill);
    // The frame is drawn after the fill so its one-pixel border stays on top.
    FrameWithColour(item.hDC, item.rcItem, c.frame);
}

void PaintButton(const DRAWITEMSTRUCT* item, const ButtonLook& look) noexcept {
    if (!item || !item->hDC) return;
    HDC dc = item->hDC;
    PaintButtonFace(*item, look);
    const ButtonColours c = ColoursFor(look, item->itemState);

    // The buffer starts zeroed, so a missing window or a failed read draws an empty caption;
    // GetWindowTextW cuts longer text to 127 characters.
    wchar_t caption[kButtonTextCapacity] = {};
    if (item->hwndItem) GetWindowTextW(item->hwndItem, caption, kButtonTextCapacity);
    // The context belongs to the button's paint; leave it as it came.
    HGDIOBJ oldFont = look.font ? SelectObject(dc, look.font) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, c.text);
    RECT textRect = item->rcItem;
    if (c.shifted) OffsetRect(&textRect, 1, 1);
    DrawTextW(dc, caption, -1, &textRect, kButtonTextFlags);
    // Each setting is restored only when its setter reported success: CLR_INVALID, 0 and
    // HGDI_ERROR are the failure returns.
    if (oldColour != CLR_INVALID) SetTextColor(dc, oldColour);
    if (oldMode != 0) SetBkMode(dc, oldMode);
    if (oldFont && oldFont != HGDI_ERROR) SelectObject(dc, oldFont);
}

void DrawOwnerButton(const DRAWITEMSTRUCT* item) noexcept {
    if (!item) return;
    // Without a window there is no user data, so the secondary look is used. No font is set in the
    // look, so the caption uses whatever font is selected in the context.
    PaintButton(item, HostButtonLook(item->hwndItem ? GetWindowLongPtrW(item->hwndItem, GWLP_USERDATA)
                                                    : kButtonSecondary));
}

HWND CreateChild(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int width,
                 int height, int id, HFONT font, DWORD exStyle) noexcept {
    // For a child window the HMENU argument carries the control id, widened through INT_PTR.
    HWND child = CreateWindowExW(exStyle, cls, text ? text : L"", WS_CHILD | style, x, y, width, height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetOwnModuleHandle(), nullptr);
    // TRUE in lParam makes the control redraw at once in the new font.
    if (child && font) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return child;
}

HWND CreateLabel(HWND parent, const wchar_t* text, int x, int y, int width, HFONT font, int id) noexcept {
    // With a font 14 pixels high and px(20) of 20, the height is max(14, 17) = 17.
    const int height = std::max(FontLineHeight(font), px(20) - 3);
    return CreateChild(parent, L"STATIC", text, WS_VISIBLE, x, y, width, height, id, font);
}

int CreateWrappedLabel(HWND parent, const wchar_t* text, int x, int y, int width, HFONT font,
                       int id) noexcept {
    HWND label = CreateLabel(parent, text, x, y, width, font, id);
    // A label that could not be made has ClientHeight 0, so the measured height wins and is still
    // returned to the caller.
    const int height = std::max(ClientHeight(label), MeasureWrapped(text, width, font));
    if (label) SetWindowPos(label, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return height;
}

int CreateSectionHeader(HWND parent, const wchar_t* text, int y, HFONT font) noexcept {
    const int x = px(16);
    // The standard content width, px(520), less a px(16) margin on each side.
    const int width = px(520) - 2 * px(16);
    HWND label = CreateLabel(parent, text, x, y, width, font, kSectionHeaderId);
    // The etched rule sits directly under the label's actual height; the next row starts px(8)
    // below the rule.
    const int ruleY = AddClamped(y, ClientHeight(label));
    CreateChild(parent, L"STATIC", L"", WS_VISIBLE | SS_ETCHEDHORZ, x, ruleY, width, 1, 0, nullptr);
    return AddClamped(ruleY, px(8));
}

int FontLineHeight(HFONT font) noexcept {
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    HGDIOBJ old = nullptr;
    if (font) {
        // Anything but a font would measure the context's default font.
        old = GetObjectType(font) == OBJ_FONT ? SelectObject(dc, font) : nullptr;
        // If the selection fails, or the handle is not a font, this returns 0 rather than the
        // height of the context's default font.
        if (!old || old == HGDI_ERROR) {
            ReleaseDC(nullptr, dc);
            return 0;
        }
    }
    TEXTMETRICW tm{};
    const int height = GetTextMetricsW(dc, &tm) ? tm.tmHeight : 0;
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return height;
}

int TextWidth(HFONT font, const std::wstring& text) noexcept {
    HDC dc = GetDC(nullptr);
    if (!dc) return 0;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    // The length goes in as an int; measured stays FALSE on failure, which gives 0.
    const BOOL measured = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return measured ? size.cx : 0;
}

SIZE OuterSizeOf(HWND window, int clientWidth, int clientHeight) noexcept {
    RECT outer{0, 0, clientWidth, clientHeight};
    // bMenu is FALSE, so any menu bar is not counted; both styles are read from the window itself.
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    return {outer.right - outer.left, outer.bottom - outer.top};
}

void SizeToClient(HWND window, int clientWidth, int clientHeight) noexcept {
    const SIZE outer = OuterSizeOf(window, clientWidth, clientHeight);
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FitWindowToMonitor(HWND window, HWND owner, int clientHeight, int clientWidth, int savedX,
                        int savedY) noexcept {
    // Both coordinates must differ from kNoSavedPosition; a single saved coordinate counts as
    // none.
    const bool saved = savedX != kNoSavedPosition && savedY != kNoSavedPosition;
    HMONITOR monitor = saved ? MonitorFromPoint(POINT{savedX, savedY}, MONITOR_DEFAULTTONEAREST)
                             : MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return;

    // Both client sizes are clamped to 0..1<<20 before the frame is added, so AdjustWindowRectEx
    // cannot overflow.
    const SIZE outer =
        OuterSizeOf(window, std::clamp(clientWidth, 0, kClientSizeLimit), std::clamp(clientHeight, 0, kClientSizeLimit));

    UiRect ownerRect;
    bool haveOwner = false;
    RECT rc{};
    if (owner && GetWindowRect(owner, &rc)) {
        ownerRect = {rc.left, rc.top, rc.right, rc.bottom};
        haveOwner = true;
    }
    const UiRect work{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
    // The owner's rectangle is passed only when it could be read; otherwise PlaceOnWorkArea gets
    // null.
    const UiPlacement p = PlaceOnWorkArea(work, outer.cx, outer.cy, savedX, savedY, haveOwner ? &ownerRect : nullptr);
    SetWindowPos(window, nullptr, p.x, p.y, p.width, p.height, SWP_NOACTIVATE | SWP_NOZORDER);
}

HMODULE GetOwnModuleHandle() noexcept {
    HMODULE module = nullptr;
    // Taking the address of this function finds the module that holds this code, not the process's
    // executable. The unchanged reference count means the handle needs no FreeLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&GetOwnModuleHandle), &module))
        return nullptr;
    return module;
}

int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) noexcept {
    return MessageBoxW(owner, text ? text : L"", caption ? caption : L"", flags);
}

HWND CreateOwnerButton(HWND parent, const wchar_t* text, int x, int y, int width, int height, int id, LONG_PTR style,
                       HFONT font) noexcept {
    HWND button = CreateChild(parent, L"BUTTON", text, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, x, y, width, height, id,
                              font);
    // DrawOwnerButton reads this value back to choose the button's look.
    if (button) SetWindowLongPtrW(button, GWLP_USERDATA, style);
    return button;
}

LRESULT EraseWithBrush(HWND window, HDC dc, HBRUSH brush) noexcept {
    RECT rc{};
    GetClientRect(window, &rc);
    FillRect(dc, &rc, brush ? brush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // A nonzero return from WM_ERASEBKGND tells the system the background has been erased.
    return 1;
}

LRESULT ColourStatic(HDC dc, COLORREF text, HBRUSH brush) noexcept {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, text);
    // The control paints its background with the returned brush; the stock white brush must not be
    // deleted.
    return reinterpret_cast<LRESULT>(brush ? brush : GetStockObject(WHITE_BRUSH));
}

}  // namespace qkfw
