// What every window of the host library stands on, its own windows (the
// nester window, the nesting bar, the tools panel, the About window, the
// hot-key sink) and the three tool panels alike: one class registration
// that takes its classes away when the library unloads, the guarded window
// procedure, the holder of a window's fonts, brushes and icons, bringing an
// open window to the front when it is asked for again, placing a window
// over its owner, and the modal run (the owner disabled and given back, the
// message loop, a WM_QUIT handed back to the caller's loop). UI thread only;
// nothing here throws.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <optional>

#include "engine/portable/guarded.h"

namespace qkfw {

// ---- classes ----------------------------------------------------------------

// Registers a window class of this library: its own module handle (which
// its windows are created with too), the arrow cursor, no background brush,
// class style 0 and, with iconId, the library's icon resource at 32 and 16
// pixels (shared; none when the library lacks it). True when the class
// exists, registered now or before. Every class registered here is
// unregistered when the library unloads: one left behind would point into
// freed code when the library comes back. There is room for sixteen names;
// a seventeenth is refused (false) and its class never made. Names are
// string literals.
bool RegisterWindowClass(const wchar_t* name, WNDPROC proc, int iconId = 0) noexcept;

// The window procedure of a class: Handle under the guard, so that a fault
// answers 0 and the loop that dispatched the message goes on.
template <LRESULT (*Handle)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK GuardedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    return qne::Guarded(LRESULT{0}, [&] { return Handle(window, message, wParam, lParam); });
}

// ---- what a window made for itself -------------------------------------------

// How a tool panel's fixed-height font is finished: ClearType on a variable
// pitch Swiss face (the fill panels), or every field the system's default.
enum class PanelFontFinish { ClearType, Default };

// Passed as a weight: the message font's own.
inline constexpr LONG kWeightAsSystem = -1;

// The fonts, brushes and icons one window made for itself, deleted together
// by Free: when the window is destroyed or its opening fails, and when the
// holder is replaced or ends. Each maker returns null, keeping nothing, when
// it cannot make its object.
class GdiHolder {
public:
    GdiHolder() = default;
    ~GdiHolder() { Free(); }
    GdiHolder(const GdiHolder&) = delete;
    GdiHolder& operator=(const GdiHolder&) = delete;
    GdiHolder(GdiHolder&& other) noexcept;
    GdiHolder& operator=(GdiHolder&& other) noexcept;

    // The system message font (SPI_GETNONCLIENTMETRICS; "Segoe UI" at -12
    // when it cannot be read) at a weight and heightPercent of its height.
    HFONT MessageFont(LONG weight, int heightPercent = 100) noexcept;
    // "Segoe UI" at a fixed height (negative: the character height).
    HFONT PanelFont(int height, LONG weight, PanelFontFinish finish) noexcept;
    HBRUSH Brush(COLORREF colour) noexcept;
    // The library's icon resource at size x size pixels, its own copy
    // (destroyed with the rest); null when the library lacks it.
    HICON Icon(int resourceId, int size) noexcept;

    void Free() noexcept;

private:
    template <class H>
    H Keep(H handle) noexcept;

    std::array<HGDIOBJ, 6> objects_{};
    std::array<HICON, 2> icons_{};
};

// ---- showing and placing ----------------------------------------------------

// How an open window comes forward when it is asked for again: activated,
// or only raised to the top of the z-order.
enum class Raise { Activate, OnTop };

// Brings an open window forward (restored first when minimised); false when
// window is no window.
bool BringToFront(HWND window, Raise how = Raise::Activate) noexcept;

// Moves the window, without sizing or activating it, centred across its
// owner's window rectangle with its top a third of the free height down;
// nothing without an owner.
void PlaceOverOwner(HWND window, HWND owner) noexcept;

// ---- the modal run ----------------------------------------------------------

// The owner a modal window disables while it is open.
class ModalOwner {
public:
    // Keeps owner and disables it when it is enabled.
    void Disable(HWND owner) noexcept;
    // Enables and activates the owner when this disabled it; once.
    void GiveBack() noexcept;
    // Closes the modal window: the owner back first, so that it is the
    // window activated as this one goes, then the window destroyed.
    void Close(HWND window) noexcept;
    bool Disabled() const noexcept { return disabled_; }

private:
    HWND owner_ = nullptr;
    bool disabled_ = false;
};

// A modal window's message loop. Run takes the thread's messages while
// alive holds (WM_DESTROY clears it): takeFirst, when given, may take a
// message before anything else; IsDialogMessageW for the window next, else
// TranslateMessage and DispatchMessageW. A WM_QUIT or a failed GetMessageW
// ends it too; the quit is posted again when the loop object ends, after
// the caller has closed the window and freed what it made, for the loop
// outside.
class ModalLoop {
public:
    using Filter = bool (*)(HWND window, const MSG& message);

    ModalLoop() = default;
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

    void Run(HWND window, const bool& alive, Filter takeFirst = nullptr) noexcept;

private:
    std::optional<WPARAM> quit_;
};

}  // namespace qkfw
