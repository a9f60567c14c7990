// Where the apply step puts things: the sheets of the grid it can reach, and
// for every placed record the part, whether it is mirrored and turned, and
// the document position of its box corner. Platform-free; the automation
// calls that carry the plan out are in win/nest_apply_win.cpp.
#pragma once

#include <vector>

#include "host/nesting/nest_model.h"
#include "host/nesting/sheet_grid.h"

namespace qknest {

// Angles this close to 0 are no turn.
inline constexpr double kAngleEpsilon = 1e-4;

struct ApplyMove {
    int part = 0;  // 0-based index into the scan's parts
    int sheet = 0;
    bool mirrored = false;
    bool rotate = false;
    double angle = 0.0;
    double left = 0.0;  // LeftX, then BottomY, after mirroring and turning
    double bottom = 0.0;
};

struct ApplyPlan {
    SheetGrid grid;
    int sheets = 1;                // n: the sheets of the grid the step uses
    int skipped = 0;               // sheets beyond the grid's capacity or out of reach
    int unreachable = 0;           // of those, sheets out of reach
    std::vector<char> usable;      // per sheet 0 .. n - 1
    std::vector<Vertex> bases;     // bottom-left corner per sheet
    std::vector<ApplyMove> moves;  // placement order
};

// Results of QKH_ApplyToDocument besides the number of shapes moved; the
// report says why.
enum ApplyResult : int {
    kApplyNothingComputed = -1,  // no finished scan or run, or this layout applied already
    kApplyNoDocument = -2,       // the scan kept no document or Application, or it is closed
    kApplyNoMillimetre = -3,
    kApplyAllRefused = -4,  // the program refused to move every shape; 0 is kept for busy
    kApplyUnitNotSwitched = -5,  // the document's unit unreadable or its switch to millimetres refused
    // The program refused to move every shape, and to put some back: they
    // are left changed (one undo takes them back); applying this layout
    // again gives it too.
    kApplyRefusedShapesChanged = -6,
    kApplyDocumentNotAnswering = -7,  // the program would not say whether the scanned document is open
    kApplyNotActivated = -8,          // the program would not make the scanned document the active one
};

// The plan of the job's last run on its last scan.
ApplyPlan PlanApply(const NestJob& job);

}  // namespace qknest
