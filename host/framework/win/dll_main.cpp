// The host library's entry point, apart from the unload handlers' table so
// that another library built on the framework keeps an entry point of its own.
#include "host/framework/win/module_entry.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) qkfw::OnProcessDetach(reserved);
    return TRUE;
}
