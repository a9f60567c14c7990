// How close the Rhinestones layouts set two stones, and so how wide the
// hole cut for each may be: the row modes keep at least the stone plus the
// smaller gap between two stone centres, the even rows 1.1 stones (their
// strips; the lattice keeps 1.2). A hole no wider than that at most touches
// its neighbour's; a wider one runs into it, and the template falls apart.
// Shared by the engine and the tool's front. Platform-free; constants only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/fill/rst_exports.h"

namespace qkfill {

// The even rows' least pitch, in stone diameters.
inline constexpr double kEvenRowsLeastPitch = 1.1;

// The least distance between two stone centres that a run in the mode
// keeps. Gaps below 0 count as 0, as the engine takes them; a mode other
// than the even rows is a row mode.
constexpr double LeastStoneSpacing(double diameter, double gap, double rowGap, uint32_t mode) noexcept {
    return mode == RST_MODE_EVEN_ROWS ? kEvenRowsLeastPitch * diameter
                                      : diameter + std::max(0.0, std::min(gap, rowGap));
}

// Whether holes of that diameter, cut at stones that far apart, stay clear
// of each other (touching at most; the sum of stone and gap may round a
// last bit below what was typed).
constexpr bool HoleFitsSpacing(double hole, double spacing) noexcept { return hole <= spacing * (1.0 + 1e-12); }

}  // namespace qkfill
