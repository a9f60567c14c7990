// What the tests of the tool panels share: a count of the keyboard messages
// that reach the program's own window while a panel is open, and a script
// run while a call opens (or refuses) a modeless panel, which then stays in
// this thread's loop as it does in the program's.
#pragma once

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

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

}  // namespace qktest
