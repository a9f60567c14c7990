// The one open tool panel (Random Circles, Rhinestones or Path Clinic) and
// the thread message hook that hands it its keystrokes. The panels live in
// the drawing program's own message loop, which neither routes keys to a
// modeless window nor keeps them from its shortcuts; while a panel is open
// the hook takes every keyboard message meant for the panel or one of its
// controls out of the queue, dispatches it there and leaves WM_NULL behind.
// UI thread only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qkfw {

struct ToolPanelRecord {
    HWND panel = nullptr;        // the open panel; null when none
    const wchar_t* title = L"";  // its tool's English title (static text); "" when none
    HHOOK hook = nullptr;        // the thread's WH_GETMESSAGE hook; null when not installed
};

// Shared by the three panels' openers and window procedures.
extern ToolPanelRecord OpenToolPanel;

// The WH_GETMESSAGE procedure. A keyboard message (WM_KEYDOWN .. WM_UNICHAR)
// being removed from the queue for the recorded panel or any window inside
// it is translated and dispatched here and turned into WM_NULL in the
// record; everything else passes untouched. Always returns CallNextHookEx.
LRESULT CALLBACK ToolPanelKeyHook(int code, WPARAM removeFlag, LPARAM message) noexcept;

// After a panel has been created and shown: records it and its tool's
// title (null counts as "") and installs the hook on the calling thread
// when none is installed. False when the hook could not be installed; the
// panel is recorded all the same and the next panel tries again.
bool RecordToolPanel(HWND panel, const wchar_t* title) noexcept;

// From a panel's WM_DESTROY: when window is the recorded panel, empties the
// record and removes the hook. Other windows change nothing.
void ForgetToolPanel(HWND window) noexcept;

}  // namespace qkfw
