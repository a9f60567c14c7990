// Checks of a nested drawing shared by the nesting tool's end-to-end tests:
// the placements the macro runner printed, and every moved shape checked
// against its placement with the tests' own geometry (turned and mirrored
// exactly as said, at the placement's corner of its sheet, inside the sheet
// less the edge pad, no two closer than the minimum distance).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/standin.h"
#include "tests/support/geometry.h"

namespace qktest::nested {

struct Placement {
    int part = 0;
    double x = 0, y = 0, angle = 0;
    int sheet = -1;
    bool placed = false, mirrored = false;
};

// The printed results of the calls whose line starts with prefix: the
// call's result and each printed out-value.
std::vector<std::vector<double>> CallOutputs(const std::string& out, const std::string& prefix);

// Every node and control point of the shape's leaves, in order.
std::vector<Vertex> Points(const standin::Document& d, int id);

// The closed sub-paths of the shape's leaves, cubics in 64 steps.
std::vector<Ring> Outline(const standin::Document& d, int id);

// The moved points are the old ones mirrored (x -> -x) and then turned
// counter-clockwise as said, up to a shift.
::testing::AssertionResult SameShapeTurned(const std::vector<Vertex>& before, const std::vector<Vertex>& after,
                                           double degrees, bool mirrored);

// The shape named name stands in after where and as it stands in before:
// every point within 1e-6 mm.
::testing::AssertionResult AsItWas(const standin::Document& before, const standin::Document& after,
                                   const std::wstring& name);

Box BoxOf(const std::vector<Ring>& rings);
bool Overlap(const std::vector<Ring>& a, const std::vector<Ring>& b);

// The runner's --call arguments that print the placements 0 .. parts - 1.
std::wstring PlacementCalls(int parts);

// The placements those calls printed, by part (part k + 1 at k); checked as
// they are read.
void ReadPlacements(const std::string& out, int parts, std::vector<Placement>& placements);

// The sheet-border rectangles of page 1, in sheet order.
std::vector<Box> SheetBorders(const standin::Document& d);

// One border per sheet the placements use, each of the sheet's size.
void ExpectSheets(const std::vector<Box>& sheets, const std::vector<Placement>& placements, double sheetW,
                  double sheetH);

// Part k + 1 is the shape named names[k] in both drawings: each is placed,
// moved from before to after exactly as its placement says, inside its
// sheet less edgePad, and no two on one sheet overlap or come closer than
// minDist.
void ExpectPartsOnTheirSheets(const standin::Document& before, const standin::Document& after,
                              const std::vector<std::wstring>& names, const std::vector<Placement>& placements,
                              const std::vector<Box>& sheets, double edgePad, double minDist, bool mirrorAllowed);

}  // namespace qktest::nested
