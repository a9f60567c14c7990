// Random Circles engine: dart throwing over a grid of cells, each dart
// quantised to the largest size that fits its clearance.
#include "host/fill/random_fill.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "host/fill/kept_on_fault.h"

namespace qkfill {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfSqrt2 = 0.7071067811865476;
constexpr double kDartCellDivisor = 800000.0;
constexpr double kItemGridDivisor = 2000000.0;
// A needle-thin box would get cells by the thousand million from its area
// alone; this bound leaves every ordinary outline's dart grid as it is.
constexpr double kDartGridSpan = 4.0e6;
constexpr int64_t kMaxDartCells = int64_t{1} << 23;

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kMix1 = 0xBF58476D1CE4E5B9ULL;
constexpr uint64_t kMix2 = 0x94D049BB133111EBULL;

// Everything one run's clearance queries need, fixed before the first dart.
struct RunContext {
    const RandomFillEngine& e;
    double rMax;
};

// Sizes whose clearances lie within a factor of two share a class; classes
// that would get the same cells (all at the area's own lower bound) share
// one. Each class grid is sized as the reference frame is, with cells of at
// least twice the class's largest clearance plus the gap.
void InitPlacedIndex(PlacedItemIndex& idx, const RandomFillEngine& e, double rMax) {
    const Outline& o = e.outline;
    idx.frame = PlacedItemFrame(o.box.minX, o.box.minY, o.box.maxX, o.box.maxY, kItemGridDivisor, rMax + e.gap);
    idx.reach = static_cast<int32_t>(
        TruncClamp((2.0 * rMax + e.gap) / idx.frame.cell, 0, std::numeric_limits<int32_t>::max() - 1) + 1);
    idx.classOf.assign(e.sizes.size(), 0);
    idx.classes.clear();
    double first = 0.0;
    for (std::size_t i = 0; i < e.sizes.size(); ++i) {
        const double size = e.sizes[i];
        if (idx.classes.empty() || !(size <= 2.0 * first)) {
            idx.classes.emplace_back();
            first = size;
        }
        // Ascending sizes: the last one is the class's largest.
        idx.classes.back().clearance = size * e.radiusFactor;
        idx.classOf[i] = static_cast<int32_t>(idx.classes.size() - 1);
    }
    std::vector<int32_t> merged(idx.classes.size(), 0);
    std::vector<ItemClassGrid> kept;
    for (std::size_t c = 0; c < idx.classes.size(); ++c) {
        ItemClassGrid g;
        static_cast<qne::CellGrid&>(g) = PlacedItemFrame(o.box.minX, o.box.minY, o.box.maxX, o.box.maxY,
                                                         kItemGridDivisor, 2.0 * idx.classes[c].clearance + e.gap);
        g.clearance = idx.classes[c].clearance;
        if (!kept.empty() && kept.back().cell == g.cell) {
            kept.back().clearance = g.clearance;
        } else {
            kept.push_back(std::move(g));
        }
        merged[c] = static_cast<int32_t>(kept.size() - 1);
    }
    for (int32_t& c : idx.classOf) {
        c = merged[static_cast<std::size_t>(c)];
    }
    for (ItemClassGrid& g : kept) {
        g.head.assign(static_cast<std::size_t>(g.cols) * static_cast<std::size_t>(g.rows), -1);
    }
    idx.classes = std::move(kept);
    idx.next.clear();
    idx.frameCell.clear();
}

// Item numbers are given in order: item == the number of items linked.
void InsertPlacedIndex(PlacedItemIndex& idx, int32_t item, std::size_t sizeIndex, double x, double y) {
    ItemClassGrid& g = idx.classes[static_cast<std::size_t>(idx.classOf[sizeIndex])];
    int32_t column = 0;
    int32_t row = 0;
    PlacedItemCell(g, x, y, column, row);
    int32_t& head = g.head[static_cast<std::size_t>(row) * static_cast<std::size_t>(g.cols) +
                           static_cast<std::size_t>(column)];
    idx.next.push_back(head);
    head = item;
    ++g.items;
    PlacedItemCell(idx.frame, x, y, column, row);
    idx.frameCell.push_back(column);
    idx.frameCell.push_back(row);
}

// min(v, the room every item of the reference neighbourhood leaves at
// (x, y)), room being the distance between the centres less the item's
// clearance and the gap. A minimum does not depend on the order its values
// are met in, so the result is the one a walk of the whole neighbourhood
// gives, bit for bit; the search only leaves out items that cannot lower
// it. Each class grid is searched in square rings around the point's cell,
// the largest class first (a dart inside a large item then stops every
// smaller search at once); an item r rings out lies more than r - 1 cells
// away, so once that distance less the class's clearance and the gap
// reaches v no further ring can lower v. The slack covers the rounding of
// the cell numbers and of the room; both round with the offsets from the
// grid's corner, not with the distance from the origin, so an area far out
// costs a dart what it costs at the origin.
double NearestRoom(const RunContext& rc, double x, double y, double v) {
    const PlacedItemIndex& idx = rc.e.placed;
    if (idx.next.empty()) {
        return v;
    }
    const std::vector<FillItem>& placed = rc.e.results;
    const double gap = rc.e.gap;
    int32_t fc = 0;
    int32_t fr = 0;
    PlacedItemCell(idx.frame, x, y, fc, fr);
    const int64_t reach = idx.reach;
    auto visitCell = [&](const ItemClassGrid& g, int64_t column, int64_t row) {
        for (int32_t i = g.head[static_cast<std::size_t>(row * g.cols + column)]; i >= 0;
             i = idx.next[static_cast<std::size_t>(i)]) {
            const int64_t ic = idx.frameCell[2 * static_cast<std::size_t>(i)];
            const int64_t ir = idx.frameCell[2 * static_cast<std::size_t>(i) + 1];
            if (ic - fc > reach || fc - ic > reach || ir - fr > reach || fr - ir > reach) {
                continue;
            }
            const FillItem& it = placed[static_cast<std::size_t>(i)];
            const double dx = it.x - x;
            const double dy = it.y - y;
            const double room = std::sqrt(dx * dx + dy * dy) - it.clearance - gap;
            if (room < v) {
                v = room;
            }
        }
    };
    for (auto g = idx.classes.rbegin(); g != idx.classes.rend(); ++g) {
        if (g->items == 0) {
            continue;
        }
        int32_t cx = 0;
        int32_t cy = 0;
        PlacedItemCell(*g, x, y, cx, cy);
        const int64_t cols = g->cols;
        const int64_t rows = g->rows;
        const int64_t lastRing = std::max<int64_t>({cx, cols - 1 - cx, cy, rows - 1 - cy});
        const double beyond = g->clearance + gap;
        const double slack = 1e-9 * (std::fabs(x - g->originX) + std::fabs(y - g->originY) +
                                     static_cast<double>(cols + rows) * g->cell + beyond + v);
        for (int64_t r = 0; r <= lastRing; ++r) {
            if (r >= 1 && static_cast<double>(r - 1) * g->cell - slack >= v + beyond) {
                break;
            }
            const int64_t c0 = std::max<int64_t>(cx - r, 0);
            const int64_t c1 = std::min<int64_t>(cx + r, cols - 1);
            for (int64_t row = std::max<int64_t>(cy - r, 0); row <= std::min<int64_t>(cy + r, rows - 1); ++row) {
                if (row == cy - r || row == cy + r) {
                    for (int64_t column = c0; column <= c1; ++column) {
                        visitCell(*g, column, row);
                    }
                } else {
                    if (cx - r >= 0) {
                        visitCell(*g, cx - r, row);
                    }
                    if (cx + r < cols) {
                        visitCell(*g, cx + r, row);
                    }
                }
            }
        }
    }
    return v;
}

// Largest clearance radius an item centred at (x, y) may have. The dart
// rule only asks that the centre lies inside (without keepInside); the
// centre rule, used at cell centres, lets a cell just outside stay active.
double Clearance(const RunContext& rc, double x, double y, bool dartRule) {
    const RandomFillEngine& e = rc.e;
    const double rMax = rc.rMax;
    double f = 0.0;
    if (e.keepInside) {
        const double d = NearestEdgeDistance(e.outline, x, y, rMax + e.edgePad + 1e-9);
        const double signedD = PointInOutline(e.outline, x, y) ? d : -d;
        f = signedD - e.edgePad;
    } else if (!dartRule) {
        const double d = NearestEdgeDistance(e.outline, x, y, rMax + 1e-9);
        const double signedD = PointInOutline(e.outline, x, y) ? d : -d;
        f = std::min(signedD + rMax, rMax);
    } else {
        if (!PointInOutline(e.outline, x, y)) {
            return -1.0;
        }
        f = rMax;
    }
    const double m = std::min(rMax, f);
    if (m <= 0.0) {
        return m;
    }
    // m <= rMax, so this is min(m, the smallest room, rMax).
    return NearestRoom(rc, x, y, m);
}

// The element's fields as a run sets them; nothing is stored until the
// run has passed its checks.
struct ElementMeasure {
    bool present = false;
    double width = 0.0;
    double height = 0.0;
    double refSize = 0.0;
    double area = 0.0;
    double radiusFactor = 0.5;
};

ElementMeasure MeasureElement(const std::vector<Ring>& rings) {
    ElementMeasure m;
    if (rings.empty()) {
        return m;
    }
    // Holes count by nesting depth, as for the area itself.
    m.area = EvenOddArea(rings);
    const Vertex first = rings[0][0];
    const qne::Box box = qne::BoundsOf(rings, {first.x, first.y, first.x, first.y});
    m.width = box.maxX - box.minX;
    m.height = box.maxY - box.minY;
    m.refSize = std::max(m.width, m.height);
    if (!(m.refSize > 0.0)) {
        return m;
    }
    m.present = true;
    const double w = m.width;
    const double h = m.height;
    m.radiusFactor = std::sqrt(w * w + h * h) * 0.5 / m.refSize;
    if (!std::isfinite(m.radiusFactor)) {
        // Sides too large to square: the same ratio, scaled first.
        const double wr = w / m.refSize;
        const double hr = h / m.refSize;
        m.radiusFactor = std::sqrt(wr * wr + hr * hr) * 0.5;
    }
    return m;
}

}  // namespace

void SeedGenerator(RandomFillEngine& e, int32_t seed) {
    const uint32_t s = static_cast<uint32_t>(seed) + 1u;  // wraps in 32 bits
    const uint64_t x = static_cast<uint64_t>(s) * kGolden;
    uint64_t z = (x ^ (x >> 30)) * kMix1;
    z = (z ^ (z >> 27)) * kMix2;
    e.s0 = z ^ (z >> 31);
    uint64_t z2 = z + kGolden;
    z2 = (z2 ^ (z2 >> 30)) * kMix1;
    z2 = (z2 ^ (z2 >> 27)) * kMix2;
    e.s1 = z2 ^ (z2 >> 31);
    if (e.s0 == 0 && e.s1 == 0) {
        e.s0 = 1;
    }
}

uint64_t NextRandom(RandomFillEngine& e) {
    uint64_t t = e.s0;
    const uint64_t old1 = e.s1;
    t ^= t << 23;
    e.s0 = old1;
    e.s1 = t ^ (t >> 17) ^ old1 ^ (old1 >> 26);
    return e.s0 + e.s1;
}

double NextUniform(RandomFillEngine& e) {
    return static_cast<double>(NextRandom(e) >> 11) * (1.0 / 9007199254740992.0);
}

uint64_t NextPick(RandomFillEngine& e, uint64_t count) {
    const uint64_t v = NextRandom(e);
    return count == 0 ? 0 : v % count;
}

RandomFillEngine& TheRandomFill() {
    static RandomFillEngine engine;
    return engine;
}

void BeginRandomFill(RandomFillEngine& e) {
    e = RandomFillEngine{};
    e.begun = true;
}

void EndRandomFill(RandomFillEngine& e) { e.begun = false; }

int32_t AddFillRing(RandomFillEngine& e, std::vector<Ring>& list, const double* xy, int32_t n) {
    if (!e.begun || xy == nullptr || n < 3) {
        return -1;
    }
    if (list.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    Ring ring(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const double x = xy[2 * static_cast<std::size_t>(i)];
        const double y = xy[2 * static_cast<std::size_t>(i) + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return -1;
        }
        ring[static_cast<std::size_t>(i)] = {x, y};
    }
    if (ring.back().x == ring.front().x && ring.back().y == ring.front().y) {
        ring.pop_back();
    }
    if (ring.size() < 3) {
        return -1;
    }
    list.push_back(std::move(ring));
    return static_cast<int32_t>(list.size() - 1);
}

int32_t SetFillSizes(RandomFillEngine& e, double a, double b, int32_t count) {
    if (!e.begun || !std::isfinite(a) || !std::isfinite(b)) {
        return 0;
    }
    if (a > b) {
        std::swap(a, b);
    }
    count = std::clamp<int32_t>(count, 1, 256);
    if (b <= 0.0) {
        return 0;
    }
    if (a <= 0.0) {
        a = b;
    }
    std::vector<double> sizes(static_cast<std::size_t>(count), 0.0);
    if (count == 1) {
        sizes[0] = b;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            sizes[static_cast<std::size_t>(i)] = a + static_cast<double>(i) * (b - a) / static_cast<double>(count - 1);
        }
    }
    // Ends near the largest double overflow the steps between them; such a
    // list is refused like one without a positive size.
    for (const double size : sizes) {
        if (!std::isfinite(size)) {
            return 0;
        }
    }
    e.sizes = std::move(sizes);
    e.usage.assign(static_cast<std::size_t>(count), 0);
    return count;
}

int32_t ClockSeed() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const uint64_t t = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    return static_cast<int32_t>(static_cast<uint32_t>(t ^ (t >> 32)));
}

int32_t SetFillOptions(RandomFillEngine& e, double gap, double edgePad, int32_t keepInside, int32_t evenMix,
                       int32_t rotate, int32_t tries, int32_t seed, int32_t maxItems) {
    if (!e.begun || !std::isfinite(gap) || !std::isfinite(edgePad)) {
        return 0;
    }
    e.gap = gap < 0.0 ? 0.0 : gap;
    e.edgePad = edgePad < 0.0 ? 0.0 : edgePad;
    e.keepInside = keepInside != 0;
    e.evenMix = evenMix != 0;
    e.rotate = rotate != 0;
    e.tries = tries <= 0 ? 8 : std::min<int32_t>(tries, 4096);
    e.maxItems = maxItems <= 0 || maxItems > RCF_MAX_ITEMS ? RCF_MAX_ITEMS : maxItems;
    // Fixed now, so every later run with these options repeats its layout.
    e.seed = seed == 0 ? ClockSeed() : seed;
    return 1;
}

int32_t RunRandomFill(RandomFillEngine& e) {
    if (!e.begun || e.areaRings.empty() || e.sizes.empty()) {
        return -1;
    }
    const auto started = std::chrono::steady_clock::now();

    // A run that refuses changes nothing: the last layout stays readable.
    Outline outline;
    BuildOutline(outline, e.areaRings);
    const ElementMeasure element = MeasureElement(e.elementRings);
    const double factor = element.radiusFactor;
    const double rMin = factor * e.sizes.front();
    const double rMax = factor * e.sizes.back();
    if (!(rMin > 0.0)) {
        return -1;
    }

    KeptOnFault kept(e.outline, e.results, e.usage, e.darts, e.coverage, e.lastMs, e.elementPresent,
                     e.elementWidth, e.elementHeight, e.elementRefSize, e.elementArea, e.radiusFactor, e.placed);
    e.outline = std::move(outline);
    e.elementPresent = element.present;
    e.elementWidth = element.width;
    e.elementHeight = element.height;
    e.elementRefSize = element.refSize;
    e.elementArea = element.area;
    e.radiusFactor = factor;
    e.results.clear();
    e.usage.assign(e.sizes.size(), 0);
    e.darts = 0;
    SeedGenerator(e, e.seed);

    const double minX = e.outline.box.minX;
    const double minY = e.outline.box.minY;
    const double w = std::max(e.outline.box.maxX - minX, 1e-9);
    const double h = std::max(e.outline.box.maxY - minY, 1e-9);
    InitPlacedIndex(e.placed, e, rMax);

    double cellD = std::max(std::sqrt(w * h / kDartCellDivisor), 2.0 * rMin);
    cellD = std::max(cellD, (w + h) / kDartGridSpan);
    int64_t dcols = 1;
    int64_t drows = 1;
    for (;;) {
        dcols = TruncClamp(w / cellD, 0, kMaxDartCells) + 1;
        drows = TruncClamp(h / cellD, 0, kMaxDartCells) + 1;
        if (dcols * drows <= kMaxDartCells) {
            break;
        }
        cellD *= 2.0;
    }
    const double reach = cellD * kHalfSqrt2;

    const RunContext rc{e, rMax};
    auto centreX = [&](int64_t c) { return minX + (static_cast<double>(c) + 0.5) * cellD; };
    auto centreY = [&](int64_t r) { return minY + (static_cast<double>(r) + 0.5) * cellD; };

    std::vector<int32_t> active;
    std::vector<uint16_t> misses(static_cast<std::size_t>(dcols * drows), 0);
    for (int64_t r = 0; r < drows; ++r) {
        for (int64_t c = 0; c < dcols; ++c) {
            if (rMin <= Clearance(rc, centreX(c), centreY(r), false) + reach) {
                active.push_back(static_cast<int32_t>(r * dcols + c));
            }
        }
    }

    const bool mix = e.evenMix && e.sizes.size() > 1;
    const std::size_t maxItems = static_cast<std::size_t>(e.maxItems);
    while (!active.empty()) {
        if (e.results.size() >= maxItems) {
            break;
        }
        const std::size_t k = static_cast<std::size_t>(NextPick(e, active.size()));
        const int32_t cellNo = active[k];
        const int64_t c = cellNo % dcols;
        const int64_t r = cellNo / dcols;
        const double x = minX + (static_cast<double>(c) + NextUniform(e)) * cellD;
        const double y = minY + (static_cast<double>(r) + NextUniform(e)) * cellD;
        ++e.darts;

        const double v = Clearance(rc, x, y, true);
        int64_t fit = -1;
        if (v >= rMin) {
            const double limit = v / factor;
            for (int64_t i = static_cast<int64_t>(e.sizes.size()) - 1; i >= 0; --i) {
                if (e.sizes[static_cast<std::size_t>(i)] <= limit) {
                    fit = i;
                    break;
                }
            }
        }
        uint16_t& missCount = misses[static_cast<std::size_t>(cellNo)];
        if (fit >= 0) {
            std::size_t chosen = static_cast<std::size_t>(fit);
            if (mix) {
                // Least-used size that fits; ties broken uniformly by reservoir sampling.
                chosen = 0;
                int32_t low = e.usage[0];
                uint64_t ties = 0;
                for (std::size_t i = 1; i <= static_cast<std::size_t>(fit); ++i) {
                    if (e.usage[i] < low) {
                        chosen = i;
                        low = e.usage[i];
                        ties = 0;
                    } else if (e.usage[i] == low) {
                        ++ties;
                        if (NextPick(e, ties + 1) == 0) {
                            chosen = i;
                        }
                    }
                }
            }
            const double angle = e.rotate ? NextUniform(e) * 360.0 : 0.0;
            const double size = e.sizes[chosen];
            e.results.push_back({x, y, size, angle, size * factor});
            InsertPlacedIndex(e.placed, static_cast<int32_t>(e.results.size() - 1), chosen, x, y);
            ++e.usage[chosen];
            missCount = 0;
        } else {
            ++missCount;
            const double c0 = Clearance(rc, centreX(c), centreY(r), false);
            if (rMin > c0 + reach || missCount >= e.tries) {
                active[k] = active.back();
                active.pop_back();
            }
        }
    }

    double covered = 0.0;
    for (const FillItem& it : e.results) {
        if (e.elementPresent) {
            const double q = it.size / e.elementRefSize;
            covered += q * q * e.elementArea;
        } else {
            const double half = it.size / 2.0;
            covered += kPi * (half * half);
        }
    }
    e.coverage = e.outline.area > 0.0 ? covered / e.outline.area : 0.0;

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    e.lastMs = static_cast<int32_t>(
        TruncClamp(static_cast<double>(elapsed / 1000000), 0, std::numeric_limits<int32_t>::max()));
    kept.Done();
    return static_cast<int32_t>(e.results.size());
}

}  // namespace qkfill
