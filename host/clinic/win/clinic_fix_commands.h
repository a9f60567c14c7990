// Path Clinic's two command sets that the panel reaches by control id and
// the macro has no export for: shared-line cutting (find and mark the
// straight stretches that shapes of one outline style draw twice, then cut
// them once) and the duplicate cleaner (select identical copies and lines
// lying on other lines, then delete them). Each runs in the frame of
// clinic_session.h, returns a count or -1 (PCH_CANNOT_RUN) and leaves its
// outcome in the last message. Between a Find and its Apply or Delete the
// plans remember the document itself (compared as an object, so another
// document of the same name is another document) and the shapes by
// StaticID.
// UI thread only; a fault may leave as an exception (the panel's guard
// takes it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/clinic/clinic_scan.h"
#include "host/clinic/shared_lines.h"
#include "host/framework/win/bridge.h"

namespace qkclinic {

using qkfw::DispatchRef;

inline constexpr const wchar_t* kFindSharedLinesGroup = L"Path Clinic - Find shared lines";
inline constexpr const wchar_t* kCutSharedLinesGroup = L"Path Clinic - Common line cutting";
inline constexpr const wchar_t* kClearSharedMarksGroup = L"Path Clinic - Clear shared-line marks";
inline constexpr const wchar_t* kFindDuplicatesGroup = L"Path Clinic - Find duplicates";
inline constexpr const wchar_t* kDeleteDuplicatesGroup = L"Path Clinic - Delete duplicates";

// ---- shared lines -------------------------------------------------------------

int FindSharedLines(IDispatch* app, int options, double tol, double minLength);
int ApplySharedLines(IDispatch* app);
int CancelSharedLines(IDispatch* app);
int CutSharedLinesNow(IDispatch* app, int options);

// A shape as Find read it, to be checked again before anything relies on it.
struct RememberedCurve {
    std::int32_t staticId = 0;
    bool needsConversion = false;  // a rectangle or polygon, read through a converted copy
    std::vector<CurveInfoRecord> records;
};

struct SharedLinePlan {
    RememberedCurve shape;
    // The stretches to cut, one per coinciding edge, each with the index of
    // its keeper in SharedLinePendingState::keepers.
    std::vector<LineCut> cuts;
};

struct SharedLinePendingState {
    std::vector<SharedLinePlan> plans;
    std::vector<RememberedCurve> keepers;  // the shapes whose edges draw the cut stretches on
    DispatchRef document;                  // in which Find ran
    double sharedLength = 0.0;
    void Clear();
};
extern SharedLinePendingState SharedLinePending;

// 32-bit hash of the outline's width, type and colour and, withFill, of the
// fill's type and uniform colour; a shape without an outline hashes none.
// Nothing when the program refused one of them: a value read as 0 would
// give the shape another style.
std::optional<std::int32_t> OutlineStyleKey(IDispatch* shape, bool withFill);

// What reading a shape's curve came to.
enum class CurveRead {
    Read,     // records holds the whole curve
    Skipped,  // not a rectangle, curve or polygon, or one with effects: takes no part
    Refused,  // the program would not give what tells or holds it: not read
};

// The whole curve of a rectangle, curve or polygon without effects;
// rectangles and polygons through a converted copy.
CurveRead ReadShapeCurve(IDispatch* shape, std::vector<CurveInfoRecord>& records, bool& isCurve);

// One held reference per id (null where none was found), from the layers
// of the document's active page and, at any depth, their groups; the first
// shape met with an id wins. Nothing when, before every id was found, the
// program would not list the layers or a collection's shapes, or give a
// shape's StaticID or members: a shape not met might still be there.
std::optional<std::vector<DispatchRef>> FindShapesByStaticId(IDispatch* doc, const std::vector<std::int32_t>& ids);

// The active document when something is pending for it: null, with the
// message set, when there is none, nothing is pending (nothingMessage),
// another document than pendingDocument is active, or the program will not
// say which is.
DispatchRef OpenPendingDocument(IDispatch* app, bool nothingPending, const wchar_t* nothingMessage,
                                const DispatchRef& pendingDocument);

// The shape's StaticID; 0 when it cannot be read.
std::int32_t ReadStaticId(IDispatch* shape);

// ---- the duplicate cleaner ----------------------------------------------------

int FindDuplicatesToClean(IDispatch* app, int dupObjects, int dupLines, int options, double tol);
int DeleteFoundDuplicates(IDispatch* app);
int CancelDuplicateCleaner(IDispatch* app);

struct CleanerShape {
    std::int32_t staticId = 0;
    std::uint64_t fingerprint = 0;  // of the shape as read, style included
};

struct CleanerEntry {
    CleanerShape shape;
    std::vector<int> originals;  // indices into CleanerPendingState::originals
};

struct CleanerPendingState {
    DispatchRef document;  // in which Find ran
    std::vector<CleanerEntry> entries;      // in scan order
    std::vector<CleanerShape> originals;    // the shapes that still draw what goes
    void Clear();
};
extern CleanerPendingState CleanerPending;

}  // namespace qkclinic
