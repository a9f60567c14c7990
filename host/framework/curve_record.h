// One element of the curve record arrays that a curve hands out and takes
// back in one call. Platform-free, so the readers and writers that walk
// records build natively too.
#pragma once

#include <cstdint>

namespace qkfw {

// The layout belongs to the drawing program; everything here relies on these
// 32 bytes, little-endian.
struct CurveInfoRecord {
    double x = 0.0;  // document unit
    double y = 0.0;
    std::int32_t elementType = 0;
    std::int32_t reserved = 0;  // written as 0, never read
    std::int32_t flags = 0;
    std::int32_t padding = 0;  // neither read nor written by readers
};

static_assert(sizeof(CurveInfoRecord) == 32, "curve records are 32 bytes");

// Element types.
inline constexpr std::int32_t kCurveSubPathStart = 0;
inline constexpr std::int32_t kCurveLinePoint = 1;
inline constexpr std::int32_t kCurveEndNode = 2;       // end of a curve segment
inline constexpr std::int32_t kCurveControlPoint = 3;  // two precede each curve end node

// On a sub-path start, the only flag readers look at.
inline constexpr std::int32_t kCurveClosedFlag = 8;

inline bool IsClosedSubPathStart(const CurveInfoRecord& r) {
    return r.elementType == kCurveSubPathStart && (r.flags & kCurveClosedFlag) != 0;
}

}  // namespace qkfw
