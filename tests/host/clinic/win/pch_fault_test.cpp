// A fault in the middle of a command (memory running out while a shape is
// read through its copy): every command, and every panel slot, gives -1
// with the fault message, and the document is left as it was - no reading copy in it, the unit, the undo
// step, Optimization and the active layer all put back; pressed on the
// panel, the status line shows the message. The panel's slots take an
// access violation at the same point in the same way. The commands are
// called in this process, on the stand-in, so that allocations can be made
// to fail or to fault.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/clinic/pch_exports.h"
#include "host/clinic/win/clinic_panel_commands.h"
#include "standin/svg.h"
#include "tests/standin/standin_util.h"
#include "standin/ui_driver/ui_driver.h"

namespace {

// While non-zero, every allocation of at least this many bytes fails.
std::atomic<std::size_t> g_failFrom{0};

// While non-zero, the next allocation of at least this many bytes on the
// test's own thread (the panel's) writes where there is no memory: an
// access violation inside the command that asked for it.
std::atomic<std::size_t> g_faultFrom{0};
std::atomic<DWORD> g_faultThread{0};
int* volatile g_nowhere = reinterpret_cast<int*>(16);

__attribute__((noinline)) void FaultWhenArmed(std::size_t n) {
    const std::size_t from = g_faultFrom.load(std::memory_order_relaxed);
    if (from != 0 && n >= from && GetCurrentThreadId() == g_faultThread.load() && g_faultFrom.exchange(0) != 0)
        *g_nowhere = 0;
}

}  // namespace

void* operator new(std::size_t n) {
    const std::size_t limit = g_failFrom.load(std::memory_order_relaxed);
    if (limit != 0 && n >= limit) throw std::bad_alloc();
    FaultWhenArmed(n);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

qkclinic::ClinicPanelCallbacks Slots() { return qkclinic::ClinicPanelCommands(); }

template <class Fn>
int FromPanel(IDispatch* app, Fn&& fn) {
    qkclinic::HoldClinicPanelApplication(app);
    const int result = fn();
    qkclinic::ReleaseClinicPanelApplication();
    return result;
}

struct Command {
    const char* name;
    int (*run)(IDispatch*);
    std::atomic<std::size_t>* fault = &g_failFrom;  // what goes wrong
};

const std::wstring kFaultMessage =
    L"That operation failed inside the tool. Anything it changed so far is one Undo step (Ctrl+Z). If it repeats, "
    L"say what was selected when it did.";

// A drawing whose reading needs a large allocation, in inches, with a second
// layer active.
struct FaultDrawing {
    std::shared_ptr<standin::Application> model = std::make_shared<standin::Application>();
    std::shared_ptr<standin::Document> doc = model->NewDocument(L"faults");
    int second = 0;
    FaultDrawing() {
        model->session().log.enabled = false;  // its own records must not be what fails
        const int layer = doc->ActiveLayer();
        second = doc->AddLayer(1, L"Second");
        doc->AddRectangle(layer, 10.0, 10.0, 20.0, 20.0);
        // Flattened at 0.05 mm, a circle of 100 m takes tens of kilobytes of points.
        doc->AddEllipse(layer, 0.0, 0.0, 100000.0, 100000.0);
        doc->SetActiveLayer(second);
        doc->MarkClean();
    }
};

TEST(PathClinicFaults, AFaultWhileReadingLeavesTheDrawingAsItWas) {
    const Command commands[] = {
        {"PCH_Identify", [](IDispatch* a) { return PCH_Identify(a, 1, 1, 0, 0.01); }},
        {"PCH_SelectByClass", [](IDispatch* a) { return PCH_SelectByClass(a, 0, 0, 0, 0.05); }},
        {"PCH_SelectBySize", [](IDispatch* a) { return PCH_SelectBySize(a, 0, 1, 0.0, 1, 10.0, 0); }},
        {"PCH_SelectDuplicates", [](IDispatch* a) { return PCH_SelectDuplicates(a, 1, 0, 0.01); }},
        {"PCH_Overlap", [](IDispatch* a) { return PCH_Overlap(a, 0.01, 1, 0); }},
        // The panel's slots, with the panel's Application.
        {"panel: select open", [](IDispatch* a) { return FromPanel(a, [] { return Slots().selectByClass(0, 0, 0, 0.05); }); }},
        {"panel: cleaner find", [](IDispatch* a) { return FromPanel(a, [] { return Slots().cleanerFind(1, 1, 0, 0.01); }); }},
        // An access violation: caught by the command's own guard, and by the panel's where the command has none.
        {"panel: select open, access violation",
         [](IDispatch* a) { return FromPanel(a, [] { return Slots().selectByClass(0, 0, 0, 0.05); }); }, &g_faultFrom},
        {"panel: cleaner find, access violation",
         [](IDispatch* a) { return FromPanel(a, [] { return Slots().cleanerFind(1, 1, 0, 0.01); }); }, &g_faultFrom},
    };
    g_faultThread = GetCurrentThreadId();
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        qktest::ComScope com;
        FaultDrawing d;
        const auto& model = d.model;
        const auto& doc = d.doc;
        const int second = d.second;
        const standin::Drawing before = doc->drawing();
        const int unit = doc->unit;
        IDispatch* app = standin::NewApplicationObject(model);

        *c.fault = 32 * 1024;
        const int result = c.run(app);
        *c.fault = 0;

        EXPECT_EQ(result, -1);
        wchar_t text[256] = {};
        PCH_LastMessage(text, 256);
        EXPECT_EQ(std::wstring(text), kFaultMessage);
        EXPECT_EQ(doc->AllShapes().size(), 2u);  // the copy being read was deleted
        EXPECT_EQ(doc->unit, unit);
        EXPECT_EQ(doc->CommandGroupDepth(), 0);
        EXPECT_FALSE(model->optimization);
        EXPECT_EQ(doc->ActiveLayer(), second);
        // One undo step holds what the command did, and takes all of it back.
        EXPECT_EQ(doc->UndoCount(), 1u);
        EXPECT_EQ(doc->ChangesOutsideGroups(), 0);
        ASSERT_TRUE(doc->Undo());
        EXPECT_TRUE(doc->drawing() == before);
        app->Release();
    }
}

TEST(PathClinicFaults, PressedOnThePanelTheFaultShowsInTheStatusLine) {
    struct Fault {
        const wchar_t* what;
        std::atomic<std::size_t>* trigger;
    };
    const Fault faults[] = {{L"memory runs out", &g_failFrom}, {L"an access violation", &g_faultFrom}};
    g_faultThread = GetCurrentThreadId();
    for (const Fault& f : faults) {
        SCOPED_TRACE(standin::ToUtf8(f.what));
        qktest::ComScope com;
        FaultDrawing d;
        const standin::Drawing before = d.doc->drawing();
        const int unit = d.doc->unit;
        IDispatch* app = standin::NewApplicationObject(d.model);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QK Tools\\Path Clinic");

        qkui::UiScript s;
        s.Wait({L"QKPathClinicPanel"});
        s.Do(f.what, [&] { return (*f.trigger = 32 * 1024), true; }).Click(2001);
        s.Do(L"no more faults", [&] { return (*f.trigger = 0), true; });
        s.Expect(2019, qkui::UiText::All(kFaultMessage));
        // The panel goes on: the next press runs.
        s.Click(2002).Expect(2019, qkui::UiText::Part(L"closed")).Close().Gone();
        qkui::UiDriver driver(std::move(s));
        ASSERT_TRUE(driver.Start());
        EXPECT_EQ(PCH_ShowWindow(app), 1);
        EXPECT_TRUE(driver.Finish()) << standin::ToUtf8(driver.Failure());
        *f.trigger = 0;

        EXPECT_EQ(d.doc->unit, unit);
        EXPECT_EQ(d.doc->CommandGroupDepth(), 0);
        EXPECT_FALSE(d.model->optimization);
        EXPECT_EQ(d.doc->ActiveLayer(), d.second);
        EXPECT_EQ(d.doc->ChangesOutsideGroups(), 0);
        // The failed press and the one after it: one undo step each.
        EXPECT_EQ(d.doc->UndoCount(), 2u);
        ASSERT_TRUE(d.doc->Undo());
        ASSERT_TRUE(d.doc->Undo());
        EXPECT_TRUE(d.doc->drawing() == before);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QK Tools\\Path Clinic");
        d.model->Quit();
        app->Release();
    }
}

}  // namespace
