// The windows' base on real windows: one registration per class with the
// library's handle and icons, no seventeenth class, a fault in a window
// procedure answered 0, the holder freeing what it made when it is freed,
// replaced or ends, a window asked for again coming forward, placement over
// the owner, and the modal loop driven as a person would: the owner
// disabled and given back, a message taken first, a WM_QUIT handed back
// only once the loop object ends.
#include "host/framework/win/host_window.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <stdexcept>
#include <string>

#include "host/framework/win/ui_kit.h"
#include "standin/ui_driver/ui_driver.h"

namespace {

using namespace qkfw;

// Passes every message to default handling; wrapped in GuardedWindowProc, it serves the windows
// that only need to exist, be placed or be raised.
LRESULT Plain(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

// WM_APP throws, so the test can see what the guard answers in its place; WM_APP + 1 answers 42,
// which shows the same window is still served after the throw.
LRESULT Faulty(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_APP) throw std::runtime_error("fault");
    if (m == WM_APP + 1) return 42;
    return DefWindowProcW(w, m, wp, lp);
}

// A modal window's own: its destruction ends the loop; WM_APP counts what
// reached it.
bool g_alive = false;
int g_appSeen = 0;
// The modal loop is handed g_alive by reference, so clearing it on WM_DESTROY is what ends Run
// when the window is closed. g_appSeen lets the test check that a message the loop's filter takes
// never reaches this procedure.
LRESULT Modal(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_DESTROY) g_alive = false;
    if (m == WM_APP) ++g_appSeen;
    return DefWindowProcW(w, m, wp, lp);
}

constexpr DWORD kStyle = WS_POPUPWINDOW | WS_CAPTION;

// Owns one test window for the length of a scope. Copying is deleted so two objects never destroy
// the same handle.
class Window {
public:
    Window(const wchar_t* cls, int x, int y, int w, int h, HWND owner = nullptr, DWORD style = kStyle) {
        hwnd_ = CreateWindowExW(0, cls, L"", style, x, y, w, h, owner, nullptr, GetOwnModuleHandle(), nullptr);
    }
    // IsWindow skips a handle that was never made (null) or was already destroyed elsewhere, so
    // DestroyWindow is not called on it.
    ~Window() {
        if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    HWND get() const { return hwnd_; }

private:
    HWND hwnd_ = nullptr;
};

// The function-local static registers the class once for all tests. If registration failed, the
// empty name makes CreateWindowExW fail, and later checks show it.
const wchar_t* PlainClass() {
    static const bool made = RegisterWindowClass(L"QKBaseTestPlain", GuardedWindowProc<Plain>);
    return made ? L"QKBaseTestPlain" : L"";
}

// The window's rectangle in screen coordinates; if GetWindowRect fails it stays all zero.
RECT RectOf(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

TEST(WindowBase, AClassIsRegisteredOnceWithTheLibrarysHandleCursorAndIcons) {
    // A null class name and a null procedure are both refused.
    EXPECT_FALSE(RegisterWindowClass(nullptr, GuardedWindowProc<Plain>));
    EXPECT_FALSE(RegisterWindowClass(L"QKBaseTestNone", nullptr));
    ASSERT_TRUE(RegisterWindowClass(L"QKBaseTestIcons", GuardedWindowProc<Plain>, kToolsIconId));
    // Again, with another procedure: there already, and left as it was.
    EXPECT_TRUE(RegisterWindowClass(L"QKBaseTestIcons", GuardedWindowProc<Faulty>, 0));
    // The class is read back as stored. The procedure is still Plain, so the second call with
    // Faulty did not register the class again.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    ASSERT_TRUE(GetClassInfoExW(GetOwnModuleHandle(), L"QKBaseTestIcons", &wc));
    EXPECT_EQ(wc.lpfnWndProc, &GuardedWindowProc<Plain>);
    EXPECT_EQ(wc.style, 0u);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_NE(wc.hCursor, nullptr);
    EXPECT_NE(wc.hIcon, nullptr);
    EXPECT_NE(wc.hIconSm, nullptr);
}

// In a library of its own, whose table of classes starts empty: sixteen
// names fit, a seventeenth is refused and never made, known names still
// pass once the table is full.
TEST(WindowBase, ASeventeenthClassIsRefusedAndNeverMade) {
    // This library has a class table of its own that starts empty, so the count of sixteen does
    // not depend on classes this test program registered.
    HMODULE dll = LoadLibraryW(L"QKTestWindows.dll");
    ASSERT_NE(dll, nullptr);
    using RegisterClasses = int (*)(int);
    const auto registerClasses =
        reinterpret_cast<RegisterClasses>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "QKT_RegisterClasses")));
    ASSERT_NE(registerClasses, nullptr);
    // Asked for 17, it gives 16: the seventeenth name was refused, and GetClassInfoExW below shows
    // it was never registered.
    EXPECT_EQ(registerClasses(17), 16);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    EXPECT_TRUE(GetClassInfoExW(dll, L"QKTestClass16", &wc));
    EXPECT_FALSE(GetClassInfoExW(dll, L"QKTestClass17", &wc));
    // With the table full, asking for 16 or 18 still reports the 16 already there; the names it
    // knows still pass.
    EXPECT_EQ(registerClasses(16), 16);
    EXPECT_EQ(registerClasses(18), 16);
    // That library keeps an entry point of its own: its classes go by hand.
    wchar_t name[16];
    for (int i = 1; i <= 16; ++i) {
        swprintf(name, 16, L"QKTestClass%d", i);
        EXPECT_TRUE(UnregisterClassW(name, dll)) << i;
    }
    FreeLibrary(dll);
}

TEST(WindowBase, AFaultInTheProcedureAnswersZeroAndTheWindowGoesOn) {
    ASSERT_TRUE(RegisterWindowClass(L"QKBaseTestFaulty", GuardedWindowProc<Faulty>));
    Window w(L"QKBaseTestFaulty", 0, 0, 100, 100);
    ASSERT_NE(w.get(), nullptr);
    // Faulty throws on WM_APP, and the guarded procedure answers 0 in its place. The next message
    // still gets Faulty's own 42.
    EXPECT_EQ(SendMessageW(w.get(), WM_APP, 0, 0), 0);
    EXPECT_EQ(SendMessageW(w.get(), WM_APP + 1, 0, 0), 42);
}

LOGFONTW FontOf(HGDIOBJ font) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    return lf;
}

TEST(WindowBase, TheHolderMakesTheFontsAsAskedAndFreesAllItMade) {
    LOGFONTW message{};
    // The system's message font; every expected height, weight and face below is derived from it.
    ASSERT_TRUE(ReadMessageFont(message));
    HFONT body = nullptr, small = nullptr, panel = nullptr;
    HBRUSH brush = nullptr;
    HICON icon = nullptr;
    {
        GdiHolder outer;
        {
            GdiHolder h;
            body = h.MessageFont(kUiWeightBody);
            // Weight as the system gives it, height scaled to 85 percent by MulDiv. For example, a
            // height of -12 gives -12 * 85 / 100 = -10.2, rounded to -10.
            small = h.MessageFont(kWeightAsSystem, 85);
            panel = h.PanelFont(-11, 600, PanelFontFinish::ClearType);
            brush = h.Brush(RGB(1, 2, 3));
            icon = h.Icon(kToolsIconId, 64);
            ASSERT_TRUE(body && small && panel && brush && icon);
            // Moving the holder moves ownership: h's end at the close of this block frees nothing,
            // which the checks below rely on.
            outer = std::move(h);
        }
        // Moved, not freed.
        EXPECT_EQ(GetObjectType(body), static_cast<DWORD>(OBJ_FONT));
        EXPECT_EQ(FontOf(body).lfWeight, kUiWeightBody);
        EXPECT_EQ(FontOf(body).lfHeight, message.lfHeight);
        EXPECT_STREQ(FontOf(body).lfFaceName, message.lfFaceName);
        EXPECT_EQ(FontOf(small).lfWeight, message.lfWeight);
        EXPECT_EQ(FontOf(small).lfHeight, MulDiv(message.lfHeight, 85, 100));
        const LOGFONTW p = FontOf(panel);
        EXPECT_EQ(p.lfHeight, -11);
        EXPECT_EQ(p.lfWeight, 600);
        EXPECT_EQ(p.lfQuality, CLEARTYPE_QUALITY);
        EXPECT_EQ(p.lfPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
        EXPECT_STREQ(p.lfFaceName, L"Segoe UI");
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        // GetIconInfo has no colour bitmap for a monochrome icon, so the width is then taken from
        // the mask.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, 64);
        // GetIconInfo makes these bitmaps for the caller, who must delete them.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
    }
    // GetObjectType returns 0 for a handle that no longer names an object, so all four were
    // deleted when outer ended.
    for (HGDIOBJ o : {HGDIOBJ(body), HGDIOBJ(small), HGDIOBJ(panel), HGDIOBJ(brush)}) EXPECT_EQ(GetObjectType(o), 0u);
    ICONINFO gone{};
    EXPECT_FALSE(GetIconInfo(icon, &gone));

    // More than it holds: the extra one is not left behind, the rest stay.
    GdiHolder full;
    // Six brushes fill the holder. The seventh call answers null and leaves the six as they were.
    HBRUSH kept[6] = {};
    for (HBRUSH& b : kept) b = full.Brush(RGB(4, 5, 6));
    EXPECT_EQ(full.Brush(RGB(7, 8, 9)), nullptr);
    for (HBRUSH b : kept) EXPECT_EQ(GetObjectType(b), static_cast<DWORD>(OBJ_BRUSH));
    // Free releases everything now, without waiting for the holder's end.
    full.Free();
    for (HBRUSH b : kept) EXPECT_EQ(GetObjectType(b), 0u);
}

TEST(WindowBase, AWindowAskedForAgainComesForward) {
    // A null handle and a handle whose window is already destroyed both answer false.
    EXPECT_FALSE(BringToFront(nullptr));
    HWND dead = nullptr;
    {
        Window gone(PlainClass(), 0, 0, 50, 50);
        dead = gone.get();
    }
    EXPECT_FALSE(BringToFront(dead));

    // WS_MINIMIZEBOX lets the window be minimised.
    Window minimised(PlainClass(), 60, 60, 200, 150, nullptr, kStyle | WS_MINIMIZEBOX | WS_VISIBLE);
    ShowWindow(minimised.get(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(minimised.get()));
    // The window is restored from its minimised state and made the foreground window.
    EXPECT_TRUE(BringToFront(minimised.get()));
    EXPECT_FALSE(IsIconic(minimised.get()));
    EXPECT_EQ(GetForegroundWindow(), minimised.get());

    // Only raised: the active window stays active.
    Window raised(PlainClass(), 100, 100, 200, 150, nullptr, kStyle | WS_VISIBLE);
    // The minimised window is made active and topmost first, so the test can check that OnTop
    // changes only the stacking order and not which window is active.
    SetForegroundWindow(minimised.get());
    SetWindowPos(minimised.get(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(BringToFront(raised.get(), Raise::OnTop));
    EXPECT_EQ(GetForegroundWindow(), minimised.get());
    // Walk the z-order from the top. Whichever of the two windows comes first is the higher one.
    HWND top = GetTopWindow(nullptr);
    while (top && top != raised.get() && top != minimised.get()) top = GetWindow(top, GW_HWNDNEXT);
    EXPECT_EQ(top, raised.get());
}

TEST(WindowBase, PlacedOverItsOwnerCentredAndAThirdDown) {
    struct Case {
        RECT owner;
        int w, h;
        LONG x, y;
    };
    // Each window is centred across the owner and a third of the leftover height down. Case 1: x =
    // 100 + (700 - 300) / 2 = 300, y = 80 + (500 - 200) / 3 = 180. Case 2: x = 500 + (90 - 301) /
    // 2 = 500 - 105 = 395, y = 400 + (60 - 151) / 3 = 400 - 30 = 370. Case 3: x = -600 + 300 / 2 =
    // -450, y = 100 + 200 / 3 = 166.
    const Case cases[] = {
        {{100, 80, 800, 580}, 300, 200, 300, 180},
        {{500, 400, 590, 460}, 301, 151, 395, 370},  // larger than its owner: divisions truncate toward zero
        {{-600, 100, -200, 400}, 100, 100, -450, 166},
    };
    for (const Case& c : cases) {
        Window owner(PlainClass(), c.owner.left, c.owner.top, c.owner.right - c.owner.left, c.owner.bottom - c.owner.top);
        Window w(PlainClass(), 5, 7, c.w, c.h, owner.get());
        PlaceOverOwner(w.get(), owner.get());
        const RECT r = RectOf(w.get());
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        // The window is only moved: its width stays as made.
        EXPECT_EQ(r.right - r.left, c.w);
    }
    Window alone(PlainClass(), 5, 7, 100, 100);
    // With no owner, the window stays where it was made.
    PlaceOverOwner(alone.get(), nullptr);
    EXPECT_EQ(RectOf(alone.get()).left, 5);
}

// The loop's filter for each message. Returning true takes the message away from the window, and
// only the WM_APP with wParam 1 is taken.
bool TakeApp(HWND, const MSG& msg) { return msg.message == WM_APP && msg.wParam == 1; }

TEST(WindowBase, TheModalLoopRunsUntilItsWindowGoesOrAQuitWhichItHandsBackLast) {
    ASSERT_TRUE(RegisterWindowClass(L"QKBaseTestModal", GuardedWindowProc<Modal>));
    Window owner(PlainClass(), 50, 50, 600, 400, nullptr, kStyle | WS_VISIBLE);
    // Two rounds: in one the script closes the window, in the other a WM_QUIT ends the loop while
    // the window is still open.
    for (const bool quits : {false, true}) {
        SCOPED_TRACE(quits ? "quit" : "closed");
        g_appSeen = 0;
        HWND window = CreateWindowExW(0, L"QKBaseTestModal", L"Modal", kStyle | WS_VISIBLE, 100, 100, 300, 200,
                                      owner.get(), nullptr, GetOwnModuleHandle(), nullptr);
        ASSERT_NE(window, nullptr);
        ModalOwner modal;
        modal.Disable(owner.get());
        EXPECT_TRUE(modal.Disabled());
        qkui::UiScript s;
        // Waits for a window of the modal class, then checks its owner is disabled while the loop
        // runs.
        s.Wait({L"QKBaseTestModal"}).Is(qkui::kUiOwner, qkui::UiState::Disabled);
        s.Do(L"one taken first, one for the window", [&] {
            PostMessageW(window, WM_APP, 1, 0);
            PostMessageW(window, WM_APP, 2, 0);
            return true;
        });
        // The pause lets the loop dispatch both posted messages before the quit or the close
        // arrives.
        s.Sleep(50);
        if (quits) {
            s.Do(L"quit", [] {
                PostQuitMessage(3);
                return true;
            });
        } else {
            s.Close().Gone();
        }
        {
            qkui::UiDriver driver(std::move(s));
            ASSERT_TRUE(driver.Start());
            ModalLoop loop;
            g_alive = true;
            // Returns once g_alive turns false (the window was destroyed) or a WM_QUIT was pulled.
            // Every message is offered to TakeApp first.
            loop.Run(window, g_alive, TakeApp);
            EXPECT_TRUE(driver.Finish()) << std::string(driver.Failure().begin(), driver.Failure().end());
            // Only the WM_APP with wParam 2 reached the procedure; TakeApp took the one with
            // wParam 1.
            EXPECT_EQ(g_appSeen, 1);
            EXPECT_EQ(IsWindow(window) != FALSE, quits);
            // The caller closes what is left, while the quit waits.
            MSG msg{};
            // While the loop object lives, the WM_QUIT it pulled is still held back and not yet
            // posted again.
            EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
            // Close destroys any window left and gives the owner back enabled and active.
            modal.Close(window);
            EXPECT_FALSE(IsWindow(window));
            EXPECT_TRUE(IsWindowEnabled(owner.get()));
            EXPECT_EQ(GetActiveWindow(), owner.get());
        }
        MSG msg{};
        // Once the loop object has ended, the WM_QUIT is posted again with its exit code 3, and
        // only in the round that quit.
        EXPECT_EQ(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, quits);
        if (quits) {
            EXPECT_EQ(msg.wParam, 3u);
        }
    }
    // An owner disabled already stays so.
    EnableWindow(owner.get(), FALSE);
    ModalOwner modal;
    // The owner was already disabled, so Disable does not take it over: Disabled is false, and
    // GiveBack leaves the owner disabled.
    modal.Disable(owner.get());
    EXPECT_FALSE(modal.Disabled());
    modal.GiveBack();
    EXPECT_FALSE(IsWindowEnabled(owner.get()));
    EnableWindow(owner.get(), TRUE);
}

}  // namespace
