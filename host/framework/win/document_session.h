// A tool's edit of the open document, one way for every tool that changes
// it: the document switched to millimetres (the program's unit code found by
// asking it to convert), Optimization on (the fill tools also turn events
// off), one command group, and on every way out all of it put back in the
// order the tool's own rules give, so one undo step takes the change back and
// the unit switch lies outside it. Besides: whether two document objects
// stand for one open document, and whether a document a tool kept is still
// open. UI
// thread only; nothing here throws or shows a message, but a hardware fault
// thrown under a fault scope (fault_guard.h) may pass through it.
#pragma once

#include "host/framework/win/bridge.h"

namespace qkfw {

// What the unit probe found.
struct UnitMap {
    int inch = -1;
    int millimetre = -1;
    double inchInMillimetres = 0.0;  // ConvertUnits(1, inch, millimetre)
};

// The program's codes of the inch and the millimetre: the first pair of
// codes 0..20 (a outer, b inner, a != b) with ConvertUnits(1, a, b) = 25.4
// and ConvertUnits(25.4, b, a) = 1. A map once found is kept for the process
// and only confirmed by one conversion at each later call (the whole probe
// runs again when that fails); a probe that finds none gives false and is
// made again at the next call, so a program that could not answer once is
// asked again. False for a null app.
bool FindMillimetreUnit(IDispatch* app, UnitMap& map);

// The millimetre's code, or -1 when FindMillimetreUnit finds none.
int MillimetreUnit(IDispatch* app);

// Documents are told apart by their Index, their place among the open ones
// now: that holds however the program hands out its objects (one per
// document, or a new one at every read, whose identities then differ),
// while two open documents, even of one name or one file, never share a
// place, and a closed one gives none.
//
// What a document a tool kept is, told against one known to be open (the
// active document): the same, another, or not answering, when an Index is
// refused and nothing else tells: the very same object is the same
// document, and a kept document that refuses its Index is closed only when
// it refuses its Name too, as a closed document's object refuses every
// member. Null kept: Other; a null open one is read as one refusing its
// place.
enum class [[nodiscard]] DocumentMatch { Same, Other, NotAnswering };
DocumentMatch MatchKeptDocument(IDispatch* open, IDispatch* kept);

// Whether a document a tool kept is still one of app.Documents: Closed only
// when the program has answered enough to tell (the list read, and every
// open document giving its Index, or the kept one refusing its Name as
// well); a list it will not give, or places it will not give, is
// NotAnswering.
enum class [[nodiscard]] DocumentPresence { Open, Closed, NotAnswering };
DocumentPresence FindKeptDocument(IDispatch* app, IDispatch* doc);

// What a unit switch came to; every caller says its own text for each cause.
enum class [[nodiscard]] UnitSwitch {
    Switched,
    NoMillimetre,    // the probe found no millimetre: the document was not asked
    UnitUnreadable,  // Document.Unit could not be read, so it could not be put back: not switched
    Refused,         // the program refused to put the millimetre
};

// Where the tools' edits differ.
struct EditRules {
    bool eventsOff;            // EventsEnabled false while open and true after (the fill tools)
    bool optimizationAsRead;   // put back as the integer read (the fill tools), else as a boolean
    bool refreshActiveWindow;  // ActiveWindow.Refresh (the fill tools), else Application.Refresh
    bool unitBeforeRefresh;    // the unit put back before the refresh (nesting), else after it
};
inline constexpr EditRules kFillEdit{true, true, true, false};
inline constexpr EditRules kNestingEdit{false, false, false, true};
inline constexpr EditRules kClinicEdit{false, false, false, false};

// One edit. The steps are taken in the order the tool calls them (each at
// most once); whatever was changed is put back when Close runs or the
// session ends: the command group ended, Optimization (and events) put back,
// then the unit and the refresh in the rules' order. A refresh follows only
// an edit that was opened; a unit that could not be read is not written
// back. Borrows app and doc.
class DocumentSession {
public:
    DocumentSession(IDispatch* app, IDispatch* doc, const EditRules& rules);
    // An edit ended by unwinding has no one left to tell of the unit.
    ~DocumentSession() { (void)Close(); }
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    // Document.Unit read, to be put back later; false when it cannot be read.
    bool SaveUnit();
    // The unit read, -1 when it could not be (or was not) read.
    int SavedUnit() const noexcept { return savedUnit_; }
    // Document.Unit := millimetre (a code below 0: the probe found none),
    // after reading the unit unless SaveUnit did. A unit that cannot be read
    // is not switched: the document would be left in millimetres.
    [[nodiscard]] UnitSwitch SwitchUnit(int millimetre);
    // Application.Optimization read, to be put back later (0 when unreadable).
    void SaveOptimization();
    // Optimization on, events off when the rules say so, and the command
    // group open; Optimization is read first unless SaveOptimization did.
    void OpenEdit(const wchar_t* groupName);
    // Everything changed put back; the second call does nothing. False when
    // the program refused to put the unit back, so the document stays in
    // millimetres; what else it refuses here has no remedy and is not told.
    [[nodiscard]] bool Close();

private:
    IDispatch* app_;
    IDispatch* doc_;
    EditRules rules_;
    bool unitRead_ = false;
    bool unitSwitched_ = false;
    int savedUnit_ = -1;
    bool optimizationRead_ = false;
    int savedOptimization_ = 0;
    bool editOpen_ = false;
};

}  // namespace qkfw
