// The oriented-shape cache of one job: the OrientedShape of each (shape key,
// orientation key) pair, built once and kept until the cache is emptied.
// Any thread of a run may look up and insert; each takes the cache's own
// mutex for that moment only (never while building, never together with the
// no-fit-polygon cache's). Entries are never changed nor evicted, so a
// reference stays valid until Clear, which runs only while no other thread
// uses the cache and takes no lock. Throws only what allocation throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qne {

// Angle in hundredths of a degree in [0, 36000), plus 36000 when mirrored.
using OrientationKey = int;

struct OrientedShape;

class OrientedShapeCache {
public:
    using Key = std::pair<uint64_t, OrientationKey>;  // shape key, orientation key

    OrientedShapeCache();
    ~OrientedShapeCache();
    OrientedShapeCache(const OrientedShapeCache&) = delete;
    OrientedShapeCache& operator=(const OrientedShapeCache&) = delete;

    // Null when the pair has no entry yet.
    const OrientedShape* Find(uint64_t shapeKey, OrientationKey key) const;
    // Stores shape unless another thread stored the pair first, in which
    // case that entry stays and shape is dropped; the stored entry.
    const OrientedShape& Insert(uint64_t shapeKey, OrientationKey key,
                                std::unique_ptr<OrientedShape> shape);
    // Only while no other thread uses the cache.
    void Clear();

    size_t Size() const;
    // The pairs held, by shape key, then orientation key.
    std::vector<Key> Keys() const;

private:
    mutable std::mutex mutex_;
    std::map<Key, std::unique_ptr<OrientedShape>> shapes_;
};

// Inline, as the hit path of every look-up.
inline const OrientedShape* OrientedShapeCache::Find(uint64_t shapeKey, OrientationKey key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = shapes_.find({shapeKey, key});
    return it == shapes_.end() ? nullptr : it->second.get();
}

}  // namespace qne
