// The Random Circles and Rhinestones panels driven as a person would, with
// the UI driver, on a stand-in drawing: the number boxes' rules, the Auto
// and hole rules, the one-panel rule, keys typed into a panel, the values
// kept in the registry, and pictures of both panels in English and Arabic.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <memory>
#include <string>

#include "host/fill/fill_tool_exports.h"
#include "host/framework/translation.h"
#include "standin/standin.h"
#include "standin/svg.h"
#include "tests/support/win/panel_driving.h"
#include "standin/ui_driver/ui_driver.h"

namespace {

using qkui::UiScript;
using qkui::UiState;
using qkui::UiText;
using qktest::StoredText;

constexpr const wchar_t* kCirclesKey = L"Software\\QK Tools\\Random Circles";
constexpr const wchar_t* kStonesKey = L"Software\\QK Tools\\Rhinestones";

std::wstring LastDetail() {
    wchar_t buf[2048] = {};
    RCH_LastDetail(buf, 2048);
    return buf;
}

std::wstring StoneMessage() {
    wchar_t buf[1024] = {};
    RSH_LastMessage(buf, 1024);
    return buf;
}

class FillPanels : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        RegDeleteTreeW(HKEY_CURRENT_USER, kCirclesKey);
        RegDeleteTreeW(HKEY_CURRENT_USER, kStonesKey);
        model_ = std::make_shared<standin::Application>();
        doc_ = model_->NewDocument(L"panels");
        doc_->unit = standin::kUnitMillimetre;
        const int layer = doc_->ActiveLayer();
        area_ = doc_->AddEllipse(layer, 60.0, 60.0, 50.0, 50.0);
        plate_ = doc_->AddRectangle(layer, 150.0, 20.0, 60.0, 30.0);
        Select(area_);
        app_ = standin::NewApplicationObject(model_);
        keys_ = std::make_unique<qktest::KeysSeenBy>(model_->Window());
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
    }
    void TearDown() override {
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
        model_->Quit();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (app_) app_->Release();
        CoUninitialize();
    }
    void Select(int id) {
        doc_->ClearSelection();
        doc_->Select(id, true);
    }
    template <class Call>
    int Drive(UiScript script, Call call) {
        return qktest::DriveWhile(std::move(script), call);
    }

    std::shared_ptr<standin::Application> model_;
    std::shared_ptr<standin::Document> doc_;
    IDispatch* app_ = nullptr;
    std::unique_ptr<qktest::KeysSeenBy> keys_;  // keys that reach the program's own window
    int area_ = 0, plate_ = 0;
};

TEST_F(FillPanels, RandomCirclesReadsItsBoxesKeepsThemAndTakesItsKeys) {
    UiScript s;
    s.Wait({L"QKRandFillPanel"}).Is(qkui::kUiOwner, UiState::Enabled).Capture(L"random_circles_en.png");
    s.Click(3001).Expect(3016, UiText::All(L"Filling: ellipse")).Expect(3018, UiText::All(L"Ready. Press Fill."));
    // Largest size and number of sizes as typed, read back from the sizes
    // the fill used.
    struct Row {
        const wchar_t* max;
        const wchar_t* steps;
        const wchar_t* sizes;  // the detail's last line
    } rows[] = {
        {L"2,5", L"2", L"2.50:"},  {L"2.5", L"2", L"2.50:"}, {L"0", L"2", L"10.00:"},
        {L"abc", L"2", L"10.00:"}, {L"6", L"0.5", L"6.00:"},
    };
    for (const Row& r : rows) {
        s.SetText(3005, L"2").SetText(3006, r.max).SetText(3007, r.steps).Click(3004);
        s.Expect(3018, UiText::Part(L"items placed."));
        const std::wstring want = r.sizes;
        const bool one = std::wstring(r.steps) == L"0.5";
        s.Do(std::wstring(L"sizes for ") + r.max + L" / " + r.steps, [want, one] {
            const std::wstring d = LastDetail();
            const std::wstring sizes = d.substr(d.rfind(L'\n') + 1);
            const std::size_t entries = static_cast<std::size_t>(std::count(sizes.begin(), sizes.end(), L':'));
            return sizes.find(want) != std::wstring::npos && (sizes.find(L"2.00:") != std::wstring::npos) == !one &&
                   entries == (one ? 1u : 2u);
        });
    }
    // Effort 0.5 truncates to 0, which the engine takes as its 8 tries: with
    // the same seed, the darts of effort 8, not the fewer of effort 1.
    const wchar_t* efforts[] = {L"0.5", L"8", L"1"};
    std::wstring darts[3];
    s.Click(3015);
    for (int k = 0; k < 3; ++k) {
        s.SetText(3010, efforts[k]).Click(3004).Expect(3018, UiText::Part(L"items placed."));
        s.Do(std::wstring(L"darts of effort ") + efforts[k], [&darts, k] {
            const std::wstring d = LastDetail();
            const std::size_t open = d.find(L" ms ("), close = d.find(L" tries)");
            darts[k] = open < close && close != std::wstring::npos ? d.substr(open + 5, close - open - 5) : L"";
            return !darts[k].empty();
        });
    }
    s.Click(3015);
    // Keys typed into a box reach it and never the program's window.
    s.SetText(3010, L"").Type(3010, L"12").Expect(3010, UiText::All(L"12"));
    s.SetText(3006, L"2,5").Click(3004).Close().Gone();
    EXPECT_EQ(Drive(std::move(s), [&] { return RCH_ShowWindow(app_); }), 1);
    EXPECT_EQ(keys_->count(), 0);
    EXPECT_EQ(darts[0], darts[1]);
    EXPECT_NE(darts[0], darts[2]);
    EXPECT_EQ(StoredText(kCirclesKey, L"MaxSize"), L"2,5");
    EXPECT_EQ(StoredText(kCirclesKey, L"Tries"), L"12");
    EXPECT_EQ(StoredText(kCirclesKey, L"KeepInside"), L"1");
    EXPECT_NE(StoredText(kCirclesKey, L"WinW"), L"<none>");

    // Opened again: the boxes come back from the registry.
    UiScript again;
    again.Wait({L"QKRandFillPanel"}).Expect(3006, UiText::All(L"2,5")).Expect(3010, UiText::All(L"12"));
    again.Expect(3016, UiText::All(L"Filling: ellipse")).Close().Gone();
    EXPECT_EQ(Drive(std::move(again), [&] { return RCH_ShowWindow(app_); }), 1);
}

// A problem on the status line and the unit not put back: the line keeps
// the problem, a box says the unit, the export's text carries both.
TEST_F(FillPanels, AProblemAndTheUnitLeftAreBothSaid) {
    doc_->unit = standin::kUnitInch;
    model_->session().Refuse(L"Unit", DISPATCH_PROPERTYPUT, 0x80020009L, {}, 1);
    const std::wstring nothing = L"Nothing fitted - the smallest size plus the gaps is bigger than the area.";
    const std::wstring unit = L"CorelDRAW would not put the document's unit back, so it is left in millimetres.";
    UiScript s;
    s.Wait({L"QKRandFillPanel"}).Click(3001).SetText(3005, L"500").SetText(3006, L"500").Click(3004);
    s.Answer(L"OK", UiText::All(unit)).Expect(3018, UiText::All(nothing)).Close().Gone();
    EXPECT_EQ(Drive(std::move(s), [&] { return RCH_ShowWindow(app_); }), 1);
    wchar_t buf[1024] = {};
    RCH_LastMessage(buf, 1024);
    EXPECT_EQ(std::wstring(buf), nothing + L" " + unit);
    EXPECT_EQ(doc_->unit, standin::kUnitMillimetre);
}

TEST_F(FillPanels, RhinestonesAutoAndHoleRulesAndTheOnePanelRule) {
    // Random Circles open: Rhinestones is refused with a word.
    UiScript open;
    open.Wait({L"QKRandFillPanel"});
    EXPECT_EQ(Drive(std::move(open), [&] { return RCH_ShowWindow(app_); }), 1);
    UiScript refused;
    refused.Answer(L"OK", UiText::All(L"Close Random Circles first."));
    EXPECT_EQ(Drive(std::move(refused), [&] { return RSH_ShowWindow(app_); }), 0);
    UiScript close;
    close.Wait({L"QKRandFillPanel"}).Close().Gone();
    Drive(std::move(close), [] { return 0; });

    Select(plate_);
    UiScript s;
    s.Wait({L"QKRhinestonePanel"}).Capture(L"rhinestones_en.png").Click(4001);
    s.Expect(4017, UiText::All(L"Setting: rectangle")).Is(4007, UiState::Enabled);
    // Auto: the gaps, hole, rows and options greyed, stone and clearance not.
    s.SetText(4009, L"1").Click(4025);
    for (int id : {4007, 4008, 4009, 4011, 4012, 4013, 4014, 4015, 4016, 4509}) s.Is(id, UiState::Disabled);
    s.Is(4006, UiState::Enabled).Is(4010, UiState::Enabled).Capture(L"rhinestones_auto_en.png");
    s.Do(L"Auto saved", [] { return StoredText(kStonesKey, L"Auto") == L"1"; });
    // With Auto on a hole smaller than the stone is no matter: it is not cut.
    s.Click(4002).Expect(4018, UiText::Part(L"stones in even rows"));
    const std::wstring hole = L"The hole cannot be smaller than the stone. Type 0 to cut it the same size.";
    s.Click(4025).Click(4002).Expect(4018, UiText::All(hole));
    s.Do(L"nothing ran", [] { return StoneMessage().find(L"even rows") != std::wstring::npos; });
    s.SetText(4009, L"1e308").Click(4002);
    s.Expect(4018, UiText::All(L"The hole can be at most 3.20 mm here, or neighbouring holes would run into each other."));
    s.SetText(4009, L"3").Click(4002).Expect(4018, UiText::Part(L"stones in 1 row."));
    s.SetText(4006, L"2,5").SetText(4009, L"0").Click(4013).Click(4002).Expect(4018, UiText::Part(L"Done."));
    s.Close().Gone();
    EXPECT_EQ(Drive(std::move(s), [&] { return RSH_ShowWindow(app_); }), 1);
    EXPECT_EQ(StoredText(kStonesKey, L"Auto"), L"0");
    EXPECT_EQ(StoredText(kStonesKey, L"RowMode"), L"2");
    EXPECT_EQ(StoredText(kStonesKey, L"Stone"), L"2,5");
    EXPECT_EQ(StoredText(kStonesKey, L"Stagger"), L"1");
}

// Pictures of both panels in Arabic, German and Russian, with a pick and an
// outcome shown.
TEST_F(FillPanels, PicturesInArabicGermanAndRussian) {
    for (int language : {qkfw::kLanguageArabic, 3, 6}) {
        qkfw::CurrentLanguageIndex = language;
        const std::wstring code = qkfw::LanguageCodes[language];
        Select(area_);
        UiScript c;
        c.Wait({L"QKRandFillPanel"}).Click(3001).Click(3004).Capture(L"random_circles_" + code + L".png");
        // The word for the items never doubles the sentence's full stop.
        c.Do(L"one full stop", [] {
            wchar_t buf[1024] = {};
            RCH_LastMessage(buf, 1024);
            return buf[0] != 0 && std::wstring(buf).find(L"..") == std::wstring::npos;
        });
        c.Close().Gone();
        EXPECT_EQ(Drive(std::move(c), [&] { return RCH_ShowWindow(app_); }), 1);
        Select(plate_);
        UiScript s;
        s.Wait({L"QKRhinestonePanel"}).Click(4001).Click(4002).Capture(L"rhinestones_" + code + L".png").Close().Gone();
        EXPECT_EQ(Drive(std::move(s), [&] { return RSH_ShowWindow(app_); }), 1);
    }
}

}  // namespace
