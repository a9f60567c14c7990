// The tool-panel keyboard hook on this thread's real queue: keys posted to
// a panel's controls reach them through the hook while the program's own
// loop sees WM_NULL; keys for other windows, thread messages and peeked
// messages pass unchanged; the record and the hook go with the panel.
#include "host/framework/win/tool_panel_hook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qkfw;

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
};

// What reached the window procedures, in order.
std::vector<Seen> g_panelGot;
std::vector<Seen> g_programGot;

// A tool panel: clears the shared record when it goes, as the panels do.
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) g_panelGot.push_back({hwnd, msg, wp});
    if (msg == WM_DESTROY) ForgetToolPanel(hwnd);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The drawing program's own window, which takes keys as shortcuts.
LRESULT CALLBACK ProgramProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) g_programGot.push_back({hwnd, msg, wp});
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void RegisterOnce(const wchar_t* name, WNDPROC proc) {
    WNDCLASSW wc{};
    if (GetClassInfoW(GetModuleHandleW(nullptr), name, &wc)) return;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

std::wstring TextOf(HWND hwnd) {
    wchar_t text[256] = {};
    GetWindowTextW(hwnd, text, 256);
    return text;
}

// A tool panel with an edit control, and a container holding a second edit
// (a grandchild), owned by the program's main window. All stay hidden: the
// queue and the hook work the same, and showing windows under Xvfb costs
// seconds.
struct PanelWindows {
    HWND panel = nullptr;
    HWND edit = nullptr;
    HWND group = nullptr;
    HWND innerEdit = nullptr;

    explicit PanelWindows(HWND owner) {
        panel = CreateWindowExW(WS_EX_TOOLWINDOW, L"QKHookTestPanel", L"Panel", WS_POPUPWINDOW | WS_CAPTION,
                                400, 100, 300, 200, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
        edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 200, 24, panel,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(101)), GetModuleHandleW(nullptr), nullptr);
        group = CreateWindowExW(WS_EX_CONTROLPARENT, L"QKHookTestPanel", L"", WS_CHILD | WS_VISIBLE, 10, 50, 250, 80,
                                panel, reinterpret_cast<HMENU>(static_cast<INT_PTR>(102)), GetModuleHandleW(nullptr),
                                nullptr);
        innerEdit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 5, 5, 200, 24, group,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(103)), GetModuleHandleW(nullptr), nullptr);
    }
    ~PanelWindows() {
        if (IsWindow(panel)) DestroyWindow(panel);
    }
    PanelWindows(const PanelWindows&) = delete;
    PanelWindows& operator=(const PanelWindows&) = delete;
};

class ToolPanelHook : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterOnce(L"QKHookTestPanel", PanelProc);
        RegisterOnce(L"QKHookTestProgram", ProgramProc);
        ASSERT_EQ(OpenToolPanel.panel, nullptr);
        ASSERT_EQ(OpenToolPanel.hook, nullptr);
        program_ = CreateWindowExW(0, L"QKHookTestProgram", L"Program", WS_OVERLAPPEDWINDOW, 0, 0, 600,
                                   400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(program_, nullptr);
        Drain();
        g_panelGot.clear();
        g_programGot.clear();
        loopSaw_.clear();
    }
    void TearDown() override {
        Drain();
        // Never leave a hook behind for the next test, whatever failed.
        if (OpenToolPanel.hook) UnhookWindowsHookEx(OpenToolPanel.hook);
        OpenToolPanel = ToolPanelRecord{};
        if (program_) DestroyWindow(program_);
        Drain();
    }

    // The program's own loop: takes every waiting message, notes what it
    // got, then translates and dispatches it.
    void Pump() {
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            loopSaw_.push_back({msg.hwnd, msg.message, msg.wParam});
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    static void Drain() {
        MSG msg;
        for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
    }

    int LoopSawKeys(HWND hwnd) const {
        int n = 0;
        for (const Seen& s : loopSaw_)
            if (s.hwnd == hwnd && s.message >= WM_KEYFIRST && s.message <= WM_KEYLAST) ++n;
        return n;
    }
    int LoopSawNull(HWND hwnd) const {
        int n = 0;
        for (const Seen& s : loopSaw_)
            if (s.hwnd == hwnd && s.message == WM_NULL) ++n;
        return n;
    }

    HWND program_ = nullptr;
    std::vector<Seen> loopSaw_;
};

void PostChars(HWND to, const wchar_t* text) {
    for (const wchar_t* c = text; *c; ++c) PostMessageW(to, WM_CHAR, *c, 1);
}

// lParam of a key message: repeat count 1, the key's scan code, and for a
// release the previous-state and transition bits.
LPARAM KeyLParam(UINT vk, bool up) {
    const UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    LPARAM lp = 1 | (static_cast<LPARAM>(scan) << 16);
    if (up) lp |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    return lp;
}

void PostKey(HWND to, UINT vk) {
    PostMessageW(to, WM_KEYDOWN, vk, KeyLParam(vk, false));
    PostMessageW(to, WM_KEYUP, vk, KeyLParam(vk, true));
}

TEST_F(ToolPanelHook, CharactersForThePanelsEditsReachThemAndTheLoopSeesWmNull) {
    PanelWindows p(program_);
    ASSERT_NE(p.innerEdit, nullptr);
    ASSERT_TRUE(RecordToolPanel(p.panel, L"Random Circles"));
    EXPECT_EQ(OpenToolPanel.panel, p.panel);
    EXPECT_STREQ(OpenToolPanel.title, L"Random Circles");
    ASSERT_NE(OpenToolPanel.hook, nullptr);

    PostChars(p.edit, L"12.5");
    PostChars(p.innerEdit, L"QK");
    Pump();
    EXPECT_EQ(TextOf(p.edit), L"12.5");
    EXPECT_EQ(TextOf(p.innerEdit), L"QK");
    EXPECT_EQ(LoopSawKeys(p.edit), 0);
    EXPECT_EQ(LoopSawKeys(p.innerEdit), 0);
    EXPECT_EQ(LoopSawNull(p.edit), 4);
    EXPECT_EQ(LoopSawNull(p.innerEdit), 2);
    EXPECT_TRUE(g_programGot.empty());
}

TEST_F(ToolPanelHook, KeyDownsAreTranslatedSoTheirCharactersFollow) {
    PanelWindows p(program_);
    ASSERT_TRUE(RecordToolPanel(p.panel, L"Rhinestones"));
    PostChars(p.edit, L"ab");
    PostKey(p.edit, VK_BACK);  // becomes a backspace character only through TranslateMessage
    Pump();
    EXPECT_EQ(TextOf(p.edit), L"a");
    EXPECT_EQ(LoopSawKeys(p.edit), 0);
    // Down, up, and the character the translation posted: all hidden.
    EXPECT_EQ(LoopSawNull(p.edit), 5);

    // Keys for the panel window itself go to its procedure.
    PostKey(p.panel, VK_F2);
    Pump();
    ASSERT_EQ(g_panelGot.size(), 2u);
    EXPECT_EQ(g_panelGot[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(g_panelGot[0].wParam, static_cast<WPARAM>(VK_F2));
    EXPECT_EQ(g_panelGot[1].message, static_cast<UINT>(WM_KEYUP));
    EXPECT_EQ(LoopSawKeys(p.panel), 0);
    EXPECT_TRUE(g_programGot.empty());
}

TEST_F(ToolPanelHook, OtherWindowsAndThreadMessagesPassUnchanged) {
    PanelWindows p(program_);
    ASSERT_TRUE(RecordToolPanel(p.panel, L"Path Clinic"));
    HWND stray = CreateWindowExW(0, L"EDIT", L"", WS_POPUP, 50, 500, 200, 24, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(stray, nullptr);

    PostKey(program_, VK_F6);  // a shortcut key of the program
    PostMessageW(program_, WM_CHAR, L's', 1);
    PostChars(stray, L"xy");
    PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN, VK_F5, KeyLParam(VK_F5, false));
    PostMessageW(p.edit, WM_USER + 7, 1, 2);  // not a keyboard message
    PostMessageW(p.edit, WM_MOUSEMOVE, 0, 0);
    Pump();

    EXPECT_EQ(LoopSawKeys(program_), 3);
    ASSERT_GE(g_programGot.size(), 3u);
    EXPECT_EQ(g_programGot[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(g_programGot[0].wParam, static_cast<WPARAM>(VK_F6));
    EXPECT_EQ(g_programGot[2].message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(LoopSawKeys(stray), 2);
    EXPECT_EQ(TextOf(stray), L"xy");
    bool threadKey = false;
    bool userMessage = false;
    bool mouse = false;
    for (const Seen& s : loopSaw_) {
        threadKey |= s.hwnd == nullptr && s.message == WM_KEYDOWN && s.wParam == VK_F5;
        userMessage |= s.hwnd == p.edit && s.message == WM_USER + 7;
        mouse |= s.hwnd == p.edit && s.message == WM_MOUSEMOVE;
    }
    EXPECT_TRUE(threadKey);
    EXPECT_TRUE(userMessage);
    EXPECT_TRUE(mouse);
    EXPECT_EQ(LoopSawNull(p.edit), 0);
    EXPECT_EQ(TextOf(p.edit), L"");
    DestroyWindow(stray);
}

TEST_F(ToolPanelHook, PeekedMessagesAreLeftAloneUntilRemoved) {
    PanelWindows p(program_);
    ASSERT_TRUE(RecordToolPanel(p.panel, L"Random Circles"));
    PostMessageW(p.edit, WM_CHAR, L'7', 1);

    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, p.edit, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(L'7'));
    EXPECT_EQ(TextOf(p.edit), L"");
    // Peeking again still finds it where it was.
    ASSERT_TRUE(PeekMessageW(&msg, p.edit, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));

    ASSERT_TRUE(PeekMessageW(&msg, p.edit, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_NULL));
    EXPECT_EQ(TextOf(p.edit), L"7");
    EXPECT_FALSE(PeekMessageW(&msg, p.edit, 0, 0, PM_NOREMOVE));
}

TEST_F(ToolPanelHook, CalledDirectlyOnlyRemovedKeyboardMessagesForThePanelChange) {
    PanelWindows p(program_);
    OpenToolPanel.panel = p.panel;  // recorded, no hook needed for direct calls
    struct Case {
        const char* name;
        int code;
        WPARAM remove;
        UINT message;
        HWND hwnd;
        bool taken;
    };
    const Case cases[] = {
        {"WM_KEYDOWN is the first", HC_ACTION, PM_REMOVE, WM_KEYDOWN, p.edit, true},
        {"WM_CHAR", HC_ACTION, PM_REMOVE, WM_CHAR, p.edit, true},
        {"WM_SYSKEYDOWN", HC_ACTION, PM_REMOVE, WM_SYSKEYDOWN, p.edit, true},
        {"WM_UNICHAR is the last", HC_ACTION, PM_REMOVE, WM_UNICHAR, p.edit, true},
        {"grandchild", HC_ACTION, PM_REMOVE, WM_KEYUP, p.innerEdit, true},
        {"the panel itself", HC_ACTION, PM_REMOVE, WM_DEADCHAR, p.panel, true},
        {"just below the range", HC_ACTION, PM_REMOVE, WM_KEYDOWN - 1, p.edit, false},
        {"just above the range", HC_ACTION, PM_REMOVE, WM_UNICHAR + 1, p.edit, false},
        {"not removed", HC_ACTION, PM_NOREMOVE, WM_CHAR, p.edit, false},
        {"other hook code", 3, PM_REMOVE, WM_CHAR, p.edit, false},
        {"another window", HC_ACTION, PM_REMOVE, WM_CHAR, program_, false},
        {"thread message", HC_ACTION, PM_REMOVE, WM_CHAR, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowTextW(p.edit, L"");
        MSG msg{};
        msg.hwnd = c.hwnd;
        msg.message = c.message;
        msg.wParam = c.message == WM_CHAR ? L'k' : VK_F3;
        msg.lParam = 1;
        ToolPanelKeyHook(c.code, c.remove, reinterpret_cast<LPARAM>(&msg));
        EXPECT_EQ(msg.message, c.taken ? static_cast<UINT>(WM_NULL) : c.message);
        EXPECT_EQ(msg.hwnd, c.hwnd);  // the rest of the record stays
        // A taken character has reached the edit at once.
        if (c.message == WM_CHAR && c.hwnd == p.edit) {
            EXPECT_EQ(TextOf(p.edit), c.taken ? L"k" : L"");
        }
    }
    // No message record, or no panel: nothing to do, and no fault.
    ToolPanelKeyHook(HC_ACTION, PM_REMOVE, 0);
    OpenToolPanel.panel = nullptr;
    MSG msg{};
    msg.hwnd = p.edit;
    msg.message = WM_CHAR;
    msg.wParam = L'z';
    ToolPanelKeyHook(HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR));
    Drain();
    EXPECT_EQ(TextOf(p.edit), L"");
}

TEST_F(ToolPanelHook, HookAndRecordLastExactlyAsLongAsThePanel) {
    HHOOK first = nullptr;
    {
        PanelWindows p(program_);
        ASSERT_TRUE(RecordToolPanel(p.panel, L"Path Clinic"));
        first = OpenToolPanel.hook;
        ASSERT_NE(first, nullptr);
        // Another record while the hook stands keeps that hook.
        PanelWindows q(program_);
        ASSERT_TRUE(RecordToolPanel(q.panel, L"Rhinestones"));
        EXPECT_EQ(OpenToolPanel.hook, first);
        EXPECT_EQ(OpenToolPanel.panel, q.panel);
        // Destroying a panel that is not the recorded one changes nothing.
        DestroyWindow(p.panel);
        EXPECT_EQ(OpenToolPanel.panel, q.panel);
        EXPECT_EQ(OpenToolPanel.hook, first);
        ForgetToolPanel(program_);
        EXPECT_EQ(OpenToolPanel.panel, q.panel);

        DestroyWindow(q.panel);  // its WM_DESTROY forgets it
        EXPECT_EQ(OpenToolPanel.panel, nullptr);
        EXPECT_STREQ(OpenToolPanel.title, L"");
        EXPECT_EQ(OpenToolPanel.hook, nullptr);
    }
    // The hook is really gone, not just forgotten.
    EXPECT_FALSE(UnhookWindowsHookEx(first));

    // Without a hook, keys for a panel that was never recorded reach the
    // program's loop as they are.
    PanelWindows after(program_);
    PostChars(after.edit, L"5");
    Pump();
    EXPECT_EQ(LoopSawKeys(after.edit), 1);
    EXPECT_EQ(LoopSawNull(after.edit), 0);
    EXPECT_EQ(TextOf(after.edit), L"5");

    // The next panel installs a new hook, and routing works again.
    loopSaw_.clear();
    ASSERT_TRUE(RecordToolPanel(after.panel, L"Random Circles"));
    ASSERT_NE(OpenToolPanel.hook, nullptr);
    PostChars(after.edit, L"6");
    Pump();
    EXPECT_EQ(LoopSawKeys(after.edit), 0);
    EXPECT_EQ(TextOf(after.edit), L"56");
}

TEST_F(ToolPanelHook, NoPanelIsNeverRecorded) {
    EXPECT_FALSE(RecordToolPanel(nullptr, L"Random Circles"));
    EXPECT_EQ(OpenToolPanel.panel, nullptr);
    EXPECT_EQ(OpenToolPanel.hook, nullptr);
    PanelWindows p(program_);
    ASSERT_TRUE(RecordToolPanel(p.panel, nullptr));
    EXPECT_STREQ(OpenToolPanel.title, L"");
    ForgetToolPanel(nullptr);
    EXPECT_EQ(OpenToolPanel.panel, p.panel);
}

}  // namespace
