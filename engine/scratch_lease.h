// Working memory taken for one call and handed back after it, to the next
// call of any thread. Made anew per call, its allocations (and the page
// faults of a heap that grows and shrinks with them) cost more than many a
// small call itself.
#pragma once

#include <atomic>

namespace qne {

// Parks up to Slots objects of T between calls; parked objects are never
// freed: a call may still run while the library's statics go.
template <class T, int Slots = 8>
class ScratchLease {
public:
    ScratchLease() {
        for (std::atomic<T*>& slot : slots_)
            if ((s_ = slot.exchange(nullptr)) != nullptr) return;
        s_ = new T;
    }
    ~ScratchLease() {
        for (std::atomic<T*>& slot : slots_) {
            T* empty = nullptr;
            if (slot.compare_exchange_strong(empty, s_)) return;
        }
        delete s_;
    }
    ScratchLease(const ScratchLease&) = delete;
    ScratchLease& operator=(const ScratchLease&) = delete;
    T& operator*() const { return *s_; }
    T* operator->() const { return s_; }

private:
    static inline std::atomic<T*> slots_[Slots] = {};
    T* s_;
};

}  // namespace qne
