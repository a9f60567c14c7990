// The document session on the stand-in: each tool's edit opens and closes
// in its own order (read from the stand-in's call log), the unit probe keeps
// what it found and asks again after a failure, and documents are told apart
// by their place among the open ones, not by their objects or names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/framework/win/document_session.h"
#include "tests/standin/standin_util.h"

namespace {

using qkfw::DocumentSession;

std::vector<std::wstring> TakeLog(qktest::World& w) {
    std::vector<std::wstring> lines = w.model->session().log.Lines();
    w.model->session().log.Clear();
    return lines;
}

qkfw::DispatchRef Get(IDispatch* obj, const wchar_t* name) { return qkfw::GetPropertyObject(obj, name); }

// Each tool opens its edit only once the unit is switched; a switch that
// does not happen says why and leaves the document as it was.
TEST(DocumentSession, EachToolsEditOpensAndClosesInItsOwnOrder) {
    using qkfw::UnitSwitch;
    struct Case {
        const char* tool;
        const qkfw::EditRules& rules;
        UnitSwitch (*open)(DocumentSession&, int mm);
        WORD refused;  // the kind of Document.Unit call the program refuses, 0 none
        bool probeFails;
        UnitSwitch reason;
        std::vector<std::wstring> log;
    };
    auto fill = [](DocumentSession& s, int mm) {
        const UnitSwitch u = s.SwitchUnit(mm);
        if (u == UnitSwitch::Switched) s.OpenEdit(L"Shape Fill");
        return u;
    };
    auto apply = [](DocumentSession& s, int mm) {
        s.SaveUnit();
        s.SaveOptimization();
        const UnitSwitch u = s.SwitchUnit(mm);
        if (u == UnitSwitch::Switched) s.OpenEdit(L"QK Nesting Engine");
        return u;
    };
    auto clinic = [](DocumentSession& s, int mm) {
        const UnitSwitch u = s.SwitchUnit(mm);
        if (u == UnitSwitch::Switched) s.OpenEdit(L"Path Clinic");
        return u;
    };
    const Case cases[] = {
        {"fill tools", qkfw::kFillEdit, fill, 0, false, UnitSwitch::Switched,
         {L"Document.Unit", L"Document.Unit = 6", L"Application.Optimization", L"Application.Optimization = -1",
          L"Application.EventsEnabled = 0", L"Document.BeginCommandGroup(\"Shape Fill\")", L"Document.EndCommandGroup()",
          L"Application.Optimization = 0", L"Application.EventsEnabled = -1", L"Application.ActiveWindow",
          L"Window.Refresh()", L"Document.Unit = 10"}},
        {"nesting apply", qkfw::kNestingEdit, apply, 0, false, UnitSwitch::Switched,
         {L"Document.Unit", L"Application.Optimization", L"Document.Unit = 6", L"Application.Optimization = -1",
          L"Document.BeginCommandGroup(\"QK Nesting Engine\")", L"Document.EndCommandGroup()",
          L"Application.Optimization = 0", L"Document.Unit = 10", L"Application.Refresh()"}},
        {"Path Clinic", qkfw::kClinicEdit, clinic, 0, false, UnitSwitch::Switched,
         {L"Document.Unit", L"Document.Unit = 6", L"Application.Optimization", L"Application.Optimization = -1",
          L"Document.BeginCommandGroup(\"Path Clinic\")", L"Document.EndCommandGroup()",
          L"Application.Optimization = 0", L"Application.Refresh()", L"Document.Unit = 10"}},
        // The program refuses the switch: nothing opened, nothing put back.
        {"nesting apply, switch refused", qkfw::kNestingEdit, apply, DISPATCH_PROPERTYPUT, false, UnitSwitch::Refused,
         {L"Document.Unit", L"Application.Optimization", L"Document.Unit = 6 -> 0x80020009"}},
        {"fill tools, switch refused", qkfw::kFillEdit, fill, DISPATCH_PROPERTYPUT, false, UnitSwitch::Refused,
         {L"Document.Unit", L"Document.Unit = 6 -> 0x80020009"}},
        // A unit that cannot be read could not be put back: not switched.
        {"Path Clinic, unit unreadable", qkfw::kClinicEdit, clinic, DISPATCH_PROPERTYGET, false,
         UnitSwitch::UnitUnreadable, {L"Document.Unit -> 0x80020009"}},
        // No millimetre found: the document is not asked at all.
        {"fill tools, no millimetre", qkfw::kFillEdit, fill, 0, true, UnitSwitch::NoMillimetre, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        qktest::World w;
        w.doc->unit = standin::kUnitInch;
        const int mm = c.probeFails ? -1 : qkfw::MillimetreUnit(w.app);
        ASSERT_EQ(mm, c.probeFails ? -1 : standin::kUnitMillimetre);
        const qkfw::DispatchRef doc = Get(w.app, L"ActiveDocument");
        if (c.refused) w.model->session().Refuse(L"Unit", c.refused);
        TakeLog(w);
        const bool switched = c.reason == UnitSwitch::Switched;
        {
            DocumentSession session(w.app, doc.get(), c.rules);
            EXPECT_EQ(c.open(session, mm), c.reason);
            EXPECT_EQ(w.doc->unit, switched ? standin::kUnitMillimetre : standin::kUnitInch);
            EXPECT_EQ(w.model->optimization, switched);
            EXPECT_EQ(w.model->eventsEnabled, !(switched && c.rules.eventsOff));
            EXPECT_EQ(w.doc->CommandGroupDepth(), switched ? 1 : 0);
        }
        EXPECT_EQ(TakeLog(w), c.log);
        EXPECT_EQ(w.doc->unit, standin::kUnitInch);
        EXPECT_FALSE(w.model->optimization);
        EXPECT_TRUE(w.model->eventsEnabled);
        EXPECT_EQ(w.doc->CommandGroupDepth(), 0);
    }
}

TEST(DocumentSession, PutsBackOnlyWhatItChanged) {
    qktest::World w;
    w.doc->unit = standin::kUnitInch;
    const qkfw::DispatchRef doc = Get(w.app, L"ActiveDocument");
    // The unit switched and no edit opened (a scan that stops early): the
    // unit comes back and nothing is refreshed.
    {
        DocumentSession session(w.app, doc.get(), qkfw::kNestingEdit);
        ASSERT_EQ(session.SwitchUnit(standin::kUnitMillimetre), qkfw::UnitSwitch::Switched);
        TakeLog(w);
    }
    EXPECT_EQ(TakeLog(w), std::vector<std::wstring>{L"Document.Unit = 10"});
    // A unit that cannot be read is not switched, and Close runs once.
    w.model->session().Refuse(L"Unit", DISPATCH_PROPERTYGET);
    {
        DocumentSession session(w.app, doc.get(), qkfw::kClinicEdit);
        EXPECT_FALSE(session.SaveUnit());
        EXPECT_EQ(session.SavedUnit(), -1);
        EXPECT_EQ(session.SwitchUnit(standin::kUnitMillimetre), qkfw::UnitSwitch::UnitUnreadable);
        session.OpenEdit(L"Path Clinic");
        EXPECT_TRUE(session.Close());
        EXPECT_TRUE(session.Close());
    }
    EXPECT_EQ(w.doc->unit, standin::kUnitInch);
    EXPECT_EQ(w.doc->CommandGroupDepth(), 0);
}

TEST(DocumentSession, TheProbeKeepsWhatItFoundAndAsksAgainAfterAFailure) {
    qktest::World w;
    qkfw::UnitMap map;
    ASSERT_TRUE(qkfw::FindMillimetreUnit(w.app, map));
    EXPECT_EQ(map.inch, standin::kUnitInch);
    EXPECT_EQ(map.millimetre, standin::kUnitMillimetre);
    EXPECT_DOUBLE_EQ(map.inchInMillimetres, 25.4);
    TakeLog(w);
    // Kept: one conversion confirms it.
    ASSERT_TRUE(qkfw::FindMillimetreUnit(w.app, map));
    EXPECT_EQ(TakeLog(w), std::vector<std::wstring>{L"Application.ConvertUnits(1, 10, 6)"});
    // A program that will not convert: no code, and the next call asks again.
    w.model->session().Refuse(L"ConvertUnits");
    EXPECT_EQ(qkfw::MillimetreUnit(w.app), -1);
    EXPECT_GT(TakeLog(w).size(), 400u) << "every pair of codes 0..20 tried";
    w.model->session().refusals.clear();
    EXPECT_EQ(qkfw::MillimetreUnit(w.app), standin::kUnitMillimetre);
    EXPECT_EQ(qkfw::MillimetreUnit(nullptr), -1);
}

// However the program hands out its objects: one per document, or a new one
// at every read.
TEST(DocumentSession, DocumentsAreToldApartByTheirPlaceNotTheirObjectsOrNames) {
    for (const bool fresh : {false, true}) {
        SCOPED_TRACE(fresh ? "fresh objects" : "kept objects");
        qktest::World w;
        w.model->session().options.freshDocumentObjects = fresh;
        const qkfw::DispatchRef first = Get(w.app, L"ActiveDocument");
        const qkfw::DispatchRef documents = Get(w.app, L"Documents");
        const qkfw::DispatchRef item = qkfw::InvokeWithIndex(documents.get(), L"Item", 1);
        EXPECT_EQ(qkfw::MatchKeptDocument(first.get(), item.get()), qkfw::DocumentMatch::Same);
        EXPECT_EQ(qkfw::MatchKeptDocument(first.get(), Get(w.app, L"ActiveDocument").get()), qkfw::DocumentMatch::Same);
        // The same name is another document.
        w.model->NewDocument(w.doc->name);
        const qkfw::DispatchRef second = Get(w.app, L"ActiveDocument");
        EXPECT_EQ(qkfw::GetPropertyString(second.get(), L"Name"), qkfw::GetPropertyString(first.get(), L"Name"));
        EXPECT_EQ(qkfw::MatchKeptDocument(second.get(), first.get()), qkfw::DocumentMatch::Other);
        EXPECT_EQ(qkfw::MatchKeptDocument(second.get(), nullptr), qkfw::DocumentMatch::Other);
        EXPECT_EQ(qkfw::FindKeptDocument(w.app, first.get()), qkfw::DocumentPresence::Open);
        EXPECT_EQ(qkfw::FindKeptDocument(w.app, second.get()), qkfw::DocumentPresence::Open);
        // Closed, the first gives its place up: the second, now first, is not it.
        w.model->Close(w.doc.get());
        EXPECT_EQ(qkfw::FindKeptDocument(w.app, first.get()), qkfw::DocumentPresence::Closed);
        EXPECT_EQ(qkfw::FindKeptDocument(w.app, second.get()), qkfw::DocumentPresence::Open);
        EXPECT_EQ(qkfw::MatchKeptDocument(Get(w.app, L"ActiveDocument").get(), first.get()), qkfw::DocumentMatch::Other);
        EXPECT_EQ(qkfw::MatchKeptDocument(Get(w.app, L"ActiveDocument").get(), second.get()), qkfw::DocumentMatch::Same);
        EXPECT_EQ(qkfw::FindKeptDocument(w.app, nullptr), qkfw::DocumentPresence::Closed);
    }
}

// A kept document the program will not place is not taken for closed: only
// what it answers tells closed from not answering.
TEST(DocumentSession, AKeptDocumentIsClosedOnlyWhenTheProgramSaysEnough) {
    using qkfw::DocumentMatch;
    using qkfw::DocumentPresence;
    struct Case {
        const char* name;
        bool closeKept;
        bool fresh;              // a new object at every read of a document
        const wchar_t* refused;  // member refused on every object, null none
        const wchar_t* object;   // ... only on this kind of object
        int allowed;             // calls let through first
        DocumentMatch match;
        DocumentPresence presence;
    };
    const Case cases[] = {
        {"open", false, false, nullptr, nullptr, 0, DocumentMatch::Same, DocumentPresence::Open},
        {"closed", true, false, nullptr, nullptr, 0, DocumentMatch::Other, DocumentPresence::Closed},
        {"Index refused, open", false, true, L"Index", nullptr, 0, DocumentMatch::NotAnswering,
         DocumentPresence::NotAnswering},
        {"Index refused, one object", false, false, L"Index", nullptr, 0, DocumentMatch::Same,
         DocumentPresence::NotAnswering},
        {"Index refused part-way", false, true, L"Index", nullptr, 1, DocumentMatch::NotAnswering,
         DocumentPresence::NotAnswering},
        {"Index refused, closed", true, false, L"Index", nullptr, 0, DocumentMatch::Other, DocumentPresence::Closed},
        {"list refused", false, false, L"Count", L"Documents", 0, DocumentMatch::Same,
         DocumentPresence::NotAnswering},
        {"items refused", false, false, L"Item", L"Documents", 0, DocumentMatch::Same, DocumentPresence::NotAnswering},
        {"items refused, closed", true, false, L"Item", L"Documents", 0, DocumentMatch::Other,
         DocumentPresence::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qktest::World w;
        w.model->session().options.freshDocumentObjects = c.fresh;
        const qkfw::DispatchRef kept = Get(w.app, L"ActiveDocument");
        if (c.closeKept) {
            w.model->NewDocument(L"Other");
            w.model->Close(w.doc.get());
        }
        if (c.refused) w.model->session().Refuse(c.refused, 0xF, 0x80020009L, c.object ? c.object : L"", c.allowed);
        const qkfw::DispatchRef active = Get(w.app, L"ActiveDocument");
        EXPECT_EQ(qkfw::MatchKeptDocument(active.get(), kept.get()), c.match);
        EXPECT_EQ(qkfw::FindKeptDocument(w.app, kept.get()), c.presence);
    }
}

// The unit the program will not put back is told; the rest still ends.
TEST(DocumentSession, CloseTellsOfAUnitNotPutBack) {
    qktest::World w;
    w.doc->unit = standin::kUnitInch;
    const qkfw::DispatchRef doc = Get(w.app, L"ActiveDocument");
    DocumentSession session(w.app, doc.get(), qkfw::kNestingEdit);
    ASSERT_EQ(session.SwitchUnit(standin::kUnitMillimetre), qkfw::UnitSwitch::Switched);
    session.OpenEdit(L"QK Nesting Engine");
    w.model->session().Refuse(L"Unit", DISPATCH_PROPERTYPUT);
    EXPECT_FALSE(session.Close());
    EXPECT_EQ(w.doc->unit, standin::kUnitMillimetre);
    EXPECT_EQ(w.doc->CommandGroupDepth(), 0);
    EXPECT_FALSE(w.model->optimization);
    EXPECT_TRUE(session.Close());  // nothing left to put back
}

}  // namespace
