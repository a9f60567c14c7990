// Path Clinic's commands end to end: qk_macro.exe drives QKNestHost.dll on
// stand-in drawings built for each case, saves them, and the saved drawings
// are checked by their geometry here, with code of the tests' own.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "standin/svg.h"
#include "tests/support/geometry.h"
#include "tests/support/win/macro_runner.h"

namespace {

namespace fs = std::filesystem;
using standin::Document;

// ---- drawings ----------------------------------------------------------------

// A page of w x h mm whose user units are millimetres (y down in the file,
// up in the drawing: model y = h - file y).
std::string Page(const std::string& body, int w = 100, int h = 80) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "mm\" height=\"" +
           std::to_string(h) + "mm\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">" + body +
           "</svg>";
}

std::string PathEl(const std::string& name, const std::string& d) {
    return "<path data-qk-name=\"" + name + "\" d=\"" + d + "\" fill=\"none\" stroke=\"#000\"/>";
}

std::shared_ptr<Document> LoadFile(const fs::path& path) {
    auto doc = std::make_shared<Document>(std::make_shared<standin::Session>());
    std::wstring error;
    EXPECT_TRUE(standin::LoadSvgFile(path, *doc, &error)) << path.string() << ": " << standin::ToUtf8(error);
    return doc;
}

// ---- the runner's output -----------------------------------------------------

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// The results of every call of one export, in order.
std::vector<int> Results(const std::string& output, const std::string& name) {
    std::vector<int> out;
    for (const std::string& line : Lines(output)) {
        if (line.rfind(name + "(", 0) != 0) continue;
        const std::size_t eq = line.rfind(") = ");
        if (eq != std::string::npos) out.push_back(std::stoi(line.substr(eq + 4)));
    }
    return out;
}

// The texts PCH_LastMessage gave, in order.
std::vector<std::string> Messages(const std::string& output) {
    std::vector<std::string> out;
    const std::vector<std::string> lines = Lines(output);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("PCH_LastMessage(buf:", 0) != 0) continue;
        const std::string& t = lines[i + 1];
        const std::size_t a = t.find('"'), b = t.rfind('"');
        out.push_back(a != std::string::npos && b > a ? t.substr(a + 1, b - a - 1) : std::string("?"));
    }
    return out;
}

// The names of the selected shapes in each --list, in order of listing.
std::vector<std::set<std::string>> SelectedLists(const std::string& output) {
    std::vector<std::set<std::string>> out;
    for (const std::string& line : Lines(output)) {
        if (line.rfind("document \"", 0) == 0) out.emplace_back();
        // A shape's line: indented "#id type \"name\" ... selected".
        const std::size_t hash = line.find_first_not_of(' ');
        const std::string tail = " selected";
        if (out.empty() || hash == std::string::npos || line[hash] != '#' || line.size() < tail.size() ||
            line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::size_t a = line.find('"'), b = line.find('"', a + 1);
        if (a != std::string::npos && b != std::string::npos) out.back().insert(line.substr(a + 1, b - a - 1));
    }
    return out;
}

// The automation calls of one --log, in order.
std::vector<std::string> LogLines(const std::string& output, int which) {
    std::vector<std::string> out;
    int n = 0;
    for (const std::string& line : Lines(output)) {
        if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != '[' && line[2] != ' ') {
            if (n == which) out.push_back(line.substr(2));
        } else if (line.find(" automation call(s)") != std::string::npos) {
            ++n;
        }
    }
    return out;
}

std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& what, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i)
        if (lines[i] == what) return i;
    return std::string::npos;
}

// ---- checks on a saved drawing -------------------------------------------------

struct Marker {
    double x, y, radius;
    int kind;  // 1 red, 2 blue, 0 another colour
};

// The markers of the marker layer, with the layer's flags; every shape on it
// must be a marker circle as the tool draws it.
std::vector<Marker> MarkersOf(const Document& doc, bool* layerFound = nullptr) {
    std::vector<Marker> out;
    const int layer = doc.FindLayer(1, L"Path Clinic Markers");
    if (layerFound) *layerFound = layer != 0;
    if (!layer) return out;
    const standin::LayerRecord* l = doc.Layer(layer);
    EXPECT_FALSE(l->printable);
    EXPECT_TRUE(l->editable);
    for (int id : l->shapes) {
        const standin::ShapeRecord* r = doc.Shape(id);
        EXPECT_EQ(r->name, L"PCl_Marker");
        EXPECT_EQ(r->fill.type, standin::kFillNone);
        EXPECT_NEAR(r->outline.width, 1.5, 1e-9);
        const standin::Box b = doc.Bounds(id);
        EXPECT_NEAR(b.Width(), b.Height(), 1e-9);
        const standin::ColorValue c = r->outline.color.ToRgb();
        const int kind = c == standin::ColorValue::Rgb(220, 30, 30) ? 1 : c == standin::ColorValue::Rgb(30, 80, 220) ? 2 : 0;
        out.push_back({b.CenterX(), b.CenterY(), 0.5 * b.Width(), kind});
    }
    return out;
}

// Names of the live shapes of a layer, back to front, groups' members included.
std::vector<std::string> NamesOn(const Document& doc, const std::wstring& layerName) {
    std::vector<std::string> out;
    const int layer = doc.FindLayer(1, layerName);
    if (!layer) return out;
    for (int id : doc.Layer(layer)->shapes)
        for (int leaf : doc.Leaves(id)) out.push_back(standin::ToUtf8(doc.Shape(leaf)->name));
    return out;
}

// Every shape of the first layer, as the file had it: names and node lists.
void ExpectSameShapes(const Document& a, const Document& b) {
    const int la = a.Page(1)->layers.front(), lb = b.Page(1)->layers.front();
    ASSERT_EQ(a.Layer(la)->shapes.size(), b.Layer(lb)->shapes.size());
    for (std::size_t i = 0; i < a.Layer(la)->shapes.size(); ++i) {
        const standin::ShapeRecord* ra = a.Shape(a.Layer(la)->shapes[i]);
        const standin::ShapeRecord* rb = b.Shape(b.Layer(lb)->shapes[i]);
        EXPECT_EQ(ra->name, rb->name);
        EXPECT_EQ(ra->type, rb->type) << standin::ToUtf8(ra->name);
        ASSERT_EQ(ra->geometry.subPaths.size(), rb->geometry.subPaths.size()) << standin::ToUtf8(ra->name);
        for (std::size_t s = 0; s < ra->geometry.subPaths.size(); ++s) {
            const standin::SubPathData& pa = ra->geometry.subPaths[s];
            const standin::SubPathData& pb = rb->geometry.subPaths[s];
            ASSERT_EQ(pa.NodeCount(), pb.NodeCount());
            for (int k = 0; k < pa.NodeCount(); ++k) {
                double xa, ya, xb, yb;
                pa.Node(k, xa, ya);
                pb.Node(k, xb, yb);
                EXPECT_NEAR(xa, xb, 1e-9);
                EXPECT_NEAR(ya, yb, 1e-9);
            }
        }
    }
}

// ---- the fixture ---------------------------------------------------------------

class PathClinic : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = qktest::OwnFolder();
        if (!fs::exists(folder_ / "qk_macro.exe") || !fs::exists(folder_ / "QKNestHost.dll"))
            GTEST_SKIP() << "qk_macro.exe and QKNestHost.dll are not beside the tests";
        work_ = fs::temp_directory_path() /
                ("qk_clinic_" + std::to_string(GetCurrentProcessId()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(work_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!work_.empty()) fs::remove_all(work_, ec);
    }

    fs::path Write(const std::string& file, const std::string& svg) {
        std::ofstream(work_ / file, std::ios::binary) << svg;
        return work_ / file;
    }
    std::wstring Q(const fs::path& p) const { return L"\"" + p.wstring() + L"\""; }
    std::wstring Svg(const std::string& file) const { return L" --svg " + Q(work_ / file); }
    std::wstring Save(const std::string& file) const { return L" --save " + Q(work_ / file); }
    static std::wstring Call(const std::wstring& call) { return L" --call \"" + call + L"\" --text PCH_LastMessage"; }

    // exitCode 4: a runner step found nothing to act on (an undo with nothing to undo).
    std::string Run(const std::wstring& args, DWORD exitCode = 0) {
        const qktest::MacroRun run = qktest::RunMacro(folder_, work_, args);
        EXPECT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, exitCode) << run.output;
        return run.output;
    }
    std::shared_ptr<Document> Saved(const std::string& file) { return LoadFile(work_ / file); }

    fs::path folder_, work_;
};

// Two straight lines crossing at (30, 50), a figure eight crossing itself at
// (75, 55) and a box that crosses nothing.
const std::string kCrossingShapes = PathEl("a", "M 10 10 L 50 50") + PathEl("b", "M 10 50 L 50 10") +
                                    PathEl("eight", "M 60 10 L 90 40 L 90 10 L 60 40 Z") +
                                    "<rect data-qk-name=\"box\" x=\"10\" y=\"60\" width=\"20\" height=\"10\"/>";
const std::string kCrossings = Page(kCrossingShapes);

// The markers Identify leaves on kCrossings: a red circle on the crossing of
// the two lines, a blue one on the self-crossing.
void ExpectCrossingMarkers(const Document& doc) {
    std::vector<Marker> m = MarkersOf(doc);
    ASSERT_EQ(m.size(), 2u);
    std::sort(m.begin(), m.end(), [](const Marker& a, const Marker& b) { return a.x < b.x; });
    EXPECT_NEAR(m[0].x, 30.0, 1e-6);
    EXPECT_NEAR(m[0].y, 50.0, 1e-6);
    EXPECT_EQ(m[0].kind, 1);
    EXPECT_NEAR(m[1].x, 75.0, 1e-6);
    EXPECT_NEAR(m[1].y, 55.0, 1e-6);
    EXPECT_EQ(m[1].kind, 2);
    for (const Marker& k : m) EXPECT_NEAR(k.radius, 5.0, 1e-6);
}

TEST_F(PathClinic, IdentifyMarksCrossingsOnTheMarkerLayerInOneUndoStep) {
    Write("in.svg", kCrossings);
    const std::string out =
        Run(Svg("in.svg") + Call(L"PCH_Identify app i:1 i:1 i:0 d:0.01") + L" --log" + Save("first.svg") +
            Call(L"PCH_Identify app i:1 i:1 i:0 d:0.01") + Save("second.svg") +
            Call(L"PCH_Identify app i:0 i:0 i:0 d:0.01") + Save("third.svg") + L" --list --undo --undo --undo" +
            Save("undone.svg"));
    EXPECT_EQ(Results(out, "PCH_Identify"), (std::vector<int>{2, 2, 0}));
    EXPECT_EQ(Messages(out), (std::vector<std::string>{
                                 "2 problem(s) marked.", "2 problem(s) marked.",
                                 "No problems found in the 4 object(s) scanned. Previous markers cleared."}));

    auto in = LoadFile(work_ / "in.svg");
    auto first = Saved("first.svg");
    ExpectCrossingMarkers(*first);
    ExpectSameShapes(*in, *first);  // no reading copy left behind, nothing converted
    // The second run did not read the markers and replaced them.
    ExpectCrossingMarkers(*Saved("second.svg"));
    bool layer = false;
    EXPECT_TRUE(MarkersOf(*Saved("third.svg"), &layer).empty());
    EXPECT_TRUE(layer);
    // Three undo steps take the drawing back to the file, marker layer and all.
    EXPECT_NE(out.find("undid \"Path Clinic\""), std::string::npos) << out;
    auto undone = Saved("undone.svg");
    MarkersOf(*undone, &layer);
    EXPECT_FALSE(layer);
    ExpectSameShapes(*in, *undone);
    EXPECT_NE(out.find("unit inch"), std::string::npos) << out;

    // The unit switch lies outside the one command group, and is put back.
    const std::vector<std::string> log = LogLines(out, 0);
    const std::size_t toMm = IndexOf(log, "Document.Unit = 6");
    const std::size_t begin = IndexOf(log, "Document.BeginCommandGroup(\"Path Clinic\")");
    const std::size_t end = IndexOf(log, "Document.EndCommandGroup()");
    const std::size_t back = IndexOf(log, "Document.Unit = 10");
    ASSERT_NE(back, std::string::npos) << out;
    EXPECT_LT(toMm, begin);
    EXPECT_LT(begin, end);
    EXPECT_LT(end, back);
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("CommandGroup") != std::string::npos; }),
              2);
}

// The panel as the macro opens it: Identify pressed marks the crossings,
// and a command message with an id that has no control selects by size
// with its defaults (lengths under 5 mm); the saved drawing shows both.
TEST_F(PathClinic, ThePanelMarksFromItsButtonAndSelectsFromACommandMessage) {
    constexpr const wchar_t* kPanelKey = L"Software\\QK Tools\\Path Clinic";
    RegDeleteTreeW(HKEY_CURRENT_USER, kPanelKey);
    Write("in.svg", Page(kCrossingShapes + PathEl("tiny", "M 40 75 L 43 75")));
    const std::string out =
        Run(Svg("in.svg") +
            L" --ui \"wait class=QKPathClinicPanel; click 2015; expect 2019 '2 problem(s) marked.'; command 2007; "
            L"expect 2019 '1 object(s) selected of 5 - length under 5 mm.'; close; gone\"" +
            Call(L"PCH_ShowWindow app") + L" --list" + Save("out.svg"));
    RegDeleteTreeW(HKEY_CURRENT_USER, kPanelKey);
    EXPECT_EQ(Results(out, "PCH_ShowWindow"), std::vector<int>{1});
    const std::vector<std::set<std::string>> selected = SelectedLists(out);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], std::set<std::string>{"tiny"});
    ExpectCrossingMarkers(*Saved("out.svg"));
}

TEST_F(PathClinic, MoreThanTheHitLimitGivesThreeThousandMarkersAndSaysSo) {
    // 60 x 60 lines: 3600 crossings on a lattice.
    std::string body;
    std::vector<double> xs, ys;
    char buf[128];
    for (int i = 0; i < 60; ++i) {
        const double x = 10.0 + 1.25 * i, y = 5.0 + 1.125 * i;
        xs.push_back(x);
        ys.push_back(80.0 - y);
        std::snprintf(buf, sizeof buf, "M %g 2 L %g 78", x, x);
        body += PathEl("v", buf);
        std::snprintf(buf, sizeof buf, "M 2 %g L 98 %g", y, y);
        body += PathEl("h", buf);
    }
    Write("grid.svg", Page(body));
    const std::string out = Run(Svg("grid.svg") + Call(L"PCH_Identify app i:1 i:1 i:0 d:0.01") + Save("out.svg"));
    EXPECT_EQ(Results(out, "PCH_Identify"), std::vector<int>{3000});
    EXPECT_EQ(Messages(out), std::vector<std::string>{"3000 problem(s) marked - and there were more than the 3000 limit."});
    const std::vector<Marker> markers = MarkersOf(*Saved("out.svg"));
    ASSERT_EQ(markers.size(), 3000u);
    std::set<std::pair<int, int>> seen;
    for (const Marker& m : markers) {
        const auto ix = std::find_if(xs.begin(), xs.end(), [&](double x) { return std::abs(x - m.x) < 1e-6; });
        const auto iy = std::find_if(ys.begin(), ys.end(), [&](double y) { return std::abs(y - m.y) < 1e-6; });
        ASSERT_TRUE(ix != xs.end() && iy != ys.end()) << m.x << ", " << m.y;
        EXPECT_EQ(m.kind, 1);
        seen.insert({static_cast<int>(ix - xs.begin()), static_cast<int>(iy - ys.begin())});
    }
    EXPECT_EQ(seen.size(), 3000u);
}

// ---- the crossings of a generated drawing against an all-pairs check ----------

struct Crossing {
    double x, y;
    int kind;
};

// Proper crossings of every pair of edges: between shapes, and within one
// sub-path between edges that are not neighbours. Where two shapes' edges
// cross at points both lie within tol of one of their ends, they only touch.
// Crossings of one kind on the same 0.001 mm lattice point count once; each
// entry lists every crossing of its point (any of them may be the one shown).
std::vector<std::vector<Crossing>> AllPairsCrossings(const std::vector<qktest::Ring>& rings, double tol) {
    struct Edge {
        qktest::Vertex a, b;
        int ring, k, n;
    };
    std::vector<Edge> edges;
    for (int r = 0; r < static_cast<int>(rings.size()); ++r) {
        const int n = static_cast<int>(rings[r].size());
        for (int k = 0; k < n; ++k) edges.push_back({rings[r][k], rings[r][(k + 1) % n], r, k, n});
    }
    std::map<std::tuple<long long, long long, int>, std::vector<Crossing>> found;
    for (std::size_t i = 0; i < edges.size(); ++i)
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            const Edge& e = edges[i];
            const Edge& f = edges[j];
            int kind = 1;
            if (e.ring == f.ring) {
                const int d = std::abs(e.k - f.k);
                if (d <= 1 || d == e.n - 1) continue;
                kind = 2;
            }
            const double o1 = qktest::Orient(e.a, e.b, f.a), o2 = qktest::Orient(e.a, e.b, f.b);
            const double o3 = qktest::Orient(f.a, f.b, e.a), o4 = qktest::Orient(f.a, f.b, e.b);
            if (!((o1 > 0) != (o2 > 0) && (o3 > 0) != (o4 > 0)) || o1 == 0 || o2 == 0 || o3 == 0 || o4 == 0)
                continue;
            const double t = o3 / (o3 - o4);
            const qktest::Vertex p{e.a.x + t * (e.b.x - e.a.x), e.a.y + t * (e.b.y - e.a.y)};
            auto atAnEnd = [&](const Edge& g) {
                return std::hypot(p.x - g.a.x, p.y - g.a.y) <= tol || std::hypot(p.x - g.b.x, p.y - g.b.y) <= tol;
            };
            if (kind == 1 && atAnEnd(e) && atAnEnd(f)) continue;
            found[{std::llround(p.x * 1000), std::llround(p.y * 1000), kind}].push_back({p.x, p.y, kind});
        }
    std::vector<std::vector<Crossing>> out;
    for (const auto& [key, c] : found) out.push_back(c);
    return out;
}

TEST_F(PathClinic, IdentifyMarksExactlyTheCrossingsAnAllPairsCheckFinds) {
    // 250 closed polygons of 3 to 6 random corners, each in a 30 mm box on a
    // 320 mm page; many cross each other and themselves.
    qktest::TestRng rng(20261216);
    std::string body;
    char buf[64];
    for (int s = 0; s < 250; ++s) {
        const double ox = rng.Uniform(0, 290), oy = rng.Uniform(0, 290);
        const int n = 3 + rng.Int(4);
        std::string d;
        for (int k = 0; k < n; ++k) {
            std::snprintf(buf, sizeof buf, "%s %.3f %.3f ", k ? "L" : "M", ox + rng.Uniform(0, 30), oy + rng.Uniform(0, 30));
            d += buf;
        }
        std::string name = "p";  // appended, not prefixed: GCC 12 warns falsely on "p" + string
        name += std::to_string(s);
        body += PathEl(name, d + "Z");
    }
    Write("random.svg", Page(body, 320, 320));
    const std::string out = Run(Svg("random.svg") + Call(L"PCH_Identify app i:1 i:1 i:0 d:0.01") + Save("out.svg"));

    // The reference reads the drawing as the stand-in holds it.
    auto in = LoadFile(work_ / "random.svg");
    std::vector<qktest::Ring> rings;
    for (int id : in->Layer(in->Page(1)->layers.front())->shapes) {
        const standin::SubPathData& sp = in->Shape(id)->geometry.subPaths.at(0);
        qktest::Ring r;
        for (int k = 0; k < sp.NodeCount(); ++k) {
            qktest::Vertex v;
            sp.Node(k, v.x, v.y);
            r.push_back(v);
        }
        rings.push_back(r);
    }
    const std::vector<std::vector<Crossing>> expected = AllPairsCrossings(rings, 0.01);
    ASSERT_GT(expected.size(), 200u);
    ASSERT_LT(expected.size(), 3000u);
    const auto selfCrossings =
        std::count_if(expected.begin(), expected.end(), [](const auto& c) { return c.front().kind == 2; });
    EXPECT_GT(selfCrossings, 10);

    std::vector<Marker> markers = MarkersOf(*Saved("out.svg"));
    EXPECT_EQ(Results(out, "PCH_Identify"), std::vector<int>{static_cast<int>(expected.size())});
    ASSERT_EQ(markers.size(), expected.size());
    // Each crossing has its own marker of its colour on it.
    std::vector<bool> used(markers.size(), false);
    for (const std::vector<Crossing>& point : expected) {
        std::size_t match = markers.size();
        for (std::size_t i = 0; i < markers.size() && match == markers.size(); ++i)
            for (const Crossing& c : point)
                if (!used[i] && markers[i].kind == c.kind && std::abs(markers[i].x - c.x) < 1e-6 &&
                    std::abs(markers[i].y - c.y) < 1e-6)
                    match = i;
        const Crossing& c = point.front();
        EXPECT_LT(match, markers.size()) << "no marker at " << c.x << ", " << c.y << " (kind " << c.kind << ")";
        if (match < markers.size()) used[match] = true;
    }
}

// ---- selections ----------------------------------------------------------------

TEST_F(PathClinic, SelectByClassPicksOpenClosedAndMixedShapes) {
    Write("classes.svg",
          Page(PathEl("o1", "M 5 5 L 20 5") + PathEl("o2", "M 5 10 L 10 20 L 15 10") +
               "<rect data-qk-name=\"c1\" x=\"30\" y=\"5\" width=\"10\" height=\"10\"/>"
               "<circle data-qk-name=\"c2\" cx=\"60\" cy=\"10\" r=\"5\"/>" +
               PathEl("m1", "M 70 30 L 80 30 L 80 40 Z M 70 50 L 90 50")));
    Write("closed.svg", Page("<rect data-qk-name=\"r\" x=\"30\" y=\"5\" width=\"10\" height=\"10\"/>"));
    const std::string out = Run(
        Svg("classes.svg") + Call(L"PCH_SelectByClass app i:0 i:0 i:0 d:0.05") + L" --list" +
        // o1 and o2 are selected now: the next scan reads only them.
        Call(L"PCH_SelectByClass app i:1 i:0 i:0 d:0.05") + L" --list" +
        Call(L"PCH_SelectByClass app i:2 i:0 i:0 d:0.05") + L" --list" +
        L" --select none" + Call(L"PCH_SelectByClass app i:1 i:0 i:2 d:0.05") +
        L" --select name=c2" + Call(L"PCH_SelectByClass app i:1 i:0 i:2 d:0.05") + L" --list" +
        Call(L"PCH_SelectByClass app i:3 i:0 i:0 d:0.05") + Call(L"PCH_SelectByClass app i:-1 i:0 i:0 d:0.05") +
        L" --list" + Svg("closed.svg") + Call(L"PCH_SelectByClass app i:0 i:0 i:0 d:0.05") + L" --list");
    EXPECT_EQ(Results(out, "PCH_SelectByClass"), (std::vector<int>{2, 0, 1, -1, 1, -1, -1, 0}));
    EXPECT_EQ(Messages(out),
              (std::vector<std::string>{
                  "2 open vector(s) selected of 5 object(s).  (1 combined object(s) also carry open sub-paths - "
                  "those are still nested.)",
                  "No closed vectors in the selection.",
                  "1 mixed vector(s) selected of 5 object(s).",
                  "Select some objects first - or clear \"Select from current selection only\" to scan the whole page.",
                  "1 closed vector(s) selected of 1 object(s).",
                  // A class it does not know changes nothing and says so.
                  "Vector class 3 is unknown - use 0 (open), 1 (closed) or 2 (mixed). Nothing was changed.",
                  "Vector class -1 is unknown - use 0 (open), 1 (closed) or 2 (mixed). Nothing was changed.",
                  "No open vectors on the page."}));
    const std::vector<std::set<std::string>> selected = SelectedLists(out);
    ASSERT_EQ(selected.size(), 6u);
    EXPECT_EQ(selected[0], (std::set<std::string>{"o1", "o2"}));
    EXPECT_TRUE(selected[1].empty());
    EXPECT_EQ(selected[2], std::set<std::string>{"m1"});
    EXPECT_EQ(selected[3], std::set<std::string>{"c2"});
    EXPECT_EQ(selected[4], std::set<std::string>{"c2"});
    EXPECT_TRUE(selected[5].empty());
}

TEST_F(PathClinic, SelectBySizeComparesStrictlyByLengthOrClosedArea) {
    Write("sizes.svg", Page(PathEl("l30", "M 5 5 L 35 5") + PathEl("l10", "M 5 15 L 15 15") +
                            PathEl("s10", "M 40 5 L 50 5 L 50 15 L 40 15 Z") +
                            PathEl("s20", "M 60 5 L 80 5 L 80 25 L 60 25 Z")));
    const std::string out = Run(Svg("sizes.svg") + Call(L"PCH_SelectBySize app i:0 i:1 d:0 i:1 d:30 i:0") +
                                L" --list --select none" + Call(L"PCH_SelectBySize app i:1 i:0 d:100 i:0 d:0 i:0") +
                                L" --list --select none" + Call(L"PCH_SelectBySize app i:0 i:1 d:150 i:0 d:0 i:0") +
                                L" --list");
    EXPECT_EQ(Results(out, "PCH_SelectBySize"), (std::vector<int>{1, 1, 3}));
    EXPECT_EQ(Messages(out), (std::vector<std::string>{"1 object(s) selected of 4 - length under 30 mm.",
                                                       "1 object(s) selected of 4 - closed area over 100 mm2.",
                                                       "3 object(s) selected of 4 - closed area under 150 mm2."}));
    const std::vector<std::set<std::string>> selected = SelectedLists(out);
    ASSERT_EQ(selected.size(), 3u);
    EXPECT_EQ(selected[0], std::set<std::string>{"l10"});  // l30 is exactly 30
    EXPECT_EQ(selected[1], std::set<std::string>{"s20"});  // s10 is exactly 100; open lines have no area
    EXPECT_EQ(selected[2], (std::set<std::string>{"l30", "l10", "s10"}));
}

TEST_F(PathClinic, SelectDuplicatesLeavesTheBackmostCopyOfEachGroup) {
    const std::string square = "M 10 10 L 20 10 L 20 20 L 10 20 Z";
    Write("dups.svg", Page(PathEl("d1", square) + PathEl("d2", square) + PathEl("d3", square) +
                           PathEl("far", "M 50 10 L 60 10 L 60 20 L 50 20 Z") + PathEl("x", "M 70 10 L 90 30")));
    // The same square on two layers; the upper layer comes first in a page scan.
    Write("layers.svg", Page("<g data-qk-layer=\"A\">" + PathEl("a1", square) + "</g><g data-qk-layer=\"B\">" +
                             PathEl("b1", square) + PathEl("lone", "M 50 50 L 60 60") + "</g>"));
    const std::string out = Run(Svg("dups.svg") + Call(L"PCH_SelectDuplicates app i:1 i:0 d:0.01") + L" --list" +
                                L" --select none" + Call(L"PCH_SelectDuplicates app i:0 i:0 d:0.01") + L" --list" +
                                Svg("layers.svg") + Call(L"PCH_SelectDuplicates app i:1 i:0 d:0.01") + L" --list" +
                                L" --select name=lone" + Call(L"PCH_SelectDuplicates app i:1 i:0 d:0.01") + L" --list");
    EXPECT_EQ(Results(out, "PCH_SelectDuplicates"), (std::vector<int>{2, 3, 1, 0}));
    EXPECT_EQ(Messages(out), (std::vector<std::string>{"2 duplicate copy/copies selected, 1 original(s) left out.",
                                                       "3 identical copy/copies selected, 1 original(s) left out.",
                                                       "1 duplicate copy/copies selected, 1 original(s) left out.",
                                                       "No duplicate copies found in the 1 object(s) scanned."}));
    const std::vector<std::set<std::string>> selected = SelectedLists(out);
    ASSERT_EQ(selected.size(), 4u);
    EXPECT_EQ(selected[0], (std::set<std::string>{"d2", "d3"}));
    EXPECT_EQ(selected[1], (std::set<std::string>{"d2", "d3", "far"}));
    EXPECT_EQ(selected[2], std::set<std::string>{"b1"});
    EXPECT_TRUE(selected[3].empty());
}

// ---- overlap -------------------------------------------------------------------

TEST_F(PathClinic, OverlapFindsShapesDrawnWhollyByOthersAndLeavesCurvesOut) {
    const std::string rect = "M 10 10 L 30 10 L 30 20 L 10 20 Z";
    Write("overlap.svg", Page(PathEl("r1", rect) + PathEl("r2", rect) + PathEl("big", "M 40 10 L 70 10 L 70 30 L 40 30 Z") +
                              PathEl("seg", "M 45 10 L 60 10") + "<circle data-qk-name=\"c1\" cx=\"80\" cy=\"60\" r=\"8\"/>" +
                              "<circle data-qk-name=\"c2\" cx=\"80\" cy=\"60\" r=\"8\"/>"));
    Write("circles.svg", Page("<circle data-qk-name=\"c1\" cx=\"50\" cy=\"40\" r=\"8\"/>"
                              "<circle data-qk-name=\"c2\" cx=\"50\" cy=\"40\" r=\"8\"/>"));
    const std::string out = Run(Svg("overlap.svg") + Call(L"PCH_Overlap app d:0 i:0 i:0") + L" --list" +
                                L" --select none" + Call(L"PCH_Overlap app d:0.001 i:1 i:0") + Save("deleted.svg") +
                                L" --undo" + Save("undone.svg") + Svg("circles.svg") + Call(L"PCH_Overlap app d:0 i:0 i:0"));
    EXPECT_EQ(Results(out, "PCH_Overlap"), (std::vector<int>{2, 2, 0}));
    EXPECT_EQ(Messages(out),
              (std::vector<std::string>{"2 object(s) selected of 6 - every millimetre of each is already drawn by others.",
                                        "2 object(s) deleted of 6.",
                                        "Nothing is drawn twice - 2 object(s) checked, curves excluded."}));
    // Of the two rectangles the one checked first goes: the front one, r2.
    const std::vector<std::set<std::string>> selected = SelectedLists(out);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], (std::set<std::string>{"r2", "seg"}));
    EXPECT_EQ(NamesOn(*Saved("deleted.svg"), L"Layer 1"), (std::vector<std::string>{"r1", "big", "c1", "c2"}));
    EXPECT_EQ(NamesOn(*Saved("undone.svg"), L"Layer 1"),
              (std::vector<std::string>{"r1", "r2", "big", "seg", "c1", "c2"}));
}

// ---- markers ---------------------------------------------------------------------

TEST_F(PathClinic, ClearMarkersRemovesThemInOneUndoStepAndMakesNoLayer) {
    Write("in.svg", kCrossings);
    const std::string out =
        Run(Svg("in.svg") + Call(L"PCH_ClearMarkers app") + L" --undo" + Save("none.svg") +
            Call(L"PCH_Identify app i:1 i:0 i:0 d:0.01") + Call(L"PCH_ClearMarkers app") + Save("cleared.svg") +
            L" --undo" + Save("back.svg"),
        4);
    EXPECT_EQ(Results(out, "PCH_ClearMarkers"), (std::vector<int>{0, 1}));
    EXPECT_EQ(Messages(out), (std::vector<std::string>{"Nothing to clear.", "1 problem(s) marked.", "1 marker(s) removed."}));
    // Nothing to clear: no layer made, no undo step.
    EXPECT_NE(out.find("nothing to undo"), std::string::npos) << out;
    bool layer = true;
    MarkersOf(*Saved("none.svg"), &layer);
    EXPECT_FALSE(layer);
    EXPECT_TRUE(MarkersOf(*Saved("cleared.svg"), &layer).empty());
    EXPECT_TRUE(layer);
    EXPECT_NE(out.find("undid \"Path Clinic - Clear markers\""), std::string::npos) << out;
    EXPECT_EQ(MarkersOf(*Saved("back.svg")).size(), 1u);
}

// ---- what the scan reads ---------------------------------------------------------

TEST_F(PathClinic, ScanReadsGroupsAsAskedAndNeverItsOwnMarkers) {
    // g1 and g2 cross inside a group; n1 is crossed by a shape named as the
    // markers are (never read) and by one whose name differs in case only.
    // t is text, which has a curve only once converted.
    Write("groups.svg", Page("<g data-qk-name=\"grp\">" + PathEl("g1", "M 10 10 L 30 30") + PathEl("g2", "M 10 30 L 30 10") +
                             "</g>" + PathEl("n1", "M 50 20 L 90 20") + PathEl("PCl_Marker", "M 60 10 L 60 30") +
                             PathEl("pcl_marker", "M 80 10 L 80 30") +
                             "<path data-qk-name=\"t\" data-qk-type=\"text\" d=\"M 70 10 L 70 30\"/>"));
    const std::string out =
        Run(Svg("groups.svg") + Call(L"PCH_Identify app i:1 i:1 i:0 d:0.01") + Call(L"PCH_Identify app i:1 i:1 i:1 d:0.01") +
            Call(L"PCH_Identify app i:1 i:1 i:4 d:0.01") + Save("ungrouped.svg") + L" --undo" + Save("undone.svg"));
    // Without looking inside, the group is one shape that has no curve of its own.
    EXPECT_EQ(Results(out, "PCH_Identify"), (std::vector<int>{2, 3, 3}));
    auto ungrouped = Saved("ungrouped.svg");
    EXPECT_EQ(MarkersOf(*ungrouped).size(), 3u);
    const int layer = ungrouped->Page(1)->layers.front();
    for (int id : ungrouped->Layer(layer)->shapes) EXPECT_NE(ungrouped->Shape(id)->type, standin::kGroupShape);
    // Read through a converted copy: the text itself stays text.
    EXPECT_EQ(ungrouped->Shape(ungrouped->FindByName(L"t"))->type, standin::kTextShape);
    auto undone = Saved("undone.svg");
    EXPECT_EQ(undone->Shape(undone->Layer(undone->Page(1)->layers.front())->shapes.front())->type, standin::kGroupShape);
}

// ---- when a command cannot run, or the program refuses -----------------------------

TEST_F(PathClinic, ACommandThatCannotRunSaysWhyAndChangesNothing) {
    Write("in.svg", kCrossings);
    const std::string out = Run(
        Call(L"PCH_Identify null i:1 i:1 i:0 d:0.01") + Svg("in.svg") + L" --close" + Call(L"PCH_Identify app i:1 i:1 i:0 d:0.01") +
        Call(L"PCH_ClearMarkers app") + Svg("in.svg") + L" --select none --log" +
        Call(L"PCH_Identify app i:1 i:1 i:2 d:0.01") + L" --log --call \"PCH_LastMessage buf:1 i:1\"" +
        L" --call \"PCH_LastMessage null i:10\"" + Save("out.svg"));
    EXPECT_EQ(Results(out, "PCH_Identify"), (std::vector<int>{-1, -1, -1}));
    EXPECT_EQ(Results(out, "PCH_ClearMarkers"), std::vector<int>{-1});
    EXPECT_EQ(Results(out, "PCH_LastMessage"), (std::vector<int>{0, 17, 17, 97, 0, 0}));
    EXPECT_EQ(Messages(out), (std::vector<std::string>{
                                 "", "No open document.", "No open document.",
                                 "Select some objects first - or clear \"Select from current selection only\" to scan the "
                                 "whole page.",
                                 ""}));
    // Refused for want of a selection: an empty undo step, the unit put back.
    const std::vector<std::string> log = LogLines(out, 1);
    EXPECT_NE(IndexOf(log, "Document.BeginCommandGroup(\"Path Clinic\")"), std::string::npos) << out;
    EXPECT_LT(IndexOf(log, "Document.EndCommandGroup()"), IndexOf(log, "Document.Unit = 10")) << out;
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Shape.", 0) == 0; }), 0);
    auto in = LoadFile(work_ / "in.svg");
    auto saved = Saved("out.svg");
    ExpectSameShapes(*in, *saved);
    bool layer = true;
    MarkersOf(*saved, &layer);
    EXPECT_FALSE(layer);
}

TEST_F(PathClinic, AUnitThatCannotBeReadFoundOrSwitchedStopsTheCommandBeforeAnyChange) {
    Write("in.svg", kCrossings);
    const std::wstring identify = Call(L"PCH_Identify app i:1 i:1 i:0 d:0.01");
    const std::string unreadable = Run(Svg("in.svg") + L" --refuse Document.Unit:get --log" + identify + L" --log" + Save("out.svg"));
    const std::string refused = Run(Svg("in.svg") + L" --refuse Document.Unit:put --log" + identify + L" --log" + Save("kept.svg"));
    // The millimetre not found: a failure is not kept, so the second command asks again.
    const std::string notFound = Run(Svg("in.svg") + L" --refuse Application.ConvertUnits --log" + identify + L" --log" +
                                     Call(L"PCH_SelectByClass app i:0 i:0 i:0 d:0.05") + L" --log");
    const std::string kUnitMessage = "CorelDRAW would not say which unit is the millimetre. Nothing was changed.";
    // Each cause says its own words.
    EXPECT_EQ(Results(unreadable, "PCH_Identify"), std::vector<int>{-1});
    EXPECT_EQ(Messages(unreadable),
              std::vector<std::string>{"CorelDRAW would not say which unit the document is in. Nothing was changed."});
    for (const std::string& line : LogLines(unreadable, 1)) {
        EXPECT_NE(line.rfind("Document.Unit =", 0), 0u) << line;
        EXPECT_EQ(line.find("CommandGroup"), std::string::npos) << line;
    }
    ExpectSameShapes(*LoadFile(work_ / "in.svg"), *Saved("out.svg"));
    EXPECT_EQ(Results(refused, "PCH_Identify"), std::vector<int>{-1});
    EXPECT_EQ(Messages(refused),
              std::vector<std::string>{"CorelDRAW would not switch the document to millimetres. Nothing was changed."});
    for (const std::string& line : LogLines(refused, 1)) EXPECT_EQ(line.find("CommandGroup"), std::string::npos) << line;
    ExpectSameShapes(*LoadFile(work_ / "in.svg"), *Saved("kept.svg"));

    EXPECT_EQ(Results(notFound, "PCH_Identify"), std::vector<int>{-1});
    EXPECT_EQ(Results(notFound, "PCH_SelectByClass"), std::vector<int>{-1});
    EXPECT_EQ(Messages(notFound), (std::vector<std::string>{kUnitMessage, kUnitMessage}));
    auto asks = [](const std::vector<std::string>& log) {
        return std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("ConvertUnits") != std::string::npos; });
    };
    EXPECT_GT(asks(LogLines(notFound, 1)), 400);
    EXPECT_GT(asks(LogLines(notFound, 2)), 400);
    for (int i : {1, 2})
        for (const std::string& line : LogLines(notFound, i)) EXPECT_EQ(line.find("Document.Unit"), std::string::npos) << line;
}

// A shape whose sub-path, node or point the program stops giving is left
// out of the scan, not read as 0, 0, and the message says how many; a
// marker it will not draw is said too; a page whose shapes it will not
// list stops the command. The drawing stays as it was.
// Scanned front to back: c3, o1 (crossing c1 twice), c2 (two sub-paths),
// c1.
TEST_F(PathClinic, AShapeTheProgramWillNotGiveInFullIsSkippedAndCounted) {
    Write("in.svg", Page(PathEl("c1", "M 5 5 L 20 5 L 20 20 L 5 20 Z") +
                         PathEl("c2", "M 30 5 L 50 5 L 50 25 L 30 25 Z M 35 10 L 45 10 L 45 20 L 35 20 Z") +
                         PathEl("o1", "M 10 0 L 10 40") + PathEl("c3", "M 60 5 L 80 5 L 80 25 L 60 25 Z")));
    const std::wstring identify = L" app i:1 i:1 i:0 d:0.01";
    const std::string notDrawn = "0 problem(s) marked. 2 marker(s) could not be drawn.";
    const std::string unlisted = "CorelDRAW would not list the objects to check, so nothing was checked.";
    struct Case {
        const char* name;
        std::wstring refuse;
        std::string command;
        std::wstring args;
        int result;
        std::string message;  // English after an English-only message too
        std::set<std::string> selected;
    } cases[] = {
        {"a sub-path refused part-way", L" --refuse SubPaths.Item@3", "PCH_SelectByClass", L" app i:1 i:0 i:0 d:0.05", 1,
         "1 closed vector(s) selected of 2 object(s). 2 object(s) could not be read and were skipped.", {"c3"}},
        {"a sub-path list refused part-way", L" --refuse Curve.SubPaths@1", "PCH_SelectByClass", L" app i:1 i:0 i:0 d:0.05",
         1, "1 closed vector(s) selected of 1 object(s). 3 object(s) could not be read and were skipped.", {"c3"}},
        {"a node position refused part-way", L" --refuse Node.PositionX@9", "PCH_SelectBySize",
         L" app i:0 i:1 d:0 i:1 d:1000 i:0", 1,
         "1 object(s) selected of 1 - length under 1000 mm. 3 object(s) could not be read and were skipped.", {"c3"}},
        {"no circle", L" --refuse Layer.CreateEllipse2", "PCH_Identify", identify, 0, notDrawn, {}},
        {"no marker layer", L" --refuse Page.CreateLayer", "PCH_Identify", identify, 0, notDrawn, {}},
        {"no page for the markers", L" --refuse Document.ActivePage@2", "PCH_Identify", identify, 0,
         notDrawn + " The layers could not be listed - earlier markers may remain.", {}},
        {"a shape of the page not given", L" --refuse Shapes.Item@1", "PCH_SelectByClass", L" app i:1 i:0 i:0 d:0.05", 1,
         "1 closed vector(s) selected of 1 object(s). 3 object(s) could not be read and were skipped.", {"c3"}},
        {"the page's shapes not counted", L" --refuse Shapes.Count", "PCH_SelectByClass", L" app i:0 i:0 i:0 d:0.05", -1,
         unlisted, {}},
        {"no shape of the page given", L" --refuse Shapes.Item", "PCH_SelectByClass", L" app i:0 i:0 i:0 d:0.05", -1,
         unlisted, {}},
        {"no shapes of the page", L" --refuse Page.Shapes", "PCH_Identify", identify, -1, unlisted, {}},
        {"no page", L" --refuse Document.ActivePage", "PCH_Identify", identify, -1, unlisted, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Run(Svg("in.svg") + c.refuse + Call(standin::FromUtf8(c.command) + c.args) +
                                    L" --list --state" + Save("out.svg"));
        EXPECT_EQ(Results(out, c.command), std::vector<int>{c.result}) << out;
        EXPECT_EQ(Messages(out), std::vector<std::string>{c.message}) << out;
        const std::vector<std::set<std::string>> selected = SelectedLists(out);
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(selected[0], c.selected);
        EXPECT_NE(out.find("command groups open 0"), std::string::npos) << out;
        ExpectSameShapes(*LoadFile(work_ / "in.svg"), *Saved("out.svg"));
        EXPECT_TRUE(MarkersOf(*Saved("out.svg")).empty());
    }
}

// Control points the program will not give lie on their nodes where the
// segment is straight: the rectangle and the square path lose nothing, while
// the circle, whose chords would be another shape, is skipped and counted.
// A reading copy it will not delete stops the command
// before its walk could meet the copy; the copy lies in the command's undo
// step, so one undo leaves the drawing as it was.
TEST_F(PathClinic, RefusedControlPointsSkipOnlyCurvesAndAKeptReadingCopyStopsTheCommand) {
    Write("in.svg", Page("<rect data-qk-name=\"c1\" x=\"5\" y=\"5\" width=\"10\" height=\"10\"/>"
                         "<circle data-qk-name=\"c2\" cx=\"40\" cy=\"10\" r=\"5\"/>" +
                         PathEl("c3", "M 60 5 L 80 5 L 80 25 L 60 25 Z") + PathEl("o1", "M 5 40 L 40 40")));
    const std::wstring closed = Call(L"PCH_SelectByClass app i:1 i:0 i:0 d:0.05");
    const std::string points = Run(Svg("in.svg") + L" --refuse Segment.StartingControlPointX" + closed);
    EXPECT_EQ(Results(points, "PCH_SelectByClass"), std::vector<int>{2}) << points;
    EXPECT_EQ(Messages(points), std::vector<std::string>{"2 closed vector(s) selected of 3 object(s). 1 object(s) could "
                                                         "not be read and were skipped."});

    const std::string kept = Run(Svg("in.svg") + L" --refuse Shape.Delete" + closed + L" --state" + Save("kept.svg") +
                                 L" --undo" + Save("undone.svg"));
    EXPECT_EQ(Results(kept, "PCH_SelectByClass"), std::vector<int>{-1}) << kept;
    EXPECT_EQ(Messages(kept), std::vector<std::string>{"CorelDRAW would not delete the copy made to read a shape, so the "
                                                       "command stopped. Undo takes the copy back."});
    EXPECT_NE(kept.find("command groups open 0"), std::string::npos) << kept;
    EXPECT_NE(kept.find("undid \"Path Clinic\""), std::string::npos) << kept;
    auto in = LoadFile(work_ / "in.svg");
    EXPECT_EQ(Saved("kept.svg")->AllShapes().size(), in->AllShapes().size() + 1) << "one copy, and no second";
    ExpectSameShapes(*in, *Saved("undone.svg"));
}

TEST_F(PathClinic, OnlyWhatTheProgramDidIsCountedAndTheRestIsReported) {
    Write("in.svg", kCrossings);
    const std::string rect = "M 10 10 L 30 10 L 30 20 L 10 20 Z";
    Write("overlap.svg", Page(PathEl("r1", rect) + PathEl("r2", rect) + PathEl("big", "M 40 10 L 70 10 L 70 30 L 40 30 Z") +
                              PathEl("seg", "M 45 10 L 60 10")));
    // Found: seg and r2, in scan order (front to back). The first selection
    // goes through, the second is refused; of the deletions (four reading copies first, then r2,
    // then seg) the last is refused; then every deletion is.
    const std::string out =
        Run(Svg("in.svg") + Call(L"PCH_Identify app i:1 i:1 i:0 d:0.01") + Svg("overlap.svg") +
            L" --refuse Shape.AddToSelection@1" + Call(L"PCH_Overlap app d:0 i:0 i:0") + L" --list --select none" +
            L" --refuse Shape.Delete@5" + Call(L"PCH_Overlap app d:0 i:1 i:0") + Save("deleted.svg") +
            L" --activate 1" + Call(L"PCH_ClearMarkers app") + Save("cleared.svg"));
    EXPECT_EQ(Results(out, "PCH_Overlap"), (std::vector<int>{1, 1}));
    EXPECT_EQ(Results(out, "PCH_ClearMarkers"), std::vector<int>{0});
    EXPECT_EQ(Messages(out),
              (std::vector<std::string>{
                  "2 problem(s) marked.",
                  "1 object(s) selected of 4 - every millimetre of each is already drawn by others. 1 object(s) could "
                  "not be selected.",
                  "1 object(s) deleted of 4. 1 object(s) could not be deleted.",
                  "0 marker(s) removed. 2 marker(s) could not be removed."}));
    const std::vector<std::set<std::string>> selected = SelectedLists(out);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0], std::set<std::string>{"seg"});
    EXPECT_EQ(NamesOn(*Saved("deleted.svg"), L"Layer 1"), (std::vector<std::string>{"r1", "big", "seg"}));
    EXPECT_EQ(MarkersOf(*Saved("cleared.svg")).size(), 2u);
}

// ---- refusals that must not read as an all-clear -------------------------------------

// The page as drawn, layer by layer (bottom to top): each layer's name and
// printing flag, then each live shape's name, type and nodes, a group's
// members in place. With withMarks false the marker layer is left out.
std::vector<std::string> PageDrawn(const Document& doc, bool withMarks = true) {
    std::vector<std::string> out;
    char buf[64];
    for (int layer : doc.Page(1)->layers) {
        const standin::LayerRecord* l = doc.Layer(layer);
        if (!withMarks && l->name == L"Path Clinic Markers") continue;
        out.push_back("layer " + standin::ToUtf8(l->name) + (l->printable ? "" : " (not printed)"));
        for (int top : l->shapes)
            for (int id : doc.Leaves(top)) {
                const standin::ShapeRecord* r = doc.Shape(id);
                std::string line = standin::ToUtf8(r->name) + " " + std::to_string(static_cast<int>(r->type));
                for (const standin::SubPathData& sp : r->geometry.subPaths) {
                    line += sp.closed ? " [closed" : " [open";
                    for (int k = 0; k < sp.NodeCount(); ++k) {
                        double x, y;
                        sp.Node(k, x, y);
                        std::snprintf(buf, sizeof buf, " %.6f,%.6f", x, y);
                        line += buf;
                    }
                    line += "]";
                }
                out.push_back(line);
            }
    }
    return out;
}

// The shapes on the marker layer, each of which must be named as a marker;
// there is at most one such layer.
int MarksOn(const Document& doc) {
    int layers = 0, marks = 0;
    for (int layer : doc.Page(1)->layers) {
        const standin::LayerRecord* l = doc.Layer(layer);
        if (l->name != L"Path Clinic Markers") continue;
        ++layers;
        for (int id : l->shapes) {
            EXPECT_EQ(doc.Shape(id)->name, L"PCl_Marker");
            ++marks;
        }
    }
    EXPECT_LE(layers, 1) << "a second marker layer";
    return marks;
}

// Squares of 10 mm in a 3 x 3 grid, rectangles and curves by turns, a red
// one and a lone line that share nothing: 120 mm of 420 drawn twice, in 8
// of the 11 shapes.
std::string SharedGrid() {
    std::string body;
    char d[96];
    for (int k = 0; k < 9; ++k) {
        const int x = 10 + 10 * (k % 3), y = 10 + 10 * (k / 3);
        std::string name = "s";
        name += std::to_string(k);
        if (k % 2 == 0) {
            body += "<rect data-qk-name=\"" + name + "\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                    "\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"#000\"/>";
        } else {
            std::snprintf(d, sizeof d, "M %d %d L %d %d L %d %d L %d %d Z", x, y, x + 10, y, x + 10, y + 10, x, y + 10);
            body += PathEl(name, d);
        }
    }
    return Page(body + "<rect data-qk-name=\"red\" x=\"60\" y=\"10\" width=\"10\" height=\"10\" fill=\"none\" stroke=\"#f00\"/>" +
                PathEl("lone", "M 60 40 L 80 40"));
}

// A command whose program refuses one member, against the drawing before
// it: no row ends in an all-clear, in a count of what was not done, or with
// a pending list dropped (the same command, with the program answering
// again, then does its work). The shared-line commands are reached through
// the panel by their command ids.
TEST_F(PathClinic, ARefusalIsSaidAndNeverReadAsNothingThere) {
    constexpr const wchar_t* kPanelKey = L"Software\\QK Tools\\Path Clinic";
    RegDeleteTreeW(HKEY_CURRENT_USER, kPanelKey);
    Write("crossings.svg", kCrossings);
    Write("grid.svg", SharedGrid());
    // The two crossing lines of a group, not looked into, beside the crossings.
    Write("grouped.svg", Page("<g data-qk-name=\"grp\">" + PathEl("g1", "M 10 80 L 30 100") +
                              PathEl("g2", "M 10 100 L 30 80") + "</g>" + kCrossingShapes));
    auto panel = [](int id) {
        return L" --ui \"wait class=QKPathClinicPanel; command " + std::to_wstring(id) +
               L"; close; gone\" --call \"PCH_ShowWindow app\"";
    };
    const std::wstring identify = L" --call \"PCH_Identify app i:1 i:1 i:0 d:0.01\"";
    const std::wstring find = panel(2039), apply = panel(2040), cutNow = panel(2042);
    const std::wstring clear = L" --call \"PCH_ClearMarkers app\"";
    const std::wstring closedExact = L" --call \"PCH_SelectByClass app i:1 i:1 i:0 d:0\"";
    const std::wstring overlap = L" --call \"PCH_Overlap app d:0 i:0 i:0\"";
    const std::string unread = " object(s) could not be read and were skipped.";
    const std::string layersUnlisted = " The layers could not be listed - earlier markers may remain.";
    const std::string applied =
        "Shared: 8 object(s) changed, 0 removed (drawn wholly by others), 120 mm no longer cut twice. Ctrl+Z undoes it.";
    auto noShared = [&](int scanned, int unreadCount) {
        return "No shared lines in the " + std::to_string(scanned) +
               " object(s) scanned - only straight edges that coincide, in the same outline colour, are shared. " +
               std::to_string(unreadCount) + unread;
    };
    const std::string marked = "120 mm of 420 would no longer be cut twice, in 8 object(s) - marked in green. Press "
                               "Apply to share them, or Cancel.";
    constexpr int kPanel = INT_MIN;  // the panel shows no result
    struct Case {
        const char* what;
        const char* drawing;
        std::wstring before;  // steps before the refusal
        std::wstring refuse;
        std::wstring command;
        int result;
        std::string message;
        int marks;           // on the marker layer after; the rest of the page is as before
        int copiesLeft;      // reading copies the program would not delete
        bool undoStep;       // one undo takes the command's change back; without, nothing changed
        std::string retried;  // the same command's words once the program answers again ("": not run)
    } cases[] = {
        {"marker names refused", "crossings.svg", L"", L"Shape.Name:put", identify, 0,
         "0 problem(s) marked. 2 marker(s) could not be drawn.", 0, 0, true, "2 problem(s) marked."},
        {"reading copies refused part-way", "crossings.svg", L"", L"Shape.Duplicate@2", identify, 1,
         "1 problem(s) marked. 2" + unread, 1, 0, true, ""},
        {"curves refused", "crossings.svg", L"", L"Shape.Curve", identify, 0,
         "No problems found in the 0 object(s) scanned. 4" + unread, 0, 0, true, ""},
        {"conversions refused", "crossings.svg", L"", L"Shape.ConvertToCurves", identify, 2,
         "2 problem(s) marked. 1" + unread, 2, 0, true, ""},
        {"conversions refused beside a group", "grouped.svg", L"", L"Shape.ConvertToCurves", identify, 2,
         "2 problem(s) marked. 1" + unread, 2, 0, true, ""},
        {"reading copies refused part-way, overlap", "crossings.svg", L"", L"Shape.Duplicate@2", overlap, 0,
         "Nothing is drawn twice - 2 object(s) checked. 2" + unread, 0, 0, true, ""},
        {"Closed refused, told exactly", "crossings.svg", L"", L"SubPath.Closed", closedExact, 0,
         "No closed vectors on the page. 4" + unread, 0, 0, true, ""},
        {"the layer list refused to clear", "crossings.svg", identify, L"Page.Layers", clear, -1,
         "CorelDRAW would not list the page's layers, so no marker was removed.", 2, 0, false, "2 marker(s) removed."},
        {"the layer list refused to mark", "crossings.svg", identify, L"Layers.Count", identify, 0,
         "0 problem(s) marked. 2 marker(s) could not be drawn." + layersUnlisted, 2, 0, true, "2 problem(s) marked."},
        {"the unit not put back", "crossings.svg", L"", L"Document.Unit:put@1", identify, 2,
         "2 problem(s) marked. CorelDRAW would not put the document's unit back, so it is left in millimetres.",
         2, 0, true, ""},
        {"curve records refused", "grid.svg", L"", L"Curve.GetCurveInfo@5", find, kPanel,
         "50 mm of 200 would no longer be cut twice, in 4 object(s) - marked in green. Press Apply to share them, or "
         "Cancel. 6" + unread, 5, 0, true, ""},
        {"shape types refused", "grid.svg", L"", L"Shape.Type", find, kPanel, noShared(0, 11), 0, 0, true, ""},
        {"reading copies refused, cut at once", "grid.svg", L"", L"Shape.Duplicate", cutNow, kPanel, noShared(5, 6), 0,
         0, true, ""},
        {"curves refused, cut at once", "grid.svg", L"", L"Shape.Curve", cutNow, kPanel, noShared(0, 11), 0, 0, true,
         ""},
        {"mark names refused", "grid.svg", L"", L"Shape.Name:put", find, kPanel,
         marked + " 12 marker(s) could not be drawn.", 0, 0, true, ""},
        {"the lookup refused", "grid.svg", find, L"Shapes.Item", apply, kPanel,
         "CorelDRAW would not list the objects to check, so nothing was checked.", 12, 0, true, applied},
        {"a reading copy kept", "grid.svg", find, L"Shape.Delete@12", apply, kPanel,
         "CorelDRAW would not delete the copy made to read a shape, so the command stopped. Undo takes the copy back.", 0,
         1, true, applied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring text = L" --text PCH_LastMessage";
        std::wstring args = Svg(c.drawing) + c.before + Save("before.svg") + L" --refuse " + c.refuse + c.command +
                            text + L" --state" + Save("after.svg");
        if (c.undoStep) args += L" --undo" + Save("undone.svg");
        if (!c.retried.empty()) args += L" --refuse off" + c.command + text;
        const std::string out = Run(args);
        const std::vector<std::string> said = Messages(out);
        ASSERT_EQ(said.size(), c.retried.empty() ? 1u : 2u) << out;
        EXPECT_EQ(said[0], c.message) << out;
        if (c.result != kPanel) {
            const std::wstring call = c.command.substr(c.command.find(L"PCH_"));
            const std::wstring name = call.substr(0, call.find(L' '));
            // Past the results of the same command among the steps before.
            std::size_t earlier = 0;
            for (std::size_t at = c.before.find(name); at != std::wstring::npos; at = c.before.find(name, at + 1)) ++earlier;
            const std::vector<int> results = Results(out, standin::ToUtf8(name));
            ASSERT_GT(results.size(), earlier) << out;
            EXPECT_EQ(results[earlier], c.result) << out;
        }
        EXPECT_NE(out.find("command groups open 0"), std::string::npos) << out;
        auto before = Saved("before.svg"), after = Saved("after.svg");
        EXPECT_EQ(MarksOn(*after), c.marks);
        std::vector<std::string> page = PageDrawn(*after, false);
        EXPECT_EQ(page.size(), PageDrawn(*before, false).size() + static_cast<std::size_t>(c.copiesLeft));
        if (c.copiesLeft == 0) {
            EXPECT_EQ(page, PageDrawn(*before, false));
        }
        if (c.undoStep) {
            EXPECT_EQ(PageDrawn(*Saved("undone.svg")), PageDrawn(*before));
        } else {
            EXPECT_EQ(PageDrawn(*after), PageDrawn(*before));
        }
        if (!c.retried.empty()) {
            EXPECT_EQ(said[1], c.retried);
        }
    }
    RegDeleteTreeW(HKEY_CURRENT_USER, kPanelKey);
}

}  // namespace
