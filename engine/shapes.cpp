/*
 * Turns part and container geometry into shared ShapeRecords keyed by a geometry hash. InternShape
 * moves the rings so their bounding box starts at (0, 0), drops duplicate points and hashes the
 * result. A key the job already holds is returned as is. Otherwise it builds the hull, principal
 * angle, net area from ring nesting, convex pieces found by simplifying at growing tolerances, the
 * deviation of that simplification, and mirror symmetry. AddPartInstance interns with a piece
 * limit of 120 and then appends to the job's parts, pending and placements lists together.
 */
#include "engine/shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "engine/decompose.h"
#include "engine/portable/fpmath.h"

namespace qne {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Nearest integer, halves away from zero. Values beyond the 64-bit range
// saturate instead of overflowing the conversion.
int64_t RoundToInt64(double v) {
    // NaN maps to 0; the bounds sit just inside the int64 range (about 9.22e18), so the cast below
    // never gets an out-of-range value.
    if (std::isnan(v)) return 0;
    if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(std::round(v));
}

constexpr uint64_t kHashStart = 0x14650fb0739d0383ull;
constexpr uint64_t kHashPrime = 0x100000001b3ull;

// Feeds the word low byte first, xor then multiply, so the hash does not depend on the host's byte
// order.
void HashWord(uint64_t& h, uint64_t word) {
    for (int i = 0; i < 8; ++i) {
        h ^= (word >> (8 * i)) & 0xffu;
        h *= kHashPrime;
    }
}

// Squared distance from p to segment ab. A segment shorter than 1e-9 counts as the point a.
// Example: p=(1,1), a=(0,0), b=(2,0) gives t=0.5, q=(1,0) and a result of 1.
double SegmentDistanceSquared(Vertex p, Vertex a, Vertex b) {
    const Vertex d = b - a;
    const double len2 = Dot(d, d);
    if (len2 < 1e-18) return Dot(p - a, p - a);
    const double t = std::clamp(Dot(p - a, d) / len2, 0.0, 1.0);
    const Vertex q{a.x + t * d.x, a.y + t * d.y};
    return Dot(p - q, p - q);
}

using PointKey = std::pair<int64_t, int64_t>;

// Compares the vertex sets at a 0.001 lattice, so vertex order does not matter. Only the mirrored
// copy is moved back to its box corner, so the input points must already start at (0, 0), as
// InternShape ensures.
bool MirrorSymmetric(const std::vector<Vertex>& points) {
    std::vector<PointKey> a, b;
    a.reserve(points.size());
    b.reserve(points.size());
    for (const Vertex& v : points)
        a.push_back({RoundToInt64(1000 * v.x), RoundToInt64(1000 * v.y)});
    const Ring mirrored = MirrorRingX(points);
    const Box mb = BoundingBox(mirrored);
    for (const Vertex& v : mirrored)
        b.push_back({RoundToInt64(1000 * (v.x - mb.minX)), RoundToInt64(1000 * (v.y - mb.minY))});
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

std::vector<Ring> SimplifyAll(const std::vector<Ring>& rings, double tol) {
    std::vector<Ring> out;
    out.reserve(rings.size());
    for (const Ring& r : rings) out.push_back(SimplifyRing(r, tol));
    return out;
}

// The rings the pieces are cut from: outer rings, then the holes that may
// take parts; every other hole (and any island in it) counts as solid.
std::vector<Ring> OutlineRings(const NestJob& job, const std::vector<Ring>& rings,
                               const std::vector<std::vector<char>>& inside, bool isContainer) {
    if (isContainer) return rings;
    const size_t n = rings.size();
    std::vector<Ring> outline;
    for (size_t i = 0; i < n; ++i) {
        if (rings[i].empty()) continue;
        bool contained = false;
        // A ring that lies inside no other ring is an outer ring.
        for (size_t j = 0; j < n && !contained; ++j) contained = inside[i][j] != 0;
        if (!contained) outline.push_back(rings[i]);
    }
    if (job.options.useHoles != 0 && job.quality >= 1) {
        for (size_t i = 0; i < n; ++i) {
            if (rings[i].empty()) continue;
            int containers = 0;
            bool holdsRing = false;
            for (size_t j = 0; j < n; ++j) {
                if (inside[i][j]) ++containers;
                if (inside[j][i]) holdsRing = true;  // inside[j][i] is false for empty j
            }
            // Only a hole directly inside one outer ring, with no island in it, can take parts.
            if (containers != 1 || holdsRing) continue;
            if (job.holeMinSpan > 0) {
                const Box b = BoundingBox(rings[i]);
                // A hole whose narrower box side is below holeMinSpan stays solid.
                if (std::min(b.maxX - b.minX, b.maxY - b.minY) < job.holeMinSpan) continue;
            }
            outline.push_back(rings[i]);
        }
    }
    // When no ring qualifies, all rings are used rather than an empty outline.
    if (outline.empty()) return rings;
    return outline;
}

}  // namespace

// Coordinates are quantised to 1e-4, and ring counts and sizes are hashed too, so the same points
// split into different rings give a different key.
uint64_t ShapeHash(const std::vector<Ring>& rings) {
    uint64_t h = kHashStart;
    HashWord(h, static_cast<uint64_t>(rings.size()));
    for (const Ring& r : rings) {
        HashWord(h, static_cast<uint64_t>(r.size()));
        for (const Vertex& v : r) {
            HashWord(h, static_cast<uint64_t>(RoundToInt64(v.x * 10000)));
            HashWord(h, static_cast<uint64_t>(RoundToInt64(v.y * 10000)));
        }
    }
    return h;
}

// Tries each non-degenerate edge direction as an axis and keeps the one whose rotated bounding box
// has the least area. The result is folded into [0, 90) degrees.
double PrincipalAngle(const Ring& ring) {
    const size_t n = ring.size();
    if (n < 3) return 0.0;
    double bestTheta = 0.0;
    double bestArea = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < n; ++i) {
        const Vertex d = ring[(i + 1) % n] - ring[i];
        if (Dot(d, d) < 1e-12) continue;
        const double theta = Atan2(d.y, d.x);
        // Rotation by -theta.
        double s, c;
        SinCos(theta, s, c);
        Box turned;
        for (const Vertex& v : ring) turned.Widen(v.x * c + v.y * s, -v.x * s + v.y * c);
        const double area = (turned.maxX - turned.minX) * (turned.maxY - turned.minY);
        if (area < bestArea) {
            bestArea = area;
            bestTheta = theta;
        }
    }
    // Example: bestTheta = 30 degrees gives fmod(-30, 90) = -30, which becomes 60.
    double deg = std::fmod(-bestTheta * 180.0 / kPi, 90.0);
    if (deg < 0) deg += 90.0;
    // A fold of a tiny negative value rounds up to 90, which means 0.
    if (!(deg < 90.0) || deg == 0.0) deg = 0.0;
    return deg;
}

// One-sided: only outline vertices are measured, against the simplified ring with the same index.
// Extra rings and simplified rings with fewer than two vertices are skipped. The maximum is kept
// squared until the final sqrt.
double HausdorffDeviation(const std::vector<Ring>& outline, const std::vector<Ring>& simplified) {
    const size_t rings = std::min(outline.size(), simplified.size());
    double worst = 0.0;
    for (size_t i = 0; i < rings; ++i) {
        const Ring& b = simplified[i];
        const size_t m = b.size();
        if (m < 2) continue;
        for (const Vertex& p : outline[i]) {
            double nearest = std::numeric_limits<double>::infinity();
            for (size_t j = 0; j < m; ++j)
                nearest = std::min(nearest, SegmentDistanceSquared(p, b[j], b[(j + 1) % m]));
            worst = std::max(worst, nearest);
        }
    }
    return std::sqrt(worst);
}

uint64_t InternShape(NestJob& job, std::vector<Ring> rings, int pieceLimit, bool isContainer) {
    std::vector<Vertex> points;
    for (const Ring& r : rings) points.insert(points.end(), r.begin(), r.end());
    if (points.empty()) return 0;
    // Non-finite coordinates would break every ordering the kernel sorts by.
    for (const Vertex& v : points)
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return 0;

    const Box box = BoundingBox(points);
    // Points and rings move by the same offset, so the key does not depend on where the shape was
    // drawn.
    for (Vertex& v : points) v = {v.x - box.minX, v.y - box.minY};
    for (Ring& r : rings) {
        for (Vertex& v : r) v = {v.x - box.minX, v.y - box.minY};
        RemoveDuplicatePoints(r);
    }

    const uint64_t key = ShapeHash(rings);
    // 0 means "no shape", so a hash that comes out as 0 is refused.
    if (key == 0) return 0;
    // The first record for a key is kept, so later calls with other quality or hole settings do
    // not rebuild it.
    if (job.shapes.count(key)) return key;

    auto rec = std::make_unique<ShapeRecord>();
    rec->rings = std::move(rings);
    rec->points = std::move(points);
    rec->hull = HullOrBox(rec->points);
    rec->principalAngle = PrincipalAngle(rec->hull);

    const std::vector<Ring>& cleaned = rec->rings;
    const size_t n = cleaned.size();
    // inside[i][j]: ring i lies inside ring j.
    std::vector<std::vector<char>> inside(n, std::vector<char>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j) inside[i][j] = RingInsideRing(cleaned[i], cleaned[j]) ? 1 : 0;

    double net = 0.0;
    // Even nesting depth adds area and odd depth subtracts it. Example: an outer ring of 100 with
    // one hole of 20 gives 80.
    for (size_t i = 0; i < n; ++i) {
        int depth = 0;
        for (size_t j = 0; j < n; ++j) depth += inside[i][j];
        const double a = std::fabs(SignedArea(cleaned[i]));
        net += depth % 2 == 0 ? a : -a;
    }
    // Clamped so the net area stays positive.
    rec->netArea = net > 1e-6 ? net : 1e-6;

    const bool quality0 = !isContainer && job.quality <= 0;
    // At quality 0 a part is searched by its hull alone, so its pieces are
    // never needed.
    if (!quality0) {
        const std::vector<Ring> outline = OutlineRings(job, cleaned, inside, isContainer);
        const double span = std::max(box.maxX - box.minX, box.maxY - box.minY);
        // Part cap is 2% of the larger span, kept within [0.15, 2]. Example: a span of 50 gives
        // 1.0.
        const double cap = isContainer ? 0.15 : std::min(2.0, std::max(0.15, 0.02 * span));
        const size_t target = job.quality <= 0 ? 6 : job.quality == 1 ? 10 : 16;

        std::vector<Ring> best;
        double bestTol = 0.0;
        double v = 0.15;
        // Tolerance starts at 0.15 and doubles on each pass, and the last non-empty decomposition
        // is kept. Example with cap 1.0: passes at 0.15, 0.3 and 0.6 yield too many pieces; the
        // next value, 1.2, exceeds the cap, so the loop stops with the pieces from 0.6. Without
        // any result it keeps going past the cap, up to six passes.
        for (int attempt = 0; attempt < 6; ++attempt) {
            const std::vector<Ring> simplified = SimplifyAll(outline, v);
            std::vector<Ring> pieces = isContainer
                                           ? DecomposeSlabs(simplified, 1e-9)
                                           : DecomposePartConvex(simplified, 1e-9, pieceLimit);
            if (!pieces.empty()) {
                best = std::move(pieces);
                bestTol = v;
            }
            if (!best.empty() && (isContainer || best.size() <= target)) break;
            v *= 2;
            if (v > cap && !best.empty()) break;
        }
        if (!best.empty()) {
            // Deviation is measured against the outline simplified at the tolerance that gave the
            // kept pieces.
            rec->deviation = HausdorffDeviation(outline, SimplifyAll(outline, bestTol));
            rec->pieces = std::move(best);
        }
    }

    rec->mirrorSymmetric = MirrorSymmetric(rec->points);
    job.shapes.emplace(key, std::move(rec));
    return key;
}

int AddPartInstance(NestJob& job, int partId, std::vector<Ring> rings) {
    const uint64_t key = InternShape(job, std::move(rings), 120, false);
    if (key == 0) return -1;
    const ShapeRecord* rec = job.FindShape(key);
    if (!rec) return -1;
    const double netArea = rec->netArea;
    // Size key is the larger of hull area and net area.
    const double sizeKey = std::max(std::fabs(SignedArea(rec->hull)), netArea);
    // Parts, pending and placements grow together, so the returned index addresses the same part
    // in each list.
    job.parts.push_back({partId, key, netArea, sizeKey});
    const int index = static_cast<int>(job.parts.size()) - 1;
    job.pending.push_back(index);
    job.placements.push_back({partId, 0.0, 0.0, 0.0, 0, -1, 0});
    return index;
}

}  // namespace qne
