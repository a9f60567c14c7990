// Two small windows built from the host's UI kit, for the UI driver's own
// tests and the macro runner's: a modal window with an edit, a check box, a
// combo box and owner-drawn buttons, and a modeless tool panel whose keys
// come through the tool-panel keyboard hook. QKTestWindows.dll (a test
// library, not the product) opens them for the runner as a host export
// would. UI thread only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qktest {

inline constexpr const wchar_t* kTestDialogClass = L"QKTestDialogWnd";
inline constexpr const wchar_t* kTestPanelClass = L"QKTestPanelWnd";

// Control ids of both windows.
inline constexpr int kTestEditId = 101;
inline constexpr int kTestCheckId = 102;    // "Remember", a check box
inline constexpr int kTestComboId = 103;    // "Small", "Medium", "Large"
inline constexpr int kTestApplyId = 201;    // primary, owner-drawn
inline constexpr int kTestCloseId = IDOK;   // secondary, owner-drawn
inline constexpr int kTestStatusId = 210;   // the status line

// What the handlers saw since the last reset.
struct TestWindowEvents {
    int applyClicks = 0;
    int editChanges = 0;
    int checkClicks = 0;
    int comboChanges = 0;
};
TestWindowEvents& TestEvents();

// The modal window over owner: disables the owner while it is open and runs
// its own loop (GetMessageW, IsDialogMessageW); Close, Enter, Escape or
// WM_CLOSE end it, and the owner is enabled and activated again. Apply asks
// "Apply "TEXT"?" in a message box (OK, Cancel) and writes the outcome into
// the status line: "Applied: TEXT, ITEM, remember" or "Not applied"; the
// loop takes Ctrl+Shift+S itself and writes "Saved".
// Returns 1 when the window has closed, 0 when it could not be opened.
int ShowTestDialog(HWND owner) noexcept;

// The modeless panel over owner, recorded as the open tool panel so that
// the keyboard hook hands it its keys; its status line shows "Edited: TEXT"
// after each change of the edit. Null when it could not be opened.
HWND OpenTestPanel(HWND owner) noexcept;

}  // namespace qktest
