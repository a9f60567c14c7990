// The QKH_* exports that store options and read the job back. None of them
// talks to the drawing program; a fault inside becomes the failure result.
#include "host/nesting/nesting_exports.h"

#include <cstddef>

#include "engine/portable/guarded.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nester_fields.h"
#include "host/nesting/run_control.h"
#include "host/nesting/sheet_grid.h"

using qne::Guarded;
using qknest::Job;
using qknest::NestJob;
using qknest::NestOptions;

namespace {

// A negative or past-the-end index is false, so indices passed straight from C callers need no
// checks of their own.
template <class T>
bool InRange(const std::vector<T>& v, int i) {
    return i >= 0 && static_cast<std::size_t>(i) < v.size();
}

// Null for a bad index, which each getter turns into its own failure value.
template <class T>
const T* At(const std::vector<T>& v, int i) {
    return InRange(v, i) ? &v[static_cast<std::size_t>(i)] : nullptr;
}

// Reading the part calls Job(), so the job may be created here.
const qknest::NestPart* Part(int part) { return At(Job().scan.parts, part); }

// Null when either the part index or the ring index is out of range.
const qknest::OutlineRing* DisplayRing(int part, int ring) {
    const qknest::NestPart* p = Part(part);
    return p ? At(p->displayRings, ring) : nullptr;
}

// Rebuilt from the current options and scan on every call, so the pitch and sheet getters follow
// options set after the last run too.
qknest::SheetGrid CurrentGrid() {
    const NestJob& j = Job();
    return qknest::MakeSheetGrid(j.options, j.scan);
}

int Count(std::size_t n) { return static_cast<int>(n); }

// Setters and getters: the job is made on first use, which may fail.
template <class Fn>
void Set(Fn&& fn) {
    // If making the job or running fn faults, Guarded swallows it and nothing is stored.
    Guarded([&] { fn(Job().options); });
}

template <class Fn>
double Real(Fn&& fn) {
    // Gives 0.0 on failure, which a caller cannot tell from a stored 0.
    return Guarded(0.0, [&]() -> double { return fn(Job()); });
}

template <class Fn>
int Whole(int failValue, Fn&& fn) {
    // Each getter picks its own failValue: 0 for counters, 1 for sheet counts, and QKH_BAD_INDEX
    // or QKH_NOTHING for indexed reads.
    return Guarded(failValue, [&]() -> int { return fn(Job()); });
}

}  // namespace

extern "C" {

// Stored as given. RunNest later subtracts reduce from each side, so a 1000 x 2000 sheet with
// reduce 10 nests on 980 x 1980.
void QKH_SetSheet(double sheetW, double sheetH, double reduce) {
    Set([&](NestOptions& o) {
        o.sheetW = sheetW;
        o.sheetH = sheetH;
        o.reduce = reduce;
    });
}

// Any nonzero value turns it on. RunNest then replaces the sheet size with the page size when the
// scan found no container.
void QKH_SetUsePage(int usePage) {
    Set([&](NestOptions& o) { o.usePage = usePage != 0; });
}

void QKH_SetClearance(double edgePad, double minDist, double tol) {
    Set([&](NestOptions& o) {
        o.edgePad = edgePad;
        o.minDist = minDist;
        o.tol = tol;
    });
}

// Stored unchecked. For example, divide 1 or 4 makes RunEngineJob run every group after the first
// in mode 2 instead of 1.
void QKH_SetModes(int divide, int approx, int fixAngle, int origin, int dir) {
    Set([&](NestOptions& o) {
        o.divide = divide;
        o.approx = approx;
        o.fixAngle = fixAngle;
        o.origin = origin;
        o.dir = dir;
    });
}

// Normalised to 0 or 1, unlike the other int options.
void QKH_SetDivideSource(int outlineFirst) {
    Set([&](NestOptions& o) { o.divideSource = outlineFirst != 0 ? 1 : 0; });
}

void QKH_SetSearch(int allowInside, int searchBest, double timer, int count) {
    Set([&](NestOptions& o) {
        o.allowInside = allowInside;
        o.searchBest = searchBest;
        // A macro's time and count read as the window's fields do.
        qknest::ApplySearchReadRules(searchBest != 0, timer, count);
        o.timer = timer;
        o.count = count;
    });
}

// A quality above 0 makes RunNest run a fast quality-0 pass first and keep it if the quality pass
// is not better.
void QKH_SetEngine(int compact, int mirror, int engineMode, int quality) {
    Set([&](NestOptions& o) {
        o.compact = compact;
        o.mirror = mirror;
        o.engineMode = engineMode;
        o.quality = quality;
    });
}

// container narrows the oversize limit to the container's size only when the scan measured a
// container.
void QKH_SetFlags(int ignoreOpen, int container) {
    Set([&](NestOptions& o) {
        o.ignoreOpen = ignoreOpen;
        o.container = container;
    });
}

void QKH_SetLayout(double gapX, double gapY, int perRow, int flow, int borders, int groupSheet) {
    Set([&](NestOptions& o) {
        o.gapX = gapX;
        o.gapY = gapY;
        o.perRow = perRow;
        o.flow = flow;
        o.borders = borders;
        o.groupSheet = groupSheet;
    });
}

// The anchor is sheet 0's top-left corner. RunNest may move it, for page mode or to keep the
// sheets on the canvas.
double QKH_AnchorX() { return Real([](const NestJob& j) { return j.scan.anchorX; }); }
double QKH_AnchorY() { return Real([](const NestJob& j) { return j.scan.anchorY; }); }
double QKH_PageW() { return Real([](const NestJob& j) { return j.scan.pageW; }); }
double QKH_PageH() { return Real([](const NestJob& j) { return j.scan.pageH; }); }
// Reads the option, which RunNest overwrites with the page width in page mode, so it shows the
// sheet actually used.
double QKH_SheetUsedW() { return Real([](const NestJob& j) { return j.options.sheetW; }); }
double QKH_SheetUsedH() { return Real([](const NestJob& j) { return j.options.sheetH; }); }
// Pitches come from the grid as the options stand now.
double QKH_SheetPitchX() { return Real([](const NestJob&) { return qknest::PitchX(CurrentGrid()); }); }
double QKH_SheetPitchY() { return Real([](const NestJob&) { return qknest::PitchY(CurrentGrid()); }); }
double QKH_LastNestMs() { return Real([](const NestJob& j) { return j.counters.lastNestMs; }); }

int QKH_HasContainer() { return Whole(0, [](const NestJob& j) { return j.scan.hasContainer ? 1 : 0; }); }
int QKH_PartCount() { return Whole(0, [](const NestJob& j) { return Count(j.scan.parts.size()); }); }
int QKH_GroupCount() { return Whole(0, [](const NestJob& j) { return Count(j.scan.groups.size()); }); }
int QKH_PlacementCount() { return Whole(0, [](const NestJob& j) { return Count(j.placements.size()); }); }
int QKH_ContainerRingCount() { return Whole(0, [](const NestJob& j) { return Count(j.scan.containerRings.size()); }); }
// The scan's count of open, hollow or unreadable shapes left out.
int QKH_OpenSkipped() { return Whole(0, [](const NestJob& j) { return j.scan.skipped; }); }
int QKH_SheetsSkipped() { return Whole(0, [](const NestJob& j) { return j.scan.sheetsSkipped; }); }
int QKH_SheetCount() { return Whole(0, [](const NestJob& j) { return j.counters.sheetCount; }); }
// Also counts parts that a stop kept from ever reaching the engine.
int QKH_Unplaced() { return Whole(0, [](const NestJob& j) { return j.counters.unplaced; }); }
int QKH_Oversized() { return Whole(0, [](const NestJob& j) { return j.counters.oversized; }); }
int QKH_WasCancelled() { return Whole(0, [](const NestJob& j) { return j.counters.wasCancelled; }); }
// progress is an atomic because the cancel watchdog shares the counters while the run's poll loop
// writes them.
int QKH_Progress() { return Whole(0, [](const NestJob& j) { return j.counters.progress.load(); }); }
int QKH_MaxProgressSeen() { return Whole(0, [](const NestJob& j) { return qknest::MaxProgressSeen(j.counters); }); }
int QKH_CntContainerSet() { return Whole(0, [](const NestJob& j) { return j.counters.cntContainerSet; }); }
int QKH_CntEnginePasses() { return Whole(0, [](const NestJob& j) { return j.counters.cntEnginePasses; }); }
int QKH_CntRotated() { return Whole(0, [](const NestJob& j) { return j.counters.cntRotated; }); }
int QKH_CntMirrored() { return Whole(0, [](const NestJob& j) { return j.counters.cntMirrored; }); }
int QKH_CntBorders() { return Whole(0, [](const NestJob& j) { return j.counters.cntBorders; }); }
int QKH_CntGroups() { return Whole(0, [](const NestJob& j) { return j.counters.cntGroups; }); }
int QKH_CntContainerDup() { return Whole(0, [](const NestJob& j) { return j.counters.cntContainerDup; }); }
int QKH_CntPollIterations() { return Whole(0, [](const NestJob& j) { return j.counters.cntPollIterations; }); }
int QKH_CntCancelPolls() { return Whole(0, [](const NestJob& j) { return j.counters.cntCancelPolls; }); }
int QKH_CntAnchorClamped() { return Whole(0, [](const NestJob& j) { return j.counters.cntAnchorClamped; }); }

// These sheet getters fail as 1 rather than 0.
int QKH_SheetsPerRun() { return Whole(1, [](const NestJob&) { return qknest::ComputeSheetsPerRun(CurrentGrid()); }); }
int QKH_MaxSheets() { return Whole(1, [](const NestJob&) { return qknest::MaxSheets(CurrentGrid()); }); }
// Combines the current grid with the last run's sheet count.
int QKH_EffectiveSheetCount() {
    return Whole(1, [](const NestJob& j) { return qknest::EffectiveSheetCount(CurrentGrid(), j.counters.sheetCount); });
}

// Null outputs are skipped. On a fault nothing is written, so callers should preset x and y.
void QKH_SheetBase(int i, double* x, double* y) {
    Guarded([&] {
        const NestJob& j = Job();
        double bx = 0.0;
        double by = 0.0;
        qknest::SheetBase(CurrentGrid(), j.scan.anchorX, j.scan.anchorY, i, bx, by);
        if (x) *x = bx;
        if (y) *y = by;
    });
}

// QKH_BAD_INDEX for an unknown part, so it differs from a real part with zero rings.
int QKH_RingCount(int part) {
    return Whole(QKH_BAD_INDEX, [&](const NestJob&) -> int {
        const qknest::NestPart* p = Part(part);
        return p ? Count(p->nestRings.size()) : QKH_BAD_INDEX;
    });
}

int QKH_RingPointCount(int part, int ring) {
    return Whole(QKH_BAD_INDEX, [&](const NestJob&) -> int {
        const qknest::NestPart* p = Part(part);
        const qknest::Ring* r = p ? At(p->nestRings, ring) : nullptr;
        return r ? Count(r->size()) : QKH_BAD_INDEX;
    });
}

int QKH_ContainerRingPointCount(int ring) {
    return Whole(QKH_BAD_INDEX, [&](const NestJob& j) -> int {
        const qknest::Ring* r = At(j.scan.containerRings, ring);
        return r ? Count(r->size()) : QKH_BAD_INDEX;
    });
}

int QKH_GroupSize(int group) {
    return Whole(QKH_BAD_INDEX, [&](const NestJob& j) -> int {
        const qknest::PartGroup* g = At(j.scan.groups, group);
        return g ? Count(g->members.size()) : QKH_BAD_INDEX;
    });
}

// Members are 0-based part indices in ascending order.
int QKH_GroupPart(int group, int k) {
    return Whole(QKH_BAD_INDEX, [&](const NestJob& j) -> int {
        const qknest::PartGroup* g = At(j.scan.groups, group);
        const int* m = g ? At(g->members, k) : nullptr;
        return m ? *m : QKH_BAD_INDEX;
    });
}

// All or nothing: a 4-point ring needs cap 8. With cap 6 it returns -8 and writes nothing, so the
// caller can size a buffer and call again.
int QKH_GetRing(int part, int ring, double* dst, int cap) {
    return Whole(QKH_NOTHING, [&](const NestJob&) -> int {
        const qknest::NestPart* p = Part(part);
        const qknest::Ring* r = p ? At(p->nestRings, ring) : nullptr;
        return r ? qknest::CopyRingOut(*r, dst, cap) : QKH_NOTHING;
    });
}

int QKH_GetContainerRing(int ring, double* dst, int cap) {
    return Whole(QKH_NOTHING, [&](const NestJob& j) -> int {
        const qknest::Ring* r = At(j.scan.containerRings, ring);
        return r ? qknest::CopyRingOut(*r, dst, cap) : QKH_NOTHING;
    });
}

// cap must exceed the length: a 10-character report needs cap 11. With cap 10 the caller gets an
// empty string and -10.
int QKH_GetReport(wchar_t* dst, int cap) {
    return Whole(QKH_NOTHING, [&](const NestJob& j) -> int { return qknest::CopyTextOut(j.report.text, dst, cap); });
}

int QKH_LastDumpPath(wchar_t* dst, int cap) {
    return Whole(QKH_NOTHING, [&](const NestJob& j) -> int { return qknest::CopyTextOut(j.lastDumpPath, dst, cap); });
}

// Unlike the other text getters, an unknown part still clears dst, so the caller never reads a
// stale string.
int QKH_PartGroupKey(int part, wchar_t* dst, int cap) {
    return Whole(QKH_NOTHING, [&](const NestJob&) -> int {
        const qknest::NestPart* p = Part(part);
        if (p) return qknest::CopyTextOut(p->groupKey, dst, cap);
        if (dst && cap > 0) dst[0] = L'\0';
        return QKH_NOTHING;
    });
}

// Returns 1 when the record exists and fills the non-null outputs. part stays 1-based as the
// engine gave it. A bad index returns 0 and leaves every output untouched.
int QKH_GetPlacement(int i, int* part, double* x, double* y, double* angle, int* sheet, int* placed,
                     int* mirrored) {
    return Whole(0, [&](const NestJob& j) -> int {
        const qknest::NestPlacement* p = At(j.placements, i);
        if (!p) return 0;
        if (part) *part = p->part;
        if (x) *x = p->x;
        if (y) *y = p->y;
        if (angle) *angle = p->angle;
        if (sheet) *sheet = p->sheet;
        if (placed) *placed = p->placed ? 1 : 0;
        if (mirrored) *mirrored = p->mirrored ? 1 : 0;
        return 1;
    });
}

// Takes the job as non-const because RequestCancel writes the shared run control; PollRun picks
// the request up on its next poll.
int QKH_Cancel() { return Whole(0, [](NestJob& j) { return qknest::RequestCancel(j.counters); }); }

}  // extern "C"

namespace qknest {

// An unknown part gives 0 here, not QKH_BAD_INDEX as in QKH_RingCount.
int PartDisplayRingCount(int part) {
    return Whole(0, [&](const NestJob&) -> int {
        const NestPart* p = Part(part);
        return p ? Count(p->displayRings.size()) : 0;
    });
}

int PartDisplayRingPointCount(int part, int ring) {
    return Whole(QKH_BAD_INDEX, [&](const NestJob&) -> int {
        const OutlineRing* r = DisplayRing(part, ring);
        return r ? Count(r->xy.size()) : QKH_BAD_INDEX;
    });
}

int GetPartDisplayRing(int part, int ring, double* dst, int cap) {
    return Whole(QKH_NOTHING, [&](const NestJob&) -> int {
        const OutlineRing* r = DisplayRing(part, ring);
        return r ? CopyRingOut(r->xy, dst, cap) : QKH_NOTHING;
    });
}

// Gives 0 both for an open ring and for a bad index.
int PartDisplayRingClosed(int part, int ring) {
    return Whole(0, [&](const NestJob&) -> int {
        const OutlineRing* r = DisplayRing(part, ring);
        return r && r->closed ? 1 : 0;
    });
}

void SetAutoCombine(int autoCombine) {
    Set([&](NestOptions& o) { o.autoCombine = autoCombine; });
}

// A window compares this with the serial it saw to tell whether its parts were replaced by a newer
// scan.
int ScanSerial() {
    return Whole(0, [](const NestJob& job) -> int { return job.scanSerial; });
}

// Shapes the last apply changed but could neither move nor put back.
int ShapesLeftChanged() {
    return Whole(0, [](const NestJob& job) -> int { return job.leftChanged; });
}

int UnitLeftSwitched() {
    return Whole(0, [](const NestJob& job) -> int { return job.unitLeft ? 1 : 0; });
}

}  // namespace qknest
