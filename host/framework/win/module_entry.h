// The host library's entry point and what it does when the library leaves
// the process. Subsystems that keep references to the drawing program's
// objects in static records register a handler that releases them; the
// handlers run when the library is unloaded while the process goes on
// (FreeLibrary), never at process exit, when those objects may be gone
// already and the records are left to the system. Loading runs nothing.
#pragma once

namespace qkfw {

using UnloadHandler = void (*)() noexcept;

inline constexpr int kMaxUnloadHandlers = 8;

// From a static initialiser. False when the table is full.
bool AtLibraryUnload(UnloadHandler handler) noexcept;

// What the entry point does on DLL_PROCESS_DETACH: with a null reserved
// pointer (an unload) the handlers run, the last registered first; with a
// non-null one (process exit) nothing runs.
void OnProcessDetach(const void* reserved) noexcept;

}  // namespace qkfw
