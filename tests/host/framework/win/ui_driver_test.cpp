// The UI driver on real windows of the host's UI kit: a modal window over
// the stand-in's main window driven end to end inside its own loop and its
// message box's, a tool panel typed into through the keyboard hook while
// the program's loop runs, scripts that fail by their time-outs without
// leaving a window open, and the text syntax the macro runner reads.
#include "standin/ui_driver/ui_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "host/framework/win/tool_panel_hook.h"
#include "standin/standin.h"
#include "tests/support/win/test_windows.h"

namespace {

using namespace qktest;
using namespace qkui;

std::string Lines(const UiDriver& d) {
    std::string out;
    for (const std::wstring& l : d.Transcript()) {
        out += "  ";
        for (wchar_t c : l) out += c < 128 ? static_cast<char>(c) : '?';
        out += "\n";
    }
    return out;
}

// The drawing program's main window, shown and active as it is when a
// user starts a tool.
class UiDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = app_->Window();
        ASSERT_NE(owner_, nullptr);
        ShowWindow(owner_, SW_SHOWNORMAL);
        SetActiveWindow(owner_);
        TestEvents() = TestWindowEvents{};
    }
    void TearDown() override {
        // Whatever failed, no window or hook stays for the next test.
        app_->Quit();
        if (qkfw::OpenToolPanel.hook) UnhookWindowsHookEx(qkfw::OpenToolPanel.hook);
        qkfw::OpenToolPanel = qkfw::ToolPanelRecord{};
    }

    std::shared_ptr<standin::Application> app_ = std::make_shared<standin::Application>();
    HWND owner_ = nullptr;
};

TEST_F(UiDriverTest, DrivesAModalWindowAndItsMessageBoxInsideTheirOwnLoops) {
    UiScript s;
    s.Wait({kTestDialogClass})
        .Is(kUiOwner, UiState::Disabled)
        .Type(kTestEditId, L"Plate")
        .Expect(kTestEditId, UiText::All(L"Plate"))
        .Pick(kTestComboId, L"Large")
        .Check(kTestCheckId, true)
        .Is(kTestCheckId, UiState::Checked)
        .Capture(L"ui_driver_modal.png")
        .Click(kTestApplyId)
        .Answer(L"Cancel", UiText::All(L"Apply \"Plate\"?"))
        .Expect(kTestStatusId, UiText::All(L"Not applied"))
        .SetText(kTestEditId, L"Sheet 2")
        .Click(kTestApplyId)
        .Answer(L"OK", UiText::Part(L"Sheet 2"))
        .Expect(kTestStatusId, UiText::All(L"Applied: Sheet 2, Large, remember"))
        .Key(L"ctrl+shift+S")
        .Expect(kTestStatusId, UiText::All(L"Saved"))
        .Click(kTestCloseId)
        .Gone()
        .Is(kUiOwner, UiState::Enabled)
        .Is(kUiOwner, UiState::Active);
    UiDriver driver(std::move(s));
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ(ShowTestDialog(owner_), 1);
    EXPECT_TRUE(driver.Finish()) << driver.Failure() << "\n" << Lines(driver);

    // The handlers saw a person's input: two clicks on Apply, one pick, one
    // tick, and the edit changed by each typed character and once more when
    // its text was typed over.
    const TestWindowEvents& e = TestEvents();
    EXPECT_EQ(e.applyClicks, 2);
    EXPECT_EQ(e.comboChanges, 1);
    EXPECT_EQ(e.checkClicks, 1);
    EXPECT_EQ(e.editChanges, 6);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetActiveWindow(), owner_);
}

TEST_F(UiDriverTest, TypedKeysReachAToolPanelThroughTheKeyboardHook) {
    const HWND panel = OpenTestPanel(owner_);
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(qkfw::OpenToolPanel.hook, nullptr);
    UiScript s;
    s.Wait({kTestPanelClass})
        .Type(kTestEditId, L"Ab1")
        .Key(L"Back")
        .Expect(kTestEditId, UiText::All(L"Ab"))
        .Expect(kTestStatusId, UiText::All(L"Edited: Ab"))
        .Close()
        .Gone();
    UiDriver driver(std::move(s));
    ASSERT_TRUE(driver.Start());
    // The program's own loop: the panel's keys must never reach it.
    int keysSeenByTheProgram = 0;
    while (driver.Running()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ++keysSeenByTheProgram;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    EXPECT_TRUE(driver.Finish()) << driver.Failure() << "\n" << Lines(driver);
    EXPECT_EQ(keysSeenByTheProgram, 0);
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(qkfw::OpenToolPanel.panel, nullptr);
    EXPECT_EQ(qkfw::OpenToolPanel.hook, nullptr);
}

TEST_F(UiDriverTest, AWaitThatTimesOutFailsTheScriptAndClosesItsWindows) {
    // No window at all.
    UiScript never;
    never.Wait({L"QKNoSuchWindow"}, 300).Click(1);
    UiDriver lonely(std::move(never));
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(lonely.Start());
    EXPECT_FALSE(lonely.Finish());
    EXPECT_GE(GetTickCount64() - start, 300u);
    EXPECT_EQ(lonely.Failure(), L"wait class=QKNoSuchWindow timeout=300: no such window after 300 ms");

    // A modal window open, and a message box that never comes: the failed
    // script closes the window, so its loop ends and the owner comes back.
    UiScript noBox;
    noBox.Wait({kTestDialogClass}).Answer(L"OK", {}, 300);
    UiDriver driver(std::move(noBox));
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ(ShowTestDialog(owner_), 1);
    EXPECT_FALSE(driver.Finish());
    EXPECT_EQ(driver.Failure(), L"answer OK timeout=300: no message box after 300 ms") << Lines(driver);
    EXPECT_EQ(FindWindowW(kTestDialogClass, nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner_));

    // A script that ends with the modal window still open fails too, so the
    // call that opened it returns.
    UiScript leftOpen;
    leftOpen.Wait({kTestDialogClass}).Click(kTestApplyId).Answer(L"OK");
    UiDriver forgetful(std::move(leftOpen), {}, 300);
    ASSERT_TRUE(forgetful.Start());
    EXPECT_EQ(ShowTestDialog(owner_), 1);
    EXPECT_FALSE(forgetful.Finish());
    EXPECT_NE(forgetful.Failure().find(L"has not returned"), std::wstring::npos) << Lines(forgetful);
}

TEST(UiScriptSyntax, ReadsEveryStepAndSaysWhatIsWrong) {
    // Each script reads into steps that describe themselves the same way.
    const wchar_t* good[] = {
        L"wait class=QKTestDialogWnd; is owner disabled; text 101 'a b'; type '12'; type 101 'x'",
        L"wait title='Driver test' timeout=500; click 201; answer OK ~'Apply'; read 210; expect 210 'Not applied'",
        L"pick 103 'Large'; pick 103 #2; check 102 on; check 102 off; is 102 checked; is window active",
        L"key ctrl+shift+S; key Enter; key F2; capture a.png; close; gone timeout=2000; sleep 50; command 2039",
        L"text 101 'it\\'s'; answer 7 'Sure?' timeout=100",
        L"is 201 enabled timeout=3000; is window visible",
    };
    for (const wchar_t* text : good) {
        UiScript s;
        std::wstring error;
        ASSERT_TRUE(UiScript::Parse(text, s, &error)) << std::string(error.begin(), error.end());
        std::wstring again;
        for (const UiStep& step : s.Steps()) again += (again.empty() ? L"" : L"; ") + DescribeStep(step);
        EXPECT_EQ(again, text);
    }
    // Line ends separate steps too, and blank steps are skipped.
    UiScript lines;
    ASSERT_TRUE(UiScript::Parse(L"wait class=X\n\nclick 1;;\r\n gone", lines));
    EXPECT_EQ(lines.Steps().size(), 3u);

    struct Bad {
        const wchar_t* text;
        const wchar_t* error;
    };
    const Bad bad[] = {
        {L"wait class=X; push 3", L"step 2 (push 3): unknown step"},
        {L"click", L"step 1 (click): needs a control id"},
        {L"text 101 unquoted", L"step 1 (text 101 unquoted): needs a quoted text"},
        {L"text 101 'open", L"step 1 (text 101 'open): a quoted text is not closed"},
        {L"key ctrl+Q+", L"step 1 (key ctrl+Q+): needs a key name such as Enter, Tab, F2, S or ctrl+shift+S"},
        {L"answer Maybe", L"step 1 (answer Maybe): needs a button: OK, Cancel, Yes, No, Abort, Retry, Ignore, Try, "
                          L"Continue or an id"},
        {L"check 102 yes", L"step 1 (check 102 yes): needs on or off"},
        {L"wait", L"step 1 (wait): needs class=NAME or title=TEXT"},
        {L"close now", L"step 1 (close now): does not take now"},
    };
    for (const Bad& b : bad) {
        UiScript s;
        s.Click(5);
        std::wstring error;
        EXPECT_FALSE(UiScript::Parse(b.text, s, &error));
        EXPECT_EQ(error, b.error);
        EXPECT_EQ(s.Steps().size(), 1u);  // untouched
    }
}

}  // namespace
