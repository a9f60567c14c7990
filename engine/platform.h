// The one platform seam of the engine: thread priorities (no-ops off Windows)
// and whether a thread has ended, asked without the thread library.
#pragma once

#include <thread>

namespace qne {

// Lowers the calling thread to below-normal priority for the guard's life.
class BelowNormalPriority {
public:
    BelowNormalPriority();
    ~BelowNormalPriority();
    BelowNormalPriority(const BelowNormalPriority&) = delete;
    BelowNormalPriority& operator=(const BelowNormalPriority&) = delete;

private:
    int saved_;
};

// The OS handle of the thread behind t, taken while t is joinable; it stays
// valid until t is joined. Null off Windows.
void* NativeThreadHandle(std::thread& t);
// Waits up to waitMs for the thread of such a handle to end; true once it has.
// Makes no call into the thread library, so it is safe while the process
// exits. Always false for a null handle.
bool NativeThreadEnded(void* handle, int waitMs);

}  // namespace qne
