/*
 * Chooses which scanned shapes the duplicate cleaner removes, and hashes a shape so a later step
 * can tell it is unchanged. PickForCleaner fills one mark per shape in two passes. The first uses
 * the check engine's duplicate groups and marks every later copy of a group in one style. The
 * second gives each style's unmarked shapes to PickDrawnTwice and marks what it finds. Each marked
 * shape gets its originals, and both lists come out in scan order.
 */
#include "host/clinic/clinic_cleaner.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "host/clinic/clinic_picks.h"

namespace qkclinic {
namespace {

// Starts infinite, so a shape with no points keeps these values and never reaches a finite box
// (inf <= finite + tol fails). Reaches widens each side by tol, so boxes that only touch still
// reach.
struct Bounds {
    double left = std::numeric_limits<double>::infinity(), bottom = left;
    double right = -left, top = -left;
    bool Reaches(const Bounds& o, double tol) const {
        return left <= o.right + tol && o.left <= right + tol && bottom <= o.top + tol && o.bottom <= top + tol;
    }
};

Bounds BoundsOf(const ScannedShape& s) {
    Bounds b;
    for (const ScannedSubPath& sp : s.subPaths)
        for (std::size_t k = 0; k + 1 < sp.points.size(); k += 2) {
            b.left = std::min(b.left, sp.points[k]);
            b.right = std::max(b.right, sp.points[k]);
            b.bottom = std::min(b.bottom, sp.points[k + 1]);
            b.top = std::max(b.top, sp.points[k + 1]);
        }
    return b;
}

// Each byte is XORed into the state, which is then multiplied by the prime, so byte order matters
// as well as content.
class Fnv {
public:
    void Add(const void* data, std::size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ p[i]) * 1099511628211ull;
    }
    template <class T>
    void Add(const T& v) {
        Add(&v, sizeof v);
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 14695981039346656037ull;
};

}  // namespace

CleanerPick PickForCleaner(const std::vector<ScannedShape>& shapes, const std::vector<std::int32_t>& styles,
                           const std::vector<int>& keepOrder, bool dupObjects, bool dupLines, double tol) {
    const std::size_t n = shapes.size();
    std::vector<char> marked(n, 0);
    std::vector<std::vector<int>> originals(n);
    CleanerPick pick;
    if (dupObjects) {
        CheckEngineState st;
        FeedCheckEngine(st, shapes, kScanJoinTol);
        FindDuplicates(st, true, tol);
        // Copies of one geometry in different styles are not copies.
        std::map<std::pair<int, std::int32_t>, int> first;
        // The first shape met in keepOrder for each (group, style) pair stays, and each later one
        // is marked 1 with that shape as its only original. With shapes 3 and 7 in one group and
        // style and keepOrder 3,7, shape 7 is marked with original 3. Indices out of range, and
        // shapes in no group (g < 0), are skipped.
        for (int h : keepOrder) {
            if (h < 0 || static_cast<std::size_t>(h) >= n || static_cast<std::size_t>(h) >= st.groupOf.size()) continue;
            const int g = st.groupOf[static_cast<std::size_t>(h)];
            if (g < 0) continue;
            const auto [it, isNew] = first.try_emplace({g, styles[static_cast<std::size_t>(h)]}, h);
            if (isNew) continue;
            marked[static_cast<std::size_t>(h)] = 1;
            originals[static_cast<std::size_t>(h)] = {it->second};
            ++pick.copies;
        }
    }
    if (dupLines) {
        std::vector<std::int32_t> distinct(styles.begin(), styles.end());
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        std::vector<Bounds> bounds(n);
        for (std::size_t i = 0; i < n; ++i) bounds[i] = BoundsOf(shapes[i]);
        for (std::int32_t style : distinct) {
            // The shapes of this style that are no copies, in scan order.
            std::vector<int> members;
            std::vector<ScannedShape> subset;
            for (std::size_t i = 0; i < n; ++i)
                if (styles[i] == style && !marked[i]) {
                    members.push_back(static_cast<int>(i));
                    subset.push_back(shapes[i]);
                }
            // found indexes subset; members maps it back to scan indices.
            const OverlapPick found = PickDrawnTwice(subset, tol);
            // All finds are marked before any originals are gathered, so a line picked in this
            // style is never another's original.
            for (int k : found.found) {
                const int h = members[static_cast<std::size_t>(k)];
                marked[static_cast<std::size_t>(h)] = 2;
                ++pick.lines;
            }
            for (int k : found.found) {
                const int h = members[static_cast<std::size_t>(k)];
                for (int m : members)
                    if (marked[static_cast<std::size_t>(m)] == 0 &&
                        bounds[static_cast<std::size_t>(m)].Reaches(bounds[static_cast<std::size_t>(h)], tol))
                        originals[static_cast<std::size_t>(h)].push_back(m);
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        if (marked[i]) {
            pick.chosen.push_back(static_cast<int>(i));
            pick.originals.push_back(std::move(originals[i]));
        }
    return pick;
}

// Counts go in ahead of the point bytes, so sub-paths of 4 and 2 doubles hash differently from 2
// and 4. Points are hashed bit for bit, so 0.0 and -0.0 differ.
std::uint64_t ShapeFingerprint(const ScannedShape& shape, std::int32_t style) {
    Fnv f;
    f.Add(style);
    f.Add(shape.unreadable);
    f.Add(shape.subPaths.size());
    for (const ScannedSubPath& sp : shape.subPaths) {
        f.Add(sp.closed);
        f.Add(sp.points.size());
        if (!sp.points.empty()) f.Add(sp.points.data(), sp.points.size() * sizeof(double));
    }
    return f.value();
}

}  // namespace qkclinic
