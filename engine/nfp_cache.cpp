#include "engine/nfp_cache.h"

#include <cstdlib>
#include <set>

namespace qne {

namespace {

constexpr int64_t kDefaultBudgetMb = 64;
constexpr int64_t kMegabyte = 1048576;
// Keeps megabytes * 1048576 inside a 64-bit integer.
constexpr int64_t kMaxBudgetMb = (int64_t{1} << 42);

// Decimal integer as the C runtime's atoi reads it: leading blanks, a sign,
// digits up to the first other character; anything else gives 0.
int64_t ParseMegabytes(const char* s) {
    if (!s) return 0;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > kMaxBudgetMb) v = kMaxBudgetMb;  // saturate rather than overflow
    }
    return negative ? -v : v;
}

int64_t BudgetFromEnvironment() {
    const char* text = std::getenv("NEST_NFP_BUDGET_MB");
    int64_t mb = text ? ParseMegabytes(text) : 0;
    if (mb < 1) mb = kDefaultBudgetMb;
    return mb * kMegabyte;
}

}  // namespace

size_t NfpKeyHash::operator()(const NfpKey& k) const noexcept {
    uint64_t h = 0x9e3779b97f4a7c15ull;
    for (uint64_t v : k) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdull;
    }
    return static_cast<size_t>(h ^ (h >> 33));
}

NfpHandle NfpCache::Insert(const NfpKey& key, NfpHandle entry, int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Another thread may have built the same entry meanwhile: the first wins.
    if (NfpHandle other = TouchLocked(key)) return other;
    lru_.push_front(key);
    try {
        slots_.emplace(key, Slot{entry, lru_.begin(), bytes});
    } catch (...) {
        lru_.pop_front();
        throw;
    }
    bytes_ += bytes;
    if (budget_ == 0) budget_ = BudgetFromEnvironment();
    while (bytes_ > budget_ && slots_.size() > 1 && lru_.size() > 1) {
        auto victim = slots_.find(lru_.back());
        if (victim != slots_.end()) {
            bytes_ -= victim->second.bytes;
            slots_.erase(victim);
        }
        lru_.pop_back();
    }
    return entry;
}

std::vector<std::pair<uint64_t, OrientationKey>> NfpCache::Missing(
    const std::vector<std::pair<uint64_t, OrientationKey>>& fixed, uint64_t movingShape,
    OrientationKey movingKey) const {
    std::vector<std::pair<uint64_t, OrientationKey>> missing;
    std::set<std::pair<uint64_t, OrientationKey>> seen;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& f : fixed) {
        if (!seen.insert(f).second) continue;
        if (slots_.count(MakeNfpKey(f.first, f.second, movingShape, movingKey)) == 0)
            missing.push_back(f);
    }
    return missing;
}

void NfpCache::Clear() {
    slots_.clear();
    lru_.clear();
    bytes_ = 0;
}

size_t NfpCache::Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.size();
}

int64_t NfpCache::Bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

int64_t NfpCache::Budget() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return budget_;
}

bool NfpCache::Contains(const NfpKey& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_.count(key) != 0;
}

std::vector<NfpCache::Held> NfpCache::Contents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Held> held;
    held.reserve(lru_.size());
    // Only a slot whose node is the one listing its key is reported, so a
    // map and list that disagree show as fewer entries than Size.
    for (auto node = lru_.begin(); node != lru_.end(); ++node) {
        auto it = slots_.find(*node);
        if (it != slots_.end() && it->second.node == node)
            held.push_back({*node, it->second.entry, it->second.bytes});
    }
    return held;
}

}  // namespace qne
