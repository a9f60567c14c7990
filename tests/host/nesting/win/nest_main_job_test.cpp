// The main job end to end: qk_macro.exe nests a drawing through
// QKNestHost.dll with QKNestEngine.dll beside it and applies the layout, as
// a user's macro does. The saved drawing is checked with the tests' own
// geometry: every moved shape is its old self turned and mirrored exactly as
// its placement says, sits at the placement's corner of its sheet, inside
// the sheet less the edge pad, and no two shapes come closer than the
// minimum distance.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/nesting/nest_apply.h"
#include "host/nesting/nest_run.h"
#include "standin/standin.h"
#include "standin/svg.h"
#include "tests/host/nesting/win/nested_drawing.h"
#include "tests/support/geometry.h"
#include "tests/support/win/macro_runner.h"

namespace {

namespace fs = std::filesystem;

using qktest::Ring;
using qktest::Vertex;
using standin::Document;

// 200 x 150 mm page; y grows downwards in the file. Holes (ring, tag), a
// group, curves, corners that show a wrong turn (L, triangle, heart), and an
// open cut line that is no part. Selected back to front, so part k is the
// k-th shape here.
const char* kDrawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="150mm" viewBox="0 0 200 150">
<g data-qk-layer="Parts" style="fill:#9cc3e6;stroke:#1a1a1a;stroke-width:0.3">
<rect data-qk-name="p1" x="5" y="5" width="40" height="25"/>
<path data-qk-name="p2" fill-rule="evenodd" d="M 55 20 a 15 15 0 1 0 30 0 a 15 15 0 1 0 -30 0 z M 62 20 a 8 8 0 1 0 16 0 a 8 8 0 1 0 -16 0 z"/>
<path data-qk-name="p3" d="M 95 5 h 40 v 10 h -30 v 25 h -10 z"/>
<g data-qk-name="p4"><circle cx="155" cy="30" r="12"/><circle cx="155" cy="12" r="7"/></g>
<path data-qk-name="p5" d="M 20 70 C 20 78 5 78 5 66 C 5 60 14 56 20 50 C 26 56 35 60 35 66 C 35 78 20 78 20 70 Z"/>
<polygon data-qk-name="p6" points="45,80 85,80 50,50"/>
<ellipse data-qk-name="p7" cx="110" cy="65" rx="18" ry="10"/>
<rect data-qk-name="p8" x="135" y="55" width="60" height="15"/>
<rect data-qk-name="p9" x="5" y="95" width="30" height="20" rx="4"/>
<path data-qk-name="p10" fill-rule="evenodd" d="M 45 95 h 40 v 20 h -40 z M 50 100 h 6 v 6 h -6 z"/>
<path data-qk-name="cut" style="fill:none;stroke:#d03030" d="M 100 120 L 190 120 L 190 140"/>
</g>
</svg>)";
constexpr int kParts = 10;

using qktest::nested::BoxOf;
using qktest::nested::CallOutputs;
using qktest::nested::Outline;
using qktest::nested::Overlap;
using qktest::nested::Placement;
using qktest::nested::Points;
using qktest::nested::SameShapeTurned;

class MainJob : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = qktest::OwnFolder();
        for (const char* f : {"qk_macro.exe", "QKNestHost.dll", "QKNestEngine.dll"})
            if (!fs::exists(folder_ / f)) GTEST_SKIP() << f << " is not beside the tests";
        work_ = fs::temp_directory_path() / ("qk_main_job_" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(work_);
        std::ofstream(work_ / "in.svg") << kDrawing;
    }
    void TearDown() override {
        std::error_code ec;
        if (!work_.empty()) fs::remove_all(work_, ec);
    }

    std::wstring Path(const char* name) const { return L"\"" + (work_ / name).wstring() + L"\""; }

    bool Load(const char* name, Document& doc) const {
        std::wstring error;
        const bool ok = standin::LoadSvgFile(work_ / name, doc, &error);
        EXPECT_TRUE(ok) << standin::ToUtf8(error);
        return ok;
    }

    fs::path folder_, work_;
};

std::wstring PlacementCalls() { return qktest::nested::PlacementCalls(kParts); }

// 150 x 100 mm sheets, edge pad 4, gap 3, mirroring allowed, borders drawn.
const wchar_t* const kJobOptions =
    L" --call \"QKH_SetSheet d:150 d:100 d:0\" --call \"QKH_SetClearance d:4 d:3 d:0.05\""
    L" --call \"QKH_SetEngine i:1 i:1 i:0 i:0\" --call \"QKH_SetLayout d:20 d:20 i:0 i:0 i:1 i:0\"";

TEST_F(MainJob, NestedAndAppliedWhereTheEnginePlacedEachPartAsOneUndoStep) {
    struct Row {
        int mirror;
        int borders;
    };
    constexpr double kSheetW = 150, kSheetH = 100, kEdgePad = 4, kMinDist = 3;
    for (const Row& r : {Row{0, 1}, Row{1, 1}}) {
        SCOPED_TRACE("mirror " + std::to_string(r.mirror));
        const std::wstring options = L" --call \"QKH_SetSheet d:150 d:100 d:0\" --call \"QKH_SetClearance d:4 d:3 d:0.05\"" +
                                     std::wstring(L" --call \"QKH_SetEngine i:1 i:") + std::to_wstring(r.mirror) +
                                     L" i:0 i:0\" --call \"QKH_SetLayout d:20 d:20 i:0 i:0 i:" +
                                     std::to_wstring(r.borders) + L" i:0\"";
        const qktest::MacroRun run = qktest::RunMacro(
            folder_, work_,
            L"--svg " + Path("in.svg") + L" --select all" + options + L" --call \"QKH_RunNest app\"" +
                PlacementCalls() + L" --save " + Path("before.svg") + L" --log --call \"QKH_ApplyToDocument app\" --log" +
                L" --call \"QKH_ApplyToDocument app\" --messages --list --save " + Path("out.svg") + L" --undo --save " +
                Path("undone.svg"));
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        ASSERT_NE(run.output.find("QKH_RunNest(app) = 10"), std::string::npos) << run.output;

        // One command group, the unit and the optimisation as they were.
        const std::size_t applyAt = run.output.find("QKH_ApplyToDocument(app) = 10");
        ASSERT_NE(applyAt, std::string::npos) << run.output;
        std::string applyLog = run.output.substr(applyAt, run.output.find("automation call(s)", applyAt) - applyAt);
        std::erase(applyLog, '\r');
        std::size_t groups = 0;
        for (std::size_t at = 0; (at = applyLog.find("BeginCommandGroup", at)) != std::string::npos; ++at) ++groups;
        EXPECT_EQ(groups, 1u) << applyLog;
        EXPECT_NE(applyLog.find("BeginCommandGroup(\"QK Nesting Engine\")"), std::string::npos) << applyLog;
        // Closed, then the optimisation off again and the unit back (10, the inch) before the refresh.
        EXPECT_NE(applyLog.find("  Document.EndCommandGroup()\n  Application.Optimization = 0\n  Document.Unit = 10\n"
                                "  Application.Refresh()\n"),
                  std::string::npos)
            << applyLog;
        EXPECT_NE(run.output.find("unit inch"), std::string::npos) << run.output;
        // Applying the same layout again would turn every shape a second time.
        EXPECT_NE(run.output.find("QKH_ApplyToDocument(app) = " + std::to_string(qknest::kApplyNothingComputed)),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("this layout is on the document already"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("undid \"QK Nesting Engine\""), std::string::npos) << run.output;

        std::vector<Placement> placements;
        qktest::nested::ReadPlacements(run.output, kParts, placements);
        if (HasFatalFailure()) return;

        Document before(std::make_shared<standin::Session>()), after(std::make_shared<standin::Session>()),
            undone(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("before.svg", before) && Load("out.svg", after) && Load("undone.svg", undone));

        // The sheets: the borders, in sheet order.
        const std::vector<qktest::Box> sheets = qktest::nested::SheetBorders(after);
        qktest::nested::ExpectSheets(sheets, placements, kSheetW, kSheetH);
        if (HasFatalFailure()) return;

        std::vector<std::wstring> names;
        for (int k = 0; k < kParts; ++k) names.push_back(L"p" + std::to_wstring(k + 1));
        qktest::nested::ExpectPartsOnTheirSheets(before, after, names, placements, sheets, kEdgePad, kMinDist, r.mirror != 0);
        // The cut line is no part and stays where it was.
        EXPECT_TRUE(SameShapeTurned(Points(before, before.FindByName(L"cut")), Points(after, after.FindByName(L"cut")), 0,
                                    false));
        EXPECT_EQ(after.Bounds(after.FindByName(L"cut")).left, before.Bounds(before.FindByName(L"cut")).left);
        EXPECT_EQ(after.Bounds(after.FindByName(L"cut")).top, before.Bounds(before.FindByName(L"cut")).top);

        // One undo gives the drawing back exactly.
        std::ifstream a(work_ / "before.svg", std::ios::binary), b(work_ / "undone.svg", std::ios::binary);
        const std::string beforeText((std::istreambuf_iterator<char>(a)), {}),
            undoneText((std::istreambuf_iterator<char>(b)), {});
        EXPECT_EQ(beforeText, undoneText);
    }

    // A second scan of the result leaves the borders out.
    const qktest::MacroRun rescan = qktest::RunMacro(
        folder_, work_, L"--svg " + Path("out.svg") + L" --select all --call \"QKH_CollectParts app i:0 i:1 i:0\" --messages");
    ASSERT_TRUE(rescan.finished);
    EXPECT_NE(rescan.output.find("QKH_CollectParts(app, i:0, i:1, i:0) = 10"), std::string::npos) << rescan.output;
}

// What happens to the document between the run and Apply: Apply counts a
// shape as moved only when the program took every step of its move, puts
// back as it was every shape it could not move (mirrored and turned ones
// too, to within rounding), says which part it could not move or put back
// and which is gone, stops before changing anything when the unit will not
// switch or the document will not say it is open, says a unit it could not
// put back, and works on the document it scanned, even when the same file
// is open a second time. Every open document is saved and checked: the
// shapes changed are exactly the ones counted or said, and one undo gives
// the scanned drawing back.
TEST_F(MainJob, ApplyCountsOnlyWhatTheProgramMovedAndLeavesTheRestAsItWas) {
    const std::wstring again = L" --svg " + Path("in.svg");
    const std::wstring save = L" --save " + Path("out.svg") + L" --undo --save " + Path("undone.svg");
    const std::wstring turning = L" --call \"QKH_SetModes i:0 i:0 i:4 i:0 i:0\"";  // best angle; mirroring is on
    struct Refused {
        const char* member = "";
        int parts = 0;  // reported as not moved because the program refused the member
    };
    struct Case {
        const char* name;
        std::wstring options;  // before the run
        std::wstring between;  // what happens after the run
        int result;
        std::vector<int> gone;  // parts deleted, each reported as no longer in the document
        Refused refused;
        std::wstring saves;     // every open document saved: the scanned one as out.svg, then undone as undone.svg
        const char* line;       // the report's outcome line
        bool borders = true;    // the sheet borders drawn
        int notPutBack = 0;     // of the refused, parts said to be left changed
        int unit = 10;          // the document's unit afterwards
    };
    const Case cases[] = {
        {"the same file opened again", L"", again, kParts, {}, {},
         L" --activate 2 --save " + Path("copy.svg") + L" --activate 1" + save, "[OK ] applied: 10"},
        {"one shape deleted", L"", L" --delete name=p3", kParts - 1, {3}, {}, save, "[OK ] applied: 9"},
        {"every shape deleted", L"", L" --delete all", qknest::kApplyAllRefused, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {},
         save, "[ERR] no shape was moved: none of the 10 is in the document any more"},
        {"LeftX refused after six", L"", L" --refuse Shape.LeftX:put@6", 6, {}, {"LeftX", kParts - 6}, save,
         "[OK ] applied: 6"},
        {"LeftX refused after six, turning and mirroring", turning, L" --refuse Shape.LeftX:put@6", 6, {},
         {"LeftX", kParts - 6}, save, "[OK ] applied: 6"},
        // Right angles turned back land within rounding of where they stood: no Move is needed.
        {"LeftX refused after six and Move too, right angles and mirroring", L"",
         L" --refuse Shape.LeftX:put@6 --refuse Shape.Move", 6, {}, {"LeftX", kParts - 6}, save, "[OK ] applied: 6"},
        {"every LeftX refused, turning and mirroring", turning, L" --refuse Shape.LeftX:put", qknest::kApplyAllRefused,
         {}, {"LeftX", kParts}, save, "[ERR] no shape was moved: the program refused all 10 of them"},
        // Moved along x and left there: said, and one undo takes it back.
        {"every BottomY refused and Move too", L"", L" --refuse Shape.BottomY:put --refuse Shape.Move",
         qknest::kApplyRefusedShapesChanged, {}, {"BottomY", kParts}, save,
         "[ERR] no shape was moved, and 10 of them could not be put back: the program refused all 10 moves - one undo "
         "takes back what was changed",
         true, kParts},
        // Positions written in inches as millimetres would land 25.4 times too far out.
        {"the unit switch refused", turning, L" --refuse Document.Unit:put", qknest::kApplyUnitNotSwitched, {}, {}, save,
         "[ERR] the program refused to switch the document to millimetres (Document.Unit)."},
        {"the unit not put back", L"", L" --refuse Document.Unit:put@1", kParts, {}, {}, save,
         "[!  ] the program would not set the document's unit back to 10 (Document.Unit): the drawing is left in "
         "millimetres",
         true, 0, 6},
        {"the document closed", L"", again + L" --activate 1 --close", qknest::kApplyNoDocument, {}, {},
         L" --save " + Path("copy.svg"), "[ERR] no document to apply to"},
        // Not closed, not told apart either: nothing written to a document that may be another.
        {"the document's place refused", L"", L" --refuse Document.Index", qknest::kApplyDocumentNotAnswering, {}, {},
         save, "[ERR] the program would not say whether the scanned document is still open\r"},
        {"the open documents refused", L"", L" --refuse Application.Documents", qknest::kApplyDocumentNotAnswering, {},
         {}, save, "[ERR] the program would not say whether the scanned document is still open\r"},
        // Joining and grouping act on the active document's selection:
        // written only to the scanned document, active already or made so.
        {"the scanned document not made the active one", L"", again + L" --refuse Document.Activate",
         qknest::kApplyNotActivated, {}, {}, L" --activate 2 --save " + Path("copy.svg") + L" --activate 1" + save,
         "[ERR] the program would not make the scanned document the active one (Document.Activate)\r"},
        {"the scanned document active already, Activate refused", L"", L" --refuse Document.Activate", kParts, {}, {},
         save, "[OK ] applied: 10"},
        // Parts moved onto sheets not drawn: said, the parts stay moved.
        {"the active layer refused", L"", L" --refuse Document.ActiveLayer", kParts, {}, {}, save,
         "[!  ] 2 sheet border(s) could not be drawn: the program refused ActiveLayer", false},
        {"the border rectangles refused", L"", L" --refuse Layer.CreateRectangle2", kParts, {}, {}, save,
         "[!  ] 2 sheet border(s) could not be drawn: the program refused CreateRectangle2", false},
    };
    // However the program hands out document objects: one per document, or
    // a new one at every read.
    for (const wchar_t* objects : {L"kept", L"fresh"})
    for (const Case& c : cases) {
        SCOPED_TRACE(standin::ToUtf8(objects));
        SCOPED_TRACE(c.name);
        const qktest::MacroRun run = qktest::RunMacro(
            folder_, work_,
            L"--objects " + std::wstring(objects) + L" --svg " + Path("in.svg") + L" --select all" + kJobOptions +
                c.options + L" --call \"QKH_RunNest app\"" + PlacementCalls() + L" --save " + Path("before.svg") +
                c.between + L" --call \"QKH_ApplyToDocument app\" --messages --state" + c.saves);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        ASSERT_NE(run.output.find("QKH_RunNest(app) = 10"), std::string::npos) << run.output;
        const auto applied = CallOutputs(run.output, "QKH_ApplyToDocument(");
        ASSERT_EQ(applied.size(), 1u) << run.output;
        EXPECT_EQ(applied[0][0], c.result) << run.output;
        std::vector<Placement> placements;
        qktest::nested::ReadPlacements(run.output, kParts, placements);
        if (HasFatalFailure()) return;
        if (!c.options.empty()) {
            // Turning and mirroring on: the refused parts were turned or mirrored before LeftX.
            int turned = 0;
            for (const Placement& p : placements) turned += p.mirrored || std::fabs(p.angle) > 1e-4;
            EXPECT_GE(turned, 3) << run.output;
        }

        // Each part not moved is said once: gone, or with the member the
        // program refused; each left changed is said once more.
        auto parts = [&](const std::string& said) {
            std::vector<int> found;
            for (std::size_t at = 0; (at = run.output.find(said, at)) != std::string::npos; ++at)
                found.push_back(std::stoi(run.output.substr(run.output.rfind("[!  ] part ", at) + 11)));
            std::sort(found.begin(), found.end());
            return found;
        };
        const std::vector<int> gone = parts(" was not moved: its shape is no longer in the document");
        const std::vector<int> refused = parts(" was not moved: the program refused ");
        const std::vector<int> leftChanged = parts(" could not be put back as it was");
        EXPECT_EQ(gone, c.gone) << run.output;
        EXPECT_EQ(static_cast<int>(refused.size()), c.refused.parts) << run.output;
        EXPECT_EQ(parts(std::string(" was not moved: the program refused ") + c.refused.member + "\r"), refused)
            << run.output;
        EXPECT_EQ(static_cast<int>(leftChanged.size()), c.notPutBack) << run.output;
        for (int k : leftChanged) EXPECT_TRUE(std::binary_search(refused.begin(), refused.end(), k)) << k;
        // An "applied" line only for shapes that moved, else the reason.
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("[OK ] applied") != std::string::npos, c.result > 0) << run.output;
        // Whatever happened, the document's state is as it was, its unit as said.
        EXPECT_NE(run.output.find("state: unit " + std::to_string(c.unit) + ", optimization off"), std::string::npos)
            << run.output;

        Document before(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("before.svg", before));
        // A second copy of the file is never touched.
        if (c.saves.find(L"copy.svg") != std::wstring::npos) {
            Document copy(std::make_shared<standin::Session>());
            ASSERT_TRUE(Load("copy.svg", copy));
            EXPECT_TRUE(qktest::nested::SheetBorders(copy).empty());
            for (int k = 1; k <= kParts; ++k)
                EXPECT_TRUE(qktest::nested::AsItWas(before, copy, L"p" + std::to_wstring(k)));
        }
        if (c.result == qknest::kApplyNoDocument) continue;  // the scanned document is closed
        // One undo takes back what Apply changed, and nothing the user did.
        {
            Document undone(std::make_shared<standin::Session>());
            ASSERT_TRUE(Load("undone.svg", undone));
            EXPECT_TRUE(qktest::nested::SheetBorders(undone).empty());
            for (int k = 1; k <= kParts; ++k) {
                const std::wstring name = L"p" + std::to_wstring(k);
                if (std::find(c.gone.begin(), c.gone.end(), k) != c.gone.end())
                    EXPECT_EQ(undone.FindByName(name), 0);
                else
                    EXPECT_TRUE(qktest::nested::AsItWas(before, undone, name)) << k;
            }
        }
        Document after(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("out.svg", after));
        const std::vector<qktest::Box> sheets = qktest::nested::SheetBorders(after);
        if (c.gone.size() == kParts) {
            EXPECT_TRUE(after.PageShapes(1).empty());
            continue;
        }
        EXPECT_TRUE(qktest::nested::AsItWas(before, after, L"cut"));
        if (c.result <= 0) {
            EXPECT_TRUE(sheets.empty()) << "no sheet drawn round nothing";
            EXPECT_EQ(after.PageShapes(1).size(), before.PageShapes(1).size());
        }
        std::vector<std::wstring> names;
        std::vector<Placement> moved;
        for (int k = 1; k <= kParts; ++k) {
            const std::wstring name = L"p" + std::to_wstring(k);
            if (std::find(c.gone.begin(), c.gone.end(), k) != c.gone.end()) {
                EXPECT_EQ(after.FindByName(name), 0);
            } else if (std::binary_search(leftChanged.begin(), leftChanged.end(), k)) {
                EXPECT_FALSE(qktest::nested::AsItWas(before, after, name)) << k << " said to be left changed";
            } else if (c.result <= 0 || std::binary_search(refused.begin(), refused.end(), k)) {
                EXPECT_TRUE(qktest::nested::AsItWas(before, after, name)) << k;
            } else {
                names.push_back(name);
                moved.push_back(placements[static_cast<std::size_t>(k - 1)]);
            }
        }
        if (c.result <= 0) continue;
        EXPECT_EQ(static_cast<int>(names.size()), c.result);
        EXPECT_EQ(sheets.empty(), !c.borders);
        if (!c.borders) continue;
        qktest::nested::ExpectPartsOnTheirSheets(before, after, names, moved, sheets, 4, 3, true);
    }
}

// A part turned by a right angle and turned back, when the program will
// not move it, stands where it stood to within rounding: it is put back
// with no Move, and not said to be left changed when the program refuses
// Move too. The craft drawing's outlines turn with rounding. The shapes
// changed are exactly the ones counted, and one undo gives them back.
TEST_F(MainJob, APartTurnedBackToWithinRoundingIsPutBack) {
    const fs::path craft = fs::path(QK_SOURCE_DIR) / "samples" / "drawings" / "craft.svg";
    constexpr int kMoved = 5;
    const qktest::MacroRun run = qktest::RunMacro(
        folder_, work_,
        L"--svg \"" + craft.wstring() +
            L"\" --select all --call \"QKH_SetSheet d:240 d:150 d:0\" --call \"QKH_SetClearance d:3 d:2 d:0.05\""
            L" --call \"QKH_SetEngine i:1 i:1 i:0 i:1\" --call \"QKH_SetLayout d:20 d:20 i:0 i:0 i:1 i:0\""
            L" --call \"QKH_RunNest app\"" + qktest::nested::PlacementCalls(34) + L" --save " + Path("before.svg") +
            L" --refuse Shape.LeftX:put@" + std::to_wstring(kMoved) + L" --refuse Shape.Move" +
            L" --call \"QKH_ApplyToDocument app\" --messages --save " + Path("out.svg") + L" --undo --save " +
            Path("undone.svg"));
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_NE(run.output.find("QKH_RunNest(app) = 34"), std::string::npos) << run.output;
    EXPECT_EQ(CallOutputs(run.output, "QKH_ApplyToDocument(").at(0).at(0), kMoved) << run.output;
    EXPECT_EQ(run.output.find("could not be put back"), std::string::npos) << run.output;
    // The parts refused were turned before LeftX, some by a right angle.
    std::vector<Placement> placements;
    qktest::nested::ReadPlacements(run.output, 34, placements);
    if (HasFatalFailure()) return;
    int refused = 0, turned = 0;
    const std::string said = " was not moved: the program refused LeftX\r";
    for (std::size_t at = 0; (at = run.output.find(said, at)) != std::string::npos; ++at) {
        const int part = std::stoi(run.output.substr(run.output.rfind("[!  ] part ", at) + 11));
        ++refused;
        const double a = std::fabs(placements.at(static_cast<std::size_t>(part - 1)).angle);
        turned += std::fabs(a - 90) < 1e-9 || std::fabs(a - 270) < 1e-9;
    }
    EXPECT_EQ(refused, 34 - kMoved) << run.output;
    EXPECT_GE(turned, 1) << run.output;

    Document before(std::make_shared<standin::Session>()), after(std::make_shared<standin::Session>()),
        undone(std::make_shared<standin::Session>());
    ASSERT_TRUE(Load("before.svg", before) && Load("out.svg", after) && Load("undone.svg", undone));
    // The drawing's shapes in their order: those changed, and by how much.
    auto changed = [&](const Document& doc) {
        const std::vector<int> was = before.PageShapes(1), now = doc.PageShapes(1);
        int n = 0;
        for (std::size_t i = 0; i < was.size() && i < now.size(); ++i) {
            const std::vector<Vertex> a = Points(before, was[i]), b = Points(doc, now[i]);
            bool same = a.size() == b.size();
            for (std::size_t k = 0; same && k < a.size(); ++k) same = std::hypot(a[k].x - b[k].x, a[k].y - b[k].y) <= 1e-6;
            n += !same;
        }
        return n;
    };
    EXPECT_EQ(changed(after), kMoved);
    EXPECT_EQ(changed(undone), 0);
    EXPECT_EQ(undone.PageShapes(1).size(), before.PageShapes(1).size());
}

// The container named container and its copies, one on every further
// sheet, each the container itself moved; parts q1 .. qN each inside one of
// them with every vertex by the even-odd rule (so clear of its cut-outs
// too), and no closer than minDist to its outline or to another part in it.
void ExpectPartsInTheContainers(const Document& doc, const wchar_t* container, int parts, int sheets,
                                double minDist) {
    const int box = doc.FindByName(container);
    ASSERT_NE(box, 0);
    std::vector<std::vector<Ring>> containers{Outline(doc, box)};
    for (int id : doc.PageShapes(1)) {
        if (doc.Shape(id)->name != L"QNE_SheetBorder") continue;
        EXPECT_TRUE(SameShapeTurned(Points(doc, box), Points(doc, id), 0, false));
        EXPECT_NE(doc.Bounds(id).left + doc.Bounds(id).bottom * 1e-3, doc.Bounds(box).left + doc.Bounds(box).bottom * 1e-3);
        containers.push_back(Outline(doc, id));
    }
    ASSERT_EQ(static_cast<int>(containers.size()), sheets);

    std::vector<std::vector<Ring>> outlines;
    std::vector<std::size_t> in;
    for (int i = 0; i < parts; ++i) {
        SCOPED_TRACE(i + 1);
        outlines.push_back(Outline(doc, doc.FindByName(L"q" + std::to_wstring(i + 1))));
        std::size_t c = 0;
        while (c < containers.size() && !qktest::InsideRegion(containers[c], outlines.back()[0][0])) ++c;
        ASSERT_LT(c, containers.size()) << "outside every container";
        in.push_back(c);
        for (const Vertex& v : outlines.back()[0]) EXPECT_TRUE(qktest::InsideRegion(containers[c], v));
        EXPECT_GE(qktest::RegionDistance(outlines.back(), containers[c]), minDist - 0.01);
    }
    for (int a = 0; a < parts; ++a)
        for (int b = a + 1; b < parts; ++b)
            if (in[a] == in[b]) {
                EXPECT_FALSE(Overlap(outlines[a], outlines[b])) << a + 1 << " " << b + 1;
                EXPECT_GE(qktest::RegionDistance(outlines[a], outlines[b]), minDist - 0.01) << a + 1 << " " << b + 1;
            }
}

// A shape whose outline the program will not give in full is skipped and
// said, never nested from points it did not give: the open cut line is not
// taken for a part when its sub-path or sub-path list is refused (its
// records still tell it open), curves that give neither are skipped while
// the shapes read through copies are nested by their boxes, and once node
// positions are refused the shapes read node by node are left where they
// are.
TEST_F(MainJob, AShapeTheProgramWillNotGiveInFullIsSkippedAndSaid) {
    struct Case {
        const char* name;
        std::wstring refuse;
        std::vector<int> skipped;  // places in the selection
        int parts;
        int counted;  // with the open cut line, when it could be read
        const char* why = "a sub-path, node or point of its outline";
    };
    const Case cases[] = {
        {"a sub-path refused part-way", L" --refuse SubPaths.Item@7", {}, kParts, 1},
        {"the cut line's sub-path list refused", L" --refuse Curve.SubPaths@5", {}, kParts, 1},
        {"every sub-path list refused", L" --refuse Curve.SubPaths", {}, kParts, 1},
        {"every sub-path list and record array refused", L" --refuse Curve.SubPaths --refuse Curve.GetCurveInfo",
         {2, 3, 5, 6, 10, 11}, 5, 6},
        {"node positions refused part-way", L" --refuse Curve.GetCurveInfo --refuse Node.PositionX@60",
         {5, 6, 7, 8, 9, 10}, 4, 7},
        {"the selection's shapes refused part-way", L" --refuse ShapeRange.Item@7", {8, 9, 10, 11}, 7, 4, "the shape"},
        // Unnamed, a shape might be a sheet border.
        {"the selection's names refused part-way", L" --refuse Shape.Name:get@7", {8, 9, 10, 11}, 7, 4, "its name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qktest::MacroRun run = qktest::RunMacro(
            folder_, work_,
            L"--svg " + Path("in.svg") + L" --select all" + kJobOptions + c.refuse + L" --call \"QKH_RunNest app\"" +
                qktest::nested::PlacementCalls(c.parts) + L" --call QKH_OpenSkipped --call \"QKH_ApplyToDocument app\"" +
                L" --messages --save " +
                Path("out.svg"));
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        for (int k : c.skipped)
            EXPECT_NE(run.output.find("[!  ] shape " + std::to_string(k) + " of the selection skipped: the program would "
                                      "not give " + c.why),
                      std::string::npos)
                << k << "\n" << run.output;
        std::size_t said = 0;
        for (std::size_t at = 0; (at = run.output.find("of the selection skipped", at)) != std::string::npos; ++at) ++said;
        EXPECT_EQ(said, c.skipped.size()) << run.output;
        EXPECT_NE(run.output.find("QKH_OpenSkipped() = " + std::to_string(c.counted)), std::string::npos) << run.output;
        std::vector<Placement> placements;
        qktest::nested::ReadPlacements(run.output, c.parts, placements);
        if (HasFatalFailure()) return;

        Document before(std::make_shared<standin::Session>()), after(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("in.svg", before) && Load("out.svg", after));
        std::vector<std::wstring> names;
        for (int k = 1; k <= kParts + 1; ++k) {
            const std::wstring name = k > kParts ? std::wstring(L"cut") : L"p" + std::to_wstring(k);
            if (std::find(c.skipped.begin(), c.skipped.end(), k) == c.skipped.end()) {
                if (k <= kParts) names.push_back(name);
                continue;
            }
            EXPECT_TRUE(qktest::nested::AsItWas(before, after, name));
        }
        ASSERT_EQ(static_cast<int>(names.size()), c.parts);
        qktest::nested::ExpectPartsOnTheirSheets(before, after, names, placements, qktest::nested::SheetBorders(after), 4,
                                                 3, true);
    }
}

// What the outline does not hang on, refused, loses nothing: control points
// then lie on their nodes (straight edges keep every point), Closed flags
// not given leave each ring to close where its ends meet, and sub-paths
// not given leave the open test to the records. The scan finds the parts,
// rings and points it finds with nothing refused, open outlines still told
// apart.
TEST_F(MainJob, RefusedControlPointsAndClosedFlagsLoseNoPart) {
    std::string straight = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300mm" height="200mm" viewBox="0 0 300 200">)";
    for (int k = 0; k < 12; ++k) {
        const int x = 10 + 45 * (k % 6), y = 10 + 60 * (k / 6);
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        straight += k % 3 == 0   ? "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                                       "\" width=\"30\" height=\"20\"/>"
                    : k % 3 == 1 ? "<path d=\"M " + at + " h 35 v 10 h -20 v 25 h -15 z\"/>"
                                 : "<polygon points=\"" + std::to_string(x) + "," + std::to_string(y + 40) + " " +
                                       std::to_string(x + 30) + "," + std::to_string(y + 40) + " " +
                                       std::to_string(x + 10) + "," + std::to_string(y) + "\"/>";
    }
    std::ofstream(work_ / "straight.svg") << straight << "<path d=\"M 10 190 L 290 190\"/></svg>";
    const fs::path craft = fs::path(QK_SOURCE_DIR) / "samples" / "drawings" / "craft.svg";
    struct Case {
        const char* name;
        std::wstring drawing;
        std::wstring refuse;
    };
    const Case cases[] = {
        {"control points, straight edges", Path("straight.svg"),
         L" --refuse Curve.GetCurveInfo --refuse Segment.StartingControlPointX"},
        {"closed flags, the craft drawing", L"\"" + craft.wstring() + L"\"", L" --refuse SubPath.Closed"},
        {"closed flags, read node by node", L"\"" + craft.wstring() + L"\"",
         L" --refuse Curve.GetCurveInfo --refuse SubPath.Closed"},
        // The open test then reads each curve's flags from its records.
        {"sub-path lists, the craft drawing", L"\"" + craft.wstring() + L"\"", L" --refuse Curve.SubPaths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string totals[2];
        for (int refused = 0; refused < 2; ++refused) {
            const qktest::MacroRun run = qktest::RunMacro(
                folder_, work_,
                L"--svg " + c.drawing + L" --select all" + (refused ? c.refuse : L"") +
                    L" --call \"QKH_CollectParts app i:0 i:1 i:0\" --call QKH_OpenSkipped --text QKH_GetReport");
            ASSERT_TRUE(run.finished);
            ASSERT_EQ(run.exitCode, 0u) << run.output;
            // The lines that count: the scan's result, the open outlines, the totals.
            auto line = [&](const char* marker) {
                const std::size_t at = run.output.find(marker);
                if (at == std::string::npos) return std::string("(no ") + marker + ")";
                const std::size_t start = run.output.rfind('\n', at) + 1;
                return run.output.substr(start, run.output.find_first_of("\r\n", at) - start);
            };
            EXPECT_EQ(run.output.find("skipped: the program would not give"), std::string::npos) << run.output;
            totals[refused] = line("QKH_CollectParts(") + " | " + line("QKH_OpenSkipped(") + " | " + line("point(s) total");
        }
        EXPECT_EQ(totals[1], totals[0]);
        EXPECT_EQ(totals[0].find("= -"), std::string::npos) << totals[0];
    }
}

// What the scan asks of the selection and the document, refused, is said or
// done without, never guessed: a count not given is no empty selection,
// and a unit not put back is said. The scan changes no shape.
TEST_F(MainJob, WhatTheScanIsNotToldIsSaid) {
    struct Case {
        const char* name;
        std::wstring refuse;
        int result;
        const char* line;
        int unit = 10;  // the document's unit afterwards
    };
    const Case cases[] = {
        {"the selection not counted", L" --refuse ShapeRange.Count", qknest::kRunScanFailed,
         "[ERR] the program would not say how many shapes are selected (ShapeRange.Count) - nothing to nest"},
        {"the unit not put back", L" --refuse Document.Unit:put@1", kParts,
         "[!  ] the program would not set the document's unit back to 10 (Document.Unit): the drawing is left in "
         "millimetres",
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qktest::MacroRun run = qktest::RunMacro(
            folder_, work_,
            L"--svg " + Path("in.svg") + L" --select all" + kJobOptions + c.refuse +
                L" --call \"QKH_RunNest app\" --messages --state --save " + Path("out.svg"));
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        EXPECT_EQ(CallOutputs(run.output, "QKH_RunNest(").at(0).at(0), c.result) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("state: unit " + std::to_string(c.unit) + ","), std::string::npos) << run.output;
        Document before(std::make_shared<standin::Session>()), after(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("in.svg", before) && Load("out.svg", after));
        ASSERT_EQ(after.PageShapes(1).size(), before.PageShapes(1).size());
        for (int k = 1; k <= kParts; ++k) EXPECT_TRUE(qktest::nested::AsItWas(before, after, L"p" + std::to_wstring(k)));
    }
}

// A copy made to read a shape that the program will not delete stops the
// scan, which says so; the copy lies in the scan's undo step, so one undo
// leaves the drawing as it was.
TEST_F(MainJob, AReadingCopyTheProgramKeepsStopsTheScan) {
    const qktest::MacroRun run = qktest::RunMacro(
        folder_, work_,
        L"--svg " + Path("in.svg") + L" --select all --refuse Shape.Delete --call \"QKH_CollectParts app i:0 i:1 i:0\"" +
            L" --text QKH_GetReport --save " + Path("kept.svg") + L" --undo --state --save " + Path("undone.svg"));
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.output.find("QKH_CollectParts(app, i:0, i:1, i:0) = -10"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[ERR] the program would not delete the copy made to read a shape - scan stopped; one "
                              "undo takes the copy back"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("undid \"Nesting scan\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("command groups open 0"), std::string::npos) << run.output;
    Document before(std::make_shared<standin::Session>()), kept(std::make_shared<standin::Session>()),
        undone(std::make_shared<standin::Session>());
    ASSERT_TRUE(Load("in.svg", before) && Load("kept.svg", kept) && Load("undone.svg", undone));
    EXPECT_EQ(kept.PageShapes(1).size(), before.PageShapes(1).size() + 1) << "the one copy, and no second";
    ASSERT_EQ(undone.PageShapes(1).size(), before.PageShapes(1).size());
    for (int k = 1; k <= kParts; ++k)
        EXPECT_TRUE(qktest::nested::AsItWas(before, undone, L"p" + std::to_wstring(k)));
}

// Container mode: the parts go inside the container and its copies, one
// copy on every further sheet and none on the first, and no border
// rectangles even when borders are asked for. A container whose position
// the program will not give is said, and never copied to a guessed place;
// a copy the program will not make is said, and one it will not place is
// said and deleted, never left on the container to be cut twice. One undo
// gives the drawing back.
TEST_F(MainJob, ContainerCopiesOnFurtherSheetsOnly) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300mm" height="200mm" viewBox="0 0 300 200">
<g data-qk-layer="Parts" style="fill:#f7d08a;stroke:#1a1a1a;stroke-width:0.3">
<path data-qk-name="box" style="fill:none" d="M 10 10 h 110 v 50 l -20 20 h -90 z"/>
)";
    constexpr int kCount = 12;
    for (int i = 0; i < kCount; ++i)
        svg += "<path data-qk-name=\"q" + std::to_string(i + 1) + "\" d=\"M " + std::to_string(130 + (i % 4) * 40) +
               " " + std::to_string(10 + (i / 4) * 35) + " h 30 v 10 h -20 v 12 h -10 z\"/>\n";
    svg += "</g>\n</svg>\n";
    std::ofstream(work_ / "box.svg") << svg;
    struct Row {
        const char* name;
        std::wstring between;  // after the run
        bool copied;
        const char* line;  // said when not copied
    };
    // Each part's corner is read and put once before its move, the container's after them.
    const Row rows[] = {
        {"copied", L"", true, ""},
        {"its position refused", L" --refuse Shape.LeftX:get@12", false,
         "[!  ] the program would not give the container's position (LeftX): no copy of it was drawn"},
        {"the copy not made", L" --refuse Shape.Duplicate", false,
         "[!  ] sheet 2 has no copy of the container: the program refused Duplicate"},
        {"the copy not placed", L" --refuse Shape.LeftX:put@12", false,
         "[!  ] sheet 2 has no copy of the container: the program refused LeftX\r"},
        {"the copy placed half-way", L" --refuse Shape.BottomY:put@12", false,
         "[!  ] sheet 2 has no copy of the container: the program refused BottomY\r"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qktest::MacroRun run = qktest::RunMacro(
            folder_, work_,
            L"--svg " + Path("box.svg") +
                L" --select all --call \"QKH_SetClearance d:2 d:2 d:0.05\" --call \"QKH_SetFlags i:1 i:1\""
                L" --call \"QKH_SetEngine i:1 i:0 i:0 i:0\" --call \"QKH_SetLayout d:15 d:15 i:0 i:0 i:1 i:0\""
                L" --call \"QKH_RunNest app\" --call QKH_SheetCount --save " + Path("before.svg") + r.between +
                L" --call \"QKH_ApplyToDocument app\" --call QKH_CntContainerDup --call QKH_CntBorders --messages" +
                L" --save " + Path("boxed.svg") + L" --undo --save " + Path("undone.svg"));
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        ASSERT_NE(run.output.find("QKH_RunNest(app) = 12"), std::string::npos) << run.output;
        const int sheets = static_cast<int>(CallOutputs(run.output, "QKH_SheetCount(").at(0).at(0));
        ASSERT_GE(sheets, 2) << run.output;
        EXPECT_EQ(CallOutputs(run.output, "QKH_ApplyToDocument(").at(0).at(0), kCount) << run.output;
        EXPECT_EQ(CallOutputs(run.output, "QKH_CntContainerDup(").at(0).at(0), r.copied ? sheets - 1 : 0);
        EXPECT_EQ(CallOutputs(run.output, "QKH_CntBorders(").at(0).at(0), 0);
        EXPECT_EQ(run.output.find("no copy of the container") == std::string::npos &&
                      run.output.find("no copy of it was drawn") == std::string::npos,
                  r.copied)
            << run.output;
        if (!r.copied) {
            EXPECT_NE(run.output.find(r.line), std::string::npos) << run.output;
        }
        EXPECT_NE(run.output.find("[OK ] applied: 12 shape(s)"), std::string::npos) << run.output;

        Document before(std::make_shared<standin::Session>()), doc(std::make_shared<standin::Session>()),
            undone(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("before.svg", before) && Load("boxed.svg", doc) && Load("undone.svg", undone));
        EXPECT_TRUE(qktest::nested::AsItWas(before, doc, L"box"));
        ASSERT_EQ(undone.PageShapes(1).size(), before.PageShapes(1).size());
        EXPECT_TRUE(qktest::nested::AsItWas(before, undone, L"box"));
        for (int i = 1; i <= kCount; ++i) EXPECT_TRUE(qktest::nested::AsItWas(before, undone, L"q" + std::to_wstring(i)));
        if (r.copied) {
            ExpectPartsInTheContainers(doc, L"box", kCount, sheets, 2);
            continue;
        }
        // No copy anywhere, none left lying on the container.
        EXPECT_EQ(doc.PageShapes(1).size(), before.PageShapes(1).size());
        EXPECT_TRUE(qktest::nested::SheetBorders(doc).empty());
        for (int id : doc.PageShapes(1)) EXPECT_NE(doc.Shape(id)->name, L"QNE_SheetBorder");
    }
}

// A container is nested into as it is drawn, never as its box: an ellipse
// whose outline the program will not give stops the scan, which says so,
// and the drawing is left alone, as when the container cannot be told from
// the parts; read, every part lies inside the ellipse itself. One undo
// gives the drawing back.
TEST_F(MainJob, AContainerIsReadExactlyOrNotAtAll) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="400mm" height="250mm" viewBox="0 0 400 250">
<g data-qk-layer="Parts" style="fill:#f7d08a;stroke:#1a1a1a;stroke-width:0.3">
<ellipse data-qk-name="oval" style="fill:none" cx="100" cy="100" rx="80" ry="60"/>
)";
    constexpr int kCount = 8;
    for (int i = 0; i < kCount; ++i) {
        const int x = 200 + (i % 4) * 45, y = 20 + (i / 4) * 50;
        const std::string name = "data-qk-name=\"q" + std::to_string(i + 1) + "\"";
        svg += i % 2 == 0 ? "<rect " + name + " x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                                "\" width=\"34\" height=\"22\"/>\n"
                          : "<polygon " + name + " points=\"" + std::to_string(x) + "," + std::to_string(y + 30) + " " +
                                std::to_string(x + 36) + "," + std::to_string(y + 30) + " " + std::to_string(x + 10) +
                                "," + std::to_string(y) + "\"/>\n";
    }
    std::ofstream(work_ / "oval.svg") << svg << "</g>\n</svg>\n";
    const char* const boxOnly = "[ERR] the container could not be read exactly: nothing of its outline but its "
                                "bounding box could be read";
    struct Row {
        const char* name;
        std::wstring refuse;
        const char* line;    // why it was not read; null: read
        bool edited = true;  // the scan got as far as its undo step
    };
    const Row rows[] = {
        {"read", L"", nullptr},
        {"no copy to read it from", L" --refuse Shape.Duplicate", boxOnly},
        {"its copy not converted", L" --refuse Shape.ConvertToCurves", boxOnly},
        // The largest shape is the container: one of a size not given could be a part.
        {"a size refused", L" --refuse Shape.SizeHeight@1",
         "[ERR] the program would not give the size of shape 2 of the selection, so the container (the largest shape) "
         "cannot be told",
         false},
        // Its size spaces the sheets.
        {"the container's size refused", L" --refuse Shape.SizeHeight@9",
         "[ERR] the program would not give the container's size (SizeHeight)"},
        {"the parts not given", L" --refuse ShapeRange.Item@1",
         "[ERR] no part of the selection could be read - nothing left to nest", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qktest::MacroRun run = qktest::RunMacro(
            folder_, work_,
            L"--svg " + Path("oval.svg") +
                L" --select all --call \"QKH_SetClearance d:2 d:2 d:0.05\" --call \"QKH_SetFlags i:1 i:1\""
                L" --call \"QKH_SetEngine i:1 i:0 i:0 i:0\" --save " + Path("before.svg") + r.refuse +
                L" --call \"QKH_RunNest app\" --call QKH_SheetCount --call \"QKH_ApplyToDocument app\" --messages"
                L" --save " + Path("out.svg") + (r.edited ? L" --undo --save " + Path("undone.svg") : L""));
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        Document before(std::make_shared<standin::Session>()), doc(std::make_shared<standin::Session>()),
            undone(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("before.svg", before) && Load("out.svg", doc) &&
                    Load(r.edited ? "undone.svg" : "out.svg", undone));
        for (int i = 0; i <= kCount; ++i) {
            const std::wstring name = i == 0 ? std::wstring(L"oval") : L"q" + std::to_wstring(i);
            EXPECT_TRUE(qktest::nested::AsItWas(before, undone, name));
            if (r.line) {
                EXPECT_TRUE(qktest::nested::AsItWas(before, doc, name));
            }
        }
        const int applied = static_cast<int>(CallOutputs(run.output, "QKH_ApplyToDocument(").at(0).at(0));
        if (r.line) {
            EXPECT_EQ(doc.PageShapes(1).size(), before.PageShapes(1).size()) << "no reading copy left";
            EXPECT_EQ(CallOutputs(run.output, "QKH_RunNest(").at(0).at(0), qknest::kRunScanFailed) << run.output;
            EXPECT_NE(run.output.find(r.line), std::string::npos) << run.output;
            EXPECT_EQ(applied, qknest::kApplyNothingComputed);
            continue;
        }
        EXPECT_EQ(applied, kCount) << run.output;
        const int sheets = static_cast<int>(CallOutputs(run.output, "QKH_SheetCount(").at(0).at(0));
        ExpectPartsInTheContainers(doc, L"oval", kCount, sheets, 2);
    }
}

// A remnant with a round cut-out as the container: the cut-out stays out
// of the layout on every sheet, whether parts may nest in holes or not, at
// any quality, from a macro and from the nester window (which never lets
// parts nest in holes).
TEST_F(MainJob, AContainersCutOutStaysClearOnEverySheet) {
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="300mm" height="200mm" viewBox="0 0 300 200">
<g data-qk-layer="Parts" style="fill:#f7d08a;stroke:#1a1a1a;stroke-width:0.3">
<path data-qk-name="plate" fill-rule="evenodd" d="M 10 10 h 100 v 100 h -100 z M 35 60 a 25 25 0 1 0 50 0 a 25 25 0 1 0 -50 0 z"/>
)";
    constexpr int kCount = 24;
    for (int i = 0; i < kCount; ++i)
        svg += "<rect data-qk-name=\"q" + std::to_string(i + 1) + "\" x=\"" + std::to_string(130 + (i % 6) * 25) +
               "\" y=\"" + std::to_string(10 + (i / 6) * 20) + "\" width=\"20\" height=\"15\"/>\n";
    svg += "</g>\n</svg>\n";
    std::ofstream(work_ / "plate.svg") << svg;

    const std::wstring options = L" --call \"QKH_SetClearance d:2 d:2 d:0.05\" --call \"QKH_SetFlags i:1 i:1\"";
    const std::wstring apply = L" --call \"QKH_RunNest app\" --call \"QKH_ApplyToDocument app\"";
    struct Row {
        const char* name;
        std::wstring steps;  // nested and applied
    };
    const Row rows[] = {
        {"parts-in-holes off, fastest",
         options + L" --call \"QKH_SetSearch i:0 i:0 d:0 i:1\" --call \"QKH_SetEngine i:1 i:0 i:0 i:0\"" + apply},
        {"parts-in-holes on, fastest",
         options + L" --call \"QKH_SetSearch i:1 i:0 d:0 i:1\" --call \"QKH_SetEngine i:1 i:0 i:0 i:0\"" + apply},
        {"the nester window, balanced",
         L" --ui \"wait class=QKToolsNesterWnd; text 503 '2'; text 504 '2'; check 513 on; pick 514 'Balanced'; "
         L"click 400; is 401 enabled timeout=60000; click 401; gone\" --call \"QKH_ShowNesterWindow app\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const qktest::MacroRun run = qktest::RunMacro(
            folder_, work_,
            L"--svg " + Path("plate.svg") + L" --select all" + r.steps +
                L" --call QKH_ContainerRingCount --call QKH_SheetCount --call QKH_CntContainerDup --messages --save " +
                Path("out.svg"),
            {{L"ProgramData", work_.wstring()}, {L"LOCALAPPDATA", work_.wstring()}});
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.exitCode, 0u) << run.output;
        EXPECT_EQ(CallOutputs(run.output, "QKH_ContainerRingCount(").at(0).at(0), 2) << run.output;
        EXPECT_NE(run.output.find("[OK ] container sampled: 2 ring(s), 100.000 x 100.000 mm"), std::string::npos)
            << run.output;
        const int sheets = static_cast<int>(CallOutputs(run.output, "QKH_SheetCount(").at(0).at(0));
        ASSERT_GE(sheets, 2) << run.output;
        EXPECT_NE(run.output.find("[OK ] applied: " + std::to_string(kCount) + " shape(s) moved onto " +
                                  std::to_string(sheets) + " sheet(s)"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(CallOutputs(run.output, "QKH_CntContainerDup(").at(0).at(0), sheets - 1);

        Document doc(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("out.svg", doc));
        ExpectPartsInTheContainers(doc, L"plate", kCount, sheets, 2);
    }
}

// A part that fits its container only mirrored, turns not allowed: Apply's
// mirror is the one the engine placed.
TEST_F(MainJob, APartThatFitsOnlyMirroredIsMirroredSo) {
    std::ofstream(work_ / "mirror.svg")
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="200mm" height="150mm" viewBox="0 0 200 150">
<g data-qk-layer="Parts" style="fill:#c7b3e5;stroke:#1a1a1a;stroke-width:0.3">
<polygon data-qk-name="box" points="10,140 110,140 110,60"/>
<polygon data-qk-name="wedge" points="130,140 190,140 130,100"/>
</g>
</svg>)";
    const qktest::MacroRun run = qktest::RunMacro(
        folder_, work_,
        L"--svg " + Path("mirror.svg") +
            L" --select all --call \"QKH_SetClearance d:2 d:2 d:0.05\" --call \"QKH_SetFlags i:1 i:1\""
            L" --call \"QKH_SetModes i:0 i:0 i:1 i:0 i:0\" --call \"QKH_SetEngine i:1 i:1 i:0 i:0\""
            L" --call \"QKH_RunNest app\" --call \"QKH_GetPlacement i:0 out:i out:d out:d out:d out:i out:i out:i\""
            L" --save " + Path("before.svg") + L" --call \"QKH_ApplyToDocument app\" --messages --save " +
            Path("mirrored.svg"));
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    const std::vector<double> p = CallOutputs(run.output, "QKH_GetPlacement(").at(0);
    ASSERT_EQ(p.size(), 8u);
    ASSERT_EQ(p[6], 1) << run.output;
    ASSERT_EQ(p[7], 1) << "the engine placed it unmirrored\n" << run.output;
    EXPECT_EQ(p[4], 0);
    Document before(std::make_shared<standin::Session>()), after(std::make_shared<standin::Session>());
    ASSERT_TRUE(Load("before.svg", before) && Load("mirrored.svg", after));
    EXPECT_TRUE(SameShapeTurned(Points(before, before.FindByName(L"wedge")), Points(after, after.FindByName(L"wedge")),
                                0, true));
    const std::vector<Ring> box = Outline(after, after.FindByName(L"box"));
    const std::vector<Ring> wedge = Outline(after, after.FindByName(L"wedge"));
    for (const Vertex& v : wedge[0]) EXPECT_TRUE(qktest::InsideRegion(box, v));
    EXPECT_GE(qktest::RegionDistance(box, wedge), 2 - 0.01);
}

// The engine is loaded by full path from the host library's folder only: a
// copy in the current directory, or in the fixed install folder that any
// user can create, is never loaded. One beside the host that reports an older
// interface is refused before any of its entries is called.
TEST_F(MainJob, TheEngineComesFromTheHostsFolderOnlyAndIsRecentEnough) {
    struct Row {
        const char* what;
        fs::path besideHost;  // empty: none
        const char* line;
    };
    const Row rows[] = {
        {"elsewhere only", {}, "[ERR] QKNestEngine.dll is missing, or is older than this host needs."},
        {"older interface", folder_ / "old_engine" / "QKNestEngine.dll",
         "[ERR] QKNestEngine.dll has interface version 113, older than the 114 this host needs."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const fs::path host = work_ / ("host" + std::to_string(&r - rows)), cwd = work_ / "cwd";
        fs::create_directories(host);
        fs::create_directories(cwd);
        for (const char* f : {"qk_macro.exe", "QKNestHost.dll"}) fs::copy_file(folder_ / f, host / f);
        if (!r.besideHost.empty()) fs::copy_file(r.besideHost, host / "QKNestEngine.dll");
        fs::copy_file(folder_ / "QKNestEngine.dll", cwd / "QKNestEngine.dll", fs::copy_options::overwrite_existing);
        const fs::path planted = L"C:\\QK Tools\\DLL";
        std::error_code ec;
        const bool plant = !fs::exists(planted) && fs::create_directories(planted, ec);
        if (plant) fs::copy_file(folder_ / "QKNestEngine.dll", planted / "QKNestEngine.dll", ec);
        const qktest::MacroRun run = qktest::RunMacro(
            host, work_, L"--svg " + Path("in.svg") + L" --select all --call \"QKH_RunNest app\" --messages", {}, cwd);
        if (plant) fs::remove_all(L"C:\\QK Tools", ec);
        ASSERT_TRUE(run.finished);
        EXPECT_NE(run.output.find("QKH_RunNest(app) = " + std::to_string(qknest::kRunNoEngine)), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(r.line), std::string::npos) << run.output;
    }
}

}  // namespace

// As a user works: the nester window opened on the selection, the sheet and
// clearances typed, Preview, Apply; the saved drawing is nested as the
// placements say, with a border per sheet.
TEST_F(MainJob, TheNesterWindowPreviewsAndAppliesTheSelection) {
    constexpr double kSheetW = 150, kSheetH = 100, kEdgePad = 4, kMinDist = 3;
    const std::wstring ui =
        L"wait class=QKToolsNesterWnd; is owner disabled; text 500 '150'; text 501 '100'; text 503 '4'; text 504 '3,0'; "
        L"click 407; check 524 on; click 406; pick 514 'Fast'; click 400; is 401 enabled timeout=60000; click 401; gone";
    const qktest::MacroRun run = qktest::RunMacro(
        folder_, work_,
        L"--svg " + Path("in.svg") + L" --select all --save " + Path("before.svg") + L" --ui \"" + ui +
            L"\" --call \"QKH_ShowNesterWindow app\"" + PlacementCalls() + L" --save " + Path("out.svg"),
        {{L"ProgramData", work_.wstring()}, {L"LOCALAPPDATA", work_.wstring()}});
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_NE(run.output.find("QKH_ShowNesterWindow(app) = 1"), std::string::npos) << run.output;

    std::vector<Placement> placements;
    qktest::nested::ReadPlacements(run.output, kParts, placements);
    if (HasFatalFailure()) return;
    Document before(std::make_shared<standin::Session>()), after(std::make_shared<standin::Session>());
    ASSERT_TRUE(Load("before.svg", before) && Load("out.svg", after));
    const std::vector<qktest::Box> sheets = qktest::nested::SheetBorders(after);
    qktest::nested::ExpectSheets(sheets, placements, kSheetW, kSheetH);
    if (HasFatalFailure()) return;
    std::vector<std::wstring> names;
    for (int k = 0; k < kParts; ++k) names.push_back(L"p" + std::to_wstring(k + 1));
    qktest::nested::ExpectPartsOnTheirSheets(before, after, names, placements, sheets, kEdgePad, kMinDist, false);

    // The options typed are kept in the settings file and come back when the
    // window opens again, on another drawing.
    std::ifstream file(work_ / "QK Tools" / "settings.ini", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();  // held open, it could not be replaced, and the window would say so
    for (const char* line : {"sheetW=150.0000\n", "sheetH=100.0000\n", "edgePad=4.0000\n", "minDist=3.0000\n",
                             "quality=0\n", "borders=1\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    const qktest::MacroRun again = qktest::RunMacro(
        folder_, work_,
        L"--new --ui \"wait class=QKToolsNesterWnd; expect 500 '150'; expect 501 '100'; expect 503 '4'; "
        L"expect 504 '3'; expect 514 'Fast'; click 1; gone\" --call \"QKH_ShowNesterWindow app\"",
        {{L"ProgramData", work_.wstring()}, {L"LOCALAPPDATA", work_.wstring()}});
    ASSERT_TRUE(again.finished);
    EXPECT_EQ(again.exitCode, 0u) << again.output;
}

// Control points the program will not give on curved parts: each such part
// is skipped and counted, never nested as its chords (smaller than it is,
// it could be set over its neighbour), and left where it is; the straight
// parts, whose control points lie on their nodes, are nested as ever.
TEST_F(MainJob, CurvedPartsWhoseControlPointsAreRefusedAreSkippedNotNestedAsChords) {
    const std::vector<int> curved = {2, 4, 5, 7, 9};
    const qktest::MacroRun run = qktest::RunMacro(
        folder_, work_,
        L"--svg " + Path("in.svg") + L" --select all" + kJobOptions +
            L" --refuse Curve.GetCurveInfo --refuse Segment.StartingControlPointX --call \"QKH_RunNest app\"" +
            qktest::nested::PlacementCalls(kParts - 5) + L" --call \"QKH_ApplyToDocument app\" --messages --save " +
            Path("out.svg"));
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    for (int k : curved)
        EXPECT_NE(run.output.find("[!  ] shape " + std::to_string(k) +
                                  " of the selection skipped: the program would not give a sub-path, node or point of "
                                  "its outline"),
                  std::string::npos)
            << k << "\n" << run.output;
    EXPECT_NE(run.output.find("QKH_RunNest(app) = 5"), std::string::npos) << run.output;
    std::vector<Placement> placements;
    qktest::nested::ReadPlacements(run.output, kParts - 5, placements);
    if (HasFatalFailure()) return;
    Document before(std::make_shared<standin::Session>()), after(std::make_shared<standin::Session>());
    ASSERT_TRUE(Load("in.svg", before) && Load("out.svg", after));
    std::vector<std::wstring> names;
    for (int k = 1; k <= kParts; ++k) {
        const std::wstring name = L"p" + std::to_wstring(k);
        if (std::find(curved.begin(), curved.end(), k) == curved.end())
            names.push_back(name);
        else
            EXPECT_TRUE(qktest::nested::AsItWas(before, after, name));
    }
    qktest::nested::ExpectPartsOnTheirSheets(before, after, names, placements, qktest::nested::SheetBorders(after), 4, 3,
                                             true);
}
