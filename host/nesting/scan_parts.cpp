/*
 * Prepares scanned parts for nesting: unreadable and hollow parts are removed, parts lying inside
 * larger ones are folded into them, and the rest are grouped by a key from the caller. Each drop
 * or combine rebuilds scan.parts, so positions shift. Groups hold those positions, so a later drop
 * or combine would leave them pointing at the wrong parts.
 */
#include "host/nesting/scan_parts.h"

#include "host/nesting/outline_geometry.h"

namespace qknest {

namespace {

constexpr double kCombineSlack = 0.1;  // mm, for boxes and ring edges alike

// Box and net area, worked out once per part so that the pairwise loop in AutoCombineParts reuses
// them.
struct PartMeasure {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    double area = 0.0;
};

PartMeasure Measure(const NestPart& part) {
    PartMeasure m;
    BoundsOfRings(part.nestRings, m.minX, m.minY, m.maxX, m.maxY);
    m.area = NetArea(part);
    return m;
}

bool BoxWithin(const PartMeasure& inner, const PartMeasure& outer, double slack) {
    return inner.minX >= outer.minX - slack && inner.minY >= outer.minY - slack && inner.maxX <= outer.maxX + slack &&
           inner.maxY <= outer.maxY + slack;
}

// Sampled, not exact: every sample of inner must lie inside outer or within kCombineSlack of one
// of its edges; a ring with no samples passes.
bool RingInside(const Ring& inner, const Ring& outer) {
    Vertex samples[9];
    const int n = RingSamples(inner, samples);
    for (int s = 0; s < n; ++s)
        if (!PointNearRing(outer, samples[s].x, samples[s].y, kCombineSlack)) return false;
    return true;
}

// Different rings of inner may fit different rings of outer; an inner part without rings passes.
bool EveryRingInside(const NestPart& inner, const NestPart& outer) {
    for (const Ring& r : inner.nestRings) {
        bool inside = false;
        for (const Ring& o : outer.nestRings)
            if (RingInside(r, o)) {
                inside = true;
                break;
            }
        if (!inside) return false;
    }
    return true;
}

}  // namespace

int DropUnreadableParts(NestScan& scan, const std::vector<char>& unreadable) {
    std::vector<NestPart> kept;
    kept.reserve(scan.parts.size());
    int dropped = 0;
    for (std::size_t k = 0; k < scan.parts.size(); ++k) {
        // Parts past the end of unreadable count as readable.
        if (k < unreadable.size() && unreadable[k]) {
            ++dropped;
            continue;
        }
        kept.push_back(std::move(scan.parts[k]));
    }
    scan.parts = std::move(kept);
    scan.skipped += dropped;
    return dropped;
}

int DropHollowParts(NestScan& scan, NestReport& report) {
    std::vector<NestPart> kept;
    kept.reserve(scan.parts.size());
    int dropped = 0;
    for (NestPart& part : scan.parts) {
        const PartMeasure m = Measure(part);
        const double w = m.maxX - m.minX;
        const double h = m.maxY - m.minY;
        // Both tests must hold: a 100 x 50 mm box with 0.8 mm2 is dropped (2.5 > 0.8), while a 10
        // x 10 mm box with the same area is kept (0.05 < 0.8).
        if (m.area < 1.0 && w * h * 0.0005 > m.area) {
            ReportLine(report, L"       hollow part dropped: bbox %.0f x %.0f mm, area %.2f mm2", w, h, m.area);
            ++dropped;
            continue;
        }
        kept.push_back(std::move(part));
    }
    scan.parts = std::move(kept);
    if (dropped > 0) {
        scan.skipped += dropped;
        ReportLine(report, L"[i  ] %ld shape(s) enclosing no area dropped (open outlines)", static_cast<long>(dropped));
    }
    return dropped;
}

int AutoCombineParts(NestScan& scan, NestReport& report) {
    std::vector<NestPart>& parts = scan.parts;
    const int n = static_cast<int>(parts.size());
    std::vector<PartMeasure> m;
    m.reserve(parts.size());
    for (const NestPart& p : parts) m.push_back(Measure(p));

    constexpr int kNone = -1;
    std::vector<int> owner(parts.size(), kNone);
    // The first pass only picks owners and moves nothing, so each containment test sees the parts
    // as they were read.
    for (int i = 0; i < n; ++i) {
        if (parts[i].nestRings.empty()) continue;
        for (int j = 0; j < n; ++j) {
            if (j == i || parts[j].nestRings.empty()) continue;
            // Strictly smaller area means parts of equal area never own each other, so owner
            // chains cannot loop.
            if (!(m[i].area < m[j].area) || !BoxWithin(m[i], m[j], kCombineSlack)) continue;
            // An owner already chosen is replaced only by a strictly smaller candidate, and the
            // ring test runs only after these cheap checks.
            if (owner[i] != kNone && !(m[j].area < m[owner[i]].area)) continue;
            if (EveryRingInside(parts[i], parts[j])) owner[i] = j;
        }
    }

    int joined = 0;
    for (int i = 0; i < n; ++i) {
        if (owner[i] == kNone) continue;
        // Areas grow strictly along a chain, so it ends.
        int root = owner[i];
        while (owner[root] != kNone) root = owner[root];
        // The part goes to the outermost part of its chain; only display rings and shapes move,
        // while the root's nest rings stay as they are.
        NestPart& to = parts[root];
        NestPart& from = parts[i];
        to.displayRings.insert(to.displayRings.end(), from.displayRings.begin(), from.displayRings.end());
        to.mergedShapes.push_back(from.shape);
        // Shapes already merged into from before this call go along with it.
        to.mergedShapes.insert(to.mergedShapes.end(), from.mergedShapes.begin(), from.mergedShapes.end());
        ++joined;
    }
    if (joined == 0) return 0;
    std::vector<NestPart> kept;
    kept.reserve(parts.size() - static_cast<std::size_t>(joined));
    for (int i = 0; i < n; ++i)
        if (owner[i] == kNone) kept.push_back(std::move(parts[i]));
    parts = std::move(kept);
    ReportLine(report, L"[i  ] Auto Combine: %ld counter(s) joined to their letters, %d part(s) left",
               static_cast<long>(joined), static_cast<int>(parts.size()));
    return joined;
}

// A later call that appends may invalidate the returned reference.
PartGroup& GroupForKey(std::vector<PartGroup>& groups, const std::wstring& key) {
    for (PartGroup& g : groups)
        if (g.key == key) return g;
    groups.push_back(PartGroup{key, {}});
    return groups.back();
}

int BuildPartGroups(NestScan& scan, NestReport& report, int mode, const PartKeyFn& keyOf) {
    scan.groups.clear();
    if (scan.parts.empty()) return 0;
    const int n = static_cast<int>(scan.parts.size());
    // Mode 0 never calls keyOf, so every part's groupKey and fillType keep what they held.
    if (mode == 0) {
        PartGroup all{kAllPartsKey, {}};
        all.members.reserve(scan.parts.size());
        for (int i = 0; i < n; ++i) all.members.push_back(i);
        scan.groups.push_back(std::move(all));
        ReportLine(report, L"[i  ] grouping off: 1 group of %d part(s)", n);
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        NestPart& part = scan.parts[static_cast<std::size_t>(i)];
        // When keyOf leaves it alone, -1 is stored and reported as the fill type.
        int fillType = -1;
        part.groupKey = keyOf(part, fillType);
        part.fillType = fillType;
        GroupForKey(scan.groups, part.groupKey).members.push_back(i);
    }
    const int groups = static_cast<int>(scan.groups.size());
    ReportLine(report, L"[i  ] grouping mode %d -> %d group(s)", mode, groups);
    for (int i = 0; i < n; ++i) {
        const NestPart& part = scan.parts[static_cast<std::size_t>(i)];
        ReportLine(report, L"       part %2d  Fill.Type=%-3ld  key=%s", i + 1, static_cast<long>(part.fillType),
                   part.groupKey.c_str());
    }
    return groups;
}

}  // namespace qknest
