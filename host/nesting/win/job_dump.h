// The job fixture file and the developer keys: QKH_DumpParts writes the
// last scan as a fixture (fixture.h) into the first folder that takes it;
// in developer mode (%ProgramData%\QK Tools\dev.on present when first asked)
// a message-only window takes two hot keys that rescan the selection and
// dump it. UI thread only.
#pragma once

namespace qknest {

inline constexpr int kHotkeyShiftAltS = 45313;
inline constexpr int kHotkeyCtrlAltS = 45314;
inline constexpr const wchar_t* kHotkeySinkClass = L"QKToolsHotkeySink";

// Decided once per process.
bool IsDevMode() noexcept;

// In developer mode, the hot-key window and its two keys, made once per
// process (a failed attempt is tried again by the next scan).
void EnsureHotkeySink() noexcept;

// QKH_DumpParts without the busy guard: the part count when a file was
// written and measured whole (a failed candidate leaves no file of its own
// behind and an older one of that name as it was), 0 when nothing was
// scanned, else minus the first failing candidate's Win32 error (0 without
// any candidate).
int DumpParts(const wchar_t* path);

}  // namespace qknest
