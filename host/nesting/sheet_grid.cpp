/*
 * Derives sheet counts, reach and corners from a SheetGrid copied once from the options and the
 * scan. Every query starts from the effective size, where the container wins over the sheet. Pitch
 * is that size plus the gap. Span is the room left for corners within kMoveLimit of the page
 * centre once a sheet's size is kept clear on each side. SheetBase uses ComputeSheetsPerRun to
 * split an index into row and column.
 */
#include "host/nesting/sheet_grid.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "engine/portable/cell_lists.h"

namespace qknest {

namespace {

// max(size, 0), with a size that is no number counting as 0.
double Reach(double size) { return size > 0.0 ? size : 0.0; }

double Pitch(double size, double gap) {
    const double p = size + gap;
    // NaN and infinities fail here too. Example: size 0 and gap -5 give -5, which becomes 1.0.
    return p > 0.0 && std::isfinite(p) ? p : 1.0;
}

double SpanX(const SheetGrid& g) {
    const double m = Reach(EffectiveSheetW(g));
    // This equals 2 x kMoveLimit - 2m. Example: w 1000 gives 43720. A sheet over 22860 makes it
    // negative, and Fit then gives 1.
    return (g.pageCentreX + kMoveLimit - m) - (g.pageCentreX - kMoveLimit + m);
}

double SpanY(const SheetGrid& g) {
    const double m = Reach(EffectiveSheetH(g));
    return (g.pageCentreY + kMoveLimit - m) - (g.pageCentreY - kMoveLimit + m);
}

// int(span / pitch) truncated, at least 1: saturated before it is converted.
int Fit(double span, double pitch) { return static_cast<int>(qne::TruncClamp(span / pitch, 1, INT_MAX)); }

}  // namespace

SheetGrid MakeSheetGrid(const NestOptions& o, const NestScan& s) {
    SheetGrid g;
    g.sheetW = o.sheetW;
    g.sheetH = o.sheetH;
    g.gapX = o.gapX;
    g.gapY = o.gapY;
    g.perRow = o.perRow;
    g.flow = o.flow;
    g.hasContainer = s.hasContainer;
    g.containerW = s.containerW;
    g.containerH = s.containerH;
    g.pageCentreX = s.pageCentreX;
    g.pageCentreY = s.pageCentreY;
    return g;
}

// A container size of 0 or NaN falls back to the sheet's size.
double EffectiveSheetW(const SheetGrid& g) { return g.hasContainer && g.containerW > 0.0 ? g.containerW : g.sheetW; }
double EffectiveSheetH(const SheetGrid& g) { return g.hasContainer && g.containerH > 0.0 ? g.containerH : g.sheetH; }
double PitchX(const SheetGrid& g) { return Pitch(EffectiveSheetW(g), g.gapX); }
double PitchY(const SheetGrid& g) { return Pitch(EffectiveSheetH(g), g.gapY); }

int ComputeSheetsPerRun(const SheetGrid& g) {
    // Example: span 43720 and pitch 1010 give 43.28, which becomes 43 sheets; perRow 10 would cut
    // that to 10.
    const int n = g.flow == 0 ? Fit(SpanX(g), PitchX(g)) : Fit(SpanY(g), PitchY(g));
    return g.perRow > 0 && g.perRow < n ? g.perRow : n;
}

int SheetsAcrossCanvas(const SheetGrid& g) {
    return g.flow == 0 ? Fit(SpanY(g), PitchY(g)) : Fit(SpanX(g), PitchX(g));
}

int MaxSheets(const SheetGrid& g) {
    // Example: 43 x 43 = 1849. The 64-bit product keeps INT_MAX x INT_MAX from overflowing.
    const std::int64_t n = static_cast<std::int64_t>(ComputeSheetsPerRun(g)) * SheetsAcrossCanvas(g);
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

int EffectiveSheetCount(const SheetGrid& g, int sheetCount) {
    // A sheetCount of 0 or below counts as 1.
    const int n = sheetCount > 1 ? sheetCount : 1;
    const int m = MaxSheets(g);
    return n < m ? n : m;
}

bool SheetReachable(const SheetGrid& g, double x, double y) {
    const double w = EffectiveSheetW(g);
    const double h = EffectiveSheetH(g);
    const double mw = Reach(w);
    const double mh = Reach(h);
    // Lets a corner that lands on a limit through rounding still count.
    constexpr double eps = 1e-6;
    return x >= g.pageCentreX - kMoveLimit + mw - eps && x + w <= g.pageCentreX + kMoveLimit - mw + eps &&
           y >= g.pageCentreY - kMoveLimit + mh - eps && y + h <= g.pageCentreY + kMoveLimit - mh + eps;
}

void SheetBase(const SheetGrid& g, double anchorX, double anchorY, int i, double& x, double& y) {
    // k is at least 1, so the division is safe.
    const int k = ComputeSheetsPerRun(g);
    const int q = i / k;
    const int r = i % k;
    const int row = g.flow == 0 ? q : r;
    const int column = g.flow == 0 ? r : q;
    const double px = PitchX(g);
    const double py = PitchY(g);
    x = anchorX + column * px;
    // Example: k 4, i 6, flow 0 give row 1 and column 2. Sheet 0's bottom is anchorY - H when the
    // pitch is valid, and each row steps down by one more pitch.
    y = anchorY - py + g.gapY - row * py;
}

}  // namespace qknest
