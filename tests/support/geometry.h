// The tests' own geometry: small builders and slow, simple references,
// written apart from the engine's and the host's code and never calling it,
// so a check made with them is independent of what it checks. Only the
// shared value types, and the portable trigonometry the random stars are
// drawn with, come from the engine's portable layer.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/portable/geom_types.h"

namespace qktest {

using qne::Box;
using qne::Ring;
using qne::Vertex;

// ---- seeded generator --------------------------------------------------------

// The same sequence on every platform (the standard distributions are not).
class TestRng {
public:
    explicit TestRng(uint64_t seed) : state(seed) {}
    uint64_t Next();
    double Uniform(double lo, double hi);  // [lo, hi), 53 bits
    int Int(int n);                        // 0 .. n - 1

    uint64_t state;
};

// ---- builders ----------------------------------------------------------------

Ring Rect(double x0, double y0, double x1, double y1);
Ring Reversed(Ring r);
// Regular n-gon, counter-clockwise.
Ring RegularPolygon(int n, double radius, double cx = 0, double cy = 0, double phase = 0);
// A random star about (cx, cy), so always simple, counter-clockwise. Vertex
// i lies at angle 2 pi (i + t) / n, t drawn from [turnLo, turnHi) (no draw
// for an empty range), at a radius drawn from [rLo, rHi), or for odd i from
// [oddLo, oddHi): an odd range below the even one makes the star concave at
// every other vertex. Per vertex the turn is drawn before the radius. The
// trigonometry is the engine's portable one, so that layouts pinned on these
// shapes agree on every platform.
struct StarSpec {
    int n = 0;
    double cx = 0, cy = 0;
    double rLo = 0, rHi = 0;
    double oddLo = 0, oddHi = 0;
    double turnLo = 0, turnHi = 0;
};
Ring RandomStar(TestRng& rng, const StarSpec& star);
// Each draw as std::uniform_real_distribution<double> makes it (lo + (hi -
// lo) u, u from [0, 1)), for fixtures first drawn that way.
Ring RandomStar(std::mt19937& rng, const StarSpec& star);
// Even angles, every radius drawn from [rLo, rHi).
Ring RandomStar(TestRng& rng, int n, double cx, double cy, double rLo, double rHi);
// Flat x, y pairs as the exports take them.
std::vector<double> Flat(const Ring& r);
// Hands r to a ring export (x, y pairs and their count); its result.
int AddFlatRing(int (*add)(const double*, int), const Ring& r);

// L of two arms of width t in a w x h box.
Ring LShape(double w, double h, double t);
// Comb: a spine of height s along the bottom and `teeth` teeth of width tw
// rising to height h, spread evenly from `inset` to w - inset (needs gaps
// between the teeth: (w - 2 inset - tw) / (teeth - 1) > tw). Without an
// inset the outer teeth are flush with the ends.
Ring Comb(double w, double h, double s, int teeth, double tw, double inset = 0);
// Frame: outer w x h with a centred hole leaving walls of thickness t;
// the hole is listed clockwise as a second ring.
std::vector<Ring> Frame(double w, double h, double t);

// Mixed: a rectangle, L shape, comb or frame, and one time in five a
// triangle instead; AllKinds: any of the six kinds alike.
enum class PartKind { Rectangles, LShapes, Combs, Frames, Triangles, Diamonds, Mixed, AllKinds };
// One random part of the kind.
std::vector<Ring> RandomPart(PartKind kind, std::mt19937& rng);

// Mirror (x -> -x) when asked, rotate about the origin, then move so the
// box of all vertices starts at (x, y). Right angles are exact.
std::vector<Ring> PlaceRings(const std::vector<Ring>& rings, double angle, bool mirrored, double x, double y);

// ---- comparing and describing --------------------------------------------------

bool SameExactly(const Ring& a, const Ring& b);
// The same vertices in the same cyclic order, whichever comes first, each
// coordinate within tol.
bool SameCycle(const Ring& a, const Ring& b, double tol = 0.0);
// A ring's vertices at full precision, for failure messages.
std::string Describe(const Ring& r);
std::string Describe(const std::vector<Ring>& rings);

// ---- measures ------------------------------------------------------------------

double Orient(Vertex o, Vertex a, Vertex b);
// Signed, about the first vertex, so that far-off coordinates do not cancel.
double Area(const Ring& r);
double Perimeter(const Ring& r);
Box BoxOf(const std::vector<Ring>& rings);
double MaxAbsCoordinate(const std::vector<Vertex>& pts);
// Gift wrapping: counter-clockwise, collinear and repeated points dropped,
// starting at the smallest-x (then smallest-y) point. Exact on inputs whose
// orientation tests are exact (small integers times a power of two).
Ring GiftWrapHull(const std::vector<Vertex>& pts);

// Distance to the closest point of the segment a-b (projection clamped to
// its ends), by the formula the fill engines measure with, so a reference
// built on it agrees with them to the bit.
double PointSegmentDistance(Vertex p, Vertex a, Vertex b);
// Closed segments share a point (exact orientation signs).
bool SegmentsMeet(Vertex a, Vertex b, Vertex c, Vertex d);
double SegmentSegmentDistance(Vertex a, Vertex b, Vertex c, Vertex d);

// ---- inside tests and distances to rings -----------------------------------------

// Winding number, so it does not share an even-odd formula.
int Winding(const Ring& r, Vertex p);
double BoundaryDistance(const Ring& r, Vertex p);
// 0 inside a simple ring (either orientation), else the distance to it.
double DistanceOutside(const Ring& r, Vertex p);

// Even-odd rule over every ring of a region.
bool InsideRegion(const std::vector<Ring>& region, Vertex p);
double RegionBoundaryDistance(const std::vector<Ring>& region, Vertex p);
double RegionDistance(const std::vector<Ring>& a, const std::vector<Ring>& b);
bool RingInside(const Ring& inner, const Ring& outer);
// Parameters along a->b where the segment meets any edge of the region.
void CutParameters(Vertex a, Vertex b, const std::vector<Ring>& region, std::vector<double>& ts);
// A point well inside the region (the deepest midpoint of a few scan lines).
Vertex DeepPoint(const std::vector<Ring>& region);
// How deep the boundary (and a deep point) of a lies inside b.
double PenetrationInto(const std::vector<Ring>& a, Vertex aDeep, const std::vector<Ring>& b);

// The fill engines' outline questions by brute force over every edge of
// every ring of two or more points: the nearest edge (infinity for none),
// and the inside test by the half-open even-odd crossing count.
double BruteNearest(const std::vector<Ring>& rings, double x, double y);
bool BruteInside(const std::vector<Ring>& rings, double x, double y);

}  // namespace qktest
