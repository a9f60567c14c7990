// Rhinestones mode 3, the even rows: straight, evenly spaced rows along the
// outline's dominant direction, either strip by strip for a rectilinear
// outline or on one lattice fitted to the outline's straight edges.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

#include "host/fill/rhinestone.h"
#include "host/fill/rhinestone_spacing.h"

namespace qkfill {

namespace {

// Sets mode 3 stones on straight rows that follow the outline's dominant edge direction, with
// every position worked out in a (u, v) frame rotated by that angle. EvenRowsLayout first tries
// RectilinearEvenRows. That layout cuts an outline made only of u- and v-parallel edges into
// cells, groups the cells into vertical and horizontal strips, and divides each strip's width and
// length evenly. When it declines, LatticeLayout sets the stones on one square lattice whose pitch
// and phases FitLattice fits to the long straight edges. Both layouts read e.outline, write the
// auto pitch values, reset the stone grid and place stones through AddStone.
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSinQuarterDegree = 0.004363309284746567;       // sin(0.0043633231299858195)
constexpr double kSinThreeQuarterDegree = 0.013089595571344427;  // sin(0.013089969389957459)
constexpr double kStoneGridDivisor = 1000000.0;
constexpr int64_t kMaxRectilinearCells = 250000;
// One even division never makes more positions than this: the count of a
// tiny stone over a long span would overflow the conversion otherwise.
constexpr double kMaxSpanDivisions = 1000000.0;
// Positions a strip layout may make before it counts as too finely divided
// (the lattice then decides), and candidate stones it may visit.
constexpr double kMaxStripPositions = 8388608.0;
constexpr int64_t kMaxStripCandidates = kLatticeNodeLimit;
// Lattice node numbers stay exact in a double and fit an int64.
constexpr double kMaxLatticeIndex = 4503599627370496.0;  // 2^52

// Rotation between the outline's (x, y) and the layout frame: U and V rotate by minus the angle
// whose cosine and sine are c and s, and X and Y undo that, provided c² + s² = 1.
struct Frame {
    double c, s;
    double U(double x, double y) const { return x * c + y * s; }
    double V(double x, double y) const { return -x * s + y * c; }
    double X(double u, double v) const { return u * c - v * s; }
    double Y(double u, double v) const { return u * s + v * c; }
};

// Cheap rejection before PointInOutline; a point on the box edge counts as in.
bool InBox(const Outline& o, double x, double y) {
    return !(x < o.box.minX || x > o.box.maxX || y < o.box.minY || y > o.box.maxY);
}

// Sum of weights less the length of the weighted phase vector: 0 when every
// wall sits exactly midway between lattice lines of pitch L.
double WallCost(const std::vector<LatticeWall>& walls, double pitch) {
    // Each wall becomes a unit angle (position / pitch - 0.5) turns. The cost depends only on how
    // well the walls agree modulo the pitch, not on any phase. With pitch 3, walls at 0 and 3
    // share one angle and cost 0; walls at 0 and 1.5 point opposite ways and cost their full
    // weight.
    double sw = 0.0, re = 0.0, im = 0.0;
    for (const LatticeWall& w : walls) {
        double sn = 0.0, cs = 0.0;
        stonemath::SinCos((w.position / pitch - 0.5) * kTwoPi, sn, cs);
        sw += w.weight;
        re += w.weight * cs;
        im += w.weight * sn;
    }
    // No walls, or no positive total weight, costs nothing, so such a list never sways the pitch
    // search.
    if (walls.empty() || !(sw > 0.0)) {
        return 0.0;
    }
    return sw - std::sqrt(re * re + im * im);
}

// Solves a x = b in place (partial pivoting); false on a pivot below 1e-300.
bool Solve3(double a[3][3], double b[3], double x[3]) {
    // Gaussian elimination that overwrites a and b; the pivot test written as !(>= 1e-300) also
    // fails on a NaN pivot.
    for (int col = 0; col < 3; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 3; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                pivot = r;
            }
        }
        if (!(std::fabs(a[pivot][col]) >= 1e-300)) {
            return false;
        }
        if (pivot != col) {
            std::swap(a[pivot], a[col]);
            std::swap(b[pivot], b[col]);
        }
        for (int r = col + 1; r < 3; ++r) {
            const double factor = a[r][col] / a[col][col];
            for (int k = col; k < 3; ++k) {
                a[r][k] -= factor * a[col][k];
            }
            b[r] -= factor * b[col];
        }
    }
    // Back substitution on the upper triangle left by the elimination.
    for (int r = 2; r >= 0; --r) {
        double sum = b[r];
        for (int k = r + 1; k < 3; ++k) {
            sum -= a[r][k] * x[k];
        }
        x[r] = sum / a[r][r];
    }
    return true;
}

// Distance from z to its nearest integer, in [0, 0.5]; Frac(2.7) is 0.3.
double Frac(double z) { return std::fabs(z - std::round(z)); }

}  // namespace

// ---- helpers -----------------------------------------------------------------------

std::vector<double> DivideSpanEvenly(double a, double b, double preferred, double least, PitchRange* range) {
    // Empty result when b lies below a by more than 1e-9, or when the span is NaN.
    std::vector<double> out;
    const double span = b - a;
    if (!(span >= -1e-9)) {
        return out;
    }
    // The 0.1 lets a span just above a whole number of preferred steps keep the smaller count.
    // With span 9.3 and preferred 4.5: ceil(2.067 - 0.1) = 2 steps of 4.65. With span 10:
    // ceil(2.122) = 3 steps of 3.33.
    double nd = std::ceil(span / preferred - 0.1);
    // Counts above span / least + 1 all step below least, so the search may
    // start there; the cap keeps the conversion and the list bounded.
    if (least > 0.0) {
        nd = std::min(nd, std::floor(span / least) + 1.0);
    }
    int64_t n = TruncClamp(nd, 0, static_cast<int64_t>(kMaxSpanDivisions));
    // Fewer, longer steps until each is at least least.
    while (n >= 1 && span / static_cast<double>(n) < least) {
        --n;
    }
    // A span too short for one step, including a zero span, gets a single centred position and
    // leaves range untouched.
    if (n < 1) {
        out.push_back((a + b) / 2.0);
        return out;
    }
    out.reserve(static_cast<std::size_t>(n) + 1);
    // n + 1 positions, so the first is a and the last is a + span; neighbouring divisions share
    // their common end, which callers merge away.
    for (int64_t i = 0; i <= n; ++i) {
        out.push_back(a + static_cast<double>(i) * span / static_cast<double>(n));
    }
    if (range != nullptr) {
        const double step = span / static_cast<double>(n);
        range->min = std::min(range->min, step);
        range->max = std::max(range->max, step);
    }
    return out;
}

// Each value is compared with the last kept one, not with the first of its cluster. With tolerance
// 1e-6, the values 0, 0.6e-6 and 1.2e-6 keep 0 and 1.2e-6.
void SortAndMergeValues(std::vector<double>& values, double tolerance) {
    std::sort(values.begin(), values.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (kept == 0 || values[i] - values[kept - 1] > tolerance) {
            values[kept++] = values[i];
        }
    }
    values.resize(kept);
}

// Phase in [-pitch/2, pitch/2] that places the weighted walls at phase + (n + 0.5) * pitch. With
// pitch 4, walls at 2 and 6 both map to angle 0, giving phase 0, and 0 + 0.5 * 4 = 2.
double CircularMeanPhase(const std::vector<LatticeWall>& walls, double pitch) {
    double sw = 0.0, sn = 0.0, cs = 0.0;
    for (const LatticeWall& w : walls) {
        double s = 0.0, c = 0.0;
        stonemath::SinCos((w.position / pitch - 0.5) * kTwoPi, s, c);
        sw += w.weight;
        sn += w.weight * s;
        cs += w.weight * c;
    }
    if (walls.empty() || !(sw > 0.0)) {
        return 0.0;
    }
    return stonemath::Atan2(sn, cs) * pitch / kTwoPi;
}

// Walls is trimmed in place, so the caller's list loses the outliers. Up to two passes drop walls
// more than 0.03 pitch from their half-integer line and then recompute the mean. A pass that would
// drop nothing, or every wall, ends the trimming.
double TrimmedLatticePhase(std::vector<LatticeWall>& walls, double pitch) {
    double phase = CircularMeanPhase(walls, pitch);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<LatticeWall> kept;
        for (const LatticeWall& w : walls) {
            if (Frac((w.position - phase) / pitch - 0.5) <= 0.03) {
                kept.push_back(w);
            }
        }
        if (kept.empty() || kept.size() == walls.size()) {
            break;
        }
        walls = std::move(kept);
        phase = CircularMeanPhase(walls, pitch);
    }
    return phase;
}

// Angles are taken four times over, so edges 90 degrees apart vote alike: an edge at 100 degrees
// gives 400 ≡ 40 degrees, the same as one at 10 degrees. Votes are weighted by squared length. The
// result lies in [-45, 45] degrees, expressed in radians.
double DominantAngle(const Outline& outline, double diameter) {
    double c = 0.0, s = 0.0;
    for (const OutlineSegment& sg : outline.segments) {
        const double dx = sg.x1 - sg.x0;
        const double dy = sg.y1 - sg.y0;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (!(len >= 0.3 * diameter)) {
            continue;
        }
        double s4 = 0.0, c4 = 0.0;
        stonemath::SinCos(4.0 * stonemath::Atan2(dy, dx), s4, c4);
        c += len * len * c4;
        s += len * len * s4;
    }
    // Without any long edge, or when the votes cancel, the axes stay unrotated.
    if (c == 0.0 && s == 0.0) {
        return 0.0;
    }
    return stonemath::Atan2(s, c) / 4.0;
}

// ---- lattice -------------------------------------------------------------------------

LatticeFit FitLattice(const Outline& o, double d, double cosT, double sinT) {
    const Frame fr{cosT, sinT};
    std::vector<LatticeWall> uWalls, vWalls;
    // Bounds of the outline in the rotated frame, used for the phase of a direction without walls.
    double minU = std::numeric_limits<double>::infinity(), maxU = -minU, minV = minU, maxV = -minU;
    double perimeter = 0.0, axis = 0.0;
    for (const OutlineSegment& sg : o.segments) {
        const double u0 = fr.U(sg.x0, sg.y0), v0 = fr.V(sg.x0, sg.y0);
        const double u1 = fr.U(sg.x1, sg.y1), v1 = fr.V(sg.x1, sg.y1);
        minU = std::min({minU, u0, u1});
        maxU = std::max({maxU, u0, u1});
        minV = std::min({minV, v0, v1});
        maxV = std::max({maxV, v0, v1});
        const double du = u1 - u0, dv = v1 - v0;
        const double len = std::sqrt(du * du + dv * dv);
        perimeter += len;
        if (!(len >= 0.3 * d)) {
            continue;
        }
        // A long segment within the small angle whose sine is kSinThreeQuarterDegree of the u axis
        // is a wall at constant v, kept at its midpoint; one near the v axis is a wall at constant
        // u. Slanted and short segments still count in the perimeter.
        if (len * kSinThreeQuarterDegree >= std::fabs(dv)) {
            vWalls.push_back({(v0 + v1) / 2.0, len});
            axis += len;
        } else if (len * kSinThreeQuarterDegree >= std::fabs(du)) {
            uWalls.push_back({(u0 + u1) / 2.0, len});
            axis += len;
        }
    }
    if (o.segments.empty()) {
        minU = maxU = minV = maxV = 0.0;
    }

    double p = 1.5 * d, phaseU = 0.0, phaseV = 0.0;
    // The pitch is fitted only when axis-parallel walls make up at least a quarter of the
    // perimeter.
    if (axis >= 0.25 * perimeter && (!uWalls.empty() || !vWalls.empty())) {
        // 651 trial pitches from 1.25 d to 1.9 d; the first cheapest wins.
        double bestCost = std::numeric_limits<double>::infinity();
        for (int k = 0; k <= 700; ++k) {
            const double trial = 1.25 * d + static_cast<double>(k) * (0.001 * d);
            if (!(trial <= 1.9 * d + 1e-12)) {
                break;
            }
            // The penalty pulls the pitch towards 1.5 d: a trial of 1.6 d adds 0.1 * 0.05 * axis =
            // 0.005 * axis. The strict < keeps the earliest of equal costs.
            const double cost =
                WallCost(uWalls, trial) + WallCost(vWalls, trial) + std::fabs(trial - 1.5 * d) * (0.05 * axis) / d;
            if (cost < bestCost) {
                bestCost = cost;
                p = trial;
            }
        }
        // Trimming here also narrows uWalls and vWalls for the least-squares passes below.
        phaseU = TrimmedLatticePhase(uWalls, p);
        phaseV = TrimmedLatticePhase(vWalls, p);

        // Walls lie midway between lattice lines: position = phase + n p
        // with n a half-integer; fit (p, phaseU, phaseV) by weighted least
        // squares over the walls near their model position.
        const double ridge = (axis + 1.0) * 1e-9;
        // Three passes with ever tighter acceptance, each starting from the previous pass's pitch
        // and phases.
        for (const double tau : {0.03, 0.005, 0.0015}) {
            double a[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
            double b[3] = {0, 0, 0};
            const double current[3] = {p, phaseU, phaseV};
            for (int list = 0; list < 2; ++list) {
                const std::vector<LatticeWall>& walls = list == 0 ? uWalls : vWalls;
                const double phase = list == 0 ? phaseU : phaseV;
                const int q = list == 0 ? 1 : 2;
                for (const LatticeWall& w : walls) {
                    // Nearest half-integer line index. With position 7, phase 1 and p 4: round(6 /
                    // 4 - 0.5) + 0.5 = 1.5, and the residual 7 - 1 - 1.5 * 4 is 0.
                    const double n = std::round((w.position - phase) / p - 0.5) + 0.5;
                    if (!(std::fabs(w.position - phase - n * p) <= tau * p)) {
                        continue;
                    }
                    // Normal equations of position ≈ n * p + phase, summed over both lists; q
                    // selects the phase of the wall's own direction.
                    a[0][0] += w.weight * n * n;
                    a[0][q] += w.weight * n;
                    a[q][0] += w.weight * n;
                    a[q][q] += w.weight;
                    b[0] += w.weight * n * w.position;
                    b[q] += w.weight * w.position;
                }
            }
            for (int i = 0; i < 3; ++i) {
                a[i][i] += ridge;
                b[i] += ridge * current[i];
            }
            double x[3] = {0, 0, 0};
            if (!Solve3(a, b, x)) {
                break;
            }
            // A singular system or a pitch outside [1.2 d, 2 d] stops the refinement and keeps the
            // last accepted values.
            if (!(x[0] >= 1.2 * d && x[0] <= 2.0 * d)) {
                break;
            }
            p = x[0];
            phaseU = x[1];
            phaseV = x[2];
        }
    }
    // Without walls in a direction, one lattice line passes through the middle of the outline's
    // span: phaseU is m reduced into [0, p).
    if (uWalls.empty()) {
        const double m = (minU + maxU) / 2.0;
        phaseU = m - std::floor(m / p) * p;
    }
    if (vWalls.empty()) {
        const double m = (minV + maxV) / 2.0;
        phaseV = m - std::floor(m / p) * p;
    }
    return LatticeFit{p, phaseU, phaseV};
}

namespace {

// False when the layout is too fine for one run: its nodes run past
// kLatticeNodeLimit before the stone limit is reached.
bool LatticeLayout(RhinestoneEngine& e, double cut, const Frame& fr) {
    const Outline& o = e.outline;
    const double d = e.diameter;
    // Least distance from a stone centre to any outline edge: the stone's radius plus the run's
    // edge pad.
    const double c = d / 2.0 + RunEdgePad(e);
    const LatticeFit fit = FitLattice(o, d, fr.c, fr.s);
    const double p = fit.pitch;
    e.autoPitchMin = e.autoPitchMax = p;

    double minU = std::numeric_limits<double>::infinity(), maxU = -minU, minV = minU, maxV = -minU;
    for (const OutlineSegment& sg : o.segments) {
        minU = std::min({minU, fr.U(sg.x0, sg.y0), fr.U(sg.x1, sg.y1)});
        maxU = std::max({maxU, fr.U(sg.x0, sg.y0), fr.U(sg.x1, sg.y1)});
        minV = std::min({minV, fr.V(sg.x0, sg.y0), fr.V(sg.x1, sg.y1)});
        maxV = std::max({maxV, fr.V(sg.x0, sg.y0), fr.V(sg.x1, sg.y1)});
    }
    // No segments, or a pitch that is not positive, places nothing and counts as done.
    if (o.segments.empty() || !(p > 0.0)) {
        return true;
    }
    // Index ranges of the lattice lines covering the rotated bounds, padded by one line each side;
    // j runs along u and i along v.
    const double j0 = std::floor((minU - fit.phaseU) / p) - 1.0;
    const double j1 = std::ceil((maxU - fit.phaseU) / p) + 1.0;
    const double i0 = std::floor((minV - fit.phaseV) / p) - 1.0;
    const double i1 = std::ceil((maxV - fit.phaseV) / p) + 1.0;
    if (!(std::fabs(j0) <= kMaxLatticeIndex) || !(std::fabs(j1) <= kMaxLatticeIndex) ||
        !(std::fabs(i0) <= kMaxLatticeIndex) || !(std::fabs(i1) <= kMaxLatticeIndex)) {
        // Nodes a double cannot tell apart: no stones on a shape that small
        // for where it lies, too fine for one run on one that large.
        return !((j1 - j0 + 1.0) * (i1 - i0 + 1.0) > static_cast<double>(kLatticeNodeLimit));
    }
    // The grid is reset here, before the first AddStone of this layout.
    InitPlacedItemGrid(e.stoneGrid, o.box.minX, o.box.minY, o.box.maxX, o.box.maxY, kStoneGridDivisor, p);
    const int64_t jFirst = static_cast<int64_t>(j0), jLast = static_cast<int64_t>(j1);
    const int64_t iFirst = static_cast<int64_t>(i0), iLast = static_cast<int64_t>(i1);
    // Rows count from the lowest one that receives a stone, so the per-row
    // counts start with a real row.
    int64_t firstStoneRow = std::numeric_limits<int64_t>::min();
    // Each node costs an inside test: a tiny stone on a large sparse shape
    // would test nodes for minutes. A lattice of more nodes than one run
    // visits is still walked in its order, and ends at the stone limit as
    // the row modes do, unless its nodes run out first.
    int64_t budget = kLatticeNodeLimit;
    for (int64_t i = iFirst; i <= iLast; ++i) {
        const double v = fit.phaseV + static_cast<double>(i) * p;
        for (int64_t j = jFirst; j <= jLast; ++j) {
            // Every node visited spends budget, outside ones too, so running out reports too fine
            // even after stones were placed.
            if (--budget < 0) {
                return false;
            }
            const double u = fit.phaseU + static_cast<double>(j) * p;
            const double x = fr.X(u, v);
            const double y = fr.Y(u, v);
            if (!InBox(o, x, y) || !PointInOutline(o, x, y)) {
                continue;
            }
            // The cap sits one millimetre above the threshold, so a capped distance never reads as
            // too close.
            if (NearestEdgeDistance(o, x, y, c - 1e-9 + 1.0) < c - 1e-9) {
                ++e.rejected;
                continue;
            }
            // The limit is checked only on a node that would take a stone, so a full result
            // reports done rather than too fine.
            if (e.results.size() >= static_cast<std::size_t>(e.maxStones)) {
                return true;
            }
            if (firstStoneRow == std::numeric_limits<int64_t>::min()) {
                firstStoneRow = i;
            }
            // Lattice row numbers count from the first row with a stone. A first stone at i = -3
            // makes that row 0 and i = -1 row 2; rows without stones still take numbers.
            AddStone(e, StoneItem{x, y, cut, e.autoAngle, static_cast<int32_t>(i - firstStoneRow)});
        }
    }
    return true;
}

}  // namespace

// ---- rectilinear strips ---------------------------------------------------------------

EvenRows RectilinearEvenRows(RhinestoneEngine& e, double cut, double cosT, double sinT) {
    const Outline& o = e.outline;
    const Frame fr{cosT, sinT};
    const double d = e.diameter;
    const double c = d / 2.0 + RunEdgePad(e);
    const double preferred = 1.5 * d;
    // kEvenRowsLeastPitch scales the diameter to the smallest step any division may make.
    const double least = kEvenRowsLeastPitch * d;

    std::vector<double> uLines, vLines;
    // Every edge must lie along u or v within the small angle whose sine is kSinQuarterDegree; a
    // single slanted edge declines the outline before anything changes. An edge along u
    // contributes a v line, and zero-length edges are skipped.
    for (const OutlineSegment& sg : o.segments) {
        const double u0 = fr.U(sg.x0, sg.y0), v0 = fr.V(sg.x0, sg.y0);
        const double u1 = fr.U(sg.x1, sg.y1), v1 = fr.V(sg.x1, sg.y1);
        const double du = u1 - u0, dv = v1 - v0;
        const double len = std::sqrt(du * du + dv * dv);
        if (len < 1e-9) {
            continue;
        }
        if (len * kSinQuarterDegree >= std::fabs(dv)) {
            vLines.push_back((v0 + v1) / 2.0);
        } else if (len * kSinQuarterDegree >= std::fabs(du)) {
            uLines.push_back((u0 + u1) / 2.0);
        } else {
            return EvenRows::Declined;
        }
    }
    // The merged lines form a grid of cells, which needs at least two lines each way.
    SortAndMergeValues(uLines, 1e-6);
    SortAndMergeValues(vLines, 1e-6);
    if (uLines.size() < 2 || vLines.size() < 2) {
        return EvenRows::Declined;
    }
    const int64_t cols64 = static_cast<int64_t>(uLines.size()) - 1;
    const int64_t rows64 = static_cast<int64_t>(vLines.size()) - 1;
    if (cols64 > kMaxRectilinearCells || rows64 > kMaxRectilinearCells || cols64 * rows64 > kMaxRectilinearCells) {
        return EvenRows::Declined;
    }
    const int32_t cols = static_cast<int32_t>(cols64);
    const int32_t rows = static_cast<int32_t>(rows64);
    // Cell (i, j) is row i between v lines i and i + 1, column j between u lines j and j + 1,
    // stored row-major.
    auto at = [cols](int32_t i, int32_t j) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + j; };

    std::vector<char> inside(static_cast<std::size_t>(cols) * rows, 0);
    for (int32_t i = 0; i < rows; ++i) {
        const double vc = (vLines[static_cast<std::size_t>(i)] + vLines[static_cast<std::size_t>(i) + 1]) / 2.0;
        for (int32_t j = 0; j < cols; ++j) {
            const double uc = (uLines[static_cast<std::size_t>(j)] + uLines[static_cast<std::size_t>(j) + 1]) / 2.0;
            // Every edge lies along a grid line, so a cell's centre decides for the whole cell.
            inside[at(i, j)] = PointInOutline(o, fr.X(uc, vc), fr.Y(uc, vc)) ? 1 : 0;
        }
    }

    // Run lengths through each inside cell; the longer way decides its arm.
    std::vector<double> hRun(inside.size(), 0.0), vRun(inside.size(), 0.0);
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols;) {
            if (inside[at(i, j)] == 0) {
                ++j;
                continue;
            }
            const int32_t s = j;
            while (j < cols && inside[at(i, j)] != 0) {
                ++j;
            }
            const double run = uLines[static_cast<std::size_t>(j)] - uLines[static_cast<std::size_t>(s)];
            for (int32_t k = s; k < j; ++k) {
                hRun[at(i, k)] = run;
            }
        }
    }
    for (int32_t j = 0; j < cols; ++j) {
        for (int32_t i = 0; i < rows;) {
            if (inside[at(i, j)] == 0) {
                ++i;
                continue;
            }
            const int32_t s = i;
            while (i < rows && inside[at(i, j)] != 0) {
                ++i;
            }
            const double run = vLines[static_cast<std::size_t>(i)] - vLines[static_cast<std::size_t>(s)];
            for (int32_t k = s; k < i; ++k) {
                vRun[at(k, j)] = run;
            }
        }
    }
    // 1: vertical-arm cell, 2: horizontal-arm cell, 0: outside.
    std::vector<char> arm(inside.size(), 0);
    for (std::size_t k = 0; k < inside.size(); ++k) {
        if (inside[k] != 0) {
            // The longer run claims the cell, and ties go to the vertical arm. In an L whose bar
            // is 30 long and 5 tall, a bar cell becomes horizontal, while the corner cell goes
            // vertical if its column runs 40.
            arm[k] = vRun[k] >= hRun[k] ? 1 : 2;
        }
    }

    std::vector<EvenRowStrip> strips;
    std::vector<int32_t> stripOf(inside.size(), -1);
    {
        // A run of vertical-arm cells over columns k..l in row i extends the strip of that column
        // range only if that strip ended in row i - 1; otherwise it starts a new strip that takes
        // over the key.
        std::map<std::pair<int32_t, int32_t>, int32_t> open;
        for (int32_t i = 0; i < rows; ++i) {
            for (int32_t j = 0; j < cols;) {
                if (arm[at(i, j)] != 1) {
                    ++j;
                    continue;
                }
                const int32_t k = j;
                while (j < cols && arm[at(i, j)] == 1) {
                    ++j;
                }
                const int32_t l = j - 1;
                auto it = open.find({k, l});
                int32_t idx = -1;
                if (it != open.end() && strips[static_cast<std::size_t>(it->second)].lastAlong == i - 1) {
                    idx = it->second;
                    strips[static_cast<std::size_t>(idx)].lastAlong = i;
                } else {
                    idx = static_cast<int32_t>(strips.size());
                    strips.push_back(EvenRowStrip{true, k, l, i, i, {}, {}});
                    open[{k, l}] = idx;
                }
                for (int32_t q = k; q <= l; ++q) {
                    stripOf[at(i, q)] = idx;
                }
            }
        }
    }
    {
        // The same grouping for horizontal-arm cells, scanning column by column; across then means
        // rows and along means columns.
        std::map<std::pair<int32_t, int32_t>, int32_t> open;
        for (int32_t j = 0; j < cols; ++j) {
            for (int32_t i = 0; i < rows;) {
                if (arm[at(i, j)] != 2) {
                    ++i;
                    continue;
                }
                const int32_t k = i;
                while (i < rows && arm[at(i, j)] == 2) {
                    ++i;
                }
                const int32_t l = i - 1;
                auto it = open.find({k, l});
                int32_t idx = -1;
                if (it != open.end() && strips[static_cast<std::size_t>(it->second)].lastAlong == j - 1) {
                    idx = it->second;
                    strips[static_cast<std::size_t>(idx)].lastAlong = j;
                } else {
                    idx = static_cast<int32_t>(strips.size());
                    strips.push_back(EvenRowStrip{false, k, l, j, j, {}, {}});
                    open[{k, l}] = idx;
                }
                for (int32_t q = k; q <= l; ++q) {
                    stripOf[at(q, j)] = idx;
                }
            }
        }
    }

    PitchRange range;
    double positions = 0.0;
    for (EvenRowStrip& st : strips) {
        const std::vector<double>& across = st.alongV ? uLines : vLines;
        const double lo = across[static_cast<std::size_t>(st.firstAcross)];
        const double hi = across[static_cast<std::size_t>(st.lastAcross) + 1];
        // A strip at least 2c wide gets rows spread from c inside one side to c inside the other.
        // One at least d wide but narrower gets a single centred row, and a narrower one gets
        // none.
        if (hi - lo >= 2.0 * c) {
            st.widthPositions = DivideSpanEvenly(lo + c, hi - c, preferred, least, &range);
        } else if (hi - lo >= d) {
            st.widthPositions.push_back((lo + hi) / 2.0);
        }
        positions += static_cast<double>(st.widthPositions.size());
        // An outline divided this finely is left to the lattice.
        if (positions > kMaxStripPositions) {
            return EvenRows::Declined;
        }
    }

    // Strips of the other direction that share a stretch of border: their
    // cells are edge neighbours somewhere.
    std::vector<std::vector<int32_t>> touching(strips.size());
    // Only right and up neighbours are checked, and each pair is recorded both ways; duplicates
    // are removed before use.
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < cols; ++j) {
            const int32_t a = stripOf[at(i, j)];
            if (a < 0) {
                continue;
            }
            const int32_t right = j + 1 < cols ? stripOf[at(i, j + 1)] : -1;
            const int32_t up = i + 1 < rows ? stripOf[at(i + 1, j)] : -1;
            for (const int32_t b : {right, up}) {
                if (b >= 0 && b != a &&
                    strips[static_cast<std::size_t>(a)].alongV != strips[static_cast<std::size_t>(b)].alongV) {
                    touching[static_cast<std::size_t>(a)].push_back(b);
                    touching[static_cast<std::size_t>(b)].push_back(a);
                }
            }
        }
    }

    for (std::size_t si = 0; si < strips.size(); ++si) {
        EvenRowStrip& st = strips[si];
        const std::vector<double>& along = st.alongV ? vLines : uLines;
        const double g0 = along[static_cast<std::size_t>(st.firstAlong)];
        const double f1 = along[static_cast<std::size_t>(st.lastAlong) + 1];
        const int32_t alongCount = st.alongV ? rows : cols;
        auto cellInside = [&](int32_t alongIndex, int32_t acrossIndex) {
            return st.alongV ? inside[at(alongIndex, acrossIndex)] != 0 : inside[at(acrossIndex, alongIndex)] != 0;
        };
        // An end is closed when no inside cell lies beyond it in any of the strip's across cells,
        // so the outline bounds it and its outermost stones sit c inside it.
        bool startClosed = true, endClosed = true;
        for (int32_t q = st.firstAcross; q <= st.lastAcross; ++q) {
            if (st.firstAlong > 0 && cellInside(st.firstAlong - 1, q)) {
                startClosed = false;
            }
            if (st.lastAlong + 1 < alongCount && cellInside(st.lastAlong + 1, q)) {
                endClosed = false;
            }
        }
        // A crossing strip's width positions are along this strip's length, so using them as
        // anchors makes rows meet where the strips join.
        std::vector<double> anchors;
        if (startClosed) {
            anchors.push_back(g0 + c);
        }
        if (endClosed) {
            anchors.push_back(f1 - c);
        }
        std::vector<int32_t>& touch = touching[si];
        std::sort(touch.begin(), touch.end());
        touch.erase(std::unique(touch.begin(), touch.end()), touch.end());
        for (const int32_t t : touch) {
            const std::vector<double>& w = strips[static_cast<std::size_t>(t)].widthPositions;
            anchors.insert(anchors.end(), w.begin(), w.end());
        }
        SortAndMergeValues(anchors, 1e-6);

        if (anchors.empty()) {
            // Without anchors the whole length, c in from each end, is divided evenly.
            st.lengthPositions = DivideSpanEvenly(g0 + c, f1 - c, preferred, least, &range);
        } else {
            std::vector<double> cand;
            for (std::size_t k = 0; k + 1 < anchors.size(); ++k) {
                const std::vector<double> part = DivideSpanEvenly(anchors[k], anchors[k + 1], preferred, least, &range);
                cand.insert(cand.end(), part.begin(), part.end());
                if (static_cast<double>(cand.size()) + positions > kMaxStripPositions) {
                    return EvenRows::Declined;
                }
            }
            // Added for the single-anchor case, where the loop above divides nothing.
            cand.push_back(anchors.front());
            cand.push_back(anchors.back());
            // Rows run on at the full preferred pitch beyond the outer
            // anchors; their count is bounded before the loop.
            const double before = (anchors.front() - g0) / preferred;
            const double after = (f1 - anchors.back()) / preferred;
            if (!(before + after + static_cast<double>(cand.size()) + positions <= kMaxStripPositions)) {
                return EvenRows::Declined;
            }
            // From an anchor of 10 with g0 at 2 and a preferred pitch of 4.5, this adds 5.5 and
            // stops at 1.
            for (int64_t k = 1;; ++k) {
                const double pos = anchors.front() - static_cast<double>(k) * preferred;
                if (!(pos > g0)) {
                    break;
                }
                cand.push_back(pos);
            }
            for (int64_t k = 1;; ++k) {
                const double pos = anchors.back() + static_cast<double>(k) * preferred;
                if (!(pos < f1)) {
                    break;
                }
                cand.push_back(pos);
            }
            SortAndMergeValues(cand, 1e-6);
            // Positions are kept from g0 to f1. An anchor beyond an end widens that side to just
            // past the nearest such anchor, and that anchor itself is excluded.
            double lower = g0, upper = f1;
            for (const double a : anchors) {
                if (a < g0 - 1e-9) {
                    lower = a + 1e-6;  // ascending: the last one is the largest
                }
            }
            for (auto it = anchors.rbegin(); it != anchors.rend(); ++it) {
                if (*it > f1 + 1e-9) {
                    upper = *it - 1e-6;
                }
            }
            for (const double v : cand) {
                if (v >= lower - 1e-9 && v <= upper + 1e-9) {
                    st.lengthPositions.push_back(v);
                }
            }
        }
        positions += static_cast<double>(st.lengthPositions.size());
        if (positions > kMaxStripPositions) {
            return EvenRows::Declined;
        }
    }

    // When no division made a step, the range still holds its initial values and reports 0.
    if (range.min > range.max) {
        range.min = range.max = 0.0;
    }
    e.autoPitchMin = range.min;
    e.autoPitchMax = range.max;
    InitPlacedItemGrid(e.stoneGrid, o.box.minX, o.box.minY, o.box.maxX, o.box.maxY, kStoneGridDivisor, least);
    // Slightly under the least step, so stones exactly least apart still pass StoneClear; reach is
    // the number of grid cells that distance spans.
    const double spacing = least - 1e-6;
    const double spacing2 = spacing * spacing;
    const int32_t reach = static_cast<int32_t>(TruncClamp(spacing / e.stoneGrid.cell, 0, 1 << 20) + 1);
    int32_t rowNumber = 0;
    // More candidates than one run visits are walked in their order all the
    // same: the layout ends at the stone limit unless they run out first.
    int64_t budget = kMaxStripCandidates;
    // Each width position of each strip is one row, numbered on across strips in strip order, even
    // when it gets no stones.
    for (const EvenRowStrip& st : strips) {
        for (const double w : st.widthPositions) {
            for (const double l : st.lengthPositions) {
                if (--budget < 0) {
                    return EvenRows::TooFine;
                }
                const double u = st.alongV ? w : l;
                const double v = st.alongV ? l : w;
                const double x = fr.X(u, v);
                const double y = fr.Y(u, v);
                if (!InBox(o, x, y) || !PointInOutline(o, x, y)) {
                    continue;
                }
                if (NearestEdgeDistance(o, x, y, c + 1.0) < c - 1e-6) {
                    ++e.rejected;
                    continue;
                }
                // Length positions may reach past a strip's own cells near a junction, so a
                // candidate close to a stone of an earlier strip is dropped.
                if (spacing > 0.0 && !StoneClear(e, x, y, reach, spacing2)) {
                    ++e.rejected;
                    continue;
                }
                if (e.results.size() >= static_cast<std::size_t>(e.maxStones)) {
                    return EvenRows::Placed;
                }
                AddStone(e, StoneItem{x, y, cut, e.autoAngle, rowNumber});
            }
            ++rowNumber;
        }
    }
    return EvenRows::Placed;
}

bool EvenRowsLayout(RhinestoneEngine& e, double cut) {
    const double theta = DominantAngle(e.outline, e.diameter);
    // Set before either layout, since each stone takes autoAngle.
    e.autoAngle = theta * kDegreesPerRadian;
    double s = 0.0, c = 1.0;
    stonemath::SinCos(theta, s, c);
    // Strips first; a declined outline is unchanged, so the lattice starts from the same state.
    switch (RectilinearEvenRows(e, cut, c, s)) {
    case EvenRows::Placed:
        return true;
    case EvenRows::TooFine:
        return false;
    case EvenRows::Declined:
        break;
    }
    return LatticeLayout(e, cut, Frame{c, s});
}

}  // namespace qkfill
