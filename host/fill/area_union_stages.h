// The stages of the group union (area_union.h) laid open for its tests: the
// grid's exact primitives, grid rounding, snap rounding, the side
// classification of the pieces and their chaining into rings. UnionOfAreas
// is these four in a row; nothing else should call them. Pure functions on
// values; nothing is kept between calls. Throws only std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/portable/geom_types.h"
#include "host/fill/area_union.h"

namespace qkfill::union_stages {

using Wide = __int128;

// A point of the grid; |x|, |y| <= 2^30, so differences take 31 bits and
// their products 63, which Wide holds with room to spare.
struct GridPoint {
    int64_t x = 0, y = 0;
    bool operator==(const GridPoint&) const = default;
    // By x, then y; written out, the sorts take most of their time here.
    bool operator<(const GridPoint& o) const { return x != o.x ? x < o.x : y < o.y; }
};

// An edge of a member's ring on the grid. A ring's edges follow each other
// in the list (each starts where the one before ends, the last ends where
// the first starts), and every stage keeps them so.
struct GridSegment {
    GridPoint a, b;
    int32_t member;
    int32_t ring;  // counted over all members
};

inline GridPoint Minus(GridPoint a, GridPoint b) { return {a.x - b.x, a.y - b.y}; }
inline Wide Cross(GridPoint u, GridPoint v) { return Wide{u.x} * v.y - Wide{u.y} * v.x; }
inline Wide Dot(GridPoint u, GridPoint v) { return Wide{u.x} * v.x + Wide{u.y} * v.y; }

// Twice the signed area of o, a, b: > 0 when b lies left of o -> a.
inline Wide Orient(GridPoint o, GridPoint a, GridPoint b) { return Cross(Minus(a, o), Minus(b, o)); }

inline int Sign(Wide v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// n / d rounded to the nearest whole number (halves up), d != 0.
int64_t RoundDiv(Wide n, Wide d);

// Whether the segment passes through the open grid square of side 1 about
// h. Open, so that no segment passes two squares side by side across it.
bool PassesSquare(GridPoint a, GridPoint b, GridPoint h);

// The grid point nearest to where the two segments cross properly (each
// meets the other's line strictly between its ends), or nothing.
std::optional<GridPoint> CrossingPoint(GridPoint a, GridPoint b, GridPoint c, GridPoint d);

// 1. Grid rounding. The grid about the middle of the members' box, its
// step the power of two that puts the farthest point within 2^30 steps of
// the middle. Nothing when a coordinate is not finite; an empty frame
// (no points) when there is nothing to round.
struct GridFrame {
    qne::Vertex centre{0.0, 0.0};
    int stepExponent = 0;
    bool empty = true;
};
std::optional<GridFrame> FrameOf(const std::vector<AreaRings>& members);

// Every member's edges with their points rounded to the frame's nearest
// grid point; repeated points dropped, and a ring that shrinks below three
// points there covers nothing and is dropped.
std::vector<GridSegment> RoundToGrid(const std::vector<AreaRings>& members, const GridFrame& frame);

qne::Vertex FromGrid(GridPoint p, const GridFrame& frame);

// 2. Snap rounding. Leads every segment through the hot points near it
// (every end and every crossing's nearest grid point), in rounds, until no
// two pieces cross and no hot point lies on a piece it does not end at.
// Each segment is replaced by its pieces in order, so rings stay chained.
// Returns the hot points then left (the pieces' ends, sorted), or nothing
// when the rounds do not settle.
std::optional<std::vector<GridPoint>> SnapRound(std::vector<GridSegment>& segments);

// 3. Side classification. The snapped segments as distinct pieces between
// numbered points, each with the members that draw it.
struct Piece {
    int32_t lo, hi;  // numbers in `points`, lo < hi
    int32_t member;
};
// Where a segment lies: its distinct piece, the number of the point it
// ends at, the member drawing that piece when it is the only one (else
// -1), and whether the segment runs from the piece's lo to its hi.
struct Placing {
    int32_t piece, end, sole;
    bool forward;
};
struct Arrangement {
    std::vector<GridPoint> points;  // sorted
    std::vector<Piece> pieces;      // one per segment, by lo, hi, member
    std::vector<int32_t> group;     // distinct piece d: pieces[group[d]] .. pieces[group[d + 1] - 1]
    std::vector<Placing> placing;   // per segment
    std::size_t memberCount = 0;
    std::size_t Distinct() const { return group.size() - 1; }
};
Arrangement ArrangementOf(const std::vector<GridSegment>& segments, std::vector<GridPoint> points,
                          std::size_t memberCount);

// Which way a distinct piece is kept as boundary: from lo to hi when the
// union lies on its left only, from hi to lo when on its right only.
enum class Kept : int8_t { No, LoToHi, HiToLo };

// Every distinct piece classified on its own: each member's parity beside
// its middle by an exact ray query. The reference the walk must agree with.
std::vector<Kept> KeptByQuery(const Arrangement& arr);

// The same answers with one query per ring: walking on along the ring just
// beside it, the parities change only round the points between its
// pieces, by the members of the pieces met there, so each is flipped
// exactly, and a piece takes the answer of the first ring that reaches it.
// A ring whose pieces all have their answers is not walked.
std::vector<Kept> KeptByWalk(const Arrangement& arr, const std::vector<GridSegment>& segments);

// 4. Chaining. The kept pieces (in order of distinct piece) chained into
// rings, taking at each point the turn furthest left; nothing when a ring
// would not close.
std::optional<std::vector<std::vector<GridPoint>>> ChainRings(const Arrangement& arr, const std::vector<Kept>& kept);

}  // namespace qkfill::union_stages
