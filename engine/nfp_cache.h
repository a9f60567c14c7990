// The no-fit-polygon cache of one job: NfpEntry by (fixed shape, fixed
// orientation, moving shape, moving orientation), least recently used out
// first once the entries' estimated bytes pass the budget. Any thread of a
// run may look up and insert; each takes the cache's own mutex for that
// moment only (never while building, never together with the oriented-shape
// cache's). Entries are shared, so one evicted stays alive for whoever still
// holds it. Clear runs only while no other thread uses the cache and takes no
// lock. Throws only what allocation throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/oriented_shape_cache.h"

namespace qne {

struct NfpEntry;
using NfpHandle = std::shared_ptr<const NfpEntry>;

// Fixed shape, fixed orientation, moving shape, moving orientation.
using NfpKey = std::array<uint64_t, 4>;

inline NfpKey MakeNfpKey(uint64_t fixedShape, OrientationKey fixedKey, uint64_t movingShape,
                         OrientationKey movingKey) {
    return {fixedShape, static_cast<uint64_t>(static_cast<int64_t>(fixedKey)), movingShape,
            static_cast<uint64_t>(static_cast<int64_t>(movingKey))};
}

struct NfpKeyHash {
    size_t operator()(const NfpKey& k) const noexcept;
};

class NfpCache {
public:
    // One entry as the cache holds it.
    struct Held {
        NfpKey key;
        NfpHandle entry;
        int64_t bytes = 0;  // its estimate (NfpEntryBytes)
    };

    NfpCache() = default;
    NfpCache(const NfpCache&) = delete;
    NfpCache& operator=(const NfpCache&) = delete;

    // The entry under key, made the most recently used; null when absent.
    NfpHandle Find(const NfpKey& key);
    // Stores entry, of the estimated bytes, as the most recently used, unless
    // another thread stored one under key first: that one is then made the
    // most recent and returned instead. The first insertion of the job reads
    // the budget from NEST_NFP_BUDGET_MB; then the least recently used entries
    // go until the bytes fit the budget or one entry is left.
    NfpHandle Insert(const NfpKey& key, NfpHandle entry, int64_t bytes);
    // Which of the fixed (shape, orientation) pairs have no entry against the
    // moving one (distinct, in input order), under one lock; not a use.
    std::vector<std::pair<uint64_t, OrientationKey>> Missing(
        const std::vector<std::pair<uint64_t, OrientationKey>>& fixed, uint64_t movingShape,
        OrientationKey movingKey) const;
    // Empties the cache; the budget keeps its value. Only while no other
    // thread uses the cache.
    void Clear();

    size_t Size() const;
    int64_t Bytes() const;   // the sum of the held entries' estimates
    int64_t Budget() const;  // 0 until the first insertion
    bool Contains(const NfpKey& key) const;  // not a use
    // Every entry, most recently used first; an entry whose list node does
    // not match its map slot is left out.
    std::vector<Held> Contents() const;

private:
    struct Slot {
        NfpHandle entry;
        std::list<NfpKey>::iterator node;
        int64_t bytes = 0;
    };

    NfpHandle TouchLocked(const NfpKey& key);

    mutable std::mutex mutex_;
    std::unordered_map<NfpKey, Slot, NfpKeyHash> slots_;
    std::list<NfpKey> lru_;  // most recent first
    int64_t bytes_ = 0;
    int64_t budget_ = 0;
};

// Inline, as the hit path of every look-up: the search asks for every placed
// pair of every orientation it tries.
inline NfpHandle NfpCache::TouchLocked(const NfpKey& key) {
    auto it = slots_.find(key);
    if (it == slots_.end()) return nullptr;
    lru_.splice(lru_.begin(), lru_, it->second.node);
    return it->second.entry;
}

inline NfpHandle NfpCache::Find(const NfpKey& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    return TouchLocked(key);
}

}  // namespace qne
