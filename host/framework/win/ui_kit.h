// What the host's own windows (nester window, nesting bar, tools panel,
// About window) share: the UI scale from the system message font, label and
// section-header builders, the font line height, placing a window on its
// monitor and the library's own module handle; and the one painter of every
// window's owner-drawn push buttons, the tool panels' included. The
// platform-free half (px, the length captions, the placement arithmetic) is
// in ui_metrics.h, the colours in palette.h, the windows' base in
// host_window.h. UI thread only; nothing here throws.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "host/framework/ui_metrics.h"
#include "host/framework/win/palette.h"

namespace qkfw {

// A button's style, kept in its GWLP_USERDATA: 1 primary, anything else
// secondary.
inline constexpr LONG_PTR kButtonSecondary = 0;
inline constexpr LONG_PTR kButtonPrimary = 1;

// The host library's icon resources: the nesting windows' and the tools
// panel's and About window's.
inline constexpr int kNestingIconId = 101;
inline constexpr int kToolsIconId = 102;

// The section-header label of every host window; parents give it the
// accent colour in WM_CTLCOLORSTATIC.
inline constexpr int kSectionHeaderId = 209;

// Font weights the host windows build from the message font.
inline constexpr LONG kUiWeightBody = 500;
inline constexpr LONG kUiWeightBold = 700;

// NONCLIENTMETRICSW with the padded border width, as the system reads it.
inline constexpr UINT kNonClientMetricsSize = 504;

// The system message font (SPI_GETNONCLIENTMETRICS); false when it cannot
// be read, font then untouched.
bool ReadMessageFont(LOGFONTW& font) noexcept;

// The scale a font gives: its text height on the screen through
// UiScaleFromFontHeight; 100 when the font cannot be made or measured.
int UiScaleForFont(const LOGFONTW& font) noexcept;

// Sets UiScalePercent from the system message font (100 when it cannot be
// read). Run just before each host window is built.
void ComputeUiScale() noexcept;

// How an owner-drawn push button looks: at rest, held down (ODS_SELECTED)
// and focused (ODS_FOCUS, the frame only; a pressed frame of CLR_INVALID
// keeps the frame the focus gives). Disabled (ODS_DISABLED), every button
// shows the palette's flat grey face with greyed text instead.
struct ButtonLook {
    COLORREF fill = kWhite;
    COLORREF frame = kWhite;
    COLORREF text = kUiText;
    COLORREF pressedFill = kWhite;
    COLORREF pressedFrame = CLR_INVALID;
    COLORREF focusFrame = kWhite;
    bool pressedShift = false;  // the caption moves by (1, 1) while held down
    HFONT font = nullptr;       // the caption's; null: the one selected in the context
};

// The host windows' buttons by style: primary (kButtonPrimary) accent with
// white text, anything else white with a grey frame that the focus turns
// accent.
ButtonLook HostButtonLook(LONG_PTR style) noexcept;

// A tool panel's button: fill, framed in its channels x 3 / 4; held down,
// the fill's channels x 4 / 5 and the caption moved by (1, 1); the caption
// in text and font. No focus look.
ButtonLook PanelButtonLook(COLORREF fill, COLORREF text, HFONT font) noexcept;

// The face of an owner-drawn button from its parent's WM_DRAWITEM record:
// the item rectangle filled and framed by the look and the item's state.
void PaintButtonFace(const DRAWITEMSTRUCT& item, const ButtonLook& look) noexcept;

// The face and the button's window text (at most 127 characters) centred
// on one line, without prefixes, cut with an ellipsis when it is too long;
// the context is left as it came. Null, or a record without a context, does
// nothing.
void PaintButton(const DRAWITEMSTRUCT* item, const ButtonLook& look) noexcept;

// PaintButton in the host look of the button's style (its user data), in
// the font already selected.
void DrawOwnerButton(const DRAWITEMSTRUCT* item) noexcept;

// A child window of parent: WS_CHILD with style and exStyle, the id, the
// text (null counts as ""), the font set when one is given; made with the
// library's handle. Null when it cannot be made.
HWND CreateChild(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int width,
                 int height, int id, HFONT font, DWORD exStyle = 0) noexcept;

// A visible STATIC child with the given id at (x, y), width wide and
// max(FontLineHeight(font), px(20) - 3) high, with the font set. Null when
// the window cannot be created.
HWND CreateLabel(HWND parent, const wchar_t* text, int x, int y, int width, HFONT font, int id) noexcept;

// CreateLabel grown to the height its text takes when wrapped at width;
// returns that height (the measured height when the label could not be
// created).
int CreateWrappedLabel(HWND parent, const wchar_t* text, int x, int y, int width, HFONT font,
                       int id) noexcept;

// A header label (id 209) across the standard content width at y with an
// etched rule under it; returns the y where the next row starts.
int CreateSectionHeader(HWND parent, const wchar_t* text, int y, HFONT font) noexcept;

// The font's text height (tmHeight) on the screen; a null font measures
// the screen's default font, as a control without WM_SETFONT would show.
// 0 when it cannot be measured.
int FontLineHeight(HFONT font) noexcept;

// The width of one line of text in the font on the screen; 0 when it
// cannot be measured. A null font measures the screen's default font.
int TextWidth(HFONT font, const std::wstring& text) noexcept;

// The outer size of a client area of clientWidth x clientHeight for the
// window's own styles (no menu).
SIZE OuterSizeOf(HWND window, int clientWidth, int clientHeight) noexcept;

// Sizes the window, without moving or activating it, to that client area.
void SizeToClient(HWND window, int clientWidth, int clientHeight) noexcept;

// Sizes the window to a client area of clientWidth x clientHeight (no
// larger than its monitor's work area less 8 pixels) and places it at the
// saved point, else over its owner (or its monitor's work area), clamped
// into that work area. The monitor is the one nearest the saved point, else
// nearest the owner (or the window). Neither activates the window nor
// changes its z-order; nothing happens when the monitor cannot be read.
void FitWindowToMonitor(HWND window, HWND owner, int clientHeight, int clientWidth, int savedX,
                        int savedY) noexcept;

// Fill or frame a rectangle in a colour (the brush made and freed here).
void FillWithColour(HDC dc, const RECT& rc, COLORREF colour) noexcept;
void FrameWithColour(HDC dc, const RECT& rc, COLORREF colour) noexcept;

// A visible owner-drawn tab-stop button with its style (kButtonPrimary or
// kButtonSecondary) in its user data and the font set; null on failure.
HWND CreateOwnerButton(HWND parent, const wchar_t* text, int x, int y, int width, int height, int id, LONG_PTR style,
                       HFONT font) noexcept;

// WM_ERASEBKGND of a window: the client area in the brush (white when
// null); returns 1.
LRESULT EraseWithBrush(HWND window, HDC dc, HBRUSH brush) noexcept;

// WM_CTLCOLORSTATIC of a window: transparent text in the colour on the
// brush, which it returns (white when null).
LRESULT ColourStatic(HDC dc, COLORREF text, HBRUSH brush) noexcept;

// Every message box the host shows goes through here: MessageBoxW with the
// given owner, text, caption and style; its result (0 on failure). One
// seam, so that the tests' UI driver finds and answers each box.
int ShowMessage(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags) noexcept;

// The module that holds this code (the host library in the product); null
// when it cannot be found. Window classes and icons are registered with it.
HMODULE GetOwnModuleHandle() noexcept;

}  // namespace qkfw
