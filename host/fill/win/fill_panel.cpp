/*
 * Runs a fill tool's panel window. OpenFillPanel registers the class, creates the window with the
 * FillPanel as its creation parameter, builds the controls from the design's table, loads the
 * saved values and restores the place. FillPanelMessage then finds the panel through the window's
 * user data, paints it, and sends button clicks to the tool's callbacks or to the design's own
 * hooks. RefreshPanel rewrites the labels and status line from the callbacks, and StartPanelRun
 * and FinishPanelRun wrap a run. Settings are saved after each pick, each run and on destruction,
 * but only once the panel is built.
 */
#include "host/fill/win/fill_panel.h"

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/host_window.h"
#include "host/framework/win/tool_panel_hook.h"
#include "host/framework/win/ui_kit.h"

namespace qkfill {

using qkfw::PanelControlText;

namespace {

// The client width is used both for the created window and for the minimum track size; the minimum
// client height only limits resizing.
constexpr int kPanelClientWidth = 275;
constexpr int kPanelWindowHeight = 520;
constexpr int kPanelMinClientHeight = 120;

// Lays out the design's controls for its content height. It runs on each WM_SIZE once the panel is
// built, and twice while opening.
void Layout(FillPanel& panel) noexcept {
    qkfw::LayoutPanel(panel.win, panel.design->controls, panel.design->contentHeight);
}

// True only for a Header row of the table. An id the table lacks gives false, so that static keeps
// the plain text colour.
bool IsHeader(const FillPanelDesign& design, int id) {
    const qkfw::PanelControl* c = qkfw::FindPanelControl(design.controls, id);
    return c && c->kind == qkfw::PanelControlKind::Header;
}

// Runs on WM_DESTROY, while the controls still exist to be read. The fields and the place are
// saved first, then the one-panel record is dropped and open is cleared, so the next open builds a
// new window instead of bringing this one forward.
void Destroyed(FillPanel& panel, HWND window) noexcept {
    SaveFillPanelSettings(panel);
    qkfw::SavePanelPlace(window, panel.registry);
    qkfw::ForgetToolPanel(window);
    panel.open = false;
    qkfw::ReleasePanelLook(panel.win);
}

// The three pick ids are tested again besides pick, so a pick button whose callback is null still
// refreshes the panel and saves. For example, clearElementId with a null clearElement gives a null
// pick, yet the id matches.
void Command(FillPanel& panel, int id) {
    const FillPanelDesign& design = *panel.design;
    const ToolPanelCallbacks& cb = panel.callbacks;
    int (*pick)() = id == design.pickAreaId      ? cb.pickArea
                    : id == design.pickElementId ? cb.pickElement
                    : id == design.clearElementId ? cb.clearElement
                                                : nullptr;
    if (pick || id == design.pickAreaId || id == design.pickElementId || id == design.clearElementId) {
        if (pick) pick();
        RefreshPanel(panel);
        SaveFillPanelSettings(panel);
        return;
    }
    if (id == design.runId) {
        if (design.runCommand) design.runCommand(panel);
        return;
    }
    if (design.command) design.command(panel, id);
}

// One procedure for both panels: the panel it serves rides in the window's
// user data from WM_NCCREATE on.
LRESULT FillPanelMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lpCreateParams is the &panel that OpenFillPanel passes to CreateWindowExW; storing it lets
    // every later message reach that panel.
    if (message == WM_NCCREATE && lParam)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
    // Asked before the window is known, too.
    if (message == WM_GETMINMAXINFO) {
        // Handled before the user data is read, because this message can come before WM_NCCREATE
        // has stored the panel.
        qkfw::PanelMinimumTrackSize(reinterpret_cast<MINMAXINFO*>(lParam), kPanelClientWidth, kPanelMinClientHeight);
        return 0;
    }
    auto* panel = reinterpret_cast<FillPanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Until OpenFillPanel stores the window in panel.win.window after CreateWindowExW returns,
    // messages sent during creation fail this test and get default handling.
    if (!panel || panel->win.window != window) return DefWindowProcW(window, message, wParam, lParam);
    const FillPanelDesign& design = *panel->design;
    LRESULT result = 0;
    // The frame helper gets first pick; when it reports a message as handled, its result is
    // returned as is.
    if (qkfw::HandlePanelFrameMessage(panel->win, message, wParam, lParam, kPanelClientWidth, kPanelMinClientHeight,
                                      result))
        return result;
    switch (message) {
    case WM_SIZE:
        // A resize can arrive before the controls exist, so layout waits until built is set.
        if (panel->win.built) {
            Layout(*panel);
            qkfw::UpdatePanelScrollBar(window, panel->win.scroll);
        }
        return 0;
    case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        COLORREF colour = qkfw::kFillText;
        // The status line takes the problem colour only when ShowPanelStatus last set the flag;
        // header rows take the header colour; every other static keeps the plain one.
        if (id == design.statusId && panel->win.problem) colour = qkfw::kFillProblem;
        else if (IsHeader(design, id)) colour = qkfw::kFillHeader;
        return qkfw::PanelStaticColour(panel->win, wParam, colour);
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (!item) return TRUE;
        // The design's painter is asked first; true means the item is painted and nothing more is
        // drawn.
        if (design.paintItem && design.paintItem(*panel, item)) return TRUE;
        const int id = static_cast<int>(item->CtlID);
        COLORREF fill = qkfw::kFillPick, text = qkfw::kWhite;
        // The Circles button is light with header-coloured text, and Fill uses the run colour; any
        // other owner-drawn button gets the pick colour with white text.
        if (id == design.clearElementId) {
            fill = qkfw::kFillPickLight;
            text = qkfw::kFillHeader;
        } else if (id == design.runId) {
            fill = qkfw::kFillRun;
        }
        qkfw::PaintButton(item, qkfw::PanelButtonLook(fill, text, panel->win.bodyFont));
        return TRUE;
    }
    case WM_COMMAND:
        // A notification code of 0 is a click; other notifications, such as edit changes, are
        // ignored.
        if (HIWORD(wParam) == 0) Command(*panel, LOWORD(wParam));
        return 0;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        Destroyed(*panel, window);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

// The flag is set before the text, so the repaint of the status line reads the new colour through
// WM_CTLCOLORSTATIC.
void ShowPanelStatus(FillPanel& panel, const std::wstring& text, bool problem) noexcept {
    panel.win.problem = problem;
    SetDlgItemTextW(panel.win.window, panel.design->statusId, text.c_str());
}

// Does nothing before the window exists, and sets each label only when its callback is given. A
// null problem callback counts as no problem. Guarded keeps a throwing callback inside this
// noexcept function.
void RefreshPanel(FillPanel& panel) noexcept {
    qne::Guarded([&] {
        const ToolPanelCallbacks& cb = panel.callbacks;
        HWND w = panel.win.window;
        if (!w) return;
        if (cb.areaLabel) SetDlgItemTextW(w, panel.design->areaLabelId, cb.areaLabel().c_str());
        if (cb.elementLabel) SetDlgItemTextW(w, panel.design->elementLabelId, cb.elementLabel().c_str());
        if (cb.message) ShowPanelStatus(panel, cb.message(), cb.problem ? cb.problem() : false);
    });
}

// UpdateWindow paints "Working..." at once, because the run holds the UI thread and no paint
// message is handled until it returns.
void StartPanelRun(FillPanel& panel) noexcept {
    ShowPanelStatus(panel, qkfw::TranslateText(L"Working..."), false);
    UpdateWindow(panel.win.window);
}

// Saves the fields and refreshes the panel. If the tool reports a unit left, a warning box follows
// the status line.
void FinishPanelRun(FillPanel& panel) noexcept {
    SaveFillPanelSettings(panel);
    RefreshPanel(panel);
    const ToolPanelCallbacks& cb = panel.callbacks;
    if (cb.unitLeft && cb.unitLeft())
        qkfw::ShowMessage(panel.win.window, qkfw::TranslateText(kUnitLeftText), L"QK Tools", MB_ICONWARNING);
}

// Nothing is saved before the window exists or before its controls are built and loaded. So a
// window destroyed half-built never writes its defaults over the stored values.
void SaveFillPanelSettings(FillPanel& panel) noexcept {
    if (!panel.win.window || !panel.win.built) return;
    qkfw::SavePanelSettings(panel.win.window, panel.registry, panel.design->settings);
    if (panel.design->afterSave) panel.design->afterSave(panel);
}

// An open panel is brought forward and returns true; only when that fails does the one-panel rule
// get a say. The callbacks and scroll state are set before the window is made.
bool OpenFillPanel(FillPanel& panel, HWND owner, const ToolPanelCallbacks& callbacks) noexcept {
    return qne::Guarded(false, [&]() -> bool {
        const FillPanelDesign& design = *panel.design;
        if (panel.open && qkfw::BringToFront(panel.win.window)) return true;
        if (qkfw::RefuseWhileAnotherPanelIsOpen(owner)) return false;
        panel.callbacks = callbacks;
        panel.win.scroll = {};
        if (!qkfw::RegisterWindowClass(design.className, qkfw::GuardedWindowProc<FillPanelMessage>)) return false;
        if (!qkfw::CreatePanelLook(panel.win, -11, 400, 600, qkfw::kFillBackground, qkfw::PanelFontFinish::ClearType))
            return false;
        HINSTANCE module = qkfw::GetOwnModuleHandle();
        HWND window = CreateWindowExW(qkfw::kPanelExStyle, design.className, qkfw::TranslateText(design.title),
                                      qkfw::kPanelStyle | WS_VSCROLL, CW_USEDEFAULT, CW_USEDEFAULT,
                                      kPanelClientWidth, kPanelWindowHeight, owner, nullptr, module, &panel);
        // The look made just above is released here, because no window exists to release it on
        // WM_DESTROY.
        if (!window) {
            qkfw::ReleasePanelLook(panel.win);
            return false;
        }
        panel.win.window = window;
        // DestroyWindow runs Destroyed, which releases the look; saving is skipped there because
        // built is still false.
        if (!qkfw::CreatePanelControls(panel.win, module, design.controls)) {
            DestroyWindow(window);
            return false;
        }
        // built is set only after loading and afterLoad, so neither saves nor WM_SIZE layouts
        // happen on a half-filled panel.
        qkfw::LoadPanelSettings(window, panel.registry, design.settings);
        if (design.afterLoad) design.afterLoad(panel);
        panel.win.built = true;
        Layout(panel);
        if (callbacks.areaLabel) SetDlgItemTextW(window, design.areaLabelId, callbacks.areaLabel().c_str());
        if (callbacks.elementLabel) SetDlgItemTextW(window, design.elementLabelId, callbacks.elementLabel().c_str());
        qkfw::RestorePanelPlace(window, owner, panel.registry, kPanelClientWidth, design.contentHeight);
        // Laid out again because restoring the place can change the size; then the scroll bar is
        // fitted to it.
        Layout(panel);
        qkfw::UpdatePanelScrollBar(window, panel.win.scroll);
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        // Recorded under the English title, which the design notes is also the one-panel record's
        // title.
        qkfw::RecordToolPanel(window, design.title);
        panel.open = true;
        return true;
    });
}

// 1 when opened or brought forward; 0 when the Application is not kept, another panel refuses,
// creation fails, or an exception is thrown.
int ShowFillPanel(FillToolStatus& status, FillPanel& panel, const ToolPanelCallbacks& callbacks, IDispatch* app) noexcept {
    return qne::Guarded(0, [&]() -> int {
        if (!KeepApplication(status, app)) return 0;
        HWND owner = qkfw::GetAppWindowHandle(app);
        return OpenFillPanel(panel, owner, callbacks) ? 1 : 0;
    });
}

// Returns pick's own result when the Application is kept, and 0 otherwise or on an exception.
int KeepAndPick(FillToolStatus& status, IDispatch* app, int (*pick)()) noexcept {
    return qne::Guarded(0, [&]() -> int { return KeepApplication(status, app) ? pick() : 0; });
}

}  // namespace qkfill
