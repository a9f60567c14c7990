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

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "standin/standin.h"
#include "standin/svg.h"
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

struct Placement {
    int part = 0;
    double x = 0, y = 0, angle = 0;
    int sheet = -1;
    bool placed = false, mirrored = false;
};

// The printed results of the calls whose line starts with prefix: the
// call's result and each printed out-value.
std::vector<std::vector<double>> CallOutputs(const std::string& out, const std::string& prefix) {
    std::vector<std::vector<double>> all;
    std::size_t at = 0;
    while ((at = out.find("\n" + prefix, at)) != std::string::npos) {
        std::vector<double> v;
        std::size_t eol = out.find('\n', at + 1);
        const std::string line = out.substr(at + 1, eol - at - 1);
        v.push_back(std::stod(line.substr(line.rfind("= ") + 2)));
        while (eol != std::string::npos && out.compare(eol + 1, 3, "  [") == 0) {
            const std::size_t next = out.find('\n', eol + 1);
            const std::string item = out.substr(eol + 1, next - eol - 1);
            v.push_back(std::stod(item.substr(item.find("] ") + 2)));
            eol = next;
        }
        all.push_back(v);
        at = eol == std::string::npos ? out.size() : eol;
    }
    return all;
}

// Every node and control point of the shape's leaves, in order.
std::vector<Vertex> Points(const Document& d, int id) {
    std::vector<Vertex> pts;
    for (int leaf : d.Leaves(id))
        for (const standin::SubPathData& sp : d.Shape(leaf)->Shown().subPaths) {
            pts.push_back({sp.x, sp.y});
            for (const standin::SegmentData& s : sp.segments) {
                if (s.curve) {
                    pts.push_back({s.c1x, s.c1y});
                    pts.push_back({s.c2x, s.c2y});
                }
                pts.push_back({s.x, s.y});
            }
        }
    return pts;
}

// The closed sub-paths of the shape's leaves, cubics in 64 steps.
std::vector<Ring> Outline(const Document& d, int id) {
    std::vector<Ring> rings;
    for (int leaf : d.Leaves(id))
        for (const standin::SubPathData& sp : d.Shape(leaf)->Shown().subPaths) {
            if (!sp.closed) continue;
            Ring r{{sp.x, sp.y}};
            Vertex p{sp.x, sp.y};
            for (const standin::SegmentData& s : sp.segments) {
                const int steps = s.curve ? 64 : 1;
                for (int i = 1; i <= steps; ++i) {
                    const double t = static_cast<double>(i) / steps, u = 1 - t;
                    if (s.curve)
                        r.push_back({u * u * u * p.x + 3 * u * u * t * s.c1x + 3 * u * t * t * s.c2x + t * t * t * s.x,
                                     u * u * u * p.y + 3 * u * u * t * s.c1y + 3 * u * t * t * s.c2y + t * t * t * s.y});
                    else
                        r.push_back({s.x, s.y});
                }
                p = {s.x, s.y};
            }
            if (r.size() > 1 && std::hypot(r.back().x - r.front().x, r.back().y - r.front().y) < 1e-9) r.pop_back();
            rings.push_back(std::move(r));
        }
    return rings;
}

// Mirrored (x -> -x) first, then turned counter-clockwise.
Vertex Turn(Vertex v, double degrees, bool mirrored) {
    if (mirrored) v.x = -v.x;
    const double a = degrees * std::acos(-1.0) / 180.0;
    return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
}

// The moved points are the old ones mirrored and turned as said, up to a shift.
::testing::AssertionResult SameShapeTurned(const std::vector<Vertex>& before, const std::vector<Vertex>& after,
                                           double degrees, bool mirrored) {
    if (before.size() != after.size() || before.empty()) return ::testing::AssertionFailure() << "point counts differ";
    const Vertex t0 = Turn(before[0], degrees, mirrored);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const Vertex t = Turn(before[i], degrees, mirrored);
        const double dx = (t.x - t0.x) - (after[i].x - after[0].x), dy = (t.y - t0.y) - (after[i].y - after[0].y);
        if (std::hypot(dx, dy) > 1e-6)
            return ::testing::AssertionFailure() << "point " << i << " is off by " << std::hypot(dx, dy);
    }
    return ::testing::AssertionSuccess();
}

qktest::Box BoxOf(const std::vector<Ring>& rings) { return qktest::BoxOf(rings); }

bool Overlap(const std::vector<Ring>& a, const std::vector<Ring>& b) {
    return qktest::InsideRegion(b, a[0][0]) || qktest::InsideRegion(a, b[0][0]);
}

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

std::wstring PlacementCalls() {
    std::wstring calls;
    for (int i = 0; i < kParts; ++i)
        calls += L" --call \"QKH_GetPlacement i:" + std::to_wstring(i) + L" out:i out:d out:d out:d out:i out:i out:i\"";
    return calls;
}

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
        EXPECT_NE(run.output.find("QKH_ApplyToDocument(app) = -1"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("this layout is on the document already"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("undid \"QK Nesting Engine\""), std::string::npos) << run.output;

        std::vector<Placement> placements(kParts);
        const auto outs = CallOutputs(run.output, "QKH_GetPlacement(");
        ASSERT_EQ(outs.size(), static_cast<std::size_t>(kParts));
        for (const auto& v : outs) {
            ASSERT_EQ(v.size(), 8u);
            ASSERT_EQ(v[0], 1);
            ASSERT_GE(v[1], 1);
            ASSERT_LE(v[1], kParts);
            placements[static_cast<std::size_t>(v[1] - 1)] = {static_cast<int>(v[1]), v[2], v[3], v[4],
                                                              static_cast<int>(v[5]), v[6] != 0, v[7] != 0};
        }

        Document before(std::make_shared<standin::Session>()), after(std::make_shared<standin::Session>()),
            undone(std::make_shared<standin::Session>());
        ASSERT_TRUE(Load("before.svg", before) && Load("out.svg", after) && Load("undone.svg", undone));

        // The sheets: the borders, in sheet order.
        std::vector<qktest::Box> sheets;
        for (int id : after.PageShapes(1))
            if (after.Shape(id)->name == L"QNE_SheetBorder") {
                const standin::Box b = after.Bounds(id);
                sheets.insert(sheets.begin(), {b.left, b.bottom, b.right, b.top});
            }
        int sheetCount = 0;
        for (const Placement& p : placements) sheetCount = std::max(sheetCount, p.sheet + 1);
        ASSERT_EQ(static_cast<int>(sheets.size()), sheetCount);
        for (const qktest::Box& s : sheets) {
            EXPECT_NEAR(s.maxX - s.minX, kSheetW, 1e-9);
            EXPECT_NEAR(s.maxY - s.minY, kSheetH, 1e-9);
        }

        std::vector<std::vector<Ring>> outlines(kParts);
        for (int k = 0; k < kParts; ++k) {
            const std::wstring name = L"p" + std::to_wstring(k + 1);
            SCOPED_TRACE(standin::ToUtf8(name));
            const Placement& p = placements[static_cast<std::size_t>(k)];
            ASSERT_TRUE(p.placed);
            EXPECT_TRUE(r.mirror || !p.mirrored);
            const int was = before.FindByName(name), now = after.FindByName(name);
            ASSERT_NE(was, 0);
            ASSERT_NE(now, 0);
            EXPECT_TRUE(SameShapeTurned(Points(before, was), Points(after, now), p.angle, p.mirrored));
            outlines[static_cast<std::size_t>(k)] = Outline(after, now);
            const qktest::Box box = BoxOf(outlines[static_cast<std::size_t>(k)]);
            const qktest::Box& sheet = sheets[static_cast<std::size_t>(p.sheet)];
            // At the placement's corner of its sheet (the engine measures the outline it was given,
            // flattened to 0.05 mm).
            EXPECT_NEAR(box.minX, sheet.minX + p.x, 0.06);
            EXPECT_NEAR(box.minY, sheet.minY + p.y, 0.06);
            EXPECT_GE(box.minX, sheet.minX + kEdgePad - 0.06);
            EXPECT_GE(box.minY, sheet.minY + kEdgePad - 0.06);
            EXPECT_LE(box.maxX, sheet.maxX - kEdgePad + 0.06);
            EXPECT_LE(box.maxY, sheet.maxY - kEdgePad + 0.06);
        }
        for (int a = 0; a < kParts; ++a)
            for (int b = a + 1; b < kParts; ++b) {
                if (placements[a].sheet != placements[b].sheet) continue;
                EXPECT_FALSE(Overlap(outlines[a], outlines[b])) << a + 1 << " " << b + 1;
                EXPECT_GE(qktest::RegionDistance(outlines[a], outlines[b]), kMinDist - 0.01) << a + 1 << " " << b + 1;
            }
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

// Container mode: the parts go inside the container and its copies, one
// copy on every further sheet and none on the first, and no border
// rectangles even when borders are asked for.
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
    const qktest::MacroRun run = qktest::RunMacro(
        folder_, work_,
        L"--svg " + Path("box.svg") +
            L" --select all --call \"QKH_SetClearance d:2 d:2 d:0.05\" --call \"QKH_SetFlags i:1 i:1\""
            L" --call \"QKH_SetEngine i:1 i:0 i:0 i:0\" --call \"QKH_SetLayout d:15 d:15 i:0 i:0 i:1 i:0\""
            L" --call \"QKH_RunNest app\" --call QKH_SheetCount --call \"QKH_ApplyToDocument app\""
            L" --call QKH_CntContainerDup --call QKH_CntBorders --messages --save " +
            Path("boxed.svg"));
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_NE(run.output.find("QKH_RunNest(app) = 12"), std::string::npos) << run.output;
    const int sheets = static_cast<int>(CallOutputs(run.output, "QKH_SheetCount(").at(0).at(0));
    ASSERT_GE(sheets, 2) << run.output;
    EXPECT_EQ(CallOutputs(run.output, "QKH_CntContainerDup(").at(0).at(0), sheets - 1);
    EXPECT_EQ(CallOutputs(run.output, "QKH_CntBorders(").at(0).at(0), 0);

    Document doc(std::make_shared<standin::Session>());
    ASSERT_TRUE(Load("boxed.svg", doc));
    const int box = doc.FindByName(L"box");
    std::vector<std::vector<Ring>> containers{Outline(doc, box)};
    for (int id : doc.PageShapes(1)) {
        if (doc.Shape(id)->name != L"QNE_SheetBorder") continue;
        EXPECT_TRUE(SameShapeTurned(Points(doc, box), Points(doc, id), 0, false));
        EXPECT_NE(doc.Bounds(id).left + doc.Bounds(id).bottom * 1e-3, doc.Bounds(box).left + doc.Bounds(box).bottom * 1e-3);
        containers.push_back(Outline(doc, id));
    }
    ASSERT_EQ(static_cast<int>(containers.size()), sheets);

    std::vector<std::vector<Ring>> parts;
    std::vector<std::size_t> in;
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i + 1);
        parts.push_back(Outline(doc, doc.FindByName(L"q" + std::to_wstring(i + 1))));
        std::size_t c = 0;
        while (c < containers.size() && !qktest::InsideRegion(containers[c], parts.back()[0][0])) ++c;
        ASSERT_LT(c, containers.size()) << "outside every container";
        in.push_back(c);
        for (const Vertex& v : parts.back()[0]) EXPECT_TRUE(qktest::InsideRegion(containers[c], v));
        EXPECT_GE(qktest::RegionDistance(parts.back(), containers[c]), 2 - 0.01);
    }
    for (int a = 0; a < kCount; ++a)
        for (int b = a + 1; b < kCount; ++b)
            if (in[a] == in[b]) {
                EXPECT_FALSE(Overlap(parts[a], parts[b])) << a + 1 << " " << b + 1;
                EXPECT_GE(qktest::RegionDistance(parts[a], parts[b]), 2 - 0.01) << a + 1 << " " << b + 1;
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
// user can create, is never loaded.
TEST_F(MainJob, TheEngineComesFromTheHostsFolderOnly) {
    const fs::path host = work_ / "host", cwd = work_ / "cwd";
    fs::create_directories(host);
    fs::create_directories(cwd);
    for (const char* f : {"qk_macro.exe", "QKNestHost.dll"}) fs::copy_file(folder_ / f, host / f);
    fs::copy_file(folder_ / "QKNestEngine.dll", cwd / "QKNestEngine.dll");
    const fs::path planted = L"C:\\QK Tools\\DLL";
    std::error_code ec;
    const bool plant = !fs::exists(planted) && fs::create_directories(planted, ec);
    if (plant) fs::copy_file(folder_ / "QKNestEngine.dll", planted / "QKNestEngine.dll", ec);
    const qktest::MacroRun run = qktest::RunMacro(
        host, work_, L"--svg " + Path("in.svg") + L" --select all --call \"QKH_RunNest app\" --messages", {}, cwd);
    if (plant) fs::remove_all(L"C:\\QK Tools", ec);
    ASSERT_TRUE(run.finished);
    EXPECT_NE(run.output.find("QKH_RunNest(app) = -3"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[ERR] QKNestEngine.dll is missing, or is older than this host needs."),
              std::string::npos)
        << run.output;
}

}  // namespace
