/*
 * Out-of-line members of the job's oriented-shape cache: all but Clear hold mutex_ for their whole
 * body, and the map owns each shape through a unique_ptr, so a returned reference survives later
 * inserts.
 */
#include "engine/oriented_shape_cache.h"

#include "engine/orient.h"

namespace qne {

OrientedShapeCache::OrientedShapeCache() = default;
OrientedShapeCache::~OrientedShapeCache() = default;

const OrientedShape& OrientedShapeCache::Insert(uint64_t shapeKey, OrientationKey key,
                                                std::unique_ptr<OrientedShape> shape) {
    std::lock_guard<std::mutex> lock(mutex_);
    // try_emplace moves nothing when the pair already exists, so the earlier entry wins and shape
    // is freed when this returns.
    return *shapes_.try_emplace({shapeKey, key}, std::move(shape)).first->second;
}

void OrientedShapeCache::Clear() { shapes_.clear(); }

size_t OrientedShapeCache::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shapes_.size();
}

std::vector<OrientedShapeCache::Key> OrientedShapeCache::Keys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Key> keys;
    keys.reserve(shapes_.size());
    for (const auto& [k, shape] : shapes_) keys.push_back(k);
    return keys;
}

}  // namespace qne
