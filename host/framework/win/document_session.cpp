#include "host/framework/win/document_session.h"

#include <cmath>
#include <optional>

namespace qkfw {

namespace {

constexpr int kLastUnitCode = 20;
constexpr double kInch = 25.4;  // millimetres
constexpr double kUnitTolerance = 1e-9;

// Kept for the process once found; millimetre -1 until then.
UnitMap g_unitMap;

// ConvertUnits(1, from, to) gives what an inch is in millimetres.
bool IsInch(IDispatch* app, int from, int to, double& there) {
    return InvokeConvertUnits(app, 1.0, from, to, there) && std::fabs(there - kInch) < kUnitTolerance;
}

}  // namespace

bool FindMillimetreUnit(IDispatch* app, UnitMap& map) {
    if (!app) return false;
    // One conversion shows the kept codes still hold for this program.
    double there = 0.0;
    if (g_unitMap.millimetre >= 0 && IsInch(app, g_unitMap.inch, g_unitMap.millimetre, there)) {
        map = g_unitMap;
        return true;
    }
    g_unitMap = UnitMap();
    for (int a = 0; a <= kLastUnitCode; ++a)
        for (int b = 0; b <= kLastUnitCode; ++b) {
            if (a == b) continue;
            double back = 0.0;
            if (!IsInch(app, a, b, there)) continue;
            if (!InvokeConvertUnits(app, kInch, b, a, back) || !(std::fabs(back - 1.0) < kUnitTolerance)) continue;
            g_unitMap = {a, b, there};
            map = g_unitMap;
            return true;
        }
    return false;
}

int MillimetreUnit(IDispatch* app) {
    UnitMap map;
    return FindMillimetreUnit(app, map) ? map.millimetre : -1;
}

namespace {

// A document's place among the open ones; nothing when it will not say.
std::optional<int> DocumentIndex(IDispatch* doc) {
    int index = 0;
    if (!doc || !GetPropertyLong(doc, L"Index", index) || index < 1) return std::nullopt;
    return index;
}

// A closed document's object refuses every member; one that still gives
// its Name is open, whatever it says of its place.
bool AnswersName(IDispatch* doc) { return doc && TryGetPropertyString(doc, L"Name"); }

}  // namespace

DocumentMatch MatchKeptDocument(IDispatch* open, IDispatch* kept) {
    if (!kept) return DocumentMatch::Other;
    const std::optional<int> io = DocumentIndex(open);
    const std::optional<int> ik = io ? DocumentIndex(kept) : std::nullopt;
    if (io && ik) return io == ik ? DocumentMatch::Same : DocumentMatch::Other;
    // A place refused: only the object itself, or a kept one gone, still tells.
    if (open && open == kept) return DocumentMatch::Same;
    return AnswersName(kept) ? DocumentMatch::NotAnswering : DocumentMatch::Other;
}

DocumentPresence FindKeptDocument(IDispatch* app, IDispatch* doc) {
    if (!doc) return DocumentPresence::Closed;
    const DispatchRef documents = GetPropertyObject(app, L"Documents");
    const std::optional<int> n = TryGetCount(documents.get());
    if (!n) return DocumentPresence::NotAnswering;
    // The kept one is asked its place after each open one that gives its
    // own, the order the program has always been asked in.
    std::optional<int> kept;
    int answered = 0;
    for (int i = 1; i <= *n; ++i) {
        const std::optional<int> index = DocumentIndex(InvokeWithIndex(documents.get(), L"Item", i).get());
        if (!index) continue;
        ++answered;
        kept = DocumentIndex(doc);
        if (index == kept) return DocumentPresence::Open;
    }
    if (answered == 0 && *n > 0) kept = DocumentIndex(doc);
    // Closed when every open one gave its place and none is the kept one's,
    // or when the kept one refuses its place and its Name as well.
    const bool told = kept ? answered == *n : *n == 0 || !AnswersName(doc);
    return told ? DocumentPresence::Closed : DocumentPresence::NotAnswering;
}

// ---- the edit -----------------------------------------------------------------

DocumentSession::DocumentSession(IDispatch* app, IDispatch* doc, const EditRules& rules)
    : app_(app), doc_(doc), rules_(rules) {}

bool DocumentSession::SaveUnit() {
    unitRead_ = true;
    int unit = -1;
    const bool read = doc_ && GetPropertyLong(doc_, L"Unit", unit);
    savedUnit_ = read ? unit : -1;
    return read;
}

UnitSwitch DocumentSession::SwitchUnit(int millimetre) {
    if (millimetre < 0) return UnitSwitch::NoMillimetre;
    if (!unitRead_) SaveUnit();
    if (savedUnit_ < 0) return UnitSwitch::UnitUnreadable;
    unitSwitched_ = SUCCEEDED(PutPropertyLong(doc_, L"Unit", millimetre));
    return unitSwitched_ ? UnitSwitch::Switched : UnitSwitch::Refused;
}

void DocumentSession::SaveOptimization() {
    optimizationRead_ = true;
    // Unreadable reads as off, and off is put back.
    if (app_) (void)GetPropertyLong(app_, L"Optimization", savedOptimization_);
}

void DocumentSession::OpenEdit(const wchar_t* groupName) {
    if (!optimizationRead_) SaveOptimization();
    // Optimization and events only speed the edit up, and the command group
    // only gathers it into one undo step: refused, the edit is the same.
    if (app_) {
        (void)PutPropertyBool(app_, L"Optimization", true);
        if (rules_.eventsOff) (void)PutPropertyBool(app_, L"EventsEnabled", false);
    }
    if (doc_) (void)InvokeMethodWithText(doc_, L"BeginCommandGroup", groupName);
    editOpen_ = true;
}

bool DocumentSession::Close() {
    const bool edited = editOpen_;
    bool unitBack = true;
    // Each is put back once and nothing more can be done when refused: the
    // program's own state, not the drawing.
    if (edited) {
        if (doc_) (void)CallMethod(doc_, L"EndCommandGroup");
        if (app_) {
            if (rules_.optimizationAsRead)
                (void)PutPropertyLong(app_, L"Optimization", savedOptimization_);
            else
                (void)PutPropertyBool(app_, L"Optimization", savedOptimization_ != 0);
            if (rules_.eventsOff) (void)PutPropertyBool(app_, L"EventsEnabled", true);
        }
    }
    auto restoreUnit = [&] {
        if (unitSwitched_ && savedUnit_ >= 0) unitBack = SUCCEEDED(PutPropertyLong(doc_, L"Unit", savedUnit_));
    };
    // A refused refresh leaves the view to catch up at its next redraw.
    auto refresh = [&] {
        if (!edited || !app_) return;
        if (!rules_.refreshActiveWindow)
            (void)CallMethod(app_, L"Refresh");
        else if (const DispatchRef window = GetPropertyObject(app_, L"ActiveWindow"))
            (void)CallMethod(window.get(), L"Refresh");
    };
    if (rules_.unitBeforeRefresh) {
        restoreUnit();
        refresh();
    } else {
        refresh();
        restoreUnit();
    }
    editOpen_ = false;
    unitSwitched_ = false;
    return unitBack;
}

}  // namespace qkfw
