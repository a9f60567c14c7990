/*
 * Uses the Win32 API for the thread-priority guard and the thread-end probe; off Windows the guard
 * does nothing and the probe answers false.
 */
#include "engine/platform.h"

#ifdef _WIN32
#include <pthread.h>
#include <windows.h>
#endif

namespace qne {

#ifdef _WIN32
BelowNormalPriority::BelowNormalPriority() : saved_(GetThreadPriority(GetCurrentThread())) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}
BelowNormalPriority::~BelowNormalPriority() {
    // If GetThreadPriority failed at construction, there is no priority to restore.
    if (saved_ != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(GetCurrentThread(), saved_);
}

void* NativeThreadHandle(std::thread& t) {
    return t.joinable() ? pthread_gethandle(t.native_handle()) : nullptr;
}
bool NativeThreadEnded(void* handle, int waitMs) {
    if (!handle) return false;
    // A negative wait counts as zero, so the call only polls; a timeout or a failed wait reads as
    // not ended.
    return WaitForSingleObject(static_cast<HANDLE>(handle),
                               static_cast<DWORD>(waitMs < 0 ? 0 : waitMs)) == WAIT_OBJECT_0;
}
#else
BelowNormalPriority::BelowNormalPriority() : saved_(0) {}
BelowNormalPriority::~BelowNormalPriority() { (void)saved_; }

void* NativeThreadHandle(std::thread&) { return nullptr; }
bool NativeThreadEnded(void*, int) { return false; }
#endif

}  // namespace qne
