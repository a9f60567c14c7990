// Turning what a curve hands out into display rings: the curve record
// reader's walk over the records and the finishing of each collected ring
// (closing, trimming, measuring). Platform-free; the automation calls that
// fetch the records are in win/shape_reader.h.
#pragma once

#include <cstddef>
#include <vector>

#include "host/framework/curve_record.h"
#include "host/nesting/nest_model.h"

namespace qknest {

// A sub-path whose last point lies this close to its first counts as closed.
inline constexpr double kClosingDistance = 0.05;

// Outline accuracy codes (NestOptions approx).
inline constexpr int kApproxAuto = 0;
inline constexpr int kApproxHigh = 1;
inline constexpr int kApproxText = 2;
inline constexpr int kApproxBoxes = 3;

// Flattening tolerance: 0.02 mm high, 0.15 mm text, else 0.05 mm.
double FlatteningTolerance(int approx);

// A display ring with its box measured.
OutlineRing MakeOutlineRing(Ring xy, bool closed);

// Closes, trims and measures one collected ring (flat x, y) and appends it
// when at least two points are left: a ring drawn back to within the closing
// distance of its start becomes closed when it has four points or more, and
// a closed ring drawn back so loses its repeated last point.
void FinishOutlineRing(const std::vector<double>& xy, bool closed, std::vector<OutlineRing>& display);

// The records in order: each sub-path start begins a ring (closed by its
// flag), line points and plain end nodes add themselves, a curve end node
// after two control points adds the flattened cubic from the last node.
void CurveInfoToRings(const qkfw::CurveInfoRecord* records, std::size_t count, double tolerance,
                      std::vector<OutlineRing>& display);

// The open-outline test on a curve's records, for a curve whose sub-paths
// will not say: a sub-path is closed by its flag or when its last node lies
// within the closing distance of its start; the curve is open when none is
// closed and one is open.
bool RecordsAreOpen(const qkfw::CurveInfoRecord* records, std::size_t count);

}  // namespace qknest
