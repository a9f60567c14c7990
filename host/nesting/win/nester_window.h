// The nester window's pieces as its window, controls and commands call one
// another. UI thread only; nothing here throws.
#pragma once

#include "host/nesting/win/nester_state.h"

namespace qknest {

inline constexpr const wchar_t* kNesterWindowClass = L"QKToolsNesterWnd";
inline constexpr int kNesterHotkey = 45324;      // Ctrl+Shift+S while the window is open
inline constexpr UINT_PTR kNesterTimerId = 1;    // the progress text while a run goes

// Command ids.
inline constexpr int kCmdClose = 1;
inline constexpr int kCmdPreview = 400;
inline constexpr int kCmdApply = 401;
inline constexpr int kCmdStop = 403;
inline constexpr int kCmdSaveJob = 404;
inline constexpr int kCmdShowOriginal = 405;
inline constexpr int kCmdMainTab = 406;
inline constexpr int kCmdLayoutTab = 407;

// Runs the modal window with the given table over owner (the thread's
// active window when null or no window): 1 once it has closed, or at once
// when a nester window is open already (brought to the front); 0 when it
// cannot be made.
int RunNesterWindow(const NestHostApi& api, IDispatch* app, HWND owner);

// Enables and activates the owner when this window disabled it, then
// destroys the window.
void CloseNesterWindow(HWND window);

// The scaled layout sizes of the window being shown (UpdateNesterMetrics).
const NesterSizes& NesterScaled() noexcept;
void UpdateNesterMetrics() noexcept;
// The sizes fitted to captions that would be cut (FitNesterSizes), the
// pane bounded by the widest client the screen gives.
void FitNesterLabels(const NesterWidest& widest, int widestClient) noexcept;
// The smallest client the open window allows (NesterSmallestClient).
NesterClientSize NesterSmallestClientNow() noexcept;

// ---- controls (nester_controls.cpp) ----------------------------------------
void BuildNesterControls(HWND window, int widestClient);
void ShowNesterSettings(const NesterSettings& settings);
bool ReadNesterControls(NesterSettings& settings, std::wstring& message);
void SetNumberField(int id, double value);
void SetLengthField(int id, double millimetres);
double ReadNumberField(int id);
double ReadLengthField(int id);
void ShowOptionsPage(int page);
void LayoutNesterWindow(HWND window);
void ScrollNesterOptions(HWND window, int delta);
void UpdateNesterEnables();
void SwitchNesterUnits(int index);
// The option controls' notifications; true when the message was one.
bool HandleNesterNotification(HWND window, int id, int code);
// WM_VSCROLL and WM_MOUSEWHEEL.
void NesterScrollMessage(HWND window, int code);
void NesterWheel(HWND window, int wheelDelta);
// The window of an option (IsNesterOptionId) or fixed control; null when none.
HWND NesterControl(int id);
void SetNesterStatus(const std::wstring& text);
// Sets a button's primary or secondary look and repaints it.
void SetButtonStyle(HWND button, LONG_PTR style);

// ---- commands (nester_commands.cpp) ----------------------------------------
void NesterRunPreview(HWND window);
void NesterApply(HWND window);
void NesterStop();
void NesterSaveJob(HWND window);
void NesterProgressTick();
// Reads the controls and, when they are valid, saves the settings; a file
// that cannot be written is said once per opening.
void ReadAndSaveNesterSettings(HWND window);
// An option the run or Apply uses was changed by the user: the shown result
// no longer matches the options.
void NesterOptionsEdited(HWND window);

}  // namespace qknest
