/*
 * Turns a scan, and the check engine state built from it, into the scan indices a command acts on
 * and the counts its message needs. PickDrawnTwice alone builds and runs its own overlap engine
 * state, then maps dead engine paths back to the shapes that own them.
 */
#include "host/clinic/clinic_picks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "host/clinic/pc_exports.h"

namespace qkclinic {

ClassPick PickByClass(const CheckEngineState& st, int cls, bool byStoredFlagOnly) {
    ClassPick pick;
    for (int i = 0; i < static_cast<int>(st.shapes.size()); ++i) {
        const int c = ClassifyShape(st, i, byStoredFlagOnly);
        if (c == cls) pick.chosen.push_back(i);
        // Counted for any cls, so mixed shapes are reported even when another class was asked for.
        if (c == PC_CLASS_MIXED) ++pick.mixed;
    }
    return pick;
}

std::vector<int> PickBySize(const CheckEngineState& st, const SizeQuery& q) {
    std::vector<int> chosen;
    for (int i = 0; i < static_cast<int>(st.shapes.size()); ++i) {
        const CheckShape& s = st.shapes[static_cast<std::size_t>(i)];
        if (s.empty) continue;
        double value, limit;
        if (q.byLength) {
            value = s.length;
            limit = q.lengthLimit;
        } else {
            // With byArea, shapes with no closed sub-path are skipped rather than compared by
            // closed area.
            if (q.byArea && s.closedCount == 0) continue;
            value = s.closedArea;
            limit = q.areaLimit;
        }
        // Comparisons with NaN are false: it never selects.
        if (q.under ? value < limit : value > limit) chosen.push_back(i);
    }
    return chosen;
}

DuplicatePick PickDuplicates(const CheckEngineState& st, const std::vector<int>& keepOrder) {
    DuplicatePick pick;
    std::vector<char> met;
    for (int i : keepOrder) {
        if (i < 0 || static_cast<std::size_t>(i) >= st.groupOf.size()) continue;
        const int g = st.groupOf[static_cast<std::size_t>(i)];
        if (g < 0) continue;
        if (met.size() <= static_cast<std::size_t>(g)) met.resize(static_cast<std::size_t>(g) + 1, 0);
        // Example: keepOrder 5, 2, 7 in groups 0, 0, 1 keeps 5 and 7, chooses 2, and counts 2
        // groups.
        if (met[static_cast<std::size_t>(g)]) {
            pick.chosen.push_back(i);
        } else {
            met[static_cast<std::size_t>(g)] = 1;
            ++pick.groups;
        }
    }
    return pick;
}

double OverlapTolerance(double tol) { return std::isfinite(tol) && tol > 0.0 ? tol : 0.001; }

OverlapPick PickDrawnTwice(const std::vector<ScannedShape>& shapes, double tol) {
    tol = OverlapTolerance(tol);
    OverlapPick pick;
    OverlapState st;
    std::vector<int> owners;
    std::vector<int> counts(shapes.size(), 0);
    for (std::size_t i = 0; i < shapes.size(); ++i)
        pick.curved += FeedOverlapEngine(st, static_cast<int>(i), shapes[i], tol, owners, counts);
    RunOverlap(st, tol);
    std::vector<int> dead(shapes.size(), 0);
    for (std::size_t p = 0; p < st.paths.size() && p < owners.size(); ++p)
        if (st.paths[p].dead) ++dead[static_cast<std::size_t>(owners[p])];
    for (std::size_t i = 0; i < shapes.size(); ++i)
        if (counts[i] > 0 && dead[i] == counts[i]) pick.found.push_back(static_cast<int>(i));
    return pick;
}

}  // namespace qkclinic
