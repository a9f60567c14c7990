// Independent validity check of a nesting layout: every placed part taken
// from the rings the test added, mirrored, rotated and moved by its
// placement, then checked against the sheet, the margin, the gap and the
// allowed orientations with the test's own exact geometry (no-fit polygons,
// Minkowski sums and the engine's point tests are not used).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/decoder.h"
#include "engine/geometry.h"
#include "engine/job.h"
#include "engine/orient.h"
#include "engine/shapes.h"
#include "tests/engine/test_util.h"

namespace qnetest {

// ---- part book: the rings of every part as the test added it ---------------

class PartBook {
public:
    // Adds the part to the job and keeps its rings; the part's index.
    int Add(qne::NestJob& job, int partId, std::vector<Ring> rings) {
        const int index = qne::AddPartInstance(job, partId, rings);
        if (index >= 0) {
            if (rings_.size() <= static_cast<size_t>(index)) rings_.resize(index + 1);
            rings_[static_cast<size_t>(index)] = std::move(rings);
        }
        return index;
    }
    const std::vector<Ring>& Rings(int index) const { return rings_[static_cast<size_t>(index)]; }
    size_t size() const { return rings_.size(); }

private:
    std::vector<std::vector<Ring>> rings_;
};

// ---- part shapes -----------------------------------------------------------

// L of two arms of width t in a w x h box.
inline Ring LShape(double w, double h, double t) {
    return {{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}};
}

// Comb: a spine of height s along the bottom and `teeth` teeth of width tw
// rising to height h, spread evenly over the width w (needs gaps between
// the teeth: (w - tw) / (teeth - 1) > tw).
inline Ring Comb(double w, double h, double s, int teeth, double tw) {
    Ring r{{0, 0}, {w, 0}};
    const double step = teeth > 1 ? (w - tw) / (teeth - 1) : 0.0;
    for (int k = teeth - 1; k >= 0; --k) {
        const double x0 = k * step;
        if (k != teeth - 1) r.push_back({x0 + tw, s});
        r.push_back({x0 + tw, h});
        r.push_back({x0, h});
        if (k != 0) r.push_back({x0, s});
    }
    return r;
}

// Frame: outer w x h with a centred hole leaving walls of thickness t;
// the hole is listed clockwise as a second ring.
inline std::vector<Ring> Frame(double w, double h, double t) {
    return {Rect(0, 0, w, h), Reversed(Rect(t, t, w - t, h - t))};
}

// ---- seeded random parts ---------------------------------------------------

enum class PartKind { Rectangles, LShapes, Combs, Frames, Triangles, Diamonds, Mixed };

// One random part of the kind (Mixed is the caller's to resolve; it reads as
// Rectangles here).
inline std::vector<Ring> RandomPart(PartKind kind, std::mt19937& rng) {
    const auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    switch (kind) {
    // Draws go into named values first: the order in which a call's
    // arguments are evaluated is not fixed.
    case PartKind::LShapes: {
        const int w = u(12, 30), h = u(12, 28);
        return {LShape(w, h, u(3, std::min(w, h) / 2))};
    }
    case PartKind::Combs: {
        const int teeth = u(2, 4);
        const double tw = u(2, 4);
        const double w = (teeth - 1) * (tw + u(2, 5)) + tw;
        const double h = u(10, 20), spine = u(2, 4);
        return {Comb(w, h, spine, teeth, tw)};
    }
    case PartKind::Frames: {
        // Every other part is small enough for a frame's hole.
        if (u(0, 1)) {
            const int w = u(26, 36), h = u(24, 34);
            return Frame(w, h, u(4, 6));
        }
        const int w = u(5, 12), h = u(5, 12);
        return {Rect(0, 0, w, h)};
    }
    case PartKind::Triangles: {
        const double w = u(6, 20), h = u(6, 20);
        const double top = u(0, 1) ? 0 : u(0, 10);
        return {{{0, 0}, {w, 0}, {top, h}}};
    }
    case PartKind::Diamonds: {
        // Edges at 45 degrees: neighbours meet across the diagonal.
        const double a = u(5, 14) + 0.37, b = u(5, 14) + 0.61;
        return {{{a, 0}, {a + b, b}, {b, a + b}, {0, a}}};
    }
    case PartKind::Rectangles:
    case PartKind::Mixed:
    default: {
        const int w = u(4, 30), h = u(4, 24);
        return {Rect(0, 0, w, h)};
    }
    }
}

// ---- the test's own geometry -------------------------------------------------

namespace lc {

inline double Cross3(Vertex o, Vertex a, Vertex b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

inline double PointSegmentDistance(Vertex p, Vertex a, Vertex b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    const double qx = a.x + t * dx - p.x, qy = a.y + t * dy - p.y;
    return std::sqrt(qx * qx + qy * qy);
}

inline bool OnSegmentBox(Vertex p, Vertex a, Vertex b) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Closed segments share a point (exact orientation signs).
inline bool SegmentsMeet(Vertex a, Vertex b, Vertex c, Vertex d) {
    const double d1 = Cross3(c, d, a), d2 = Cross3(c, d, b);
    const double d3 = Cross3(a, b, c), d4 = Cross3(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    if (d1 == 0 && OnSegmentBox(a, c, d)) return true;
    if (d2 == 0 && OnSegmentBox(b, c, d)) return true;
    if (d3 == 0 && OnSegmentBox(c, a, b)) return true;
    if (d4 == 0 && OnSegmentBox(d, a, b)) return true;
    return false;
}

inline double SegmentDistance(Vertex a, Vertex b, Vertex c, Vertex d) {
    if (SegmentsMeet(a, b, c, d)) return 0.0;
    return std::min(std::min(PointSegmentDistance(a, c, d), PointSegmentDistance(b, c, d)),
                    std::min(PointSegmentDistance(c, a, b), PointSegmentDistance(d, a, b)));
}

// Even-odd rule over every ring of a region.
inline bool InsideRegion(const std::vector<Ring>& region, Vertex p) {
    bool in = false;
    for (const Ring& r : region) {
        for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
            const Vertex& a = r[i];
            const Vertex& b = r[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                in = !in;
        }
    }
    return in;
}

inline double BoundaryDistance(const std::vector<Ring>& region, Vertex p) {
    double d = 1e300;
    for (const Ring& r : region)
        for (size_t i = 0; i < r.size(); ++i)
            d = std::min(d, PointSegmentDistance(p, r[i], r[(i + 1) % r.size()]));
    return d;
}

inline qne::Box BoxOf(const std::vector<Ring>& rings) {
    qne::Box b;
    for (const Ring& r : rings)
        for (const Vertex& v : r) {
            b.minX = std::min(b.minX, v.x);
            b.minY = std::min(b.minY, v.y);
            b.maxX = std::max(b.maxX, v.x);
            b.maxY = std::max(b.maxY, v.y);
        }
    return b;
}

inline bool RingInside(const Ring& inner, const Ring& outer) {
    return !inner.empty() && outer.size() >= 3 && InsideRegion({outer}, inner[0]);
}

// The region a part occupies: its outer rings, and its holes only when
// parts may go into them (a hole that contains another ring never may).
inline std::vector<Ring> PartRegion(const std::vector<Ring>& rings, bool holesUsable,
                                    double holeMinSpan) {
    std::vector<Ring> out;
    const size_t n = rings.size();
    for (size_t i = 0; i < n; ++i) {
        if (rings[i].size() < 3) continue;
        int around = 0;
        bool holdsOther = false;
        for (size_t j = 0; j < n; ++j) {
            if (j == i || rings[j].size() < 3) continue;
            around += RingInside(rings[i], rings[j]) ? 1 : 0;
            holdsOther = holdsOther || RingInside(rings[j], rings[i]);
        }
        if (around == 0) {
            out.push_back(rings[i]);
        } else if (holesUsable && around == 1 && !holdsOther) {
            const qne::Box b = BoxOf({rings[i]});
            if (holeMinSpan <= 0 || std::min(b.maxX - b.minX, b.maxY - b.minY) >= holeMinSpan)
                out.push_back(rings[i]);
        }
    }
    return out;
}

// Mirror (x -> -x) when asked, rotate about the origin, then move so the
// box of all vertices starts at (x, y).
inline std::vector<Ring> PlaceRings(const std::vector<Ring>& rings, double angle, bool mirrored,
                                    double x, double y) {
    double c, s;
    const double q = angle / 90.0;
    if (std::fabs(q - std::round(q)) < 1e-12) {
        // Right angles exactly, so that rectilinear parts stay exact.
        const int k = static_cast<int>(((static_cast<long>(std::llround(q)) % 4) + 4) % 4);
        const double cs[4] = {1, 0, -1, 0}, sn[4] = {0, 1, 0, -1};
        c = cs[k];
        s = sn[k];
    } else {
        const double a = angle * 3.14159265358979323846 / 180.0;
        c = std::cos(a);
        s = std::sin(a);
    }
    std::vector<Ring> out;
    for (const Ring& r : rings) {
        Ring t;
        for (Vertex v : r) {
            if (mirrored) v.x = -v.x;
            t.push_back({v.x * c - v.y * s, v.x * s + v.y * c});
        }
        out.push_back(std::move(t));
    }
    const qne::Box b = BoxOf(out);
    for (Ring& r : out)
        for (Vertex& v : r) v = {v.x - b.minX + x, v.y - b.minY + y};
    return out;
}

// Parameters along a->b where the segment meets any edge of the region.
inline void CutParameters(Vertex a, Vertex b, const std::vector<Ring>& region,
                          std::vector<double>& ts) {
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double len2 = ex * ex + ey * ey;
    if (len2 <= 0) return;
    for (const Ring& r : region) {
        for (size_t i = 0; i < r.size(); ++i) {
            const Vertex c = r[i], d = r[(i + 1) % r.size()];
            const double fx = d.x - c.x, fy = d.y - c.y;
            const double den = ex * fy - ey * fx;
            const double scale = std::sqrt(len2 * (fx * fx + fy * fy));
            if (std::fabs(den) > 1e-12 * scale) {
                const double t = ((c.x - a.x) * fy - (c.y - a.y) * fx) / den;
                const double u = ((c.x - a.x) * ey - (c.y - a.y) * ex) / den;
                if (t >= 0 && t <= 1 && u >= 0 && u <= 1) ts.push_back(t);
            } else if (PointSegmentDistance(c, a, b) < 1e-9 ||
                       PointSegmentDistance(d, a, b) < 1e-9) {
                for (const Vertex& p : {c, d}) {
                    const double t = ((p.x - a.x) * ex + (p.y - a.y) * ey) / len2;
                    if (t > 0 && t < 1) ts.push_back(t);
                }
            }
        }
    }
}

// A point well inside the region (the deepest midpoint of a few scan lines).
inline Vertex DeepPoint(const std::vector<Ring>& region) {
    const qne::Box b = BoxOf(region);
    Vertex best{b.minX, b.minY};
    double bestDepth = -1;
    for (int k = 0; k < 16; ++k) {
        const double y = b.minY + (b.maxY - b.minY) * (k + 0.5 + 0.0123) / 16.0;
        std::vector<double> xs;
        for (const Ring& r : region)
            for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++)
                if ((r[i].y > y) != (r[j].y > y))
                    xs.push_back((r[j].x - r[i].x) * (y - r[i].y) / (r[j].y - r[i].y) + r[i].x);
        std::sort(xs.begin(), xs.end());
        for (size_t i = 0; i + 1 < xs.size(); i += 2) {
            const Vertex p{(xs[i] + xs[i + 1]) / 2, y};
            const double d = BoundaryDistance(region, p);
            if (d > bestDepth) {
                bestDepth = d;
                best = p;
            }
        }
    }
    return best;
}

// How deep the boundary (and a deep point) of a lies inside b.
inline double PenetrationInto(const std::vector<Ring>& a, Vertex aDeep,
                              const std::vector<Ring>& b) {
    double depth = 0.0;
    const auto probe = [&](Vertex p) {
        if (InsideRegion(b, p)) depth = std::max(depth, BoundaryDistance(b, p));
    };
    probe(aDeep);
    std::vector<double> ts;
    for (const Ring& r : a) {
        for (size_t i = 0; i < r.size(); ++i) {
            const Vertex p = r[i], q = r[(i + 1) % r.size()];
            probe(p);
            ts.assign({0.0, 1.0});
            CutParameters(p, q, b, ts);
            std::sort(ts.begin(), ts.end());
            for (size_t k = 0; k + 1 < ts.size(); ++k) {
                if (ts[k + 1] - ts[k] <= 0) continue;
                const double t = (ts[k] + ts[k + 1]) / 2;
                probe({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
            }
        }
    }
    return depth;
}

inline double RegionDistance(const std::vector<Ring>& a, const std::vector<Ring>& b) {
    double d = 1e300;
    for (const Ring& r : a)
        for (size_t i = 0; i < r.size(); ++i)
            for (const Ring& s : b)
                for (size_t j = 0; j < s.size(); ++j)
                    d = std::min(d, SegmentDistance(r[i], r[(i + 1) % r.size()], s[j],
                                                    s[(j + 1) % s.size()]));
    return d;
}

// Angles a part may take, by rotation mode.
inline std::vector<double> AllowedAngles(const qne::NestJob& job, uint64_t shapeKey) {
    switch (static_cast<int>(job.options.rotationMode)) {
    case 1:
        return {0};
    case 2:
        return {0, 90};
    case 3:
        return {0, 180};
    case 4: {
        const qne::ShapeRecord* rec = job.FindShape(shapeKey);
        double b = rec ? rec->principalAngle : 0.0;
        if (b < 0.25 || b > 89.75) b = 0;
        return {b, b + 90, b + 180, b + 270};
    }
    default:
        return {0, 90, 180, 270};
    }
}

}  // namespace lc

struct CheckOptions {
    // Tolerance of the sheet and margin test.
    double edgeTolerance = 1e-6;
    // Clearance slack besides the simplification deviation of both parts.
    double gapSlack = 1e-6;
    // Region of a container's free area in sheet coordinates: every part
    // must lie inside it (empty: no container), at least containerClearance
    // from its edge.
    std::vector<Ring> containerArea;
    double containerClearance = 0.0;
};

// Every placed part of `placements` (index = part index) against the sheet,
// the margin, the gap, its allowed orientations and the other parts of its
// sheet. Part geometry comes from the book.
inline ::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book,
                                              const std::vector<qne::PartPlacement>& placements,
                                              size_t sheetCount, const CheckOptions& opt = {}) {
    std::ostringstream faults;
    int faultCount = 0;
    const auto fault = [&](const std::string& s) {
        if (++faultCount <= 12) faults << "\n  " << s;
    };
    const bool holesUsable = job.options.useHoles != 0 && job.quality >= 1;

    struct Placed {
        int part;
        std::vector<Ring> region;
        qne::Box box;
        Vertex deep;
        double deviation;
    };
    std::map<int, std::vector<Placed>> bySheet;
    for (size_t i = 0; i < placements.size(); ++i) {
        const qne::PartPlacement& p = placements[i];
        const int idx = static_cast<int>(i);
        std::ostringstream who;
        who << "part " << i << " (id " << p.partId << ")";
        if (!p.placed) {
            if (p.sheet != -1)
                fault(who.str() + " is not placed but names sheet " + std::to_string(p.sheet));
            continue;
        }
        if (p.sheet < 0 || static_cast<size_t>(p.sheet) >= sheetCount) {
            fault(who.str() + " names sheet " + std::to_string(p.sheet) + " of " +
                  std::to_string(sheetCount));
            continue;
        }
        if (i >= book.size() || i >= job.parts.size()) {
            fault(who.str() + " has no rings in the book");
            continue;
        }
        const uint64_t key = job.parts[i].shapeKey;
        const std::vector<double> angles = lc::AllowedAngles(job, key);
        bool angleOk = false;
        for (double a : angles) angleOk = angleOk || std::fabs(a - p.angle) < 1e-9;
        if (!angleOk) fault(who.str() + " has angle " + std::to_string(p.angle));
        if (p.mirrored != 0 && (p.mirrored != 1 || !job.options.allowMirror))
            fault(who.str() + " is mirrored (" + std::to_string(p.mirrored) + ") without leave");

        const std::vector<Ring> all =
            lc::PlaceRings(book.Rings(idx), p.angle, p.mirrored != 0, p.x, p.y);
        const qne::Box b = lc::BoxOf(all);
        const double t = opt.edgeTolerance;
        if (b.minX < job.margin - t || b.minY < job.margin - t ||
            b.maxX > job.sheetW - job.margin + t || b.maxY > job.sheetH - job.margin + t) {
            std::ostringstream s;
            s << who.str() << " leaves the sheet less the margin: box (" << b.minX << ", " << b.minY
              << ") - (" << b.maxX << ", " << b.maxY << ")";
            fault(s.str());
        }
        Placed pl;
        pl.part = idx;
        pl.region = lc::PartRegion(all, holesUsable, job.holeMinSpan);
        pl.box = b;
        pl.deep = lc::DeepPoint(pl.region);
        const qne::ShapeRecord* rec = job.FindShape(key);
        pl.deviation = rec ? rec->deviation : 0.0;
        if (!opt.containerArea.empty()) {
            bool outside = false;
            for (const Ring& r : pl.region)
                for (const Vertex& v : r)
                    outside =
                        outside || (!lc::InsideRegion(opt.containerArea, v) &&
                                    lc::BoundaryDistance(opt.containerArea, v) > t + pl.deviation);
            if (outside) {
                fault(who.str() + " leaves the container area");
            } else if (opt.containerClearance > 0) {
                const double d = lc::RegionDistance(pl.region, opt.containerArea);
                if (d < opt.containerClearance - opt.gapSlack - pl.deviation) {
                    std::ostringstream s;
                    s << who.str() << " is " << d << " from the container's edge";
                    fault(s.str());
                }
            }
        }
        bySheet[p.sheet].push_back(std::move(pl));
    }

    for (const auto& [sheet, parts] : bySheet) {
        for (size_t i = 0; i < parts.size(); ++i) {
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const Placed& a = parts[i];
                const Placed& b = parts[j];
                const double slack = opt.gapSlack + a.deviation + b.deviation;
                const double reach = job.gap + 1.0;
                if (a.box.maxX + reach < b.box.minX || b.box.maxX + reach < a.box.minX ||
                    a.box.maxY + reach < b.box.minY || b.box.maxY + reach < a.box.minY)
                    continue;
                std::ostringstream s;
                s << "sheet " << sheet << ": parts " << a.part << " and " << b.part;
                const double depth = std::max(lc::PenetrationInto(a.region, a.deep, b.region),
                                              lc::PenetrationInto(b.region, b.deep, a.region));
                if (depth > slack) {
                    s << " overlap by " << depth;
                    fault(s.str());
                    continue;
                }
                if (job.gap > 0) {
                    const double d = lc::RegionDistance(a.region, b.region);
                    if (d < job.gap - slack) {
                        s << " are " << d << " apart, gap " << job.gap;
                        fault(s.str());
                    }
                }
            }
        }
    }
    if (faultCount == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << faultCount << " fault(s) in the layout:" << faults.str();
}

// The job's own result: its placements on its sheets.
inline ::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book,
                                              const CheckOptions& opt = {}) {
    return LayoutValid(job, book, job.placements, job.sheets.size(), opt);
}

// A decode's records as placements (index = part index); parts without a
// record read as not placed.
inline std::vector<qne::PartPlacement> PlacementsOf(const qne::NestJob& job,
                                                    const qne::DecodedLayout& layout) {
    std::vector<qne::PartPlacement> out(job.parts.size());
    for (size_t i = 0; i < out.size(); ++i) out[i].partId = job.parts[i].partId;
    for (const qne::DecodeRecord& r : layout.records) {
        qne::PartPlacement& p = out[static_cast<size_t>(r.partIndex)];
        p.x = r.x;
        p.y = r.y;
        p.angle = r.angle;
        p.mirrored = r.mirrored;
        p.sheet = r.sheet;
        p.placed = r.placed ? 1 : 0;
    }
    return out;
}

inline ::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book,
                                              const qne::DecodedLayout& layout,
                                              const CheckOptions& opt = {}) {
    return LayoutValid(job, book, PlacementsOf(job, layout), layout.sheets.size(), opt);
}

// The sheets hold exactly the placed parts: per sheet the same (shape,
// orientation, x, y) for its unlocked items as for the placements naming
// it, and no sheet without a part.
inline ::testing::AssertionResult SheetsMatchPlacements(
    const qne::NestJob& job, const std::vector<qne::SheetLayout>& sheets,
    const std::vector<qne::PartPlacement>& placements) {
    using Key = std::tuple<uint64_t, int, double, double>;
    std::vector<std::vector<Key>> fromItems(sheets.size()), fromPlacements(sheets.size());
    for (size_t s = 0; s < sheets.size(); ++s)
        for (const qne::PlacedItem& it : sheets[s].items)
            if (!it.locked) fromItems[s].push_back({it.shapeKey, it.orientationKey, it.x, it.y});
    for (size_t i = 0; i < placements.size(); ++i) {
        const qne::PartPlacement& p = placements[i];
        if (!p.placed) continue;
        if (p.sheet < 0 || static_cast<size_t>(p.sheet) >= sheets.size())
            return ::testing::AssertionFailure() << "part " << i << " names sheet " << p.sheet;
        const double a = std::round(p.angle * 100.0);
        const int code = static_cast<int>(std::fmod(a, 36000.0) + (a < 0 ? 36000 : 0)) +
                         (p.mirrored ? 36000 : 0);
        fromPlacements[static_cast<size_t>(p.sheet)].push_back(
            {job.parts[i].shapeKey, code, p.x, p.y});
    }
    for (size_t s = 0; s < sheets.size(); ++s) {
        std::sort(fromItems[s].begin(), fromItems[s].end());
        std::sort(fromPlacements[s].begin(), fromPlacements[s].end());
        if (fromItems[s].empty())
            return ::testing::AssertionFailure() << "sheet " << s << " holds no part";
        if (fromItems[s] != fromPlacements[s])
            return ::testing::AssertionFailure()
                   << "sheet " << s << " holds " << fromItems[s].size()
                   << " parts that do not match its " << fromPlacements[s].size() << " placements";
    }
    return ::testing::AssertionSuccess();
}

// ---- the search's score, by the test's own formula --------------------------

// Score of an oriented part (w x h) at (x, y) with the job's gravity corner
// and fill axis; bonus is subtracted as given.
inline double ReferenceScore(const qne::NestJob& job, double w, double h, double x, double y,
                             double bonus = 0.0) {
    const int corner = static_cast<int>(job.options.gravityCorner);
    const bool fromMaxX = corner == 1 || corner == 3;
    const bool fromMaxY = corner == 2 || corner == 3;
    const bool fillX = static_cast<int>(job.options.fillAxis) == 1;
    const double xMin = job.margin, yMin = job.margin;
    const double xMax = job.sheetW - job.margin - w, yMax = job.sheetH - job.margin - h;
    const double far = fillX ? (fromMaxX ? job.sheetW - job.margin - x : x + w - job.margin)
                             : (fromMaxY ? job.sheetH - job.margin - y : y + h - job.margin);
    const double band = std::floor(far / 8.0 + 1e-9);
    const double dx = fromMaxX ? xMax - x : x - xMin;
    const double dy = fromMaxY ? yMax - y : y - yMin;
    const double across = fillX ? dy : dx;
    const double along = fillX ? dx : dy;
    const bool wrongWay = fillX ? h < w - 1e-9 : w < h - 1e-9;
    const double penalty = wrongWay ? 3.0 : 0.0;
    return band * 1e12 + across * 1e6 + along * 10 + penalty - bonus;
}

// Restores the machine's worker count when the test ends.
struct WorkerCountGuard {
    explicit WorkerCountGuard(int count) { qne::ForceNfpWorkerCount(count); }
    ~WorkerCountGuard() { qne::ForceNfpWorkerCount(0); }
    WorkerCountGuard(const WorkerCountGuard&) = delete;
    WorkerCountGuard& operator=(const WorkerCountGuard&) = delete;
};

}  // namespace qnetest
