// What the tests of the tool panels share: a count of the keyboard messages
// that reach the program's own window while a panel is open, a script run
// while a call opens (or refuses) a modeless panel, which then stays in this
// thread's loop as it does in the program's, and the values a panel keeps in
// the registry as read back.
#pragma once

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <map>
#include <string>
#include <utility>

#include "standin/svg.h"
#include "standin/ui_driver/ui_driver.h"

namespace qktest {

// Counts the keyboard messages a window receives while the counter lives
// (one at a time).
class KeysSeenBy {
public:
    explicit KeysSeenBy(HWND window) : window_(window) {
        count_ = 0;
        before_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeysSeenBy::Proc)));
    }
    ~KeysSeenBy() {
        if (IsWindow(window_)) SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(before_));
    }
    KeysSeenBy(const KeysSeenBy&) = delete;
    KeysSeenBy& operator=(const KeysSeenBy&) = delete;
    int count() const { return count_; }

private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m >= WM_KEYFIRST && m <= WM_KEYLAST) ++count_;
        return CallWindowProcW(before_, w, m, wp, lp);
    }
    HWND window_;
    static inline int count_ = 0;
    static inline WNDPROC before_ = nullptr;
};

// Runs script while call() runs and then until the script ends; returns
// what call returned.
template <class Call>
int DriveWhile(qkui::UiScript script, Call call) {
    qkui::UiDriver driver(std::move(script));
    EXPECT_TRUE(driver.Start());
    const int result = call();
    EXPECT_TRUE(driver.Finish()) << standin::ToUtf8(driver.Failure());
    return result;
}

// Every value under a key of the current user's: name -> type and, for a
// text, the text (a number as its decimal digits).
inline std::map<std::wstring, std::pair<DWORD, std::wstring>> StoredValues(const wchar_t* keyPath) {
    std::map<std::wstring, std::pair<DWORD, std::wstring>> out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
        wchar_t name[128];
        DWORD nameLen = 128, type = 0;
        BYTE data[1024] = {};
        DWORD size = sizeof data - 2;
        if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        std::wstring value = type == REG_DWORD ? std::to_wstring(*reinterpret_cast<DWORD*>(data))
                                               : std::wstring(reinterpret_cast<wchar_t*>(data));
        out[name] = {type, value};
    }
    RegCloseKey(key);
    return out;
}

// The text stored under a key of the current user's, or "<none>" where no
// text is.
inline std::wstring StoredText(const wchar_t* keyPath, const wchar_t* name) {
    wchar_t buf[128] = {};
    DWORD size = sizeof buf;
    if (RegGetValueW(HKEY_CURRENT_USER, keyPath, name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return L"<none>";
    return buf;
}

}  // namespace qktest
