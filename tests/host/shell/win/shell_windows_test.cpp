// The shell's windows and the nesting bar driven as a person would: the
// language picked in the About window reaching the next tool, its in-place
// rebuild in Arabic, its ways of closing, the one-window rules, the bar's
// remembered place, and pictures at 100 % and 150 % in English, Arabic,
// German and Russian.
#include "tests/host/shell/win/shell_fixture.h"

#include <algorithm>
#include <vector>

#include "host/fill/fill_tool_exports.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/win/settings_file.h"
#include "host/shell/shell_exports.h"
#include "tests/support/win/message_font.h"

namespace {

using qkui::kUiOwner;
using qkui::kUiWindow;
using qkui::UiScript;
using qkui::UiState;
using qkui::UiText;
using shelltest::Cell;
using shelltest::CountWindows;
using shelltest::WindowText;

constexpr int kGerman = 3;
constexpr int kRussian = 6;
constexpr int kArabic = qkfw::kLanguageArabic;
constexpr wchar_t kRle = qkfw::kRightToLeftEmbedding;

HWND Find(const wchar_t* cls) { return FindWindowW(cls, nullptr); }

// The texts of a window's STATIC and BUTTON children.
std::vector<std::wstring> ChildTexts(HWND window) {
    std::vector<std::wstring> texts;
    EnumChildWindows(
        window,
        [](HWND h, LPARAM lp) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(h, cls, 32);
            const std::wstring c = cls;
            if (c == L"Static" || c == L"STATIC" || c == L"Button" || c == L"BUTTON") {
                const std::wstring t = WindowText(h);
                if (!t.empty()) reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(t);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

int ScaleNow() {
    qkfw::ComputeUiScale();
    return qkfw::UiScalePercent;
}

using ShellWindows = shelltest::ShellTest;

TEST_F(ShellWindows, LanguagePickedInAboutReachesTheNextToolAndArabicRebuildsInPlace) {
    OpenDocument();
    // English, then German picked: saved, published and rebuilt at once.
    UiScript s;
    s.Wait({L"QKToolsAboutWnd"}).Is(kUiOwner, UiState::Disabled).Expect(300, UiText::All(L"English"));
    s.Pick(300, L"Deutsch").Expect(1, UiText::All(Cell(L"Close", kGerman)));
    s.Do(L"title in German", [] { return WindowText(Find(L"QKToolsAboutWnd")) == Cell(L"About QK Tools", kGerman); });
    s.Click(1).Gone();
    EXPECT_EQ(Drive(std::move(s), [&] { return QKH_Tool(app_, L"about"); }), 1);
    EXPECT_TRUE(IsWindowEnabled(model_->Window()));
    EXPECT_EQ(LanguageFile(), "de");
    EXPECT_EQ(PublishedLanguage(), L"de");
    EXPECT_EQ(qkfw::CurrentLanguageIndex, kGerman);

    // Random Circles opens in German; what is typed goes into its box and
    // never reaches the program's window.
    UiScript fill;
    fill.Wait({L"QKRandFillPanel", Cell(L"Random Circles", kGerman)});
    fill.SetText(3010, L"").Type(3010, L"17").Expect(3010, UiText::All(L"17")).Close().Gone();
    EXPECT_EQ(Drive(std::move(fill), [&] { return QKH_Tool(app_, L"fill"); }), 1);
    EXPECT_EQ(KeysSeen(), 0);

    // Arabic: every text but the product name carries the marks, the
    // version line too; the list shows the choice.
    UiScript ar;
    ar.Wait({L"QKToolsAboutWnd"}).Expect(300, UiText::All(L"Deutsch")).Pick(300, L"العربية");
    ar.Expect(1, UiText::All(Cell(L"Close", kArabic).insert(0, 1, kRle) + L"\u202C"));
    ar.Do(L"texts marked right to left", [] {
        HWND about = Find(L"QKToolsAboutWnd");
        const std::vector<std::wstring> texts = ChildTexts(about);
        int marked = 0;
        for (const std::wstring& t : texts) {
            if (t == L"QK Tools") continue;
            if (t.empty() || t[0] != kRle) return false;
            ++marked;
        }
        const bool version = std::any_of(texts.begin(), texts.end(), [](const std::wstring& t) {
            return t.find(L"1.0.0") != std::wstring::npos && t[0] == kRle;
        });
        return marked == 6 && version && WindowText(about)[0] == kRle;
    });
    ar.Key(L"Esc").Gone();
    EXPECT_EQ(Drive(std::move(ar), [&] { return QKH_Tool(app_, L"about"); }), 1);
    EXPECT_EQ(LanguageFile(), "ar");
    EXPECT_EQ(PublishedLanguage(), L"ar");

    // Picking the language in effect writes nothing; Enter closes.
    std::filesystem::remove(root_ / L"local" / L"QK Tools" / L"language.txt");
    UiScript same;
    same.Wait({L"QKToolsAboutWnd"}).Pick(300, L"العربية").Key(L"Enter").Gone();
    model_->session().options.uiLanguage = L"AR";
    EXPECT_EQ(Drive(std::move(same), [&] { return QKH_ShowAboutWindow(app_); }), 1);
    EXPECT_FALSE(LanguageFile());
}

TEST_F(ShellWindows, AboutKeepsItsApplicationEndsOnQuitAndShowsOnlyTheLanguageInEffect) {
    // A second call while the window is open brings it forward and leaves
    // the first call's Application, which publishes the language picked.
    UiScript s;
    s.Wait({L"QKToolsAboutWnd"});
    s.Do(L"second call", [&] { return QKH_ShowAboutWindow(app_) == 1 && CountWindows(L"QKToolsAboutWnd") == 1; });
    s.Pick(300, L"Deutsch").Expect(1, UiText::All(Cell(L"Close", kGerman))).Click(1).Gone();
    EXPECT_EQ(Drive(std::move(s), [&] { return QKH_ShowAboutWindow(app_); }), 1);
    EXPECT_EQ(PublishedLanguage(), L"de");

    // A quit posted to the thread ends the window, gives the owner back and
    // is passed on to the loop outside.
    UiScript quit;
    quit.Wait({L"QKToolsAboutWnd"}).Do(L"quit", [] {
        PostQuitMessage(7);
        return true;
    });
    bool quitPassedOn = false;
    EXPECT_EQ(Drive(std::move(quit),
                    [&] {
                        const int r = QKH_ShowAboutWindow(app_);
                        MSG msg;
                        quitPassedOn = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && msg.wParam == 7;
                        return r;
                    }),
              1);
    EXPECT_TRUE(quitPassedOn);
    EXPECT_EQ(Find(L"QKToolsAboutWnd"), nullptr);
    EXPECT_TRUE(IsWindowEnabled(model_->Window()));

    // A language file that cannot be written: the window says so, the
    // language stays, and so does what the list shows.
    env_.Set(L"LOCALAPPDATA", (root_ / L"missing" / L"deeper").wstring());
    UiScript failed;
    failed.Wait({L"QKToolsAboutWnd"}).Expect(300, UiText::All(L"Deutsch")).Pick(300, L"Français");
    failed.Answer(L"OK", UiText::Part(L"QK Tools kann diese Datei nicht schreiben:\n" +
                                      (root_ / L"missing" / L"deeper").wstring() + L"\\QK Tools\\language.txt"));
    failed.Expect(300, UiText::All(L"Deutsch")).Expect(1, UiText::All(Cell(L"Close", kGerman))).Click(1).Gone();
    model_->session().options.uiLanguage = L"DE";
    EXPECT_EQ(Drive(std::move(failed), [&] { return QKH_ShowAboutWindow(app_); }), 1);
    EXPECT_EQ(qkfw::CurrentLanguageIndex, kGerman);

    // The box names what blocks the save: a folder with someone's file in
    // it where the new file goes, while a reader keeps the file itself from
    // being written in place (though not from being replaced).
    env_.Set(L"LOCALAPPDATA", (root_ / L"local").wstring());
    const std::filesystem::path file = root_ / L"local" / L"QK Tools" / L"language.txt";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "de";
    const std::filesystem::path stale = file.wstring() + L".new";
    std::filesystem::create_directories(stale);
    std::ofstream(stale / L"kept.txt") << "someone's";
    const HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    UiScript blocked;
    blocked.Wait({L"QKToolsAboutWnd"}).Pick(300, L"Français");
    blocked.Answer(L"OK", UiText::Part(L"QK Tools kann diese Datei nicht schreiben:\n" + stale.wstring()));
    blocked.Expect(300, UiText::All(L"Deutsch")).Click(1).Gone();
    EXPECT_EQ(Drive(std::move(blocked), [&] { return QKH_ShowAboutWindow(app_); }), 1);
    CloseHandle(reader);
    EXPECT_EQ(LanguageFile(), "de");
}

TEST_F(ShellWindows, ToolsPanelAndBarExistOnce) {
    OpenDocument();
    EXPECT_EQ(QKH_ShowToolsWindow(nullptr), 0);
    EXPECT_EQ(QKH_ShowNestingBar(nullptr), 0);
    HWND active = GetActiveWindow();
    UiScript s;
    s.Wait({L"QKToolsPanelWnd", L"QK Tools"}).Expect(700, UiText::All(L"Nesting Tool"));
    s.Do(L"one panel, one bar", [] {
        return CountWindows(L"QKToolsPanelWnd") == 1 && CountWindows(L"QKToolsBarWnd") == 1;
    });
    s.Wait({L"QKToolsBarWnd", L"QK Nesting"}).Close().Gone();
    s.Wait({L"QKToolsPanelWnd"}).Click(702).Gone();
    EXPECT_EQ(Drive(std::move(s),
                    [&] {
                        const int a = QKH_ShowToolsWindow(app_) + QKH_ShowToolsWindow(app_);
                        active = GetActiveWindow();
                        const int b = QKH_ShowNestingBar(app_) + QKH_ShowNestingBar(app_);
                        // Raised, never activated.
                        EXPECT_EQ(GetActiveWindow(), active);
                        return a * 10 + b;
                    }),
              22);

    // Closed, a new call builds a new panel in the language now in effect.
    qkfw::CurrentLanguageIndex = kGerman;
    UiScript again;
    again.Wait({L"QKToolsPanelWnd"}).Expect(700, UiText::All(Cell(L"Nesting Tool", kGerman))).Close().Gone();
    EXPECT_EQ(Drive(std::move(again), [&] { return QKH_ShowToolsWindow(app_); }), 1);
}

// A click while the nester window is open gives no second window, and the
// panel or bar may close while the nester it opened runs.
TEST_F(ShellWindows, PanelAndBarOpenTheNesterOnce) {
    OpenDocument();
    for (const wchar_t* cls : {L"QKToolsPanelWnd", L"QKToolsBarWnd"}) {
        SCOPED_TRACE(standin::ToUtf8(cls));
        const int button = std::wstring(cls) == L"QKToolsPanelWnd" ? 700 : 760;
        UiScript s;
        s.Wait({cls}).Click(button).Wait({L"QKToolsNesterWnd"});
        s.Wait({cls}).Click(button);
        s.Do(L"one nester window", [] { return CountWindows(L"QKToolsNesterWnd") == 1; });
        // Closed while the nester it opened still runs: nothing of it is
        // touched when the nester returns.
        s.Wait({cls}).Close().Gone();
        s.Wait({L"QKToolsNesterWnd"}).Close().Gone();
        s.Do(L"no panel or bar left", [cls] { return CountWindows(cls) == 0; });
        EXPECT_EQ(Drive(std::move(s),
                        [&] { return button == 700 ? QKH_ShowToolsWindow(app_) : QKH_ShowNestingBar(app_); }),
                  1);
    }
}

// The bar's remembered place, written where the tool keeps its files.
// Needs the settings-file location rule.
TEST_F(ShellWindows, BarTakesItsPlaceFromBarIni) {
    const std::filesystem::path path = qknest::BarPositionFilePath(true);
    ASSERT_FALSE(path.empty()) << "no bar.ini location";
    RECT owner{};
    GetWindowRect(model_->Window(), &owner);
    const POINT byOwner{owner.left + 120, owner.top + 160};
    struct Row {
        const char* text;
        POINT at;
    } rows[] = {
        {"x=-30\r\ny=-30\r\n", {-30, -30}},
        {"x=-41\r\ny=-30\r\n", byOwner},
        {"x=300 y=200", {300, 200}},
        {"y=220\r\nx=310\r\n", {310, 220}},
        {"x=99999999999\r\ny=10\r\n", byOwner},
        {"y=10\r\n", byOwner},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << r.text;
        RECT bar{};
        UiScript s;
        s.Wait({L"QKToolsBarWnd"}).Do(L"place", [&] { return GetWindowRect(Find(L"QKToolsBarWnd"), &bar) != 0; });
        s.Click(799).Gone();
        EXPECT_EQ(Drive(std::move(s), [&] { return QKH_ShowNestingBar(app_); }), 1);
        EXPECT_EQ(bar.left, r.at.x);
        EXPECT_EQ(bar.top, r.at.y);
        // The close box saved where the bar stood.
        std::ifstream in(path, std::ios::binary);
        std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, "x=" + std::to_string(bar.left) + "\r\ny=" + std::to_string(bar.top) + "\r\n");
    }
    // A place that cannot be written (a folder with something in it where
    // the new file goes, and the file open in a reader, so that it cannot
    // be written in place alone; the reader shares it, so the folder stays
    // the one to write in) is said, and the bar closes all the same.
    const std::filesystem::path stale = path.wstring() + L".new";
    std::filesystem::create_directories(stale / L"kept");
    const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    UiScript s;
    s.Wait({L"QKToolsBarWnd"}).Click(799).Answer(L"OK", UiText::Part(L"The bar's place could not be saved.")).Gone();
    EXPECT_EQ(Drive(std::move(s), [&] { return QKH_ShowNestingBar(app_); }), 1);
    CloseHandle(reader);
    std::filesystem::remove_all(stale);
}

TEST_F(ShellWindows, Pictures) {
    OpenDocument();
    struct Row {
        int language;
        int cellHeight;  // of the message font; 0 as the system has it
        const wchar_t* suffix;
    } rows[] = {
        {qkfw::kLanguageEnglish, 0, L"en_100"},
        {kArabic, 0, L"ar_100"},
        {qkfw::kLanguageEnglish, 30, L"en_150"},
        {kArabic, 30, L"ar_150"},
        {2, 0, L"zh_100"},
        {kGerman, 0, L"de_100"},
        {kGerman, 30, L"de_150"},
        {kRussian, 0, L"ru_100"},
        {kRussian, 30, L"ru_150"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(standin::ToUtf8(r.suffix));
        std::optional<qktest::MessageFontScope> font;
        if (r.cellHeight) {
            font.emplace(r.cellHeight);
            ASSERT_EQ(ScaleNow(), 150);
        } else {
            ASSERT_EQ(ScaleNow(), 100);
        }
        const std::wstring suffix = r.suffix;
        qkfw::CurrentLanguageIndex = r.language;
        UiScript panel;
        panel.Wait({L"QKToolsPanelWnd"}).Capture(L"tools_panel_" + suffix + L".png").Close().Gone();
        panel.Wait({L"QKToolsBarWnd"}).Capture(L"nesting_bar_" + suffix + L".png").Close().Gone();
        EXPECT_EQ(Drive(std::move(panel), [&] { return QKH_ShowToolsWindow(app_) + QKH_ShowNestingBar(app_); }), 2);

        // The About window takes the language the program asks for.
        model_->session().options.uiLanguage = qkfw::LanguageCodes[r.language];
        UiScript about;
        about.Wait({L"QKToolsAboutWnd"}).Capture(L"about_" + suffix + L".png").Close().Gone();
        EXPECT_EQ(Drive(std::move(about), [&] { return QKH_ShowAboutWindow(app_); }), 1);
    }
}

}  // namespace
