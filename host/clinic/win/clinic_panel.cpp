// The Path Clinic panel: a modeless tool window owned by the program's main
// window, living in the program's message loop, from which the checks run.
// It does no document work itself: every command goes through the panel's
// callbacks, each behind its fault guard, and the status line then shows the
// last message. Fixed pixel sizes and fonts, on the shared panel kit; the
// wide controls stretch with the window. UI thread only.
#include <algorithm>
#include <array>
#include <cwchar>
#include <vector>

#include "engine/portable/guarded.h"
#include "host/clinic/clinic_message.h"
#include "host/clinic/pch_exports.h"
#include "host/clinic/win/clinic_panel_commands.h"
#include "host/clinic/win/clinic_session.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/host_window.h"
#include "host/framework/win/panel_kit.h"
#include "host/framework/win/tool_panel_hook.h"
#include "host/framework/win/ui_kit.h"

namespace qkclinic {
namespace {

using qkfw::PanelControl;
using qkfw::PanelControlKind;
using qkfw::TranslatableText;

constexpr const wchar_t* kClassName = L"QKPathClinicPanel";
constexpr const wchar_t* kTitle = TranslatableText(L"Path Clinic");
constexpr const wchar_t* kRegistryKey = L"Software\\QK Tools\\Path Clinic";

// A popup with caption, system menu and sizing frame; the frame lets the user resize, and each
// resize arrives as WM_SIZE, which PlaceControls answers.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
constexpr int kLayoutWidth = 300;   // client pixels the table is laid out for
constexpr int kStatusTop = 333;
constexpr int kStatusHeight = 154;  // the longest outcome with all its notes, in every language
// The designed client height: 333 + 154 + 6 = 493 pixels. PlaceControls measures any extra height
// from it, and LayoutClinicPanel never opens the panel shorter than it.
constexpr int kLayoutHeight = kStatusTop + kStatusHeight + 6;
// WM_GETMINMAXINFO turns these client sizes into the minimum track size. The minimum width is
// below kLayoutWidth, so stretching controls can also shrink.
constexpr int kMinClientWidth = 260;
constexpr int kMinClientHeight = 320;
// For example, a check box at x 12 and 276 wide ends at 288 and stretches; a button at x 12 and
// 108 wide ends at 120 and keeps its width; the "mm" label ends at 322 and stretches.
constexpr int kStretchFrom = 285;   // a control whose right edge lies beyond stretches
// Passed to PanelBesideOwner with the panel's width when OpenClinicPanel places the window next to
// the owner.
constexpr int kBelowOwnerTop = 100;

// Control ids. The size, cleaner and shared-line ids have no control: their
// commands come as command messages from elsewhere and read their boxes as
// absent.
enum : int {
    // RunClinicButton dispatches on these ids when WM_COMMAND carries a notification code of 0.
    kOpen = 2001, kClosed = 2002, kDuplicates = 2003, kIdentical = 2004,
    kAreaUnder = 2005, kAreaOver = 2006, kLengthUnder = 2007, kLengthOver = 2008,
    kAreaSmallerBox = 2009, kAreaLargerBox = 2010, kLenShorterBox = 2011, kLenLongerBox = 2012,
    kMarkCrossings = 2013, kMarkSelfCross = 2014, kIdentify = 2015, kClearMarkers = 2016,
    kLookInGroups = 2017, kJoinTolBox = 2018, kStatus = 2019,
    kSelectionOnly = 2023, kUngroup = 2024,
    kScopeHeader = 2025, kSelectHeader = 2026, kIdentifyHeader = 2027,
    kDupObjects = 2031, kDupLines = 2032, kDupTolBox = 2033,
    kCleanerFind = 2034, kCleanerDelete = 2035, kCleanerCancel = 2036,
    kCommonTolBox = 2037, kCommonMinBox = 2038,
    kSharedFind = 2039, kSharedApply = 2040, kSharedCancel = 2041, kSharedNow = 2042,
};

// A header: its label, then an etched line under it.
constexpr PanelControl HeaderAt(int id, const wchar_t* text, int y) {
    // Every header spans the same 276 pixels from x 12 and is 18 pixels high; LayoutClinicPanel
    // gives it the header font.
    return {id, PanelControlKind::Header, text, 12, y, 276, 18};
}
// Starts 18 pixels below the header's top, right under its 18-pixel label. It has id 0, so
// GetDlgItem cannot find it and nothing reads it.
constexpr PanelControl LineUnder(int y) { return {0, PanelControlKind::Separator, nullptr, 12, y + 18, 276, 2}; }

// The order matters: LayoutClinicPanel pairs the i-th entry with the i-th window
// CreatePanelControls makes. Only the status line has its bottom follow the panel's.
constexpr PanelControl kControls[] = {
    HeaderAt(kScopeHeader, TranslatableText(L"SCOPE"), 12),
    LineUnder(12),
    {kSelectionOnly, PanelControlKind::Check, TranslatableText(L"Select from current selection only"), 12, 38, 276, 22},
    {kUngroup, PanelControlKind::Check, TranslatableText(L"Ungroup vectors when necessary"), 12, 61, 276, 22},
    {kLookInGroups, PanelControlKind::Check, TranslatableText(L"Look inside groups (without ungrouping)"), 12, 84, 276,
     22},
    {0, PanelControlKind::Label, TranslatableText(L"Join tolerance"), 12, 112, 100, 18},
    {kJoinTolBox, PanelControlKind::Edit, L"0.05", 116, 107, 70, 26},
    {0, PanelControlKind::Label, TranslatableText(L"mm   (0 = exact)"), 192, 112, 130, 18},
    HeaderAt(kSelectHeader, TranslatableText(L"SELECT SPECIFIC VECTORS"), 138),
    LineUnder(138),
    {kOpen, PanelControlKind::Button, TranslatableText(L"Open"), 12, 164, 108, 26},
    {kClosed, PanelControlKind::Button, TranslatableText(L"Closed"), 128, 164, 108, 26},
    {kDuplicates, PanelControlKind::Button, TranslatableText(L"Duplicates"), 12, 191, 108, 26},
    {kIdentical, PanelControlKind::Button, TranslatableText(L"Identical"), 128, 191, 108, 26},
    HeaderAt(kIdentifyHeader, TranslatableText(L"IDENTIFY PROBLEMS"), 222),
    LineUnder(222),
    {kMarkCrossings, PanelControlKind::Check, TranslatableText(L"Vector intersections   (red circles)"), 12, 248, 276,
     22, true},
    {kMarkSelfCross, PanelControlKind::Check, TranslatableText(L"Self-crossing vectors  (blue circles)"), 12, 272, 276,
     22, true},
    {kIdentify, PanelControlKind::Button, TranslatableText(L"Identify"), 12, 300, 108, 26},
    {kClearMarkers, PanelControlKind::Button, TranslatableText(L"Clear markers"), 128, 300, 108, 26},
    {kStatus, PanelControlKind::Label, TranslatableText(L"Ready."), 12, kStatusTop, 276, kStatusHeight},
};
// Sizes the array of made windows and the layout loop.
constexpr std::size_t kControlCount = std::size(kControls);

// The values kept in the registry. Some name controls the panel does not
// have: their checks are stored as 0 and their texts never.
struct Kept {
    const wchar_t* name;
    int id;
};
// DupObjects and DupLines have no control here, so SaveClinicSettings writes 0 for them and
// LoadClinicSettings skips them.
constexpr Kept kChecks[] = {
    {L"SelectionOnly", kSelectionOnly}, {L"Ungroup", kUngroup},     {L"LookInGroups", kLookInGroups},
    {L"MarkCrossings", kMarkCrossings}, {L"MarkSelfCross", kMarkSelfCross},
    {L"DupObjects", kDupObjects},       {L"DupLines", kDupLines},
};
// Of these, only JoinTol has a box in kControls; the others are neither read into nor written from
// the panel.
constexpr Kept kTexts[] = {
    {L"JoinTol", kJoinTolBox},          {L"DupTol", kDupTolBox},           {L"CommonTol", kCommonTolBox},
    {L"CommonMin", kCommonMinBox},      {L"AreaSmaller", kAreaSmallerBox}, {L"AreaLarger", kAreaLargerBox},
    {L"LenShorter", kLenShorterBox},    {L"LenLonger", kLenLongerBox},
};
constexpr DWORD kUnsetNumber = 0xFFFFFFFFu;  // a stored -1 counts as no value
constexpr int kTextCapacity = 64;            // a box text is kept to 63 characters
// 128 bytes hold the 64 UTF-16 characters of kTextCapacity, the terminator included.
constexpr DWORD kStoredTextBytes = 128;

// The status line shows a problem when the message's key says so.
constexpr wchar_t kProblemPrefix[] = L"Select some objects first";

// A control's designed rectangle, kept as edges so that PlaceControls can push the right edge by
// the extra width and, for the status line, the bottom by the extra height.
struct LayoutEntry {
    HWND window;
    int x, y, right, bottom;
    bool stretch;
    bool grow;  // the status line: its bottom follows the panel's, so a taller panel gives it more lines
};

// The one panel of the process. open is true from a successful OpenClinicPanel until WM_DESTROY,
// and the callbacks are copied in on each open.
struct ClinicPanelState {
    qkfw::PanelWindow win;
    ClinicPanelCallbacks callbacks;
    bool open = false;
    std::vector<LayoutEntry> layout;
};
ClinicPanelState Panel;

// Built on first use and shared by settings loading, saving and the stored panel size.
const qkfw::PanelRegistry& Registry() {
    static const qkfw::PanelRegistry registry(kRegistryKey);
    return registry;
}

// Lets the settings code skip registry values whose control this panel does not have.
bool Exists(HWND window, int id) { return GetDlgItem(window, id) != nullptr; }
bool Checked(HWND window, int id) { return qkfw::PanelControlChecked(window, id); }

bool IsHeaderId(int id) { return id == kScopeHeader || id == kSelectHeader || id == kIdentifyHeader; }

// ---- settings ---------------------------------------------------------------

void LoadClinicSettings(HWND window) {
    const qkfw::PanelRegistry& reg = Registry();
    for (const Kept& k : kChecks) {
        const std::optional<DWORD> v = reg.ReadNumber(k.name);
        // A stored check applies only when present, not the unset marker, and its control exists;
        // any non-zero value ticks it.
        if (v && *v != kUnsetNumber && Exists(window, k.id)) qkfw::SetPanelControlChecked(window, k.id, *v != 0);
    }
    for (const Kept& k : kTexts) {
        const std::optional<std::wstring> text = reg.ReadText(k.name, kStoredTextBytes);
        if (text && Exists(window, k.id)) SetDlgItemTextW(window, k.id, text->c_str());
    }
}

// Does nothing before LayoutClinicPanel has finished, so a panel that failed to build does not
// overwrite the stored settings. Runs after each command and on WM_DESTROY, and a fault inside is
// taken by the guard.
void SaveClinicSettings() noexcept {
    HWND window = Panel.win.window;
    if (!window || !Panel.win.built) return;
    qne::Guarded([&] {
        const qkfw::PanelRegistry& reg = Registry();
        RECT r{};
        // The size is stored only when both sides exceed 50 pixels.
        if (GetWindowRect(window, &r) && r.right - r.left > 50 && r.bottom - r.top > 50) {
            reg.WriteNumber(L"PanelW", static_cast<DWORD>(r.right - r.left));
            reg.WriteNumber(L"PanelH", static_cast<DWORD>(r.bottom - r.top));
        }
        // An absent or unticked box is stored as 0.
        for (const Kept& k : kChecks) reg.WriteNumber(k.name, Exists(window, k.id) && Checked(window, k.id) ? 1u : 0u);
        for (const Kept& k : kTexts) {
            if (!Exists(window, k.id)) continue;
            const std::wstring text = qkfw::PanelControlText(window, k.id, kTextCapacity);
            // An empty box writes nothing, so the value stored before stays.
            if (!text.empty()) reg.WriteText(k.name, text.c_str());
        }
    });
}

// ---- layout -----------------------------------------------------------------

void PlaceControls(HWND window, int clientWidth, int clientHeight) {
    // Negative when the client is narrower than 300. At a width of 260, widen is -40, and a check
    // box ending at 288 becomes 236 wide; the width never falls below 20.
    const int widen = clientWidth - kLayoutWidth;
    // Never negative, so the status line never gets shorter than designed. At a client height of
    // 600, deepen is 107 and the status line is 154 + 107 = 261 high.
    const int deepen = std::max(clientHeight - kLayoutHeight, 0);
    // Calls place(entry window, x, y, width, height) for every control that
    // still exists, while it answers true.
    const auto each = [&](auto&& place) {
        for (const LayoutEntry& e : Panel.layout) {
            if (!IsWindow(e.window)) continue;
            const int w = std::max(e.right + (e.stretch ? widen : 0) - e.x, 20);
            if (!place(e.window, e.x, e.y, w, e.bottom + (e.grow ? deepen : 0) - e.y)) return false;
        }
        return true;
    };
    constexpr UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE;
    // One batch for all controls, so they move together.
    HDWP batch = BeginDeferWindowPos(static_cast<int>(Panel.layout.size()));
    const bool batched = batch && each([&](HWND c, int x, int y, int w, int h) {
        // When DeferWindowPos fails it returns null and the batch is dropped. The lambda then
        // stops the walk, and the && skips EndDeferWindowPos.
        batch = DeferWindowPos(batch, c, nullptr, x, y, w, h, kFlags);
        return batch != nullptr;
    }) && EndDeferWindowPos(batch);
    // A batch that could not be made or went wrong: one by one.
    if (!batched)
        each([&](HWND c, int x, int y, int w, int h) {
            SetWindowPos(c, nullptr, x, y, w, h, kFlags);
            return true;
        });
    // The whole client area is redrawn and erased, since uncovered strips keep old pixels
    // otherwise.
    InvalidateRect(window, nullptr, TRUE);
}

// Builds the controls, reads the settings and sizes the window; false when a
// control cannot be made.
bool LayoutClinicPanel(HWND window, HINSTANCE module) {
    std::array<HWND, kControlCount> made{};
    // made is filled in kControls order; false leaves the panel unbuilt.
    if (!qkfw::CreatePanelControls(Panel.win, module, kControls, made.data())) return false;
    Panel.layout.clear();
    for (std::size_t i = 0; i < kControlCount; ++i) {
        const PanelControl& c = kControls[i];
        const int right = c.x + c.width;
        // Stretch comes from the right edge against kStretchFrom, and grow is given to the status
        // line alone.
        Panel.layout.push_back({made[i], c.x, c.y, right, c.y + c.height, right > kStretchFrom, c.id == kStatus});
        if (c.kind == PanelControlKind::Header) SendMessageW(made[i], WM_SETFONT, reinterpret_cast<WPARAM>(Panel.win.headerFont), FALSE);
        SetWindowPos(made[i], nullptr, c.x, c.y, c.width, c.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    // Settings are read only after the controls exist, since LoadClinicSettings checks for each
    // control.
    LoadClinicSettings(window);
    // From here WM_SIZE places controls and SaveClinicSettings writes.
    Panel.win.built = true;

    const SIZE laid = qkfw::PanelWindowSize(kLayoutWidth, kLayoutHeight);
    int width = static_cast<int>(laid.cx), height = static_cast<int>(laid.cy);
    const std::optional<DWORD> storedW = Registry().ReadNumber(L"PanelW");
    const std::optional<DWORD> storedH = Registry().ReadNumber(L"PanelH");
    // Compared as signed: a damaged -1 is no size.
    const int w = storedW ? static_cast<int>(*storedW) : 0;
    const int h = storedH ? static_cast<int>(*storedH) : 0;
    // A stored size counts only when both sides exceed 100 pixels. The width is capped at the
    // virtual screen, and the height is kept at least the laid-out height, then capped at the
    // virtual screen.
    if (w > 100 && h > 100) {
        width = std::min(w, GetSystemMetrics(SM_CXVIRTUALSCREEN));
        height = std::min(std::max(h, static_cast<int>(laid.cy)), GetSystemMetrics(SM_CYVIRTUALSCREEN));
    }
    // Being built now, the WM_SIZE this sends lays the controls out for the chosen size.
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

// ---- commands ---------------------------------------------------------------

void ShowStatus(const std::wstring& text, bool problem) {
    // StaticColour reads the flag when the status line asks for its colour as it repaints.
    Panel.win.problem = problem;
    SetDlgItemTextW(Panel.win.window, kStatus, text.c_str());
}

// A number box as the command reads it: the default when the box is absent,
// empty, not a number or refused by the rule.
double Field(HWND window, int id, qkfw::FieldRule rule, double fallback) {
    return qkfw::ReadPanelField(window, id, rule, fallback);
}

void RunClinicButton(HWND window, int id) {
    using qkfw::FieldRule;
    const ClinicPanelCallbacks& cb = Panel.callbacks;
    // The three scope boxes become the scan option bits passed to every command that scans.
    const int options = (Checked(window, kLookInGroups) ? PCH_SCAN_LOOK_INSIDE_GROUPS : 0) |
                        (Checked(window, kSelectionOnly) ? PCH_SCAN_SELECTION_ONLY : 0) |
                        (Checked(window, kUngroup) ? PCH_SCAN_UNGROUP_FIRST : 0);
    const double joinTol = Field(window, kJoinTolBox, FieldRule::NotNegative, 0.05);
    // A join tolerance of 0 means exact, which is passed to selectByClass as the flag 1.
    const int storedFlagOnly = joinTol <= 0.0 ? 1 : 0;
    // byArea and byLength pick the measure, and under picks below rather than above the given
    // value.
    const auto size = [&](int byArea, int under, double area, int byLength, double length) {
        if (cb.selectBySize) cb.selectBySize(byArea, under, area, byLength, length, options);
    };
    switch (id) {
    case kOpen:
    case kClosed:
        if (cb.selectByClass) cb.selectByClass(id == kOpen ? 0 : 1, storedFlagOnly, options, joinTol);
        break;
    case kDuplicates:
    case kIdentical:
        // Duplicates passes 1 and Identical 0, each with a fixed tolerance of 0.01.
        if (cb.selectDuplicates) cb.selectDuplicates(id == kDuplicates ? 1 : 0, options, 0.01);
        break;
    case kAreaUnder: size(1, 1, Field(window, kAreaSmallerBox, FieldRule::Positive, 100.0), 0, 0.0); break;
    case kAreaOver: size(1, 0, Field(window, kAreaLargerBox, FieldRule::Positive, 10000.0), 0, 0.0); break;
    case kLengthUnder: size(0, 1, 0.0, 1, Field(window, kLenShorterBox, FieldRule::Positive, 5.0)); break;
    case kLengthOver: size(0, 0, 0.0, 1, Field(window, kLenLongerBox, FieldRule::Positive, 1000.0)); break;
    case kIdentify: {
        const bool crossings = Checked(window, kMarkCrossings), selfCrossings = Checked(window, kMarkSelfCross);
        // Stops before saving settings and before asking for the last message, so the status line
        // shows only this hint.
        if (!crossings && !selfCrossings) {
            ShowStatus(qkfw::TranslateText(L"Tick at least one box under Identify Problems."), false);
            return;
        }
        if (cb.identify) cb.identify(crossings ? 1 : 0, selfCrossings ? 1 : 0, options, 0.01);
        break;
    }
    case kClearMarkers:
        if (cb.clearMarkers) cb.clearMarkers();
        break;
    // This id and those below have no control on this panel; the commands arrive as command
    // messages from elsewhere, and a number box that is absent reads as its default.
    case kCleanerFind:
        if (cb.cleanerFind)
            cb.cleanerFind(Checked(window, kDupObjects) ? 1 : 0, Checked(window, kDupLines) ? 1 : 0, options,
                           Field(window, kDupTolBox, FieldRule::NotNegative, 0.01));
        break;
    case kCleanerDelete:
        if (cb.cleanerDelete) cb.cleanerDelete();
        break;
    case kCleanerCancel:
        if (cb.cleanerCancel) cb.cleanerCancel();
        break;
    case kSharedFind:
        if (cb.sharedFind)
            cb.sharedFind(options, Field(window, kCommonTolBox, FieldRule::NotNegative, 0.01),
                          Field(window, kCommonMinBox, FieldRule::Positive, 0.5));
        break;
    case kSharedApply:
        if (cb.sharedApply) cb.sharedApply();
        break;
    case kSharedCancel:
        if (cb.sharedCancel) cb.sharedCancel();
        break;
    case kSharedNow:
        if (cb.sharedNow) cb.sharedNow(options);
        break;
    // An unknown id changes nothing: no save, no status.
    default:
        return;
    }
    SaveClinicSettings();
    if (cb.message) {
        const wchar_t* key = cb.rawMessage ? cb.rawMessage() : nullptr;
        // Compares the key's first 25 characters, the prefix without its terminator, with
        // kProblemPrefix. The key is the untranslated message, so this works in every language.
        const bool problem = key && std::wcsncmp(key, kProblemPrefix, std::size(kProblemPrefix) - 1) == 0;
        ShowStatus(cb.message(), problem);
    }
}

// ---- painting ---------------------------------------------------------------

void PaintClinicButton(const DRAWITEMSTRUCT* item) {
    COLORREF fill = qkfw::kClinicPlain, text = qkfw::kClinicText;
    switch (item->CtlID) {
    // The four selection buttons share one filled look; Identify has its own, and every other
    // owner-drawn button is plain.
    case kOpen: case kClosed: case kDuplicates: case kIdentical: fill = qkfw::kClinicSelect; text = qkfw::kWhite; break;
    case kIdentify: fill = qkfw::kClinicIdentify; text = qkfw::kWhite; break;
    default: break;
    }
    qkfw::PaintButton(item, qkfw::PanelButtonLook(fill, text, Panel.win.bodyFont));
}

COLORREF StaticColour(int id) {
    // The status line turns to the problem colour while the last message was a problem; headers
    // and other labels have fixed colours.
    if (id == kStatus) return Panel.win.problem ? qkfw::kClinicProblem : qkfw::kClinicText;
    return IsHeaderId(id) ? qkfw::kClinicHeader : qkfw::kClinicQuiet;
}

void Destroyed(HWND window) {
    // Children still exist when the parent gets WM_DESTROY, so the boxes can still be read here.
    SaveClinicSettings();
    qkfw::ForgetToolPanel(window);
    Panel.open = false;
    Panel.layout.clear();
    // OpenClinicPanel relies on this when the layout fails after the window exists.
    qkfw::ReleasePanelLook(Panel.win);
    // Pairs with the hold in PCH_ShowWindow.
    ReleaseClinicPanelApplication();
}

LRESULT ClinicPanelMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETMINMAXINFO) {
        // Also asked before the window is known.
        if (auto* info = reinterpret_cast<MINMAXINFO*>(lParam)) {
            // The minimum client size, turned into a window size, becomes the smallest size the
            // user can drag to.
            const SIZE s = qkfw::PanelWindowSize(kMinClientWidth, kMinClientHeight);
            info->ptMinTrackSize = {s.cx, s.cy};
        }
        return 0;
    }
    // Messages sent while CreateWindowExW runs, before the handle is stored, get default handling.
    if (!Panel.win.window || window != Panel.win.window) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND:
    case WM_CTLCOLORBTN: {
        LRESULT result = 0;
        qkfw::HandlePanelFrameMessage(Panel.win, message, wParam, lParam, kMinClientWidth, kMinClientHeight, result);
        return result;
    }
    case WM_SIZE:
        // Ignored until the panel is built; LOWORD and HIWORD carry the new client width and
        // height.
        if (Panel.win.built) PlaceControls(window, LOWORD(lParam), HIWORD(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return qkfw::PanelStaticColour(Panel.win, wParam, StaticColour(GetDlgCtrlID(reinterpret_cast<HWND>(lParam))));
    case WM_DRAWITEM:
        if (const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) PaintClinicButton(item);
        return TRUE;
    case WM_COMMAND:
        // Code 0 is a button click or a menu command; edit and other notifications are ignored.
        if (HIWORD(wParam) == 0) RunClinicButton(window, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        // The WM_DESTROY this sends runs Destroyed.
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        Destroyed(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool OpenClinicPanel(HWND owner, const ClinicPanelCallbacks& callbacks) {
    // When the open panel cannot be brought to the front, a new one is made.
    if (Panel.open && qkfw::BringToFront(Panel.win.window)) return true;
    if (qkfw::RefuseWhileAnotherPanelIsOpen(owner)) return false;
    // Copied before anything can send a command.
    Panel.callbacks = callbacks;
    if (!qkfw::RegisterWindowClass(kClassName, qkfw::GuardedWindowProc<ClinicPanelMessage>)) return false;
    if (!qkfw::CreatePanelLook(Panel.win, -12, 400, 700, qkfw::kClinicBackground, qkfw::PanelFontFinish::Default))
        return false;
    HINSTANCE module = qkfw::GetOwnModuleHandle();
    // The 300 by 640 size is only a start; LayoutClinicPanel sets the real one.
    HWND window = CreateWindowExW(qkfw::kPanelExStyle, kClassName, qkfw::TranslateText(kTitle), kStyle,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 300, 640, owner, nullptr, module, nullptr);
    if (!window) {
        qkfw::ReleasePanelLook(Panel.win);
        return false;
    }
    // Stored before the layout, so the message procedure handles the panel's messages, including
    // WM_DESTROY on failure.
    Panel.win.window = window;
    Panel.win.problem = false;
    // Not built yet, so Destroyed saves nothing but still releases the look.
    if (!LayoutClinicPanel(window, module)) {
        DestroyWindow(window);  // its WM_DESTROY lets go of the look
        return false;
    }
    RECT ownerRect{};
    // Without an owner rectangle the window stays where the default position put it.
    if (owner && GetWindowRect(owner, &ownerRect)) {
        RECT r{};
        GetWindowRect(window, &r);
        int x = 0, y = 0;
        qkfw::PanelBesideOwner({ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom}, r.right - r.left,
                               kBelowOwnerTop, x, y);
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // Pairs with ForgetToolPanel in Destroyed.
    qkfw::RecordToolPanel(window, kTitle);
    Panel.open = true;
    return true;
}

}  // namespace
}  // namespace qkclinic

// The exported entry; a fault inside the guard returns 0, and so does a null application.
extern "C" int PCH_ShowWindow(IDispatch* app) {
    using namespace qkclinic;
    return qne::Guarded(0, [&]() -> int {
        if (!app) return 0;
        // The session's hold on the application is taken only when it has none yet.
        HoldClinicPanelApplication(app);
        if (!ClinicSession.application) HoldClinicApplication(app);
        HWND owner = qkfw::GetAppWindowHandle(app);
        const bool shown = OpenClinicPanel(owner, ClinicPanelCommands());
        // When no panel is open, the hold just taken is let go again.
        if (!Panel.open) ReleaseClinicPanelApplication();  // no panel to call with it
        return shown ? 1 : 0;
    });
}
