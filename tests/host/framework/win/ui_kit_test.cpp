// The host windows' kit on real windows: the scale from real fonts, labels
// and section headers as built, owner-drawn buttons painted into a memory
// DC and read back, a window fitted to its monitor, and pictures of a
// button and labels at 100 % and 150 % captured from the screen.
#include "host/framework/win/ui_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "standin/ui_driver/window_capture.h"
#include "tests/support/framework_scopes.h"

namespace {

using namespace qkfw;

using qktest::ScaleScope;

// A font of the message font's face with an exact cell height (a positive
// height asks for the cell), optionally without antialiasing so that text
// pixels carry exactly the text colour.
class TestFont {
public:
    // Starts from the system message font's face and falls back to Tahoma when ReadMessageFont
    // fails. A positive lfHeight asks for a cell of exactly that many pixels, and lfWidth 0 lets
    // GDI choose the width from the face's aspect. If creation fails, font_ stays null, so callers
    // assert on get() before using it.
    explicit TestFont(int cellHeight, LONG weight = FW_NORMAL, bool crisp = false) {
        LOGFONTW lf{};
        if (!ReadMessageFont(lf)) lstrcpynW(lf.lfFaceName, L"Tahoma", LF_FACESIZE);
        lf.lfHeight = cellHeight;
        lf.lfWidth = 0;
        lf.lfWeight = weight;
        if (crisp) lf.lfQuality = NONANTIALIASED_QUALITY;
        font_ = CreateFontIndirectW(&lf);
    }
    // Deletes the font only if it was created. A caller must deselect it from every DC first,
    // which is why the tests select a stock font back before each canvas goes.
    ~TestFont() {
        if (font_) DeleteObject(font_);
    }
    // Copying is deleted so that exactly one object deletes each handle.
    TestFont(const TestFont&) = delete;
    TestFont& operator=(const TestFont&) = delete;
    HFONT get() const { return font_; }

private:
    HFONT font_ = nullptr;
};

// Creates a font from a LOGFONTW the caller has already filled in completely and applies no
// defaults of its own. The picture test uses it to make body and bold fonts from one scaled
// message font.
class OwnedFont {
public:
    explicit OwnedFont(const LOGFONTW& lf) : font_(CreateFontIndirectW(&lf)) {}
    ~OwnedFont() {
        if (font_) DeleteObject(font_);
    }
    OwnedFont(const OwnedFont&) = delete;
    OwnedFont& operator=(const OwnedFont&) = delete;
    HFONT get() const { return font_; }

private:
    HFONT font_;
};

// The text height of a font, measured here rather than by the kit.
int MeasuredHeight(HGDIOBJ font) {
    // Measures on the screen DC. The previous object is selected back before the DC is released,
    // so the screen DC does not keep the test's font selected.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return tm.tmHeight;
}

// Drains every message already queued for this thread without waiting for new ones. The 10000 cap
// ends the loop even if handlers keep posting more messages.
void Pump() {
    MSG msg;
    for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The kind of window the host builds: white, owner-drawn buttons painted by
// the kit, the section header in the accent colour.
LRESULT CALLBACK HostWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_DRAWITEM passes each owner-drawn item to the kit's painter and returns TRUE to mark it
    // handled. WM_CTLCOLORSTATIC picks the text colour by control id: the section header gets the
    // accent, id 210 gets the note colour, and anything else gets the body text colour. It returns
    // the stock white brush, which needs no deleting, so statics match the class's white
    // background.
    switch (msg) {
    case WM_DRAWITEM:
        DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
        return TRUE;
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
        SetTextColor(dc, id == kSectionHeaderId ? kUiAccent : id == 210 ? kUiNote : kUiText);
        SetBkColor(dc, kUiBackground);
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// Registers the class once, through a function-local static initialised by a lambda. The result of
// RegisterClassW is not checked, so the name is returned even if registration failed;
// CreateWindowExW then fails and the callers' asserts catch it.
const wchar_t* HostClass() {
    static const wchar_t* name = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = HostWindowProc;
        wc.hInstance = GetOwnModuleHandle();
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = L"QKUiKitTestHost";
        RegisterClassW(&wc);
        return L"QKUiKitTestHost";
    }();
    return name;
}

// A popup with border and caption. Every placement test uses this style, so AdjustWindowRectEx has
// to count the caption and frame when client sizes are turned into outer sizes.
constexpr DWORD kHostStyle = WS_POPUPWINDOW | WS_CAPTION;

class Window {
public:
    // Creates a top-level window of the host class, owned by owner when one is given. A failed
    // creation leaves hwnd_ null, and the destructor then does nothing.
    Window(DWORD style, DWORD exStyle, int x, int y, int w, int h, HWND owner = nullptr, const wchar_t* title = L"") {
        hwnd_ = CreateWindowExW(exStyle, HostClass(), title, style, x, y, w, h, owner, nullptr, GetOwnModuleHandle(),
                                nullptr);
    }
    ~Window() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// GetWindowRect gives screen coordinates. Mapping its two corners into the parent's client area
// makes left and top directly comparable with the x and y passed at creation.
RECT RectInParent(HWND child) {
    RECT rc{};
    GetWindowRect(child, &rc);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// Class names longer than 63 characters would be cut off; the names checked here are short.
std::wstring ClassOf(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return name;
}

// The buffer holds 511 characters, enough for the long wrapped note the tests compare against.
std::wstring TextOf(HWND hwnd) {
    wchar_t text[512] = {};
    GetWindowTextW(hwnd, text, 512);
    return text;
}

// Windows as their creation was asked for, before the system adjusts them.
struct Created {
    // Left empty when the class was given as an atom instead of a string, because IS_INTRESOURCE
    // marks that case.
    std::wstring className;
    LONG style = 0;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    // For a child window, this carries the control id, not a menu.
    HMENU id = nullptr;
};

// Records every window created on this thread while it exists (a CBT hook).
class CreationLog {
public:
    // The hook procedure is static and gets no context, so the target vector is kept in a static
    // pointer. As a result only one log can be active at a time. The hook is installed for the
    // current thread only, so it sees just the windows this test creates.
    explicit CreationLog(std::vector<Created>& out) {
        out_ = &out;
        hook_ = SetWindowsHookExW(WH_CBT, Proc, nullptr, GetCurrentThreadId());
    }
    // Unhooks before clearing the pointer, so the procedure never runs with a stale target.
    ~CreationLog() {
        if (hook_) UnhookWindowsHookEx(hook_);
        out_ = nullptr;
    }
    CreationLog(const CreationLog&) = delete;
    CreationLog& operator=(const CreationLog&) = delete;

private:
    // HCBT_CREATEWND arrives before the window exists, so the CREATESTRUCT still holds the
    // position, size and styles as they were asked for, before any later resizing by the system or
    // the control. Every call is passed on with CallNextHookEx, whatever the code.
    static LRESULT CALLBACK Proc(int code, WPARAM wp, LPARAM lp) {
        if (code == HCBT_CREATEWND && out_) {
            const CREATESTRUCTW* cs = reinterpret_cast<CBT_CREATEWNDW*>(lp)->lpcs;
            Created c;
            if (!IS_INTRESOURCE(cs->lpszClass)) c.className = cs->lpszClass;
            c.style = cs->style;
            c.exStyle = cs->dwExStyle;
            c.x = cs->x;
            c.y = cs->y;
            c.cx = cs->cx;
            c.cy = cs->cy;
            c.id = cs->hMenu;
            out_->push_back(c);
        }
        return CallNextHookEx(nullptr, code, wp, lp);
    }
    // Shared by all instances. A nested second log would redirect it, and the inner log's
    // destructor would then null it out for the outer one too.
    static inline std::vector<Created>* out_ = nullptr;
    HHOOK hook_ = nullptr;
};

// Collects the direct children in Z order into a list first. Loops can then destroy the children
// without walking a sibling chain that changes underneath them.
std::vector<HWND> ChildrenOf(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

// ---- scale and fonts --------------------------------------------------------

TEST(UiKitScale, RealFontsOfEachHeightGiveTheTableScale) {
    struct Case {
        int cell;
        int percent;
        int px20;
    };
    // The scale is 100 for any cell up to 20 pixels, and the rounded cell/20 above that. For 24,
    // (24*100+10)/20 is 120 and px(20) is 24; for 30, 3010/20 is 150 and px(20) is 30.
    for (const Case c : {Case{13, 100, 20}, Case{16, 100, 20}, Case{20, 100, 20}, Case{24, 120, 24}, Case{30, 150, 30}}) {
        SCOPED_TRACE(c.cell);
        LOGFONTW lf{};
        ASSERT_TRUE(ReadMessageFont(lf));
        lf.lfHeight = c.cell;
        EXPECT_EQ(UiScaleForFont(lf), c.percent);
        // px(20) is read under the scale that was just computed, so it checks that px multiplies
        // by that percentage.
        ScaleScope scale(UiScaleForFont(lf));
        EXPECT_EQ(px(20), c.px20);
    }
}

TEST(UiKitScale, ComputeUiScaleReadsTheSystemMessageFont) {
    // Constructed from the current UiScalePercent before the test overwrites the global with 321.
    ScaleScope keep(UiScalePercent);
    NONCLIENTMETRICSW m{};
    m.cbSize = sizeof(m);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(m), &m, 0));
    // The message font is measured here, independently of the kit, so the expected scale does not
    // come from the code under test.
    HFONT f = CreateFontIndirectW(&m.lfMessageFont);
    ASSERT_NE(f, nullptr);
    const int height = MeasuredHeight(f);
    DeleteObject(f);

    // The check below can pass only if ComputeUiScale writes the value, unless the message font
    // happens to measure 64 pixels, which also gives (6400+10)/20 = 320 or nearby values.
    UiScalePercent = 321;
    ComputeUiScale();
    // Heights up to 20 give 100; above that, the height over 20 rounds to a percentage. For
    // example, 23 gives 2310/20 = 115 and 25 gives 125.
    EXPECT_EQ(UiScalePercent, height <= 20 ? 100 : (height * 100 + 10) / 20);

    // ReadMessageFont is expected to return the same height and face that SPI_GETNONCLIENTMETRICS
    // reports.
    LOGFONTW lf{};
    ASSERT_TRUE(ReadMessageFont(lf));
    EXPECT_EQ(lf.lfHeight, m.lfMessageFont.lfHeight);
    EXPECT_STREQ(lf.lfFaceName, m.lfMessageFont.lfFaceName);
}

TEST(UiKitFonts, LineHeightIsTheTextHeightOnTheScreen) {
    // Each cell's line height is compared with tmHeight measured on the screen DC. Cells 16 and 30
    // must also equal the requested cell exactly.
    for (int cell : {12, 16, 30}) {
        TestFont font(cell);
        ASSERT_NE(font.get(), nullptr);
        EXPECT_EQ(FontLineHeight(font.get()), MeasuredHeight(font.get()));
        if (cell != 12) {  // 12 may map to a face a pixel smaller
            EXPECT_EQ(FontLineHeight(font.get()), cell);
        }
    }
    // No font is what a control without WM_SETFONT shows: the system font.
    EXPECT_EQ(FontLineHeight(nullptr), MeasuredHeight(GetStockObject(SYSTEM_FONT)));
    // A handle that is no font measures nothing.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    // A brush handle cast to HFONT stands for a handle that is not a font, and it must give 0, not
    // some default height.
    EXPECT_EQ(FontLineHeight(reinterpret_cast<HFONT>(brush)), 0);
    DeleteObject(brush);
}

// The kit is linked into the test executable, so its module handle equals the process image. The
// second lookup finds the module that holds DrawOwnerButton's code, and
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT means no matching free is needed.
TEST(UiKitModule, OwnModuleIsTheOneHoldingTheKit) {
    // The kit is linked into this test program.
    EXPECT_EQ(GetOwnModuleHandle(), GetModuleHandleW(nullptr));
    HMODULE byAddress = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&DrawOwnerButton), &byAddress));
    EXPECT_EQ(GetOwnModuleHandle(), byAddress);
}

// ---- labels and headers -----------------------------------------------------

class UiKitLabels : public ::testing::Test {
protected:
    // A fresh 800 by 600 host window is created for each test and never shown. Destroying it in
    // TearDown also destroys any children a test left behind.
    void SetUp() override {
        host_ = CreateWindowExW(0, HostClass(), L"labels", kHostStyle, 10, 10, 800, 600, nullptr, nullptr,
                                GetOwnModuleHandle(), nullptr);
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        if (host_) DestroyWindow(host_);
    }
    HWND host_ = nullptr;
};

TEST_F(UiKitLabels, LabelIsAStaticChildAsTallAsItsFontOrTheScaledMinimum) {
    struct Case {
        int percent;
        int cell;
        int height;
    };
    // The height is max(measured cell, px(20) - 3). At 100 % the minimum is 17, so a 12 cell gives
    // 17 and a 30 cell gives 30. At 150 % the minimum is 27, which also beats a 24 cell. At 125 %,
    // px(20) is 25, so the minimum is 22, above a 16 cell.
    const Case cases[] = {
        {100, 12, 17}, {100, 30, 30},  // taller font wins over px(20) - 3
        {150, 12, 27}, {150, 24, 27}, {150, 30, 30}, {125, 16, 22},
    };
    // Pre-incremented at each creation, so the labels get ids 301, 302 and so on, each distinct.
    int id = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + "% cell " + std::to_string(c.cell));
        ScaleScope scale(c.percent);
        TestFont font(c.cell);
        // Checks the case's own assumption first. A machine that maps the face to other metrics
        // then fails here, with the font named in the trace, rather than in the label checks.
        ASSERT_EQ(std::max(MeasuredHeight(font.get()), px(20) - 3), c.height);
        std::vector<Created> created;
        HWND label = nullptr;
        {
            // The log covers only the CreateLabel call, so created holds exactly the windows that
            // call made: one static and nothing else.
            CreationLog log(created);
            label = CreateLabel(host_, L"Sheet width", 21, 34, 150, font.get(), ++id);
        }
        ASSERT_NE(label, nullptr);
        ASSERT_EQ(created.size(), 1u);
        EXPECT_EQ(created[0].exStyle, 0u);
        // The height asked for at creation must already be the final one, not a height the kit
        // fixes with a later resize.
        EXPECT_EQ(created[0].cy, c.height);
        EXPECT_EQ(GetParent(label), host_);
        EXPECT_EQ(lstrcmpiW(ClassOf(label).c_str(), L"Static"), 0);
        EXPECT_EQ(GetDlgCtrlID(label), id);
        EXPECT_EQ(GetWindowLongPtrW(label, GWL_EXSTYLE), 0);
        const LONG_PTR style = GetWindowLongPtrW(label, GWL_STYLE);
        EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
        // SS_TYPEMASK isolates the static's type bits. SS_LEFT is zero, so this requires that no
        // other type, such as an etched or owner-drawn one, is set.
        EXPECT_EQ(style & SS_TYPEMASK, SS_LEFT);
        const RECT rc = RectInParent(label);
        EXPECT_EQ(rc.left, 21);
        EXPECT_EQ(rc.top, 34);
        EXPECT_EQ(rc.right - rc.left, 150);
        EXPECT_EQ(rc.bottom - rc.top, c.height);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), font.get());
        EXPECT_EQ(TextOf(label), L"Sheet width");
        DestroyWindow(label);  // before its font goes
    }
}

TEST_F(UiKitLabels, WrappedLabelGrowsToTheMeasuredTextAndKeepsItsPlace) {
    const std::wstring longText =
        L"Windows already open change the next time they open, and this note is long enough to wrap onto "
        L"several lines at this width.";
    for (int percent : {100, 150}) {
        SCOPED_TRACE(percent);
        ScaleScope scale(percent);
        TestFont font(16);

        // Measures the text the way the label must, using the same font, a 160-pixel width and
        // word breaking. DT_CALCRECT writes the wrapped height into measure.bottom without drawing
        // anything.
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, font.get());
        RECT measure{0, 0, 160, 0};
        DrawTextW(dc, longText.c_str(), -1, &measure, DT_CALCRECT | DT_WORDBREAK);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        ASSERT_GT(measure.bottom, 2 * 16);  // it does wrap

        // Id 210 makes the host procedure colour this label in the note colour. The return value
        // is the height the label was given.
        const int height = CreateWrappedLabel(host_, longText.c_str(), 30, 40, 160, font.get(), 210);
        // A wrapped label takes the measured text height, with the single-line minimum of px(20) -
        // 3 as a floor.
        EXPECT_EQ(height, std::max<int>(measure.bottom, px(20) - 3));
        HWND label = GetDlgItem(host_, 210);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(TextOf(label), longText);
        RECT rc = RectInParent(label);
        EXPECT_EQ(rc.left, 30);
        EXPECT_EQ(rc.top, 40);
        EXPECT_EQ(rc.right - rc.left, 160);
        EXPECT_EQ(rc.bottom - rc.top, height);

        // One short line keeps the label's own height.
        const int shortHeight = CreateWrappedLabel(host_, L"OK", 30, 300, 160, font.get(), 211);
        EXPECT_EQ(shortHeight, px(20) - 3);
        HWND shortLabel = GetDlgItem(host_, 211);
        ASSERT_NE(shortLabel, nullptr);
        rc = RectInParent(shortLabel);
        EXPECT_EQ(rc.bottom - rc.top, px(20) - 3);
        // Clears the children so that ids 210 and 211 are free on the next pass. Otherwise
        // GetDlgItem would find the old labels first.
        for (HWND c : ChildrenOf(host_)) DestroyWindow(c);
    }
}

TEST_F(UiKitLabels, SectionHeaderIsAnId209LabelOverAnEtchedRule) {
    struct Case {
        int percent;
        int cell;
        int x;
        int width;
        int labelHeight;
        int gap;
    };
    // x is px(16), the width is px(488), the gap is px(8), and the label height is max(cell,
    // px(20) - 3). At 100 % with a 16 cell, the next y is 50 + 17 + 8 = 75. At 150 % it is 50 + 27
    // + 12 = 89. A 28 bold cell gives 50 + 28 + 8 = 86.
    const Case cases[] = {
        {100, 16, 16, 488, 17, 8},
        {150, 16, 24, 732, 27, 12},
        {100, 28, 16, 488, 28, 8},  // a tall bold font pushes the rule down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        ScaleScope scale(c.percent);
        TestFont font(c.cell, FW_BOLD);
        std::vector<Created> created;
        int next = 0;
        {
            CreationLog log(created);
            // Returns the y where content below the header starts: under the label, then the
            // rule's top, then the gap.
            next = CreateSectionHeader(host_, L"SETTINGS", 50, font.get());
        }
        EXPECT_EQ(next, 50 + c.labelHeight + c.gap);

        HWND label = GetDlgItem(host_, kSectionHeaderId);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(TextOf(label), L"SETTINGS");
        RECT rc = RectInParent(label);
        EXPECT_EQ(rc.left, c.x);
        EXPECT_EQ(rc.top, 50);
        EXPECT_EQ(rc.right - rc.left, c.width);
        EXPECT_EQ(rc.bottom - rc.top, c.labelHeight);

        // What was asked for: the system may grow an etched rule by its edge.
        ASSERT_EQ(created.size(), 2u);
        // created[0] is the header label and created[1] is the rule, in creation order.
        const Created& asked = created[1];
        EXPECT_EQ(lstrcmpiW(asked.className.c_str(), L"Static"), 0);
        EXPECT_EQ(asked.style & SS_TYPEMASK, static_cast<LONG>(SS_ETCHEDHORZ));
        EXPECT_EQ(asked.style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
        EXPECT_EQ(asked.x, c.x);
        EXPECT_EQ(asked.y, 50 + c.labelHeight);
        EXPECT_EQ(asked.cx, c.width);
        // One pixel is what the kit asks for. Because the system may resize an etched rule, the
        // live window below is checked only for its left and top.
        EXPECT_EQ(asked.cy, 1);
        HWND rule = nullptr;
        // The rule is found by its static type among the children, since its id is not known to
        // the test.
        for (HWND child : ChildrenOf(host_))
            if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ETCHEDHORZ) rule = child;
        ASSERT_NE(rule, nullptr);
        rc = RectInParent(rule);
        EXPECT_EQ(rc.left, c.x);
        EXPECT_EQ(rc.top, 50 + c.labelHeight);
        // The header consists of exactly two windows, the label and the rule.
        EXPECT_EQ(ChildrenOf(host_).size(), 2u);
        for (HWND child : ChildrenOf(host_)) DestroyWindow(child);
    }
}

// ---- owner-drawn buttons ----------------------------------------------------

constexpr COLORREF kMagenta = RGB(255, 0, 255);  // never drawn by the kit

// Buttons here are painted into memory canvases by calling the painter directly. The host only
// serves as their parent.
class UiKitButtons : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = CreateWindowExW(0, HostClass(), L"buttons", kHostStyle, 10, 10, 400, 300, nullptr, nullptr,
                                GetOwnModuleHandle(), nullptr);
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        if (host_) DestroyWindow(host_);
    }

    // The button is created without WS_VISIBLE, so the system never sends a real WM_DRAWITEM that
    // would paint it on screen. Its id is always 400. The style goes into GWLP_USERDATA, where the
    // cases below expect 1 to mean primary and any other value to mean secondary.
    HWND MakeButton(const wchar_t* caption, LONG_PTR style) {
        HWND b = CreateWindowExW(0, L"BUTTON", caption, WS_CHILD | BS_OWNERDRAW, 0, 0, 100, 30, host_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(400)), GetOwnModuleHandle(), nullptr);
        SetWindowLongPtrW(b, GWLP_USERDATA, style);
        return b;
    }

    // Paints the button into canvas at rc as its parent's WM_DRAWITEM would.
    static void Paint(HWND button, UINT state, qkui::DibCanvas& canvas, RECT rc) {
        // Builds the record a parent would receive for a full redraw. GdiFlush makes any batched
        // GDI drawing finish before the test reads pixels from the DIB.
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = state;
        item.hwndItem = button;
        item.hDC = canvas.dc();
        item.rcItem = rc;
        DrawOwnerButton(&item);
        GdiFlush();
    }

    HWND host_ = nullptr;
};

// The bounds start at INT_MAX and INT_MIN, so the first matching pixel sets all four. With count 0
// the bounds stay meaningless, and callers assert on count first.
struct Ink {
    int count = 0;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
};

// Scans rc as half-open and counts only exact colour matches. This works only with non-antialiased
// text, hence the crisp fonts in these tests.
Ink InkOf(const qkui::DibCanvas& canvas, const RECT& rc, COLORREF colour) {
    Ink ink;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            if (canvas.At(x, y) == colour) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

TEST_F(UiKitButtons, FillFrameAndTextColoursByStyleAndState) {
    struct Case {
        const char* name;
        LONG_PTR style;
        UINT state;
        COLORREF fill, frame, text;
    };
    // Focus changes only the secondary frame, to the accent colour. Pressing changes the fill, and
    // for primary buttons the frame as well. Disabled overrides style, focus and press alike.
    const Case cases[] = {
        {"primary", 1, 0, kUiAccent, kUiAccent, kUiBackground},
        {"primary pressed", 1, ODS_SELECTED, kUiAccentPressed, kUiAccentPressed, kUiBackground},
        {"primary focused", 1, ODS_FOCUS, kUiAccent, kUiAccent, kUiBackground},
        {"primary pressed and focused", 1, ODS_SELECTED | ODS_FOCUS, kUiAccentPressed, kUiAccentPressed, kUiBackground},
        {"secondary", 0, 0, kUiBackground, kUiFrame, kUiText},
        {"secondary focused", 0, ODS_FOCUS, kUiBackground, kUiAccent, kUiText},
        {"secondary pressed", 0, ODS_SELECTED, kUiPressedLight, kUiFrame, kUiText},
        {"secondary pressed and focused", 0, ODS_SELECTED | ODS_FOCUS, kUiPressedLight, kUiAccent, kUiText},
        {"other user data is secondary", 5, ODS_FOCUS, kUiBackground, kUiAccent, kUiText},
        {"negative user data is secondary", -1, 0, kUiBackground, kUiFrame, kUiText},
        // Disabled, both styles show one flat grey face whatever else holds.
        {"primary disabled", 1, ODS_DISABLED, kDisabledFace, kDisabledFrame, kDisabledText},
        {"secondary disabled and focused", 0, ODS_DISABLED | ODS_FOCUS, kDisabledFace, kDisabledFrame, kDisabledText},
    };
    // A crisp bold font gives every caption pixel exactly the text colour and leaves enough pixels
    // to count.
    TestFont font(16, FW_BOLD, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND button = MakeButton(L"Preview", c.style);
        ASSERT_NE(button, nullptr);
        qkui::DibCanvas canvas(140, 60);
        ASSERT_TRUE(canvas.ok());
        // Magenta marks pixels the painter did not touch.
        canvas.Fill(kMagenta);
        // The odd text colour, the OPAQUE mode and the selected font are baseline values, so the
        // checks at the end can show the painter restored the DC's state.
        SelectObject(canvas.dc(), font.get());
        SetBkMode(canvas.dc(), OPAQUE);
        SetTextColor(canvas.dc(), RGB(1, 2, 3));
        // Right and bottom are exclusive, so the frame's last column is 129 and its last row is
        // 49.
        const RECT rc{10, 10, 130, 50};
        Paint(button, c.state, canvas, rc);

        // Nothing outside the item rectangle.
        for (POINT p : {POINT{9, 9}, POINT{130, 30}, POINT{70, 50}, POINT{70, 9}, POINT{139, 59}})
            EXPECT_EQ(canvas.At(p.x, p.y), kMagenta) << p.x << "," << p.y;
        // One-pixel frame, fill inside.
        for (POINT p : {POINT{10, 10}, POINT{129, 49}, POINT{10, 30}, POINT{129, 30}, POINT{70, 10}, POINT{70, 49}})
            EXPECT_EQ(canvas.At(p.x, p.y), c.frame) << p.x << "," << p.y;
        // One pixel in from each edge of the frame, on corners and on sides.
        for (POINT p : {POINT{11, 11}, POINT{128, 48}, POINT{11, 30}, POINT{128, 30}})
            EXPECT_EQ(canvas.At(p.x, p.y), c.fill) << p.x << "," << p.y;
        // The caption in the text colour, centred both ways.
        const Ink ink = InkOf(canvas, RECT{11, 11, 129, 49}, c.text);
        // More than 20 pixels shows the caption was really drawn, not just a stray dot.
        ASSERT_GT(ink.count, 20);
        // Sums of the ink extremes are compared with twice the rectangle's centre, (10 + 129)
        // horizontally and (10 + 49) vertically, which avoids half pixels. The vertical allowance
        // is wider because glyph ink is not centred in its cell.
        EXPECT_LE(std::abs((ink.left + ink.right) - (10 + 129)), 3);
        EXPECT_LE(std::abs((ink.top + ink.bottom) - (10 + 49)), 8);
        // Every other pixel inside is fill.
        int stray = 0;
        // No third colour may appear inside the frame, such as an antialiasing shade or a focus
        // rectangle.
        for (int y = 11; y < 49; ++y)
            for (int x = 11; x < 129; ++x)
                if (canvas.At(x, y) != c.fill && canvas.At(x, y) != c.text) ++stray;
        EXPECT_EQ(stray, 0);
        // The paint's context is left as it came.
        EXPECT_EQ(GetBkMode(canvas.dc()), OPAQUE);
        EXPECT_EQ(GetTextColor(canvas.dc()), RGB(1, 2, 3));
        EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), font.get());
        // The test font is deselected before the canvas and, later, the font are destroyed.
        SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
        DestroyWindow(button);
    }
}

// The tool panels' buttons through the same painter: their own fill, a
// frame in a shade of it, sunk while held down, flat grey when disabled,
// the caption in the panel's font.
TEST_F(UiKitButtons, PanelButtonsShadeTheirFillAndSinkWhileHeldDown) {
    // kPressed is the fill times 4/5, truncated: 46 gives 36, 111 gives 88 and 183 gives 146. Each
    // frame is its fill times 3/4, truncated: 46, 111 and 183 give 34, 83 and 137, and 36, 88 and
    // 146 give 27, 66 and 109.
    constexpr COLORREF kFill = RGB(46, 111, 183);
    constexpr COLORREF kPressed = RGB(36, 88, 146);  // x 4 / 5
    struct Case {
        const char* name;
        UINT state;
        COLORREF fill, frame, text;
        // The caption's offset in pixels, both right and down, from where it sits at rest.
        int shift;
    };
    const Case cases[] = {
        {"at rest", 0, kFill, RGB(34, 83, 137), kWhite, 0},
        {"focused", ODS_FOCUS, kFill, RGB(34, 83, 137), kWhite, 0},
        {"held down", ODS_SELECTED, kPressed, RGB(27, 66, 109), kWhite, 1},
        {"disabled", ODS_DISABLED, kDisabledFace, kDisabledFrame, kDisabledText, 0},
    };
    // The panel font has a 14 cell. A 30-pixel bold font is selected into the DC to show that the
    // caption uses the look's font, not whatever the DC holds.
    TestFont font(14, FW_NORMAL, true);
    TestFont other(30, FW_BOLD, true);
    // Set by the first case, "at rest", so the cases must keep that one first.
    Ink rest;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND button = MakeButton(L"Fill", 0);
        qkui::DibCanvas canvas(140, 60);
        canvas.Fill(kMagenta);
        SelectObject(canvas.dc(), other.get());
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.itemState = c.state;
        item.hwndItem = button;
        item.hDC = canvas.dc();
        item.rcItem = RECT{10, 10, 130, 50};
        // PanelButtonLook supplies the fill, text colour and font, and PaintButton draws with them
        // instead of the kit's button styles.
        PaintButton(&item, PanelButtonLook(kFill, kWhite, font.get()));
        GdiFlush();
        EXPECT_EQ(canvas.At(10, 10), c.frame);
        EXPECT_EQ(canvas.At(129, 49), c.frame);
        EXPECT_EQ(canvas.At(11, 11), c.fill);
        const Ink ink = InkOf(canvas, RECT{11, 11, 129, 49}, c.text);
        ASSERT_GT(ink.count, 10);
        if (c.state == 0) rest = ink;
        // In the panel's font, not the context's: as tall as a 14-pixel cell.
        EXPECT_LE(ink.bottom - ink.top, 14);
        // Held down moves the caption one pixel right and one down. The disabled case keeps it
        // where it is at rest.
        EXPECT_EQ(ink.left - rest.left, c.shift);
        EXPECT_EQ(ink.top - rest.top, c.shift);
        // The painter must leave the DC's own font selected when it is done.
        EXPECT_EQ(GetCurrentObject(canvas.dc(), OBJ_FONT), other.get());
        SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
        DestroyWindow(button);
    }
}

TEST_F(UiKitButtons, CaptionIsDrawnWithoutPrefixesAndUpTo127Characters) {
    TestFont font(12, FW_NORMAL, true);
    // Paints a secondary button across the whole canvas and measures the span of text-coloured
    // ink. The one-pixel inset excludes the frame, and 0 is returned when there is no ink.
    auto inkWidth = [&](const std::wstring& caption, int canvasWidth) {
        HWND button = MakeButton(caption.c_str(), 0);
        qkui::DibCanvas canvas(canvasWidth, 40);
        canvas.Fill(kMagenta);
        SelectObject(canvas.dc(), font.get());
        Paint(button, 0, canvas, RECT{0, 0, canvasWidth, 40});
        const Ink ink = InkOf(canvas, RECT{1, 1, canvasWidth - 1, 39}, kUiText);
        SelectObject(canvas.dc(), GetStockObject(SYSTEM_FONT));
        DestroyWindow(button);
        return ink.count ? ink.right - ink.left + 1 : 0;
    };
    // "&" is drawn, not taken as a mnemonic prefix.
    EXPECT_GT(inkWidth(L"A&B", 200), inkWidth(L"AB", 200));
    // The caption is read with room for 127 characters.
    const int w126 = inkWidth(std::wstring(126, L'H'), 2000);
    // 126 and 127 H's differ by one glyph, and 200 is well past the limit. The 2000-pixel canvas
    // leaves room for all of them.
    const int w127 = inkWidth(std::wstring(127, L'H'), 2000);
    const int w200 = inkWidth(std::wstring(200, L'H'), 2000);
    // The 127th character is drawn, while characters past 127 add no width.
    EXPECT_GT(w127, w126);
    EXPECT_EQ(w200, w127);
    EXPECT_LT(w127, 1990);  // the whole run fits: the cut is the reading, not the width
}

TEST_F(UiKitButtons, NullRecordOrContextPaintsNothing) {
    // A null record must return without painting and without crashing.
    DrawOwnerButton(nullptr);
    HWND button = MakeButton(L"Close", 1);
    DRAWITEMSTRUCT item{};
    item.hwndItem = button;
    item.rcItem = RECT{0, 0, 10, 10};
    DrawOwnerButton(&item);  // no device context
    qkui::DibCanvas canvas(20, 20);
    canvas.Fill(kMagenta);
    item.hDC = canvas.dc();
    item.hwndItem = nullptr;  // no window: a secondary button without text
    DrawOwnerButton(&item);
    GdiFlush();
    // With no window, the painter still draws a secondary frame and face inside rcItem, from 0 to
    // 10. Point (15,15) lies outside that and stays magenta.
    EXPECT_EQ(canvas.At(0, 0), kUiFrame);
    EXPECT_EQ(canvas.At(5, 5), kUiBackground);
    EXPECT_EQ(canvas.At(15, 15), kMagenta);
    DestroyWindow(button);
}

// ---- icons ------------------------------------------------------------------

// The image the system picks from an icon resource for a size, read from
// the resources themselves: its width and height, 0 when there is none.
SIZE PickedIconImage(HMODULE module, int groupId, int size) {
    // Loads the group directory and lets LookupIconIdFromDirectoryEx choose the image id that the
    // system would use for the size. It then reads that image's BITMAPINFOHEADER. Missing
    // resources at any step give a zero size.
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(groupId), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    HGLOBAL groupData = group ? LoadResource(module, group) : nullptr;
    auto* directory = groupData ? static_cast<BYTE*>(LockResource(groupData)) : nullptr;
    if (!directory) return {};
    const int id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC image = id ? FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3)) : nullptr;  // RT_ICON
    HGLOBAL imageData = image ? LoadResource(module, image) : nullptr;
    const auto* header = imageData ? static_cast<const BITMAPINFOHEADER*>(LockResource(imageData)) : nullptr;
    // The resource must be at least one header long before its fields are read.
    if (!header || SizeofResource(module, image) < sizeof(BITMAPINFOHEADER)) return {};
    // For example, a 32-pixel image's header reports a height of 64.
    return {header->biWidth, header->biHeight / 2};  // the height counts the mask too
}

// The picked image must match each requested size exactly. An exact image means the system draws
// it as stored rather than stretching a nearer one.
TEST(UiKitIcons, EverySizeTheWindowsLoadIsDrawnNotScaled) {
    // The classes' 16 and 32, the About window's 64 at 75 % to 150 %.
    for (int id : {kNestingIconId, kToolsIconId})
        for (int size : {16, 32, 48, 64, 96}) {
            SCOPED_TRACE(std::to_string(id) + " at " + std::to_string(size));
            const SIZE picked = PickedIconImage(GetOwnModuleHandle(), id, size);
            EXPECT_EQ(picked.cx, size);
            EXPECT_EQ(picked.cy, size);
        }
}

// ---- fitting a window to its monitor ----------------------------------------

RECT PrimaryWorkArea() {
    // The monitor at (0,0), with the primary monitor as the fallback. rcWork excludes the taskbar
    // and other reserved areas.
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// Turns a client size into the outer window size, using the window's actual styles and no menu.
SIZE OuterSize(HWND window, int clientW, int clientH) {
    RECT rc{0, 0, clientW, clientH};
    AdjustWindowRectEx(&rc, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

RECT WindowRect(HWND window) {
    RECT rc{};
    GetWindowRect(window, &rc);
    return rc;
}

TEST(UiKitPlacement, ClientAreaOfTheAskedSizeAtTheSavedPoint) {
    // The three extended styles give different frame thicknesses, so the requested client size
    // must hold whichever frame is used.
    for (DWORD exStyle : {DWORD{0}, DWORD{WS_EX_TOOLWINDOW}, DWORD{WS_EX_DLGMODALFRAME}}) {
        SCOPED_TRACE(exStyle);
        Window w(kHostStyle, exStyle, 0, 0, 50, 50);
        ASSERT_NE(w.get(), nullptr);
        // The client area is 120 tall and 300 wide, and 70,90 is where the outer window's top-left
        // corner goes.
        FitWindowToMonitor(w.get(), nullptr, 120, 300, 70, 90);  // height before width
        RECT client{};
        GetClientRect(w.get(), &client);
        // The client rectangle starts at 0,0, so right and bottom are the width and height.
        EXPECT_EQ(client.right, 300);
        EXPECT_EQ(client.bottom, 120);
        const RECT rc = WindowRect(w.get());
        EXPECT_EQ(rc.left, 70);
        EXPECT_EQ(rc.top, 90);
    }
}

TEST(UiKitPlacement, OversizedWindowIsShrunkAndCentredOnTheWorkArea) {
    const RECT work = PrimaryWorkArea();
    const int workW = work.right - work.left;
    const int workH = work.bottom - work.top;
    Window w(kHostStyle, 0, 0, 0, 50, 50);
    // A 5000 by 6000 request is larger than any work area. kNoSavedPosition for both coordinates
    // means centring.
    FitWindowToMonitor(w.get(), nullptr, 5000, 6000, kNoSavedPosition, kNoSavedPosition);
    const RECT rc = WindowRect(w.get());
    // The outer window shrinks to the work area less 8 pixels each way.
    EXPECT_EQ(rc.right - rc.left, workW - 8);
    EXPECT_EQ(rc.bottom - rc.top, workH - 8);
    // Centred like any window, so 4 pixels in and a third of 8 down.
    EXPECT_EQ(rc.left, work.left + 4);
    // The leftover 8 pixels split as 8/2 = 4 to the left and 8/3 = 2 on top, the same rule used
    // for centring over an owner.
    EXPECT_EQ(rc.top, work.top + 2);

    // A saved point pushes it against the work area's far edges instead.
    FitWindowToMonitor(w.get(), nullptr, 5000, 6000, 300, 300);
    const RECT saved = WindowRect(w.get());
    // Clamping left to work.right - width puts the window 8 pixels in from the left edge of the
    // work area.
    EXPECT_EQ(saved.left, work.right - (workW - 8));
    EXPECT_EQ(saved.top, work.bottom - (workH - 8));
}

TEST(UiKitPlacement, SavedPointOnAMonitorThatIsGoneLandsOnTheNearestWorkArea) {
    const RECT work = PrimaryWorkArea();
    Window w(kHostStyle, 0, 0, 0, 50, 50);
    // The client size is 400 wide and 250 tall. The call below passes it as height 250, width 400.
    const SIZE outer = OuterSize(w.get(), 400, 250);
    struct Case {
        int x, y;
        LONG left, top;
    };
    // Each coordinate is clamped on its own into the work area, using the outer size. A point far
    // off in any direction therefore lands on the nearest edge or corner, and a point half off the
    // right edge moves left only.
    const Case cases[] = {
        {-20000, 15000, work.left, work.bottom - outer.cy},     // was below left
        {30000, -9000, work.right - outer.cx, work.top},        // was above right
        {40000, 40000, work.right - outer.cx, work.bottom - outer.cy},
        {work.right - 10, work.top + 5, work.right - outer.cx, work.top + 5},  // half off the edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        FitWindowToMonitor(w.get(), nullptr, 250, 400, c.x, c.y);
        const RECT rc = WindowRect(w.get());
        EXPECT_EQ(rc.left, c.left);
        EXPECT_EQ(rc.top, c.top);
        EXPECT_EQ(rc.right - rc.left, outer.cx);
        EXPECT_EQ(rc.bottom - rc.top, outer.cy);
    }
}

TEST(UiKitPlacement, WithoutASavedPointTheWindowGoesOverItsOwner) {
    const RECT work = PrimaryWorkArea();
    struct Case {
        const char* name;
        int ownerX, ownerY, ownerW, ownerH;
        int savedX, savedY;
    };
    // A single saved coordinate counts as no saved point. An owner at negative x, or one narrower
    // than the window, tests the clamp and negative division.
    const Case cases[] = {
        {"owner on screen", 200, 150, 700, 500, kNoSavedPosition, kNoSavedPosition},
        {"owner at negative x", -300, 100, 400, 300, kNoSavedPosition, kNoSavedPosition},
        {"owner smaller than the window", 500, 400, 90, 60, kNoSavedPosition, kNoSavedPosition},
        {"only one saved coordinate", 200, 150, 700, 500, 50, kNoSavedPosition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window owner(kHostStyle, 0, c.ownerX, c.ownerY, c.ownerW, c.ownerH);
        ASSERT_NE(owner.get(), nullptr);
        const RECT ownerRect = WindowRect(owner.get());
        ASSERT_EQ(ownerRect.left, c.ownerX);  // the owner really sits there
        Window w(kHostStyle, 0, 0, 0, 50, 50, owner.get());
        // Odd client sizes make the halves uneven, so truncation shows in the result.
        const SIZE outer = OuterSize(w.get(), 301, 151);
        FitWindowToMonitor(w.get(), owner.get(), 151, 301, c.savedX, c.savedY);
        // Truncating division, then clamped into the work area.
        LONG x = c.ownerX + (c.ownerW - outer.cx) / 2;
        LONG y = c.ownerY + (c.ownerH - outer.cy) / 3;
        x = std::max(std::min(x, work.right - outer.cx), work.left);
        y = std::max(std::min(y, work.bottom - outer.cy), work.top);
        const RECT rc = WindowRect(w.get());
        EXPECT_EQ(rc.left, x);
        EXPECT_EQ(rc.top, y);
        EXPECT_EQ(rc.right - rc.left, outer.cx);
    }
}

TEST(UiKitPlacement, LeavesTheZOrderAlone) {
    Window below(kHostStyle, 0, 100, 100, 200, 200);
    Window above(kHostStyle, 0, 150, 150, 200, 200);
    // Raises the second window without activating it, and the pump settles any messages that
    // follow.
    SetWindowPos(above.get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Pump();
    // Walks top-level windows from the top down and reports which of the two comes first.
    auto aboveFirst = [&] {
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
            if (h == above.get()) return true;
            if (h == below.get()) return false;
        }
        return false;
    };
    ASSERT_TRUE(aboveFirst());
    // Moving and resizing the lower window must not raise it above the other one.
    FitWindowToMonitor(below.get(), nullptr, 100, 100, 120, 120);
    Pump();
    EXPECT_TRUE(aboveFirst());
    // The move itself did happen, so an unchanged Z order is not just the result of a call that
    // did nothing.
    EXPECT_EQ(WindowRect(below.get()).left, 120);
}

// ---- pictures ---------------------------------------------------------------

// Reads width and height from a PNG file's header.
bool PngSize(const std::filesystem::path& file, std::uint32_t& w, std::uint32_t& h) {
    // A PNG starts with an 8-byte signature, and the IHDR chunk that follows holds width and
    // height as big-endian 32-bit values at bytes 16 to 23. A file shorter than 24 bytes fails.
    std::ifstream in(file, std::ios::binary);
    unsigned char head[24] = {};
    if (!in.read(reinterpret_cast<char*>(head), sizeof(head))) return false;
    if (head[0] != 0x89 || head[1] != 'P' || head[2] != 'N' || head[3] != 'G') return false;
    w = (std::uint32_t(head[16]) << 24) | (std::uint32_t(head[17]) << 16) | (std::uint32_t(head[18]) << 8) | head[19];
    h = (std::uint32_t(head[20]) << 24) | (std::uint32_t(head[21]) << 16) | (std::uint32_t(head[22]) << 8) | head[23];
    return true;
}

// Points outside the image return false, which stops the run-length loop below at the image's
// edge.
bool Is(const qkimg::Image& image, int x, int y, COLORREF c) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
    const qkimg::Rgb p = image.at(x, y);
    return RGB(p.r, p.g, p.b) == c;
}

TEST(UiKitPictures, ButtonsAndLabelsAtOneHundredAndOneHundredFiftyPercent) {
    for (int percent : {100, 150}) {
        SCOPED_TRACE(percent);
        ScaleScope scale(percent);
        // As though the system font had grown with the scale.
        LOGFONTW lf{};
        ASSERT_TRUE(ReadMessageFont(lf));
        // Height 0 means the default height, so -12 (a 12-pixel character height) is used instead.
        // MulDiv then scales it by the percentage, so -12 becomes -18 at 150 %.
        lf.lfHeight = MulDiv(lf.lfHeight == 0 ? -12 : lf.lfHeight, percent, 100);
        lf.lfWeight = kUiWeightBody;
        const OwnedFont bodyFont(lf);
        lf.lfWeight = kUiWeightBold;
        const OwnedFont boldFont(lf);
        HFONT body = bodyFont.get();
        HFONT bold = boldFont.get();
        ASSERT_NE(body, nullptr);
        ASSERT_NE(bold, nullptr);

        const std::wstring title = L"UI kit " + std::to_wstring(percent) + L" %";
        Window w(kHostStyle, 0, 0, 0, 100, 100, nullptr, title.c_str());
        ASSERT_NE(w.get(), nullptr);
        // The header goes at y = px(12). The returned y is where the first row starts.
        int y = CreateSectionHeader(w.get(), L"SETTINGS", px(12), bold);
        const std::wstring caption = FormatLengthWithUnit(L"Sheet width", kUnitMillimetre);
        // The label and the edit field share the row. The field starts right after the label's
        // px(204) width.
        CreateLabel(w.get(), caption.c_str(), px(16), y + px(5), px(204), body, 0);
        HWND field = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"1000", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL,
                                     px(16) + px(204), y, px(84), px(26), w.get(), nullptr, GetOwnModuleHandle(), nullptr);
        SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
        y += px(32);
        // CreateWrappedLabel returns the label's height, so y moves to just below the wrapped
        // text.
        y += CreateWrappedLabel(w.get(),
                                L"Windows already open change the next time they open. This note wraps at the "
                                L"width of the content.",
                                px(16), y, px(300), body, 210);
        y += px(14);
        const int buttonX = px(16);
        const int buttonY = y;
        // These buttons are visible, so real WM_DRAWITEM messages reach HostWindowProc, which
        // hands them to DrawOwnerButton. The style comes from the user data set next.
        HWND preview = CreateWindowExW(0, L"BUTTON", L"Preview", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
                                       buttonX, buttonY, px(92), px(24), w.get(),
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(400)), GetOwnModuleHandle(), nullptr);
        SetWindowLongPtrW(preview, GWLP_USERDATA, kButtonPrimary);
        SendMessageW(preview, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
        const int closeX = buttonX + px(100);
        HWND close = CreateWindowExW(0, L"BUTTON", L"Close", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, closeX,
                                     buttonY, px(92), px(24), w.get(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)),
                                     GetOwnModuleHandle(), nullptr);
        SetWindowLongPtrW(close, GWLP_USERDATA, kButtonSecondary);
        SendMessageW(close, WM_SETFONT, reinterpret_cast<WPARAM>(body), TRUE);
        // The client area is 520 wide, or 780 at 150 %, and reaches px(14) below the buttons'
        // bottom edge.
        const int clientW = px(520);
        const int clientH = buttonY + px(24) + px(14);
        // The arguments are height then width again, with the window at 40,40.
        FitWindowToMonitor(w.get(), nullptr, clientH, clientW, 40, 40);
        ShowWindow(w.get(), SW_SHOWNOACTIVATE);
        // UpdateWindow paints synchronously. The pump then handles the children's remaining paint
        // messages before the capture.
        UpdateWindow(w.get());
        Pump();

        // The captured image must be exactly the client size, or none of the pixel positions below
        // would be valid.
        const std::optional<qkimg::Image> image = qkui::CaptureClientArea(w.get());
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width(), clientW);
        ASSERT_EQ(image->height(), clientH);
        // The primary button: accent across exactly its scaled width.
        int run = 0;
        while (Is(*image, buttonX + run, buttonY + 1, kUiAccent)) ++run;
        // Row buttonY + 1 is used because row 0 is the frame. For a primary button the frame is
        // also accent, so the run should be exactly 92 pixels, or 138 at 150 %, and background
        // must follow it.
        EXPECT_EQ(run, px(92));
        EXPECT_TRUE(Is(*image, buttonX + px(92), buttonY + 1, kUiBackground));
        // A primary caption is drawn in the background colour, so white pixels inside the button
        // are caption ink.
        int white = 0;
        for (int x = buttonX; x < buttonX + px(92); ++x)
            for (int yy = buttonY; yy < buttonY + px(24); ++yy) white += Is(*image, x, yy, kUiBackground);
        EXPECT_GT(white, 10);  // its caption
        // The secondary button: grey frame, white face.
        EXPECT_TRUE(Is(*image, closeX, buttonY, kUiFrame));
        EXPECT_TRUE(Is(*image, closeX + px(91), buttonY + px(23), kUiFrame));
        EXPECT_TRUE(Is(*image, closeX + 2, buttonY + 2, kUiBackground));
        // The header text in the accent colour, the background white.
        int accent = 0;
        // Accent pixels are counted in the header's area, px(20) tall and px(120) wide from
        // px(16),px(12).
        for (int yy = px(12); yy < px(12) + px(20); ++yy)
            for (int x = px(16); x < px(16) + px(120); ++x) accent += Is(*image, x, yy, kUiAccent);
        EXPECT_GT(accent, 10);
        EXPECT_TRUE(Is(*image, clientW - 2, clientH - 2, kUiBackground));

        const std::string name = "ui_kit_button_label_" + std::to_string(percent) + ".png";
        // Returns the saved file's path, or an empty path on failure. The PNG's own header must
        // then agree with the client size.
        const std::filesystem::path file = qkui::SaveClientAreaPicture(w.get(), name);
        ASSERT_FALSE(file.empty());
        std::uint32_t pw = 0, ph = 0;
        ASSERT_TRUE(PngSize(file, pw, ph));
        EXPECT_EQ(pw, static_cast<std::uint32_t>(clientW));
        EXPECT_EQ(ph, static_cast<std::uint32_t>(clientH));
        // Attaches the picture's path to the test's gtest output under a key for each scale.
        RecordProperty("picture_" + std::to_string(percent), file.string());

    }
}

}  // namespace
