// The About window: product name, tagline and version, and the one place
// where the user picks the interface language of every tool. Modal over the
// drawing program's main window; a new language is saved, published and
// the window rebuilt in it at once.
#include "host/shell/shell_exports.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/com_apartment.h"
#include "host/framework/win/host_window.h"
#include "host/framework/win/language.h"
#include "host/framework/win/ui_kit.h"
#include "host/shell/win/shell_windows.h"

namespace qkshell {

namespace {

using qkfw::px;
using qkfw::TranslateText;

constexpr const wchar_t* kHostVersionText = L"1.0.0";

constexpr int kCloseId = IDOK;  // also Enter through the dialog keys
// Every wrapped label (tagline, version, hint) carries this id, so WM_CTLCOLORSTATIC gives them
// the note colour; because several controls share it, it cannot be used to look up one control.
constexpr int kNoteId = 210;
constexpr int kLanguageComboId = 300;
// Posted rather than sent after a language change, so the controls are torn down only after the
// combo's own CBN_SELCHANGE handling has returned.
constexpr UINT kRebuildMessage = WM_APP + 1;

// What a caller hands to RunAboutWindow: the version text shown after "Version", and a callback
// run once a newly picked language has been saved.
struct AboutRequest {
    std::wstring versionText;
    void (*languageChanged)() = nullptr;
};

// One state for the whole process. RunAboutWindow resets it to defaults before making the window,
// after a failed creation and after the modal loop ends. loopAlive is the flag the loop is given,
// and WM_DESTROY clears it.
struct AboutWindowState {
    HWND window = nullptr;
    qkfw::ModalOwner owner;
    bool loopAlive = false;
    qkfw::GdiHolder gdi;  // the fonts, the brush and the icon
    HFONT fontNormal = nullptr;
    HFONT fontBold = nullptr;
    HFONT fontTitle = nullptr;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    AboutRequest request;
};

AboutWindowState& About() {
    static AboutWindowState state;
    return state;
}

// The Application of the open About window, for publishing a new language.
IDispatch* keptApplication = nullptr;

// Queries the kept Application for its IDispatch again and stores the language in the host through
// it. Does nothing while keptApplication is null.
void OnAboutLanguageChanged() noexcept {
    if (!keptApplication) return;
    qkfw::DispatchRef app = qkfw::QueryDispatch(keptApplication);
    if (app) qkfw::StoreLanguageInHost(app.get());
}

// Lays the controls out top to bottom, each row's y taken from the height the previous wrapped
// label returned, so a longer translation pushes the later rows down. The window is then sized to
// fit. At scale 1: textX = 16+64+16 = 96 and textW = 520-16-96 = 408.
void BuildAboutControls(HWND window) {
    const AboutWindowState& s = About();
    const int w = px(520);
    const int m = px(16);
    const int column = px(138);
    const int textX = m + px(64) + m;
    const int textW = w - m - textX;

    qkfw::CreateLabel(window, L"QK Tools", textX, m, textW, s.fontTitle, 0);
    const int taglineY = m + qkfw::FontLineHeight(s.fontTitle) + px(2);
    const int taglineH = qkfw::CreateWrappedLabel(window, TranslateText(L"Nesting and vector tools for CorelDRAW"),
                                                  textX, taglineY, textW, s.fontNormal, kNoteId);
    std::wstring version = std::wstring(TranslateText(L"Version")) + L" " + s.request.versionText;
    if (qkfw::CurrentLanguageIndex == qkfw::kLanguageArabic) version = qkfw::ApplyRightToLeftMarks(version.c_str());
    const int versionY = taglineY + taglineH + px(2);
    const int versionH = qkfw::CreateWrappedLabel(window, version.c_str(), textX, versionY, textW, s.fontNormal, kNoteId);

    // The header starts 14 px below whichever ends lower: the 64 px icon drawn at 16, or the
    // version text. At scale 1, with the version text ending at 95, headerY = 14 + max(80, 95) =
    // 109.
    const int headerY = px(14) + std::max(m + px(64), versionY + versionH);
    const int rowY = qkfw::CreateSectionHeader(window, TranslateText(L"SETTINGS"), headerY, s.fontBold);
    qkfw::CreateLabel(window, TranslateText(L"Language"), m, rowY + px(3), column, s.fontNormal, 0);
    HWND combo = qkfw::CreateChild(window, L"COMBOBOX", L"", WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                                   m + column, rowY, px(220), px(300), kLanguageComboId, s.fontNormal);
    // Stays 0 when the combo could not be made; the hint row then falls back to its 28 px minimum.
    int comboH = 0;
    if (combo) {
        for (const wchar_t* name : qkfw::LanguageNames)
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // The list index is used as the language index, so LanguageNames must be in the same order
        // as the language indices.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(qkfw::CurrentLanguageIndex), 0);
        RECT rc{};
        GetWindowRect(combo, &rc);
        comboH = rc.bottom - rc.top;
    }
    // The hint sits at least 28 px below the row's top, or the combo's height plus 4 when that is
    // taller.
    const int hintY = rowY + std::max(px(28), comboH + px(4));
    const int hintH = qkfw::CreateWrappedLabel(window, TranslateText(L"Windows already open change the next time they open."),
                                               m + column, hintY, w - 2 * m - column, s.fontNormal, kNoteId);
    const int closeY = hintY + hintH + px(14);
    qkfw::CreateOwnerButton(window, TranslateText(L"Close"), w - px(100) - m, closeY, px(100), px(24), kCloseId,
                            qkfw::kButtonPrimary, s.fontNormal);

    // The width is fixed at 520 scaled; the client height ends 14 px below the Close button.
    qkfw::SizeToClient(window, w, closeY + px(24) + px(14));
    // Set here as well as at creation, so a rebuild after a language change also retitles the
    // window.
    SetWindowTextW(window, TranslateText(L"About QK Tools"));
}

void CloseAboutWindow(HWND window) noexcept { About().owner.Close(window); }

// EnumChildWindows visits every descendant, hence the parent test.
BOOL CALLBACK DestroyChildProc(HWND child, LPARAM parent) noexcept {
    // Direct children only; theirs go with them.
    if (GetParent(child) == reinterpret_cast<HWND>(parent)) DestroyWindow(child);
    return TRUE;
}

void OnLanguagePicked(HWND window, HWND combo) noexcept {
    const LRESULT picked = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives CB_ERR (negative) with no selection; that and any index past the language
    // table are ignored, as is a pick of the current language.
    if (picked < 0 || picked >= qkfw::kLanguageCount) return;
    const int index = static_cast<int>(picked);
    if (index == qkfw::CurrentLanguageIndex) return;
    std::wstring blocker;
    if (!qkfw::SaveLanguageChoice(index, &blocker)) {
        // The language stays as it was; so does what the list shows.
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(qkfw::CurrentLanguageIndex), 0);
        qne::Guarded([&] {
            const std::wstring text = qkfw::FormatTranslated(
                1024, L"The language could not be saved, so it stays as it was. QK Tools cannot write this file:\n%ls",
                blocker.c_str());
            qkfw::ShowMessage(window, text.c_str(), L"QK Tools", MB_ICONWARNING);
        });
        return;
    }
    // The callback runs before the rebuild is posted, so the host learns the new language even if
    // the rebuild never runs.
    if (About().request.languageChanged) About().request.languageChanged();
    // Rebuilt once the combo's notification has returned.
    PostMessageW(window, kRebuildMessage, 0, 0);
}

// Redraw is switched off while the children are destroyed and recreated, so no half-built state is
// painted; afterwards one redraw covers the frame and every child.
void Rebuild(HWND window) {
    SendMessageW(window, WM_SETREDRAW, FALSE, 0);
    EnumChildWindows(window, DestroyChildProc, reinterpret_cast<LPARAM>(window));
    BuildAboutControls(window);
    SendMessageW(window, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

LRESULT AboutWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    AboutWindowState& s = About();
    switch (msg) {
        case WM_COMMAND:
            // IDOK (the Close button and Enter) and IDCANCEL both close through the ModalOwner,
            // never by destroying the window directly.
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                CloseAboutWindow(hwnd);
                return 0;
            }
            if (LOWORD(wp) == kLanguageComboId && HIWORD(wp) == CBN_SELCHANGE) {
                OnLanguagePicked(hwnd, reinterpret_cast<HWND>(lp));
                return 0;
            }
            break;
        case kRebuildMessage:
            Rebuild(hwnd);
            return 0;
        case WM_CLOSE:
            CloseAboutWindow(hwnd);
            return 0;
        case WM_DESTROY:
            // Clearing loopAlive is what lets loop.Run in RunAboutWindow return.
            s.loopAlive = false;
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // Drawn at the 16 px margin and 64 px size that BuildAboutControls reserves left of
            // the text column.
            if (dc && s.icon) DrawIconEx(dc, px(16), px(16), s.icon, px(64), px(64), 0, nullptr, DI_NORMAL);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return qkfw::EraseWithBrush(hwnd, reinterpret_cast<HDC>(wp), s.background);
        case WM_DRAWITEM:
            qkfw::DrawOwnerButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
            return 1;
        case WM_CTLCOLORSTATIC: {
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lp));
            // The section header gets the accent colour, labels with kNoteId the note colour, and
            // every other static the text colour, all on the window's background brush.
            return qkfw::ColourStatic(reinterpret_cast<HDC>(wp),
                                      id == qkfw::kSectionHeaderId ? qkfw::kUiAccent
                                      : id == kNoteId              ? qkfw::kUiNote
                                                                   : qkfw::kUiText,
                                      s.background);
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool AboutWindowOpen() noexcept { return About().loopAlive; }

// Returns 1 at once when the window is already open (it is brought forward), 0 when the class
// cannot be registered or the window cannot be made, and otherwise 1 after the modal loop has
// ended.
int RunAboutWindow(const AboutRequest& request, HWND owner) {
    AboutWindowState& s = About();
    if (s.loopAlive) {
        qkfw::BringToFront(s.window);
        return 1;
    }
    if (!qkfw::RegisterWindowClass(kAboutWindowClass, qkfw::GuardedWindowProc<AboutWindowProc>, qkfw::kToolsIconId))
        return 0;
    // With no usable owner the active window is taken; it may be null, and the window is then made
    // without an owner.
    if (!owner || !IsWindow(owner)) owner = GetActiveWindow();

    s = AboutWindowState{};
    s.request = request;
    s.background = s.gdi.Brush(qkfw::kUiBackground);
    // The scale is computed before this function's first px() call, so the icon, the fonts and the
    // window size all use it.
    qkfw::ComputeUiScale();
    // Its own copy at the size it is drawn: the image drawn for that size.
    s.icon = s.gdi.Icon(qkfw::kToolsIconId, px(64));
    s.fontNormal = s.gdi.MessageFont(qkfw::kUiWeightBody);
    s.fontBold = s.gdi.MessageFont(qkfw::kUiWeightBold);
    s.fontTitle = s.gdi.MessageFont(qkfw::kUiWeightBold, 200);

    constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;
    constexpr DWORD kStyle = WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPCHILDREN;
    HWND window = CreateWindowExW(kExStyle, kAboutWindowClass, TranslateText(L"About QK Tools"), kStyle, CW_USEDEFAULT,
                                  CW_USEDEFAULT, px(520), px(400), owner, nullptr, qkfw::GetOwnModuleHandle(), nullptr);
    if (!window) {
        // Reset so that loopAlive stays false and a later call starts fresh.
        s = AboutWindowState{};
        return 0;
    }
    s.window = window;
    BuildAboutControls(window);
    qkfw::PlaceOverOwner(window, owner);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    // The owner is disabled only once the window exists and is shown, so a failed creation never
    // leaves it disabled.
    s.owner.Disable(owner);

    s.loopAlive = true;
    qkfw::ModalLoop loop;
    loop.Run(window, s.loopAlive);
    // However the loop stopped: the window closed, the owner given back,
    // the state clean for the next opening.
    if (IsWindow(window)) CloseAboutWindow(window);
    s.owner.GiveBack();
    s = AboutWindowState{};
    return 1;
}

}  // namespace

}  // namespace qkshell

// Guarded gives 0 as its fallback result. The COM apartment lives for the whole call, and the
// language is synced from the host before the window is built, so the window opens in the host's
// current language.
extern "C" int QKH_ShowAboutWindow(IDispatch* app) {
    return qne::Guarded(0, [&] {
        qkfw::ComApartment com;
        qkfw::SyncLanguageFromHost(app);
        qkshell::AboutRequest request;
        request.versionText = qkshell::kHostVersionText;
        request.languageChanged = qkshell::OnAboutLanguageChanged;
        // Only the call that makes the window keeps (and later drops) the
        // Application; a call that brings the open one forward leaves it.
        const bool makesWindow = !qkshell::AboutWindowOpen();
        if (makesWindow) qkshell::keptApplication = app;
        const int r = qkshell::RunAboutWindow(request, qkfw::GetAppWindowHandle(app));
        if (makesWindow) qkshell::keptApplication = nullptr;
        return r;
    });
}
