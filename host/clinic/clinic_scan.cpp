/*
 * Prepares scanned shapes for the two engines and orders duplicate copies. FeedCheckEngine
 * rebuilds the check engine with one entry per scan index. FeedOverlapEngine is called once per
 * shape and records, in caller-owned vectors, which engine paths belong to that shape. KeepOrder
 * gives the walk that PickDuplicates follows, so the first copy met is the one kept.
 */
#include "host/clinic/clinic_scan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace qkclinic {

void DropRepeatedPoints(std::vector<double>& points, bool closed) {
    const std::size_t n = points.size() / 2;
    if (n < 2) return;
    // Compacts in place: kept counts the points written so far, and each point is compared with
    // the last kept one, not with its raw predecessor.
    std::size_t kept = 1;
    for (std::size_t i = 1; i < n; ++i) {
        const double x = points[2 * i], y = points[2 * i + 1];
        // != is true for NaN, so a NaN coordinate always counts as different.
        if (x != points[2 * (kept - 1)] || y != points[2 * (kept - 1) + 1]) {
            points[2 * kept] = x;
            points[2 * kept + 1] = y;
            ++kept;
        }
    }
    // Example: closed (0,0),(0,0),(1,0),(1,1),(0,0) is four points after the loop, then three once
    // the closing repeat of the first point is dropped.
    if (closed && kept >= 3 && points[2 * (kept - 1)] == points[0] && points[2 * (kept - 1) + 1] == points[1]) --kept;
    points.resize(2 * kept);
}

void FeedCheckEngine(CheckEngineState& st, const std::vector<ScannedShape>& shapes, double joinTol) {
    st = CheckEngineState();
    st.joinTol = NormalisedJoinTol(joinTol);
    st.shapes.reserve(shapes.size());
    std::vector<double> xy;
    std::vector<int> counts, closed;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const ScannedShape& s = shapes[i];
        const int id = static_cast<int>(i);
        // Unreadable or empty shapes still take a slot, so engine index stays equal to scan index.
        if (s.unreadable || s.subPaths.empty()) {
            AddCheckShape(st, id, nullptr, nullptr, nullptr, 0);
            continue;
        }
        // The three buffers are reused across shapes. AddCheckShape gets one flat coordinate list,
        // plus point counts and closed flags per sub-path.
        xy.clear();
        counts.clear();
        closed.clear();
        for (const ScannedSubPath& sp : s.subPaths) {
            xy.insert(xy.end(), sp.points.begin(), sp.points.end());
            counts.push_back(static_cast<int>(sp.points.size() / 2));
            closed.push_back(sp.closed ? 1 : 0);
        }
        AddCheckShape(st, id, xy.data(), counts.data(), closed.data(), static_cast<int>(counts.size()));
    }
}

int FeedOverlapEngine(OverlapState& st, int scanIndex, const ScannedShape& shape, double tol,
                      std::vector<int>& pathOwners, std::vector<int>& pathCounts) {
    if (shape.unreadable || scanIndex < 0) return 0;
    if (pathCounts.size() <= static_cast<std::size_t>(scanIndex)) pathCounts.resize(static_cast<std::size_t>(scanIndex) + 1, 0);
    int notEligible = 0;
    for (const ScannedSubPath& sp : shape.subPaths) {
        const std::size_t n = sp.points.size() / 2;
        if (n < 2) continue;
        const double* p = sp.points.data();
        double polyLength = 0.0;
        for (std::size_t i = 1; i < n; ++i) polyLength += std::hypot(p[2 * i] - p[2 * i - 2], p[2 * i + 1] - p[2 * i - 1]);
        if (sp.closed) polyLength += std::hypot(p[0] - p[2 * n - 2], p[1] - p[2 * n - 1]);
        // Example: flattened length 100 and tol 0.001 allow a difference of 0.0011. A host length
        // of 100.5 differs by 0.5, so the sub-path counts as a curve.
        const double length = sp.hostLength > 0.0 ? sp.hostLength : polyLength;
        // Written so that a NaN difference is not eligible.
        const bool eligible = std::abs(length - polyLength) <= polyLength * 1e-6 + tol;
        if (!eligible) ++notEligible;
        // Not-eligible sub-paths are still added and counted, so pathCounts includes them.
        if (AddOverlapPath(st, scanIndex, p, static_cast<int>(n), sp.closed, eligible, length) < 0) continue;
        pathOwners.push_back(scanIndex);
        ++pathCounts[static_cast<std::size_t>(scanIndex)];
    }
    return notEligible;
}

std::vector<int> KeepOrder(const std::vector<int>& zOrder, const std::vector<std::wstring>& layerName) {
    // Entries beyond the shorter list are ignored.
    const int n = static_cast<int>(std::min(zOrder.size(), layerName.size()));
    // Layers by first appearance from the back of the scan list, each with
    // its shapes from the back.
    std::vector<std::wstring> layers;
    std::vector<std::vector<int>> members;
    for (int i = n - 1; i >= 0; --i) {
        const std::wstring& name = layerName[static_cast<std::size_t>(i)];
        const auto at = std::find(layers.begin(), layers.end(), name);
        if (at == layers.end()) {
            layers.push_back(name);
            members.push_back({i});
        } else {
            members[static_cast<std::size_t>(at - layers.begin())].push_back(i);
        }
    }
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(n));
    for (std::vector<int>& m : members) {
        // A z-order below 1 on any member leaves that layer in back-to-front scan order.
        const bool allRead = std::all_of(m.begin(), m.end(), [&](int i) { return zOrder[static_cast<std::size_t>(i)] >= 1; });
        if (allRead)
            std::stable_sort(m.begin(), m.end(), [&](int a, int b) {
                return zOrder[static_cast<std::size_t>(a)] > zOrder[static_cast<std::size_t>(b)];
            });
        // Example: layers A, B, A with z-orders 1, 1, 2 give A's members 2, 0 (z 2 before 1), then
        // B's 1, for the order 2, 0, 1.
        order.insert(order.end(), m.begin(), m.end());
    }
    return order;
}

}  // namespace qkclinic
