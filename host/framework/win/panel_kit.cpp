/*
 * Implements the shared panel machinery declared in the header. Settings open a fresh
 * HKEY_CURRENT_USER key through RegistryKey on every read or write, so no handle outlives a call.
 * A panel is built in order: CreatePanelLook makes the fonts and brush, CreatePanelControls needs
 * the body font and builds hidden children, and LayoutPanel finds them by id, shows them shifted
 * by the scroll offset and records the content height. UpdatePanelScrollBar and HandlePanelScroll
 * then keep that offset, the bar and the children's positions in step. The window's place goes
 * through the registry as text values.
 */
#include "host/framework/win/panel_kit.h"

#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include "host/framework/translation.h"
#include "host/framework/win/tool_panel_hook.h"
#include "host/framework/win/ui_kit.h"

namespace qkfw {

namespace {

// CreateWindowExW takes a child's id in its HMENU parameter; widening through INT_PTR keeps the
// integer-to-pointer cast well defined.
HMENU ControlId(int id) { return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)); }

// A child's text into a fixed buffer of capacity characters.
std::wstring WindowTextOf(HWND window, int capacity) {
    // GetWindowTextW returns the characters copied without the terminator, or 0 on failure; the
    // clamp keeps at most capacity - 1, so capacity 64 gives at most 63 characters.
    if (!window || capacity < 1) return {};
    std::wstring text(static_cast<std::size_t>(capacity), L'\0');
    const int n = GetWindowTextW(window, text.data(), capacity);
    text.resize(static_cast<std::size_t>(std::clamp(n, 0, capacity - 1)));
    return text;
}

// Owns one key under HKEY_CURRENT_USER for a single call: create opens or makes it with write
// access only, otherwise it opens read-only. Copying is deleted so the key is closed exactly once.
class RegistryKey {
public:
    RegistryKey(const wchar_t* subKey, bool create) noexcept {
        const LSTATUS rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, subKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                                    &key_, nullptr)
                                  : RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_QUERY_VALUE, &key_);
        // Reset on failure so get() reports it and the destructor never closes a key that was not
        // opened.
        if (rc != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RegistryKey() {
        if (key_) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY get() const noexcept { return key_; }

private:
    HKEY key_ = nullptr;
};

int VerticalScrollBarWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

int ClientHeight(HWND window) {
    RECT r{};
    if (!GetClientRect(window, &r)) return 0;
    return r.bottom - r.top;
}

}  // namespace

// ---- settings ---------------------------------------------------------------

std::optional<std::wstring> PanelRegistry::ReadText(const wchar_t* name, DWORD maxBytes) const noexcept {
    // The buffer allocation can throw; the catch turns that into nothing, keeping the noexcept
    // promise.
    try {
        RegistryKey key(subKey_, false);
        if (!key.get() || maxBytes < sizeof(wchar_t)) return std::nullopt;
        // One wide character more than maxBytes can fill stays zero. A value larger than maxBytes
        // fails the query and gives nothing. With maxBytes 64, a stored 40-byte text leaves size
        // 40 and 20 characters; the cut at 239 then drops its terminator, leaving 19.
        std::wstring text(maxBytes / sizeof(wchar_t) + 1, L'\0');
        DWORD type = 0;
        DWORD size = maxBytes;
        if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        // A stored text need not end with its terminator.
        text.resize(size / sizeof(wchar_t));
        // Cutting at the first zero drops the stored terminator and anything after an embedded
        // zero.
        if (const std::size_t end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
        if (text.empty()) return std::nullopt;
        return text;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<long long> PanelRegistry::ReadInteger(const wchar_t* name) const noexcept {
    // 64 bytes is 32 wide characters including the terminator, ample for a whole number.
    const std::optional<std::wstring> text = ReadText(name, 64);
    if (!text) return std::nullopt;
    return ParseFieldInteger(*text);
}

bool PanelRegistry::WriteText(const wchar_t* name, const wchar_t* text) const noexcept {
    if (!text) return false;
    RegistryKey key(subKey_, true);
    if (!key.get()) return false;
    // The byte count includes the terminator: "1" is 2 characters, so 4 bytes.
    const DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
    return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes) == ERROR_SUCCESS;
}

std::optional<DWORD> PanelRegistry::ReadNumber(const wchar_t* name) const noexcept {
    RegistryKey key(subKey_, false);
    if (!key.get()) return std::nullopt;
    DWORD value = 0, type = 0, size = sizeof value;
    // A REG_DWORD value whose stored size is not four bytes is refused rather than read partly.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
        return std::nullopt;
    return value;
}

bool PanelRegistry::WriteNumber(const wchar_t* name, DWORD value) const noexcept {
    RegistryKey key(subKey_, true);
    if (!key.get()) return false;
    return RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

// ---- look -------------------------------------------------------------------

bool CreatePanelLook(PanelWindow& panel, int fontHeight, int bodyWeight, int headerWeight, COLORREF background,
                     PanelFontFinish finish) noexcept {
    panel.bodyFont = panel.gdi.PanelFont(fontHeight, bodyWeight, finish);
    panel.headerFont = panel.gdi.PanelFont(fontHeight, headerWeight, finish);
    panel.background = panel.gdi.Brush(background);
    // On any failure ReleasePanelLook frees through gdi whatever was made, so a half-built look
    // never remains.
    if (panel.bodyFont && panel.headerFont && panel.background) return true;
    ReleasePanelLook(panel);
    return false;
}

// Also clears window and built, so the next opening of this panel starts from nothing.
void ReleasePanelLook(PanelWindow& panel) noexcept {
    panel.gdi.Free();
    panel.bodyFont = nullptr;
    panel.headerFont = nullptr;
    panel.background = nullptr;
    panel.window = nullptr;
    panel.built = false;
}

// ---- the one open panel -----------------------------------------------------

bool RefuseWhileAnotherPanelIsOpen(HWND owner) noexcept {
    HWND open = OpenToolPanel.panel;
    // A record whose window has already been destroyed counts as no open panel and is cleared
    // below.
    if (open && IsWindow(open)) {
        wchar_t text[512] = {};
        // wsprintfW: the title is a short static text.
        wsprintfW(text, TranslateText(L"Close %s first."), TranslateText(OpenToolPanel.title));
        ShowMessage(owner, text, L"QK Tools", MB_ICONINFORMATION);
        BringToFront(open);
        return true;
    }
    OpenToolPanel.panel = nullptr;
    return false;
}

// ---- controls ---------------------------------------------------------------

bool CreatePanelControls(const PanelWindow& panel, HINSTANCE module, std::span<const PanelControl> controls,
                         HWND* created) noexcept {
    // Controls are made in table order and created advances once per control, so slot i receives
    // control i. On a failure, the controls already made stay as children of panel.window.
    for (const PanelControl& c : controls) {
        const wchar_t* cls = L"STATIC";
        // No WS_VISIBLE: every control stays hidden until LayoutPanel shows it with
        // SWP_SHOWWINDOW.
        DWORD style = WS_CHILD;
        switch (c.kind) {
        case PanelControlKind::Button: cls = L"BUTTON"; style |= BS_OWNERDRAW; break;
        case PanelControlKind::Label:
        case PanelControlKind::Header: style |= SS_LEFT; break;
        case PanelControlKind::Separator: style |= SS_ETCHEDHORZ; break;
        case PanelControlKind::Check: cls = L"BUTTON"; style |= BS_AUTOCHECKBOX; break;
        case PanelControlKind::Radio: cls = L"BUTTON"; style |= BS_AUTORADIOBUTTON; break;
        case PanelControlKind::RadioFirst: cls = L"BUTTON"; style |= BS_AUTORADIOBUTTON | WS_GROUP; break;
        case PanelControlKind::Edit: cls = L"EDIT"; style |= WS_BORDER; break;
        }
        const wchar_t* text = c.text ? TranslateText(c.text) : L"";
        HWND control = CreateWindowExW(0, cls, text, style, 0, 0, 10, 10, panel.window, ControlId(c.id), module, nullptr);
        if (!control) return false;
        if (created) *created++ = control;
        // FALSE skips a redraw, since the control is still hidden.
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(panel.bodyFont), FALSE);
        if (c.checked) SendMessageW(control, BM_SETCHECK, BST_CHECKED, 0);
    }
    return true;
}

void LayoutPanel(PanelWindow& panel, std::span<const PanelControl> controls, int contentHeight) noexcept {
    HWND window = panel.window;
    if (!window) return;
    for (const PanelControl& c : controls) {
        // A table entry without a control is skipped.
        HWND control = GetDlgItem(window, c.id);
        if (!control) continue;
        // Content y minus the offset: a control at y 200 with offset 60 lands at 140.
        SetWindowPos(control, nullptr, c.x, c.y - panel.scroll.offset, c.width, c.height,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // The font is set only when it differs, so repeated layouts do not redraw headers
        // needlessly.
        if (c.kind == PanelControlKind::Header &&
            reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)) != panel.headerFont)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(panel.headerFont), TRUE);
    }
    // Only recorded here; the scroll bar picks it up at the next UpdatePanelScrollBar.
    panel.scroll.contentHeight = contentHeight;
    // RDW_UPDATENOW paints the panel and all children before returning.
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

std::wstring PanelControlText(HWND parent, int id, int capacity) noexcept {
    try {
        return WindowTextOf(GetDlgItem(parent, id), capacity);
    } catch (...) {
        return {};
    }
}

bool PanelControlChecked(HWND parent, int id) noexcept {
    // An indeterminate state counts as unchecked.
    return IsDlgButtonChecked(parent, id) == BST_CHECKED;
}

void SetPanelControlChecked(HWND parent, int id, bool checked) noexcept {
    CheckDlgButton(parent, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

double ReadPanelField(HWND parent, int id, FieldRule rule, double fallback) noexcept {
    const std::optional<double> v = ParseFieldNumber(PanelControlText(parent, id, 64));
    if (!v) return fallback;
    // Positive refuses zero, NotNegative takes it: "0" read with Positive gives the fallback. A
    // NaN fails both tests and also gives the fallback.
    const bool ok = rule == FieldRule::Positive ? *v > 0.0 : *v >= 0.0;
    return ok ? *v : fallback;
}

// ---- settings of the controls -----------------------------------------------

void LoadPanelSettings(HWND parent, const PanelRegistry& registry, std::span<const PanelSetting> settings) noexcept {
    for (const PanelSetting& s : settings) {
        if (s.check) {
            // Check states are stored as "1" or "0" text and read back as integers; a negative
            // value leaves the box as built.
            const std::optional<long long> v = registry.ReadInteger(s.name);
            if (v && *v >= 0) SetPanelControlChecked(parent, s.id, *v != 0);
        } else if (const std::optional<std::wstring> text = registry.ReadText(s.name, 128)) {
            SetDlgItemTextW(parent, s.id, text->c_str());
        }
    }
}

void SavePanelSettings(HWND parent, const PanelRegistry& registry, std::span<const PanelSetting> settings) noexcept {
    for (const PanelSetting& s : settings) {
        if (s.check) {
            registry.WriteText(s.name, PanelControlChecked(parent, s.id) ? L"1" : L"0");
        } else {
            const std::wstring text = PanelControlText(parent, s.id, 64);
            // An empty box writes nothing, so the value stored earlier survives.
            if (!text.empty()) registry.WriteText(s.name, text.c_str());
        }
    }
}

// ---- scrolling --------------------------------------------------------------

void UpdatePanelScrollBar(HWND panel, PanelScroll& scroll) noexcept {
    const int client = ClientHeight(panel);
    // The offset is clamped before the bar is set, so a content shrink or window growth pulls it
    // back into range.
    scroll.offset = ClampPanelScroll(scroll.offset, scroll.contentHeight, client);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // With content 600 and client 400 the range is 0..599 with page 400, which lets the bar reach
    // position 200.
    si.nMax = scroll.contentHeight > 0 ? scroll.contentHeight - 1 : 0;
    si.nPage = static_cast<UINT>(std::max(client, 0));
    si.nPos = scroll.offset;
    SetScrollInfo(panel, SB_VERT, &si, TRUE);
}

bool HandlePanelScroll(HWND panel, UINT message, WPARAM wParam, PanelScroll& scroll) noexcept {
    const int before = scroll.offset;
    if (message == WM_VSCROLL) {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        si.fMask = SIF_ALL;
        GetScrollInfo(panel, SB_VERT, &si);
        int pos = scroll.offset;
        switch (LOWORD(wParam)) {
        case SB_LINEUP: pos -= kPanelScrollLine; break;
        case SB_LINEDOWN: pos += kPanelScrollLine; break;
        case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
        case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
        case SB_THUMBPOSITION:
        // SIF_ALL includes SIF_TRACKPOS, so nTrackPos holds the thumb's live position.
        case SB_THUMBTRACK: pos = si.nTrackPos; break;
        case SB_TOP: pos = si.nMin; break;
        case SB_BOTTOM: pos = si.nMax; break;
        default: break;
        }
        // Left unclamped here; UpdatePanelScrollBar below clamps it, so SB_BOTTOM's nMax comes
        // down to the last valid position.
        scroll.offset = pos;
    } else if (message == WM_MOUSEWHEEL) {
        // The remainder carries wheel delta that did not yet make a whole step into the next
        // message.
        const WheelStep step = PanelWheelStep(scroll.wheelRemainder, GET_WHEEL_DELTA_WPARAM(wParam));
        // The sum is taken in long long and clamped, so a large step cannot overflow the int
        // offset.
        scroll.offset = static_cast<int>(std::clamp<long long>(static_cast<long long>(scroll.offset) + step.move,
                                                               INT_MIN, INT_MAX));
        scroll.wheelRemainder = step.remainder;
    } else {
        return false;
    }
    UpdatePanelScrollBar(panel, scroll);
    if (scroll.offset != before) {
        // ScrollWindow moves the painted pixels and the child windows by the change (offset 0 to
        // 40 moves them 40 up), so the children stay at y minus the offset; UpdateWindow then
        // paints the uncovered strip.
        ScrollWindow(panel, 0, before - scroll.offset, nullptr, nullptr);
        UpdateWindow(panel);
    }
    return true;
}

bool HandlePanelFrameMessage(PanelWindow& panel, UINT message, WPARAM wParam, LPARAM lParam, int minClientWidth,
                             int minClientHeight, LRESULT& result) noexcept {
    HWND window = panel.window;
    switch (message) {
    case WM_ERASEBKGND:
        result = EraseWithBrush(window, reinterpret_cast<HDC>(wParam), panel.background);
        return true;
    case WM_CTLCOLORBTN:
        // Buttons get the panel's background brush, so the area around them matches the panel.
        result = reinterpret_cast<LRESULT>(panel.background);
        return true;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL:
        // Its result is not needed: both messages are always reported handled.
        HandlePanelScroll(window, message, wParam, panel.scroll);
        result = 0;
        return true;
    case WM_GETMINMAXINFO:
        PanelMinimumTrackSize(reinterpret_cast<MINMAXINFO*>(lParam), minClientWidth, minClientHeight);
        result = 0;
        return true;
    default:
        return false;
    }
}

void PanelMinimumTrackSize(MINMAXINFO* info, int minClientWidth, int minClientHeight) noexcept {
    if (!info) return;
    const SIZE s = PanelWindowSize(minClientWidth, minClientHeight);
    // The scroll bar's width is added so a minimum-width panel still fits its client area beside
    // the bar.
    info->ptMinTrackSize.x = s.cx + VerticalScrollBarWidth();
    info->ptMinTrackSize.y = s.cy;
}

LRESULT PanelStaticColour(const PanelWindow& panel, WPARAM dc, COLORREF colour) noexcept {
    return ColourStatic(reinterpret_cast<HDC>(dc), colour, panel.background);
}

// ---- size and place ---------------------------------------------------------

SIZE PanelWindowSize(int clientWidth, int clientHeight) noexcept {
    RECT r{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&r, kPanelStyle & ~WS_CLIPCHILDREN, FALSE, kPanelExStyle);
    return {r.right - r.left, r.bottom - r.top};
}

void RestorePanelPlace(HWND panel, HWND owner, const PanelRegistry& settings, int clientWidth,
                       int contentHeight) noexcept {
    // A missing value reads as 0 and fails the size test, which falls back to the default
    // placement.
    const long long w = settings.ReadInteger(L"WinW").value_or(0);
    const long long h = settings.ReadInteger(L"WinH").value_or(0);
    const long long x = settings.ReadInteger(L"WinX").value_or(0);
    const long long y = settings.ReadInteger(L"WinY").value_or(0);
    // 1 << 20 is 1048576, so x + w and y + h stay well within LONG.
    constexpr long long kFar = 1 << 20;  // keeps a damaged value from overflowing the rectangle
    if (w >= 120 && h >= 100 && w < kFar && h < kFar && x > -kFar && x < kFar && y > -kFar && y < kFar) {
        const RECT r{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(x + w), static_cast<LONG>(y + h)};
        // MONITOR_DEFAULTTONULL gives null when the rectangle touches no monitor, so a place on a
        // disconnected screen is dropped.
        if (MonitorFromRect(&r, MONITOR_DEFAULTTONULL)) {
            SetWindowPos(panel, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return;
        }
    }
    const SIZE frame = OuterSizeOf(panel, clientWidth + VerticalScrollBarWidth(), contentHeight);
    const int width = frame.cx;
    const int height = frame.cy;
    int px = 0, py = 0;
    RECT ownerRect{};
    if (owner && GetWindowRect(owner, &ownerRect)) {
        PanelBesideOwner({ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom}, width, 90, px, py);
    } else {
        RECT work{0, 0, 1024, 768};
        if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) work = {0, 0, 1024, 768};
        // Centred in the work area: left 0, width 1920 and a 300-pixel panel give px 810.
        px = work.left + (work.right - work.left - width) / 2;
        py = work.top + (work.bottom - work.top - height) / 2;
    }
    SetWindowPos(panel, nullptr, px, py, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SavePanelPlace(HWND panel, const PanelRegistry& settings) noexcept {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    // rcNormalPosition is the restored rectangle, so a minimized or maximized panel still saves
    // its normal place.
    if (!GetWindowPlacement(panel, &wp)) return;
    const RECT& r = wp.rcNormalPosition;
    const auto write = [&](const wchar_t* name, long v) {
        // 24 characters is more than the 11 any 32-bit long needs with its sign.
        wchar_t text[24];
        wsprintfW(text, L"%ld", v);
        settings.WriteText(name, text);
    };
    write(L"WinX", r.left);
    write(L"WinY", r.top);
    write(L"WinW", r.right - r.left);
    write(L"WinH", r.bottom - r.top);
}

}  // namespace qkfw
