/*
 * Registers window classes and remembers up to sixteen names so one unload callback can unregister
 * them all, and makes per-window fonts, brushes and icons that GdiHolder keeps in fixed slots and
 * deletes together. BringToFront and PlaceOverOwner move existing windows without resizing them. A
 * modal run pairs ModalOwner, which disables the owner and later re-enables it before the window
 * is destroyed, with ModalLoop, which pumps messages until the caller's flag clears. ModalLoop
 * holds back a WM_QUIT it meets and posts it again only when the loop object is destroyed.
 */
#include "host/framework/win/host_window.h"

#include <cwchar>
#include <type_traits>
#include <utility>

#include "host/framework/ui_metrics.h"
#include "host/framework/win/module_entry.h"
#include "host/framework/win/ui_kit.h"

namespace qkfw {

// ---- classes ----------------------------------------------------------------

namespace {

// The classes this library registered, unregistered when it unloads: the
// host's own windows, the hot-key sink and the tool panels.
constexpr int kMaxClasses = 16;
// The pointers are stored as given, not copied, so each name must stay valid until the unload
// callback runs.
const wchar_t* g_classes[kMaxClasses] = {};
int g_classCount = 0;

// The count is reset after the pass, so the table reads empty and a later registration starts
// filling it from the first slot again.
void UnregisterClasses() noexcept {
    for (int i = 0; i < g_classCount; ++i) UnregisterClassW(g_classes[i], GetOwnModuleHandle());
    g_classCount = 0;
}
// The flag only makes the callback registration run during static initialisation; nothing reads
// its value.
const bool kUnregistersOnUnload = AtLibraryUnload(&UnregisterClasses);

bool Remembered(const wchar_t* name) noexcept {
    // Comparing the pointers first is a shortcut; the string comparison still matches the same
    // name passed through two different pointers, so it is stored once.
    for (int i = 0; i < g_classCount; ++i)
        if (g_classes[i] == name || std::wcscmp(g_classes[i], name) == 0) return true;
    return false;
}

void Remember(const wchar_t* name) noexcept {
    // A full table drops the name here, but RegisterWindowClass refuses any new name once the
    // table is full, so every class it registers has a slot.
    if (!Remembered(name) && g_classCount < kMaxClasses) g_classes[g_classCount++] = name;
}

}  // namespace

bool RegisterWindowClass(const wchar_t* name, WNDPROC proc, int iconId) noexcept {
    if (!name || !proc) return false;
    // A class the table has no room for would outlive the library's code.
    if (g_classCount >= kMaxClasses && !Remembered(name)) return false;
    HMODULE own = GetOwnModuleHandle();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = own;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    if (iconId) {
        // A library built without the icon simply shows none.
        wc.hIcon = static_cast<HICON>(LoadImageW(own, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 32, 32, LR_SHARED));
        wc.hIconSm = static_cast<HICON>(LoadImageW(own, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 16, 16, LR_SHARED));
    }
    wc.lpszClassName = name;
    if (RegisterClassExW(&wc)) {
        Remember(name);
        return true;
    }
    // Registered before: by this library, which keeps it, or left in place
    // by an unload while one of its windows was still open.
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // Any registration failure ends here: the result is true only when a class of that name is
    // found for this module, and that name is not added to the table.
    return GetClassInfoExW(own, name, &existing) != 0;
}

// ---- what a window made for itself -------------------------------------------

namespace {

constexpr const wchar_t* kPanelFace = L"Segoe UI";

// A negative height asks for the character height; every other field stays zero, which is the
// system default.
LOGFONTW PanelFace(int height) noexcept {
    LOGFONTW font{};
    font.lfHeight = height;
    lstrcpynW(font.lfFaceName, kPanelFace, LF_FACESIZE);
    return font;
}

// The overloads are chosen by handle type, because icons need DestroyIcon and fonts and brushes
// need DeleteObject.
void DeleteHeld(HGDIOBJ object) noexcept { DeleteObject(object); }
void DeleteHeld(HICON icon) noexcept { DestroyIcon(icon); }

template <class Slots>
void FreeSlots(Slots& slots) noexcept {
    for (auto& handle : slots) {
        // Each slot is cleared after deletion, so a second Free, or the destructor after Free,
        // deletes nothing twice.
        if (handle) DeleteHeld(handle);
        handle = nullptr;
    }
}

}  // namespace

GdiHolder::GdiHolder(GdiHolder&& other) noexcept
    : objects_(std::exchange(other.objects_, {})), icons_(std::exchange(other.icons_, {})) {}

GdiHolder& GdiHolder::operator=(GdiHolder&& other) noexcept {
    if (this != &other) {
        // This holder's own handles are deleted before it takes the other's, so none of them
        // leaks.
        Free();
        objects_ = std::exchange(other.objects_, {});
        icons_ = std::exchange(other.icons_, {});
    }
    return *this;
}

template <class H>
H GdiHolder::Keep(H handle) noexcept {
    if (!handle) return nullptr;
    auto keepIn = [&](auto& slots) -> H {
        // The first empty slot takes the handle. For example, a seventh font or brush finds all
        // six object slots full and is deleted at once.
        for (auto& slot : slots)
            if (!slot) {
                slot = handle;
                return handle;
            }
        // More than a window makes: none of its own is lost for it.
        DeleteHeld(handle);
        return nullptr;
    };
    // Icons go to the two icon slots; fonts and brushes share the six object slots.
    if constexpr (std::is_same_v<H, HICON>) return keepIn(icons_);
    else return keepIn(objects_);
}

HFONT GdiHolder::MessageFont(LONG weight, int heightPercent) noexcept {
    LOGFONTW font{};
    if (!ReadMessageFont(font)) font = PanelFace(-12);
    if (weight != kWeightAsSystem) font.lfWeight = weight;
    // MulDiv rounds the scaled height; for example, -12 at 150 percent gives -18.
    font.lfHeight = MulDiv(font.lfHeight, heightPercent, 100);
    return Keep(CreateFontIndirectW(&font));
}

HFONT GdiHolder::PanelFont(int height, LONG weight, PanelFontFinish finish) noexcept {
    LOGFONTW font = PanelFace(height);
    font.lfWeight = weight;
    if (finish == PanelFontFinish::ClearType) {
        font.lfQuality = CLEARTYPE_QUALITY;
        font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    }
    return Keep(CreateFontIndirectW(&font));
}

HBRUSH GdiHolder::Brush(COLORREF colour) noexcept { return Keep(CreateSolidBrush(colour)); }

// Without LR_SHARED the icon is a private copy, so the DestroyIcon call in Free is correct for it.
HICON GdiHolder::Icon(int resourceId, int size) noexcept {
    return Keep(static_cast<HICON>(
        LoadImageW(GetOwnModuleHandle(), MAKEINTRESOURCEW(resourceId), IMAGE_ICON, size, size, 0)));
}

void GdiHolder::Free() noexcept {
    FreeSlots(objects_);
    FreeSlots(icons_);
}

// ---- showing and placing ----------------------------------------------------

bool BringToFront(HWND window, Raise how) noexcept {
    if (!window || !IsWindow(window)) return false;
    if (IsIconic(window)) ShowWindow(window, how == Raise::Activate ? SW_RESTORE : SW_SHOWNOACTIVATE);
    if (how == Raise::Activate) SetForegroundWindow(window);
    else SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

void PlaceOverOwner(HWND window, HWND owner) noexcept {
    RECT o{}, r{};
    if (!owner || !GetWindowRect(owner, &o) || !GetWindowRect(window, &r)) return;
    const UiPlacement p =
        CentreOver({o.left, o.top, o.right, o.bottom}, r.right - r.left, r.bottom - r.top);
    SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- the modal run ----------------------------------------------------------

void ModalOwner::Disable(HWND owner) noexcept {
    owner_ = owner;
    // The flag is reset, so an owner that someone else had already disabled is never enabled again
    // by GiveBack.
    disabled_ = false;
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabled_ = true;
    }
}

void ModalOwner::GiveBack() noexcept {
    if (!disabled_) return;
    disabled_ = false;
    // The owner may have been destroyed while the modal window was open.
    if (owner_ && IsWindow(owner_)) {
        EnableWindow(owner_, TRUE);
        SetActiveWindow(owner_);
    }
}

void ModalOwner::Close(HWND window) noexcept {
    GiveBack();
    if (window && IsWindow(window)) DestroyWindow(window);
}

void ModalLoop::Run(HWND window, const bool& alive, Filter takeFirst) noexcept {
    MSG msg{};
    // The flag is read by reference on every pass, so the window procedure ends the loop by
    // clearing it.
    while (alive) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The exit code is kept rather than obeyed, so the outer loop still receives a quit
            // after the caller has cleaned up.
            quit_ = msg.wParam;
            return;
        }
        // A return of -1 from GetMessageW means failure, and the loop ends without recording a
        // quit.
        if (got < 0) return;
        // Outside any window procedure's guard: nothing may leave the loop.
        if (takeFirst && qne::Guarded(true, [&] { return takeFirst(window, msg); })) continue;
        // Once the window is gone, messages are dispatched normally instead of going through
        // dialog keyboard handling.
        if (!IsWindow(window) || !IsDialogMessageW(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

ModalLoop::~ModalLoop() {
    if (quit_) PostQuitMessage(static_cast<int>(*quit_));
}

}  // namespace qkfw
