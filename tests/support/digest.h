// FNV-1a (64 bits) over the bytes of values, each from its lowest byte up:
// the digest the fill tools' layouts are pinned with in both builds (from the
// standard basis unless a digest was pinned from another). Plain arithmetic;
// nothing throws.
#pragma once

#include <cstdint>
#include <cstring>

namespace qktest {

class Fnv1a {
public:
    explicit Fnv1a(uint64_t basis = 0xcbf29ce484222325ULL) : h_(basis) {}
    void Add(double v) {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        AddBytes(bits, 8);
    }
    void Add(int32_t v) { AddBytes(static_cast<uint32_t>(v), 4); }
    uint64_t value() const { return h_; }

private:
    void AddBytes(uint64_t bits, int count) {
        for (int b = 0; b < count; ++b) {
            h_ ^= (bits >> (8 * b)) & 0xff;
            h_ *= 0x100000001b3ULL;
        }
    }

    uint64_t h_;
};

}  // namespace qktest
