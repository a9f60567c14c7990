/*
 * Checks a finished nesting layout against the job using the tests' own geometry. LayoutValid goes
 * through the placements one at a time: it checks the sheet index, the angle, mirroring, the
 * margin box and the optional container area, then groups the parts by sheet and tests every pair
 * on a sheet for overlap and gap. Each fault is counted, but only the first twelve are written
 * into the failure message. The other LayoutValid overloads convert the job's own result or a
 * decoded layout into placements first. SheetsMatchPlacements compares per-sheet item lists with
 * placements as sorted key lists, and ReferenceScore recomputes the placement score.
 */
#include "tests/support/layout_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "engine/orient.h"
#include "engine/shapes.h"

namespace qktest {

namespace {

// The region a part occupies: its outer rings, and its holes only when
// parts may go into them (a hole that contains another ring never may).
std::vector<Ring> PartRegion(const std::vector<Ring>& rings, bool holesUsable, double holeMinSpan) {
    // Rings with fewer than three vertices are ignored. around counts how many other rings enclose
    // ring i, so 0 means an outer ring and 1 means a hole; rings enclosed by two or more others
    // are not added to the region.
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
            // A hole is kept only if its bounding box is at least holeMinSpan wide in both
            // directions, or if holeMinSpan is zero or less.
            if (holeMinSpan <= 0 || std::min(b.maxX - b.minX, b.maxY - b.minY) >= holeMinSpan)
                out.push_back(rings[i]);
        }
    }
    return out;
}

// Angles a part may take, by rotation mode.
std::vector<double> AllowedAngles(const qne::NestJob& job, uint64_t shapeKey) {
    // Modes 1 to 4 give fixed sets of angles; any other value, 0 included, allows all four quarter
    // turns.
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
        // Principal angles within 0.25 degrees of 0 or 90, and any negative value, snap to 0. For
        // example, 30 gives {30, 120, 210, 300}, and a shape without a record gives the plain
        // quarter turns.
        if (b < 0.25 || b > 89.75) b = 0;
        return {b, b + 90, b + 180, b + 270};
    }
    default:
        return {0, 90, 180, 270};
    }
}

}  // namespace

::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book,
                                       const std::vector<qne::PartPlacement>& placements, size_t sheetCount,
                                       const CheckOptions& opt) {
    std::ostringstream faults;
    int faultCount = 0;
    // Every fault is counted, but only the first twelve are written out, so the message stays
    // short while the count stays exact.
    const auto fault = [&](const std::string& s) {
        if (++faultCount <= 12) faults << "\n  " << s;
    };
    // Hole rings count as usable space only when the job enables holes and its quality is at least
    // 1.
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
            // An unplaced part must name sheet -1.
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
        const std::vector<double> angles = AllowedAngles(job, key);
        bool angleOk = false;
        // Angles are compared as given, with no reduction modulo 360, so a placement at 360 does
        // not match an allowed 0.
        for (double a : angles) angleOk = angleOk || std::fabs(a - p.angle) < 1e-9;
        if (!angleOk) fault(who.str() + " has angle " + std::to_string(p.angle));
        // mirrored must be 0, or exactly 1 when the job allows mirroring.
        if (p.mirrored != 0 && (p.mirrored != 1 || !job.options.allowMirror))
            fault(who.str() + " is mirrored (" + std::to_string(p.mirrored) + ") without leave");

        const std::vector<Ring> all =
            PlaceRings(book.Rings(idx), p.angle, p.mirrored != 0, p.x, p.y);
        const qne::Box b = BoxOf(all);
        const double t = opt.edgeTolerance;
        // The part's box must lie inside the sheet less the margin on all four sides, with
        // edgeTolerance of slack on each side.
        if (b.minX < job.margin - t || b.minY < job.margin - t ||
            b.maxX > job.sheetW - job.margin + t || b.maxY > job.sheetH - job.margin + t) {
            std::ostringstream s;
            s << who.str() << " leaves the sheet less the margin: box (" << b.minX << ", " << b.minY
              << ") - (" << b.maxX << ", " << b.maxY << ")";
            fault(s.str());
        }
        Placed pl;
        pl.part = idx;
        pl.region = PartRegion(all, holesUsable, job.holeMinSpan);
        pl.box = b;
        pl.deep = DeepPoint(pl.region);
        const qne::ShapeRecord* rec = job.FindShape(key);
        pl.deviation = rec ? rec->deviation : 0.0;
        if (!opt.containerArea.empty()) {
            // Each vertex of the part's region must be inside the container, or no farther than
            // the tolerance plus the shape's simplification deviation from the container's
            // boundary.
            bool outside = false;
            for (const Ring& r : pl.region)
                for (const Vertex& v : r)
                    outside =
                        outside || (!InsideRegion(opt.containerArea, v) &&
                                    RegionBoundaryDistance(opt.containerArea, v) > t + pl.deviation);
            if (outside) {
                fault(who.str() + " leaves the container area");
            } else if (opt.containerClearance > 0) {
                const double d = RegionDistance(pl.region, opt.containerArea);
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
                // Each part's simplification deviation is added to the slack, so two simplified
                // outlines are not flagged for differences their simplification can explain.
                const double slack = opt.gapSlack + a.deviation + b.deviation;
                const double reach = job.gap + 1.0;
                // Pairs whose boxes are more than gap + 1 apart on either axis cannot touch or
                // violate the gap, so they are skipped. For example, with gap 2 the reach is 3, so
                // a.maxX = 10 and b.minX = 13.5 skip because 13 < 13.5.
                if (a.box.maxX + reach < b.box.minX || b.box.maxX + reach < a.box.minX ||
                    a.box.maxY + reach < b.box.minY || b.box.maxY + reach < a.box.minY)
                    continue;
                std::ostringstream s;
                s << "sheet " << sheet << ": parts " << a.part << " and " << b.part;
                // Penetration is measured both ways and the deeper value is taken, so containment
                // in either direction is caught.
                const double depth = std::max(PenetrationInto(a.region, a.deep, b.region),
                                              PenetrationInto(b.region, b.deep, a.region));
                if (depth > slack) {
                    s << " overlap by " << depth;
                    fault(s.str());
                    // An overlapping pair is reported once, without also getting a gap fault.
                    continue;
                }
                if (job.gap > 0) {
                    const double d = RegionDistance(a.region, b.region);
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

::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book, const CheckOptions& opt) {
    // Checks the job's stored placements, with the number of sheets the job holds.
    return LayoutValid(job, book, job.placements, job.sheets.size(), opt);
}

std::vector<qne::PartPlacement> PlacementsOf(const qne::NestJob& job, const qne::DecodedLayout& layout) {
    // There is one entry per job part, with its partId copied. Each record then fills the entry at
    // its partIndex, and a later record for the same index overwrites an earlier one.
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

::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book,
                                       const qne::DecodedLayout& layout, const CheckOptions& opt) {
    // The decode's own sheet count bounds the sheet indices.
    return LayoutValid(job, book, PlacementsOf(job, layout), layout.sheets.size(), opt);
}

::testing::AssertionResult SheetsMatchPlacements(const qne::NestJob& job, const std::vector<qne::SheetLayout>& sheets,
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
        // The orientation code is the angle in hundredths of a degree, wrapped into [0, 36000),
        // plus 36000 when mirrored. For example, -90 becomes -9000, then 27000; mirrored 90
        // becomes 45000.
        const double a = std::round(p.angle * 100.0);
        const int code = static_cast<int>(std::fmod(a, 36000.0) + (a < 0 ? 36000 : 0)) +
                         (p.mirrored ? 36000 : 0);
        fromPlacements[static_cast<size_t>(p.sheet)].push_back(
            {job.parts[i].shapeKey, code, p.x, p.y});
    }
    for (size_t s = 0; s < sheets.size(); ++s) {
        // Sorting both lists makes the comparison independent of order while keeping duplicates.
        // Coordinates are compared exactly.
        std::sort(fromItems[s].begin(), fromItems[s].end());
        std::sort(fromPlacements[s].begin(), fromPlacements[s].end());
        // A sheet with no unlocked item fails even when no placement names it.
        if (fromItems[s].empty())
            return ::testing::AssertionFailure() << "sheet " << s << " holds no part";
        if (fromItems[s] != fromPlacements[s])
            return ::testing::AssertionFailure()
                   << "sheet " << s << " holds " << fromItems[s].size()
                   << " parts that do not match its " << fromPlacements[s].size() << " placements";
    }
    return ::testing::AssertionSuccess();
}

double ReferenceScore(const qne::NestJob& job, double w, double h, double x, double y, double bonus) {
    const int corner = static_cast<int>(job.options.gravityCorner);
    // Corner 1 measures from the maximum x, corner 2 from the maximum y, and corner 3 from both;
    // corner 0 measures from the minimum x and y.
    const bool fromMaxX = corner == 1 || corner == 3;
    const bool fromMaxY = corner == 2 || corner == 3;
    const bool fillX = static_cast<int>(job.options.fillAxis) == 1;
    const double xMin = job.margin, yMin = job.margin;
    const double xMax = job.sheetW - job.margin - w, yMax = job.sheetH - job.margin - h;
    // far is the distance from the starting margin to the part's farther edge along the fill axis.
    // For example, with fillX, corner 0, margin 5, x = 20 and w = 10, far = 25 and band = 3.
    const double far = fillX ? (fromMaxX ? job.sheetW - job.margin - x : x + w - job.margin)
                             : (fromMaxY ? job.sheetH - job.margin - y : y + h - job.margin);
    // The 1e-9 keeps a far value just under a multiple of 8, because of rounding, in the higher
    // band.
    const double band = std::floor(far / 8.0 + 1e-9);
    const double dx = fromMaxX ? xMax - x : x - xMin;
    const double dy = fromMaxY ? yMax - y : y - yMin;
    const double across = fillX ? dy : dx;
    const double along = fillX ? dx : dy;
    // A part pays a small penalty when it lies with its longer side across the fill axis.
    const bool wrongWay = fillX ? h < w - 1e-9 : w < h - 1e-9;
    const double penalty = wrongWay ? 3.0 : 0.0;
    // The weights rank the band first, then the offset across the axis, then the offset along it.
    // This order holds as long as across stays below 1e6 and along stays below 1e5.
    return band * 1e12 + across * 1e6 + along * 10 + penalty - bonus;
}

}  // namespace qktest
