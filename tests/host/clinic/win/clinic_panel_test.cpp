// The Path Clinic panel driven as a person would, with the UI driver, on a
// stand-in drawing in this process: the join tolerance as typed reaching the
// command (seen in what it selects), the commands that have no control
// reached by their command messages, the values kept in the registry and
// read back, the one-panel rule both ways, keys typed into the panel, the
// wide controls stretching, and pictures in three languages.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/clinic/pch_exports.h"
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

constexpr const wchar_t* kKey = L"Software\\QK Tools\\Path Clinic";
constexpr const wchar_t* kPanelClass = L"QKPathClinicPanel";

void StoreRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
}
void StoreNumber(const wchar_t* name, DWORD v) { StoreRaw(name, REG_DWORD, &v, sizeof v); }

HWND PanelWindow() { return FindWindowW(kPanelClass, nullptr); }

SIZE OuterSize(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return {r.right - r.left, r.bottom - r.top};
}
int ControlWidth(int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(PanelWindow(), id), &r);
    return r.right - r.left;
}

// Two open curves whose ends lie 0.03 mm apart and exactly together, a
// plainly open line and a closed box.
const char* kClasses =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100mm\" height=\"80mm\" viewBox=\"0 0 100 80\">"
    "<path data-qk-name=\"gap\" d=\"M 10 10 L 40 10 L 40 40 L 10.03 10\" fill=\"none\" stroke=\"#000\"/>"
    "<path data-qk-name=\"meets\" d=\"M 50 10 L 80 10 L 80 40 L 50 10\" fill=\"none\" stroke=\"#000\"/>"
    "<path data-qk-name=\"line\" d=\"M 10 60 L 40 60\" fill=\"none\" stroke=\"#000\"/>"
    "<rect data-qk-name=\"box\" x=\"50\" y=\"50\" width=\"20\" height=\"20\" fill=\"none\" stroke=\"#000\"/>"
    "</svg>";

class ClinicPanel : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        model_ = std::make_shared<standin::Application>();
        doc_ = model_->NewDocument(L"clinic");
        Load(kClasses);
        app_ = standin::NewApplicationObject(model_);
        keys_ = std::make_unique<qktest::KeysSeenBy>(model_->Window());
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
    }
    void TearDown() override {
        qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        model_->Quit();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (app_) app_->Release();
        CoUninitialize();
    }
    void Load(const char* svg) {
        std::wstring error;
        ASSERT_TRUE(standin::LoadSvgText(svg, *doc_, &error)) << standin::ToUtf8(error);
        doc_->unit = standin::kUnitMillimetre;
    }
    std::set<std::wstring> Selected() const {
        std::set<std::wstring> out;
        for (int id : doc_->AllShapes())
            if (doc_->IsSelected(id)) out.insert(doc_->Shape(id)->name);
        return out;
    }
    // A step that checks the selection a command left and clears it, so the
    // next command scans the page again.
    std::function<bool()> SelectionIs(std::set<std::wstring> want) {
        return [this, want] {
            const bool same = Selected() == want;
            doc_->ClearSelection();
            return same;
        };
    }
    template <class Call>
    int Drive(UiScript script, Call call) {
        return qktest::DriveWhile(std::move(script), call);
    }
    int Open(UiScript script) { return Drive(std::move(script), [&] { return PCH_ShowWindow(app_); }); }

    std::shared_ptr<standin::Application> model_;
    std::shared_ptr<standin::Document> doc_;
    IDispatch* app_ = nullptr;
    std::unique_ptr<qktest::KeysSeenBy> keys_;  // keys that reach the program's own window
};

TEST_F(ClinicPanel, TheJoinToleranceAsTypedDecidesWhatOpenSelects) {
    struct Row {
        const wchar_t* typed;
        std::set<std::wstring> open;
    } rows[] = {
        // 0: the stored closed flag alone, so even ends that meet are open.
        {L"0", {L"gap", L"meets", L"line"}},
        // Empty, not a number or negative: 0.05, which joins the 0.03 gap.
        {L"", {L"line"}},
        {L"x", {L"line"}},
        {L"-1", {L"line"}},
        // A decimal comma as most of the panel's languages write it.
        {L"0,05", {L"line"}},
        {L"0,02", {L"gap", L"line"}},
        {L"0.04", {L"line"}},
    };
    UiScript s;
    s.Wait({kPanelClass}).Expect(2018, UiText::All(L"0.05")).Expect(2019, UiText::All(L"Ready."));
    for (const Row& r : rows) {
        s.SetText(2018, r.typed).Click(2001);
        s.Do(std::wstring(L"open with '") + r.typed + L"'", SelectionIs(r.open));
    }
    // Closed takes the same tolerance.
    s.SetText(2018, L"0,02").Click(2002).Do(L"closed", SelectionIs({L"meets", L"box"}));
    s.Close().Gone();
    EXPECT_EQ(Open(std::move(s)), 1);
}

TEST_F(ClinicPanel, CommandsWithoutAControlRunFromTheirCommandMessages) {
    // Areas 15000 and 25 mm2, lines of 3 and 1100 mm; two boxes of one
    // outline style sharing a 20 mm edge.
    Load("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200mm\" height=\"300mm\" viewBox=\"0 0 1200 300\">"
         "<rect data-qk-name=\"big\" x=\"10\" y=\"10\" width=\"150\" height=\"100\" fill=\"none\" stroke=\"#000\"/>"
         "<rect data-qk-name=\"small\" x=\"200\" y=\"10\" width=\"5\" height=\"5\" fill=\"none\" stroke=\"#000\"/>"
         "<path data-qk-name=\"tiny\" d=\"M 300 10 L 303 10\" fill=\"none\" stroke=\"#000\"/>"
         "<path data-qk-name=\"long\" d=\"M 10 290 L 1110 290\" fill=\"none\" stroke=\"#000\"/>"
         "<rect data-qk-name=\"left\" x=\"400\" y=\"100\" width=\"20\" height=\"20\" fill=\"none\" stroke=\"#00f\"/>"
         "<rect data-qk-name=\"right\" x=\"420\" y=\"100\" width=\"20\" height=\"20\" fill=\"none\" stroke=\"#00f\"/>"
         "</svg>");
    const int left = doc_->FindByName(L"left"), right = doc_->FindByName(L"right");
    // How many times the shared edge x = 420 is drawn by the two boxes.
    const auto sharedEdgeDrawn = [this, left, right] {
        int n = 0;
        for (int id : {left, right})
            for (const standin::SubPathData& sp : doc_->Shape(id)->geometry.subPaths) {
                double x = sp.x;
                for (const standin::SegmentData& seg : sp.segments) {
                    if (std::abs(x - 420.0) < 1e-6 && std::abs(seg.x - 420.0) < 1e-6) ++n;
                    x = seg.x;
                }
            }
        return n;
    };
    UiScript s;
    s.Wait({kPanelClass});
    // Select by size with the defaults: areas under 100 and over 10000,
    // lengths under 5 and over 1000.
    s.Command(2005).Do(L"areas under 100", SelectionIs({L"small"}));
    s.Command(2006).Do(L"areas over 10000", SelectionIs({L"big"}));
    s.Command(2007).Do(L"lengths under 5", SelectionIs({L"tiny"}));
    s.Command(2008).Do(L"lengths over 1000", SelectionIs({L"long"}));
    // Shared lines: found and marked, cancelled, found again and cut once.
    s.Command(2039).Expect(2019, UiText::Part(L"marked in green")).Do(L"found, not cut", [=] { return sharedEdgeDrawn() == 2; });
    s.Command(2041).Expect(2019, UiText::All(L"Cancelled - nothing was changed."));
    s.Command(2039).Command(2040).Do(L"cut once", [=] { return sharedEdgeDrawn() == 1; });
    // The cleaner: its boxes are absent, so it is asked for neither kind.
    s.Command(2034).Expect(2019, UiText::All(L"Tick at least one box under Duplicate Cleaner."));
    s.Command(2036).Expect(2019, UiText::All(L"Cancelled - nothing was deleted."));
    const std::wstring nothingFound = L"Press Find first - nothing is waiting to be deleted.";
    s.Command(2035).Expect(2019, UiText::All(nothingFound));
    // An id that is no command changes nothing, the status line included.
    s.Command(2030).Expect(2019, UiText::All(nothingFound)).Close().Gone();
    EXPECT_EQ(Open(std::move(s)), 1);
}

TEST_F(ClinicPanel, KeepsExactlyItsValuesAndReadsThemBack) {
    UiScript s;
    s.Wait({kPanelClass});
    // Identify with nothing ticked says so and stores nothing.
    s.Check(2013, false).Check(2014, false).Click(2015);
    s.Expect(2019, UiText::All(L"Tick at least one box under Identify Problems."));
    s.Do(L"nothing stored", [] { return qktest::StoredValues(kKey).empty(); });
    s.Check(2013, true).Check(2023, true).SetText(2018, L"0,04").Click(2016).Close().Gone();
    EXPECT_EQ(Open(std::move(s)), 1);

    auto stored = qktest::StoredValues(kKey);
    ASSERT_EQ(stored.count(L"PanelW"), 1u);
    ASSERT_EQ(stored.count(L"PanelH"), 1u);
    EXPECT_EQ(stored[L"PanelW"].first, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(stored[L"PanelH"].first, static_cast<DWORD>(REG_DWORD));
    stored.erase(L"PanelW");
    stored.erase(L"PanelH");
    const std::map<std::wstring, std::pair<DWORD, std::wstring>> want = {
        {L"SelectionOnly", {REG_DWORD, L"1"}}, {L"Ungroup", {REG_DWORD, L"0"}},
        {L"LookInGroups", {REG_DWORD, L"0"}},  {L"MarkCrossings", {REG_DWORD, L"1"}},
        {L"MarkSelfCross", {REG_DWORD, L"0"}}, {L"DupObjects", {REG_DWORD, L"0"}},
        {L"DupLines", {REG_DWORD, L"0"}},      {L"JoinTol", {REG_SZ, L"0,04"}},
    };
    EXPECT_EQ(stored, want);

    // Read back at the next opening; a stored height below the laid-out one
    // gives the laid-out height, a stored width is kept.
    StoreNumber(L"PanelW", 420);
    StoreNumber(L"PanelH", 150);
    SIZE size{};
    UiScript again;
    again.Wait({kPanelClass}).Expect(2018, UiText::All(L"0,04"));
    again.Is(2023, UiState::Checked).Is(2013, UiState::Checked).Is(2014, UiState::Unchecked).Is(2024, UiState::Unchecked);
    again.Do(L"size", [&] { return (size = OuterSize(PanelWindow())).cx > 0; }).Close().Gone();
    EXPECT_EQ(Open(std::move(again)), 1);
    RECT laid{0, 0, 300, 493};
    AdjustWindowRectEx(&laid, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, FALSE, WS_EX_TOOLWINDOW);
    EXPECT_EQ(size.cx, 420);
    EXPECT_EQ(size.cy, laid.bottom - laid.top);

    // Damaged values leave the built defaults: a text without its
    // terminator is read as far as it goes, an over-long one or one of
    // another type not at all, a check box's -1 or text neither; a width of
    // 100 is no size.
    struct Damage {
        const char* what;
        std::function<void()> store;
        const wchar_t* joinTol;
        bool crossings;
        bool laidOut;
    };
    const std::wstring longText(200, L'7');
    const wchar_t unterminated[] = {L'0', L',', L'3'};
    const Damage damages[] = {
        {"unterminated", [&] { StoreRaw(L"JoinTol", REG_SZ, unterminated, sizeof unterminated); }, L"0,3", true, false},
        {"too long", [&] { StoreRaw(L"JoinTol", REG_SZ, longText.c_str(), 402); }, L"0.05", true, false},
        {"a number", [] { StoreNumber(L"JoinTol", 2); }, L"0.05", true, false},
        {"minus one", [] { StoreNumber(L"MarkCrossings", 0xFFFFFFFFu); }, L"0.05", true, false},
        {"a text", [] { StoreRaw(L"MarkCrossings", REG_SZ, L"0", 4); }, L"0.05", true, false},
        {"narrow", [] { StoreNumber(L"PanelW", 100); StoreNumber(L"PanelH", 700); }, L"0.05", true, true},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        d.store();
        UiScript opened;
        opened.Wait({kPanelClass}).Expect(2018, UiText::All(d.joinTol));
        opened.Is(2013, d.crossings ? UiState::Checked : UiState::Unchecked);
        opened.Do(L"size", [&] { return (size = OuterSize(PanelWindow())).cx > 0; }).Close().Gone();
        EXPECT_EQ(Open(std::move(opened)), 1);
        if (d.laidOut) {
            EXPECT_EQ(size.cx, laid.right - laid.left);
        }
    }
}

TEST_F(ClinicPanel, OnePanelAtATimeKeysToThePanelAndWideControlsStretch) {
    // A fill panel open: the clinic is refused with a word, and the other way round.
    UiScript fill;
    fill.Wait({L"QKRandFillPanel"});
    EXPECT_EQ(Drive(std::move(fill), [&] { return RCH_ShowWindow(app_); }), 1);
    UiScript refused;
    refused.Answer(L"OK", UiText::All(L"Close Random Circles first."));
    EXPECT_EQ(Open(std::move(refused)), 0);
    EXPECT_EQ(PanelWindow(), nullptr);
    UiScript closeFill;
    closeFill.Wait({L"QKRandFillPanel"}).Close().Gone();
    Drive(std::move(closeFill), [] { return 0; });

    UiScript s;
    s.Wait({kPanelClass}).Is(qkui::kUiOwner, UiState::Enabled);
    s.Do(L"beside the program", [this] {
        RECT p{}, o{};
        GetWindowRect(PanelWindow(), &p);
        GetWindowRect(model_->Window(), &o);
        return p.top == o.top + 100;
    });
    // Keys typed into the tolerance reach it and never the program's window.
    s.SetText(2018, L"").Type(2018, L"0,5").Expect(2018, UiText::All(L"0,5"));
    // Widened by 100 pixels: check boxes, headers and the status line follow,
    // buttons and the box keep their size.
    std::map<int, int> before;
    s.Do(L"widen", [&] {
        for (int id : {2023, 2025, 2019, 2001, 2015, 2018}) before[id] = ControlWidth(id);
        HWND w = PanelWindow();
        const SIZE o = OuterSize(w);
        return SetWindowPos(w, nullptr, 0, 0, o.cx + 100, o.cy, SWP_NOMOVE | SWP_NOZORDER) != 0;
    });
    s.Do(L"stretched", [&] {
        return ControlWidth(2023) == before[2023] + 100 && ControlWidth(2025) == before[2025] + 100 &&
               ControlWidth(2019) == before[2019] + 100 && ControlWidth(2001) == before[2001] &&
               ControlWidth(2015) == before[2015] && ControlWidth(2018) == before[2018];
    });
    s.Close().Gone();
    EXPECT_EQ(Open(std::move(s)), 1);
    EXPECT_EQ(keys_->count(), 0);

    UiScript clinic;
    clinic.Wait({kPanelClass});
    EXPECT_EQ(Open(std::move(clinic)), 1);
    UiScript fillRefused;
    fillRefused.Answer(L"OK", UiText::All(L"Close Path Clinic first."));
    EXPECT_EQ(Drive(std::move(fillRefused), [&] { return RCH_ShowWindow(app_); }), 0);
    // Asked again while open: brought to the front, 1.
    UiScript front;
    front.Wait({kPanelClass}).Close().Gone();
    EXPECT_EQ(Open(std::move(front)), 1);
}

// The panel as built, after a command, in English, Arabic, German and
// Russian.
TEST_F(ClinicPanel, Pictures) {
    const struct {
        int language;
        const wchar_t* file;
    } shots[] = {{qkfw::kLanguageEnglish, L"path_clinic_en.png"},
                 {qkfw::kLanguageArabic, L"path_clinic_ar.png"},
                 {3 /* German */, L"path_clinic_de.png"},
                 {6 /* Russian */, L"path_clinic_ru.png"}};
    for (const auto& shot : shots) {
        qkfw::CurrentLanguageIndex = shot.language;
        UiScript s;
        s.Wait({kPanelClass}).Click(2001).Capture(shot.file).Close().Gone();
        EXPECT_EQ(Open(std::move(s)), 1);
        doc_->ClearSelection();
    }
    qkfw::CurrentLanguageIndex = qkfw::kLanguageEnglish;
}

}  // namespace
