// The nester window: its export, the window class, fonts and metrics, the
// modal loop and the window procedure. Controls are in nester_controls.cpp,
// the commands in nester_commands.cpp, the preview in nester_preview.cpp.
#include "host/nesting/win/nester_window.h"

#include <windowsx.h>

#include <algorithm>

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/com_apartment.h"
#include "host/framework/win/host_window.h"
#include "host/framework/win/language.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/win/job_dump.h"
#include "host/nesting/win/scan.h"
#include "host/nesting/win/settings_file.h"

namespace qknest {

using qkfw::px;
using qkfw::TranslateText;

namespace {

// WS_CLIPCHILDREN keeps the parent's painting off the areas covered by its child controls, so the
// preview drawn in WM_PAINT never paints over the option controls.
constexpr DWORD kNesterStyle = WS_POPUPWINDOW | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_CLIPCHILDREN;
// WS_EX_COMPOSITED makes the system paint the window and its children bottom to top with double
// buffering, which keeps resizing from flickering.
constexpr DWORD kNesterExStyle = WS_EX_COMPOSITED;

// One shared copy of the layout sizes, first at 100 percent; UpdateNesterMetrics replaces it at
// the current scale and FitNesterLabels adjusts it in place, so every reader sees the latest
// values.
NesterSizes& Sizes() noexcept {
    static NesterSizes sizes = ScaleNesterMetrics(NesterMetrics{}, 100);
    return sizes;
}

// The fonts and the brush come from st.gdi, which holds them, so they go with the state when
// ResetState replaces it.
void CreateFonts(NesterState& st) noexcept {
    st.fontNormal = st.gdi.MessageFont(qkfw::kUiWeightBody);
    st.fontBold = st.gdi.MessageFont(qkfw::kUiWeightBold);
    st.fontSmall = st.gdi.MessageFont(qkfw::kWeightAsSystem, 85);
    st.background = st.gdi.Brush(qkfw::kUiBackground);
}

// Replaces the whole window state with defaults and clears the shared status line, so no later
// tick writes to the controls of a window that is gone.
void ResetState() noexcept {
    qne::Guarded([] { Nester() = NesterState{}; });
    NesterStatusLine() = ScanStatusLine{};
}

// 0x53 is the virtual-key code of S, and the high bit of GetKeyState means the key is down: only a
// Ctrl+Shift+S key-down in developer mode matches.
bool SaveJobKey(const MSG& msg) noexcept {
    return msg.message == WM_KEYDOWN && msg.wParam == 0x53 && (GetKeyState(VK_CONTROL) & 0x8000) &&
           (GetKeyState(VK_SHIFT) & 0x8000) && IsDevMode();
}

// Draws into a memory bitmap the size of the client, then copies only the preview rectangle to the
// screen, so the preview never shows half-painted.
void PaintPreview(HWND window) noexcept {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(window, &client);
    const NesterSizes& s = Sizes();
    const NesterState& st = Nester();
    const NesterFrame frame = FrameNesterWindow(s, st.optionsTop, st.contentBottom, client.right, client.bottom,
                                                st.scrollOffset, qkfw::FontLineHeight(st.fontNormal));
    // A 12-pixel margin on the left and top; the right edge leaves room for the options pane, e.g.
    // a client 900 wide with a 300-wide pane gives right = 588.
    const RECT preview{12, 12, client.right - s.paneWidth - 12, frame.previewBottom};
    // Clamped to 1 so CreateCompatibleBitmap never gets a zero size for a collapsed or minimised
    // client.
    const int w = client.right > 1 ? client.right : 1;
    const int h = client.bottom > 1 ? client.bottom : 1;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = mem ? CreateCompatibleBitmap(dc, w, h) : nullptr;
    // When the memory DC or bitmap cannot be made, nothing is drawn, but EndPaint still runs and
    // validates the region.
    if (mem && bitmap) {
        HGDIOBJ old = SelectObject(mem, bitmap);
        const RECT all{0, 0, w, h};
        FillRect(mem, &all, Nester().background ? Nester().background : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        // A window too narrow or too short for a preview paints nothing there.
        if (preview.right > preview.left && preview.bottom > preview.top) {
            PaintNesterPreview(mem, preview);
            BitBlt(dc, preview.left, preview.top, preview.right - preview.left, preview.bottom - preview.top, mem,
                   preview.left, preview.top, SRCCOPY);
        }
        // The old bitmap is put back first, because a bitmap still selected into a DC cannot be
        // deleted.
        SelectObject(mem, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (mem) DeleteDC(mem);
    EndPaint(window, &ps);
}

// During a run, closing is deferred: closePending is set and a stop is asked for, so the settings
// are neither read nor saved here. When idle, the controls are read and saved before the window is
// destroyed.
void OnClose(HWND window) {
    NesterState& st = Nester();
    if (st.running) {
        // The window closes when the run has stopped.
        st.closePending = true;
        NesterStop();
        return;
    }
    ReadAndSaveNesterSettings(window);
    CloseNesterWindow(window);
}

void OnCommand(HWND window, int id, int code) {
    NesterState& st = Nester();
    // Option control notifications are handled first; the switch below only sees the window's own
    // buttons.
    if (HandleNesterNotification(window, id, code)) return;
    switch (id) {
    case kCmdClose: SendMessageW(window, WM_CLOSE, 0, 0); break;
    case kCmdPreview: NesterRunPreview(window); break;
    case kCmdApply: NesterApply(window); break;
    case kCmdStop: NesterStop(); break;
    case kCmdSaveJob:
        // The command is ignored outside developer mode even if it arrives.
        if (IsDevMode()) NesterSaveJob(window);
        break;
    // Toggles between the nested result and the parts where they stand. The button's caption names
    // the view it would switch to, and the window is invalidated without erasing, so only the
    // preview repaints.
    case kCmdShowOriginal: {
        st.showOriginal = !st.showOriginal;
        if (HWND b = NesterControl(kCmdShowOriginal)) {
            SetWindowTextW(b, TranslateText(st.showOriginal ? L"Show nested" : L"Show original"));
            InvalidateRect(b, nullptr, TRUE);
        }
        InvalidateRect(window, nullptr, FALSE);
        break;
    }
    case kCmdMainTab: ShowOptionsPage(0); break;
    case kCmdLayoutTab: ShowOptionsPage(1); break;
    default: break;
    }
}

LRESULT HandleMessage(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    NesterState& st = Nester();
    switch (msg) {
    // Clearing loopAlive ends the modal loop in RunNesterWindow. The timer and hot key go with the
    // window, and the status line is cleared so it no longer points at the destroyed status
    // control.
    case WM_DESTROY:
        st.loopAlive = false;
        KillTimer(window, kNesterTimerId);
        if (st.hotkeyRegistered && UnregisterHotKey(window, kNesterHotkey)) st.hotkeyRegistered = false;
        NesterStatusLine() = ScanStatusLine{};
        return 0;
    case WM_SIZE:
        // WM_SIZE also arrives inside CreateWindowExW, before st.window is set and before any
        // control exists; the check skips layout until then.
        if (st.window == window) LayoutNesterWindow(window);
        return 0;
    case WM_PAINT: PaintPreview(window); return 0;
    case WM_ERASEBKGND: return qkfw::EraseWithBrush(window, reinterpret_cast<HDC>(wp), st.background);
    case WM_CLOSE: OnClose(window); return 0;
    // Converts the smallest client the layout allows into an outer window size, so dragging the
    // frame cannot shrink the window below it.
    case WM_GETMINMAXINFO: {
        const NesterClientSize smallest = NesterSmallestClientNow();
        const SIZE outer = qkfw::OuterSizeOf(window, smallest.width, smallest.height);
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        info->ptMinTrackSize = {outer.cx, outer.cy};
        return 0;
    }
    // Returning 1 tells the system the owner-drawn button was drawn.
    case WM_DRAWITEM: qkfw::DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp)); return 1;
    case WM_COMMAND: OnCommand(window, LOWORD(wp), HIWORD(wp)); return 0;
    case WM_TIMER:
        // Ticks are ignored once no run is going.
        if (wp == kNesterTimerId && st.running) NesterProgressTick();
        return 0;
    case WM_VSCROLL: NesterScrollMessage(window, LOWORD(wp)); return 0;
    case WM_MOUSEWHEEL: NesterWheel(window, GET_WHEEL_DELTA_WPARAM(wp)); return 0;
    // Statics draw transparently on the window's brush; section headers take the accent colour,
    // the hint the note colour, and all others the text colour.
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wp);
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, id == qkfw::kSectionHeaderId ? qkfw::kUiAccent : id == kNesterHintId ? qkfw::kUiNote : qkfw::kUiText);
        return reinterpret_cast<LRESULT>(st.background ? st.background : GetStockObject(WHITE_BRUSH));
    }
    // Stores the size in unscaled units, e.g. a 1200-wide client at 150 percent gives winW = 800,
    // while the position stays in screen pixels. A minimised or maximised window keeps the last
    // normal size, and a scale of 0 counts as 100.
    case WM_EXITSIZEMOVE:
        if (!IsIconic(window) && !IsZoomed(window)) {
            RECT client{}, outer{};
            GetClientRect(window, &client);
            GetWindowRect(window, &outer);
            const int scale = qkfw::UiScalePercent > 0 ? qkfw::UiScalePercent : 100;
            st.settings.winW = client.right * 100 / scale;
            st.settings.winH = client.bottom * 100 / scale;
            st.settings.winX = outer.left;
            st.settings.winY = outer.top;
        }
        return 0;
    case WM_HOTKEY:
        // The hot key saves a job only when no run is going and developer mode is on.
        if (static_cast<int>(wp) == kNesterHotkey && !st.running && IsDevMode()) NesterSaveJob(window);
        return 0;
    default: return DefWindowProcW(window, msg, wp, lp);
    }
}

// The widest client the window can have on the screen it opens on (the
// saved place's, else the owner's), a scroll bar beside it.
int WidestClientOnScreen(HWND window, HWND owner, int savedX, int savedY) noexcept {
    // A saved place counts only when both coordinates are set; otherwise the monitor comes from
    // the owner, or from this window when there is no owner.
    const bool saved = savedX != qkfw::kNoSavedPosition && savedY != qkfw::kNoSavedPosition;
    HMONITOR monitor = saved ? MonitorFromPoint(POINT{savedX, savedY}, MONITOR_DEFAULTTONEAREST)
                             : MonitorFromWindow(owner ? owner : window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // Returns 0 when the monitor's work area cannot be read.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return 0;
    // The outer width of a zero-wide client is the frame alone. For example, a 1920-wide work
    // area, a 16-pixel frame and a 17-pixel scroll bar give 1887.
    const int frame = qkfw::OuterSizeOf(window, 0, 0).cx;
    return std::max(0, static_cast<int>(info.rcWork.right - info.rcWork.left) - frame - GetSystemMetrics(SM_CXVSCROLL));
}

// The developer's save key, taken before the dialog keys see it.
bool TakeSaveJobKey(HWND window, const MSG& msg) {
    // A Ctrl+Shift+S that matches is always consumed, even during a run, so the dialog keys never
    // see it; the job is saved only when idle.
    if (!SaveJobKey(msg)) return false;
    if (!Nester().running) NesterSaveJob(window);
    return true;
}

}  // namespace

const NesterSizes& NesterScaled() noexcept { return Sizes(); }

void UpdateNesterMetrics() noexcept {
    // The scale is recomputed before the sizes are rebuilt from the default metrics at it.
    qkfw::ComputeUiScale();
    Sizes() = ScaleNesterMetrics(NesterMetrics{}, qkfw::UiScalePercent);
}

void FitNesterLabels(const NesterWidest& widest, int widestClient) noexcept {
    FitNesterSizes(Sizes(), widest, widestClient);
}

NesterClientSize NesterSmallestClientNow() noexcept {
    const NesterState& st = Nester();
    return NesterSmallestClient(Sizes(), st.optionsTop, st.contentBottom, GetSystemMetrics(SM_CXVSCROLL),
                                qkfw::FontLineHeight(st.fontNormal));
}

// The owner is enabled and activated before the window is destroyed, so activation does not go to
// some other program.
void CloseNesterWindow(HWND window) { Nester().owner.Close(window); }

int RunNesterWindow(const NestHostApi& api, IDispatch* app, HWND owner) {
    NesterState& st = Nester();
    // One window per process: asked again while it is open (the tools
    // panel, the nesting bar, a pump inside a run), the open one comes to
    // the front and its state stays as it is.
    // Closing, it is no window: its loop ends after this message.
    if (st.window) return qkfw::BringToFront(st.window) ? 1 : 0;
    if (!qkfw::RegisterWindowClass(kNesterWindowClass, qkfw::GuardedWindowProc<HandleMessage>, qkfw::kNestingIconId))
        return 0;
    // A missing or dead owner falls back to the thread's active window.
    if (!owner || !IsWindow(owner)) owner = GetActiveWindow();

    // Order matters: the state is cleared and the table, app, settings, fonts and sizes are set
    // before CreateWindowExW, because the window's messages and its starting width already read
    // them.
    ResetState();
    ResetPreviewCache();
    st.api = api;
    st.app = app;
    LoadNesterSettings(st.settings);
    CreateFonts(st);
    UpdateNesterMetrics();
    const NesterSizes& s = Sizes();

    // The starting height is only for creation; FitWindowToMonitor below sets the final size and
    // place.
    HWND window = CreateWindowExW(kNesterExStyle, kNesterWindowClass, TranslateText(L"QK Tools - Nesting"), kNesterStyle,
                                  CW_USEDEFAULT, CW_USEDEFAULT, s.windowWidth, px(640), owner, nullptr,
                                  qkfw::GetOwnModuleHandle(), nullptr);
    // A failed creation leaves no half-filled state behind.
    if (!window) {
        ResetState();
        return 0;
    }
    // From here on, WM_SIZE lays the window out.
    st.window = window;
    // Labels are fitted against the widest client the chosen monitor allows.
    BuildNesterControls(window, WidestClientOnScreen(window, owner, st.settings.winX, st.settings.winY));
    ShowNesterSettings(st.settings);
    UpdateNesterEnables();
    NesterStatusLine() = ScanStatusLine{window, st.statusLine, GetTickCount()};

    // The opening size comes from the saved size, bounded by the content and by the smallest
    // client allowed.
    const NesterClientSize client = OpeningClientSize(NesterScaled(), st.settings.winW, st.settings.winH, st.contentBottom,
                                                      NesterSmallestClientNow());
    qkfw::FitWindowToMonitor(window, owner, client.height, client.width, st.settings.winX, st.settings.winY);

    ShowOptionsPage(0);
    LayoutNesterWindow(window);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    // The owner is disabled only once the window is shown, which makes the window modal over it.
    st.owner.Disable(owner);
    // The hot key is registered only in developer mode; the flag records whether registration
    // succeeded, so it is released only when it was taken.
    if (IsDevMode()) st.hotkeyRegistered = RegisterHotKey(window, kNesterHotkey, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, 0x53) != 0;

    st.loopAlive = true;
    qkfw::ModalLoop loop;
    // Runs until WM_DESTROY clears loopAlive; each message first passes TakeSaveJobKey.
    loop.Run(window, st.loopAlive, TakeSaveJobKey);

    // A quit or a failed GetMessage leaves the window up: close it as the
    // user would have (owner back first), before its fonts go.
    if (IsWindow(window)) CloseNesterWindow(window);
    if (st.hotkeyRegistered) UnregisterHotKey(window, kNesterHotkey);
    st.owner.GiveBack();
    // The state and preview cache are cleared again, so the next opening starts clean.
    ResetState();
    ResetPreviewCache();
    return 1;
}

NestHostApi ToolNestHostApi() {
    // Fills all 44 slots; the last eight take functions without the QKH_ prefix.
    NestHostApi a{};
    a.SetSheet = QKH_SetSheet;
    a.SetUsePage = QKH_SetUsePage;
    a.SheetUsedW = QKH_SheetUsedW;
    a.SheetUsedH = QKH_SheetUsedH;
    a.SetClearance = QKH_SetClearance;
    a.SetModes = QKH_SetModes;
    a.SetDivideSource = QKH_SetDivideSource;
    a.SetSearch = QKH_SetSearch;
    a.SetEngine = QKH_SetEngine;
    a.SetFlags = QKH_SetFlags;
    a.SetLayout = QKH_SetLayout;
    a.RunNest = QKH_RunNest;
    a.ApplyToDocument = QKH_ApplyToDocument;
    a.Cancel = QKH_Cancel;
    a.Progress = QKH_Progress;
    a.PlacementCount = QKH_PlacementCount;
    a.GetPlacement = QKH_GetPlacement;
    a.PartCount = QKH_PartCount;
    a.RingCount = QKH_RingCount;
    a.RingPointCount = QKH_RingPointCount;
    a.GetRing = QKH_GetRing;
    a.SheetCount = QKH_SheetCount;
    a.EffectiveSheetCount = QKH_EffectiveSheetCount;
    a.SheetBase = QKH_SheetBase;
    a.HasContainer = QKH_HasContainer;
    a.ContainerRingCount = QKH_ContainerRingCount;
    a.ContainerRingPointCount = QKH_ContainerRingPointCount;
    a.GetContainerRing = QKH_GetContainerRing;
    a.Unplaced = QKH_Unplaced;
    a.SheetsSkipped = QKH_SheetsSkipped;
    a.LastNestMs = QKH_LastNestMs;
    a.GetReport = QKH_GetReport;
    a.DumpParts = QKH_DumpParts;
    a.LastDumpPath = QKH_LastDumpPath;
    a.WasCancelled = QKH_WasCancelled;
    a.Oversized = QKH_Oversized;
    a.PartDisplayRingCount = PartDisplayRingCount;
    a.PartDisplayRingPointCount = PartDisplayRingPointCount;
    a.GetPartDisplayRing = GetPartDisplayRing;
    a.PartDisplayRingClosed = PartDisplayRingClosed;
    a.SetAutoCombine = SetAutoCombine;
    a.ScanSerial = ScanSerial;
    a.ShapesLeftChanged = ShapesLeftChanged;
    a.UnitLeftSwitched = UnitLeftSwitched;
    return a;
}

}  // namespace qknest

extern "C" int QKH_ShowNesterWindow(IDispatch* app) {
    // The ComApartment is made before the null check, so it is balanced on the early return too.
    return qne::Guarded(0, [&] {
        // Balanced on every way out, also when COM was up already (S_FALSE).
        qkfw::ComApartment com;
        if (!app) return 0;
        // An open window keeps its language; only the opening re-reads it.
        if (!qknest::Nester().window) qkfw::SyncLanguageFromHost(app);
        const qknest::NestHostApi api = qknest::ToolNestHostApi();
        return qknest::RunNesterWindow(api, app, qkfw::GetAppWindowHandle(app));
    });
}
