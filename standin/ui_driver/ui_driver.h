// The UI driver: drives the host's real windows as a person would, while
// the host's own message loop runs (its modal loops, MessageBoxW's loop, a
// panel in the program's loop), and writes a transcript of what it saw and
// did. Used by the Windows tests (the C++ API) and by the macro runner
// (--ui, the text syntax).
//
//   qkui::UiScript script;
//   script.Wait({L"QKToolsNesterWnd"}).Is(qkui::kUiOwner, qkui::UiState::Disabled)
//         .SetText(501, L"12.5").Click(402).Answer(L"OK", qkui::UiText::Part(L"saved")).Click(1).Gone();
//   qkui::UiDriver driver(std::move(script));
//   driver.Start();            // on the UI thread, before the window opens
//   ShowTheModalWindow();      // the host's own loop runs the steps
//   EXPECT_TRUE(driver.Finish()) << driver.Failure();
//
// The same script as text (steps separated by ";" or line ends; strings in
// '...' or "...", \ escapes the quote; ~'...' matches part of a text):
//
//   wait class=QKToolsNesterWnd; is owner disabled; text 501 '12.5'; click 402;
//   answer OK ~'saved'; click 1; gone
//
// Steps (ID is a control id, searched among all the current window's
// descendants; MS milliseconds):
//   wait [class=NAME] [title=TEXT] [timeout=MS]   a visible top-level window of this
//                           thread; it becomes the current window
//   gone [timeout=MS]       the current window closes
//   click ID                a button, as a click does (BN_CLICKED); fails on a
//                           hidden or disabled control or window
//   text ID 'TEXT'          an edit's text replaced as typing over it does
//                           (focus, EN_UPDATE, EN_CHANGE)
//   type [ID] 'TEXT'        characters typed through the thread's queue into
//                           the control (focused first) or the focus
//   key KEYS                one key through the queue to the focus: Enter,
//                           Tab, Esc, Back, Delete, Space, arrows, Home, End,
//                           F1-F12, a letter or digit; ctrl+, shift+, alt+
//   pick ID 'ITEM' | #N     a combo box item by its text or its place from 1
//                           (CBN_SELENDOK, CBN_SELCHANGE)
//   check ID on|off         a check box ticked or cleared by a click when it
//                           is not so already
//   read ID                 a control's text into the transcript
//   expect ID 'TEXT'|~'PART'  a control's text, which must match
//   is ID|window|owner STATE [timeout=MS]  enabled, disabled, active, visible,
//                           hidden, checked or unchecked, which must hold (with
//                           a timeout: must come to hold within MS, as a button
//                           greyed during a run comes back)
//   answer BUTTON ['TEXT'|~'PART'] [timeout=MS]  waits for a message box,
//                           reads its text (which must match when given) and
//                           presses OK, Cancel, Yes, No, Abort, Retry,
//                           Ignore, Try, Continue or a button id
//   capture FILE.png        the current window's client area as a picture
//                           (into QK_PICTURES_DIR, else ./pictures)
//   close                   the current window is asked to close (WM_CLOSE)
//   command ID              WM_COMMAND with ID (notification 0) posted to the
//                           current window, as a menu or an accelerator sends
//                           it; the id need not belong to any control
//   sleep MS                the loop runs on for MS
//
// A wait that times out fails the script. A failed script closes the
// windows it opened (message boxes first), so the loop that runs it ends
// and nothing waits for a person; so does a script that has ended while the
// call it drives does not return within a time-out (10 s unless given).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qkui {

inline constexpr int kUiDefaultTimeoutMs = 10000;

// Targets of UiScript::Is besides a control id.
inline constexpr int kUiWindow = -1;  // the current window
inline constexpr int kUiOwner = -2;   // the current window's owner

enum class UiState { Enabled, Disabled, Active, Visible, Hidden, Checked, Unchecked };

// A top-level window of the UI thread by its class, its title or both
// (exact; empty matches any).
struct UiWindow {
    std::wstring className = {};
    std::wstring title = {};
};

// A text a step expects: all of it, or a part.
struct UiText {
    std::wstring text;
    bool part = false;
    static UiText All(std::wstring t) { return {std::move(t), false}; }
    static UiText Part(std::wstring t) { return {std::move(t), true}; }
    bool Matches(std::wstring_view seen) const;
};

struct UiStep {
    enum class Kind { Wait, Gone, Click, SetText, Type, Key, Pick, Check, Read, Expect, Is, Answer, Capture, Close, Command, Sleep, Do };
    Kind kind = Kind::Sleep;
    UiWindow window = {};
    int id = 0;              // control id, kUiWindow or kUiOwner
    int place = 0;           // a combo box item's place from 1; 0 picks by text
    int timeoutMs = kUiDefaultTimeoutMs;  // of a wait; the length of a sleep
    std::wstring text = {};  // text to set or type, keys, item, button, label of Do
    std::optional<UiText> expected = {};
    bool on = false;
    UiState state = UiState::Enabled;
    std::wstring file = {};
    std::function<bool()> fn = {};
    bool waits = false;      // an is that waits for its state up to timeoutMs
};

class UiScript {
public:
    UiScript& Wait(UiWindow window, int timeoutMs = kUiDefaultTimeoutMs);
    UiScript& Gone(int timeoutMs = kUiDefaultTimeoutMs);
    UiScript& Click(int id);
    UiScript& SetText(int id, std::wstring text);
    UiScript& Type(int id, std::wstring text);  // id 0: into the focus
    UiScript& Key(std::wstring keys);
    UiScript& Pick(int id, std::wstring item);
    UiScript& PickAt(int id, int place);  // from 1
    UiScript& Check(int id, bool on);
    UiScript& Read(int id);
    UiScript& Expect(int id, UiText text);
    UiScript& Is(int id, UiState state);
    // The state comes to hold within timeoutMs.
    UiScript& Is(int id, UiState state, int timeoutMs);
    UiScript& Answer(std::wstring button, std::optional<UiText> text = {}, int timeoutMs = kUiDefaultTimeoutMs);
    UiScript& Capture(std::wstring fileName);
    UiScript& Close();
    UiScript& Command(int id);
    UiScript& Sleep(int ms);
    // Test code run as a step on the UI thread; false fails the script.
    UiScript& Do(std::wstring label, std::function<bool()> step);

    // The text syntax above. False, with the reason, for a script that does
    // not parse; out is then unchanged.
    static bool Parse(std::wstring_view text, UiScript& out, std::wstring* error = nullptr);

    const std::vector<UiStep>& Steps() const { return steps_; }

private:
    UiScript& Add(UiStep step);
    std::vector<UiStep> steps_;
};

// A step as it reads in the text syntax.
std::wstring DescribeStep(const UiStep& step);

// Runs one script on the thread that calls Start, which must own the
// windows it drives: a thread timer whose ticks arrive through whatever
// message loop the thread runs. One driver runs at a time on a thread.
class UiDriver {
public:
    using Sink = std::function<void(const std::wstring& line)>;

    // sink, when given, receives each transcript line as it is written.
    // A script that has ended fails when Finish has not been called within
    // endTimeoutMs: the call it drives did not return.
    explicit UiDriver(UiScript script, Sink sink = {}, int endTimeoutMs = kUiDefaultTimeoutMs);
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    // Starts the script; false when another driver runs on this thread or
    // the timer cannot be made.
    bool Start();
    // True until the last step has run or the script has failed.
    bool Running() const;
    // Runs the thread's messages until the script has ended (each wait is
    // bounded by its time-out), stops the driver and tells whether every
    // step passed. Windows a passed script left open stay open.
    bool Finish();

    bool Passed() const;
    const std::wstring& Failure() const { return failure_; }
    const std::vector<std::wstring>& Transcript() const { return transcript_; }

private:
    enum class State { Idle, Running, Done, Abandoning, Ended };
    enum class Poll { NotYet, Ready, Failed };

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) noexcept;
    void Tick();
    Poll PollStep(const UiStep& step, std::wstring& why);
    bool Perform(const UiStep& step, bool& acted, std::wstring& said, std::wstring& why);
    void Fail(const UiStep* step, const std::wstring& why);
    void Abandon();
    void Stop();
    void Write(const std::wstring& line);
    HWND Control(int id, std::wstring& why) const;
    HWND Usable(int id, std::wstring& why) const;

    std::vector<UiStep> steps_;
    Sink sink_;
    int endTimeoutMs_;
    State state_ = State::Idle;
    std::size_t next_ = 0;
    ULONGLONG stepStart_ = 0;
    ULONGLONG doneAt_ = 0;
    UINT_PTR timer_ = 0;
    HWND window_ = nullptr;    // the current window
    HWND owner_ = nullptr;     // its owner when it was found
    HWND box_ = nullptr;       // the message box an answer found
    std::vector<HWND> before_;  // the thread's visible windows when the script started
    struct Closing {
        HWND window;
        ULONGLONG since;
        bool destroyed;
    };
    std::vector<Closing> closing_;  // windows a failed script has asked to close
    bool restoreKeys_ = false;
    BYTE keys_[256] = {};
    std::wstring failure_;
    std::vector<std::wstring> transcript_;
};

}  // namespace qkui
