#include "host/framework/win/module_entry.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qkfw {

namespace {

// Constant-initialised, so registrations from any static initialiser find it ready.
UnloadHandler g_handlers[kMaxUnloadHandlers] = {};
int g_handlerCount = 0;

}  // namespace

bool AtLibraryUnload(UnloadHandler handler) noexcept {
    if (!handler || g_handlerCount >= kMaxUnloadHandlers) return false;
    g_handlers[g_handlerCount++] = handler;
    return true;
}

void OnProcessDetach(const void* reserved) noexcept {
    if (reserved) return;
    while (g_handlerCount > 0) g_handlers[--g_handlerCount]();
}

}  // namespace qkfw
