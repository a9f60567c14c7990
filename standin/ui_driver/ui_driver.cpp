/*
 * Runs a script of steps against the host's own windows from a timer on the UI thread, and keeps a
 * transcript of what it saw and did. A script is built with the UiScript builder calls or parsed
 * from text: SplitSteps cuts the text into steps, Tokenize cuts each step into words, quoted texts
 * and key=value pairs, and ParseStep turns those into builder calls. Once started, the driver's
 * ticks take the steps in order: PollStep decides whether the current step can run yet, waiting up
 * to its timeout, and Perform carries it out, ending the tick after any step that posts input. The
 * first failure switches the driver to closing, one tick at a time, every visible window that was
 * not open at Start. Finish pumps messages until the script has passed or been abandoned.
 */
#include "standin/ui_driver/ui_driver.h"

#include <algorithm>
#include <cwctype>

#include "engine/portable/guarded.h"
#include "standin/ui_driver/window_capture.h"

// Why a timer on the UI thread and not a second thread: the windows belong
// to the UI thread, and so do focus, the keyboard state and painting, which
// another thread cannot set or force without attaching its input to this
// one. A thread timer's WM_TIMER is dispatched by every loop the thread
// runs (GetMessageW/DispatchMessageW loops, IsDialogMessageW loops, which
// leave thread messages to DispatchMessageW, MessageBoxW's own loop, the
// host's pumps during long work), so each tick runs inside whichever loop
// is running, sees the windows between two of their messages, never while
// one is half handled, and reads and sends synchronously without locks.
//
// Steps that make the host act (clicks, typing, picking, closing) post
// their messages and end the tick: the loop then delivers them as it would
// a person's input, and since WM_TIMER comes only when no posted message is
// waiting, the next step runs after they have been handled. (Setting a text
// is sent: no message that carries a pointer can be posted.) If an action's
// handler opens a modal loop, the ticks go on inside that loop; every step
// is counted as taken before it acts, so a nested tick goes on with the
// next one.

namespace qkui {

namespace {

// Interval of the thread timer, and also the longest wait between two rounds of Finish's message
// pump.
constexpr UINT kTickMs = 15;
// The window class of dialog boxes, which MessageBoxW's boxes use; any visible, enabled window of
// this class counts as a message box here.
constexpr const wchar_t* kMessageBoxClass = L"#32770";
// The Answer step reads the box's message from the child control with this id.
constexpr int kMessageBoxTextId = 0xFFFF;

// The driver whose timer runs on this thread. Start refuses a second driver while one is set, and
// OnTimer reaches the driver through it.
thread_local UiDriver* t_active = nullptr;

// The buffer starts zeroed, so a failed GetClassNameW gives an empty name; longer names are cut at
// 255 characters.
std::wstring ClassOf(HWND h) {
    wchar_t name[256] = {};
    GetClassNameW(h, name, 256);
    return name;
}

// Asks for the length first and allocates one more for the terminator. The count WM_GETTEXT
// returns is clamped into 0..n, so a text that shrank in between, or an error result, never grows
// the string past what was allocated. A zero or negative length gives an empty text.
std::wstring TextOf(HWND h) {
    const LRESULT n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    if (n <= 0) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    const LRESULT got = SendMessageW(h, WM_GETTEXT, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, n)));
    return text;
}

// Case-insensitive, so "button" matches a control of class "Button".
bool SameClass(HWND h, const wchar_t* name) { return lstrcmpiW(ClassOf(h).c_str(), name) == 0; }

// A handle in hexadecimal for the transcript only; it is never parsed back.
std::wstring Hex(HWND h) {
    wchar_t buf[32];
    wsprintfW(buf, L"0x%lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(h)));
    return buf;
}

// "'text'" with the quote and backslash escaped.
std::wstring Quote(std::wstring_view s) {
    // Example: it's becomes 'it\'s'. Tokenize undoes exactly these two escapes.
    std::wstring q = L"'";
    for (wchar_t c : s) {
        if (c == L'\'' || c == L'\\') q += L'\\';
        q += c;
    }
    return q + L"'";
}

// Unescaped double quotes, for transcript lines showing what a window displays.
std::wstring QuoteSeen(std::wstring_view s) { return L"\"" + std::wstring(s) + L"\""; }

// Only visible top-level windows of the calling thread are collected, so hidden windows are never
// matched by Wait, taken for message boxes or closed by Abandon.
std::vector<HWND> ThreadWindows() {
    std::vector<HWND> out;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) -> BOOL {
            if (IsWindowVisible(h)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&out));
    return out;
}

// EnumChildWindows visits every descendant, not only direct children, so a control inside a nested
// child dialog is found too. The first one with the id wins: the callback returns FALSE to stop.
// Null when there is none.
HWND FindDescendant(HWND root, int id) {
    struct Search {
        int id;
        HWND found;
    } s{id, nullptr};
    EnumChildWindows(
        root,
        [](HWND h, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (GetDlgCtrlID(h) == s->id) {
                s->found = h;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The enabled test skips a box that another modal box has disabled, so with boxes stacked the one
// that can take input is found.
HWND TopMessageBox() {
    for (HWND h : ThreadWindows())
        if (SameClass(h, kMessageBoxClass) && IsWindowEnabled(h)) return h;
    return nullptr;
}

// These words are used both in the transcript and by the parser of the "is" step, so the two
// always agree; an unknown value gives an empty word.
const wchar_t* StateWord(UiState s) {
    switch (s) {
    case UiState::Enabled: return L"enabled";
    case UiState::Disabled: return L"disabled";
    case UiState::Active: return L"active";
    case UiState::Visible: return L"visible";
    case UiState::Hidden: return L"hidden";
    case UiState::Checked: return L"checked";
    case UiState::Unchecked: return L"unchecked";
    }
    return L"";
}

struct ButtonName {
    const wchar_t* name;
    int id;
};
// Button names the Answer step accepts, matched without regard to case; "Try" stands for
// IDTRYAGAIN.
constexpr ButtonName kButtons[] = {{L"OK", IDOK},         {L"Cancel", IDCANCEL}, {L"Abort", IDABORT},
                                   {L"Retry", IDRETRY},   {L"Ignore", IDIGNORE}, {L"Yes", IDYES},
                                   {L"No", IDNO},         {L"Try", IDTRYAGAIN},  {L"Continue", IDCONTINUE}};

// Digits only, no sign and at most 9 of them, so the value always fits in an int (999999999 at
// most) and is never negative. An empty text fails, and out is written only on success.
bool ParseNumber(std::wstring_view s, int& out) {
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (wchar_t c : s) {
        if (c < L'0' || c > L'9') return false;
        v = v * 10 + (c - L'0');
    }
    out = v;
    return true;
}

// A name from the table first, then a positive number: "yes" gives IDYES, "7" gives 7, "0" and
// "-1" fail.
bool ButtonId(std::wstring_view name, int& id) {
    for (const ButtonName& b : kButtons)
        if (lstrcmpiW(std::wstring(name).c_str(), b.name) == 0) {
            id = b.id;
            return true;
        }
    return ParseNumber(name, id) && id > 0;
}

// One key with its modifiers, as "ctrl+shift+S" names it.
struct KeyPress {
    UINT vk = 0;
    bool ctrl = false, shift = false, alt = false;
};

// The text is lowercased, then split at each '+' that is not the last character: "ctrl+shift+S"
// sets ctrl and shift and leaves "s". A modifier word other than ctrl, shift or alt fails. out is
// written only when the whole text is understood.
bool ParseKeys(std::wstring_view text, KeyPress& out) {
    static const struct {
        const wchar_t* name;
        UINT vk;
    } kNamed[] = {{L"enter", VK_RETURN}, {L"return", VK_RETURN}, {L"tab", VK_TAB},      {L"esc", VK_ESCAPE},
                  {L"escape", VK_ESCAPE}, {L"back", VK_BACK},     {L"backspace", VK_BACK}, {L"delete", VK_DELETE},
                  {L"del", VK_DELETE},   {L"space", VK_SPACE},   {L"up", VK_UP},       {L"down", VK_DOWN},
                  {L"left", VK_LEFT},    {L"right", VK_RIGHT},   {L"home", VK_HOME},   {L"end", VK_END},
                  {L"pageup", VK_PRIOR}, {L"pagedown", VK_NEXT}};
    KeyPress k;
    std::wstring rest(text);
    for (wchar_t& c : rest) c = static_cast<wchar_t>(std::towlower(c));
    for (;;) {
        const std::size_t plus = rest.find(L'+');
        // A '+' at the very end stops the splitting, so the rest (for example "+") must be a key
        // name on its own.
        if (plus == std::wstring::npos || plus + 1 == rest.size()) break;
        const std::wstring mod = rest.substr(0, plus);
        if (mod == L"ctrl") k.ctrl = true;
        else if (mod == L"shift") k.shift = true;
        else if (mod == L"alt") k.alt = true;
        else return false;
        rest.erase(0, plus + 1);
    }
    // The virtual-key codes of A..Z and 0..9 equal the uppercase characters, so the letter is
    // uppercased back into its code.
    if (rest.size() == 1 && ((rest[0] >= L'a' && rest[0] <= L'z') || (rest[0] >= L'0' && rest[0] <= L'9'))) {
        k.vk = static_cast<UINT>(std::towupper(rest[0]));
    } else if (rest.size() >= 2 && rest[0] == L'f') {
        int n = 0;
        if (!ParseNumber(std::wstring_view(rest).substr(1), n) || n < 1 || n > 12) return false;
        k.vk = VK_F1 + static_cast<UINT>(n - 1);
    } else {
        // A word not in the table leaves vk at zero and fails.
        for (const auto& n : kNamed)
            if (rest == n.name) k.vk = n.vk;
        if (!k.vk) return false;
    }
    out = k;
    return true;
}

// Keys of the separate navigation block, whose key messages carry the extended flag.
bool ExtendedKey(UINT vk) {
    switch (vk) {
    case VK_DELETE: case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT:
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT: return true;
    default: return false;
    }
}

// lParam of a key message as the keyboard makes it.
LPARAM KeyBits(UINT vk, bool up) {
    // Repeat count 1 in the low word, the scan code in bits 16..23, the extended flag in bit 24; a
    // release also sets the previous-state and transition bits 30 and 31.
    LPARAM bits = 1 | (static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) & 0xFF) << 16);
    if (ExtendedKey(vk)) bits |= 1 << 24;
    if (up) bits |= static_cast<LPARAM>(0xC0000000u);
    return bits;
}

void PostKey(HWND to, UINT vk, bool up, bool alt) {
    const UINT msg = alt ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
    LPARAM bits = KeyBits(vk, up);
    // Bit 29, the context code, says Alt is held; together with the WM_SYS* messages this stands
    // for Alt, which is never posted as a key of its own.
    if (alt) bits |= 1 << 29;
    // Posted, not sent, so the key reaches the window through the thread's loop, as typed keys do.
    PostMessageW(to, msg, vk, bits);
}

}  // namespace

// ---- texts and scripts -------------------------------------------------------

bool UiText::Matches(std::wstring_view seen) const {
    // A part matches anywhere in the seen text, so an empty part matches every text; otherwise the
    // whole text must be equal.
    return part ? seen.find(text) != std::wstring_view::npos : seen == text;
}

UiScript& UiScript::Add(UiStep step) {
    // Returns the script, so builder calls chain.
    steps_.push_back(std::move(step));
    return *this;
}

using K = UiStep::Kind;

UiScript& UiScript::Wait(UiWindow window, int timeoutMs) {
    // Every step carries its own timeout, which the driver measures from the moment the step
    // before it was taken.
    return Add({.kind = K::Wait, .window = std::move(window), .timeoutMs = timeoutMs});
}
UiScript& UiScript::Gone(int timeoutMs) { return Add({.kind = K::Gone, .timeoutMs = timeoutMs}); }
// Steps without a timeout keep the default in timeoutMs; it matters only for steps PollStep can
// leave waiting.
UiScript& UiScript::Click(int id) { return Add({.kind = K::Click, .id = id}); }
UiScript& UiScript::SetText(int id, std::wstring text) { return Add({.kind = K::SetText, .id = id, .text = std::move(text)}); }
UiScript& UiScript::Type(int id, std::wstring text) { return Add({.kind = K::Type, .id = id, .text = std::move(text)}); }
UiScript& UiScript::Key(std::wstring keys) { return Add({.kind = K::Key, .text = std::move(keys)}); }
UiScript& UiScript::Pick(int id, std::wstring item) { return Add({.kind = K::Pick, .id = id, .text = std::move(item)}); }
// place counts from 1; Pick leaves it at zero, which makes Perform look the item up by its text
// instead.
UiScript& UiScript::PickAt(int id, int place) { return Add({.kind = K::Pick, .id = id, .place = place}); }
UiScript& UiScript::Check(int id, bool on) { return Add({.kind = K::Check, .id = id, .on = on}); }
UiScript& UiScript::Read(int id) { return Add({.kind = K::Read, .id = id}); }
UiScript& UiScript::Expect(int id, UiText text) { return Add({.kind = K::Expect, .id = id, .expected = std::move(text)}); }
// Without a timeout the state is checked once, when the step runs, and a state that does not hold
// fails at once.
UiScript& UiScript::Is(int id, UiState state) { return Add({.kind = K::Is, .id = id, .state = state}); }
UiScript& UiScript::Is(int id, UiState state, int timeoutMs) {
    // waits makes PollStep retry until the state holds or the timeout passes.
    return Add({.kind = K::Is, .id = id, .timeoutMs = timeoutMs, .state = state, .waits = true});
}
UiScript& UiScript::Answer(std::wstring button, std::optional<UiText> text, int timeoutMs) {
    // The button is kept by its name in text and turned into an id only when the step runs.
    return Add({.kind = K::Answer, .timeoutMs = timeoutMs, .text = std::move(button), .expected = std::move(text)});
}
UiScript& UiScript::Capture(std::wstring fileName) { return Add({.kind = K::Capture, .file = std::move(fileName)}); }
UiScript& UiScript::Close() { return Add({.kind = K::Close}); }
UiScript& UiScript::Command(int id) { return Add({.kind = K::Command, .id = id}); }
// The length lives in timeoutMs, which PollStep reads as the time to wait rather than a limit.
UiScript& UiScript::Sleep(int ms) { return Add({.kind = K::Sleep, .timeoutMs = ms}); }
UiScript& UiScript::Do(std::wstring label, std::function<bool()> step) {
    // The callback runs inside a tick, on the UI thread; returning false fails the step.
    return Add({.kind = K::Do, .text = std::move(label), .fn = std::move(step)});
}

// Writes a step in the words of the text syntax, for transcript lines and failure reasons; a Do
// step shows its label in parentheses.
std::wstring DescribeStep(const UiStep& s) {
    auto target = [](int id) {
        // The two special ids print as the words the "is" step takes for them.
        return id == kUiWindow ? std::wstring(L"window") : id == kUiOwner ? std::wstring(L"owner") : std::to_wstring(id);
    };
    auto expected = [&]() -> std::wstring {
        if (!s.expected) return {};
        return L" " + std::wstring(s.expected->part ? L"~" : L"") + Quote(s.expected->text);
    };
    auto timeout = [&]() -> std::wstring {
        // A timeout is shown only when it differs from the default.
        return s.timeoutMs == kUiDefaultTimeoutMs ? std::wstring() : L" timeout=" + std::to_wstring(s.timeoutMs);
    };
    switch (s.kind) {
    case UiStep::Kind::Wait: {
        std::wstring d = L"wait";
        if (!s.window.className.empty()) d += L" class=" + s.window.className;
        if (!s.window.title.empty()) d += L" title=" + Quote(s.window.title);
        return d + timeout();
    }
    case UiStep::Kind::Gone: return L"gone" + timeout();
    case UiStep::Kind::Click: return L"click " + std::to_wstring(s.id);
    case UiStep::Kind::SetText: return L"text " + std::to_wstring(s.id) + L" " + Quote(s.text);
    // Id zero means the control that has the focus, so it is left out.
    case UiStep::Kind::Type: return L"type " + (s.id ? std::to_wstring(s.id) + L" " : std::wstring()) + Quote(s.text);
    case UiStep::Kind::Key: return L"key " + s.text;
    case UiStep::Kind::Pick:
        return L"pick " + std::to_wstring(s.id) + L" " + (s.place ? L"#" + std::to_wstring(s.place) : Quote(s.text));
    case UiStep::Kind::Check: return L"check " + std::to_wstring(s.id) + (s.on ? L" on" : L" off");
    case UiStep::Kind::Read: return L"read " + std::to_wstring(s.id);
    case UiStep::Kind::Expect: return L"expect " + std::to_wstring(s.id) + expected();
    case UiStep::Kind::Is:
        return L"is " + target(s.id) + L" " + StateWord(s.state) +
               (s.waits ? L" timeout=" + std::to_wstring(s.timeoutMs) : std::wstring());
    case UiStep::Kind::Answer: return L"answer " + s.text + expected() + timeout();
    case UiStep::Kind::Capture: return L"capture " + s.file;
    case UiStep::Kind::Close: return L"close";
    case UiStep::Kind::Command: return L"command " + std::to_wstring(s.id);
    case UiStep::Kind::Sleep: return L"sleep " + std::to_wstring(s.timeoutMs);
    case UiStep::Kind::Do: return L"(" + s.text + L")";
    }
    return L"?";
}

// ---- the text syntax ---------------------------------------------------------

namespace {

// A word, a quoted string (~ in front: a part), or key=value.
struct Token {
    std::wstring key;
    std::wstring value;
    bool quoted = false;
    bool part = false;
};

// Each token is an optional ~, an optional key= (a non-empty run before '=' with no blank or quote
// in it), then either a quoted text or a bare word up to the next blank. Examples: timeout=500
// gives key timeout and value 500; title='Save as' gives key title and a quoted value; ~'saved'
// gives a quoted part. In a=b=c only the first '=' ends the key, and =x has no key at all.
bool Tokenize(std::wstring_view step, std::vector<Token>& out, std::wstring& why) {
    std::size_t i = 0;
    const std::size_t n = step.size();
    auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r'; };
    while (i < n) {
        if (blank(step[i])) {
            ++i;
            continue;
        }
        Token t;
        if (step[i] == L'~') {
            t.part = true;
            ++i;
            // The ~ must be followed directly by a quote; ~ 'x' with a blank between fails.
            if (i >= n || (step[i] != L'\'' && step[i] != L'"')) {
                why = L"~ must stand before a quoted text";
                return false;
            }
        }
        // key= before a value
        std::size_t j = i;
        while (j < n && !blank(step[j]) && step[j] != L'=' && step[j] != L'\'' && step[j] != L'"') ++j;
        // A part never takes a key, so ~key='x' fails at the check above.
        if (!t.part && j < n && step[j] == L'=' && j > i) {
            t.key = std::wstring(step.substr(i, j - i));
            i = j + 1;
        }
        if (i < n && (step[i] == L'\'' || step[i] == L'"')) {
            const wchar_t quote = step[i++];
            bool closed = false;
            while (i < n) {
                wchar_t c = step[i++];
                // A backslash escapes only the quote in use or another backslash; any other
                // backslash is kept as it is, so 'a\nb' keeps both characters.
                if (c == L'\\' && i < n && (step[i] == quote || step[i] == L'\\')) {
                    t.value += step[i++];
                } else if (c == quote) {
                    closed = true;
                    break;
                } else {
                    t.value += c;
                }
            }
            if (!closed) {
                why = L"a quoted text is not closed";
                return false;
            }
            t.quoted = true;
        } else {
            while (i < n && !blank(step[i])) t.value += step[i++];
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Splits at ";" and line ends outside quotes.
std::vector<std::wstring> SplitSteps(std::wstring_view text) {
    std::vector<std::wstring> out;
    std::wstring cur;
    wchar_t quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (quote) {
            cur += c;
            if (c == L'\\' && i + 1 < text.size()) cur += text[++i];
            else if (c == quote) quote = 0;
        } else if (c == L'\'' || c == L'"') {
            quote = c;
            cur += c;
        } else if (c == L';' || c == L'\n') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last piece is always kept, even when empty; Parse skips the empty ones.
    out.push_back(cur);
    return out;
}

bool ParseStep(const std::vector<Token>& t, UiScript& s, std::wstring& why) {
    // t is never empty here: Parse skips steps without tokens. The helpers below read tokens from
    // at and move it on.
    const std::wstring& verb = t[0].value;
    std::size_t at = 1;
    auto more = [&] { return at < t.size(); };
    // A bare, unkeyed number; anything else sets the reason.
    auto id = [&](int& out) {
        if (!more() || t[at].quoted || !t[at].key.empty() || !ParseNumber(t[at].value, out)) {
            why = L"needs a control id";
            return false;
        }
        ++at;
        return true;
    };
    // Only a plain quoted text: no ~ and no key.
    auto text = [&](std::wstring& out) {
        if (!more() || !t[at].quoted || t[at].part || !t[at].key.empty()) {
            why = L"needs a quoted text";
            return false;
        }
        out = t[at++].value;
        return true;
    };
    // Optional: a quoted text with or without ~ is taken, anything else is left for the next
    // reader.
    auto expected = [&](std::optional<UiText>& out) {
        if (more() && t[at].quoted && t[at].key.empty()) {
            out = UiText{t[at].value, t[at].part};
            ++at;
        }
    };
    // Optional: without a timeout= token the default is used.
    auto timeout = [&](int& out) {
        out = kUiDefaultTimeoutMs;
        if (more() && t[at].key == L"timeout") {
            if (!ParseNumber(t[at].value, out)) {
                why = L"timeout needs milliseconds";
                return false;
            }
            ++at;
        }
        return true;
    };
    bool ok = true;
    if (verb == L"wait") {
        UiWindow w;
        int ms = kUiDefaultTimeoutMs;
        // class=, title= and timeout= come in any order. A token it does not know, or a timeout
        // that is not a number, stops the loop and is reported by the leftover check at the end.
        for (; more(); ++at) {
            if (t[at].key == L"class") w.className = t[at].value;
            else if (t[at].key == L"title") w.title = t[at].value;
            else if (t[at].key == L"timeout" && ParseNumber(t[at].value, ms)) continue;
            else break;
        }
        if (w.className.empty() && w.title.empty()) {
            why = L"needs class=NAME or title=TEXT";
            return false;
        }
        s.Wait(std::move(w), ms);
    } else if (verb == L"gone") {
        int ms;
        ok = timeout(ms);
        if (ok) s.Gone(ms);
    } else if (verb == L"click" || verb == L"read" || verb == L"command") {
        int n;
        ok = id(n);
        // One id, then the builder call that matches the verb.
        if (ok) verb == L"click" ? s.Click(n) : verb == L"read" ? s.Read(n) : s.Command(n);
    } else if (verb == L"text") {
        int n;
        std::wstring v;
        ok = id(n) && text(v);
        if (ok) s.SetText(n, std::move(v));
    } else if (verb == L"type") {
        int n = 0;
        std::wstring v;
        // The id is optional: a quoted text right after the verb means the focused control, kept
        // as id zero.
        if (more() && !t[at].quoted) ok = id(n);
        ok = ok && text(v);
        if (ok) s.Type(n, std::move(v));
    } else if (verb == L"key") {
        KeyPress k;
        // Checked with ParseKeys now so a bad name fails at parse time; the text itself is stored
        // and parsed again when the step runs.
        if (!more() || t[at].quoted || !ParseKeys(t[at].value, k)) {
            why = L"needs a key name such as Enter, Tab, F2, S or ctrl+shift+S";
            return false;
        }
        s.Key(t[at++].value);
    } else if (verb == L"pick") {
        int n, place;
        ok = id(n);
        // "#3" picks the third item; "#0" fails. A lone "#" is too short to be a place and falls
        // to the quoted-text branch, where it fails.
        if (ok && more() && !t[at].quoted && t[at].value.size() > 1 && t[at].value[0] == L'#') {
            if (!ParseNumber(std::wstring_view(t[at].value).substr(1), place) || place < 1) {
                why = L"needs an item place from #1";
                return false;
            }
            ++at;
            s.PickAt(n, place);
        } else if (ok) {
            std::wstring v;
            ok = text(v);
            if (ok) s.Pick(n, std::move(v));
        }
    } else if (verb == L"check") {
        int n;
        ok = id(n);
        if (ok) {
            if (!more() || (t[at].value != L"on" && t[at].value != L"off")) {
                why = L"needs on or off";
                return false;
            }
            s.Check(n, t[at++].value == L"on");
        }
    } else if (verb == L"expect") {
        int n;
        std::optional<UiText> e;
        ok = id(n);
        if (ok) expected(e);
        if (ok && !e) {
            why = L"needs a quoted text";
            ok = false;
        }
        if (ok) s.Expect(n, *e);
    } else if (verb == L"is") {
        int n = 0;
        // The words window and owner are tried before a numeric id.
        if (more() && t[at].value == L"window") n = kUiWindow, ++at;
        else if (more() && t[at].value == L"owner") n = kUiOwner, ++at;
        else if (!id(n)) {
            why = L"needs a control id, window or owner";
            return false;
        }
        static const UiState kStates[] = {UiState::Enabled, UiState::Disabled, UiState::Active, UiState::Visible,
                                          UiState::Hidden,  UiState::Checked,  UiState::Unchecked};
        bool found = false;
        // The state word must come right after the target; a timeout= after it makes the step
        // wait, otherwise it checks once.
        for (UiState st : kStates)
            if (more() && t[at].value == StateWord(st)) {
                found = true;
                ++at;
                if (more() && t[at].key == L"timeout") {
                    int ms = 0;
                    ok = timeout(ms);
                    if (ok) s.Is(n, st, ms);
                } else {
                    s.Is(n, st);
                }
                break;
            }
        if (!found) {
            why = L"needs enabled, disabled, active, visible, hidden, checked or unchecked";
            return false;
        }
    } else if (verb == L"answer") {
        int button;
        // The button comes first, then an optional expected text, then an optional timeout, in
        // this order only.
        if (!more() || t[at].quoted || !ButtonId(t[at].value, button)) {
            why = L"needs a button: OK, Cancel, Yes, No, Abort, Retry, Ignore, Try, Continue or an id";
            return false;
        }
        const std::wstring name = t[at++].value;
        std::optional<UiText> e;
        expected(e);
        int ms;
        ok = timeout(ms);
        if (ok) s.Answer(name, std::move(e), ms);
    } else if (verb == L"capture") {
        // Any token serves as the name, quoted or bare; Perform checks its characters.
        if (!more() || t[at].value.empty()) {
            why = L"needs a file name";
            return false;
        }
        s.Capture(t[at++].value);
    } else if (verb == L"close") {
        s.Close();
    } else if (verb == L"sleep") {
        int ms;
        if (!more() || !ParseNumber(t[at].value, ms)) {
            why = L"needs milliseconds";
            return false;
        }
        ++at;
        s.Sleep(ms);
    } else {
        why = L"unknown step";
        return false;
    }
    // Every verb must use all its tokens; the first one left over is named as it was written.
    if (ok && more()) {
        why = L"does not take " + (t[at].quoted ? Quote(t[at].value) : t[at].key.empty() ? t[at].value : t[at].key + L"=" + t[at].value);
        return false;
    }
    return ok;
}

}  // namespace

// Steps are numbered from 1 counting only non-blank ones, so "click 5;; bogus" fails as step 2
// with "unknown step". out is replaced only when every step parses; on failure it is left as it
// was.
bool UiScript::Parse(std::wstring_view text, UiScript& out, std::wstring* error) {
    UiScript s;
    int number = 0;
    for (const std::wstring& part : SplitSteps(text)) {
        std::vector<Token> tokens;
        std::wstring why;
        const bool tokenized = Tokenize(part, tokens, why);
        if (tokenized && tokens.empty()) continue;
        ++number;
        if (!tokenized || tokens[0].quoted || !ParseStep(tokens, s, why)) {
            if (error) {
                std::wstring shown = part;
                // Leading blanks are cut from the step shown in the error message.
                shown.erase(0, shown.find_first_not_of(L" \t"));
                *error = L"step " + std::to_wstring(number) + L" (" + shown + L"): " + why;
            }
            return false;
        }
    }
    out = std::move(s);
    return true;
}

// ---- the driver -----------------------------------------------------------------

UiDriver::UiDriver(UiScript script, Sink sink, int endTimeoutMs)
    : steps_(script.Steps()), sink_(std::move(sink)), endTimeoutMs_(std::max(endTimeoutMs, 0)) {}

// Stopping kills the timer and gives back any modifier keys a key step left down.
UiDriver::~UiDriver() { Stop(); }

bool UiDriver::Start() {
    // Only an idle driver starts, and only when no other driver is active on this thread.
    if (state_ != State::Idle || t_active) return false;
    // A timer without a window gets its id from the system, and its WM_TIMER is a thread message
    // that any loop the thread runs dispatches.
    timer_ = SetTimer(nullptr, 0, kTickMs, &UiDriver::OnTimer);
    if (!timer_) return false;
    t_active = this;
    // These windows count as the host's own: Abandon never closes them.
    before_ = ThreadWindows();
    state_ = State::Running;
    // The first step's timeout is counted from here.
    stepStart_ = GetTickCount64();
    return true;
}

bool UiDriver::Running() const { return state_ == State::Running; }

// Failure_ stays empty only while no step and no end timeout has failed.
bool UiDriver::Passed() const { return (state_ == State::Done || state_ == State::Ended) && failure_.empty(); }

// Safe to call more than once: each part checks whether it still has something to undo.
void UiDriver::Stop() {
    if (timer_) KillTimer(nullptr, timer_);
    timer_ = 0;
    if (t_active == this) t_active = nullptr;
    if (restoreKeys_) {
        SetKeyboardState(keys_);
        restoreKeys_ = false;
    }
}

bool UiDriver::Finish() {
    // False without waiting when the driver was never started.
    if (state_ == State::Idle) return false;
    // Pumps this thread's messages, so the timer's ticks keep running here, until the script is
    // done or abandoned.
    while (state_ == State::Running || state_ == State::Abandoning) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (state_ == State::Running || state_ == State::Abandoning)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kTickMs, QS_ALLINPUT);
    }
    state_ = State::Ended;
    Stop();
    return failure_.empty();
}

// Every line is kept in the transcript and handed to the sink as well, when there is one.
void UiDriver::Write(const std::wstring& line) {
    transcript_.push_back(line);
    if (sink_) sink_(line);
}

void CALLBACK UiDriver::OnTimer(HWND, UINT, UINT_PTR id, DWORD) noexcept {
    UiDriver* d = t_active;
    // Ticks of another timer, or ticks while no driver is active, are ignored.
    if (!d || d->timer_ != id) return;
    // Tick runs under qne::Guarded; when that yields false, the driver fails with a reason of its
    // own, also under Guarded, since nothing may leave a timer callback.
    if (!qne::Guarded(false, [&] {
            d->Tick();
            return true;
        }))
        qne::Guarded([&] { d->Fail(nullptr, L"internal failure of the driver"); });
}

void UiDriver::Fail(const UiStep* step, const std::wstring& why) {
    // The first failure wins; later ones are neither kept nor written.
    if (!failure_.empty()) return;
    failure_ = (step ? DescribeStep(*step) + L": " : std::wstring()) + why;
    Write(L"FAILED " + failure_);
    // From the next tick on, Abandon runs in place of the steps.
    state_ = State::Abandoning;
}

// One window per tick, message boxes first: each one ends the loop that
// runs it, and the loop under it gets the next tick. A window is asked to
// close as a person would ask it, so that its own closing runs (the owner
// enabled again); one still there a second later is destroyed.
void UiDriver::Abandon() {
    // How long a window that was asked to close may take before it is destroyed.
    constexpr ULONGLONG kGraceMs = 1000;
    const ULONGLONG now = GetTickCount64();
    HWND pick = nullptr;
    bool waiting = false;
    for (HWND h : ThreadWindows()) {
        // Windows open before Start belong to the caller and are skipped.
        if (std::find(before_.begin(), before_.end(), h) != before_.end()) continue;
        auto asked = std::find_if(closing_.begin(), closing_.end(), [&](const Closing& c) { return c.window == h; });
        if (asked != closing_.end()) {
            // A window asked more than a second ago and still visible is destroyed, one per tick.
            if (!asked->destroyed && now - asked->since > kGraceMs) {
                asked->destroyed = true;
                Write(L"destroying " + QuoteSeen(TextOf(h)) + L" (" + ClassOf(h) + L")");
                DestroyWindow(h);
                return;
            }
            // A window still within its second keeps the driver waiting; a destroyed one that is
            // somehow still listed does not.
            waiting = waiting || !asked->destroyed;
            continue;
        }
        // A message box is preferred over other new windows; among windows of the same kind the
        // first one listed wins.
        if (!pick || (SameClass(h, kMessageBoxClass) && !SameClass(pick, kMessageBoxClass))) pick = h;
    }
    // At most 64 windows are asked, so abandoning always comes to an end.
    if (pick && closing_.size() < 64) {
        closing_.push_back({pick, now, false});
        Write(L"closing " + QuoteSeen(TextOf(pick)) + L" (" + ClassOf(pick) + L")");
        // A box is ended as if Cancel were pressed, other windows get WM_CLOSE.
        if (SameClass(pick, kMessageBoxClass)) EndDialog(pick, IDCANCEL);
        else PostMessageW(pick, WM_CLOSE, 0, 0);
        return;
    }
    // With nothing left to ask and no window still within its grace, the driver ends.
    if (waiting) return;
    Write(L"the script failed; " + std::to_wstring(closing_.size()) + L" window(s) closed");
    state_ = State::Ended;
    Stop();
}

void UiDriver::Tick() {
    // The order matters: the keyboard state is restored before anything else, whatever state the
    // driver is in.
    if (restoreKeys_) {
        // The posted keys have been handled (a tick comes only when no
        // posted message waits): the modifiers go up again.
        SetKeyboardState(keys_);
        restoreKeys_ = false;
    }
    const ULONGLONG now = GetTickCount64();
    if (state_ == State::Abandoning) {
        Abandon();
        return;
    }
    if (state_ == State::Done) {
        // After the last step the driven call has endTimeoutMs_ to return, which Finish notices
        // and ends; otherwise the driver fails and abandons the windows.
        if (now - doneAt_ > static_cast<ULONGLONG>(endTimeoutMs_)) {
            Fail(nullptr, L"the script has ended, but the call it drives has not returned after " +
                              std::to_wstring(endTimeoutMs_) + L" ms");
        }
        return;
    }
    // Steps that post nothing run one after another in the same tick; the loop ends at the first
    // step that acts, waits or fails.
    while (state_ == State::Running) {
        // Reached at a tick of its own after the last action, so whatever
        // that action posted has been handled when the script counts as done.
        if (next_ >= steps_.size()) {
            state_ = State::Done;
            doneAt_ = now;
            Write(L"passed: " + std::to_wstring(steps_.size()) + L" step(s)");
            return;
        }
        const UiStep& step = steps_[next_];
        std::wstring why;
        const Poll p = PollStep(step, why);
        // A failed poll fails at once, without waiting for the timeout.
        if (p == Poll::Failed) return Fail(&step, why);
        if (p == Poll::NotYet) {
            // The time counts from when the step before this one was taken. Example: with a
            // timeout of 2000 ms, a window that has not appeared 2001 ms after that fails with
            // PollStep's reason.
            if (GetTickCount64() - stepStart_ > static_cast<ULONGLONG>(step.timeoutMs)) Fail(&step, why);
            return;
        }
        // Taken before stepStart_ is reset, so Wait and Gone can report how long they waited.
        const ULONGLONG waited = GetTickCount64() - stepStart_;
        // Taken before it acts, so that a loop its action opens goes on
        // with the next step.
        ++next_;
        stepStart_ = GetTickCount64();
        bool acted = false;
        std::wstring said;
        // A step that cannot act fails at once, and the step counter has already moved on.
        if (!Perform(step, acted, said, why)) return Fail(&step, why);
        if (step.kind == UiStep::Kind::Wait || step.kind == UiStep::Kind::Gone)
            said += (said.empty() ? L"after " : L" after ") + std::to_wstring(waited) + L" ms";
        Write(DescribeStep(step) + (said.empty() ? std::wstring() : L": " + said));
        // After posted input the tick ends, so those messages are handled before the next step.
        if (acted) return;
    }
}

namespace {

bool StateHolds(HWND h, UiState state) {
    switch (state) {
    case UiState::Enabled: return IsWindowEnabled(h) != FALSE;
    case UiState::Disabled: return IsWindowEnabled(h) == FALSE;
    // A control counts as active when its top-level window is the active window.
    case UiState::Active: return GetActiveWindow() == GetAncestor(h, GA_ROOT);
    case UiState::Visible: return IsWindowVisible(h) != FALSE;
    case UiState::Hidden: return IsWindowVisible(h) == FALSE;
    // An indeterminate check box is neither checked nor unchecked.
    case UiState::Checked: return SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
    case UiState::Unchecked: return SendMessageW(h, BM_GETCHECK, 0, 0) == BST_UNCHECKED;
    }
    return false;
}

}  // namespace

// Only waiting Is steps, Wait, Gone, Answer and Sleep can be NotYet; every other step is ready at
// once and fails, if it fails, in Perform. The reason is filled in before NotYet is returned, so
// it is there when the timeout runs out.
UiDriver::Poll UiDriver::PollStep(const UiStep& step, std::wstring& why) {
    switch (step.kind) {
    case UiStep::Kind::Is: {
        if (!step.waits) return Poll::Ready;
        // The target is resolved again at each poll, so a control that appears later is found.
        HWND h = step.id == kUiWindow ? window_ : step.id == kUiOwner ? owner_ : Control(step.id, why);
        if (h && IsWindow(h) && StateHolds(h, step.state)) return Poll::Ready;
        why = std::wstring(L"it is not ") + StateWord(step.state) + L" after " + std::to_wstring(step.timeoutMs) + L" ms";
        return Poll::NotYet;
    }
    case UiStep::Kind::Wait:
        // The first visible window of this thread whose class and whole title match, including
        // windows open before Start. It becomes the window later steps address, and its owner the
        // target of "owner".
        for (HWND h : ThreadWindows()) {
            if (!step.window.className.empty() && !SameClass(h, step.window.className.c_str())) continue;
            if (!step.window.title.empty() && TextOf(h) != step.window.title) continue;
            window_ = h;
            owner_ = GetWindow(h, GW_OWNER);
            return Poll::Ready;
        }
        why = L"no such window after " + std::to_wstring(step.timeoutMs) + L" ms";
        return Poll::NotYet;
    case UiStep::Kind::Gone:
        // Ready when no window was ever waited for, or the window is destroyed or hidden.
        if (!window_ || !IsWindow(window_) || !IsWindowVisible(window_)) return Poll::Ready;
        why = L"the window is still open after " + std::to_wstring(step.timeoutMs) + L" ms";
        return Poll::NotYet;
    case UiStep::Kind::Answer:
        // Kept for Perform, which reads this box's text and presses its button.
        box_ = TopMessageBox();
        if (box_) return Poll::Ready;
        why = L"no message box after " + std::to_wstring(step.timeoutMs) + L" ms";
        return Poll::NotYet;
    case UiStep::Kind::Sleep:
        // Never fails: its time is its length.
        return GetTickCount64() - stepStart_ >= static_cast<ULONGLONG>(step.timeoutMs) ? Poll::Ready : Poll::NotYet;
    default:
        return Poll::Ready;
    }
}

HWND UiDriver::Control(int id, std::wstring& why) const {
    // Controls are looked up under the window of the last Wait, so a Wait must come first.
    if (!window_ || !IsWindow(window_)) {
        // The reason tells a window that has closed apart from one never found.
        why = window_ ? L"the window is gone" : L"no window yet (wait for one first)";
        return nullptr;
    }
    HWND c = FindDescendant(window_, id);
    if (!c) why = L"the window has no control " + std::to_wstring(id);
    return c;
}

// A control a person can use: there, shown, enabled, in an enabled window.
HWND UiDriver::Usable(int id, std::wstring& why) const {
    HWND c = Control(id, why);
    if (!c) return nullptr;
    if (!IsWindowVisible(c)) {
        why = L"control " + std::to_wstring(id) + L" is hidden";
        return nullptr;
    }
    if (!IsWindowEnabled(c)) {
        why = L"control " + std::to_wstring(id) + L" is disabled";
        return nullptr;
    }
    HWND root = GetAncestor(c, GA_ROOT);
    if (root && !IsWindowEnabled(root)) {
        why = L"its window is disabled (a modal window is open over it)";
        return nullptr;
    }
    return c;
}

bool UiDriver::Perform(const UiStep& step, bool& acted, std::wstring& said, std::wstring& why) {
    switch (step.kind) {
    case K::Wait:
        // Reports the found window's title and handle.
        said = QuoteSeen(TextOf(window_)) + L" " + Hex(window_);
        return true;
    case K::Gone:
    case K::Sleep:
        return true;
    case K::Click: {
        HWND c = Usable(step.id, why);
        if (!c) return false;
        if (!SameClass(c, L"Button")) {
            why = L"control " + std::to_wstring(step.id) + L" is a " + ClassOf(c) + L", not a button";
            return false;
        }
        said = QuoteSeen(TextOf(c));
        // Posted, so the button's handler runs in the loop as after a real click.
        PostMessageW(c, BM_CLICK, 0, 0);
        acted = true;
        return true;
    }
    case K::SetText: {
        HWND c = Usable(step.id, why);
        if (!c) return false;
        if (!SameClass(c, L"Edit") || (GetWindowLongW(c, GWL_STYLE) & ES_READONLY)) {
            why = L"control " + std::to_wstring(step.id) + L" is not an edit one can type in";
            return false;
        }
        // Into the field, everything selected, typed over: the edit itself
        // sends EN_SETFOCUS, EN_UPDATE and EN_CHANGE as it does for a
        // person. Sent, not posted: no message that carries a pointer can
        // be posted.
        SetFocus(c);
        SendMessageW(c, EM_SETSEL, 0, -1);
        SendMessageW(c, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(step.text.c_str()));
        acted = true;
        return true;
    }
    case K::Type: {
        // Without an id, the control that has the focus gets the text, as it is.
        HWND c = step.id ? Usable(step.id, why) : GetFocus();
        if (!c) {
            if (!step.id) why = L"no control has the focus";
            return false;
        }
        if (step.id) SetFocus(c);
        for (wchar_t ch : step.text) {
            // Line end and tab go as Enter and Tab key presses, so dialogs react to them as to
            // keys; every other character is posted as WM_CHAR with a repeat count of 1.
            if (ch == L'\n' || ch == L'\t') {
                const UINT vk = ch == L'\n' ? VK_RETURN : VK_TAB;
                PostKey(c, vk, false, false);
                PostKey(c, vk, true, false);
            } else {
                PostMessageW(c, WM_CHAR, ch, 1);
            }
        }
        said = std::to_wstring(step.text.size()) + L" character(s) to " + ClassOf(c) + L" " +
               std::to_wstring(GetDlgCtrlID(c));
        acted = true;
        return true;
    }
    case K::Key: {
        KeyPress k;
        if (!ParseKeys(step.text, k)) {
            why = L"unknown key";
            return false;
        }
        HWND to = GetFocus();
        // Without a focused window the key goes to the last waited-for window.
        if (!to) to = window_;
        if (!to || !IsWindow(to)) {
            why = L"no window has the focus";
            return false;
        }
        if (k.ctrl || k.shift || k.alt) {
            // Handlers ask GetKeyState about the modifiers; posted keys do not
            // change it, so it is set here and put back at the next tick.
            BYTE state[256];
            // keys_ keeps the state as it was, for Tick or Stop to put back.
            GetKeyboardState(keys_);
            std::copy(std::begin(keys_), std::end(keys_), state);
            // The left-hand keys are set too, for handlers that ask for them.
            if (k.ctrl) state[VK_CONTROL] = state[VK_LCONTROL] = 0x80;
            if (k.shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
            if (k.alt) state[VK_MENU] = state[VK_LMENU] = 0x80;
            SetKeyboardState(state);
            restoreKeys_ = true;
        }
        // The same order a person presses and lets go: Ctrl, Shift, the key, then Shift and Ctrl
        // up again.
        if (k.ctrl) PostKey(to, VK_CONTROL, false, false);
        if (k.shift) PostKey(to, VK_SHIFT, false, false);
        PostKey(to, k.vk, false, k.alt);
        PostKey(to, k.vk, true, k.alt);
        if (k.shift) PostKey(to, VK_SHIFT, true, false);
        if (k.ctrl) PostKey(to, VK_CONTROL, true, false);
        said = L"to " + ClassOf(to) + L" " + std::to_wstring(GetDlgCtrlID(to));
        acted = true;
        return true;
    }
    case K::Pick: {
        HWND c = Usable(step.id, why);
        if (!c) return false;
        if (!SameClass(c, L"ComboBox")) {
            why = L"control " + std::to_wstring(step.id) + L" is not a combo box";
            return false;
        }
        const LRESULT count = SendMessageW(c, CB_GETCOUNT, 0, 0);
        // "#2" gives index 1. By text, CB_FINDSTRINGEXACT from -1 searches the whole list,
        // ignoring case.
        LRESULT index = step.place ? step.place - 1
                                : SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                               reinterpret_cast<LPARAM>(step.text.c_str()));
        // A place past the end fails here just as a missing text does.
        if (index == CB_ERR || index < 0 || index >= count) {
            why = L"the combo box has no such item (it has " + std::to_wstring(count) + L")";
            return false;
        }
        const LRESULT len = SendMessageW(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        // One more character for the terminator; the string is cut back to the length afterwards.
        std::wstring item(static_cast<std::size_t>(std::max<LRESULT>(len, 0)) + 1, L'\0');
        SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<std::size_t>(std::max<LRESULT>(len, 0)));
        said = QuoteSeen(item);
        // The selection, then what the box tells its parent when a person
        // picks from the list.
        HWND parent = GetParent(c);
        // WM_COMMAND carries the control id in its low word only.
        const WPARAM id = static_cast<WPARAM>(GetDlgCtrlID(c) & 0xFFFF);
        // All three are posted in this order, so the box shows the item before the parent hears of
        // the choice.
        PostMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELENDOK), reinterpret_cast<LPARAM>(c));
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
        acted = true;
        return true;
    }
    case K::Check: {
        HWND c = Usable(step.id, why);
        if (!c) return false;
        // Only check-box styles count; radio buttons and push buttons do not.
        const LONG type = GetWindowLongW(c, GWL_STYLE) & BS_TYPEMASK;
        if (!SameClass(c, L"Button") ||
            (type != BS_CHECKBOX && type != BS_AUTOCHECKBOX && type != BS_3STATE && type != BS_AUTO3STATE)) {
            why = L"control " + std::to_wstring(step.id) + L" is not a check box";
            return false;
        }
        const bool on = SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED;
        // When the box is already as asked nothing is posted, and the next step runs in the same
        // tick.
        said = on == step.on ? L"already so" : L"clicked";
        if (on != step.on) {
            PostMessageW(c, BM_CLICK, 0, 0);
            acted = true;
        }
        return true;
    }
    case K::Read:
    case K::Expect: {
        // Found, not necessarily usable, so hidden or disabled controls can be read. A Read step
        // has no expected text and so passes whenever the control exists.
        HWND c = Control(step.id, why);
        if (!c) return false;
        const std::wstring seen = TextOf(c);
        said = QuoteSeen(seen);
        if (step.expected && !step.expected->Matches(seen)) {
            why = L"reads " + QuoteSeen(seen);
            return false;
        }
        return true;
    }
    case K::Is: {
        // Checked again here, also for a waiting Is step whose state PollStep has just seen hold;
        // a reason Control has already given is kept.
        HWND h = step.id == kUiWindow ? window_ : step.id == kUiOwner ? owner_ : Control(step.id, why);
        if (!h || !IsWindow(h)) {
            if (why.empty()) why = step.id == kUiOwner ? L"the window has no owner" : L"no such window";
            return false;
        }
        const bool holds = StateHolds(h, step.state);
        said = holds ? L"yes" : L"no";
        if (!holds) why = std::wstring(L"it is not ") + StateWord(step.state);
        return holds;
    }
    case K::Answer: {
        // The box was found by PollStep in the same tick; its message is read from the text
        // control when it has one.
        HWND textCtl = GetDlgItem(box_, kMessageBoxTextId);
        const std::wstring seen = textCtl ? TextOf(textCtl) : std::wstring();
        said = QuoteSeen(seen);
        // A box with the wrong text fails without any button being pressed.
        if (step.expected && !step.expected->Matches(seen)) {
            why = L"the box says " + QuoteSeen(seen);
            return false;
        }
        int id = 0;
        // The name was checked when the script was parsed; a name ButtonId does not know leaves id
        // at zero.
        ButtonId(step.text, id);
        HWND button = GetDlgItem(box_, id);
        // The button must be shown, so a box without that button fails.
        if (!button || !IsWindowVisible(button)) {
            why = L"the box " + QuoteSeen(seen) + L" has no " + step.text + L" button";
            return false;
        }
        said += L", pressed " + QuoteSeen(TextOf(button));
        PostMessageW(button, BM_CLICK, 0, 0);
        acted = true;
        return true;
    }
    case K::Capture: {
        if (!window_ || !IsWindow(window_)) {
            why = L"no window to capture";
            return false;
        }
        std::string name;
        // The name is narrowed to bytes one by one; characters above 127, slashes, backslashes and
        // colons are refused.
        for (wchar_t ch : step.file) {
            if (ch > 127 || ch == L'/' || ch == L'\\' || ch == L':') {
                why = L"a picture's name is plain ASCII without a folder";
                return false;
            }
            name += static_cast<char>(ch);
        }
        const std::filesystem::path file = SaveClientAreaPicture(window_, name);
        // An empty path from SaveClientAreaPicture counts as a failure.
        if (file.empty()) {
            why = L"the picture could not be written";
            return false;
        }
        said = file.wstring();
        return true;
    }
    case K::Close:
        if (!window_ || !IsWindow(window_)) {
            why = L"no window to close";
            return false;
        }
        // Posted, so the window closes in the loop as when a person closes it.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        acted = true;
        return true;
    case K::Command:
        if (!window_ || !IsWindow(window_)) {
            why = L"no window to send it to";
            return false;
        }
        // MAKEWPARAM keeps only 16 bits, so ids outside that range are refused rather than cut.
        if (step.id < 0 || step.id > 0xFFFF) {
            why = L"a command id lies in 0 .. 65535";
            return false;
        }
        // Notification code zero and no control, as a menu command arrives.
        PostMessageW(window_, WM_COMMAND, MAKEWPARAM(step.id, 0), 0);
        acted = true;
        return true;
    case K::Do:
        // No callback, or one that returns false, fails the step; since nothing is posted, the
        // next step runs in the same tick.
        if (!step.fn || !step.fn()) {
            why = L"did not hold";
            return false;
        }
        return true;
    }
    return true;
}

}  // namespace qkui
