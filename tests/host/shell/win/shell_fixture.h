// What the shell's window tests share: a stand-in program with its main
// window (counting the keys that reach it), private folders for the
// language file and the bar's file, and a call driven by a UI script.
#pragma once

#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "host/framework/translation.h"
#include "standin/standin.h"
#include "standin/svg.h"
#include "tests/support/win/ui_driver.h"

namespace shelltest {

inline int keysSeen = 0;
inline WNDPROC programProc = nullptr;
inline LRESULT CALLBACK CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m >= WM_KEYFIRST && m <= WM_KEYLAST) ++keysSeen;
    return CallWindowProcW(programProc, w, m, wp, lp);
}

// The top-level windows of this thread with the class.
inline int CountWindows(const wchar_t* cls) {
    struct Search {
        const wchar_t* cls;
        int n;
    } s{cls, 0};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            wchar_t name[64] = {};
            GetClassNameW(h, name, 64);
            if (std::wstring(name) == s->cls && IsWindowVisible(h)) ++s->n;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.n;
}

inline std::wstring WindowText(HWND h) {
    wchar_t buf[512] = {};
    GetWindowTextW(h, buf, 512);
    return buf;
}

// A row's cell in a language, straight from the table.
inline std::wstring Cell(const wchar_t* english, int language) {
    const qkfw::TranslationRow* row = qkfw::FindTranslationRow(english);
    return row ? row->text[language] : english;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        static int counter = 0;
        root_ = std::filesystem::path(temp) /
                (L"qk_shell_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / L"local");
        std::filesystem::create_directories(root_ / L"programdata");
        SetVariable(L"LOCALAPPDATA", (root_ / L"local").wstring());
        SetVariable(L"ProgramData", (root_ / L"programdata").wstring());
        model_ = std::make_shared<standin::Application>();
        app_ = standin::NewApplicationObject(model_);
        HWND program = model_->Window();
        programProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(program, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc)));
        keysSeen = 0;
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
    }
    void TearDown() override {
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
        model_->Quit();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (app_) app_->Release();
        for (auto& [name, value] : saved_)
            SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        CoUninitialize();
    }

    void SetVariable(const std::wstring& name, const std::wstring& value) {
        if (!saved_.count(name)) {
            wchar_t buf[32768];
            const DWORD n = GetEnvironmentVariableW(name.c_str(), buf, 32768);
            saved_[name] = n > 0 && n < 32768 ? std::optional<std::wstring>(std::wstring(buf, n)) : std::nullopt;
        }
        SetEnvironmentVariableW(name.c_str(), value.c_str());
    }

    // A document with one selected rectangle.
    void OpenDocument(bool select = true) {
        doc_ = model_->NewDocument(L"shell");
        doc_->unit = standin::kUnitMillimetre;
        const int shape = doc_->AddRectangle(doc_->ActiveLayer(), 20.0, 20.0, 40.0, 30.0);
        doc_->ClearSelection();
        if (select) doc_->Select(shape, true);
    }

    std::optional<std::string> LanguageFile() const {
        std::ifstream in(root_ / L"local" / L"QK Tools" / L"language.txt", std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::wstring PublishedLanguage() const {
        const std::wstring* v = model_->UserData(L"QKTools.Language");
        return v ? *v : L"<none>";
    }

    // Runs script while call opens (or refuses) a window; modeless windows
    // stay in this thread's loop as they do in the program's.
    template <class Call>
    int Drive(qktest::UiScript script, Call call) {
        qktest::UiDriver driver(std::move(script));
        EXPECT_TRUE(driver.Start());
        const int result = call();
        EXPECT_TRUE(driver.Finish()) << standin::ToUtf8(driver.Failure());
        return result;
    }

    std::filesystem::path root_;
    std::shared_ptr<standin::Application> model_;
    std::shared_ptr<standin::Document> doc_;
    IDispatch* app_ = nullptr;

private:
    std::map<std::wstring, std::optional<std::wstring>> saved_;
};

}  // namespace shelltest
