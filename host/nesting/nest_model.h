// The nesting tool's job: the options the macro or the nester window set,
// the last selection scan, the last run's placements and counters, and the
// report. One process-wide job (Job()), touched on the UI thread only, apart
// from the run control in NestCounters, which the cancel watchdog shares
// (run_control.h). Lengths in millimetres, angles in degrees, coordinates in
// document coordinates (x right, y up). Rings are closed implicitly.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/portable/geom_types.h"
#include "host/nesting/object_ref.h"

namespace qknest {

using qne::Ring;
using qne::Vertex;

// What the setters store, unchecked; readers make every value safe to use.
struct NestOptions {
    double sheetW = 1000.0;
    double sheetH = 2000.0;
    bool usePage = false;
    double reduce = 0.0;  // per side
    double edgePad = 0.0;
    double minDist = 0.0;
    double tol = 0.05;
    int divide = 0;  // 0 off, 1 colour on own sheets, 2 and 3 colour filling, 4 layer
    int approx = 0;  // 0 auto, 1 high, 2 middle, 3 boxes
    int fixAngle = 0;
    int divideSource = 0;  // 1: outline colour first
    int origin = 0;
    int dir = 0;
    int allowInside = 0;
    int searchBest = 0;
    int count = 1;
    double timer = 0.0;
    int compact = 1;
    int mirror = 0;
    int engineMode = 0;
    int quality = 1;
    int ignoreOpen = 1;
    int container = 0;
    int autoCombine = 0;
    double gapX = 0.0;
    double gapY = 0.0;
    int perRow = 0;  // 0 or negative: as many as fit
    int flow = 0;    // 0 right then down, else down then right
    int borders = 0;
    int groupSheet = 0;
};

// One flattened sub-path as drawn: at least two points, no repeated closing
// point when closed, with its box.
struct OutlineRing : qne::Contour {
    qne::Box box = qne::kZeroBox;  // 0s without points
};

// Copying a part adds a reference to every shape it holds.
struct NestPart {
    std::vector<Ring> nestRings;            // what the engine nests
    std::vector<OutlineRing> displayRings;  // as drawn
    std::vector<ObjectRef> mergedShapes;    // joined by Auto Combine; move with the part
    ObjectRef shape;
    std::wstring groupKey;
    int fillType = -1;  // -1: none read
};

struct PartGroup {
    std::wstring key;
    std::vector<int> members;  // 0-based part indices, ascending
};

struct NestScan {
    std::vector<NestPart> parts;  // index + 1 is the engine's part number
    std::vector<PartGroup> groups;
    ObjectRef application;
    int skipped = 0;  // open, hollow or unreadable shapes left out
    double anchorX = 0.0;  // top-left corner of sheet 0
    double anchorY = 0.0;
    double pageW = 0.0;
    double pageH = 0.0;
    double pageCentreX = 0.0;
    double pageCentreY = 0.0;
    bool hasContainer = false;
    std::vector<Ring> containerRings;
    ObjectRef containerShape;
    ObjectRef document;
    double containerW = 0.0;
    double containerH = 0.0;
    int sheetsSkipped = 0;
    bool collected = false;
};

struct NestPlacement {
    int part = 0;  // counted from 1
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
    int sheet = 0;
    bool placed = false;
    bool mirrored = false;
};

struct NestCounters {
    int sheetCount = 0;
    int unplaced = 0;
    int oversized = 0;
    double lastNestMs = 0.0;
    int cntContainerSet = 0;
    int cntEnginePasses = 0;
    int cntRotated = 0;
    int cntMirrored = 0;
    int cntBorders = 0;
    int cntGroups = 0;
    int cntContainerDup = 0;
    int cntPollIterations = 0;
    int cntCancelPolls = 0;
    int cntAnchorClamped = 0;
    std::atomic<int> progress{0};  // 0..100; the watchdog reads it
    int progressBase = 0;
    int progressSpan = 100;
    std::uint32_t deadline = 0;  // tick count; 0 none
    int wasCancelled = 0;

    // The cancel flag, whether a run is going, the run's serial and the
    // newest watchdog's serial, in one word, so that a watchdog sets the flag
    // only while it is the newest and its own run is going, in one step.
    // Read and written through run_control.h only.
    std::atomic<std::uint64_t> runControl{0};
    // The highest progress the newest watchdog saw, with that watchdog's
    // serial: an older one cannot write it.
    std::atomic<std::uint64_t> watchdogState{0};
};

// Lines ended by CR LF, each starting with a five-character tag and a blank
// ("[ERR] ", "[i  ] ", "[OK ] ", "[!  ] ") or, continuing a line, blanks.
struct NestReport {
    std::wstring text;
};

inline constexpr std::size_t kReportLineCapacity = 1024;  // characters, terminator included

// Appends one line, formatted by the host's formatter and cut at 1023
// characters, then CR LF.
void ReportLine(NestReport& report, const wchar_t* format, ...);

struct NestJob {
    NestOptions options;
    NestScan scan;
    std::vector<NestPlacement> placements;  // one per part sent to the engine
    NestCounters counters;
    NestReport report;
    std::wstring lastDumpPath;
    // The Application of the last scan that got that far, for the
    // developer hot keys; kept apart from the scan, which a failed scan empties.
    ObjectRef hotkeyApplication;
    // The placements were applied to the document: applying them again
    // would turn the moved shapes a second time. Cleared by every run.
    bool applied = false;
    // The last apply was refused yet left shapes changed: the layout is not
    // on the document, and still cannot be applied again.
    bool appliedInPart = false;
    // Shapes the last apply could not move and could not put back either:
    // changed, though not counted as moved.
    int leftChanged = 0;
    // The last apply left the document in millimetres: the program would
    // not put its unit back.
    bool unitLeft = false;
    // Bumped by every selection scan, so that a window holding a result can
    // tell that the parts it was made of were replaced.
    int scanSerial = 0;
};

// The process-wide job, made on first use. It is never destroyed by static
// destruction: at process exit the drawing program's objects it refers to
// may be gone already. FreeJob, run when the library is unloaded while the
// process goes on, releases its references and frees it.
NestJob& Job();
void FreeJob() noexcept;

// ---- copies into caller buffers ------------------------------------------------

// The whole ring or nothing: the number of doubles (two per point) when it
// fits in cap, else minus that number with nothing written; 0 for a null dst.
int CopyRingOut(const Ring& ring, double* dst, int cap) noexcept;

// The text and its terminator when cap exceeds its length (the length is
// returned); else the empty string and minus the length; 0 with nothing
// written for a null dst or cap <= 0.
int CopyTextOut(const std::wstring& text, wchar_t* dst, int cap) noexcept;

}  // namespace qknest
