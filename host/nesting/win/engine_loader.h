// Loading and binding the engine library, once per process. It is loaded
// only by full path: from the host library's own folder, or from the fixed
// install folder when administrators own that folder and the file, each
// with a search restricted to the library's folder and the system folder,
// so no folder a user can plant a file in (the current directory, the
// search path) ever supplies it. It stays loaded for the life of the process.
#pragma once

#include <string>

#include "host/nesting/nest_run.h"

namespace qknest {

inline constexpr wchar_t kEngineFileName[] = L"QKNestEngine.dll";
inline constexpr wchar_t kEngineInstallFolder[] = L"C:\\QK Tools\\DLL\\";

// True when the library is loaded (its entry points may still be missing).
bool BindEngine(const wchar_t* fileName);
// The process's binding: null pointers until BindEngine succeeded.
const EngineBinding& Engine();
// The loaded library's full file name; empty when none is loaded or it
// cannot be read.
std::wstring EngineFilePath();

// The folder, with its separator, of the module holding this code; empty
// when it cannot be read.
std::wstring HostFolder();

// Whether administrators (or the system) own the path.
bool OwnedByAdministrators(const std::wstring& path);

}  // namespace qknest
