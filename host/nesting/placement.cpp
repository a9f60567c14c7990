/*
 * Mirrors, turns and shifts a part's points for one placement; the constructor caches the box
 * centre and the angle's sine and cosine, and Anchor must run before operator() so that its shift
 * is set.
 */
#include "host/nesting/placement.h"

#include <algorithm>

#include "engine/portable/fpmath.h"

namespace qknest {

PartPlacer::PartPlacer(const Box& b, bool mirrored, double degrees)
    : cx_((b.minX + b.maxX) / 2), cy_((b.minY + b.maxY) / 2), s_(0.0), c_(1.0), mirrored_(mirrored) {
    qne::SinCos(degrees * 3.141592653589793 / 180.0, s_, c_);
}

Vertex PartPlacer::Turn(const Vertex& p) const {
    const double u = mirrored_ ? -(p.x - cx_) : p.x - cx_;
    const double w = p.y - cy_;
    return {u * c_ - w * s_, u * s_ + w * c_};
}

void PartPlacer::Anchor(const std::vector<const std::vector<Vertex>*>& outline, const Vertex& corner) {
    double mx = 1e300, my = 1e300;
    for (const std::vector<Vertex>* ring : outline)
        for (const Vertex& p : *ring) {
            const Vertex t = Turn(p);
            mx = std::min(mx, t.x);
            my = std::min(my, t.y);
        }
    // The seeds survive only when the rings hold no point; the turned box centre then fixes the
    // shift.
    if (mx > 1e299) {
        const Vertex t = Turn({cx_, cy_});
        mx = t.x;
        my = t.y;
    }
    dx_ = corner.x - mx;
    dy_ = corner.y - my;
}

}  // namespace qknest
