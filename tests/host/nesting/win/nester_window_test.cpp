// The nester window driven as a person would, with the UI driver, over a
// recording stand-in for the tool's function table: the owner disabled while
// it is open, one window however often it is asked for, a quit while open,
// closing during a run, the options pushed into the tool, the outcomes of a
// run, Apply's refusals and failures, the fields' rules and units, the
// layout at two scales, and pictures of both pages and of a run in four
// languages.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/framework/translation.h"
#include "host/framework/ui_metrics.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nest_apply.h"
#include "host/nesting/nest_run.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/win/nester_window.h"
#include "standin/ui_driver/ui_driver.h"
#include "tests/support/win/environment.h"
#include "tests/support/win/message_font.h"

namespace {

using qknest::Nester;
using qknest::NestHostApi;
using qkui::UiScript;
using qkui::UiState;
using qkui::UiText;

// ---- the recording table -------------------------------------------------

struct FakeTool {
    std::vector<std::string> calls;  // setters and commands, in order, with their arguments
    int runResult = 4;
    int sheets = 1;
    int unplaced = 0;
    int oversized = 0;
    int cancelled = 0;
    double lastMs = 1500;
    std::vector<int> placedFlags = {1, 1, 1, 1};  // one per placement record
    int applyResult = 4;
    int skipped = 0;
    int leftChanged = 0;  // shapes the apply neither moved nor put back
    int unitLeft = 0;     // the apply left the document in millimetres
    int serial = 1;
    int progress = 0;
    bool pump = false;       // the run pumps messages until released or cancelled, as the real one does
    bool stopLate = false;   // after a cancel it goes on until released, as the real one does until its next check
    bool released = false;
    bool cancelFlag = false;
    int runs = 0;
    int applies = 0;
    std::function<void()> duringRun;  // once, from inside the run's pump
};
FakeTool fake;

std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}
void Record(std::string call) { fake.calls.push_back(std::move(call)); }

int FakeRun(IDispatch*) {
    ++fake.runs;
    Record("RunNest");
    fake.cancelFlag = false;
    fake.released = !fake.pump;
    auto over = [] { return fake.released || (fake.cancelFlag && !fake.stopLate); };
    const ULONGLONG giveUp = GetTickCount64() + 20000;  // a safety net only
    while (!over() && GetTickCount64() < giveUp) {
        // Before any message: a step of the script that runs inside this
        // pump must find it done.
        if (fake.duringRun) {
            auto f = std::move(fake.duringRun);
            fake.duringRun = nullptr;
            f();
            continue;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));
                fake.released = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (over()) break;
        }
        Sleep(5);
    }
    if (fake.cancelFlag) fake.cancelled = 1;
    return fake.runResult;
}

// Four rectangles laid out on one 1000 x 2000 sheet, for the preview to draw.
struct FakePart {
    double w, h, x, y;
};
constexpr FakePart kFakeParts[] = {{300, 200, 20, 20}, {250, 400, 340, 20}, {400, 150, 20, 440}, {200, 200, 610, 20}};
constexpr int kFakePartCount = 4;

int FakeRing(int part, double* dst, int cap) {
    if (part < 0 || part >= kFakePartCount) return 0;
    if (!dst) return 0;
    if (cap < 8) return -8;
    const FakePart& p = kFakeParts[part];
    const double xy[8] = {0, 0, p.w, 0, p.w, p.h, 0, p.h};
    std::memcpy(dst, xy, sizeof xy);
    return 8;
}

NestHostApi FakeApi() {
    NestHostApi a{};
    a.SetSheet = [](double w, double h, double r) { Record("SetSheet " + Num(w) + " " + Num(h) + " " + Num(r)); };
    a.SetUsePage = [](int u) { Record("SetUsePage " + Num(u)); };
    a.SheetUsedW = [] { return 1000.0; };
    a.SheetUsedH = [] { return 2000.0; };
    a.SetClearance = [](double e, double m, double t) { Record("SetClearance " + Num(e) + " " + Num(m) + " " + Num(t)); };
    a.SetModes = [](int d, int ap, int f, int o, int dir) {
        Record("SetModes " + Num(d) + " " + Num(ap) + " " + Num(f) + " " + Num(o) + " " + Num(dir));
    };
    a.SetDivideSource = [](int o) { Record("SetDivideSource " + Num(o)); };
    a.SetSearch = [](int in, int b, double t, int c) {
        Record("SetSearch " + Num(in) + " " + Num(b) + " " + Num(t) + " " + Num(c));
    };
    a.SetEngine = [](int c, int m, int e, int q) {
        Record("SetEngine " + Num(c) + " " + Num(m) + " " + Num(e) + " " + Num(q));
    };
    a.SetFlags = [](int i, int c) { Record("SetFlags " + Num(i) + " " + Num(c)); };
    a.SetLayout = [](double gx, double gy, int p, int f, int b, int g) {
        Record("SetLayout " + Num(gx) + " " + Num(gy) + " " + Num(p) + " " + Num(f) + " " + Num(b) + " " + Num(g));
    };
    a.RunNest = FakeRun;
    a.ApplyToDocument = [](IDispatch*) {
        ++fake.applies;
        Record("Apply");
        return fake.applyResult;
    };
    a.Cancel = [] {
        fake.cancelFlag = true;
        return 0;
    };
    a.Progress = [] { return fake.progress; };
    a.PlacementCount = [] { return static_cast<int>(fake.placedFlags.size()); };
    a.GetPlacement = [](int i, int* part, double* x, double* y, double* angle, int* sheet, int* placed, int* mirrored) {
        if (i < 0 || i >= static_cast<int>(fake.placedFlags.size())) return 0;
        *part = i + 1;
        *x = i < kFakePartCount ? kFakeParts[i].x : 0;
        *y = i < kFakePartCount ? kFakeParts[i].y : 0;
        *angle = 0;
        *sheet = 0;
        *placed = fake.placedFlags[static_cast<std::size_t>(i)];
        *mirrored = 0;
        return 1;
    };
    a.PartCount = [] { return kFakePartCount; };
    a.RingCount = [](int part) { return part >= 0 && part < kFakePartCount ? 1 : 0; };
    a.RingPointCount = [](int part, int ring) { return part >= 0 && part < kFakePartCount && ring == 0 ? 4 : -1; };
    a.GetRing = [](int part, int ring, double* dst, int cap) { return ring == 0 ? FakeRing(part, dst, cap) : 0; };
    a.SheetCount = [] { return fake.sheets; };
    a.EffectiveSheetCount = [] { return fake.sheets; };
    a.SheetBase = [](int, double* x, double* y) { *x = *y = 0; };
    a.HasContainer = [] { return 0; };
    a.ContainerRingCount = [] { return 0; };
    a.ContainerRingPointCount = [](int) { return 0; };
    a.GetContainerRing = [](int, double*, int) { return 0; };
    a.Unplaced = [] { return fake.unplaced; };
    a.SheetsSkipped = [] { return fake.skipped; };
    a.LastNestMs = [] { return fake.lastMs; };
    a.GetReport = [](wchar_t*, int) { return 0; };
    a.DumpParts = [](const wchar_t*) { return 0; };
    a.LastDumpPath = [](wchar_t*, int) { return 0; };
    a.WasCancelled = [] { return fake.cancelled; };
    a.Oversized = [] { return fake.oversized; };
    a.PartDisplayRingCount = [](int part) { return part >= 0 && part < kFakePartCount ? 1 : 0; };
    a.PartDisplayRingPointCount = [](int part, int ring) {
        return part >= 0 && part < kFakePartCount && ring == 0 ? 4 : -1;
    };
    a.GetPartDisplayRing = [](int part, int ring, double* dst, int cap) { return ring == 0 ? FakeRing(part, dst, cap) : 0; };
    a.PartDisplayRingClosed = [](int, int ring) { return ring == 0 ? 1 : 0; };
    a.SetAutoCombine = [](int c) { Record("SetAutoCombine " + Num(c)); };
    a.ScanSerial = [] { return fake.serial; };
    a.ShapesLeftChanged = [] { return fake.leftChanged; };
    a.UnitLeftSwitched = [] { return fake.unitLeft; };
    return a;
}

// ---- the window's own -------------------------------------------------------

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

std::wstring Text(HWND w) {
    wchar_t buf[512] = {};
    if (w) GetWindowTextW(w, buf, 512);
    return buf;
}
std::wstring Status() { return Text(Nester().statusLine); }
std::wstring FieldLabel(int id) {
    for (const qknest::LengthLabel& l : Nester().lengthLabels)
        if (l.controlId == id) return Text(l.label);
    return L"<none>";
}
RECT ClientRectOf(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(nullptr, Nester().window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
int CountNesterWindows() {
    int n = 0;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) -> BOOL {
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            if (std::wstring(cls) == qknest::kNesterWindowClass && IsWindowVisible(w)) ++*reinterpret_cast<int*>(p);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&n));
    return n;
}

LRESULT CALLBACK OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class NesterWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeTool{};
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
        // The settings file goes to a folder of the test's own.
        folder_ = std::filesystem::temp_directory_path() / ("qk_nester_" + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder_);
        for (const wchar_t* name : {L"ProgramData", L"LOCALAPPDATA"}) env_.Set(name, folder_.wstring());
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QKNesterTestOwner";
        RegisterClassW(&wc);
        owner_ = CreateWindowExW(0, wc.lpszClassName, L"Program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 900, 700,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(owner_, nullptr);
        SetActiveWindow(owner_);
    }
    void TearDown() override {
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
        if (owner_) DestroyWindow(owner_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Opens the window over the owner with script driving it: RunNesterWindow's result.
    int Drive(UiScript script) {
        qkui::UiDriver driver(std::move(script));
        EXPECT_TRUE(driver.Start());
        const int rc = qknest::RunNesterWindow(FakeApi(), nullptr, owner_);
        EXPECT_TRUE(driver.Finish()) << Narrow(driver.Failure());
        return rc;
    }
    static UiScript Open() {
        UiScript s;
        s.Wait({qknest::kNesterWindowClass});
        return s;
    }
    static std::function<bool()> StatusIs(UiText t) {
        return [t] { return t.Matches(Status()); };
    }
    // The settings file the window reads and writes.
    std::filesystem::path SettingsFile() const { return folder_ / "QK Tools" / "settings.ini"; }
    void WriteSettings(const std::string& text) const {
        std::filesystem::create_directories(SettingsFile().parent_path());
        FILE* f = _wfopen(SettingsFile().wstring().c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    std::string ReadSettings() const {
        std::string text;
        if (FILE* f = _wfopen(SettingsFile().wstring().c_str(), L"rb")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
        }
        return text;
    }
    // The setter calls of the last Preview, in order.
    static std::vector<std::string> LastPush() {
        std::vector<std::string> push;
        for (const std::string& c : fake.calls) {
            if (c == "RunNest") continue;
            if (c.rfind("SetSheet", 0) == 0) push.clear();
            if (c.rfind("Set", 0) == 0) push.push_back(c);
        }
        return push;
    }

    qktest::EnvironmentScope env_;
    std::filesystem::path folder_;
    HWND owner_ = nullptr;
};

// ---- opening and closing ----------------------------------------------------

TEST_F(NesterWindow, OwnerIsDisabledWhileOpenAndActiveAgainAfterwards) {
    UiScript s = Open();
    s.Is(qkui::kUiOwner, UiState::Disabled).Is(qknest::kCmdStop, UiState::Disabled).Is(qknest::kCmdPreview, UiState::Enabled);
    s.Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetActiveWindow(), owner_);
    EXPECT_EQ(Nester().window, nullptr);
    EXPECT_EQ(Nester().fontNormal, nullptr);
}

TEST_F(NesterWindow, AskedForAgainWhileOpenTheOneWindowComesToTheFrontUntouched) {
    int again = -1, windows = 0;
    UiScript s = Open();
    // Idle, then from inside a run's pump (the nesting bar's button, say).
    s.SetText(500, L"1234").Do(L"open again", [&] {
        again = qknest::RunNesterWindow(FakeApi(), nullptr, owner_);
        windows = CountNesterWindows();
        return again == 1 && windows == 1;
    });
    s.Expect(500, UiText::All(L"1234")).Is(qkui::kUiOwner, UiState::Disabled);
    s.Do(L"open again during a run", [&] {
        fake.pump = true;
        fake.duringRun = [&] {
            again = qknest::RunNesterWindow(FakeApi(), nullptr, owner_);
            windows = CountNesterWindows();
            fake.released = true;
        };
        return true;
    });
    // The driver's next step may come from inside the run's own pump: Apply
    // comes back once the run is over.
    s.Click(qknest::kCmdPreview).Is(qknest::kCmdApply, UiState::Enabled, qkui::kUiDefaultTimeoutMs);
    s.Do(L"one window, run over", [&] { return again == 1 && windows == 1 && !Nester().running; });
    s.Expect(500, UiText::All(L"1234")).Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
    EXPECT_EQ(fake.runs, 1);
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(NesterWindow, QuitWhileOpenClosesTheWindowAndStaysQueuedForTheCaller) {
    UiScript s = Open();
    s.Do(L"quit", [] {
        PostQuitMessage(7);
        return true;
    });
    s.Gone();
    qkui::UiDriver driver(std::move(s));
    ASSERT_TRUE(driver.Start());
    EXPECT_EQ(qknest::RunNesterWindow(FakeApi(), nullptr, owner_), 1);
    MSG msg{};
    const bool queued = PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
    EXPECT_TRUE(driver.Finish());
    EXPECT_TRUE(queued);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_EQ(CountNesterWindows(), 0);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(Nester().window, nullptr);
}

TEST_F(NesterWindow, ClosedDuringARunItSaysStoppingAndClosesWhenTheRunEnds) {
    fake.pump = true;
    UiScript s = Open();
    s.Click(qknest::kCmdPreview).Do(L"running", StatusIs(UiText::Part(L"Please wait - nesting...")));
    s.Is(qknest::kCmdStop, UiState::Enabled).Is(qknest::kCmdPreview, UiState::Disabled).Is(qknest::kCmdApply, UiState::Disabled);
    // The 100 ms timer shows the tool's progress.
    s.Do(L"progress", [] {
        fake.progress = 42;
        return true;
    });
    s.Sleep(400).Do(L"progress shown", StatusIs(UiText::Part(L"Please wait - nesting...  42%   ")));
    s.Do(L"close and look", [] {
        // The run sees the cancel only at its next poll: the text is there first.
        fake.pump = true;
        SendMessageW(Nester().window, WM_CLOSE, 0, 0);
        return Status() == L"Stopping..." && IsWindow(Nester().window) && fake.cancelFlag;
    });
    s.Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
    EXPECT_EQ(fake.runs, 1);
    EXPECT_EQ(fake.applies, 0);
    EXPECT_TRUE(IsWindowEnabled(owner_));
}

// Stop, or Close, during a run: "Stopping..." stays until the run has ended,
// however long the run takes to reach its next check; the progress timer
// writes nothing over it.
TEST_F(NesterWindow, StoppingStaysUntilTheRunHasEnded) {
    for (bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "Close" : "Stop");
        fake = FakeTool{};
        fake.pump = true;
        fake.stopLate = true;
        fake.progress = 82;
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Sleep(400).Do(L"progress shown", StatusIs(UiText::Part(L"82%")));
        if (byClose)
            s.Close();
        else
            s.Click(qknest::kCmdStop);
        // Several ticks of the progress timer while the run goes on.
        s.Sleep(500).Do(L"still stopping", [] {
            return Status() == L"Stopping..." && Nester().running && fake.cancelFlag && IsWindow(Nester().window);
        });
        s.Do(L"the run reaches its check", [] {
            fake.released = true;
            return true;
        });
        if (byClose) {
            s.Gone();
        } else {
            s.Is(qknest::kCmdPreview, UiState::Enabled, 5000).Do(L"stopped", StatusIs(UiText::Part(L"Stopped after ")));
            s.Click(qknest::kCmdClose).Gone();
        }
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.runs, 1);
    }
}

// A window that cannot be made: 0, nothing left behind, the owner as it was.
TEST_F(NesterWindow, AFailedCreationReleasesWhatItMadeAndResetsTheState) {
    HHOOK hook = SetWindowsHookExW(
        WH_CBT,
        [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
            if (code == HCBT_CREATEWND) {
                wchar_t cls[64] = {};
                GetClassNameW(reinterpret_cast<HWND>(wp), cls, 64);
                if (std::wstring(cls) == qknest::kNesterWindowClass) return 1;  // refused
            }
            return CallNextHookEx(nullptr, code, wp, lp);
        },
        nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    const int rc = qknest::RunNesterWindow(FakeApi(), nullptr, owner_);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(rc, 0);
    const qknest::NesterState& st = Nester();
    EXPECT_EQ(st.window, nullptr);
    EXPECT_EQ(st.fontNormal, nullptr);
    EXPECT_EQ(st.fontBold, nullptr);
    EXPECT_EQ(st.fontSmall, nullptr);
    EXPECT_EQ(st.background, nullptr);
    EXPECT_EQ(st.api.RunNest, nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner_));
    // And the next opening works.
    UiScript s = Open();
    s.Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
}

// The export leaves COM as it found it, also when it refuses a null
// Application: on a thread of its own, an apartment of the other kind can
// be entered afterwards only if every initialisation was matched.
TEST_F(NesterWindow, TheExportBalancesComOnEveryWayOut) {
    for (bool comAlready : {false, true}) {
        SCOPED_TRACE(comAlready);
        HRESULT after = E_FAIL;
        int rc = -1;
        std::thread([&] {
            if (comAlready) CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            rc = QKH_ShowNesterWindow(nullptr);
            if (comAlready) CoUninitialize();
            after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            if (SUCCEEDED(after)) CoUninitialize();
        }).join();
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(after, S_OK);
    }
}

// ---- Preview ---------------------------------------------------------------

TEST_F(NesterWindow, PreviewPushesTheOptionsInOrderWithTheToolsCornerCode) {
    UiScript s = Open();
    s.SetText(500, L"1200").SetText(501, L"800").SetText(503, L"2,5").SetText(504, L"3").Check(511, true);
    s.Pick(506, L"By layer").Pick(507, L"High").Pick(508, L"180°").Pick(510, L"Y").Pick(514, L"Fast");
    s.Click(qknest::kCmdLayoutTab).SetText(521, L"20").SetText(522, L"150").SetText(520, L"2").Pick(523, L"Down, then right");
    s.Check(524, false).Check(525, true).Check(526, true).Check(512, false).SetText(505, L"7");
    // One Preview per start corner: combo 0..3 gives the tool's 2, 3, 0, 1.
    const wchar_t* corners[] = {L"Top-left", L"Top-right", L"Bottom-left", L"Bottom-right"};
    const int origin[] = {2, 3, 0, 1};
    for (int i = 0; i < 4; ++i) {
        s.Click(qknest::kCmdMainTab).PickAt(509, i + 1).Expect(509, UiText::All(corners[i])).Click(qknest::kCmdPreview);
        const std::vector<std::string> want = {
            "SetSheet 1200 800 0", "SetUsePage 0",      "SetClearance 2.5 3 5", "SetModes 4 1 3 " + std::to_string(origin[i]) + " 1",
            "SetDivideSource 1",   "SetSearch 0 0 3 4", "SetEngine 1 1 0 0",    "SetFlags 0 0",
            "SetAutoCombine 0",    "SetLayout 100 150 2 1 0 1"};
        s.Do(L"pushed in order", [want] { return LastPush() == want; });
    }
    s.Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
    EXPECT_EQ(fake.runs, 4);
}

TEST_F(NesterWindow, OutcomeOfARunIsTheStatusAndDecidesWhetherApplyHasAResult) {
    struct Row {
        const char* what;
        int rc, cancelled, unplaced;
        std::vector<int> placed;
        const wchar_t* text;
        bool result;
    };
    const Row rows[] = {
        {"failure", qknest::kRunSheetTooSmall, 0, 0, {}, L"Nesting failed (code -4).", false},
        {"success", 5, 0, 1, {1, 1, 1, 1, 1}, L"5 placement(s) on 2 sheet(s), 1 unplaced - 1.5 s", true},
        // Stopped: the placed records count, not every record.
        {"stopped, some placed", 4, 1, 2, {1, 0, 1, 0}, L"- 2 nested, 2 not nested. Apply writes only what is shown.", true},
        {"stopped, none placed", qknest::kRunNoPlacement, 1, 3, {0, 0, 0}, L"- 0 nested, 3 not nested.", false},
        // Refused while another nesting step holds the job: nothing ran.
        {"refused", 0, 0, 0, {1, 1}, L"Another nesting step is still running - try again when it has finished.", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        fake = FakeTool{};
        fake.runResult = r.rc;
        fake.cancelled = r.cancelled;
        fake.unplaced = r.unplaced;
        fake.placedFlags = r.placed;
        fake.sheets = 2;
        fake.applyResult = qknest::kApplyNothingComputed;  // Apply is only looked at here, not carried out
        const bool cancelled = r.cancelled != 0;
        UiScript s = Open();
        s.Click(qknest::kCmdPreview);
        s.Do(L"outcome", [&] {
            const std::wstring st = Status();
            return (cancelled ? st.rfind(L"Stopped after ", 0) == 0 && st.find(r.text) != std::wstring::npos : st == r.text) &&
                   Nester().hasResult == r.result;
        });
        // Apply with no result runs Preview first; with one it applies it.
        s.Do(L"no cancel now", [] {
            fake.cancelled = 0;
            fake.runResult = qknest::kRunSheetTooSmall;
            return true;
        });
        s.Click(qknest::kCmdApply).Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.runs, r.result ? 1 : 2);
        EXPECT_EQ(fake.applies, r.result ? 1 : 0);
    }
}

TEST_F(NesterWindow, OversizedPartsAreToldInAMessageBox) {
    fake.oversized = 2;
    UiScript s = Open();
    s.Click(qknest::kCmdPreview).Answer(L"OK", UiText::Part(L"2 part(s) were skipped - each one is larger than the sheet"));
    s.Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
}

TEST_F(NesterWindow, ASettingsFileThatCannotBeWrittenIsSaidOnceAndTheWindowGoesOn) {
    // A temporary file left behind is cleared; a folder with something in
    // it is not, and the file is written in place instead; held open as
    // well by a reader who lets no one write it, the settings then cannot
    // be written.
    const std::filesystem::path stale = SettingsFile().string() + ".new";
    std::filesystem::create_directories(stale);
    {
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Do(L"saved over the empty folder", [this] { return !ReadSettings().empty(); });
        s.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
    }
    std::filesystem::remove(SettingsFile());
    std::filesystem::create_directories(stale);
    std::ofstream(stale / "someone's.txt") << "kept";
    {
        fake = FakeTool{};
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Do(L"saved in place", [this] { return !ReadSettings().empty(); });
        s.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
    }
    WriteSettings("");
    const HANDLE reader =
        CreateFileW(SettingsFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    fake = FakeTool{};
    qkfw::CurrentLanguageIndex = 3;
    UiScript s = Open();
    s.Click(qknest::kCmdPreview).Answer(L"OK", UiText::Part(L"QK Tools kann diese Datei nicht schreiben:\n"));
    s.Do(L"the run went on", StatusIs(UiText::Part(L"Platzierung")));
    // Once per opening: the next Preview and the closing save say nothing.
    s.Click(qknest::kCmdPreview).Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
    CloseHandle(reader);
    EXPECT_EQ(fake.runs, 2);
    EXPECT_EQ(ReadSettings(), "");
}

// ---- Apply -----------------------------------------------------------------

TEST_F(NesterWindow, ApplyWritesTheResultAndClosesOrStaysOpenToShowAFailure) {
    // A failed apply says why in words; only a layout on the drawing
    // already, or shapes a refused apply left changed, need a new run. After
    // those, a second Apply says why it does not apply (null: not pressed).
    struct Failure {
        int rc;
        const wchar_t* text;
        bool keepsResult;
        const wchar_t* again = nullptr;
    };
    const Failure failures[] = {
        {qknest::kApplyNothingComputed, L"The layout is on the drawing already - press Preview to nest again.", false},
        {qknest::kApplyNoDocument, L"The drawing that was nested is not open any more - nothing was applied.", true},
        {qknest::kApplyNoMillimetre, L"CorelDRAW would not say which unit is the millimetre - nothing was applied.", true},
        {qknest::kApplyAllRefused, L"CorelDRAW refused to move every shape - nothing was applied.", true},
        {qknest::kApplyUnitNotSwitched, L"CorelDRAW would not put the drawing in millimetres - nothing was applied.", true},
        {qknest::kApplyRefusedShapesChanged,
         L"CorelDRAW refused to move the shapes and to put some back: shapes were changed. Undo restores them.", false,
         L"The last Apply left shapes changed: close and Undo to restore them, or press Preview to nest anew."},
        {qknest::kApplyDocumentNotAnswering,
         L"CorelDRAW would not say whether the drawing that was nested is still open - nothing was applied.", true},
        {qknest::kApplyNotActivated,
         L"CorelDRAW would not switch to the drawing that was nested - nothing was applied.", true},
        {-9, L"Apply failed (code -9).", true},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.rc);
        fake = FakeTool{};
        fake.applyResult = f.rc;
        std::filesystem::remove(SettingsFile());
        UiScript s = Open();
        // The unit changes no result: the edit after the preview is saved by Apply alone.
        s.Click(qknest::kCmdPreview).Click(qknest::kCmdLayoutTab).Pick(527, L"cm").Click(qknest::kCmdApply);
        s.Do(L"still open, saying why", [&f] {
            return IsWindowVisible(Nester().window) && Status() == f.text && Nester().hasResult == f.keepsResult;
        });
        s.Do(L"saved as by a successful apply", [this] { return ReadSettings().find("\nunits=1\n") != std::string::npos; });
        if (f.again) s.Click(qknest::kCmdApply).Do(L"says why not", StatusIs(UiText::All(f.again)));
        s.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.applies, 1);
        EXPECT_EQ(fake.runs, 1) << "no new run either";
    }
    {
        SCOPED_TRACE("apply refused while another nesting step runs");
        fake = FakeTool{};
        fake.applyResult = 0;
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Click(qknest::kCmdApply);
        s.Do(L"still open, saying why", [] {
            return IsWindowVisible(Nester().window) &&
                   Status() == L"Another nesting step is still running - try again when it has finished.";
        });
        s.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.applies, 1);
    }
    {
        SCOPED_TRACE("sheets skipped");
        fake = FakeTool{};
        fake.applyResult = 6;
        fake.skipped = 2;
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Click(qknest::kCmdApply);
        s.Answer(L"OK", UiText::All(L"Applied 6 shape(s). 2 sheet(s) did not fit on the canvas - nest the rest as a second "
                                    L"batch."));
        s.Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.applies, 1);
    }
    {
        // The window closes at once: shapes changed beyond the count must not go unseen.
        SCOPED_TRACE("shapes left changed, and sheets skipped");
        fake = FakeTool{};
        fake.applyResult = 6;
        fake.leftChanged = 3;
        fake.skipped = 2;
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Click(qknest::kCmdApply);
        s.Answer(L"OK", UiText::All(L"Applied 6 shape(s). 3 more were changed: CorelDRAW refused to move them and to put "
                                    L"them back. Undo restores them.\nApplied 6 shape(s). 2 sheet(s) did not fit on the "
                                    L"canvas - nest the rest as a second batch."));
        s.Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.applies, 1);
    }
    {
        // Over a success or a failure, a document left in millimetres is said.
        SCOPED_TRACE("the unit not put back");
        const wchar_t* unit = L"CorelDRAW would not put the document's unit back, so it is left in millimetres.";
        fake = FakeTool{};
        fake.applyResult = 6;
        fake.unitLeft = 1;
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Click(qknest::kCmdApply);
        s.Answer(L"OK", UiText::All(std::wstring(L"Applied 6 shape(s).\n") + unit));
        s.Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        fake = FakeTool{};
        fake.applyResult = qknest::kApplyAllRefused;
        fake.unitLeft = 1;
        UiScript t = Open();
        t.Click(qknest::kCmdPreview).Click(qknest::kCmdApply).Answer(L"OK", UiText::All(unit));
        t.Do(L"still open, saying why",
             StatusIs(UiText::All(L"CorelDRAW refused to move every shape - nothing was applied.")));
        t.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(t)), 1);
    }
    {
        SCOPED_TRACE("applied");
        fake = FakeTool{};
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Click(qknest::kCmdApply).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.applies, 1);
        EXPECT_TRUE(IsWindowEnabled(owner_));
    }
}

TEST_F(NesterWindow, ApplyIsRefusedDuringARunAndForAResultThatNoLongerHolds) {
    {
        SCOPED_TRACE("during a run, with an earlier result");
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Do(L"a second, pumping run", [] {
            fake.pump = true;
            return Nester().hasResult;
        });
        s.Click(qknest::kCmdPreview).Is(qknest::kCmdApply, UiState::Disabled);
        s.Do(L"Apply's command anyway", [] {
            SendMessageW(Nester().window, WM_COMMAND, MAKEWPARAM(qknest::kCmdApply, BN_CLICKED), 0);
            const bool stillRunning = Nester().running && IsWindow(Nester().window);
            fake.released = true;
            return stillRunning;
        });
        s.Sleep(50).Do(L"run over", [] { return !Nester().running; }).Is(qknest::kCmdApply, UiState::Enabled);
        s.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.applies, 0);
    }
    {
        SCOPED_TRACE("an option changed after Preview");
        fake = FakeTool{};
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).SetText(504, L"7").Do(L"result dropped", [] { return !Nester().hasResult; });
        // The status line says what the preview shows now.
        s.Do(L"status agrees", StatusIs(UiText::All(L"The options changed since the preview - press Preview again.")));
        s.Capture(L"nester_options_changed.png").Click(qknest::kCmdApply).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        // Apply ran Preview again with the new distance, then applied that.
        EXPECT_EQ(fake.runs, 2);
        EXPECT_EQ(fake.applies, 1);
        EXPECT_EQ(LastPush().at(2), "SetClearance 0 7 0.05");
    }
    {
        SCOPED_TRACE("the selection scanned again since Preview");
        fake = FakeTool{};
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Do(L"a hot-key scan", [] {
            ++fake.serial;
            return true;
        });
        s.Click(qknest::kCmdApply);
        s.Do(L"refused", [] { return IsWindowVisible(Nester().window) && Status().find(L"read again") != std::wstring::npos; });
        s.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
        EXPECT_EQ(fake.applies, 0);
    }
}

// ---- fields ------------------------------------------------------------------

TEST_F(NesterWindow, FieldsReadByTheirRulesAndAnInvalidSheetStopsPreview) {
    UiScript s = Open();
    s.SetText(500, L"4").Click(qknest::kCmdPreview).Do(L"refused", StatusIs(UiText::All(L"Sheet size is invalid.")));
    s.SetText(500, L"abc").Click(qknest::kCmdPreview).Do(L"refused", StatusIs(UiText::All(L"Sheet size is invalid.")));
    s.Do(L"no run", [] { return fake.runs == 0; });
    s.SetText(500, L"2,5e2").SetText(504, L"-3").Check(517, true).SetText(519, L"1").SetText(518, L"abc");
    s.Click(qknest::kCmdLayoutTab).SetText(521, L"20").SetText(505, L"7").SetText(520, L"x");
    s.Click(qknest::kCmdPreview);
    s.Do(L"read by the rules", [] {
        const std::vector<std::string> p = LastPush();
        return p.size() == 10 && p[0] == "SetSheet 250 2000 0" && p[2] == "SetClearance 0 0 5" &&
               p[5] == "SetSearch 0 1 0 2" && p[9] == "SetLayout 100 100 0 0 1 0";
    });
    s.Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
}

TEST_F(NesterWindow, UnitsGoRoundWithTheirCaptions) {
    struct Step {
        const wchar_t* unit;
        const wchar_t* width;
        const wchar_t* gap;
    };
    const Step steps[] = {{L"in", L"39.37008", L"3.93701"}, {L"cm", L"100", L"10"}, {L"m", L"1", L"0.1"}, {L"mm", L"1000", L"100"}};
    UiScript s = Open();
    s.Click(qknest::kCmdLayoutTab);
    for (const Step& st : steps) {
        s.Pick(527, st.unit).Expect(500, UiText::All(st.width)).Expect(521, UiText::All(st.gap));
        const std::wstring caption = std::wstring(L"width (") + st.unit + L")";
        s.Do(L"relabelled", [caption] { return FieldLabel(500) == caption && !Nester().hasResult; });
    }
    s.Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
}

// Opening and closing in inches leaves the stored lengths as they were,
// also through a round of units; an edited field reads as typed.
TEST_F(NesterWindow, LengthsNotEditedKeepTheirMillimetresInEveryUnit) {
    WriteSettings("units=3\nsheetW=300\nsheetH=100\nedgePad=2.5\nminDist=5\n");
    UiScript s = Open();
    s.Expect(500, UiText::All(L"11.81102")).Expect(501, UiText::All(L"3.93701")).SetText(504, L"0.5");
    s.Click(qknest::kCmdLayoutTab).Pick(527, L"cm").Expect(521, UiText::All(L"10")).Pick(527, L"in");
    s.Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
    const std::string saved = ReadSettings();
    for (const char* line : {"\nsheetH=100.0000\n", "\nedgePad=2.5000\n", "\nminDist=12.7000\n", "\ngapX=100.0000\n",
                             "\ngapY=100.0000\n", "\ntolerance=0.0500\n", "\nunits=3\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << " in\n" << saved;
    EXPECT_EQ(saved.rfind("sheetW=300.0000\n", 0), 0u) << saved;
}

TEST_F(NesterWindow, NumberFieldsTakeDigitsAndLengthsOneDecimalSeparator) {
    auto setClipboard = [](const wchar_t* text) {
        return [text] {
            if (!OpenClipboard(Nester().window)) return false;
            EmptyClipboard();
            const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
            HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
            std::memcpy(GlobalLock(mem), text, bytes);
            GlobalUnlock(mem);
            const bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
            CloseClipboard();
            return ok;
        };
    };
    UiScript s = Open();
    // Typed: a length takes one separator, point or comma; a count none.
    s.SetText(504, L"").Type(504, L"2,5.,a-1").Expect(504, UiText::All(L"2,51"));
    s.SetText(503, L"").Type(503, L"1.2,3").Expect(503, UiText::All(L"1.23"));
    s.SetText(519, L"").Type(519, L"1.5,-2a").Expect(519, UiText::All(L"152"));
    // Pasted: whole or not at all.
    s.Do(L"clipboard 12.5", setClipboard(L"12.5"));
    s.SetText(519, L"").Type(519, L"").Key(L"ctrl+v").Expect(519, UiText::All(L""));
    s.SetText(501, L"").Type(501, L"").Key(L"ctrl+v").Expect(501, UiText::All(L"12.5"));
    s.Do(L"clipboard 1,5,0", setClipboard(L"1,5,0"));
    s.SetText(500, L"").Type(500, L"").Key(L"ctrl+v").Expect(500, UiText::All(L""));
    s.Do(L"clipboard 42", setClipboard(L"42"));
    s.SetText(519, L"").Type(519, L"").Key(L"ctrl+v").Expect(519, UiText::All(L"42"));
    s.Click(qknest::kCmdClose).Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
}

TEST_F(NesterWindow, QualityAndTheSheetSwitchesSetTheirNeighbours) {
    UiScript s = Open();
    s.Pick(514, L"Balanced").Is(517, UiState::Checked).Expect(518, UiText::All(L"5")).Expect(519, UiText::All(L"5"));
    s.Pick(514, L"Fast").Is(517, UiState::Unchecked).Expect(518, UiText::All(L"3")).Expect(519, UiText::All(L"4"));
    s.Check(513, true).Is(500, UiState::Disabled).Check(502, true).Is(513, UiState::Unchecked).Is(501, UiState::Disabled);
    s.Check(502, false).Is(500, UiState::Enabled).Is(501, UiState::Enabled);
    s.Click(qknest::kCmdShowOriginal).Expect(qknest::kCmdShowOriginal, UiText::All(L"Show nested"));
    s.Click(qknest::kCmdShowOriginal).Expect(qknest::kCmdShowOriginal, UiText::All(L"Show original"));
    // Enter in a field closes the window, as the Close button is the default one.
    s.Type(504, L"7").Key(L"Enter").Gone();
    EXPECT_EQ(Drive(std::move(s)), 1);
}

// ---- layout and pictures -------------------------------------------------------

// The window's layout at a scale: a short client shows the scroll bar and
// scrolls a row a wheel notch, a page switch goes back to the top, and a
// wider window keeps the pane and the buttons at the right edge.
TEST_F(NesterWindow, LayoutScrollsAShortWindowAndFollowsTheRightEdge) {
    for (int percent : {100, 150}) {
        SCOPED_TRACE(percent);
        qktest::MessageFontScope scale(qktest::MessageFontHeightForScale(percent));
        UiScript s = Open();
        s.Do(L"the scale", [percent] { return qkfw::UiScalePercent == percent; });
        s.Do(L"short", [] {
            const qknest::NesterSizes& m = qknest::NesterScaled();
            RECT outer{0, 0, m.windowWidth, m.px(420)};
            AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(Nester().window, GWL_STYLE)), FALSE,
                               static_cast<DWORD>(GetWindowLongPtrW(Nester().window, GWL_EXSTYLE)));
            SetWindowPos(Nester().window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                         SWP_NOMOVE | SWP_NOZORDER);
            return (GetWindowLongPtrW(Nester().window, GWL_STYLE) & WS_VSCROLL) != 0 && Nester().scrollOffset == 0;
        });
        s.Do(L"one notch, one row", [] {
            const RECT before = ClientRectOf(qknest::NesterControl(500));
            SendMessageW(Nester().window, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
            const RECT after = ClientRectOf(qknest::NesterControl(500));
            const int step = qknest::NesterScaled().rowStep;
            // The section header above it has left the band, whole.
            return Nester().scrollOffset == step && before.top - after.top == step && IsWindowVisible(qknest::NesterControl(500)) &&
                   !IsWindowVisible(Nester().page0Controls.front());
        });
        s.Click(qknest::kCmdLayoutTab).Do(L"back to the top", [] { return Nester().scrollOffset == 0; });
        s.Is(527, UiState::Visible).Is(500, UiState::Hidden).Click(qknest::kCmdMainTab).Is(500, UiState::Visible);
        s.Do(L"wider", [] {
            HWND w = Nester().window;
            const qknest::NesterSizes& m = qknest::NesterScaled();
            auto rightGaps = [&] {
                RECT client{};
                GetClientRect(w, &client);
                const RECT close = ClientRectOf(qknest::NesterControl(qknest::kCmdClose));
                const RECT field = ClientRectOf(qknest::NesterControl(519));
                return std::pair{client.right - close.right, client.right - field.left};
            };
            const auto before = rightGaps();
            RECT r{};
            GetWindowRect(w, &r);
            SetWindowPos(w, nullptr, 0, 0, r.right - r.left + m.px(200), m.px(900), SWP_NOMOVE | SWP_NOZORDER);
            const auto after = rightGaps();
            // Close ends px(8) short of the margin, as its 92 of 100 pixels do.
            return before == after && before.first == m.px(8) + m.margin;
        });
        s.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
    }
}

// At the smallest width (a saved width of 400 is raised to it) the status
// line covers no button, whatever it says.
TEST_F(NesterWindow, AtTheSmallestWidthTheStatusLineCoversNoButton) {
    struct Case {
        int percent;
        int language;
        const wchar_t* picture;
    };
    const Case cases[] = {{100, qkfw::kLanguageEnglish, L"nester_narrow_en_100.png"},
                          {150, qkfw::kLanguageEnglish, L"nester_narrow_en_150.png"},
                          {100, qkfw::kLanguageArabic, L"nester_narrow_ar_100.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        qktest::MessageFontScope scale(qktest::MessageFontHeightForScale(c.percent));
        qkfw::CurrentLanguageIndex = c.language;
        WriteSettings("winW=400\nwinH=0\n");
        fake = FakeTool{};
        fake.cancelled = 1;  // the longest outcome: a stopped run
        fake.unplaced = 2;
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Do(L"smallest, nothing covered", [] {
            RECT client{};
            GetClientRect(Nester().window, &client);
            // The pane's rows end higher up: the scroll bar may show and take its part.
            const bool bar = (GetWindowLongPtrW(Nester().window, GWL_STYLE) & WS_VSCROLL) != 0;
            if (client.right + (bar ? GetSystemMetrics(SM_CXVSCROLL) : 0) != qknest::NesterSmallestClientNow().width) return false;
            RECT status = ClientRectOf(Nester().statusLine), overlap{};
            if (status.left < 0 || status.right > client.right || status.bottom > client.bottom) return false;
            for (int id : {qknest::kCmdShowOriginal, qknest::kCmdStop, qknest::kCmdPreview, qknest::kCmdApply,
                           qknest::kCmdClose}) {
                const RECT button = ClientRectOf(qknest::NesterControl(id));
                if (IntersectRect(&overlap, &status, &button)) return false;
            }
            return true;
        });
        s.Capture(c.picture).Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
    }
}

// What is wrong with the window as its child windows stand: two visible
// controls that overlap, one outside the client, or an option pane that
// leaves the preview less than a quarter of the client. Each line names it.
std::string LayoutFaults() {
    HWND window = Nester().window;
    RECT client{};
    GetClientRect(window, &client);
    struct Shown {
        HWND w;
        RECT r;
        int id;
        bool rule;
    };
    std::vector<Shown> shown;
    for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        const bool rule = (GetWindowLongPtrW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ETCHEDHORZ;
        shown.push_back({c, ClientRectOf(c), GetDlgCtrlID(c), rule});
    }
    auto name = [](const Shown& s) {
        char where[64];
        std::snprintf(where, sizeof where, "#%d (%ld,%ld %ldx%ld) '", s.id, s.r.left, s.r.top, s.r.right - s.r.left,
                      s.r.bottom - s.r.top);
        return std::string(where).append(Narrow(Text(s.w)).substr(0, 24)).append("'");
    };
    std::string faults;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Shown& a = shown[i];
        if (a.r.left < 0 || a.r.top < 0 || a.r.right > client.right || a.r.bottom > client.bottom)
            faults.append(" outside ").append(name(a)).append(";");
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const Shown& b = shown[j];
            // As designed: a header's rule lies along its bottom edge, the
            // hint tucks under its check box's empty lower edge.
            if ((a.rule && b.id == qkfw::kSectionHeaderId) || (b.rule && a.id == qkfw::kSectionHeaderId)) continue;
            if ((a.id == qknest::kNesterHintId && b.id == 517) || (b.id == qknest::kNesterHintId && a.id == 517)) continue;
            RECT both{};
            if (IntersectRect(&both, &a.r, &b.r)) faults.append(" ").append(name(a)).append(" over ").append(name(b)).append(";");
        }
    }
    // The pane begins at its leftmost control: the tabs and the page shown.
    LONG pane = client.right;
    for (HWND c : {qknest::NesterControl(qknest::kCmdMainTab), qknest::NesterControl(qknest::kCmdLayoutTab)})
        pane = std::min(pane, ClientRectOf(c).left);
    for (HWND c : Nester().currentPage == 0 ? Nester().page0Controls : Nester().page1Controls)
        if (IsWindowVisible(c)) pane = std::min(pane, ClientRectOf(c).left);
    if (4 * pane < client.right) {
        char preview[64];
        std::snprintf(preview, sizeof preview, " preview %ld of %ld;", pane, client.right);
        faults += preview;
    }
    return faults;
}

// At its smallest (a smaller saved size is raised to it) and as wide as the
// screen, at 100 % and 150 % and in every language, on both pages: no two
// controls overlap, none lies outside the client and the preview keeps a
// quarter of it. Pictures of the smallest in Russian, German and Arabic at
// 150 % for a person to look at.
TEST_F(NesterWindow, AtItsSmallestEveryLanguageAndScaleKeepsItsControlsApartAndInside) {
    std::string report;
    for (int percent : {100, 150}) {
        qktest::MessageFontScope scale(qktest::MessageFontHeightForScale(percent));
        for (int language = 0; language < qkfw::kLanguageCount; ++language) {
            qkfw::CurrentLanguageIndex = language;
            WriteSettings("winW=320\nwinH=300\n");
            fake = FakeTool{};
            const std::wstring code = qkfw::LanguageCodes[language];
            const std::string tag = Narrow(code) + " " + std::to_string(percent) + "%";
            const bool pictured = percent == 150 && (code == L"ru" || code == L"de" || code == L"ar");
            UiScript s = Open();
            s.Do(L"at the smallest", [] {
                HWND w = Nester().window;
                MINMAXINFO info{};
                SendMessageW(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
                RECT r{};
                GetWindowRect(w, &r);
                return r.right - r.left == info.ptMinTrackSize.x && r.bottom - r.top == info.ptMinTrackSize.y;
            });
            for (bool screenWide : {false, true}) {
                if (screenWide) {
                    s.Do(L"as wide as the screen", [] {
                        HWND w = Nester().window;
                        MONITORINFO info{};
                        info.cbSize = sizeof info;
                        GetMonitorInfoW(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &info);
                        RECT r{};
                        GetWindowRect(w, &r);
                        return SetWindowPos(w, nullptr, info.rcWork.left, r.top, info.rcWork.right - info.rcWork.left,
                                            r.bottom - r.top, SWP_NOZORDER) != 0;
                    });
                }
                for (int page : {0, 1}) {
                    const std::string where =
                        tag + (screenWide ? " screen-wide" : " smallest") + " page " + std::to_string(page);
                    s.Click(page == 0 ? qknest::kCmdMainTab : qknest::kCmdLayoutTab).Do(L"measured", [&report, where] {
                        const std::string faults = LayoutFaults();
                        if (!faults.empty()) report += where + ":" + faults + "\n";
                        return true;
                    });
                    if (pictured && !screenWide)
                        s.Capture(L"nester_smallest_" + code + L"_150_" + std::to_wstring(page) + L".png");
                }
            }
            s.Click(qknest::kCmdClose).Gone();
            EXPECT_EQ(Drive(std::move(s)), 1) << tag;
        }
    }
    EXPECT_EQ(report, "");
}

// A failed Apply's words at the smallest width, for a person to look at:
// the longest of them in English, Arabic, German and Russian.
TEST_F(NesterWindow, PicturesOfAFailedApply) {
    struct Case {
        int percent;
        int language;
    };
    for (const Case& c : {Case{100, qkfw::kLanguageEnglish}, Case{150, qkfw::kLanguageEnglish},
                          Case{100, qkfw::kLanguageArabic}, Case{150, 3}, Case{100, 6}}) {
        qktest::MessageFontScope scale(qktest::MessageFontHeightForScale(c.percent));
        qkfw::CurrentLanguageIndex = c.language;
        WriteSettings("winW=400\nwinH=0\n");
        fake = FakeTool{};
        fake.applyResult = qknest::kApplyNoMillimetre;
        UiScript s = Open();
        s.Click(qknest::kCmdPreview).Click(qknest::kCmdApply);
        s.Capture(L"nester_apply_failed_" + std::wstring(qkfw::LanguageCodes[c.language]) + L"_" +
                  std::to_wstring(c.percent) + L".png");
        s.Click(qknest::kCmdClose).Gone();
        EXPECT_EQ(Drive(std::move(s)), 1);
    }
}

// Both pages at 100 % and 150 %, in English, Arabic, German and Russian,
// and the window during a run with Preview and Apply greyed, for a person
// to look at.
TEST_F(NesterWindow, PicturesOfBothPages) {
    for (int language : {qkfw::kLanguageEnglish, qkfw::kLanguageArabic, 3, 6}) {
        for (int percent : {100, 150}) {
            fake = FakeTool{};
            qktest::MessageFontScope scale(qktest::MessageFontHeightForScale(percent));
            qkfw::CurrentLanguageIndex = language;
            const std::wstring tag = std::wstring(qkfw::LanguageCodes[language]) + L"_" + std::to_wstring(percent);
            UiScript s = Open();
            s.Click(qknest::kCmdPreview).Capture(L"nester_main_" + tag + L".png");
            s.Click(qknest::kCmdLayoutTab).Capture(L"nester_layout_" + tag + L".png");
            s.Click(qknest::kCmdMainTab).Do(L"a run that waits", [] { return fake.pump = true; });
            s.Click(qknest::kCmdPreview).Is(qknest::kCmdApply, UiState::Disabled);
            s.Capture(L"nester_running_" + tag + L".png").Click(qknest::kCmdStop);
            s.Is(qknest::kCmdPreview, UiState::Enabled, 5000).Click(qknest::kCmdClose).Gone();
            EXPECT_EQ(Drive(std::move(s)), 1);
        }
    }
}

}  // namespace
