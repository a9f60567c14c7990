// Every caption, label and outcome text of the host's windows - the nester
// window (both pages), the nesting bar, the three tool panels, the tools
// panel and About - in all nine languages at 100 % and 150 %, measured with
// its control's own font against the room the control gives it, lines
// included. Each window is opened through its export and driven with the UI
// driver. The texts a status line may show are taken from where the window
// gets them: every translated literal of the sources that set it (a text
// with a line break is a message box's), formatted with the widest counts,
// and the outcomes the commands compose, with every note they may carry. In
// English, every caption of a tool panel must have its translation row.
// Pictures of every window, with the longest of those texts in place, are
// written for a person to look at.
#include "tests/host/shell/win/shell_fixture.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/clinic/clinic_message.h"
#include "host/clinic/pch_exports.h"
#include "host/fill/fill_tool_exports.h"
#include "host/framework/shape_types.h"
#include "host/framework/translation.h"
#include "host/framework/ui_metrics.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/win/nester_window.h"
#include "host/shell/shell_exports.h"
#include "tests/support/source_literals.h"
#include "tests/support/win/message_font.h"

namespace {

using qkfw::FormatTranslated;
using qkfw::TranslateText;
using qkui::UiScript;

// Free pixels an owner-drawn button keeps on each side of its caption.
constexpr int kButtonAir = 3;

std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

std::wstring TextOf(HWND h) {
    const int n = GetWindowTextLengthW(h);
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(h, text.data(), n + 1)));
    return text;
}

std::string Utf8(const std::wstring& w) { return standin::ToUtf8(w); }

// Where a control's text goes and how it is laid out there.
struct TextRoom {
    RECT rect{};      // in the control's client coordinates
    UINT format = 0;  // DrawText flags of the control's own drawing
    bool measured = false;
};

// The room a control gives its text, or none for a control without text of
// its own (edits, separators). The width stops at the parent's client edge.
TextRoom RoomOf(HWND control, HDC dc) {
    TextRoom room;
    GetClientRect(control, &room.rect);
    RECT onParent = room.rect;
    MapWindowPoints(control, GetParent(control), reinterpret_cast<POINT*>(&onParent), 2);
    RECT parent{};
    GetClientRect(GetParent(control), &parent);
    if (onParent.right > parent.right) room.rect.right -= onParent.right - parent.right;
    const std::wstring cls = ClassOf(control);
    const LONG style = static_cast<LONG>(GetWindowLongPtrW(control, GWL_STYLE));
    if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        const LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) return room;
        room.format = DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0);
        room.measured = true;
    } else if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        room.format = (style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
        if (type == BS_OWNERDRAW) {
            InflateRect(&room.rect, -kButtonAir, 0);
        } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                   type == BS_AUTORADIOBUTTON) {
            // The box, then half a digit's width before the text.
            INT digit = 0;
            GetCharWidth32W(dc, L'0', L'0', &digit);
            room.rect.left += 12 * GetDeviceCaps(dc, LOGPIXELSX) / 96 + 1 + digit / 2;
        } else {
            return room;
        }
        room.measured = true;
    }
    return room;
}

struct Misfit {
    std::string where;
    std::string text;
    SIZE need{};
    SIZE room{};
};

// Measures text as control would draw it, in font (its own when null);
// a misfit is added when it does not fit. The height it needs.
int Measure(HWND control, const std::wstring& text, std::vector<Misfit>& misfits, const std::string& where,
            HFONT font = nullptr, int leftInset = 0) {
    if (text.empty()) return 0;
    int needed = 0;
    HDC dc = GetDC(control);
    if (!font) font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    TextRoom room = RoomOf(control, dc);
    room.rect.left += leftInset;
    if (room.measured) {
        const int roomW = room.rect.right - room.rect.left, roomH = room.rect.bottom - room.rect.top;
        RECT need{0, 0, roomW, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, room.format | DT_CALCRECT);
        needed = need.bottom;
        if (need.right > roomW || need.bottom > roomH)
            misfits.push_back({where, Utf8(text), {need.right, need.bottom}, {roomW, roomH}});
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return needed;
}

// ---- the texts a status line may show --------------------------------------

// The translated text with every conversion replaced by its widest value:
// counts of the given digits (fractions keep their decimals), a word the
// widest of the shape words the tools put into texts.
std::wstring Widest(const wchar_t* english, int digits) {
    std::wstring word;
    for (const qkfw::ShapeTypeName& t : qkfw::kShapeTypeNames)
        if (std::wstring w = TranslateText(t.word); w.size() > word.size()) word = w;
    const std::wstring nines(static_cast<std::size_t>(digits), L'9');
    const std::wstring text = TranslateText(english);
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%' || i + 1 >= text.size()) {
            out.push_back(text[i]);
            continue;
        }
        std::size_t j = i + 1;
        if (text[j] == L'%') {
            out.push_back(L'%');
            i = j;
            continue;
        }
        int precision = -1;
        while (j < text.size() && std::wcschr(L"-+ #0123456789", text[j])) ++j;
        if (j < text.size() && text[j] == L'.') {
            precision = 0;
            while (++j < text.size() && std::iswdigit(text[j])) precision = precision * 10 + (text[j] - L'0');
        }
        while (j < text.size() && std::wcschr(L"hlLzjt", text[j])) ++j;
        const wchar_t conversion = j < text.size() ? text[j] : L'd';
        if (conversion == L's') {
            out += word;
        } else {
            out += nines;
            if (conversion == L'f' && precision != 0)
                out += L"." + std::wstring(static_cast<std::size_t>(precision < 0 ? 6 : precision), L'9');
        }
        i = j;
    }
    return out;
}

// Every translated literal of the sources under the paths (files or
// folders of the repository) at its widest. A text with a line break is a
// message box's: a status line never gets one.
std::vector<std::wstring> SourceTexts(std::initializer_list<const char*> paths, int digits) {
    std::set<std::wstring> keys;
    auto read = [&](const std::filesystem::path& file) {
        const std::string ext = file.extension().string();
        if (ext != ".cpp" && ext != ".h") return;
        for (const qktest::FoundLiteral& f : qktest::FindTranslatedLiterals(qktest::ReadFile(file)))
            if (qktest::HasLetters(f.text) && f.text.find(L'\n') == std::wstring::npos) keys.insert(f.text);
    };
    for (const char* path : paths) {
        const std::filesystem::path at = std::filesystem::path(QK_SOURCE_DIR) / path;
        EXPECT_TRUE(std::filesystem::exists(at)) << at.string();
        if (std::filesystem::is_directory(at)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(at))
                if (entry.is_regular_file()) read(entry.path());
        } else {
            read(at);
        }
    }
    EXPECT_FALSE(keys.empty());
    std::vector<std::wstring> out;
    for (const std::wstring& k : keys) out.push_back(Widest(k.c_str(), digits));
    return out;
}

// Every text of the fill sources at its widest (tables and row builders
// included), and the outcomes the tools compose.
std::vector<std::wstring> FillOutcomes() {
    std::vector<std::wstring> out;
    out.push_back(FormatTranslated(1024, L"CorelDRAW would not place most of the shapes - %d of %d placed.", 88888,
                                   300000));
    out.push_back(FormatTranslated(1024, L"CorelDRAW would not place %d of the shapes - %d of %d placed.", 88888,
                                   88888, 300000));
    for (std::wstring& text : SourceTexts({"host/fill", "host/framework/win/panel_kit.cpp"}, 6)) out.push_back(std::move(text));
    return out;
}

std::vector<std::wstring> CirclesOutcomes() {
    std::vector<std::wstring> out = FillOutcomes();
    out.push_back(FormatTranslated(1024, L"Done. %d %s placed.", 88888, TranslateText(L"items")));
    out.push_back(FormatTranslated(1024, L"Done. %d %s placed.", 1, TranslateText(L"item")));
    out.push_back(FormatTranslated(1024, L"Done. %d %s placed - one fill places at most %d.", 300000,
                                   TranslateText(L"items"), 300000));
    return out;
}

std::vector<std::wstring> StonesOutcomes() {
    std::vector<std::wstring> out = FillOutcomes();
    out.push_back(FormatTranslated(1024, L"Done. %d stones in %d %s.", 88888, 88, TranslateText(L"rows")));
    out.push_back(FormatTranslated(1024, L"Done. %d stones in %d %s.", 88888, 1, TranslateText(L"row")));
    out.push_back(
        FormatTranslated(1024, L"Done. %d stones in even rows, %.2f mm apart (gap %.2f mm).", 88888, 88.88, 88.88));
    out.push_back(FormatTranslated(1024, L"Done. %d stones in even rows, %.2f to %.2f mm apart.", 88888, 88.88, 88.88));
    out.push_back(FormatTranslated(1024, L"Done. %d stones placed - one run places at most %d.", 200000, 200000));
    return out;
}

// Path Clinic's outcomes: its sources' texts and what the message setters
// compose with every note they may carry, counts of five digits; those the
// scanning commands leave also as the scan ends them, with the note on the
// shapes it left out, and then with the note on a unit not put back.
std::vector<std::wstring> ClinicOutcomes() {
    using namespace qkclinic;
    constexpr int n = 99999;
    const ClinicMessage before = ClinicLastMessage;
    std::vector<std::pair<std::wstring, bool>> composed;  // text, English only
    auto kept = [&] { composed.push_back({ClinicLastMessage.text, ClinicLastMessage.english}); };
    for (const IdentifyOutcome& o : {IdentifyOutcome{n, 0, 0, false, n, n}, IdentifyOutcome{n, n, 3000, true, 0, n},
                                     IdentifyOutcome{n, n, n, false, 0, n},
                                     IdentifyOutcome{n, n, 0, true, 0, n, n},
                                     IdentifyOutcome{n, n, 0, true, 0, n, n, true}}) {
        SetIdentifyMessage(o);
        kept();
    }
    for (int cls = 0; cls < 3; ++cls)
        for (bool page : {true, false}) {
            SetClassMessage({cls, 0, 0, n, page, n});
            kept();
            SetClassMessage({cls, n, n / 2, n, page, n});
            kept();
        }
    SetUnknownClassMessage(-n);
    kept();
    for (bool byLength : {true, false}) {
        SetSizeMessage({n, n, n, byLength, !byLength, 88888.8});
        kept();
    }
    for (bool samePlace : {true, false}) {
        SetDuplicateMessage({samePlace, 0, 0, 0, n});
        kept();
        SetDuplicateMessage({samePlace, n, n / 2, n, n});
        kept();
    }
    for (const OverlapOutcome& o : {OverlapOutcome{false, 0, 0, n, 1}, OverlapOutcome{true, n, n / 2, n, 0},
                                    OverlapOutcome{false, n, n / 2, n, 0}}) {
        SetOverlapMessage(o);
        kept();
    }
    SetClearedMessage(n, n);
    kept();
    SetSharedCutMessage({n, n, n, 99999.0, n});
    AppendMarkerNotes({0, n, true});  // Apply only clears marks
    kept();
    SetCleanerDeleteMessage({n, n, n, n});
    kept();
    for (const std::wstring& text : SourceTexts({"host/clinic/win/pch_commands.cpp",
                                                 "host/clinic/win/shared_line_commands.cpp",
                                                 "host/clinic/win/cleaner_commands.cpp"},
                                                5))
        composed.push_back({text, false});
    std::vector<std::wstring> out = SourceTexts({"host/clinic"}, 5);
    for (const auto& [text, english] : composed) {
        out.push_back(text);
        SetClinicText(text, english);
        AppendUnreadNote(n);
        out.push_back(ClinicLastMessage.text);
        AppendUnitNote();
        out.push_back(ClinicLastMessage.text);
    }
    ClinicLastMessage = before;
    return out;
}

// The nester's status line: its commands' and the scan's texts, with counts
// of five digits.
std::vector<std::wstring> NesterOutcomes() {
    return SourceTexts({"host/nesting/win/nester_commands.cpp", "host/nesting/win/nester_controls.cpp",
                        "host/nesting/win/nester_window.cpp", "host/nesting/win/scan.cpp"},
                       5);
}

// ---- the windows --------------------------------------------------------------

// Texts a control may show besides its own: the outcomes of the tool's
// commands in the status line, the picked shapes in the pick labels.
struct ShownTexts {
    std::function<HWND(HWND window)> control;
    std::function<std::vector<std::wstring>()> texts;  // in the current language
};

std::function<HWND(HWND)> Child(int id) {
    return [id](HWND window) { return GetDlgItem(window, id); };
}

// An owner-drawn control whose text starts further in, in another font too.
struct Inset {
    int id;
    int (*left)(int height);
    int otherFontId;  // a control whose font the text also takes
};

struct Tool {
    const wchar_t* className;
    std::function<int(IDispatch*)> open;
    std::vector<ShownTexts> shown;
    std::vector<Inset> insets = {};
    std::vector<int> pages = {};       // tabs clicked in turn, each page measured
    std::vector<int> pictured = {};    // controls that show a picture, their text unseen
    void (*own)(HWND window, const std::string& tag, std::vector<Misfit>& misfits) = nullptr;
};

// The pick label for every kind of shape.
std::function<std::vector<std::wstring>()> PickLabels(const wchar_t* format, const wchar_t* nothing) {
    return [format, nothing] {
        std::vector<std::wstring> out{TranslateText(nothing)};
        for (const qkfw::ShapeTypeName& t : qkfw::kShapeTypeNames)
            out.push_back(FormatTranslated(256, format, TranslateText(t.word)));
        out.push_back(FormatTranslated(256, format, TranslateText(qkfw::kPlainShapeWord)));
        return out;
    };
}

// The switch's text starts after its track.
int SwitchTextLeft(int height) { return 1 + 2 * (height - 4) + 6; }

// The bar draws its caption itself, on one line in its strip: from the
// margin to the close box's room.
void BarCaption(HWND bar, const std::string& tag, std::vector<Misfit>& misfits) {
    RECT client{};
    GetClientRect(bar, &client);
    const int room = client.right - qkfw::px(30) - qkfw::px(8);
    const std::wstring caption = TextOf(bar);
    HDC dc = GetDC(bar);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(bar, 760), WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(bar, dc);
    if (size.cx > room) misfits.push_back({tag + " caption", Utf8(caption), size, {room, size.cy}});
}

std::vector<Tool> Tools() {
    return {
        {L"QKToolsNesterWnd",
         QKH_ShowNesterWindow,
         {{[](HWND) { return qknest::Nester().statusLine; }, NesterOutcomes}},
         {},
         {qknest::kCmdMainTab, qknest::kCmdLayoutTab}},
        {L"QKToolsBarWnd", QKH_ShowNestingBar, {}, {}, {}, {760, 799}, BarCaption},
        {L"QKRandFillPanel",
         RCH_ShowWindow,
         {{Child(3018), CirclesOutcomes},
          {Child(3016), PickLabels(L"Filling: %ls", L"Nothing picked yet")},
          {Child(3017), PickLabels(L"Element: %ls", L"Element: circles")}}},
        {L"QKRhinestonePanel",
         RSH_ShowWindow,
         {{Child(4018), StonesOutcomes},
          {Child(4017), PickLabels(L"Setting: %ls", L"Nothing picked yet")},
          {Child(4005), PickLabels(L"Element: %ls", L"Element: circles")}},
         {{4025, SwitchTextLeft, 4019}}},
        {L"QKPathClinicPanel", PCH_ShowWindow, {{Child(2019), ClinicOutcomes}}},
        {L"QKToolsPanelWnd", QKH_ShowToolsWindow, {}},
        {L"QKToolsAboutWnd", QKH_ShowAboutWindow, {}},
    };
}

// The window's visible descendants.
std::vector<HWND> VisibleChildren(HWND window) {
    struct Walk {
        std::vector<HWND> children;
    } walk;
    EnumChildWindows(
        window,
        [](HWND h, LPARAM lp) -> BOOL {
            if (IsWindowVisible(h)) reinterpret_cast<Walk*>(lp)->children.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.children;
}

// The tool panels, whose every caption comes from their control tables as
// it is written there (the nester and About compose some of theirs).
bool IsToolPanel(const wchar_t* className) {
    for (const wchar_t* panel : {L"QKRandFillPanel", L"QKRhinestonePanel", L"QKPathClinicPanel"})
        if (std::wcscmp(className, panel) == 0) return true;
    return false;
}

// Every visible caption of a tool panel, as it was built in English, that
// has no row in the table: a control written into a panel's table in a way
// the translation checks of its sources do not read.
void CaptionsWithoutRow(HWND window, const std::string& tag, std::vector<std::string>& unrowed) {
    for (HWND c : VisibleChildren(window)) {
        const std::wstring cls = ClassOf(c), text = TextOf(c);
        if (_wcsicmp(cls.c_str(), L"Static") != 0 && _wcsicmp(cls.c_str(), L"Button") != 0) continue;
        if (qktest::HasLetters(text) && !qkfw::FindTranslationRow(text.c_str()))
            unrowed.push_back(tag + " #" + std::to_string(GetDlgCtrlID(c)) + " \"" + Utf8(text) + "\"");
    }
}

// Every visible child's own text.
void MeasureChildren(HWND window, const Tool& tool, const std::string& tag, std::vector<Misfit>& misfits) {
    for (HWND c : VisibleChildren(window)) {
        const int id = GetDlgCtrlID(c);
        if (std::find(tool.pictured.begin(), tool.pictured.end(), id) != tool.pictured.end()) continue;
        const std::string where = tag + " #" + std::to_string(id);
        const std::wstring own = TextOf(c);
        const Inset* inset = nullptr;
        for (const Inset& i : tool.insets)
            if (i.id == id) inset = &i;
        if (inset) {
            RECT r{};
            GetClientRect(c, &r);
            const int left = inset->left(r.bottom - r.top);
            Measure(c, own, misfits, where, nullptr, left);
            HWND other = GetDlgItem(window, inset->otherFontId);
            Measure(c, own, misfits, where, reinterpret_cast<HFONT>(SendMessageW(other, WM_GETFONT, 0, 0)), left);
        } else if (_wcsicmp(ClassOf(c).c_str(), L"ComboBox") == 0) {
            // Each item beside the arrow.
            RECT r{};
            GetClientRect(c, &r);
            const int count = static_cast<int>(SendMessageW(c, CB_GETCOUNT, 0, 0));
            HDC dc = GetDC(c);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
            for (int i = 0; i < count; ++i) {
                std::wstring item(static_cast<std::size_t>(SendMessageW(c, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
                item.resize(
                    static_cast<std::size_t>(SendMessageW(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
                SIZE size{};
                GetTextExtentPoint32W(dc, item.c_str(), static_cast<int>(item.size()), &size);
                const int room = r.right - GetSystemMetrics(SM_CXVSCROLL) - 2 * GetSystemMetrics(SM_CXEDGE) - 2;
                if (size.cx > room) misfits.push_back({where, Utf8(item), size, {room, r.bottom}});
            }
            SelectObject(dc, old);
            ReleaseDC(c, dc);
        } else {
            Measure(c, own, misfits, where);
        }
    }
}

// The texts each control may show, put in it as the window puts them; the
// one that takes the most lines (the longest of them) stays there for the
// picture.
void MeasureShown(HWND window, const Tool& tool, const std::string& tag, std::vector<Misfit>& misfits) {
    for (const ShownTexts& s : tool.shown) {
        HWND c = s.control(window);
        EXPECT_NE(c, nullptr) << tag;
        if (!c) continue;
        const std::string where = tag + " #" + std::to_string(GetDlgCtrlID(c));
        std::wstring longest;
        int tallest = 0;
        for (const std::wstring& text : s.texts()) {
            SetWindowTextW(c, text.c_str());
            const int height = Measure(c, TextOf(c), misfits, where);
            if (height > tallest || (height == tallest && text.size() > longest.size())) {
                tallest = height;
                longest = text;
            }
        }
        SetWindowTextW(c, longest.c_str());
    }
}

// The panels at the size and place they are designed for: no size or
// option another test left behind.
class TextsFit : public shelltest::ShellTest {
protected:
    void SetUp() override {
        ForgetPanels();
        ShellTest::SetUp();
    }
    void TearDown() override {
        ShellTest::TearDown();
        ForgetPanels();
    }
    static void ForgetPanels() {
        for (const wchar_t* key : {L"Software\\QK Tools\\Random Circles", L"Software\\QK Tools\\Rhinestones",
                                   L"Software\\QK Tools\\Path Clinic"})
            RegDeleteTreeW(HKEY_CURRENT_USER, key);
    }
};

TEST_F(TextsFit, EveryTextOfTheHostsWindowsFitsItsControlInEveryLanguageAt100And150Percent) {
    OpenDocument();
    std::vector<Misfit> misfits;
    std::vector<std::string> unrowed;
    int windows = 0;
    const std::vector<Tool> tools = Tools();
    for (int percent : {100, 150}) {
        qktest::MessageFontScope scale(qktest::MessageFontHeightForScale(percent));
        for (int language = 0; language < qkfw::kLanguageCount; ++language) {
            // The tool panels take the language as it stands, the nester and
            // About the program's.
            qkfw::CurrentLanguageIndex = language;
            model_->session().options.uiLanguage = qkfw::LanguageCodes[language];
            const std::string code = Utf8(qkfw::LanguageCodes[language]) + " " + std::to_string(percent) + "%";
            const std::wstring picture = std::wstring(qkfw::LanguageCodes[language]) + L"_" + std::to_wstring(percent);
            for (const Tool& tool : tools) {
                const std::string tag = code + " " + Utf8(tool.className);
                UiScript s;
                s.Wait({tool.className}).Do(L"counted", [&] { return ++windows > 0; });
                const std::vector<int> pages = tool.pages.empty() ? std::vector<int>{0} : tool.pages;
                for (std::size_t p = 0; p < pages.size(); ++p) {
                    if (pages[p]) s.Click(pages[p]);
                    const std::string page = tag + (pages.size() > 1 ? " page " + std::to_string(p) : "");
                    const bool rowCheck =
                        language == qkfw::kLanguageEnglish && percent == 100 && IsToolPanel(tool.className);
                    s.Do(L"measure", [&misfits, &unrowed, &tool, p, page, rowCheck] {
                        HWND window = FindWindowW(tool.className, nullptr);
                        if (rowCheck) CaptionsWithoutRow(window, page, unrowed);
                        MeasureChildren(window, tool, page, misfits);
                        if (tool.own) tool.own(window, page, misfits);
                        if (p == 0) MeasureShown(window, tool, page, misfits);
                        return true;
                    });
                    s.Capture(std::wstring(L"texts_") + tool.className + L"_" + picture +
                              (pages.size() > 1 ? L"_" + std::to_wstring(p) : L"") + L".png");
                }
                s.Close().Gone();
                EXPECT_EQ(Drive(std::move(s), [&] { return tool.open(app_); }), 1) << tag;
                EXPECT_EQ(qkfw::CurrentLanguageIndex, language) << tag;
            }
        }
    }
    EXPECT_EQ(windows, 2 * static_cast<int>(tools.size()) * qkfw::kLanguageCount);
    std::string report;
    for (const Misfit& m : misfits)
        report += m.where + " \"" + m.text + "\": needs " + std::to_string(m.need.cx) + " x " +
                  std::to_string(m.need.cy) + ", has " + std::to_string(m.room.cx) + " x " + std::to_string(m.room.cy) +
                  "\n";
    EXPECT_TRUE(misfits.empty()) << misfits.size() << " text(s) do not fit:\n" << report;
    std::string captions;
    for (const std::string& u : unrowed) captions += u + "\n";
    EXPECT_TRUE(unrowed.empty()) << unrowed.size() << " caption(s) have no row in host/framework/translations.tsv:\n"
                                 << captions;
}

}  // namespace
