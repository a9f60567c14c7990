// The shell's front door: QKH_Tool opens a tool by its command word after
// checking that it can work, QKH_Say shows a localised box, QKH_SyncLanguage
// re-reads the language, and the families without another home get their
// version functions.
#include "host/shell/shell_exports.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#include <optional>
#include <string>

#include "engine/portable/guarded.h"
#include "host/clinic/pch_exports.h"
#include "host/fill/fill_tool_exports.h"
#include "host/framework/translation.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/com_apartment.h"
#include "host/framework/win/language.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nesting_exports.h"
#include "host/shell/win/shell_windows.h"

namespace qkshell {

namespace {

using qkfw::TranslatableText;
using qkfw::TranslateText;

constexpr const wchar_t* kProductCaption = L"QK Tools";
constexpr std::size_t kUnknownWordCapacity = 256;
constexpr int kClassNameCapacity = 32;

using Opener = int (*)(IDispatch*);

struct ToolWord {
    const wchar_t* word;
    const wchar_t* title;  // English; translated when shown
    Opener open;
};

// The panels that need an open document; "nest" also needs a selection.
const ToolWord kPanelTools[] = {
    {L"fill", TranslatableText(L"Random Circles"), RCH_ShowWindow},
    {L"stones", TranslatableText(L"Rhinestones"), RSH_ShowWindow},
    {L"pathclinic", TranslatableText(L"Path Clinic"), PCH_ShowWindow},
};

constexpr const wchar_t* kNestingTitle = TranslatableText(L"Nesting");

HWND OwnerFor(IDispatch* app) noexcept { return app ? qkfw::GetAppWindowHandle(app) : GetActiveWindow(); }

// A box in the language the drawing program's session asks for: the
// language is chosen again first, inside a COM initialisation of its own.
int SayInCurrentLanguage(IDispatch* app, const wchar_t* text, const wchar_t* caption, UINT flags) noexcept {
    qkfw::ComApartment com;
    qkfw::SyncLanguageFromHost(app);
    const wchar_t* shownCaption =
        caption && *caption ? TranslateText(caption) : kProductCaption;
    return qkfw::ShowMessage(OwnerFor(app), TranslateText(text), shownCaption, flags);
}

BOOL CALLBACK HideTooltipsProc(HWND window, LPARAM) noexcept {
    wchar_t name[kClassNameCapacity] = {};
    if (IsWindowVisible(window) && GetClassNameW(window, name, kClassNameCapacity) > 0 &&
        std::wcscmp(name, L"tooltips_class32") == 0)
        ShowWindow(window, SW_HIDE);
    return TRUE;
}

// A tooltip left showing over the drawing program would stay above the
// window a tool opens.
void HideThreadTooltips() noexcept { EnumThreadWindows(GetCurrentThreadId(), HideTooltipsProc, 0); }

// How many shapes are selected; nothing when the program will not say.
std::optional<int> SelectedCount(IDispatch* app) noexcept {
    qkfw::DispatchRef range;
    if (!qkfw::TryGetPropertyObject(app, L"ActiveSelectionRange", range)) return std::nullopt;
    return range ? qkfw::TryGetCount(range.get()) : 0;
}

int OpenNester(IDispatch* app) {
    if (!RequireOpenDocument(app, kNestingTitle)) return QKH_TOOL_CHECK_FAILED;
    const std::optional<int> selected = SelectedCount(app);
    if (!selected || *selected <= 0) {
        SayInCurrentLanguage(app,
                             selected ? L"Select the shapes you want to nest, then run the tool again."
                                      : qkfw::TranslatableText(
                                            L"CorelDRAW would not say what is selected, so the nesting tool was not opened."),
                             kNestingTitle, selected ? MB_ICONINFORMATION : MB_ICONWARNING);
        return QKH_TOOL_CHECK_FAILED;
    }
    const int r = QKH_ShowNesterWindow(app);
    if (r == QKH_TOOL_OPENED) return r;
    SayInCurrentLanguage(app, L"The panel could not be opened.", kNestingTitle, MB_ICONWARNING);
    return QKH_TOOL_NOT_OPENED;
}

int OpenPanel(IDispatch* app, const ToolWord& tool) {
    if (!RequireOpenDocument(app, tool.title)) return QKH_TOOL_CHECK_FAILED;
    const int r = tool.open(app);
    if (r == QKH_TOOL_OPENED) return r;
    SayInCurrentLanguage(app, L"The panel could not be opened.", tool.title, MB_ICONWARNING);
    return QKH_TOOL_NOT_OPENED;
}

int Dispatch(IDispatch* app, const wchar_t* word) {
    if (std::wcscmp(word, L"nest") == 0) return OpenNester(app);
    for (const ToolWord& tool : kPanelTools)
        if (std::wcscmp(word, tool.word) == 0) return OpenPanel(app, tool);
    if (std::wcscmp(word, L"about") == 0) return QKH_ShowAboutWindow(app) != 0 ? 1 : 0;
    if (std::wcscmp(word, L"language") == 0) {
        QKH_SyncLanguage(app);
        return 1;
    }
    // In the language as it stands, under the product's own name.
    const std::wstring text =
        qkfw::FormatTranslated(kUnknownWordCapacity, L"This version of QK Tools has no tool called \"%ls\".", word);
    qkfw::ShowMessage(OwnerFor(app), text.c_str(), kProductCaption, MB_ICONINFORMATION);
    return QKH_TOOL_UNKNOWN_WORD;
}

}  // namespace

bool RequireOpenDocument(IDispatch* app, const wchar_t* title) noexcept {
    if (app) {
        qkfw::DispatchRef documents = qkfw::GetPropertyObject(app, L"Documents");
        int count = 0;
        if (documents && qkfw::GetPropertyLong(documents.get(), L"Count", count) && count > 0) return true;
    }
    SayInCurrentLanguage(app, L"Open a document first.", title, MB_ICONINFORMATION);
    return false;
}

}  // namespace qkshell

extern "C" {

int QKH_Tool(IDispatch* app, const wchar_t* word) {
    if (!app || !word) return QKH_TOOL_NOT_OPENED;
    return qne::Guarded(QKH_TOOL_NOT_OPENED, [&] {
        qkfw::ComApartment com;
        qkshell::HideThreadTooltips();
        return qkshell::Dispatch(app, word);
    });
}

int QKH_Say(IDispatch* app, const wchar_t* text, const wchar_t* caption, int type) {
    return qne::Guarded(0, [&] {
        return qkshell::SayInCurrentLanguage(app, text ? text : L"", caption, static_cast<UINT>(type));
    });
}

int QKH_SyncLanguage(IDispatch* app) {
    return qne::Guarded(qkfw::CurrentLanguageIndex, [&] {
        qkfw::ComApartment com;
        qkfw::SyncLanguageFromHost(app);
        return qkfw::CurrentLanguageIndex;
    });
}

int QKH_Version(void) { return 1; }
int RCH_Version(void) { return 1; }
int RSH_Version(void) { return 1; }
int PCH_Version(void) { return 1; }

}  // extern "C"
