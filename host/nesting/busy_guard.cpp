#include "host/nesting/busy_guard.h"

#include <atomic>

namespace qknest {

namespace {

// UI thread only in practice; atomic so that no reader can ever race.
std::atomic<bool> gBusy{false};

}  // namespace

NestBusyGuard::NestBusyGuard() noexcept : owned_(!gBusy.exchange(true)) {}

NestBusyGuard::~NestBusyGuard() {
    if (owned_) gBusy.store(false);
}

bool NestBusyGuard::Busy() noexcept { return gBusy.load(); }

}  // namespace qknest
