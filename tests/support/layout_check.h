// Independent validity check of a nesting layout: every placed part taken
// from the rings the test added, mirrored, rotated and moved by its
// placement, then checked against the sheet, the margin, the gap and the
// allowed orientations with the tests' own exact geometry (no-fit polygons,
// Minkowski sums and the engine's point tests are not used). The search's
// score by the tests' own formula beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "engine/decoder.h"
#include "engine/job.h"
#include "tests/support/engine_jobs.h"
#include "tests/support/geometry.h"

namespace qktest {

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
::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book,
                                       const std::vector<qne::PartPlacement>& placements, size_t sheetCount,
                                       const CheckOptions& opt = {});
// The job's own result: its placements on its sheets.
::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book, const CheckOptions& opt = {});
::testing::AssertionResult LayoutValid(const qne::NestJob& job, const PartBook& book,
                                       const qne::DecodedLayout& layout, const CheckOptions& opt = {});

// A decode's records as placements (index = part index); parts without a
// record read as not placed.
std::vector<qne::PartPlacement> PlacementsOf(const qne::NestJob& job, const qne::DecodedLayout& layout);

// The sheets hold exactly the placed parts: per sheet the same (shape,
// orientation, x, y) for its unlocked items as for the placements naming
// it, and no sheet without a part.
::testing::AssertionResult SheetsMatchPlacements(const qne::NestJob& job, const std::vector<qne::SheetLayout>& sheets,
                                                 const std::vector<qne::PartPlacement>& placements);

// Score of an oriented part (w x h) at (x, y) with the job's gravity corner
// and fill axis; bonus is subtracted as given.
double ReferenceScore(const qne::NestJob& job, double w, double h, double x, double y, double bonus = 0.0);

}  // namespace qktest
