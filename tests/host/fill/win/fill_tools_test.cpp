// Random Circles and Rhinestones end to end, headless: qk_macro.exe plays
// the macro on a stand-in drawing, calls RCH_* and RSH_*, and the saved
// drawing is checked by its geometry (every circle read back from its
// curve, never from the engine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "standin/standin.h"
#include "standin/svg.h"
#include "tests/support/win/macro_runner.h"

namespace {

namespace fs = std::filesystem;
using qktest::MacroRun;

// Wraps a path in double quotes, so that a folder name with spaces stays one argument on the
// runner's command line.
std::wstring Quoted(const fs::path& p) { return L"\"" + p.wstring() + L"\""; }

// x: 0..300, y: 0..200 in the file (y down); the document is y up.
constexpr const char* kDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300mm\" height=\"200mm\" viewBox=\"0 0 300 200\">"
    "<circle data-qk-name=\"area\" cx=\"60\" cy=\"60\" r=\"50\"/>"
    "<rect data-qk-name=\"elem\" x=\"150\" y=\"20\" width=\"4\" height=\"2\"/>"
    "<rect data-qk-name=\"plate\" x=\"150\" y=\"60\" width=\"60\" height=\"30\"/>"
    "<path data-qk-name=\"line\" d=\"M 150 150 L 200 150\"/>"
    "<g data-qk-name=\"pair\"><rect x=\"250\" y=\"20\" width=\"3\" height=\"3\"/>"
    "<rect x=\"255\" y=\"20\" width=\"3\" height=\"2\"/></g>"
    "<g data-qk-name=\"blend\"><rect x=\"20\" y=\"130\" width=\"40\" height=\"40\"/>"
    "<circle cx=\"60\" cy=\"150\" r=\"20\"/></g>"
    "<path data-qk-name=\"frame\" d=\"M 220 100 L 280 100 L 280 180 L 220 180 Z M 235 115 L 265 115 L 265 165 L 235 165 Z\"/>"
    "</svg>";

// A Random Circles fill used by many tests. The first two numbers are the smallest and largest
// size as diameters: the first test reads radii from 1 to 5 back from the curve. The fourth is the
// gap between circles; circles are checked to stay 0.5 apart, and a NaN in that place is refused.
// Elsewhere, tests that set the last integer get that many items: 12 asked gives 12 drawn.
constexpr const wchar_t* kCircleFill = L"RCH_Fill app d:2 d:10 i:5 d:0.5 d:0 i:1 i:1 i:0 i:8 i:7 i:0";

// A circle read back from a saved curve, in document millimetres with y up. r is the radius, not
// the diameter that the fill calls take.
struct Circle {
    double x, y, r;
};

// The state line a tool must leave as it found it: inch, Optimization
// off, events on, no command group open.
constexpr const char* kUntouched = "state: unit 10, optimization off, events on, command groups open 0";

// Each test gets its own work folder under the temp directory, holding the drawing as in.svg.
// Every run opens in.svg afresh, so runs within one test share only the files they save there.
class FillTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The macro runner is expected beside the test binary. When it is absent, the test is
        // skipped, not failed.
        folder_ = qktest::OwnFolder();
        if (!fs::exists(folder_ / "qk_macro.exe")) GTEST_SKIP() << "qk_macro.exe is not beside the tests";
        // The current test's name, used below to keep each test's files apart.
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterised test's name has the form "Name/kept". The slash would make a sub-folder,
        // so it becomes an underscore.
        std::replace(test.begin(), test.end(), '/', '_');  // a parameter's name
        // The process id and the test name together keep parallel processes and different tests
        // out of each other's folders.
        work_ = fs::temp_directory_path() / ("qk_fill_" + std::to_string(GetCurrentProcessId()) + "_" + test);
        fs::create_directories(work_);
        // Every test starts from kDrawing. Tests that need another drawing overwrite in.svg after
        // this.
        std::ofstream(work_ / "in.svg") << kDrawing;
    }
    void TearDown() override {
        std::error_code ec;
        // The error-code overload reports a failure to remove the folder instead of throwing
        // during teardown.
        if (!work_.empty()) fs::remove_all(work_, ec);
    }

    // Every run opens in.svg in inch, which is the unit 10 of kUntouched that each tool must give
    // back. The steps are appended after that, so a later --svg in the steps opens a second
    // document, numbered 2 for --activate.
    MacroRun Run(const std::wstring& steps) {
        MacroRun run = qktest::RunMacro(folder_, work_,
                                        L"--objects " + objects_ + L" --svg " + Quoted(work_ / "in.svg") + L" --unit inch " + steps);
        // A run that did not finish fails the test. The run is still returned, so the caller's own
        // checks print the output too.
        EXPECT_TRUE(run.finished) << run.output;
        return run;
    }
    // Builds the runner option that saves the active document. Because it sits inside the same
    // command line, a save placed after --undo captures the undone drawing.
    std::wstring Save(const char* name) const { return L" --save " + Quoted(work_ / name); }

    // Each load gets a session of its own, so loaded documents share nothing. A parse error fails
    // the test, but a document is still returned.
    std::shared_ptr<standin::Document> Load(const char* name) const {
        auto doc = std::make_shared<standin::Document>(std::make_shared<standin::Session>());
        std::wstring error;
        EXPECT_TRUE(standin::LoadSvgFile(work_ / name, *doc, &error)) << standin::ToUtf8(error);
        return doc;
    }

    // The folder that holds the runner, and this test's own work folder.
    fs::path folder_, work_;
    // The parameterised suite runs its checks with both "kept" and "fresh". Single failure cases
    // add their own --objects fresh to their steps.
    std::wstring objects_ = L"kept";  // how the program hands out document objects
};

// The checks of the document, however the program hands out its objects.
class FillToolDocuments : public FillTools, public ::testing::WithParamInterface<const wchar_t*> {
protected:
    // The base set-up makes the folder and writes in.svg first. Only then is the mode taken from
    // the parameter.
    void SetUp() override {
        FillTools::SetUp();
        // Each instance takes its object mode from its parameter.
        objects_ = GetParam();
    }
};

// Cases are named after their parameter, so each test runs as ".../kept" and ".../fresh". Those
// names reach the work folder with the slash replaced.
INSTANTIATE_TEST_SUITE_P(Objects, FillToolDocuments, ::testing::Values(L"kept", L"fresh"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& p) { return standin::ToUtf8(p.param); });

// The value a call printed last ("NAME(args) = N"); -999 when it did not.
int Result(const std::string& output, const std::string& name) {
    // Stays -999 when no matching line carries a value. The loop keeps going to the end, so if a
    // call of the name runs twice, the later value wins.
    int value = -999;
    for (std::size_t at = output.find(name + "("); at != std::string::npos; at = output.find(name + "(", at + 1)) {
        // Only a match at the start of a line, or at the very start of the output, counts. The
        // name met anywhere else in a line is passed over.
        if (at > 0 && output[at - 1] != '\n') continue;
        // The ") = " must come before the line ends. This stops a call line without a value from
        // taking a value from a later line. For example, "RCH_Fill(...) = 37" gives 37.
        const std::size_t eq = output.find(") = ", at);
        const std::size_t end = output.find('\n', at);
        if (eq != std::string::npos && eq < end) value = std::stoi(output.substr(eq + 4));
    }
    return value;
}

// Every value the calls of that name printed, in order.
std::vector<int> Results(const std::string& output, const std::string& name) {
    // Uses the same matching as Result but keeps every value, in the order the calls ran. Tests
    // that run a tool twice index into it.
    std::vector<int> values;
    for (std::size_t at = output.find(name + "("); at != std::string::npos; at = output.find(name + "(", at + 1)) {
        if (at > 0 && output[at - 1] != '\n') continue;
        const std::size_t eq = output.find(") = ", at);
        if (eq != std::string::npos && eq < output.find('\n', at)) values.push_back(std::stoi(output.substr(eq + 4)));
    }
    return values;
}

// The doubles a call printed into its out-pointers, in order.
std::vector<double> Outputs(const std::string& output, const std::string& name, std::size_t from) {
    std::vector<double> v;
    // from lets the caller start past earlier calls of the same name, as the copies test does for
    // each item.
    std::size_t at = output.find(name + "(", from);
    if (at == std::string::npos) return v;
    // The values are the lines right after the call's line that begin with two spaces and "[".
    // Each is read after its "] ", so a line "  [0] 12.5" gives 12.5. The first line without that
    // start ends the list.
    for (std::size_t line = output.find('\n', at) + 1; line < output.size() && output.compare(line, 3, "  [") == 0;
         line = output.find('\n', line) + 1)
        v.push_back(std::stod(output.substr(output.find("] ", line) + 2)));
    return v;
}

// Every closed sub-path of a curve shape read as a circle: centre and
// radius from the nodes' box, which must be square, with every node on it.
std::vector<Circle> CirclesOf(const standin::Document& doc, int id) {
    // The box comes from the start node and each segment's end. For four quarters, nodes at
    // (65,60), (60,65), (55,60) and (60,55) give centre 60,60 and r 5.
    std::vector<Circle> out;
    const standin::ShapeRecord* r = doc.Shape(id);
    // A missing shape gives no circles. The callers' count checks then fail.
    if (!r) return out;
    for (const standin::SubPathData& sp : r->Shown().subPaths) {
        // Every sub-path must be closed and made of exactly four curved segments. A polygon, or a
        // circle drawn another way, fails here instead of being measured.
        EXPECT_TRUE(sp.closed);
        double minX = sp.x, maxX = sp.x, minY = sp.y, maxY = sp.y;
        for (const standin::SegmentData& s : sp.segments) {
            minX = std::min(minX, s.x), maxX = std::max(maxX, s.x);
            minY = std::min(minY, s.y), maxY = std::max(maxY, s.y);
        }
        const Circle c{(minX + maxX) / 2, (minY + maxY) / 2, (maxX - minX) / 2};
        // The box must be square to 1e-6, which rules out an ellipse.
        EXPECT_NEAR(maxY - minY, maxX - minX, 1e-6);
        EXPECT_EQ(sp.segments.size(), 4u);
        for (const standin::SegmentData& s : sp.segments) {
            EXPECT_TRUE(s.curve);
            // Each node must also lie on the circle, not merely on the box. This rejects, for
            // example, a curved square whose box is also square.
            EXPECT_NEAR(std::hypot(s.x - c.x, s.y - c.y), c.r, 1e-6);
        }
        out.push_back(c);
    }
    return out;
}

// Shapes of the page that the input did not have: no shape of the input
// has the same name and box.
std::vector<int> NewShapes(const standin::Document& doc, const std::string& drawing = kDrawing) {
    // The input is parsed again from text, so the comparison does not depend on what the tools
    // did. Tests whose in.svg is not kDrawing pass their own text.
    standin::Document input(std::make_shared<standin::Session>());
    EXPECT_TRUE(standin::LoadSvgText(drawing, input));
    std::vector<int> ids;
    for (int id : doc.PageShapes(1)) {
        const standin::Box b = doc.Bounds(id);
        bool old = false;
        for (int k : input.PageShapes(1)) {
            const standin::Box a = input.Bounds(k);
            // A shape is old when some input shape has the same name and the same box to 1e-9 mm.
            // So a moved or renamed input shape counts as new.
            old = old || (input.Shape(k)->name == doc.Shape(id)->name && std::fabs(a.left - b.left) < 1e-9 &&
                          std::fabs(a.bottom - b.bottom) < 1e-9 && std::fabs(a.right - b.right) < 1e-9 &&
                          std::fabs(a.top - b.top) < 1e-9);
        }
        // Kept in page order, which later tests rely on when they pick the circles' curve or the
        // stones' curve.
        if (!old) ids.push_back(id);
    }
    return ids;
}

// The circles and stones the drawings got (one curve each, or an ellipse
// per item where the program refused the curve) are the same, to the
// micrometre.
void ExpectSameFills(const standin::Document& expected, const standin::Document& got) {
    // The circles of every new shape are pooled. One curve holding all of them and one ellipse per
    // item therefore compare alike.
    auto circles = [](const standin::Document& doc) {
        std::vector<Circle> out;
        for (int id : NewShapes(doc))
            for (const Circle& c : CirclesOf(doc, id)) out.push_back(c);
        // By place to the tenth of a micrometre, so that a last bit does not reorder a column.
        auto key = [](const Circle& c) { return std::make_tuple(std::lround(c.x * 1e4), std::lround(c.y * 1e4), c.r); };
        // Sorting by centres rounded to 1e-4 mm gives two runs the same order, even when x differs
        // in its last bits. Both 12.34567 and 12.345670000001 become 123457. The radius breaks
        // ties exactly.
        std::sort(out.begin(), out.end(), [&](const Circle& p, const Circle& q) { return key(p) < key(q); });
        return out;
    };
    const std::vector<Circle> a = circles(expected), b = circles(got);
    // The counts must match before the pairwise checks index both lists.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-6);
        EXPECT_NEAR(a[i].y, b[i].y, 1e-6);
        EXPECT_NEAR(a[i].r, b[i].r, 1e-6);
    }
}

// Searches from the back, so the last shape in page order with that name wins. Returns 0 when no
// shape has the name.
int Named(const standin::Document& doc, const wchar_t* name) {
    const std::vector<int> ids = doc.PageShapes(1);
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (doc.Shape(*it)->name == name) return *it;
    return 0;
}

TEST_F(FillTools, CirclesFillTheAreaAsOneCurveInOneUndoStep) {
    // One runner line does everything in turn: picks the area, fills, reads the count, prints both
    // messages and the state, saves, undoes and saves again. The undo checked is therefore the
    // step this fill made.
    const MacroRun run = Run(L"--select name=area --call \"RCH_SetArea app\" --call \"" + std::wstring(kCircleFill) +
                             L"\" --call RCF_Count --text RCH_LastMessage --text RCH_LastDetail --state" +
                             Save("filled.svg") + L" --undo" + Save("undone.svg"));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    const int drawn = Result(run.output, "RCH_Fill");
    ASSERT_GT(drawn, 20) << run.output;
    // The count the fill returns must agree with RCF_Count. Both messages must give it, as "Done.
    // N items placed." and "Placed N of N.".
    EXPECT_EQ(drawn, Result(run.output, "RCF_Count"));
    EXPECT_NE(run.output.find("Done. " + std::to_string(drawn) + " items placed."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Placed " + std::to_string(drawn) + " of " + std::to_string(drawn) + "."), std::string::npos);
    // kUntouched followed by the last undo's name shows two things. The tool gave back the unit,
    // optimisation, events and command groups, and it left one step named "Shape Fill".
    EXPECT_NE(run.output.find(std::string(kUntouched) + ", last undo \"Shape Fill\""), std::string::npos) << run.output;

    auto filled = Load("filled.svg");
    const std::vector<int> added = NewShapes(*filled);
    // All circles are drawn as a single curve, so exactly one shape is new.
    ASSERT_EQ(added.size(), 1u) << "one curve for every circle";
    const std::vector<Circle> circles = CirclesOf(*filled, added[0]);
    ASSERT_EQ(static_cast<int>(circles.size()), drawn);
    const standin::Box area = filled->Bounds(Named(*filled, L"area"));
    const double ax = (area.left + area.right) / 2, ay = (area.bottom + area.top) / 2;
    for (std::size_t i = 0; i < circles.size(); ++i) {
        const Circle& a = circles[i];
        // Radii from 1 to 5 match the diameters 2 and 10 of kCircleFill, with 1e-9 slack.
        EXPECT_GE(a.r, 1.0 - 1e-9);
        EXPECT_LE(a.r, 5.0 + 1e-9);
        // A circle is contained when its centre's distance from the area's centre plus its radius
        // fits within 50, the area circle's radius in kDrawing, with 1e-3 slack.
        EXPECT_LE(std::hypot(a.x - ax, a.y - ay) + a.r, 50.0 + 1e-3) << "circle " << i << " leaves the area";
        for (std::size_t j = i + 1; j < circles.size(); ++j) {
            const Circle& b = circles[j];
            // Each pair must be at least the two radii plus the 0.5 gap apart. For example, radii
            // 2 and 3 need centres 5.5 apart.
            EXPECT_GE(std::hypot(a.x - b.x, a.y - b.y), a.r + b.r + 0.5 - 1e-6) << "circles " << i << " and " << j;
        }
    }
    // After one undo, no shape is new.
    EXPECT_TRUE(NewShapes(*Load("undone.svg")).empty()) << "one undo takes the fill back";
}

TEST_F(FillTools, ElementCopiesAreScaledTurnedAndCentredOnTheItems) {
    // Asks for sizes 3 to 8 and exactly 12 items. The element is elem, which is 4 by 2 in
    // kDrawing.
    std::wstring steps = L"--select name=area --call \"RCH_SetArea app\" --select name=elem --call \"RCH_SetElement app\""
                         L" --call \"RCH_Fill app d:3 d:8 i:3 d:1 d:0 i:1 i:1 i:1 i:8 i:11 i:12\"";
    // RCF_Get reads item i into four doubles: x, y, size and angle. The runner prints them under
    // the call's line for Outputs to read.
    for (int i = 0; i < 12; ++i) steps += L" --call \"RCF_Get i:" + std::to_wstring(i) + L" out:d out:d out:d out:d\"";
    const MacroRun run = Run(steps + L" --state" + Save("filled.svg"));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_EQ(Result(run.output, "RCH_Fill"), 12) << run.output;
    EXPECT_NE(run.output.find(kUntouched), std::string::npos) << run.output;

    auto doc = Load("filled.svg");
    std::vector<int> copies = NewShapes(*doc);
    ASSERT_EQ(copies.size(), 12u);
    // Converted so that each copy's corners become nodes that can be read as a path.
    for (int id : copies) doc->ConvertToCurves(id);  // the corners as nodes
    std::size_t from = 0;
    int turned = 0;
    for (int i = 0; i < 12; ++i) {
        // from moves past the previous item's call. The comma after the number stops "i:1" from
        // matching the calls for items 10 and 11.
        from = run.output.find("RCF_Get(i:" + std::to_string(i) + ",", from);
        const std::vector<double> item = Outputs(run.output, "RCF_Get", from);
        ASSERT_EQ(item.size(), 4u) << run.output;
        const double x = item[0], y = item[1], size = item[2], angle = item[3];
        // At least one item must be turned, or the side-direction checks below would test only an
        // angle of 0.
        turned += angle != 0.0;
        // The copy whose corners' mean is the item: 4 x 2 scaled so that its
        // longer side is the size, turned by the angle (document y up).
        const double s = size / 4.0, t = angle * 3.14159265358979323846 / 180.0;
        bool found = false;
        for (int id : copies) {
            const standin::SubPathData& sp = doc->Shape(id)->Shown().subPaths.at(0);
            std::vector<std::pair<double, double>> corners = {{sp.x, sp.y}};
            for (const standin::SegmentData& seg : sp.segments) corners.emplace_back(seg.x, seg.y);
            // A closed rectangle may repeat its start as the last segment's end, so only the first
            // four corners are kept.
            if (corners.size() > 4) corners.resize(4);
            double cx = 0, cy = 0;
            // The mean of a rectangle's four corners is its centre, whatever its turn.
            for (auto [px, py] : corners) cx += px / 4, cy += py / 4;
            // A copy whose centre is more than 1e-6 from this item's centre belongs to another
            // item.
            if (std::hypot(cx - x, cy - y) > 1e-6) continue;
            found = true;
            double lo = 1e9, hi = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                const auto [ax, ay] = corners[k];
                const auto [bx, by] = corners[(k + 1) % 4];
                const double len = std::hypot(bx - ax, by - ay);
                lo = std::min(lo, len), hi = std::max(hi, len);
                // Each side lies along the turn or across it.
                const double along = std::fabs(std::cos(t) * (by - ay) - std::sin(t) * (bx - ax));
                const double across = std::fabs(std::cos(t) * (bx - ax) + std::sin(t) * (by - ay));
                EXPECT_LT(std::min(along, across), 1e-6) << "copy of item " << i;
            }
            // The longest side must be 4s and the shortest 2s, so the copy keeps the element's
            // 2-to-1 shape.
            EXPECT_NEAR(hi, 4.0 * s, 1e-6);
            EXPECT_NEAR(lo, 2.0 * s, 1e-6);
        }
        EXPECT_TRUE(found) << "no copy centred on item " << i << " at " << x << ", " << y;
    }
    EXPECT_GT(turned, 0);
}

TEST_F(FillTools, StonesInEveryModeLieInsideAndApart) {
    // The modes differ in the sixth argument: 1, 2 or 3. The first mode's message names 2 rows,
    // and the third's names even rows. Each must put more than 10 stones on the 60 by 30 plate.
    struct Mode {
        const wchar_t* args;
        const char* message;
    } modes[] = {
        {L"d:2.8 d:0.4 d:0.4 d:0 d:0 i:1 i:2 i:1 i:0 i:1 i:0", " stones in 2 rows."},
        {L"d:2.8 d:0.4 d:0.4 d:0 d:0 i:2 i:1 i:1 i:0 i:1 i:0", " stones in "},
        {L"d:2.8 d:0.4 d:0.4 d:0 d:0 i:3 i:1 i:1 i:0 i:0 i:0", " stones in even rows, "},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(standin::ToUtf8(m.args));
        const MacroRun run = Run(L"--select name=plate --call \"RSH_SetShape app\" --call \"RSH_Place app " +
                                 std::wstring(m.args) + L"\" --text RSH_LastMessage --state" + Save("stones.svg"));
        const int drawn = Result(run.output, "RSH_Place");
        ASSERT_GT(drawn, 10) << run.output;
        EXPECT_NE(run.output.find("Done. " + std::to_string(drawn) + m.message), std::string::npos) << run.output;
        // Each mode must leave the state as it found it, with a single undo step named
        // "Rhinestones".
        EXPECT_NE(run.output.find(std::string(kUntouched) + ", last undo \"Rhinestones\""), std::string::npos)
            << run.output;
        auto doc = Load("stones.svg");
        const std::vector<int> added = NewShapes(*doc);
        ASSERT_EQ(added.size(), 1u);
        // The stones of a mode are one curve, read back circle by circle.
        const std::vector<Circle> stones = CirclesOf(*doc, added[0]);
        ASSERT_EQ(static_cast<int>(stones.size()), drawn);
        const standin::Box plate = doc->Bounds(Named(*doc, L"plate"));
        for (std::size_t i = 0; i < stones.size(); ++i) {
            const Circle& a = stones[i];
            // Radius 1.4 is half the 2.8 stone diameter, in every mode.
            EXPECT_NEAR(a.r, 1.4, 1e-9);
            // Each stone lies wholly inside the plate's box, which for this rectangle is the plate
            // itself.
            EXPECT_GE(a.x - a.r, plate.left - 1e-6);
            EXPECT_LE(a.x + a.r, plate.right + 1e-6);
            EXPECT_GE(a.y - a.r, plate.bottom - 1e-6);
            EXPECT_LE(a.y + a.r, plate.top + 1e-6);
            for (std::size_t j = i + 1; j < stones.size(); ++j)
                EXPECT_GE(std::hypot(a.x - stones[j].x, a.y - stones[j].y), 2.8 - 1e-6) << i << " and " << j;
        }
    }
}

// Each case is a pick or a refusal from the program that must stop the tool with the exact words
// shown and no shape drawn.
TEST_F(FillTools, FailuresSayWhyAndLeaveTheDocumentAsItWas) {
    const std::wstring area = L"--select name=area --call \"RCH_SetArea app\" ";
    const std::wstring plate = L"--select name=plate --call \"RSH_SetShape app\" ";
    const std::wstring stones = L"--call \"RSH_Place app d:2.8 d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\"";
    // Picks the plate, then places stones with the given arguments; used by the hole cases.
    const auto placeOnPlate = [&](const wchar_t* args) { return plate + L"--call \"RSH_Place app " + args + L"\""; };
    const std::wstring frame = L"--select name=frame ";
    // The same drawing, opened as a second document by one case, so that a pick in the first
    // document is not found there.
    std::ofstream(work_ / "other.svg") << kDrawing;
    // How the hole limits work out: with a stone of 2.8 and gaps of 0.4 and 0.6, the stone plus
    // the smaller gap is 3.20. In even rows, 1.1 stones is 2.8 × 1.1 = 3.08, so a 3.1 hole is
    // refused there.
    struct Case {
        const char* what;
        std::wstring steps;
        const char* message;
        // false for the case that closes the document, which leaves no state line to compare and
        // no drawing to check.
        bool documentOpen = true;
    } cases[] = {
        {"no pick", L"--call \"" + std::wstring(kCircleFill) + L"\"", "Pick something to fill first."},
        // Not "nothing selected": selecting again would not mend it.
        {"a pick whose selection the program will not count",
         L"--select name=plate --refuse ShapeRange.Count --call \"RSH_SetShape app\"",
         "CorelDRAW would not say what is selected, so nothing was picked."},
        {"a pick from another document",
         area + L"--svg " + Quoted(work_ / "other.svg") + L" --unit inch --call \"" + kCircleFill + L"\"",
         "Pick something to fill first."},
        {"no document", area + L"--close --call \"" + kCircleFill + L"\"", "No document is open.", false},
        {"an open outline", L"--select name=line --call \"RCH_SetArea app\" --call \"" + std::wstring(kCircleFill) + L"\"",
         "That fill area has no closed outline. Pick a closed shape."},
        {"largest size 0", area + L"--call \"RCH_Fill app d:2 d:0 i:5 d:0.5 d:0 i:1 i:1 i:0 i:8 i:7 i:0\"",
         "The largest size must be more than zero."},
        {"a gap that is no number", area + L"--call \"RCH_Fill app d:2 d:10 i:5 d:nan d:0 i:1 i:1 i:0 i:8 i:7 i:0\"",
         "The fill area could not be read as a polygon."},
        {"every drawing call refused",
         area + L"--refuse Curve.PutCurveInfo --refuse Layer.CreateEllipse2 --call \"" + kCircleFill + L"\"",
         "Nothing could be drawn - CorelDRAW refused every shape."},
        {"copies that cannot be sized",
         area + L"--select name=elem --call \"RCH_SetElement app\" --refuse Shape.SetSize --call \"" + kCircleFill + L"\"",
         "Nothing could be drawn - CorelDRAW refused every shape."},
        {"stone 0", plate + L"--call \"RSH_Place app d:0 d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\"",
         "The stone diameter must be more than zero."},
        {"stone infinite", plate + L"--call \"RSH_Place app d:inf d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\"",
         "The shape could not be read as an outline."},
        // A hole wider than the stone plus the smaller gap (in even rows, 1.1
        // stones) would run into the next one's.
        {"a hole of 1e308", placeOnPlate(L"d:2.8 d:0.4 d:0.6 d:1e308 d:0 i:1 i:1 i:1 i:0 i:1 i:0"),
         "The hole can be at most 3.20 mm here, or neighbouring holes would run into each other."},
        {"an even rows hole wider than their pitch", placeOnPlate(L"d:2.8 d:0.4 d:0.4 d:3.1 d:0 i:3 i:1 i:1 i:0 i:0 i:0"),
         "The hole can be at most 3.08 mm here, or neighbouring holes would run into each other."},
        {"a hole that is no number", placeOnPlate(L"d:2.8 d:0.4 d:0.4 d:nan d:0 i:1 i:1 i:1 i:0 i:1 i:0"),
         "The hole to cut is not a number. Type 0 to cut it the same size as the stone."},
        {"even rows too fine for one run",
         L"--select name=area --call \"RSH_SetShape app\" --call \"RSH_Place app d:0.0001 d:0 d:0 d:0 d:0 i:3 i:1 i:1 i:0 "
         L"i:0 i:0\"",
         "The even rows are too fine for one run. Use a larger stone, or set the shape in parts."},
        {"no active layer", plate + L"--refuse Document.ActiveLayer " + stones, "There is no active layer to draw on."},
        {"circles in a document that will not switch to millimetres",
         area + L"--refuse Document.Unit:put --call \"" + kCircleFill + L"\"",
         "CorelDRAW would not switch the document to millimetres, so nothing was drawn."},
        {"stones in a document that will not switch to millimetres", plate + L"--refuse Document.Unit:put " + stones,
         "CorelDRAW would not switch the document to millimetres, so nothing was drawn."},
        {"circles in a document whose unit cannot be read",
         area + L"--refuse Document.Unit:get --call \"" + kCircleFill + L"\"",
         "CorelDRAW would not say which unit the document is in, so nothing was drawn."},
        // A point or sub-path the program stops giving part-way: the read
        // fails rather than take what was not read as 0, 0.
        {"an area node that stops answering", area + L"--refuse Node.PositionX@3 --call \"" + kCircleFill + L"\"",
         "The fill area could not be read as a polygon."},
        {"an area sub-path that stops answering",
         frame + L"--call \"RCH_SetArea app\" --refuse SubPaths.Item@1 --call \"" + kCircleFill + L"\"",
         "The fill area could not be read as a polygon."},
        {"an element node that stops answering",
         L"--select name=plate --call \"RCH_SetArea app\" --select name=elem --call \"RCH_SetElement app\" "
         L"--refuse Node.PositionX@8 --call \"" + std::wstring(kCircleFill) + L"\"",
         "The element could not be read as an outline, so nothing was drawn."},
        {"a stone shape node that stops answering", plate + L"--refuse Node.PositionX@5 " + stones,
         "The shape could not be read as an outline."},
        {"a group member whose curve the program will not give",
         L"--select name=blend --call \"RCH_SetArea app\" --refuse Shape.Curve@1 --call \"" + std::wstring(kCircleFill) +
             L"\"",
         "The fill area could not be read as a polygon."},
        {"an area whose sub-path list the program will not give",
         area + L"--refuse Curve.SubPaths --call \"" + kCircleFill + L"\"", "The fill area could not be read as a polygon."},
        {"a stone shape whose sub-path list the program will not give", plate + L"--refuse Curve.SubPaths " + stones,
         "The shape could not be read as an outline."},
        {"a stone shape sub-path that stops answering",
         frame + L"--call \"RSH_SetShape app\" --refuse SubPaths.Item@1 " + stones,
         "The shape could not be read as an outline."},
        // No copy to read, a copy not converted or its curve not given is
        // the program's refusal, never a shape without an outline.
        {"an area the program will not copy", area + L"--refuse Shape.Duplicate --call \"" + kCircleFill + L"\"",
         "The fill area could not be read as a polygon."},
        {"an area whose copy's curve the program will not give",
         area + L"--refuse Shape.Curve --call \"" + kCircleFill + L"\"", "The fill area could not be read as a polygon."},
        {"an element the program will not convert",
         L"--select name=plate --call \"RCH_SetArea app\" --select name=elem --call \"RCH_SetElement app\" "
         L"--refuse Shape.ConvertToCurves@1 --call \"" + std::wstring(kCircleFill) + L"\"",
         "The element could not be read as an outline, so nothing was drawn."},
        // Documents that will not give their place, each read as a new
        // object, cannot be told apart: picking again would not mend it.
        {"circles where no document gives its place",
         L"--objects fresh " + area + L"--refuse Document.Index --call \"" + kCircleFill + L"\"",
         "CorelDRAW would not say which document is open, so nothing was drawn."},
        {"stones where no document gives its place", L"--objects fresh " + plate + L"--refuse Document.Index " + stones,
         "CorelDRAW would not say which document is open, so nothing was drawn."},
        {"the element's document unanswered once the area's is told",
         L"--objects fresh " + area + L"--select name=elem --call \"RCH_SetElement app\" --refuse Document.Index@2 --call \"" +
             kCircleFill + L"\"",
         "CorelDRAW would not say which document is open, so nothing was drawn."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both tools' messages are printed in every case, so the message of whichever tool ran is
        // found.
        const MacroRun run = Run(c.steps + L" --text RCH_LastMessage --text RSH_LastMessage --state" + Save("after.svg"));
        // The words are matched inside their quotes, so a message that merely begins the same way
        // does not pass.
        EXPECT_NE(run.output.find(std::string("\"") + c.message + "\""), std::string::npos) << run.output;
        // With the document closed, no state line or saved drawing is checked.
        if (!c.documentOpen) continue;
        // A refusal must still give back the unit and the rest, and leave no new shape.
        EXPECT_NE(run.output.find(kUntouched), std::string::npos) << run.output;
        EXPECT_TRUE(NewShapes(*Load("after.svg")).empty()) << run.output;
    }
}

// Refused, the members the outline does not hang on lose nothing: control
// points then lie on their nodes and a ring whose Closed flag is not given
// is closed where its ends meet. Both tools fill a straight-edged frame with
// a hole exactly as with nothing refused.
TEST_F(FillTools, RefusedControlPointsAndClosedFlagsFillAsMuch) {
    // The frame has straight edges with a square hole, so control points on the nodes and closing
    // where the ends meet describe it exactly.
    const std::wstring fill = L"--select name=frame --call \"RCH_SetArea app\" --call \"RSH_SetShape app\"";
    const std::wstring run = L" --call \"" + std::wstring(kCircleFill) +
                             L"\" --call \"RSH_Place app d:2.8 d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\"";
    // The baseline run with nothing refused gives the counts and the geometry to match.
    const MacroRun alone = Run(fill + run + Save("alone.svg"));
    const std::vector<int> want = {Result(alone.output, "RCH_Fill"), Result(alone.output, "RSH_Place")};
    ASSERT_GT(want[0], 5) << alone.output;
    ASSERT_GT(want[1], 5) << alone.output;
    // Two refusal sets: the curve info and the control points, or the sub-paths' Closed flag.
    for (const wchar_t* refuse : {L" --refuse Curve.GetCurveInfo --refuse Segment.StartingControlPointX",
                                  L" --refuse SubPath.Closed"}) {
        SCOPED_TRACE(standin::ToUtf8(refuse));
        const MacroRun refused = Run(fill + refuse + run + Save("refused.svg"));
        // Both tools' counts must equal the baseline, and then every circle must match to 1e-6.
        EXPECT_EQ((std::vector<int>{Result(refused.output, "RCH_Fill"), Result(refused.output, "RSH_Place")}), want)
            << refused.output;
        // The refused run's circles and stones must match the baseline's to 1e-6.
        ExpectSameFills(*Load("alone.svg"), *Load("refused.svg"));
    }
}

// A copy made to read the area or the element that the program will not
// delete again stops the fill, which says so and draws nothing beside it:
// the copy lies in the fill's undo step, so one undo leaves the drawing as
// it was.
TEST_F(FillTools, AReadingCopyTheProgramKeepsStopsTheFill) {
    // The same stone placement that other tests use.
    const std::wstring stones = L" --call \"RSH_Place app d:2.8 d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\"";
    const std::wstring circles = L" --call \"" + std::wstring(kCircleFill) + L"\"";
    struct Case {
        const char* what;
        std::wstring steps;
        const char* call;
        const char* undoStep;
    } cases[] = {
        {"the area's copy", L"--select name=area --call \"RCH_SetArea app\" --refuse Shape.Delete" + circles, "RCH_Fill",
         "Shape Fill"},
        {"the element's copy",
         L"--select name=area --call \"RCH_SetArea app\" --select name=elem --call \"RCH_SetElement app\""
         L" --refuse Shape.Delete@1" + circles,
         "RCH_Fill", "Shape Fill"},
        {"the stones' shape's copy", L"--select name=plate --call \"RSH_SetShape app\" --refuse Shape.Delete" + stones,
         "RSH_Place", "Rhinestones"},
    };
    // The input's count of page shapes, against which the copy left behind is counted.
    const std::size_t input = Load("in.svg")->PageShapes(1).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MacroRun run = Run(c.steps + L" --text RCH_LastMessage --text RSH_LastMessage --state" + Save("kept.svg") +
                                 L" --undo" + Save("undone.svg"));
        // The stopped call returns 0 items.
        EXPECT_EQ(Result(run.output, c.call), 0) << run.output;
        EXPECT_NE(run.output.find("\"CorelDRAW would not delete the copy made to read the shape, so nothing was drawn. "
                                  "Undo takes the copy back.\""),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(kUntouched), std::string::npos) << run.output;
        // The runner's "undid" line names the undone step. It must be the tool's own step, showing
        // the kept copy lies inside it.
        EXPECT_NE(run.output.find(std::string("undid \"") + c.undoStep + "\""), std::string::npos) << run.output;
        // Exactly one shape more than the input: the copy the program kept, and nothing drawn.
        EXPECT_EQ(Load("kept.svg")->PageShapes(1).size(), input + 1) << "the copy, and nothing drawn";
        auto undone = Load("undone.svg");
        // After one undo, both the count and every shape match the input.
        EXPECT_EQ(undone->PageShapes(1).size(), input);
        EXPECT_TRUE(NewShapes(*undone).empty());
    }
}

// The element picked in one document, the area in another: refused, and
// neither document changes; picked again beside the area, the copies land
// in the area's document only.
TEST_P(FillToolDocuments, AnElementFromAnotherDocumentIsRefused) {
    std::ofstream(work_ / "other.svg") << kDrawing;
    const std::wstring rhinestones = L" --call \"RSH_Place app d:2.8 d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\"";
    const std::wstring fill = L" --call \"" + std::wstring(kCircleFill) + L"\"" + rhinestones;
    const std::wstring texts = L" --text RCH_LastMessage --text RSH_LastMessage --state";
    // elem is picked for both tools in in.svg (document 1). other.svg then opens as document 2 in
    // millimetres, where the area and plate are picked and both tools refuse; b.svg is saved.
    // Document 1 is activated, its state printed and a.svg saved. In document 2, elem is picked
    // again and both tools run; b2.svg and then a2.svg are saved.
    const MacroRun run = Run(L"--select name=elem --call \"RCH_SetElement app\" --call \"RSH_SetElement app\" --svg " +
                             Quoted(work_ / "other.svg") + L" --unit mm --select name=area --call \"RCH_SetArea app\"" +
                             L" --select name=plate --call \"RSH_SetShape app\"" + fill + texts + Save("b.svg") +
                             L" --activate 1 --state" + Save("a.svg") + L" --activate 2 --select name=elem" +
                             L" --call \"RCH_SetElement app\" --call \"RSH_SetElement app\"" + fill + texts +
                             Save("b2.svg") + L" --activate 1" + Save("a2.svg"));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    const std::string refusal =
        "\"The element was picked in another document. Pick it again in this one, or press Circles.\"";
    // The refusal must appear twice, once for each tool, with the second after the first.
    std::size_t first = run.output.find(refusal), second = std::string::npos;
    ASSERT_NE(first, std::string::npos) << run.output;
    second = run.output.find(refusal, first + 1);
    EXPECT_NE(second, std::string::npos) << "Rhinestones says so too\n" << run.output;
    // Document 2's state shows unit 6, as set by --unit mm, and document 1 shows kUntouched, so
    // neither refusal changed a unit.
    EXPECT_NE(run.output.find("state: unit 6, optimization off, events on, command groups open 0"), std::string::npos);
    EXPECT_NE(run.output.find(kUntouched), std::string::npos) << run.output;
    const std::vector<int> circles = Results(run.output, "RCH_Fill"), stones = Results(run.output, "RSH_Place");
    ASSERT_EQ(circles.size(), 2u);
    ASSERT_EQ(stones.size(), 2u);
    // The first run of each tool draws 0. The second run of each must draw more than 5.
    EXPECT_EQ(circles[0], 0);
    EXPECT_EQ(stones[0], 0);
    EXPECT_GT(circles[1], 5) << run.output;
    EXPECT_GT(stones[1], 5) << run.output;
    // Only b2.svg gains shapes. a.svg, b.svg and a2.svg stay as loaded.
    for (const char* untouched : {"a.svg", "b.svg", "a2.svg"}) EXPECT_TRUE(NewShapes(*Load(untouched)).empty()) << untouched;
    // Every copy is one of the element's, in the area's document, inside its area or on the plate.
    auto doc = Load("b2.svg");
    const std::vector<int> added = NewShapes(*doc);
    // Every new shape is a copy of elem, keeping its name, one for each item or stone drawn.
    EXPECT_EQ(static_cast<int>(added.size()), circles[1] + stones[1]);
    const standin::Box area = doc->Bounds(Named(*doc, L"area")), plate = doc->Bounds(Named(*doc, L"plate"));
    int inArea = 0, onPlate = 0;
    for (int id : added) {
        const standin::Box b = doc->Bounds(id);
        EXPECT_EQ(doc->Shape(id)->name, L"elem");
        auto within = [&](const standin::Box& o) {
            return b.left >= o.left - 1e-6 && b.right <= o.right + 1e-6 && b.bottom >= o.bottom - 1e-6 &&
                   b.top <= o.top + 1e-6;
        };
        // Each copy is counted by its box against the area's box and the plate's box. Those boxes,
        // x 10 to 110 and x 150 to 210, do not overlap, so each copy counts at most once.
        inArea += within(area);
        onPlate += within(plate);
    }
    EXPECT_EQ(inArea, circles[1]);
    EXPECT_EQ(onPlate, stones[1]);
}

// The same file opened twice: a pick in the first copy does not fill the
// second, which is active, though both have one name; picked again there,
// the second copy gets exactly the fill the drawing gets on its own.
TEST_P(FillToolDocuments, TheSameFileOpenedTwiceIsTwoDocuments) {
    const std::wstring fill = L" --call \"" + std::wstring(kCircleFill) +
                              L"\" --call \"RSH_Place app d:2.8 d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\"";
    const std::wstring pick = L" --select name=area --call \"RCH_SetArea app\" --select name=plate --call \"RSH_SetShape app\"";
    // The baseline: the same picks and fills on in.svg as the only document.
    const MacroRun alone = Run(pick + fill + Save("alone.svg"));
    // The picks are made in document 1. in.svg then opens again as document 2 in millimetres, and
    // both tools run there and refuse; both documents are saved. The picks are then made in
    // document 2 and the fills run again.
    const MacroRun run = Run(pick + L" --svg " + Quoted(work_ / "in.svg") + L" --unit mm" + fill +
                             L" --text RCH_LastMessage --text RSH_LastMessage" + Save("second.svg") + L" --activate 1" +
                             Save("first.svg") + L" --activate 2" + pick + fill + L" --state" + Save("second2.svg") +
                             L" --activate 1" + Save("first2.svg"));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    // Each tool's refusal has its own words: "Pick something to fill first." and "Pick a shape
    // first.".
    EXPECT_NE(run.output.find("\"Pick something to fill first.\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\"Pick a shape first.\""), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("state: unit 6, optimization off, events on, command groups open 0"), std::string::npos);
    const std::vector<int> circles = Results(run.output, "RCH_Fill"), stones = Results(run.output, "RSH_Place");
    ASSERT_EQ(circles.size(), 2u);
    ASSERT_EQ(stones.size(), 2u);
    EXPECT_EQ(circles[0], 0);
    EXPECT_EQ(stones[0], 0);
    // The second fills match the baseline counts exactly, though the baseline ran in inch and
    // document 2 in millimetres.
    EXPECT_EQ(circles[1], Result(alone.output, "RCH_Fill"));
    EXPECT_EQ(stones[1], Result(alone.output, "RSH_Place"));
    for (const char* untouched : {"first.svg", "second.svg", "first2.svg"})
        EXPECT_TRUE(NewShapes(*Load(untouched)).empty()) << untouched;
    // The same circles and stones, to the micrometre, as on the drawing alone.
    EXPECT_EQ(NewShapes(*Load("second2.svg")).size(), 2u);
    // The second document's circles and stones must match the baseline's to 1e-6.
    ExpectSameFills(*Load("alone.svg"), *Load("second2.svg"));
}

// A square and a disc overlapping, grouped: both tools fill where either
// is, the overlap included, and nothing outside both.
TEST_F(FillTools, AGroupIsFilledWhereverAnyOfItsMembersIs) {
    // Both tools fill the group, the stones with 2 mm stones in mode 2.
    const MacroRun run = Run(L"--select name=blend --call \"RCH_SetArea app\" --call \"RSH_SetShape app\" --call \"" +
                             std::wstring(kCircleFill) + L"\" --call \"RSH_Place app d:2 d:0.4 d:0.4 d:0 d:0 i:2 i:1 i:1 "
                             L"i:0 i:1 i:0\" --text RCH_LastMessage --text RSH_LastMessage" + Save("filled.svg"));
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    auto doc = Load("filled.svg");
    const standin::ShapeRecord* group = doc->Shape(Named(*doc, L"blend"));
    // The square comes first and the disc second, in kDrawing's order.
    ASSERT_TRUE(group && group->children.size() == 2);
    const standin::Box square = doc->Bounds(group->children[0]), discBox = doc->Bounds(group->children[1]);
    // The disc's centre and radius come from its box.
    const double dx = (discBox.left + discBox.right) / 2, dy = (discBox.bottom + discBox.top) / 2;
    const double dr = (discBox.right - discBox.left) / 2;
    const auto inSquare = [&](double x, double y, double slack) {
        return x >= square.left - slack && x <= square.right + slack && y >= square.bottom - slack &&
               y <= square.top + slack;
    };
    // slack widens each test. The rim checks give the disc more slack than the square.
    const auto inDisc = [&](double x, double y, double slack) { return std::hypot(x - dx, y - dy) <= dr + slack; };
    const std::vector<int> added = NewShapes(*doc);
    ASSERT_EQ(added.size(), 2u) << "one curve of circles, one of stones\n" << run.output;
    const int counts[] = {Result(run.output, "RCH_Fill"), Result(run.output, "RSH_Place")};
    // The stones are drawn last, so in front.
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "circles" : "stones");
        // The code takes the second new shape for the circles (k 0) and the first for the stones
        // (k 1).
        const std::vector<Circle> circles = CirclesOf(*doc, added[1 - k]);
        ASSERT_EQ(static_cast<int>(circles.size()), counts[k]) << run.output;
        int inBoth = 0;
        for (const Circle& c : circles) {
            // Centres in both shapes count toward the overlap: the part of the disc from x 40 to
            // 60 in the file that lies in the square.
            inBoth += inSquare(c.x, c.y, 0) && inDisc(c.x, c.y, 0);
            // Every item fully inside the two together: its rim, all round.
            for (int a = 0; a < 32; ++a) {
                // 32 points on each item's rim, a 32nd of a turn apart. Each must lie in the
                // square or the disc.
                const double x = c.x + c.r * std::cos(a * 0.19634954084936207);
                const double y = c.y + c.r * std::sin(a * 0.19634954084936207);
                EXPECT_TRUE(inSquare(x, y, 1e-3) || inDisc(x, y, 0.05)) << c.x << ", " << c.y << " r " << c.r;
            }
        }
        // More than 5 centres of each tool must fall in the overlap.
        EXPECT_GT(inBoth, 5) << "the overlap is filled too\n" << run.output;
    }
}

// Three copies of a ring with a hole, grouped, two of them every point a
// hair off (1e-9 and 1e-6 mm): Random Circles fills the group as it fills
// one copy alone, every circle and its pad where a copy is.
TEST_F(FillTools, CopiesAHairApartFillAsOneCopyAlone) {
    // Builds a path of two closed 30-point polygons, of radius 32 and 16, around (cx, 100) in file
    // coordinates. Every point is moved by hair in a direction drawn from seed.
    const auto ring = [](const char* name, double cx, double hair, unsigned seed) {
        std::string d;
        for (const double r : {32.0, 16.0}) {
            for (int i = 0; i < 30; ++i) {
                // A linear congruential step in unsigned arithmetic, which wraps modulo 2^32. The
                // directions therefore depend only on seed and repeat from run to run. Dividing by
                // 2^32 gives a value from 0 to below 1, which becomes an angle.
                seed = seed * 1103515245u + 12345u;
                const double a = 6.283185307179586 * i / 30, t = seed / 4294967296.0 * 6.283185307179586;
                char xy[96];
                // Twelve decimals keep the 1e-9 shift in the file text.
                std::snprintf(xy, sizeof xy, "%s %.12f %.12f ", i == 0 ? "M" : "L", cx + r * std::cos(a) + hair * std::cos(t),
                              100 + r * std::sin(a) + hair * std::sin(t));
                d += xy;
            }
            d += "Z ";
        }
        return std::string("<path data-qk-name=\"") + name + "\" d=\"" + d + "\"/>";
    };
    // Replaces in.svg. The group holds three rings at x 60: a unshifted, b shifted by 1e-9 and c
    // by 1e-6. alone sits at x 200, with a's seed 1 and no shift.
    std::ofstream(work_ / "in.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300mm\" height=\"200mm\" "
                                       "viewBox=\"0 0 300 200\"><g data-qk-name=\"copies\">"
                                    << ring("a", 60, 0, 1) << ring("b", 60, 1e-9, 2) << ring("c", 60, 1e-6, 3)
                                    << "</g>" << ring("alone", 200, 0, 1) << "</svg>";
    // One size of 2.
    const std::wstring fill = L"--call \"RCH_Fill app d:2 d:2 i:1 d:0.5 d:0.5 i:1 i:1 i:0 i:8 i:7 i:0\"";
    const MacroRun run = Run(L"--select name=copies --call \"RCH_SetArea app\" " + fill +
                             L" --select name=alone --call \"RCH_SetArea app\" " + fill + Save("filled.svg"));
    const std::vector<int> counts = Results(run.output, "RCH_Fill");
    ASSERT_EQ(counts.size(), 2u) << run.output;
    ASSERT_GT(counts[1], 100) << run.output;
    // The group's count must be within 10% of the count for the ring alone.
    EXPECT_NEAR(counts[0], counts[1], 0.1 * counts[1]) << run.output;

    auto doc = Load("filled.svg");
    const standin::ShapeRecord* group = doc->Shape(Named(*doc, L"copies"));
    ASSERT_TRUE(group && group->children.size() == 3);
    // Even-odd over one copy's sub-paths (straight segments, read from the
    // document itself).
    const auto inCopy = [&](int id, double x, double y) {
        bool in = false;
        for (const standin::SubPathData& sp : doc->Shape(id)->Shown().subPaths) {
            double px = sp.x, py = sp.y;
            for (const standin::SegmentData& s : sp.segments) {
                // For a segment from (0,0) to (0,10) and the point (−1,5), the ends lie on either
                // side of y 5 and the crossing at x 0 is to the right, so in flips.
                if ((py > y) != (s.y > y) && x < px + (y - py) / (s.y - py) * (s.x - px)) in = !in;
                px = s.x, py = s.y;
            }
        }
        return in;
    };
    // A point is covered when any copy in the group holds it.
    const auto covered = [&](double x, double y) {
        bool in = false;
        for (int id : group->children) in = in || inCopy(id, x, y);
        return in;
    };
    // Circles to the right of the group's box belong to the alone fill.
    const double groupRight = doc->Bounds(Named(*doc, L"copies")).right;
    int checked = 0, misplaced = 0;
    for (int id : doc->PageShapes(1)) {
        // New curves are unnamed. Every shape with a name is from the input.
        if (!doc->Shape(id)->name.empty()) continue;
        for (const Circle& c : CirclesOf(*doc, id)) {
            if (c.x > groupRight) continue;  // the copy alone's
            ++checked;
            bool in = covered(c.x, c.y);
            // Each circle's centre and 32 points at r + 0.5, less 1e-4, must be covered. So the
            // circle with its 0.5 pad lies where a copy is.
            for (int a = 0; a < 32 && in; ++a)
                in = covered(c.x + (c.r + 0.5 - 1e-4) * std::cos(a * 0.19634954084936207),
                             c.y + (c.r + 0.5 - 1e-4) * std::sin(a * 0.19634954084936207));
            misplaced += !in;
        }
    }
    // checked equals the group fill's count, so every circle of that fill was looked at.
    EXPECT_EQ(checked, counts[0]);
    EXPECT_EQ(misplaced, 0) << "of " << checked;
}

// The pair group, squares of 3 by 3 and 3 by 2, serves as the element. The last integer 5 gives
// exactly 5 items.
TEST_F(FillTools, AGroupServesAsTheElement) {
    const MacroRun run = Run(L"--select name=area --call \"RCH_SetArea app\" --select name=pair --call \"RCH_SetElement app\""
                             L" --call \"RCH_Fill app d:4 d:6 i:2 d:1 d:0 i:1 i:1 i:0 i:8 i:3 i:5\" --text RCH_LastMessage");
    EXPECT_EQ(Result(run.output, "RCH_Fill"), 5) << run.output;
    EXPECT_NE(run.output.find("\"Done. 5 items placed.\""), std::string::npos) << run.output;
}

// A macro asking for every 0.01 mm circle, or every 0.05 mm stone (or
// 0.005 mm in even rows) the plate holds: the tool stops at the limit of one
// run, draws that many as one curve and says why.
TEST_F(FillTools, AFillAskedForMoreThanTheLimitPlacesTheLimitAndSaysSo) {
    // Each tool fills the plate with items so small it would hold far more than the limit. Two ask
    // with the last integer at 2147483647, and the even-rows case passes 0 there.
    struct Tool {
        const char* name;
        std::wstring steps;
        int limit;
        const char* message;
        const char* undo;
    } tools[] = {
        {"RCH_Fill",
         L"--call \"RCH_SetArea app\" --call \"RCH_Fill app d:0.01 d:0.01 i:1 d:0 d:0 i:1 i:1 i:0 i:8 i:7 i:2147483647\""
         L" --text RCH_LastMessage",
         300000, "\"Done. 300000 items placed - one fill places at most 300000.\"", "Shape Fill"},
        {"RSH_Place",
         L"--call \"RSH_SetShape app\" --call \"RSH_Place app d:0.05 d:0 d:0 d:0 d:0 i:2 i:1 i:1 i:0 i:1 i:2147483647\""
         L" --text RSH_LastMessage",
         200000, "\"Done. 200000 stones placed - one run places at most 200000.\"", "Rhinestones"},
        {"RSH_Place",
         L"--call \"RSH_SetShape app\" --call \"RSH_Place app d:0.005 d:0 d:0 d:0 d:0 i:3 i:1 i:1 i:0 i:0 i:0\""
         L" --text RSH_LastMessage",
         200000, "\"Done. 200000 stones placed - one run places at most 200000.\"", "Rhinestones"},
    };
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.name);
        const MacroRun run = Run(L"--select name=plate " + t.steps + L" --state" + Save("filled.svg"));
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        // Exactly the limit is drawn and returned.
        ASSERT_EQ(Result(run.output, t.name), t.limit) << run.output;
        EXPECT_NE(run.output.find(t.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(std::string(kUntouched) + ", last undo \"" + t.undo + "\""), std::string::npos)
            << run.output;
        auto doc = Load("filled.svg");
        const std::vector<int> added = NewShapes(*doc);
        // Even at the limit, the items are one curve.
        ASSERT_EQ(added.size(), 1u);
        const standin::Box plate = doc->Bounds(Named(*doc, L"plate"));
        const std::vector<Circle> circles = CirclesOf(*doc, added[0]);
        ASSERT_EQ(static_cast<int>(circles.size()), t.limit);
        int outside = 0;
        // Every item must lie within the plate's box.
        for (const Circle& c : circles)
            outside += c.x - c.r < plate.left - 1e-6 || c.x + c.r > plate.right + 1e-6 ||
                       c.y - c.r < plate.bottom - 1e-6 || c.y + c.r > plate.top + 1e-6;
        EXPECT_EQ(outside, 0);
    }
}

// Copies of an element the program stops moving after five: both tools draw
// those five and say that most were refused, not that they are done.
TEST_F(FillTools, CopiesMostlyRefusedAreNotReportedDone) {
    // Both tools refuse Shape.Move@5 after picking elem as the element.
    struct Tool {
        const char* name;
        std::wstring steps;
    } tools[] = {
        {"RCH_Fill", L"--select name=area --call \"RCH_SetArea app\" --select name=elem --call \"RCH_SetElement app\""
                     L" --refuse Shape.Move@5 --call \"" + std::wstring(kCircleFill) + L"\" --text RCH_LastMessage"},
        {"RSH_Place", L"--select name=plate --call \"RSH_SetShape app\" --select name=elem --call \"RSH_SetElement app\""
                      L" --refuse Shape.Move@5 --call \"RSH_Place app d:2.8 d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\""
                      L" --text RSH_LastMessage"},
    };
    for (const Tool& t : tools) {
        SCOPED_TRACE(t.name);
        const MacroRun run = Run(t.steps + Save("copies.svg"));
        EXPECT_EQ(Result(run.output, t.name), 5) << run.output;
        // No message may begin with "Done.".
        EXPECT_EQ(run.output.find("\"Done."), std::string::npos) << run.output;
        const std::size_t said = run.output.find("\"CorelDRAW would not place most of the shapes - 5 of ");
        ASSERT_NE(said, std::string::npos) << run.output;
        // 53 is the length of the quoted prefix up to and including "5 of ", so stoi reads the
        // count asked. More than 10 asked with 5 drawn is most refused.
        EXPECT_GT(std::stoi(run.output.substr(said + 53)), 10) << run.output;
        // Only the five moved copies stay.
        EXPECT_EQ(NewShapes(*Load("copies.svg")).size(), 5u);
    }
}

// A circle's outline as four cubic quarters, as a path of the file (y down).
std::string CubicCircle(double cx, double cy, double r) {
    // The usual factor for a quarter circle as one cubic: each control point sits k·r from its end
    // along the tangent. For r 40 that is about 22.09.
    constexpr double k = 0.5522847498307936;
    char d[512];
    // Starts at (cx+r, cy) and passes (cx, cy+r), (cx−r, cy) and (cx, cy−r) before returning, in
    // file coordinates (y down).
    std::snprintf(d, sizeof d,
                  "M %.9g %.9g C %.9g %.9g %.9g %.9g %.9g %.9g C %.9g %.9g %.9g %.9g %.9g %.9g C %.9g %.9g %.9g %.9g "
                  "%.9g %.9g C %.9g %.9g %.9g %.9g %.9g %.9g Z ",
                  cx + r, cy, cx + r, cy + k * r, cx + k * r, cy + r, cx, cy + r, cx - k * r, cy + r, cx - r, cy + k * r,
                  cx - r, cy, cx - r, cy - k * r, cx - k * r, cy - r, cx, cy - r, cx + k * r, cy - r, cx + r, cy - k * r,
                  cx + r, cy);
    return d;
}

// Shapes bounded by curves, the control points refused: a curved segment
// read as its chord would let a fill leave the curve or enter a round hole
// (over a millimetre here), so either tool finds the shape, or the element,
// unreadable and draws nothing; a straight segment's control points lie on
// its nodes, but only where the program says the segment is straight. With
// nothing refused, every item lies inside the real curve. One undo leaves
// the drawing as it was.
TEST_F(FillTools, ACurveWhoseControlPointsAreRefusedIsNotFilledAlongItsChords) {
    // A disc of r 40 about 60, 140 and a plate 150..230 x 120..180 with a
    // hole of r 15 about 190, 150 (document y up).
    const std::string drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300mm\" height=\"200mm\" viewBox=\"0 0 "
                                "300 200\"><path data-qk-name=\"disc\" d=\"" + CubicCircle(60, 60, 40) +
                                "\"/><path data-qk-name=\"plate\" d=\"M 150 20 L 230 20 L 230 80 L 150 80 Z " +
                                CubicCircle(190, 50, 15) + "\"/></svg>";
    // Read as chords, a quarter of the disc would lie 40·(1 − cos 45°) ≈ 11.7 mm off its arc at
    // the middle, and a quarter of the hole's rim about 4.4 mm off.
    std::ofstream(work_ / "in.svg") << drawing;
    // The disc at 60,140 in document coordinates (file 60,60 flipped in the 200-high page), with
    // 0.02 slack.
    const auto inDisc = [](const Circle& c) { return std::hypot(c.x - 60, c.y - 140) + c.r <= 40 + 0.02; };
    // Within the flattening tolerance of the hole's rim.
    const auto onPlate = [](const Circle& c) {
        // The plate from 150 to 230 by 120 to 180 (file y 20 to 80 flipped), minus the hole at
        // 190,150 of radius 15. Only the hole gets 0.06 slack.
        return c.x - c.r >= 150 - 1e-6 && c.x + c.r <= 230 + 1e-6 && c.y - c.r >= 120 - 1e-6 && c.y + c.r <= 180 + 1e-6 &&
               std::hypot(c.x - 190, c.y - 150) - c.r >= 15 - 0.06;
    };
    const std::wstring disc = L"--select name=disc --call \"RCH_SetArea app\"";
    const std::wstring plate = L"--select name=plate --call \"RCH_SetArea app\"";
    const std::wstring stonePlate = L"--select name=plate --call \"RSH_SetShape app\"";
    const std::wstring circles = L" --call \"RCH_Fill app d:2 d:6 i:3 d:0.5 d:0 i:1 i:1 i:0 i:8 i:7 i:0\"";
    const std::wstring stones = L" --call \"RSH_Place app d:2.8 d:0.4 d:0.4 d:0 d:0 i:2 i:1 i:1 i:0 i:1 i:0\"";
    const char* const circlesRefused = "The fill area could not be read as a polygon.";
    struct Case {
        const char* what;
        std::wstring steps;
        const char* call;
        const char* refusal;  // null: the fill is drawn
        // The unary + turns each captureless lambda into this plain function pointer.
        bool (*inside)(const Circle&);
    } cases[] = {
        {"circles in the disc", disc + circles, "RCH_Fill", nullptr, +inDisc},
        {"circles on the plate", plate + circles, "RCH_Fill", nullptr, +onPlate},
        {"stones on the plate", stonePlate + stones, "RSH_Place", nullptr, +onPlate},
        {"the disc's control points", disc + L" --refuse Segment.StartingControlPointX" + circles, "RCH_Fill",
         circlesRefused, nullptr},
        {"the hole's control points, once the straight edges are read",
         stonePlate + L" --refuse Segment.EndingControlPointY@4" + stones, "RSH_Place",
         "The shape could not be read as an outline.", nullptr},
        {"every control point, and the hole's segment type",
         plate + L" --refuse Segment.StartingControlPointX --refuse Segment.Type@4" + circles, "RCH_Fill", circlesRefused,
         nullptr},
        {"the curved element's control points, once the area is read",
         plate + L" --select name=disc --call \"RCH_SetElement app\" --refuse Segment.StartingControlPointX@8" + circles,
         "RCH_Fill", "The element could not be read as an outline, so nothing was drawn.", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MacroRun run = Run(c.steps + L" --text RCH_LastMessage --text RSH_LastMessage --state" + Save("after.svg") +
                                 L" --undo" + Save("undone.svg"));
        EXPECT_NE(run.output.find(kUntouched), std::string::npos) << run.output;
        // The custom drawing is passed in, because NewShapes otherwise compares with kDrawing.
        EXPECT_TRUE(NewShapes(*Load("undone.svg"), drawing).empty()) << "one undo leaves the drawing as it was";
        const int drawn = Result(run.output, c.call);
        auto after = Load("after.svg");
        const std::vector<int> added = NewShapes(*after, drawing);
        // Refused cases must draw 0, give their words and add no shape.
        if (c.refusal) {
            EXPECT_EQ(drawn, 0) << run.output;
            EXPECT_NE(run.output.find(std::string("\"") + c.refusal + "\""), std::string::npos) << run.output;
            EXPECT_TRUE(added.empty());
            continue;
        }
        ASSERT_GT(drawn, 20) << run.output;
        // Only "Done. N " is matched, because the circle and stone messages differ after the
        // count.
        EXPECT_NE(run.output.find("\"Done. " + std::to_string(drawn) + " "), std::string::npos) << run.output;
        ASSERT_EQ(added.size(), 1u);
        const std::vector<Circle> items = CirclesOf(*after, added[0]);
        ASSERT_EQ(static_cast<int>(items.size()), drawn);
        int outside = 0;
        // Every item must pass the case's inside test.
        for (const Circle& item : items) outside += !c.inside(item);
        EXPECT_EQ(outside, 0);
    }
}

// What the program refuses once the fill is drawn is said over "Done.":
// copies it would not move (each deleted again, and counted), and a unit
// it would not put back. What was drawn stays, in one undo step.
TEST_F(FillTools, RefusalsAfterTheDrawingAreSaidOverDone) {
    const std::wstring circles = L"--select name=area --call \"RCH_SetArea app\" --select name=elem --call \"RCH_SetElement "
                                 L"app\"";
    const std::wstring circlesFill = L" --call \"RCH_Fill app d:3 d:8 i:3 d:1 d:0 i:1 i:1 i:1 i:8 i:11 i:0\"";
    const std::wstring stones = L"--select name=plate --call \"RSH_SetShape app\" --select name=elem --call \"RSH_SetElement "
                                L"app\"";
    const std::wstring stonesPlace = L" --call \"RSH_Place app d:2.8 d:0.4 d:0.4 d:0 d:0 i:1 i:1 i:1 i:0 i:1 i:0\"";
    // How many copies each draws with nothing refused.
    const int n = Result(Run(circles + circlesFill).output, "RCH_Fill");
    const int m = Result(Run(stones + stonesPlace).output, "RSH_Place");
    ASSERT_GT(n, 10);
    ASSERT_GT(m, 10);
    // For k 3 and 40 asked, this gives "CorelDRAW would not place 3 of the shapes - 37 of 40
    // placed.".
    const auto refusedWords = [](int k, int asked) {
        return "CorelDRAW would not place " + std::to_string(k) + " of the shapes - " + std::to_string(asked - k) +
               " of " + std::to_string(asked) + " placed.";
    };
    const auto quoted = [](const std::string& words) { return '"' + words + '"'; };
    const auto refused = [&](int k, int asked) { return quoted(refusedWords(k, asked)); };
    const std::string unitWords = "CorelDRAW would not put the document's unit back, so it is left in millimetres.";
    const std::string unitLeft = quoted(unitWords);
    struct Case {
        const char* what;
        std::wstring steps;
        const char* call;
        int drawn;  // -1: a curve of more than ten circles
        std::string words;
        const wchar_t* within;
        bool unitLeft;
    } cases[] = {
        {"copies not moved, the last three", circles + L" --refuse Shape.Move@" + std::to_wstring(n - 3) + circlesFill,
         "RCH_Fill", n - 3, refused(3, n), L"area", false},
        // The unit's note follows the refusal said before it.
        {"copies not moved and the unit not put back",
         circles + L" --refuse Shape.Move@" + std::to_wstring(n - 3) + L" --refuse Document.Unit:put@1" + circlesFill,
         "RCH_Fill", n - 3, quoted(refusedWords(3, n) + " " + unitWords), L"area", true},
        {"stones' copies not moved, the last three",
         stones + L" --refuse Shape.Move@" + std::to_wstring(m - 3) + stonesPlace, "RSH_Place", m - 3, refused(3, m),
         L"plate", false},
        {"circles, the unit not put back",
         L"--select name=area --call \"RCH_SetArea app\" --refuse Document.Unit:put@1 --call \"" +
             std::wstring(kCircleFill) + L"\"",
         "RCH_Fill", -1, unitLeft, L"area", true},
        {"stones, the unit not put back",
         L"--select name=plate --call \"RSH_SetShape app\" --refuse Document.Unit:put@1" + stonesPlace,
         "RSH_Place", -1, unitLeft, L"plate", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MacroRun run = Run(c.steps + L" --text RCH_LastMessage --text RSH_LastMessage --state" + Save("after.svg") +
                                 L" --undo" + Save("undone.svg"));
        // The refusal words must be there, and no message may begin with "Done.".
        EXPECT_NE(run.output.find(c.words), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("\"Done."), std::string::npos) << run.output;
        // unit 6 when the unit was left in millimetres, unit 10 (inch) when it was put back.
        EXPECT_NE(run.output.find(c.unitLeft ? "state: unit 6," : "state: unit 10,"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("command groups open 0"), std::string::npos) << run.output;
        const int drawn = Result(run.output, c.call);
        auto after = Load("after.svg");
        const std::vector<int> added = NewShapes(*after);
        // Without an element, the circles are one curve of more than ten. With one, each copy is
        // its own shape and exactly the expected number stay.
        if (c.drawn < 0) {
            EXPECT_GT(drawn, 10) << run.output;
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(static_cast<int>(CirclesOf(*after, added[0]).size()), drawn);
        } else {
            EXPECT_EQ(drawn, c.drawn) << run.output;
            EXPECT_EQ(static_cast<int>(added.size()), c.drawn);
        }
        // Each where its item is: within the shape filled.
        const standin::Box area = after->Bounds(Named(*after, c.within));
        // Every new shape's box must lie within the box of the shape filled.
        for (int id : added) {
            const standin::Box b = after->Bounds(id);
            EXPECT_TRUE(b.left >= area.left - 1e-6 && b.right <= area.right + 1e-6 && b.bottom >= area.bottom - 1e-6 &&
                        b.top <= area.top + 1e-6);
        }
        // After one undo, no new shape remains.
        EXPECT_TRUE(NewShapes(*Load("undone.svg")).empty()) << "one undo takes the fill back";
    }
}

}  // namespace
