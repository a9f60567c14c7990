// The nester window's options as the settings file keeps them. Lengths are
// millimetres whatever unit the window shows them in. Platform-free.
#pragma once

#include <climits>

namespace qknest {

struct NesterSettings {
    double sheetW = 1000.0;
    double sheetH = 2000.0;
    bool usePage = false;
    double edgePad = 0.0;
    double minDist = 5.0;
    double tolerance = 0.05;
    bool mirror = false;
    bool ignoreOpen = true;
    bool searchBest = false;
    bool autoCombine = false;  // no control in the window
    int divide = 0;            // grouping combo index
    int approx = 0;            // outline accuracy combo index
    int fixAngle = 0;          // the tool's rotation code 0..4
    int originUi = 2;          // start corner combo: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
    int dir = 0;               // fill direction: 0 X, 1 Y
    int perRow = 0;            // sheets per row, 0 automatic
    double gapX = 100.0;
    double gapY = 100.0;
    int flow = 0;              // sheet order: 0 right then down, 1 down then right
    bool borders = true;
    bool container = false;
    bool groupSheet = false;
    int units = 0;             // display unit: 0 mm, 1 cm, 2 m, 3 in
    bool divline = false;      // colour groups by outline colour
    int winW = 0;              // client size in unscaled pixels, 0 none
    int winH = 0;
    int winX = INT_MIN;        // window corner in screen pixels, INT_MIN none
    int winY = INT_MIN;
    int quality = 1;           // 0 Fast, 1 Balanced
    int core = 0;              // kept as read, written back
    bool inside = false;       // nest inside holes; no control in the window
    double timer = 3.0;        // search seconds
    int count = 4;             // attempts
};

}  // namespace qknest
