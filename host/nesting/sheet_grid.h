// The sheet grid the run, the apply step and the preview share: sheets laid
// out from the anchor (the top-left corner of sheet 0) right then down, or
// down then right, within the move limit round the page centre. Options are
// stored unchecked, so every count here is computed in double, saturated
// before it becomes an int, and multiplied in 64 bits: no option can make a
// count overflow or go below 1.
#pragma once

#include "host/nesting/nest_model.h"

namespace qknest {

// How far from the page centre the drawing program can move a shape.
inline constexpr double kMoveLimit = 22860.0;

struct SheetGrid {
    double sheetW = 0.0;
    double sheetH = 0.0;
    double gapX = 0.0;
    double gapY = 0.0;
    int perRow = 0;
    int flow = 0;
    bool hasContainer = false;
    double containerW = 0.0;
    double containerH = 0.0;
    double pageCentreX = 0.0;
    double pageCentreY = 0.0;
};

SheetGrid MakeSheetGrid(const NestOptions& options, const NestScan& scan);

// The container's size on each axis where it is above 0, else the sheet's.
double EffectiveSheetW(const SheetGrid& g);
double EffectiveSheetH(const SheetGrid& g);
// Effective size plus gap; 1.0 in place of a pitch that is not a finite
// number above 0.
double PitchX(const SheetGrid& g);
double PitchY(const SheetGrid& g);

// Sheets in one row (in one column when flow is not 0): as many as the
// reachable span holds, at least 1, at most perRow when that is above 0.
int ComputeSheetsPerRun(const SheetGrid& g);
// Rows (columns when flow is not 0) the canvas holds, at least 1.
int SheetsAcrossCanvas(const SheetGrid& g);
// ComputeSheetsPerRun x SheetsAcrossCanvas, saturated to INT_MAX.
int MaxSheets(const SheetGrid& g);
// min(max(sheetCount, 1), MaxSheets): at least 1.
int EffectiveSheetCount(const SheetGrid& g, int sheetCount);

// Whether a sheet whose bottom-left corner is (x, y) stays one sheet's size
// inside the move limit on every side (tolerance 1e-6).
bool SheetReachable(const SheetGrid& g, double x, double y);

// The bottom-left corner of sheet i; the index is not checked (a negative
// one gives a negative row or column).
void SheetBase(const SheetGrid& g, double anchorX, double anchorY, int i, double& x, double& y);

}  // namespace qknest
