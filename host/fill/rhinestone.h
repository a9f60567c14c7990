// Rhinestones engine: sets round stones inside one closed outline (rings
// combined even-odd). Row modes 0-2 follow the outline inward along
// iso-distance curves of a signed distance field; mode 3 sets straight,
// evenly spaced rows (strips of a rectilinear outline, else one fitted
// lattice). Pure geometry on doubles in millimetres; one process-wide
// instance behind the RST_* exports; not re-entrant. Nothing is random, and
// the trigonometry is computed from basic operations, so a layout comes out
// the same on every platform.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/portable/fpmath.h"
#include "host/fill/outline.h"
#include "host/fill/rst_exports.h"

namespace qkfill {

struct StoneItem {
    double x = 0.0;  // centre, mm
    double y = 0.0;
    double cutDiameter = 0.0;
    double angle = 0.0;  // degrees
    int32_t row = 0;
};

// Signed distances on a square lattice of nodes: node (i, j), i = 0 .. cols,
// j = 0 .. rows, at (originX + i * cell, originY + j * cell), value at
// j * (cols + 1) + i; positive inside the outline, negative outside.
struct DistanceField {
    std::vector<float> values;
    double originX = 0.0;
    double originY = 0.0;
    double cell = 1.0;
    int32_t cols = 0;
    int32_t rows = 0;
};

// An offset curve: its points and whether it closes on itself.
using qne::Contour;

struct RhinestoneEngine {
    bool begun = false;
    std::vector<Ring> rings;
    Outline outline;  // segments, box, area, length and both indexes of the last run
    double diameter = 3.0;
    double gap = 0.5;
    double rowGap = 0.5;
    double hole = 0.0;
    int32_t mode = RST_MODE_UNTIL_FULL;
    int32_t rows = 1;
    int32_t keepInside = 1;
    int32_t stagger = 1;
    double edgePad = 0.0;
    int32_t maxStones = RST_MAX_STONES;
    PlacedItemGrid stoneGrid;
    std::vector<StoneItem> results;
    std::vector<int32_t> stonesPerRow;
    DistanceField field;
    int32_t lastMs = 0;
    int64_t rejected = 0;  // 64 bits: a fine lattice on a large shape rejects more than 2^31
    double autoPitchMin = 0.0;
    double autoPitchMax = 0.0;
    double autoAngle = 0.0;
};

// The process-wide instance the exports work on.
RhinestoneEngine& TheRhinestones();

// Reset to the state after Begin, begun set.
void BeginRhinestones(RhinestoneEngine& e);
void EndRhinestones(RhinestoneEngine& e);
// Ring index from 0, or -1 (not begun, xy null, fewer than 3 points, a
// non-finite coordinate).
int32_t AddStoneRing(RhinestoneEngine& e, const double* xy, int32_t n);
// 1, or 0 when not begun or the diameter is not a finite positive number
// (nothing stored). Gaps and hole below 0, or not finite, become 0.
int32_t SetStone(RhinestoneEngine& e, double diameter, double gap, double rowGap, double hole);
// 1, or 0 when not begun. Clamps as the exports document.
int32_t SetStoneLayout(RhinestoneEngine& e, uint32_t mode, int32_t rows, int32_t keepInside, double edgePad,
                       int32_t stagger, int32_t maxStones);
// Stones placed, or -1 (not begun, no ring, no valid diameter, an outline
// whose box spans more than 1e15 mm, or in the row modes a spacing far too
// fine for the outline, see kFinestSpacingCells), or RST_TOO_FINE (even
// rows that would visit more than kLatticeNodeLimit places before reaching
// the stone limit). A run that refuses changes nothing, and one that fails
// part-way puts the last results back.
int32_t RunRhinestones(RhinestoneEngine& e);

// The row modes refuse a least centre distance (stone plus the smaller gap)
// below 1/kFinestSpacingCells of the stone grid's cell, the side that its
// divisor alone gives the outline: more than some 64 stones would share a
// cell, and the stone limit would be reached in a few of them after a
// quadratic search. Stones of a millimetre on outlines up to 2 m stay more
// than four times above it.
constexpr double kFinestSpacingCells = 8.0;

// The edge pad a run works with: the stored one, at most the outline's
// smaller side. Any pad above half that side already leaves no room for a
// stone; a larger one would only stretch the spans the layouts divide.
double RunEdgePad(const RhinestoneEngine& e);

// ---- row modes ---------------------------------------------------------------

// The field of a row-mode run over the engine's outline (BuildOutline done),
// every node the capped nearest-edge distance (cap 2 * cell + limit) with the
// sign of the inside test, exactly as a query per node would give it.
void BuildDistanceField(RhinestoneEngine& e, double limit);

// Marching squares at iso value t; contours in the order of their first
// segment, each without a repeated point. The tracer keeps per-field work
// (block bounds, edge slots) between calls on the same field.
class ContourTracer {
public:
    explicit ContourTracer(const DistanceField& field);
    std::vector<Contour> Trace(double t);
    // Largest value of the field (no contour at or above it).
    double MaxValue() const { return maxValue_; }

private:
    struct EdgeRecord {
        double x, y;
        int32_t seg[2];
    };
    struct Segment {
        int32_t from, to;  // edge record slots
    };
    int32_t EdgeSlot(int64_t edge, double t);

    const DistanceField& field_;
    int32_t blockCols_ = 0;
    int32_t blockRows_ = 0;
    std::vector<float> blockMin_;
    std::vector<float> blockMax_;
    double maxValue_ = 0.0;
    std::vector<int32_t> edgeSlot_;  // edge number -> record slot, -1 untouched
    std::vector<int64_t> touched_;
    std::vector<EdgeRecord> records_;
    std::vector<Segment> segments_;
};

std::vector<Contour> OutlineOffsetContours(const DistanceField& field, double t);

// True when no placed stone within `reach` item-grid cells of (x, y) lies
// closer than sqrt(minDist2).
bool StoneClear(const RhinestoneEngine& e, double x, double y, int32_t reach, double minDist2);
// Appends the stone, links it into the stone grid and counts it in its row.
void AddStone(RhinestoneEngine& e, const StoneItem& stone);

// A row stone that must keep `clear` from the outline's own segments: the
// rows follow a sampled field, whose chords cut across inward corners. True
// with (x, y) unchanged when the stone already keeps it; true with (x, y)
// pushed straight away from its nearest edge point to that distance when
// that clears it; false (drop it) when the centre is outside or no push of a
// few clears it.
bool KeepClearOfOutline(const Outline& outline, double clear, double& x, double& y);

// Stones along one contour; with clear > 0 each keeps that distance from
// the outline (KeepClearOfOutline), else it runs where the contour does.
void PlaceStonesAlongContour(RhinestoneEngine& e, const Contour& contour, double s, double phase, int32_t row, double m,
                             double cut, double clear);

// ---- even rows -----------------------------------------------------------------

struct PitchRange {
    double min = 1e300;
    double max = 0.0;
};

struct LatticeWall {
    double position = 0.0;
    double weight = 0.0;
};

struct EvenRowStrip {
    bool alongV = false;
    int32_t firstAcross = 0;
    int32_t lastAcross = 0;
    int32_t firstAlong = 0;
    int32_t lastAlong = 0;
    std::vector<double> widthPositions;
    std::vector<double> lengthPositions;
};

struct LatticeFit {
    double pitch = 0.0;
    double phaseU = 0.0;
    double phaseV = 0.0;
};

// Mode 3 of a run: sets the auto values and places the stones; false when
// the layout is too fine for one run (what it placed is to be dropped).
bool EvenRowsLayout(RhinestoneEngine& e, double cut);
// Dominant edge direction of the outline in radians, from segments of at
// least 0.3 * diameter (0 without one).
double DominantAngle(const Outline& outline, double diameter);
// What the strip layout did: placed the stones (perhaps none); declined
// the outline (nothing placed, nothing changed) when it is not rectilinear
// in the rotated frame or too finely divided; or found itself too fine for
// one run, its candidates visited before the stone limit was reached.
enum class EvenRows { Placed, Declined, TooFine };
EvenRows RectilinearEvenRows(RhinestoneEngine& e, double cut, double cosT, double sinT);
// Pitch and phases of the lattice fitted to the outline's straight edges.
LatticeFit FitLattice(const Outline& outline, double diameter, double cosT, double sinT);
// Even positions from a to b, both ends included; a step made is recorded
// in range when given.
std::vector<double> DivideSpanEvenly(double a, double b, double preferred, double least, PitchRange* range = nullptr);
// Ascending, each kept value more than tolerance above the last kept one.
void SortAndMergeValues(std::vector<double>& values, double tolerance);
double CircularMeanPhase(const std::vector<LatticeWall>& walls, double pitch);
double TrimmedLatticePhase(std::vector<LatticeWall>& walls, double pitch);

// The lattice nodes (and the strips' candidate stones) one run visits at
// most: each costs an inside test, and a tiny stone on a large sparse shape
// would otherwise run for minutes. A layout that reaches the stone limit
// first is done; one that does not is too fine for one run.
constexpr int64_t kLatticeNodeLimit = 8388608;

// The engine's portable trigonometry: the same bits on every platform.
namespace stonemath {
using qne::Atan2;
using qne::SinCos;
}  // namespace stonemath

}  // namespace qkfill
