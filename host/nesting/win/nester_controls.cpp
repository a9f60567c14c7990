// The nester window's controls: built from the page layout, filled from and
// read into the settings, laid out and scrolled in the resizable window,
// converted between display units, and the number fields' typing filter.
#include <algorithm>
#include <string>
#include <vector>

#include "host/framework/translation.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nester_fields.h"
#include "host/nesting/win/nester_window.h"

namespace qknest {

using qkfw::px;
using qkfw::TranslateText;

namespace {


// Captured from the first edit field subclassed in BuildNesterControls; every later numeric field
// shares it, so NumericEditProc forwards all of them to this one procedure.
WNDPROC editProc = nullptr;  // the EDIT class's own procedure
// Kept across wheel messages and handed to NesterWheelPixels with each one.
int wheelRemainder = 0;      // the wheel's part of a row not scrolled yet

// Takes the extended style as its second argument and passes it last to qkfw::CreateChild.
HWND Child(HWND parent, DWORD exStyle, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h,
           int id, HFONT font) {
    return qkfw::CreateChild(parent, cls, text, style, x, y, w, h, id, font, exStyle);
}

// Every command button is 24 scaled pixels high in the normal font, with a translated caption; the
// style argument is the look that SetButtonStyle later swaps.
HWND CommandButton(HWND parent, int id, const wchar_t* caption, LONG_PTR style, int x, int y, int w) {
    return qkfw::CreateOwnerButton(parent, TranslateText(caption), x, y, w, px(24), id, style, Nester().fontNormal);
}

// User data 1 marks an edit made for a Length row and 0 one for a Number row; both are set when
// the field is created.
bool IsLengthField(HWND edit) { return GetWindowLongPtrW(edit, GWLP_USERDATA) == 1; }

// The buffer holds cap characters plus the terminator, so a cap of 63 reads at most 63 characters.
// A null window, an empty control or a failed read all give an empty string.
std::wstring WindowText(HWND w, int cap) {
    if (!w) return {};
    std::wstring text(static_cast<std::size_t>(cap) + 1, L'\0');
    const int n = GetWindowTextW(w, text.data(), cap + 1);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

// opened tells a clipboard that could not be opened apart from one holding no text. The copy stops
// at the first NUL or at the block's size, whichever comes first, so a block without a terminator
// is never read past its end.
std::wstring ClipboardText(HWND owner, bool& opened) {
    opened = OpenClipboard(owner) != 0;
    if (!opened) return {};
    std::wstring text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            const SIZE_T cap = GlobalSize(data) / sizeof(wchar_t);
            SIZE_T n = 0;
            while (n < cap && p[n]) ++n;
            text.assign(p, n);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Typed characters and pastes are checked against the field's kind before the EDIT procedure sees
// them. A rejected one beeps and returns 0, so it never reaches the control. An exception also
// drops the message, because this procedure is noexcept. Anything accepted, and every other
// message, goes to the saved EDIT procedure, or to DefWindowProcW if none was saved.
LRESULT CALLBACK NumericEditProc(HWND edit, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    try {
        if (msg == WM_CHAR) {
            // WM_CHAR arrives before the character is inserted, so the check sees the text as it
            // stands (up to 63 characters) plus the new character.
            if (!NumericCharAllowed(static_cast<wchar_t>(wp), IsLengthField(edit), WindowText(edit, 63))) {
                MessageBeep(MB_ICONWARNING);
                return 0;
            }
        } else if (msg == WM_PASTE) {
            bool opened = false;
            const std::wstring clip = ClipboardText(edit, opened);
            // A clipboard held by another window drops the paste without a beep.
            if (!opened) return 0;
            if (!NumericPasteAllowed(clip, IsLengthField(edit))) {
                MessageBeep(MB_ICONWARNING);
                return 0;
            }
        }
    } catch (...) {
        return 0;
    }
    return editProc ? CallWindowProcW(editProc, edit, msg, wp, lp) : DefWindowProcW(edit, msg, wp, lp);
}

// A missing control reads as -1, the same value CB_GETCURSEL gives when nothing is selected.
int ComboIndex(int id) {
    HWND c = NesterControl(id);
    return c ? static_cast<int>(SendMessageW(c, CB_GETCURSEL, 0, 0)) : -1;
}
void SetComboIndex(int id, int index) {
    if (HWND c = NesterControl(id)) SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
// A missing control, or one in the indeterminate state, reads as unchecked.
bool Checked(int id) {
    HWND c = NesterControl(id);
    return c && SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
}
void SetChecked(int id, bool on) {
    if (HWND c = NesterControl(id)) SendMessageW(c, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void FillCombo(HWND combo, const wchar_t* items);

// Programmatic field updates are no edits of the user's.
class QuietFields {
public:
    // The outer flag is saved and then restored on destruction, so a nested scope leaves an
    // enclosing quiet scope quiet. HandleNesterNotification reads the flag before reporting an
    // edit.
    QuietFields() : was_(Nester().quietFields) { Nester().quietFields = true; }
    ~QuietFields() { Nester().quietFields = was_; }
    // Not copyable, so the saved flag is restored exactly once.
    QuietFields(const QuietFields&) = delete;
    QuietFields& operator=(const QuietFields&) = delete;

private:
    bool was_;
};

int TextWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    // A failed measurement counts as width 0.
    return GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size) ? size.cx : 0;
}

// Texts cut at each '|'.
std::vector<std::wstring> Items(const wchar_t* items) {
    std::vector<std::wstring> out;
    const std::wstring all = TranslateText(items);
    std::size_t start = 0;
    for (;;) {
        // Empty pieces are kept. For "A|B", the bar at 1 gives "A", start moves to 2, no bar is
        // found, and "B" is pushed. An empty string gives one empty item.
        const std::size_t bar = all.find(L'|', start);
        out.push_back(all.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
        if (bar == std::wstring::npos) return out;
        start = bar + 1;
    }
}

// The widest captions of the window in the body font: a label row's (a
// length's with its widest unit), a choice's item, a check box's, a tab's
// and each bottom button's (Show original's with its other caption).
NesterWidest WidestTexts() {
    NesterWidest w;
    HDC dc = GetDC(nullptr);
    // Without a screen DC, every width keeps NesterWidest's default.
    if (!dc) return w;
    // The previous font is kept only if one was selected, so that it can be restored at the end.
    HGDIOBJ old = Nester().fontNormal ? SelectObject(dc, Nester().fontNormal) : nullptr;
    const auto width = [&](const wchar_t* english) { return TextWidth(dc, TranslateText(english)); };
    // A row's label and check box captions, in the font selected now.
    const auto captions = [&](int& label, int& check) {
        // Both pages, and for length rows every one of the four units 0 to 3.
        for (int page = 0; page < 2; ++page)
            for (const NesterRow& row : NesterPageRows(page)) {
                if (row.kind == NesterRowKind::Length) {
                    for (int unit = 0; unit < 4; ++unit)
                        label = std::max(label, TextWidth(dc, qkfw::FormatLengthWithUnit(TranslateText(row.caption), unit)));
                } else if (row.kind == NesterRowKind::Number || row.kind == NesterRowKind::Choice) {
                    label = std::max(label, width(row.caption));
                } else if (row.kind == NesterRowKind::Check) {
                    check = std::max(check, width(row.caption));
                }
            }
    };
    captions(w.label, w.check);
    for (int page = 0; page < 2; ++page)
        for (const NesterRow& row : NesterPageRows(page))
            if (row.kind == NesterRowKind::Choice)
                for (const std::wstring& item : Items(row.items)) w.item = std::max(w.item, TextWidth(dc, item));
    w.tab = std::max(width(L"Main"), width(L"Layout"));
    w.buttons[0] = std::max(width(L"Show original"), width(L"Show nested"));
    w.buttons[1] = width(L"Stop");
    w.buttons[2] = width(L"Preview");
    w.buttons[3] = width(L"Apply");
    w.buttons[4] = width(L"Close");
    // The same captions are measured again in the small font. Without a small font, the small
    // widths copy the normal ones.
    if (Nester().fontSmall) {
        SelectObject(dc, Nester().fontSmall);
        captions(w.labelSmall, w.checkSmall);
    } else {
        w.labelSmall = w.label;
        w.checkSmall = w.check;
    }
    // The DC's own font is restored before the DC goes back to the system.
    if (old) SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return w;
}

// Each length label is rewritten as its stored caption with the current display unit. Labels whose
// window was not created are skipped. This must run after displayUnit changes.
void RelabelLengths() {
    for (const LengthLabel& l : Nester().lengthLabels) {
        if (!l.label) continue;
        const std::wstring caption = qkfw::FormatLengthWithUnit(l.caption.c_str(), Nester().displayUnit);
        SetWindowTextW(l.label, caption.c_str());
    }
}

void FillCombo(HWND combo, const wchar_t* items) {
    // Selecting the first item means a new choice field always has a selection before any settings
    // are shown.
    for (const std::wstring& item : Items(items)) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

}  // namespace

// Option ids are looked up in the table filled by BuildNesterControls, which holds only fields and
// check boxes. Any other id is searched among the window's children, and there is none without a
// window.
HWND NesterControl(int id) {
    NesterState& st = Nester();
    if (IsNesterOptionId(id)) return st.controls[id - kNesterFirstOptionId];
    return st.window ? GetDlgItem(st.window, id) : nullptr;
}

void SetNesterStatus(const std::wstring& text) {
    NesterState& st = Nester();
    if (!st.statusLine) return;
    SetWindowTextW(st.statusLine, text.c_str());
    // Erasing the background on repaint keeps any of the old text from showing under the new one.
    InvalidateRect(st.statusLine, nullptr, TRUE);
}

void SetButtonStyle(HWND button, LONG_PTR style) {
    if (!button) return;
    // The button's look is kept in its user data, then the button is repainted.
    SetWindowLongPtrW(button, GWLP_USERDATA, style);
    InvalidateRect(button, nullptr, TRUE);
}

// Labels are fitted to the measured captions before the scaled sizes are read. Each placed piece
// is then created, and every control that exists is recorded in its page's list with its
// unscrolled position. LayoutNesterWindow moves and shows controls from these lists, so each
// control and its position must stay at the same index.
void BuildNesterControls(HWND window, int widestClient) {
    NesterState& st = Nester();
    FitNesterLabels(WidestTexts(), widestClient);
    const NesterSizes& s = NesterScaled();
    CommandButton(window, kCmdMainTab, L"Main", qkfw::kButtonPrimary, s.paneX, px(10), s.tabWidth);
    CommandButton(window, kCmdLayoutTab, L"Layout", qkfw::kButtonSecondary, s.paneX + s.tabWidth + px(6), px(10),
                  s.tabWidth);

    // A label is at least one normal line high, and never less than 20 scaled pixels minus 3.
    const int labelHeight = std::max(qkfw::FontLineHeight(st.fontNormal), px(20) - 3);
    const NesterPages pages = PlaceNesterPages(s, labelHeight);
    st.optionsTop = pages.optionsTop;
    st.contentBottom = pages.contentBottom;
    for (const NesterPlaced& p : pages.pieces) {
        const NesterRow& row = *p.row;
        HWND w = nullptr;
        // A two-line label changes y and height. The changed y is the one stored for layout.
        int y = p.y, height = p.height;
        switch (p.piece) {
        case NesterPiece::Header:
            w = Child(window, 0, L"STATIC", TranslateText(row.caption), SS_LEFT | SS_NOPREFIX, p.x, p.y, p.width, p.height,
                      qkfw::kSectionHeaderId, st.fontBold);
            break;
        case NesterPiece::Rule:
            w = Child(window, 0, L"STATIC", L"", SS_ETCHEDHORZ, p.x, p.y, p.width, p.height, 0, nullptr);
            break;
        case NesterPiece::Hint:
            w = Child(window, 0, L"STATIC", TranslateText(row.caption), SS_LEFT | SS_NOPREFIX, p.x, p.y, p.width, p.height,
                      kNesterHintId, st.fontSmall);
            break;
        case NesterPiece::Label: {
            // A length's caption is sized for its widest unit, so a unit
            // switch never cuts it.
            const std::wstring caption = TranslateText(row.caption);
            const bool length = row.kind == NesterRowKind::Length;
            const auto widestIn = [&](HFONT font) {
                if (!length) return qkfw::TextWidth(font, caption);
                int widest = 0;
                for (int unit = 0; unit < 4; ++unit)
                    widest = std::max(widest, qkfw::TextWidth(font, qkfw::FormatLengthWithUnit(caption.c_str(), unit)));
                return widest;
            };
            // Too wide for the column: the small font, and when even that is
            // too wide, two of its lines centred on the field.
            HFONT font = widestIn(st.fontNormal) > p.width && st.fontSmall ? st.fontSmall : st.fontNormal;
            if (font == st.fontSmall && widestIn(font) > p.width) {
                height = 2 * qkfw::FontLineHeight(font);
                // With controlHeight 24 and a small-font line of 13, the height is 26 and y is p.y
                // - px(5) - 1, so the two lines sit centred on the field.
                y = p.y - px(5) + (s.controlHeight - height) / 2;
            }
            const std::wstring text =
                length ? qkfw::FormatLengthWithUnit(caption.c_str(), st.displayUnit) : caption;
            w = Child(window, 0, L"STATIC", text.c_str(), SS_LEFT | SS_NOPREFIX, p.x, y, p.width, height, 0, font);
            // The translated caption is stored without its unit so that RelabelLengths can rebuild
            // the text for any unit.
            if (length) {
                LengthLabel l;
                l.caption = caption;
                l.controlId = row.id;
                l.label = w;
                st.lengthLabels.push_back(std::move(l));
            }
            break;
        }
        case NesterPiece::Check: {
            // Too wide beside its box for a pane the screen bounds: the small font.
            const wchar_t* caption = TranslateText(row.caption);
            // px(24) allows room for the box and its gap beside the caption.
            const bool small = st.fontSmall && qkfw::TextWidth(st.fontNormal, caption) + px(24) > p.width;
            w = Child(window, 0, L"BUTTON", caption, BS_AUTOCHECKBOX | WS_TABSTOP, p.x, p.y, p.width, p.height, row.id,
                      small ? st.fontSmall : st.fontNormal);
            break;
        }
        case NesterPiece::Field:
            if (row.kind == NesterRowKind::Choice) {
                w = Child(window, 0, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, p.x, p.y, p.width,
                          9 * s.rowStep, row.id, st.fontNormal);
                if (w) {
                    FillCombo(w, row.items);
                    const int itemHeight = std::max(s.controlHeight - px(8), qkfw::FontLineHeight(st.fontNormal) + 2);
                    // An index of -1 sets the selection field's height, which keeps it in line
                    // with the edit fields.
                    SendMessageW(w, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), itemHeight);
                }
            } else {
                w = Child(window, WS_EX_CLIENTEDGE, L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, p.x, p.y, p.width, p.height,
                          row.id, st.fontNormal);
                if (w) {
                    // The typing filter reads this mark to tell length fields from plain numbers.
                    SetWindowLongPtrW(w, GWLP_USERDATA, row.kind == NesterRowKind::Length ? 1 : 0);
                    const auto old = reinterpret_cast<WNDPROC>(
                        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NumericEditProc)));
                    // Saved only once, and never if the returned procedure is already
                    // NumericEditProc, so forwarding cannot call itself.
                    if (!editProc && old != NumericEditProc) editProc = old;
                }
            }
            break;
        }
        // A control that failed to be created is left out of every list, which keeps the controls
        // and their positions paired.
        if (!w) continue;
        // Only fields and check boxes go into the option table; labels, headers, hints and rules
        // are reached through the page lists only.
        if ((p.piece == NesterPiece::Field || p.piece == NesterPiece::Check) && IsNesterOptionId(row.id))
            st.controls[row.id - kNesterFirstOptionId] = w;
        (p.page == 0 ? st.page0Controls : st.page1Controls).push_back(w);
        (p.page == 0 ? st.page0Positions : st.page1Positions).push_back({p.x, y});
    }

    // The bottom row starts 10 pixels below the content; LayoutNesterWindow moves these buttons
    // later.
    const int rowY = st.contentBottom + px(10);
    // Placed by the frame; made at their widths.
    const int* bw = s.buttonWidth;
    CommandButton(window, kCmdShowOriginal, L"Show original", qkfw::kButtonSecondary, px(16), rowY, bw[0]);
    if (HWND stop = CommandButton(window, kCmdStop, L"Stop", qkfw::kButtonSecondary, px(174), rowY, bw[1]))
        EnableWindow(stop, FALSE);
    CommandButton(window, kCmdPreview, L"Preview", qkfw::kButtonPrimary, s.windowWidth - px(296) - s.margin, rowY, bw[2]);
    CommandButton(window, kCmdApply, L"Apply", qkfw::kButtonPrimary, s.windowWidth - px(198) - s.margin, rowY, bw[3]);
    CommandButton(window, kCmdClose, L"Close", qkfw::kButtonSecondary, s.windowWidth - px(100) - s.margin, rowY, bw[4]);
    // The status line runs from x 262 to 12 pixels before the preview column, and is never
    // narrower than 60 pixels.
    st.statusLine = Child(window, 0, L"STATIC", L"", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, px(262), rowY + px(6),
                          std::max(px(60), s.previewColumn - px(12) - px(262)), px(36), 0, st.fontNormal);
}

void SetNumberField(int id, double value) {
    if (HWND c = NesterControl(id)) SetWindowTextW(c, NumberFieldText(value).c_str());
}

namespace {
// Null for any id outside the option range.
ShownLength* ShownLengthOf(int id) {
    return IsNesterOptionId(id) ? &Nester().shownLengths[id - kNesterFirstOptionId] : nullptr;
}
}  // namespace

void SetLengthField(int id, double millimetres) {
    HWND c = NesterControl(id);
    ShownLength* shown = ShownLengthOf(id);
    if (!c || !shown) return;
    *shown = ShowLength(millimetres, Nester().displayUnit);
    SetWindowTextW(c, shown->text.c_str());
}

// A missing control reads as empty text; at most 63 characters are read.
double ReadNumberField(int id) { return ReadNumberText(WindowText(NesterControl(id), 63)); }

double ReadLengthField(int id) {
    const ShownLength* shown = ShownLengthOf(id);
    const std::wstring text = WindowText(NesterControl(id), 63);
    return ReadLengthText(text, Nester().displayUnit, shown ? *shown : ShownLength{});
}

namespace {

// Every option row of both pages, in page order.
template <class Fn>
void EachOption(Fn&& each) {
    // Page 0 comes before page 1, with rows in each page's own order.
    for (int page = 0; page < 2; ++page)
        for (const NesterRow& row : NesterPageRows(page))
            if (IsNesterOption(row)) each(row);
}

}  // namespace

// Writing to the fields here counts as no user edit. An out-of-range unit falls back to index 0.
// The unit is set and the labels relabelled before any length is written, so lengths appear in the
// new unit. The units row is skipped in the loop because it is handled here.
void ShowNesterSettings(const NesterSettings& v) {
    NesterState& st = Nester();
    QuietFields quiet;
    st.displayUnit = v.units >= 0 && v.units <= 3 ? v.units : 0;
    SetComboIndex(kNesterUnitsId, st.displayUnit);
    RelabelLengths();
    EachOption([&](const NesterRow& row) {
        if (row.id == kNesterUnitsId) return;
        switch (row.kind) {
        case NesterRowKind::Length: SetLengthField(row.id, v.*row.real); break;
        // Number rows use their double member if they have one, otherwise the integer member.
        case NesterRowKind::Number: SetNumberField(row.id, row.real ? v.*row.real : v.*row.whole); break;
        case NesterRowKind::Check: SetChecked(row.id, v.*row.flag); break;
        case NesterRowKind::Choice:
            SetComboIndex(row.id, row.toIndex ? row.toIndex(v.*row.whole) : v.*row.whole);
            break;
        default: break;
        }
    });
}

// The reverse of ShowNesterSettings. The unit comes from displayUnit rather than the combo. When
// the read rules fail, the fields already copied into v stay changed and only the message and the
// false result report the failure.
bool ReadNesterControls(NesterSettings& v, std::wstring& message) {
    EachOption([&](const NesterRow& row) {
        if (row.id == kNesterUnitsId) return;
        switch (row.kind) {
        case NesterRowKind::Length: v.*row.real = ReadLengthField(row.id); break;
        case NesterRowKind::Number:
            if (row.real)
                v.*row.real = ReadNumberField(row.id);
            else
                v.*row.whole = IntegerPart(ReadNumberField(row.id));
            break;
        case NesterRowKind::Check: v.*row.flag = Checked(row.id); break;
        case NesterRowKind::Choice: {
            const int index = ComboIndex(row.id);
            // fromIndex, when the row has one, maps the list position back to the stored value. A
            // combo with no selection yields -1 before this mapping.
            v.*row.whole = row.fromIndex ? row.fromIndex(index) : index;
            break;
        }
        default: break;
        }
    });
    v.units = Nester().displayUnit;
    if (!ApplyNesterReadRules(v)) {
        message = TranslateText(L"Sheet size is invalid.");
        return false;
    }
    return true;
}

// Each page switch starts at the top. With a window, LayoutNesterWindow decides what is shown;
// without one, each page's controls are simply shown or hidden.
void ShowOptionsPage(int page) {
    NesterState& st = Nester();
    st.currentPage = page;
    st.scrollOffset = 0;
    if (st.window) {
        LayoutNesterWindow(st.window);
    } else {
        for (HWND w : st.page0Controls) ShowWindow(w, page == 0 ? SW_SHOW : SW_HIDE);
        for (HWND w : st.page1Controls) ShowWindow(w, page == 1 ? SW_SHOW : SW_HIDE);
    }
    SetButtonStyle(NesterControl(kCmdMainTab), page == 0 ? qkfw::kButtonPrimary : qkfw::kButtonSecondary);
    SetButtonStyle(NesterControl(kCmdLayoutTab), page == 1 ? qkfw::kButtonPrimary : qkfw::kButtonSecondary);
    if (st.window) InvalidateRect(st.window, nullptr, TRUE);
}

void LayoutNesterWindow(HWND window) {
    NesterState& st = Nester();
    RECT client{};
    // A minimised or zero-sized client area leaves everything in place.
    if (!window || !GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0) return;
    const NesterSizes& s = NesterScaled();
    const NesterFrame f = FrameNesterWindow(s, st.optionsTop, st.contentBottom, client.right, client.bottom, st.scrollOffset,
                                            qkfw::FontLineHeight(st.fontNormal));
    // The frame may clamp the offset, for example after the window grows, so the stored offset
    // follows it.
    st.scrollOffset = f.scroll;

    // The eight extra slots cover the tabs, the bottom buttons and spare room.
    const std::size_t count = st.page0Controls.size() + st.page1Controls.size() + 8;
    HDWP batch = BeginDeferWindowPos(static_cast<int>(count));
    auto move = [&](HWND w, int x, int y, UINT extra) {
        if (!w) return;
        const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE | extra;
        // If the batch fails, batch becomes null, and this move and every later one use
        // SetWindowPos directly.
        if (batch) batch = DeferWindowPos(batch, w, nullptr, x, y, 0, 0, flags);
        if (!batch) SetWindowPos(w, nullptr, x, y, 0, 0, flags);
    };
    move(NesterControl(kCmdMainTab), f.tabX[0], f.tabY, 0);
    move(NesterControl(kCmdLayoutTab), f.tabX[1], f.tabY, 0);
    for (int page = 0; page < 2; ++page) {
        const auto& controls = page == 0 ? st.page0Controls : st.page1Controls;
        const auto& places = page == 0 ? st.page0Positions : st.page1Positions;
        for (std::size_t i = 0; i < controls.size() && i < places.size(); ++i) {
            RECT r{};
            // Each control's current height decides whether it fits inside the visible band.
            GetWindowRect(controls[i], &r);
            const int y = places[i].y - f.scroll;
            const bool shown = page == st.currentPage && InNesterBand(f, y, r.bottom - r.top);
            move(controls[i], places[i].x + f.shift, y, shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW);
        }
    }
    for (const NesterFrame::Button& b : f.buttons) move(NesterControl(b.id), b.x, f.buttonY, 0);
    if (batch) EndDeferWindowPos(batch);
    // The status line is moved outside the batch because it is also resized, while move keeps
    // sizes.
    if (st.statusLine)
        SetWindowPos(st.statusLine, nullptr, f.statusX, f.statusY, f.statusWidth, f.statusHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);

    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = f.scrollMax;
    si.nPage = static_cast<UINT>(f.scrollPage);
    si.nPos = f.scroll;
    SetScrollInfo(window, SB_VERT, &si, FALSE);
    const bool hasBar = (GetWindowLongPtrW(window, GWL_STYLE) & WS_VSCROLL) != 0;
    // The scroll bar is shown or hidden only when its state differs from what the frame wants.
    if (hasBar != f.scrollBarShown) ShowScrollBar(window, SB_VERT, f.scrollBarShown);
    InvalidateRect(window, nullptr, TRUE);
}

// The sum is formed in long long so a large delta cannot overflow an int. It is then clamped to 0
// through maxScroll: at offset 100, a delta of -250 gives 0. An unchanged offset skips the layout.
void ScrollNesterOptions(HWND window, int delta) {
    NesterState& st = Nester();
    RECT client{};
    if (!GetClientRect(window, &client)) return;
    const NesterFrame f = FrameNesterWindow(NesterScaled(), st.optionsTop, st.contentBottom, client.right, client.bottom,
                                            st.scrollOffset, qkfw::FontLineHeight(st.fontNormal));
    const long long wanted = static_cast<long long>(st.scrollOffset) + delta;
    const int next = static_cast<int>(std::clamp<long long>(wanted, 0, f.maxScroll));
    if (next == st.scrollOffset) return;
    st.scrollOffset = next;
    LayoutNesterWindow(window);
}

// A line step is one row step and a page step is the scroll bar's page. Dragging the thumb scrolls
// by the gap between the track position and the current offset.
void NesterScrollMessage(HWND window, int code) {
    const int step = NesterScaled().rowStep;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    GetScrollInfo(window, SB_VERT, &si);
    switch (code) {
    case SB_LINEUP: ScrollNesterOptions(window, -step); break;
    case SB_LINEDOWN: ScrollNesterOptions(window, step); break;
    case SB_PAGEUP: ScrollNesterOptions(window, -static_cast<int>(si.nPage)); break;
    case SB_PAGEDOWN: ScrollNesterOptions(window, static_cast<int>(si.nPage)); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollNesterOptions(window, si.nTrackPos - Nester().scrollOffset); break;
    default: break;
    }
}

void NesterWheel(HWND window, int wheelDelta) {
    // A wheel message that adds up to less than one step scrolls nothing.
    const int pixels = NesterWheelPixels(wheelRemainder, wheelDelta, NesterScaled().rowStep);
    if (pixels != 0) ScrollNesterOptions(window, pixels);
}

void UpdateNesterEnables() {
    // Sheet width and height can be edited only while neither the use-page box nor the container
    // box is checked.
    const bool sized = !Checked(kNesterUsePageId) && !Checked(kNesterContainerId);
    for (int id : {kNesterSheetWidthId, kNesterSheetHeightId})
        if (HWND c = NesterControl(id)) EnableWindow(c, sized);
}

// Every length is read in millimetres under the old unit before displayUnit changes, then written
// back in the new one. Reading after the change would treat the old text as the new unit. An
// out-of-range index becomes 0, and the same unit does nothing.
void SwitchNesterUnits(int index) {
    NesterState& st = Nester();
    if (index >= 4 || index < 0) index = 0;
    if (index == st.displayUnit) return;
    QuietFields quiet;
    double mm[kNesterOptionCount] = {};
    EachOption([&](const NesterRow& row) {
        if (row.kind == NesterRowKind::Length) mm[row.id - kNesterFirstOptionId] = ReadLengthField(row.id);
    });
    st.displayUnit = index;
    RelabelLengths();
    EachOption([&](const NesterRow& row) {
        if (row.kind == NesterRowKind::Length) SetLengthField(row.id, mm[row.id - kNesterFirstOptionId]);
    });
}

// Ids outside the option range return false so the caller can handle them. Switching units never
// counts as an edit. A quality index other than 0 checks the search box and sets 5 seconds and 5
// attempts; index 0 clears it and sets 3 and 4. Checking the use-page box or the container box
// clears the other one. Any other field counts only on a change, selection or click code, and
// edits are reported only outside a quiet scope.
bool HandleNesterNotification(HWND window, int id, int code) {
    if (!IsNesterOptionId(id)) return false;
    NesterState& st = Nester();
    switch (id) {
    case kNesterUnitsId:
        if (code == CBN_SELCHANGE) SwitchNesterUnits(ComboIndex(kNesterUnitsId));
        return true;
    case kNesterQualityId:
        if (code != CBN_SELCHANGE) return true;
        {
            const bool balanced = ComboIndex(kNesterQualityId) != 0;
            SetChecked(kNesterSearchBestId, balanced);
            SetNumberField(kNesterSearchSecondsId, balanced ? 5 : 3);
            SetNumberField(kNesterAttemptsId, balanced ? 5 : 4);
        }
        UpdateNesterEnables();
        break;
    case kNesterUsePageId:
    case kNesterContainerId:
        if (code != BN_CLICKED) return true;
        if (Checked(id)) SetChecked(id == kNesterUsePageId ? kNesterContainerId : kNesterUsePageId, false);
        UpdateNesterEnables();
        break;
    default:
        if (code != EN_CHANGE && code != CBN_SELCHANGE && code != BN_CLICKED) return true;
        break;
    }
    if (!st.quietFields) NesterOptionsEdited(window);
    return true;
}

}  // namespace qknest
