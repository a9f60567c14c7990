#include "platform.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qne {

#ifdef _WIN32
BelowNormalPriority::BelowNormalPriority() : saved_(GetThreadPriority(GetCurrentThread())) {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}
BelowNormalPriority::~BelowNormalPriority() {
    if (saved_ != THREAD_PRIORITY_ERROR_RETURN) SetThreadPriority(GetCurrentThread(), saved_);
}
#else
BelowNormalPriority::BelowNormalPriority() : saved_(0) {}
BelowNormalPriority::~BelowNormalPriority() { (void)saved_; }
#endif

}  // namespace qne
