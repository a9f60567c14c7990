// What the three tool panels (Random Circles, Rhinestones, Path Clinic)
// share beyond the windows' base (host_window.h): their settings in the
// registry, their fonts and brush, the rule that only one of them is open
// at a time, the controls built from a table (and the rows such a table is
// written with), scrolling, the number fields, and where a panel goes. The
// panels keep fixed pixel sizes and fixed font heights; nothing here uses
// the UI scale. The arithmetic is in panel_metrics.h.
// UI thread only; nothing here throws.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <span>
#include <string>

#include "host/framework/panel_metrics.h"
#include "host/framework/translation.h"
#include "host/framework/win/host_window.h"
#include "host/framework/win/palette.h"

namespace qkfw {

// ---- settings ---------------------------------------------------------------

// One key under HKEY_CURRENT_USER ("Software\QK Tools\Random Circles").
// Every value is a REG_SZ read and written on its own: a failure loses just
// that value. Reads give nothing for a missing key or value, another type,
// an empty text or a value longer than maxBytes (terminator included).
class PanelRegistry {
public:
    explicit PanelRegistry(const wchar_t* subKey) noexcept : subKey_(subKey) {}

    std::optional<std::wstring> ReadText(const wchar_t* name, DWORD maxBytes = 128) const noexcept;
    // The whole number a value starts with (ParseFieldInteger).
    std::optional<long long> ReadInteger(const wchar_t* name) const noexcept;
    bool WriteText(const wchar_t* name, const wchar_t* text) const noexcept;
    // A REG_DWORD value; nothing for a missing key or value or another type.
    std::optional<DWORD> ReadNumber(const wchar_t* name) const noexcept;
    bool WriteNumber(const wchar_t* name, DWORD value) const noexcept;

    const wchar_t* subKey() const noexcept { return subKey_; }

private:
    const wchar_t* subKey_;
};

// ---- the panel's window and look ---------------------------------------------

// Styles of every tool panel's window.
inline constexpr DWORD kPanelStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
inline constexpr DWORD kPanelExStyle = WS_EX_TOOLWINDOW;

struct PanelScroll {
    int offset = 0;          // pixels the content is scrolled up
    int contentHeight = 0;   // pixels
    int wheelRemainder = 0;  // wheel delta not yet turned into pixels
};

// What every panel keeps while it is open.
struct PanelWindow {
    HWND window = nullptr;
    GdiHolder gdi;  // owns the two fonts and the brush
    HFONT bodyFont = nullptr;
    HFONT headerFont = nullptr;
    HBRUSH background = nullptr;
    PanelScroll scroll;
    bool built = false;    // the controls exist
    bool problem = false;  // the status line shows a problem
};

// Creates the panel's two fonts ("Segoe UI" at the height) and its
// background brush; false (with nothing left behind) when one cannot be
// made.
bool CreatePanelLook(PanelWindow& panel, int fontHeight, int bodyWeight, int headerWeight, COLORREF background,
                     PanelFontFinish finish) noexcept;
// Deletes what CreatePanelLook made and forgets the window; from WM_DESTROY.
void ReleasePanelLook(PanelWindow& panel) noexcept;

// ---- the one open panel -----------------------------------------------------

// The rule every panel's opener applies first: when another tool panel is
// open, says "Close %s first." (its tool's title inserted, both translated)
// in a message box over owner, brings that panel to the front and returns
// true. Otherwise forgets a stale record and returns false.
bool RefuseWhileAnotherPanelIsOpen(HWND owner) noexcept;

// ---- controls ---------------------------------------------------------------

enum class PanelControlKind {
    Button,      // owner-drawn push button
    Label,       // SS_LEFT
    Header,      // SS_LEFT in the header font
    Separator,   // SS_ETCHEDHORZ
    Check,       // BS_AUTOCHECKBOX
    Radio,       // BS_AUTORADIOBUTTON
    RadioFirst,  // BS_AUTORADIOBUTTON | WS_GROUP, first of its group
    Edit,        // single line, WS_BORDER, no other edit style
};

// One control of a panel's table, at its place in the content (client
// pixels before scrolling). Text is the English text or default, shown
// through TranslateText; null for none. Checked: a check box or radio
// button built ticked.
struct PanelControl {
    int id = 0;
    PanelControlKind kind = PanelControlKind::Label;
    const wchar_t* text = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    bool checked = false;
};

// Creates every control of the table hidden at (0, 0, 10 x 10) with its
// translated text and the body font; false when one cannot be made. When
// created is given (one slot per control) it receives each control's window,
// for controls that share an id.
bool CreatePanelControls(const PanelWindow& panel, HINSTANCE module, std::span<const PanelControl> controls,
                         HWND* created = nullptr) noexcept;

// A field's label and its unit take the field's id plus these: ids a
// table names once, in the row, and a panel's rules reach by the field's.
inline constexpr int kPanelFieldLabelOffset = 500;
inline constexpr int kPanelFieldUnitOffset = 1000;

// Rows of a tool panel's table, as the fill panels lay them out: a header
// with its rule 17 pixels below; a field's label (id + 500) at 11, y + 4
// and its edit box at 143, y; a field's "mm" (id + 1000) at 196, y + 4; a
// check box across the panel at 11, y. Macros, as a header or a field is
// two entries of the table. The tests' literal finder knows their text
// arguments; a text of their own is marked for it.
#define QK_PANEL_HEADER(id, sep, text, y)                             \
    {(id), ::qkfw::PanelControlKind::Header, text, 11, (y), 253, 15}, \
        {(sep), ::qkfw::PanelControlKind::Separator, nullptr, 11, (y) + 17, 253, 2}
#define QK_PANEL_ROW(id, label, value, y)                                                                 \
    {(id) + ::qkfw::kPanelFieldLabelOffset, ::qkfw::PanelControlKind::Label, label, 11, (y) + 4, 132, 15}, \
        {(id), ::qkfw::PanelControlKind::Edit, value, 143, (y), 48, 19}
#define QK_PANEL_UNIT(id, y)                                                                                  \
    {(id) + ::qkfw::kPanelFieldUnitOffset, ::qkfw::PanelControlKind::Label, ::qkfw::TranslatableText(L"mm"), 196, \
     (y) + 4, 28, 15}
#define QK_PANEL_CHECK(id, text, y, checked) {(id), ::qkfw::PanelControlKind::Check, text, 11, (y), 253, 18, checked}

// The table's control with the id, or null.
constexpr const PanelControl* FindPanelControl(std::span<const PanelControl> controls, int id) noexcept {
    for (const PanelControl& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

// Places every control at its place, y minus the scroll offset, and shows
// it; headers get the header font when they lack it. Sets the content
// height and redraws the window with its children.
void LayoutPanel(PanelWindow& panel, std::span<const PanelControl> controls, int contentHeight) noexcept;

// A control's text, at most capacity - 1 characters.
std::wstring PanelControlText(HWND parent, int id, int capacity = 64) noexcept;
bool PanelControlChecked(HWND parent, int id) noexcept;
void SetPanelControlChecked(HWND parent, int id, bool checked) noexcept;

// How a number box is read: its text (at most 63 characters) through
// ParseFieldNumber; an empty text, no number or a value the rule refuses
// gives the fallback.
enum class FieldRule { Positive, NotNegative };
double ReadPanelField(HWND parent, int id, FieldRule rule, double fallback) noexcept;

// ---- settings of the controls -----------------------------------------------

// A value kept for a control: an edit box's text (written only when not
// empty) or a check box's state ("1" or "0").
struct PanelSetting {
    const wchar_t* name;
    int id;
    bool check;
};

// Reads each value into its control: a non-empty text replaces an edit
// box's; a check value that starts with a number >= 0 checks the box when
// it is not 0. Anything else leaves the control as built.
void LoadPanelSettings(HWND parent, const PanelRegistry& registry, std::span<const PanelSetting> settings) noexcept;
void SavePanelSettings(HWND parent, const PanelRegistry& registry, std::span<const PanelSetting> settings) noexcept;

// ---- scrolling --------------------------------------------------------------

// Clamps the offset to what the client area leaves and sets the vertical
// scroll bar: range 0 .. content - 1, page = client height, position =
// offset, redrawn.
void UpdatePanelScrollBar(HWND panel, PanelScroll& scroll) noexcept;

// WM_VSCROLL and WM_MOUSEWHEEL: moves the offset (arrows by 20 pixels,
// pages by the bar's page, the thumb to its track position, a wheel notch by
// 40 pixels), updates the bar and scrolls the window by what changed. False
// for every other message.
bool HandlePanelScroll(HWND panel, UINT message, WPARAM wParam, PanelScroll& scroll) noexcept;

// What every panel's window procedure answers alike: WM_ERASEBKGND (the
// background brush), WM_CTLCOLORBTN, the scroll messages and
// WM_GETMINMAXINFO (PanelMinimumTrackSize). True with result set when the message was handled.
bool HandlePanelFrameMessage(PanelWindow& panel, UINT message, WPARAM wParam, LPARAM lParam,
                             int minClientWidth, int minClientHeight, LRESULT& result) noexcept;

// WM_GETMINMAXINFO's smallest track size: a minClientWidth x
// minClientHeight client area plus the scroll bar. Null does nothing.
void PanelMinimumTrackSize(MINMAXINFO* info, int minClientWidth, int minClientHeight) noexcept;

// WM_CTLCOLORSTATIC: transparent text in colour on the panel's background.
LRESULT PanelStaticColour(const PanelWindow& panel, WPARAM dc, COLORREF colour) noexcept;

// ---- size and place ---------------------------------------------------------

// The outer size of a client area of the given size for the panel's styles.
SIZE PanelWindowSize(int clientWidth, int clientHeight) noexcept;

// The window place the registry keeps (WinX, WinY, WinW, WinH): used when it
// is at least 120 x 100 and lies on a monitor; otherwise the panel is sized
// to a (clientWidth + scroll bar) x contentHeight client area and placed
// beside owner, 90 pixels below its top, or centred on the work area
// without one.
void RestorePanelPlace(HWND panel, HWND owner, const PanelRegistry& settings, int clientWidth,
                       int contentHeight) noexcept;

// Writes the window's normal (restored) rectangle as WinX, WinY, WinW, WinH.
void SavePanelPlace(HWND panel, const PanelRegistry& settings) noexcept;

}  // namespace qkfw
