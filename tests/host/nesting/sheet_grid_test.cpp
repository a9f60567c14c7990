// The sheet grid: sheets per row and rows on the canvas, the per-row cap,
// sheets wider than the canvas, a container without a width, the column
// order, and options no one should give (pitches next to nothing, sizes of
// 1e300, no number at all) that must still give counts of at least 1.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/sheet_grid.h"

namespace {

using qknest::SheetGrid;

SheetGrid Grid(double w, double h, double gapX = 0, double gapY = 0, int perRow = 0, int flow = 0) {
    SheetGrid g;
    g.sheetW = w;
    g.sheetH = h;
    g.gapX = gapX;
    g.gapY = gapY;
    g.perRow = perRow;
    g.flow = flow;
    return g;
}

SheetGrid Container(SheetGrid g, double cw, double ch) {
    g.hasContainer = true;
    g.containerW = cw;
    g.containerH = ch;
    return g;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(SheetGrid, CountsAndPitches) {
    struct Row {
        const char* name;
        SheetGrid g;
        double pitchX, pitchY;
        int perRun, across, maxSheets;
    };
    const Row rows[] = {
        // span 45720 - 2000 = 43720 across, / 1100 = 39.7; 45720 - 4000 = 41720 down, / 2000 = 20.9.
        {"1000 x 2000, gap 100", Grid(1000, 2000, 100), 1100, 2000, 39, 20, 780},
        {"per row 3", Grid(1000, 2000, 100, 0, 3), 1100, 2000, 3, 20, 60},
        {"per row above the fit", Grid(1000, 2000, 100, 0, 50), 1100, 2000, 39, 20, 780},
        {"per row negative", Grid(1000, 2000, 100, 0, -4), 1100, 2000, 39, 20, 780},
        {"columns first", Grid(1000, 2000, 100, 0, 0, 1), 1100, 2000, 20, 39, 780},
        // A negative span still holds one sheet.
        {"wider than the move limit", Grid(23000, 100), 23000, 100, 1, 455, 455},
        {"container without a width", Container(Grid(1000, 2000), 0, 500), 1000, 500, 43, 89, 3827},
        {"container both ways", Container(Grid(1000, 2000), 300, 400), 300, 400, 150, 112, 16800},
        // Pitches of 0 or below become 1.
        {"gap cancels the sheet", Grid(1000, 2000, -1000, -2500), 1.0, 1.0, 43720, 41720, 1823998400},
        // Saturated before the conversion and in the product.
        {"pitch next to nothing", Grid(1e-300, 1e-300), 1e-300, 1e-300, INT_MAX, INT_MAX, INT_MAX},
        {"sheets of 1e300", Grid(1e300, 1e300), 1e300, 1e300, 1, 1, 1},
        {"no number", Grid(kNaN, kNaN, kNaN, 0), 1.0, 1.0, 45720, 45720, 2090318400},
        {"infinite sheets", Grid(kInf, -kInf), 1.0, 1.0, 1, 45720, 45720},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(qknest::PitchX(r.g), r.pitchX) << r.name;
        EXPECT_EQ(qknest::PitchY(r.g), r.pitchY) << r.name;
        EXPECT_EQ(qknest::ComputeSheetsPerRun(r.g), r.perRun) << r.name;
        EXPECT_EQ(qknest::SheetsAcrossCanvas(r.g), r.across) << r.name;
        EXPECT_EQ(qknest::MaxSheets(r.g), r.maxSheets) << r.name;
        for (int used : {INT_MIN, -5, 0, 1, 7, INT_MAX}) {
            const int n = qknest::EffectiveSheetCount(r.g, used);
            EXPECT_GE(n, 1) << r.name << " used " << used;
            EXPECT_EQ(n, std::min(std::max(used, 1), r.maxSheets)) << r.name << " used " << used;
        }
    }
}

TEST(SheetGrid, SheetBasesRunRightThenDownOrDownThenRight) {
    struct Row {
        const char* name;
        SheetGrid g;
        int i;
        double x, y;  // from an anchor at (100, 50)
    };
    const Row rows[] = {
        {"sheet 0 hangs from the anchor", Grid(1000, 2000, 100, 10), 0, 100, 50 - 2000},
        {"rows: next one right", Grid(1000, 2000, 100, 10, 3), 1, 1200, 50 - 2000},
        {"rows: fourth starts row 1", Grid(1000, 2000, 100, 10, 3), 3, 100, 50 - 2000 - 2010},
        // Three sheets per column: sheet 4 is in column 1, row 1.
        {"columns: sheet 4", Grid(1000, 2000, 100, 10, 3, 1), 4, 1200, 50 - 2000 - 2010},
        {"negative index", Grid(1000, 2000, 100, 10, 3), -4, 100 - 1100, 50 - 2000 + 2010},
    };
    for (const Row& r : rows) {
        double x = 0, y = 0;
        qknest::SheetBase(r.g, 100, 50, r.i, x, y);
        EXPECT_EQ(x, r.x) << r.name;
        EXPECT_EQ(y, r.y) << r.name;
    }
}

TEST(SheetGrid, ReachableKeepsOneSheetInsideTheMoveLimit) {
    SheetGrid g = Grid(1000, 2000);
    g.pageCentreX = 100;
    g.pageCentreY = -50;
    struct Row {
        double x, y;
        bool reachable;
    };
    // x from 100 - 22860 + 1000 to 100 + 22860 - 1000 - 1000; y likewise with 2000.
    const Row rows[] = {
        {-21760, -20910, true},        {-21760 - 2e-6, -20910, false}, {20960, 18810, true},
        {20960 + 2e-6, 18810, false},  {0, 18810 + 2e-6, false},       {0, -20910 - 2e-6, false},
        {-21760 - 5e-7, -20910, true}, {kNaN, 0, false},
    };
    for (const Row& r : rows) EXPECT_EQ(qknest::SheetReachable(g, r.x, r.y), r.reachable) << r.x << "," << r.y;
    // A sheet wider than the limit allows is never reachable.
    EXPECT_FALSE(qknest::SheetReachable(Grid(23000, 100), 0, 0));
}

// The exports build the grid from the options and the scan.
TEST(SheetGrid, ExportsUseTheCurrentOptionsAndScan) {
    qknest::FreeJob();
    QKH_SetSheet(1000, 2000, 0);
    QKH_SetLayout(100, 0, 0, 0, 0, 0);
    EXPECT_EQ(QKH_SheetsPerRun(), 39);
    EXPECT_EQ(QKH_MaxSheets(), 780);
    EXPECT_EQ(QKH_SheetPitchX(), 1100.0);
    qknest::Job().scan.anchorX = 10;
    qknest::Job().scan.anchorY = 20;
    qknest::Job().counters.sheetCount = 1000;
    EXPECT_EQ(QKH_EffectiveSheetCount(), 780);
    double x = 0, y = 0;
    QKH_SheetBase(40, &x, nullptr);
    QKH_SheetBase(40, nullptr, &y);
    EXPECT_EQ(x, 10 + 1100);
    EXPECT_EQ(y, 20 - 2000 - 2000);
    qknest::FreeJob();
}

}  // namespace
