// The area several shapes cover together, for the fill tools: a group picked
// as the fill area fills where any of its members is filled. Each member's
// own area is its rings combined even-odd (its holes stay holes unless
// another member covers them); the union's boundary comes back as closed
// rings that the fill engines take as they are, since their even-odd rule
// over those rings gives the union. Pure functions on the shared geometry
// values; nothing is kept between calls. Throws only std::bad_alloc.
#pragma once

#include <optional>
#include <vector>

#include "engine/portable/geom_types.h"

namespace qkfill {

// One shape's rings, closed implicitly.
using AreaRings = std::vector<qne::Ring>;

// The boundary of the union of the members' areas: each ring has three
// points or more and runs with the area on its left (outer boundaries
// counter-clockwise, holes clockwise, in a y-up frame). The work is exact on
// a grid whose step is a power of two, 2^-30 of the group's half-width or
// a little more (2^-25 mm for a group 60 mm wide, 2^-15 mm for one 60 m
// wide), and the rings lie within two steps of the true union: within
// 1e-4 mm for any group up to 65 m wide. Members less than a step apart
// may be taken as touching, and copies of one outline that close give one
// outline. The
// same members in any order give the same rings, and so does every build.
// Nothing when it cannot be built: a coordinate that is not finite, or a
// boundary that would not close (never seen; the fill then says so rather
// than fill another area).
std::optional<std::vector<qne::Ring>> UnionOfAreas(const std::vector<AreaRings>& members);

}  // namespace qkfill
