// The dispatcher on the stand-in: every command word with and without a
// document, the boxes it shows (caption and text, answered by the UI
// driver), a visible tooltip hidden on every call, COM left as it was, and
// the language re-read published to the program.
#include "tests/host/shell/win/shell_fixture.h"

#include "host/nesting/nesting_exports.h"
#include "host/shell/shell_exports.h"
#include "tests/support/win/macro_runner.h"

namespace {

using qkui::UiScript;
using qkui::UiText;
using shelltest::Cell;

constexpr const wchar_t* kBoxClass = L"#32770";

// A window of a class of its own, shown as a tooltip is.
HWND ShowFakeWindow(const wchar_t* cls) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassW(&wc);
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, cls, L"", WS_POPUP, 0, 0, 40, 20, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ShowWindow(h, SW_SHOWNOACTIVATE);
    return h;
}

using Dispatcher = shelltest::ShellTest;

TEST_F(Dispatcher, CommandWordsGiveTheirResultsAndBoxes) {
    enum Setup { NoDocument, EmptySelection, Selection, SelectionUncounted };
    // The program speaks German in two rows: a box after a re-read is in
    // German; the unknown-word box speaks the language as it stands.
    const std::wstring germanOpen = Cell(L"Open a document first.", 3);
    ASSERT_NE(germanOpen, L"Open a document first.");
    const std::wstring germanUnknown =
        qkfw::FormatString(256, Cell(L"This version of QK Tools has no tool called \"%ls\".", 3).c_str(), L"rotate");
    struct Row {
        const wchar_t* word;
        Setup setup;
        int language;
        int result;
        std::wstring caption;  // of the one box, empty for none
        std::wstring text;
        const wchar_t* window;  // a window the call opens, closed by the script
    } rows[] = {
        {L"nest", NoDocument, 0, 3, L"Nesting", L"Open a document first.", nullptr},
        {L"nest", EmptySelection, 0, 3, L"Nesting", L"Select the shapes you want to nest, then run the tool again.",
         nullptr},
        // Not "nothing selected": selecting again would not mend it.
        {L"nest", SelectionUncounted, 0, 3, L"Nesting",
         L"CorelDRAW would not say what is selected, so the nesting tool was not opened.", nullptr},
        {L"fill", NoDocument, 0, 3, L"Random Circles", L"Open a document first.", nullptr},
        {L"stones", NoDocument, 3, 3, Cell(L"Rhinestones", 3), germanOpen, nullptr},
        {L"pathclinic", NoDocument, 0, 3, L"Path Clinic", L"Open a document first.", nullptr},
        {L"fill", Selection, 0, 1, {}, {}, L"QKRandFillPanel"},
        {L"stones", Selection, 0, 1, {}, {}, L"QKRhinestonePanel"},
        {L"pathclinic", Selection, 0, 1, {}, {}, L"QKPathClinicPanel"},
        {L"Nest", Selection, 0, -1, L"QK Tools", L"This version of QK Tools has no tool called \"Nest\".", nullptr},
        {L"nest ", Selection, 0, -1, L"QK Tools", L"This version of QK Tools has no tool called \"nest \".", nullptr},
        {L"rotate", NoDocument, 3, -1, L"QK Tools", germanUnknown, nullptr},
        {L"about", NoDocument, 0, 1, {}, {}, L"QKToolsAboutWnd"},
        {L"language", NoDocument, 0, 1, {}, {}, nullptr},
    };

    HWND tooltip = ShowFakeWindow(L"tooltips_class32");
    HWND other = ShowFakeWindow(L"tooltips_class32_kept");
    for (const Row& r : rows) {
        SCOPED_TRACE(standin::ToUtf8(r.word));
        if (model_->ActiveDocument()) model_->Close(model_->ActiveDocument());
        model_->session().refusals.clear();
        if (r.setup != NoDocument) OpenDocument(r.setup != EmptySelection);
        if (r.setup == SelectionUncounted) model_->session().Refuse(L"Count", 0xF, 0x80020009L, L"ShapeRange");
        model_->session().options.uiLanguage = r.language == 3 ? L"DE" : L"EN";
        qkfw::CurrentLanguageIndex = r.language;
        ShowWindow(tooltip, SW_SHOWNOACTIVATE);

        UiScript s;
        if (!r.caption.empty()) s.Wait({kBoxClass, r.caption}).Answer(L"OK", UiText::All(r.text));
        if (r.window) s.Wait({r.window}).Close().Gone();
        const int got = Drive(std::move(s), [&] { return QKH_Tool(app_, r.word); });
        EXPECT_EQ(got, r.result);
        EXPECT_FALSE(IsWindowVisible(tooltip));
        EXPECT_TRUE(IsWindowVisible(other));
    }
    DestroyWindow(tooltip);
    DestroyWindow(other);

    // Missing arguments: 0 and no box (a box would fail the empty script).
    EXPECT_EQ(Drive(UiScript{}, [&] { return QKH_Tool(nullptr, L"about"); }), 0);
    EXPECT_EQ(Drive(UiScript{}, [&] { return QKH_Tool(app_, nullptr); }), 0);

    // Every call left COM as it found it: initialised once, by the fixture.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
}

// "nest" on a selection runs the nester window and gives 1 once it closed.
TEST_F(Dispatcher, NestOnASelectionRunsTheNesterWindow) {
    OpenDocument();
    UiScript s;
    s.Wait({L"QKToolsNesterWnd"}).Close().Gone();
    EXPECT_EQ(Drive(std::move(s), [&] { return QKH_Tool(app_, L"nest"); }), 1);
}

// The same front door in the library as the macro loads it: the boxes, the
// About window's language list and the two modeless windows.
TEST_F(Dispatcher, ThroughTheLibraryAsTheMacroCallsIt) {
    const std::filesystem::path work = root_ / L"run";
    std::filesystem::create_directories(work);
    const std::wstring args =
        L"--ui \"wait class=#32770 title=Nesting; answer OK 'Open a document first.'\" --call \"QKH_Tool app s:nest\""
        L" --new --ui \"wait class=#32770 title=Nesting;"
        L" answer OK 'Select the shapes you want to nest, then run the tool again.'\" --call \"QKH_Tool app s:nest\""
        L" --language DE --ui \"wait class=QKToolsAboutWnd; expect 300 'Deutsch'; pick 300 #5; expect 1 '" +
        Cell(L"Close", 4) + L"'; key Esc; gone\" --call \"QKH_Tool app s:about\""
        L" --ui \"wait class=QKToolsPanelWnd title='QK Tools'; click 702; gone\" --call \"QKH_ShowToolsWindow app\""
        L" --ui \"wait class=QKToolsBarWnd; click 799; gone\" --call \"QKH_ShowNestingBar app\" --call QKH_Version";
    const qktest::MacroRun run = qktest::RunMacro(qktest::OwnFolder(), work, args,
                                                  {{L"LOCALAPPDATA", (root_ / L"local").wstring()},
                                                   {L"ProgramData", (root_ / L"programdata").wstring()}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    std::size_t at = 0;
    for (const char* line : {"QKH_Tool(app, s:nest) = 3", "QKH_Tool(app, s:nest) = 3", "QKH_Tool(app, s:about) = 1",
                             "QKH_ShowToolsWindow(app) = 1", "QKH_ShowNestingBar(app) = 1", "QKH_Version() = 1"}) {
        at = run.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << run.output;
        ++at;
    }
    EXPECT_EQ(LanguageFile(), "fr");
}

TEST_F(Dispatcher, SayAndTheLanguageReRead) {
    // The stored choice wins over the program's language; both are published.
    struct Row {
        const wchar_t* programCode;
        const char* stored;  // null: no language file
        int index;
        const wchar_t* published;
    } rows[] = {
        {L"DEU", nullptr, 3, L"de"}, {L"CHS", nullptr, 0, L"en"}, {L"CT", nullptr, 2, L"zh"},
        {L"DE", "fr", 4, L"fr"},     {L"X", nullptr, 0, L"en"},
    };
    const std::filesystem::path folder = root_ / L"local" / L"QK Tools";
    for (const Row& r : rows) {
        SCOPED_TRACE(standin::ToUtf8(r.programCode));
        std::filesystem::remove_all(folder);
        if (r.stored) {
            std::filesystem::create_directories(folder);
            std::ofstream(folder / L"language.txt", std::ios::binary) << r.stored;
        }
        model_->session().options.uiLanguage = r.programCode;
        EXPECT_EQ(QKH_SyncLanguage(app_), r.index);
        EXPECT_EQ(qkfw::CurrentLanguageIndex, r.index);
        EXPECT_EQ(PublishedLanguage(), r.published);
    }

    // QKH_Say: translated text and caption, "QK Tools" for no caption, the
    // button pressed as the result, a text without a row as given.
    model_->session().options.uiLanguage = L"DE";
    std::filesystem::remove_all(folder);
    UiScript s;
    s.Wait({kBoxClass, L"QK Tools"}).Answer(L"Cancel", UiText::All(Cell(L"Open a document first.", 3)));
    EXPECT_EQ(Drive(std::move(s), [&] { return QKH_Say(app_, L"Open a document first.", nullptr, MB_OKCANCEL); }),
              IDCANCEL);
    UiScript t;
    t.Wait({kBoxClass, Cell(L"Nesting", 3)}).Answer(L"OK", UiText::All(L"no row for this"));
    EXPECT_EQ(Drive(std::move(t), [&] { return QKH_Say(app_, L"no row for this", L"Nesting", MB_OK); }), IDOK);
}

}  // namespace
