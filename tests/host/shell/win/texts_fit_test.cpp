// Every caption, label and outcome text of the three tool panels and the
// shell's windows, in all nine languages, measured with its control's own
// font against the room the control gives it, lines included: each window
// is opened through its export and driven with the UI driver; the outcome
// texts a command can leave are put into the status line (and the pick
// labels into theirs) one by one. Pictures of every window in every
// language, with the longest of those texts in place, are written for a
// person to look at.
#include "tests/host/shell/win/shell_fixture.h"

#include <functional>
#include <string>
#include <vector>

#include "host/clinic/clinic_message.h"
#include "host/clinic/pch_exports.h"
#include "host/fill/fill_tool_exports.h"
#include "host/framework/shape_types.h"
#include "host/framework/translation.h"
#include "host/shell/shell_exports.h"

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
// a misfit is added when it does not fit.
void Measure(HWND control, const std::wstring& text, std::vector<Misfit>& misfits, const std::string& where,
             HFONT font = nullptr, int leftInset = 0) {
    if (text.empty()) return;
    HDC dc = GetDC(control);
    if (!font) font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
    TextRoom room = RoomOf(control, dc);
    room.rect.left += leftInset;
    if (room.measured) {
        const int roomW = room.rect.right - room.rect.left, roomH = room.rect.bottom - room.rect.top;
        RECT need{0, 0, roomW, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, room.format | DT_CALCRECT);
        if (need.right > roomW || need.bottom > roomH)
            misfits.push_back({where, Utf8(text), {need.right, need.bottom}, {roomW, roomH}});
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
}

// ---- the windows and what they may show -------------------------------------

// Texts a control may show besides its own: the outcomes of the tool's
// commands in the status line, the picked shapes in the pick labels.
struct ShownTexts {
    int id;
    std::function<std::vector<std::wstring>()> texts;  // in the current language
};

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
    std::vector<Inset> insets;
};

// The texts before, then each key in the current language.
std::vector<std::wstring> Translated(std::initializer_list<const wchar_t*> keys,
                                     std::vector<std::wstring> before = {}) {
    for (const wchar_t* k : keys) before.push_back(TranslateText(k));
    return before;
}

// The pick label for every kind of shape.
std::function<std::vector<std::wstring>()> PickLabels(const wchar_t* format, const wchar_t* nothing) {
    return [format, nothing] {
        std::vector<std::wstring> out = Translated({nothing});
        for (const qkfw::ShapeTypeName& t : qkfw::kShapeTypeNames)
            out.push_back(FormatTranslated(256, format, TranslateText(t.word)));
        out.push_back(FormatTranslated(256, format, TranslateText(qkfw::kPlainShapeWord)));
        return out;
    };
}

// The outcomes both fill tools share, then the tool's own.
std::vector<std::wstring> FillOutcomes(std::initializer_list<const wchar_t*> own) {
    std::vector<std::wstring> out = Translated(
        {
            L"Working...",
            L"More than one object is selected. Pick exactly one, or group them first.",
            L"Nothing is connected to CorelDRAW.",
            L"No document is open.",
            L"CorelDRAW would not say which unit is the millimetre, so nothing was drawn.",
            L"CorelDRAW would not switch the document to millimetres, so nothing was drawn.",
            L"CorelDRAW would not say which unit the document is in, so nothing was drawn.",
            L"The element has no closed outline, so nothing was drawn. Convert it to curves, or press Circles.",
            L"The group's members could not be combined into one area, so nothing was drawn.",
            L"The element has no size - pick a different object.",
            L"There is no active layer to draw on.",
            L"Nothing could be drawn - CorelDRAW refused every shape.",
            L"CorelDRAW would not delete the copy made to read the shape, so nothing was drawn. Undo takes the copy "
            L"back.",
        },
        Translated(own));
    out.push_back(FormatTranslated(1024, L"CorelDRAW would not place most of the shapes - %d of %d placed.", 88888,
                                   300000));
    return out;
}

std::vector<std::wstring> CirclesOutcomes() {
    std::vector<std::wstring> out = FillOutcomes({
        L"Select an item to fill.",
        L"Ready. Press Fill.",
        L"Nothing is selected. Click the shape you want to fill, then press this again.",
        L"More than one object is selected. Pick exactly one.",
        L"Nothing is selected. Click the object you want scattered, then press this again.",
        L"Filling with circles.",
        L"Pick something to fill first.",
        L"The fill area could not be read as a polygon.",
        L"The largest size must be more than zero.",
        L"That fill area has no closed outline. Pick a closed shape.",
        L"Nothing fitted - the smallest size plus the gaps is bigger than the area.",
    });
    out.push_back(FormatTranslated(1024, L"Done. %d %s placed.", 88888, TranslateText(L"items")));
    out.push_back(FormatTranslated(1024, L"Done. %d %s placed.", 1, TranslateText(L"item")));
    out.push_back(FormatTranslated(1024, L"Done. %d %s placed - one fill places at most %d.", 300000,
                                   TranslateText(L"items"), 300000));
    return out;
}

std::vector<std::wstring> StonesOutcomes() {
    std::vector<std::wstring> out = FillOutcomes({
        L"Select a shape to start.",
        L"Ready. Press Place the stones.",
        L"Nothing is selected. Click the shape you want to set with stones, then press this again.",
        L"More than one object is selected. Pick exactly one, or weld them together first.",
        L"Nothing is selected. Click the object you want placed along the rows, then press this again.",
        L"Back to plain circles.",
        L"Pick a shape first.",
        L"The shape could not be read as an outline.",
        L"The stone diameter must be more than zero.",
        L"That shape has no closed outline. Stones follow an outline, so pick a closed shape or convert the text "
        L"to curves.",
        L"Nothing fitted - the stone, plus the gaps, is bigger than the shape.",
        L"The hole cannot be smaller than the stone. Type 0 to cut it the same size.",
    });
    out.push_back(FormatTranslated(1024, L"Done. %d stones in %d %s.", 88888, 88, TranslateText(L"rows")));
    out.push_back(FormatTranslated(1024, L"Done. %d stones in %d %s.", 88888, 1, TranslateText(L"row")));
    out.push_back(
        FormatTranslated(1024, L"Done. %d stones in even rows, %.2f mm apart (gap %.2f mm).", 88888, 88.88, 88.88));
    out.push_back(FormatTranslated(1024, L"Done. %d stones in even rows, %.2f to %.2f mm apart.", 88888, 88.88, 88.88));
    out.push_back(FormatTranslated(1024, L"Done. %d stones placed - one run places at most %d.", 200000,
                                   200000));
    return out;
}

// Path Clinic's outcomes: the commands' own texts as their message setters
// compose them, with every note they may carry, and the other commands'.
std::vector<std::wstring> ClinicOutcomes() {
    using namespace qkclinic;
    constexpr int n = 8888;
    const ClinicMessage before = ClinicLastMessage;
    std::vector<std::wstring> out;
    auto kept = [&] { out.push_back(ClinicLastMessage.text); };
    for (const IdentifyOutcome& o : {IdentifyOutcome{n, 0, 0, false, n, n}, IdentifyOutcome{n, n, 3000, true, 0, n},
                                     IdentifyOutcome{n, n, n, false, 0, n}}) {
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
    SetUnknownClassMessage(-8888);
    kept();
    for (bool byLength : {true, false}) {
        SetSizeMessage({n, n, n, byLength, !byLength, 88.88});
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
    out = Translated(
        {
            L"Ready.",
            L"Tick at least one box under Identify Problems.",
            L"No open document.",
            L"CorelDRAW would not say which unit is the millimetre. Nothing was changed.",
            L"CorelDRAW would not say which unit the document is in. Nothing was changed.",
            L"CorelDRAW would not switch the document to millimetres. Nothing was changed.",
            L"Select some objects first - or clear \"Select from current selection only\" to scan the whole page.",
            L"CorelDRAW would not delete the copy made to read a shape, so the command stopped. Undo takes the copy back.",
            kClinicFaultMessage,
            L"Nothing to clear.",
            L"This CorelDRAW does not number its objects - common line cutting cannot run here.",
            L"Another document is open now - press Find again.",
            L"Press Find first - nothing is waiting to be applied.",
            L"Cancelled - nothing was changed.",
            L"This CorelDRAW does not number its objects - the cleaner cannot run here.",
            L"Tick at least one box under Duplicate Cleaner.",
            L"Press Find first - nothing is waiting to be deleted.",
            L"Cancelled - nothing was deleted.",
        },
        std::move(out));
    // Shared lines: nothing found, found, applied with the shapes left.
    out.push_back(
        FormatTranslated(1024,
                         L"No shared lines in the %d object(s) scanned - only straight edges that coincide, in "
                         L"the same outline colour, are shared.",
                         n));
    out.push_back(FormatTranslated(1024,
                                   L"%.0f mm of %.0f would no longer be cut twice, in %d object(s) - marked in green. "
                                   L"Press Apply to share them, or Cancel.",
                                   88888.0, 88888.0, n));
    out.push_back(FormatTranslated(1024,
                                   L"Shared: %d object(s) changed, %d removed (drawn wholly by others), %.0f mm no "
                                   L"longer cut twice. Ctrl+Z undoes it.",
                                   n, n, 88888.0) +
                  FormatTranslated(128, L" %d left as they were - changed since Find.", n));
    // The cleaner: nothing found, found, deleted with every note.
    out.push_back(FormatTranslated(1024, L"No duplicates in the %d object(s) scanned.", n));
    out.push_back(FormatTranslated(1024,
                                   L"Selected: %d identical copy/copies and %d line(s) lying on other lines - the "
                                   L"originals are left out. Press Delete to remove them, or Cancel.",
                                   n, n));
    out.push_back(
        FormatTranslated(1024, L"%d duplicate(s) deleted - the originals are untouched. Ctrl+Z brings them back.", n) +
        FormatTranslated(128, L" %d were already gone.", n) +
        FormatTranslated(128, L" %d left as they were - changed since Find.", n) +
        FormatTranslated(128, L" %d could not be deleted.", n));
    ClinicLastMessage = before;
    return out;
}

// The switch's text starts after its track.
int SwitchTextLeft(int height) { return 1 + 2 * (height - 4) + 6; }

std::vector<Tool> Tools() {
    return {
        {L"QKRandFillPanel",
         RCH_ShowWindow,
         {{3018, CirclesOutcomes},
          {3016, PickLabels(L"Filling: %ls", L"Nothing picked yet")},
          {3017, PickLabels(L"Element: %ls", L"Element: circles")}},
         {}},
        {L"QKRhinestonePanel",
         RSH_ShowWindow,
         {{4018, StonesOutcomes},
          {4017, PickLabels(L"Setting: %ls", L"Nothing picked yet")},
          {4005, PickLabels(L"Element: %ls", L"Element: circles")}},
         {{4025, SwitchTextLeft, 4019}}},
        {L"QKPathClinicPanel", PCH_ShowWindow, {{2019, ClinicOutcomes}}, {}},
        {L"QKToolsPanelWnd", QKH_ShowToolsWindow, {}, {}},
        {L"QKToolsAboutWnd", QKH_ShowAboutWindow, {}, {}},
    };
}

// Every child's own text, then the texts it may show.
void MeasureWindow(HWND window, const Tool& tool, const std::string& tag, std::vector<Misfit>& misfits) {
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
    for (HWND c : walk.children) {
        const int id = GetDlgCtrlID(c);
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
        for (const ShownTexts& s : tool.shown) {
            if (s.id != id) continue;
            // Shown in the control itself, as the command shows it; the
            // longest stays there for the picture.
            std::wstring longest;
            for (const std::wstring& text : s.texts()) {
                SetWindowTextW(c, text.c_str());
                Measure(c, TextOf(c), misfits, where);
                if (text.size() > longest.size()) longest = text;
            }
            SetWindowTextW(c, longest.c_str());
        }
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

TEST_F(TextsFit, EveryTextOfTheToolPanelsAndTheShellsWindowsFitsItsControlInEveryLanguage) {
    OpenDocument();
    std::vector<Misfit> misfits;
    int windows = 0;
    for (int language = 0; language < qkfw::kLanguageCount; ++language) {
        // The tool panels take the language as it stands, About the program's.
        qkfw::CurrentLanguageIndex = language;
        model_->session().options.uiLanguage = qkfw::LanguageCodes[language];
        const std::string code = Utf8(qkfw::LanguageCodes[language]);
        for (const Tool& tool : Tools()) {
            const std::string tag = code + " " + Utf8(tool.className);
            UiScript s;
            s.Wait({tool.className}).Do(L"measure", [&] {
                ++windows;
                MeasureWindow(FindWindowW(tool.className, nullptr), tool, tag, misfits);
                return true;
            });
            s.Capture(std::wstring(L"texts_") + tool.className + L"_" + qkfw::LanguageCodes[language] + L".png");
            s.Close().Gone();
            EXPECT_EQ(Drive(std::move(s), [&] { return tool.open(app_); }), 1) << tag;
            EXPECT_EQ(qkfw::CurrentLanguageIndex, language) << tag;
        }
    }
    EXPECT_EQ(windows, 5 * qkfw::kLanguageCount);
    std::string report;
    for (const Misfit& m : misfits)
        report += m.where + " \"" + m.text + "\": needs " + std::to_string(m.need.cx) + " x " +
                  std::to_string(m.need.cy) + ", has " + std::to_string(m.room.cx) + " x " + std::to_string(m.room.cy) +
                  "\n";
    EXPECT_TRUE(misfits.empty()) << misfits.size() << " text(s) do not fit:\n" << report;
}

}  // namespace
