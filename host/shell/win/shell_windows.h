// The shell's pieces that reach one another: the open-document check of
// the dispatcher and the class names of the shell's two windows. UI thread
// only.
#pragma once

#include <oaidl.h>

namespace qkshell {

inline constexpr const wchar_t* kToolsPanelClass = L"QKToolsPanelWnd";
inline constexpr const wchar_t* kAboutWindowClass = L"QKToolsAboutWnd";

// True when the Application has a document open; otherwise "Open a document
// first." under the translated title ("QK Tools" when there is none).
bool RequireOpenDocument(IDispatch* app, const wchar_t* title) noexcept;

}  // namespace qkshell
