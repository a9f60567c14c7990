// The area several shapes cover together, for the fill tools: a group picked
// as the fill area fills where any of its members is filled. Each member's
// own area is its rings combined even-odd (its holes stay holes unless
// another member covers them); the union's boundary comes back as closed
// rings that the fill engines take as they are, since their even-odd rule
// over those rings gives the union. Pure functions on the shared geometry
// values; nothing is kept between calls. Throws only std::bad_alloc.
#pragma once

#include <vector>

#include "engine/portable/geom_types.h"

namespace qkfill {

// One shape's rings, closed implicitly.
using AreaRings = std::vector<qne::Ring>;

// The boundary of the union of the members' areas: each ring has three
// points or more and runs with the area on its left (outer boundaries
// counter-clockwise, holes clockwise, in a y-up frame). Points and edges
// closer than a hair's breadth (1e-9; for a group wider than about a
// kilometre a few thousand steps of its coordinates' last digit) are taken
// as touching. A coordinate that is not finite makes the result empty.
std::vector<qne::Ring> UnionOfAreas(const std::vector<AreaRings>& members);

}  // namespace qkfill
