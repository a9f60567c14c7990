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
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "host/framework/translation.h"
#include "standin/standin.h"
#include "standin/svg.h"
#include "tests/support/win/environment.h"
#include "tests/support/win/panel_driving.h"
#include "standin/ui_driver/ui_driver.h"

namespace shelltest {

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
        env_.Set(L"LOCALAPPDATA", (root_ / L"local").wstring());
        env_.Set(L"ProgramData", (root_ / L"programdata").wstring());
        model_ = std::make_shared<standin::Application>();
        app_ = standin::NewApplicationObject(model_);
        keys_.emplace(model_->Window());
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
    }
    void TearDown() override {
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
        keys_.reset();
        model_->Quit();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (app_) app_->Release();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
        CoUninitialize();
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

    // Runs script while call opens (or refuses) a window.
    template <class Call>
    int Drive(qkui::UiScript script, Call call) {
        return qktest::DriveWhile(std::move(script), call);
    }
    // Keys that reached the program's own window.
    int KeysSeen() const { return keys_ ? keys_->count() : 0; }

    qktest::EnvironmentScope env_;  // the folder variables, back after the test
    std::filesystem::path root_;
    std::shared_ptr<standin::Application> model_;
    std::shared_ptr<standin::Document> doc_;
    IDispatch* app_ = nullptr;

private:
    std::optional<qktest::KeysSeenBy> keys_;
};

}  // namespace shelltest
