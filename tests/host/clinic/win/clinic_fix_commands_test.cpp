// Shared-line cutting and the duplicate cleaner on stand-in documents: the
// commands run in this process on the stand-in (the macro has no export for
// them), and the document is checked afterwards by its geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/clinic/pch_exports.h"
#include "host/clinic/win/clinic_fix_commands.h"
#include "standin/svg.h"
#include "tests/standin/standin_util.h"
#include "tests/support/geometry.h"
#include "standin/ui_driver/window_capture.h"

namespace {

using standin::CurveData;
using standin::SubPathData;

// Reads the status text the last command left; the buffer is zeroed so an empty message reads back
// as an empty string.
std::wstring LastMessage() {
    wchar_t text[512] = {};
    PCH_LastMessage(text, 512);
    return text;
}

// A document in inches (the commands switch to millimetres and back) with
// shapes on "Layer 1".
struct Drawing {
    // Members are built in declaration order: COM first, then the model, the document, its active
    // layer and the application object. COM is destroyed last, after the destructor body has
    // released the object.
    qktest::ComScope com;
    std::shared_ptr<standin::Application> model = std::make_shared<standin::Application>();
    std::shared_ptr<standin::Document> doc = model->NewDocument(L"cutting");
    int layer = doc->ActiveLayer();
    IDispatch* app = standin::NewApplicationObject(model);

    // Releases the application object while the COM scope member is still alive.
    ~Drawing() { app->Release(); }

    int Rect(double x, double y, double w, double h) { return doc->AddRectangle(layer, x, y, w, h); }
    // The first point becomes the sub-path's start and each further point a straight segment, so
    // pts must not be empty.
    int Polyline(std::vector<std::pair<double, double>> pts, bool closed = false) {
        SubPathData sp;
        sp.x = pts[0].first;
        sp.y = pts[0].second;
        for (std::size_t k = 1; k < pts.size(); ++k) {
            standin::SegmentData s;
            s.x = pts[k].first;
            s.y = pts[k].second;
            sp.segments.push_back(s);
        }
        sp.SetClosed(closed);
        CurveData c;
        c.subPaths.push_back(sp);
        return doc->AddCurve(layer, c);
    }
    // The live shapes of the drawing's own layer.
    std::vector<int> Shapes() const { return doc->Layer(layer)->shapes; }
    // The shape record stays reachable after deletion, so this reads its alive flag rather than
    // looking it up in the layer.
    bool Alive(int id) const { return doc->Shape(id)->alive; }
};

// A document of the drawing's name with copies of its shapes, numbered
// alike, made the active one.
std::shared_ptr<standin::Document> SameNamedTwin(Drawing& d) {
    // Every copy is expected to get the same id as its source. This means a document cannot be
    // told apart from its twin by name and shape ids alone.
    const std::shared_ptr<standin::Document> twin = d.model->NewDocument(d.doc->name);
    const int layer = twin->ActiveLayer();
    for (int id : d.Shapes()) EXPECT_EQ(twin->AddCurve(layer, d.doc->Shape(id)->Shown()), id);
    return twin;
}

// The checks of the document, however the program hands out its objects:
// one per document (kept), or a new one at every read (fresh).
class Objects : public ::testing::TestWithParam<bool> {};
// The parameter feeds freshDocumentObjects: false keeps one object per document, true hands out a
// new one at every read.
INSTANTIATE_TEST_SUITE_P(Kept, Objects, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Fresh, Objects, ::testing::Values(true));

// The live shapes of a document, by StaticID, with their geometry.
std::vector<std::pair<int, CurveData>> ShapesOf(const standin::Document& doc) {
    std::vector<std::pair<int, CurveData>> out;
    // Uses AllShapes, so shapes on every layer count, markers included.
    for (int id : doc.AllShapes()) out.emplace_back(id, doc.Shape(id)->Shown());
    return out;
}

// ---- geometry of the result ------------------------------------------------------

// Unit stretches of axis-parallel straight segments with whole-millimetre
// ends, counted over every shape of the layer.
using Stretch = std::tuple<int, int, int>;  // x, y of the lower end, 0 along x / 1 along y

// Rounds to the nearest whole number and fails the test if the value was more than 1e-9 away. The
// stretch map only holds whole-unit ends.
int Whole(double v) {
    const double r = std::round(v);
    EXPECT_NEAR(v, r, 1e-9);
    return static_cast<int>(r);
}

// Splits a horizontal or vertical segment into unit stretches keyed by their lower end. For
// example, (2,5) to (5,5) adds {2,5,0}, {3,5,0} and {4,5,0}. A zero-length segment adds nothing.
void AddStretches(double x0, double y0, double x1, double y1, std::map<Stretch, int>& out) {
    const int ax = Whole(x0), ay = Whole(y0), bx = Whole(x1), by = Whole(y1);
    if (ay == by)
        for (int x = std::min(ax, bx); x < std::max(ax, bx); ++x) ++out[{x, ay, 0}];
    else if (ax == bx)
        for (int y = std::min(ay, by); y < std::max(ay, by); ++y) ++out[{ax, y, 1}];
    else
        ADD_FAILURE() << "a slanted segment " << x0 << "," << y0 << " - " << x1 << "," << y1;
}

// Walks each sub-path from its start point, each segment starting where the previous one ended.
// Only straight segments are expected.
std::map<Stretch, int> Drawn(const standin::Document& doc, const std::vector<int>& shapes) {
    std::map<Stretch, int> out;
    for (int id : shapes)
        for (const SubPathData& sp : doc.Shape(id)->geometry.subPaths) {
            double x = sp.x, y = sp.y;
            for (const standin::SegmentData& s : sp.segments) {
                EXPECT_FALSE(s.curve);
                AddStretches(x, y, s.x, s.y, out);
                x = s.x;
                y = s.y;
            }
        }
    return out;
}

// ---- shared lines ----------------------------------------------------------------

TEST(SharedLineCutting, EveryStraightStretchIsDrawnOnceAfterApply) {
    // Six random drawings; each seed is scaled by 7919 to seed the generator.
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        Drawing d;
        qktest::TestRng rng(static_cast<std::uint64_t>(seed) * 7919u);
        for (int k = 0; k < 14; ++k)
            d.Rect(1 + rng.Int(12), 1 + rng.Int(12), 1 + rng.Int(5), 1 + rng.Int(5));
        // Two of one: the later one is drawn wholly by the other.
        d.Rect(3, 3, 4, 2);
        // A second rectangle identical to the one above, so one whole shape is covered by another.
        d.Rect(3, 3, 4, 2);
        d.doc->SetPageSize(1, 19.0, 19.0);
        d.doc->MarkClean();
        // Counts how many times each unit stretch is drawn before any command runs.
        const std::map<Stretch, int> before = Drawn(*d.doc, d.Shapes());
        // A snapshot of the drawing, compared after both undo steps are taken back.
        const standin::Drawing drawing = d.doc->drawing();

        // The first drawing as pictures: before, marked by Find, after Apply.
        const std::filesystem::path pictures = seed == 1 ? qkui::PicturesFolder() : std::filesystem::path();
        auto picture = [&](const char* name) {
            if (!pictures.empty()) standin::SaveSvgFile(pictures / name, *d.doc);
        };
        picture("shared_lines_before.svg");
        // Returns the number of plans found; the failure message shows the status text.
        const int plans = qkclinic::FindSharedLines(d.app, 0, 0.01, 0.5);
        ASSERT_GT(plans, 0) << standin::ToUtf8(LastMessage());
        picture("shared_lines_marked.svg");
        // The return is the number of objects changed, as the message in the next test pairs "1
        // object(s) changed" with a result of 1.
        const int cut = qkclinic::ApplySharedLines(d.app);
        picture("shared_lines_after.svg");
        EXPECT_GE(cut, 1) << standin::ToUtf8(LastMessage());
        // Nothing changed between Find and Apply, so no plan may be left out.
        EXPECT_EQ(LastMessage().find(L"left as they were"), std::wstring::npos);
        std::map<Stretch, int> after = Drawn(*d.doc, d.Shapes());
        std::set<Stretch> lost, twice;
        // A stretch is lost if it was drawn before and is drawn by no shape after.
        for (const auto& [s, n] : before)
            if (after[s] == 0) lost.insert(s);
        // After Apply, every stretch must come from the original drawing and be drawn at most
        // once.
        for (const auto& [s, n] : after) {
            EXPECT_TRUE(before.count(s)) << "a stretch drawn that was not";
            if (n > 1) twice.insert(s);
        }
        EXPECT_TRUE(lost.empty()) << lost.size() << " stretch(es) no longer drawn";
        EXPECT_TRUE(twice.empty()) << twice.size() << " stretch(es) still drawn twice";
        // The commands switch units while they run and must restore inches.
        EXPECT_EQ(d.doc->unit, standin::kUnitInch);
        EXPECT_EQ(d.doc->LastUndoName(), L"Path Clinic - Common line cutting");
        // One undo takes the cutting back; the second the marks of Find.
        ASSERT_TRUE(d.doc->Undo());
        ASSERT_TRUE(d.doc->Undo());
        // The two undo steps restore the snapshot exactly.
        EXPECT_TRUE(d.doc->drawing() == drawing);

        // The one-step command leaves the same stretches, without marks.
        d.doc->MarkClean();
        // Cutting in one step must change as many objects and leave the same stretches as Find
        // followed by Apply. It must also create no markers layer, since FindLayer gives 0 when no
        // layer matches.
        EXPECT_EQ(qkclinic::CutSharedLinesNow(d.app, 0), cut);
        EXPECT_EQ(Drawn(*d.doc, d.Shapes()), after);
        EXPECT_EQ(d.doc->FindLayer(1, L"Path Clinic Markers"), 0);
    }
}

TEST(SharedLineCutting, FindMarksTheSharedSideAndApplyOpensTheLaterSquare) {
    Drawing d;
    // Back and front share the side at x = 10. The red outline gives other a different style, so
    // its side shared with front at x = 20 is not planned.
    const int back = d.Rect(0, 0, 10, 10);
    const int front = d.Rect(10, 0, 10, 10);
    const int other = d.Rect(20, 0, 10, 10);
    d.doc->Edit(other)->outline.color = standin::ColorValue::Rgb(255, 0, 0);
    d.doc->MarkClean();
    // The 120 in the message is the straight length of all three squares, and 10 is the one shared
    // side.
    EXPECT_EQ(qkclinic::FindSharedLines(d.app, 0, 0.01, 0.5), 1);
    EXPECT_EQ(LastMessage(), L"10 mm of 120 would no longer be cut twice, in 1 object(s) - marked in green. Press Apply "
                             L"to share them, or Cancel.");
    // Find puts its single mark on a separate markers layer: a green 0.8-wide line with zero-width
    // bounds at x = 10 from y 0 to 10.
    const int markers = d.doc->FindLayer(1, L"Path Clinic Markers");
    ASSERT_NE(markers, 0);
    ASSERT_EQ(d.doc->Layer(markers)->shapes.size(), 1u);
    const standin::ShapeRecord* mark = d.doc->Shape(d.doc->Layer(markers)->shapes[0]);
    EXPECT_EQ(mark->name, L"PCl_Marker");
    EXPECT_NEAR(mark->outline.width, 0.8, 1e-9);
    EXPECT_EQ(mark->outline.color.ToRgb(), standin::ColorValue::Rgb(0, 170, 80));
    const standin::Box b = d.doc->Bounds(mark->id);
    EXPECT_NEAR(b.left, 10, 1e-9);
    EXPECT_NEAR(b.right, 10, 1e-9);
    EXPECT_NEAR(b.bottom, 0, 1e-9);
    EXPECT_NEAR(b.top, 10, 1e-9);

    // Apply removes the marks. The back square stays a rectangle, while the front one becomes a
    // curve: one open sub-path of three segments, 30 long, with its left side gone.
    EXPECT_EQ(qkclinic::ApplySharedLines(d.app), 1);
    EXPECT_EQ(LastMessage(),
              L"Shared: 1 object(s) changed, 0 removed (drawn wholly by others), 10 mm no longer cut twice. Ctrl+Z undoes it.");
    EXPECT_TRUE(d.doc->Layer(markers)->shapes.empty());
    EXPECT_EQ(d.doc->Shape(back)->type, standin::kRectangleShape);
    const standin::ShapeRecord* cut = d.doc->Shape(front);
    EXPECT_EQ(cut->type, standin::kCurveShape);
    ASSERT_EQ(cut->geometry.subPaths.size(), 1u);
    EXPECT_FALSE(cut->geometry.subPaths[0].closed);
    EXPECT_EQ(cut->geometry.subPaths[0].segments.size(), 3u);
    EXPECT_NEAR(standin::SubPathLength(cut->geometry.subPaths[0]), 30.0, 1e-9);
    // Apply clears what Find left pending, so a second Apply finds nothing to do.
    EXPECT_EQ(qkclinic::ApplySharedLines(d.app), -1);
    EXPECT_EQ(LastMessage(), L"Press Find first - nothing is waiting to be applied.");
}

// Each case changes one of the two squares between Find and Apply. Even a move of 1e-6 makes Apply
// skip the plan, returning 0 and leaving the losing square's geometry exactly as it was.
TEST(SharedLineCutting, ApplyLeavesWhatChangedSinceFind) {
    struct Case {
        const char* what;
        int which;  // 0 the square that keeps the side, 1 the one that loses it
        bool remove;
        double dx;
    };
    const Case cases[] = {
        {"keeper moved", 0, false, 1.0},
        {"keeper moved a little", 0, false, 1e-6},
        {"keeper deleted", 0, true, 0.0},
        {"cut square moved", 1, false, 1e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        const int squares[] = {d.Rect(0, 0, 10, 10), d.Rect(10, 0, 10, 10)};
        ASSERT_EQ(qkclinic::FindSharedLines(d.app, 0, 0.01, 0.5), 1);
        if (c.remove)
            d.doc->Delete(squares[c.which]);
        else
            d.doc->Transform(squares[c.which], standin::Affine::Translate(c.dx, 0.0));
        // A copy of the square that would lose its side, taken after the change, to show Apply
        // left its geometry alone.
        const standin::ShapeRecord lost = *d.doc->Shape(squares[1]);
        EXPECT_EQ(qkclinic::ApplySharedLines(d.app), 0);
        EXPECT_EQ(LastMessage(), L"Shared: 0 object(s) changed, 0 removed (drawn wholly by others), 0 mm no longer cut "
                                 L"twice. Ctrl+Z undoes it. 1 left as they were - changed since Find.");
        EXPECT_EQ(d.doc->Shape(squares[1])->geometry, lost.geometry);
    }
}

// Runs under both object modes, so the document check cannot depend on holding on to one document
// object.
TEST_P(Objects, SharedLineCuttingRefusesInAnotherDocumentAndWithoutObjectNumbers) {
    Drawing d;
    d.model->session().options.freshDocumentObjects = GetParam();
    d.Rect(0, 0, 10, 10);
    d.Rect(10, 0, 10, 10);
    ASSERT_EQ(qkclinic::FindSharedLines(d.app, 0, 0.01, 0.5), 1);
    const std::shared_ptr<standin::Document> first = d.doc;
    // Another document, and one of the same name with the same shapes and numbers.
    d.model->NewDocument(L"other");
    EXPECT_EQ(qkclinic::ApplySharedLines(d.app), -1);
    EXPECT_EQ(LastMessage(), L"Another document is open now - press Find again.");
    // The twin has the same name, shapes and ids, yet Apply is still refused and the twin is left
    // untouched.
    const std::shared_ptr<standin::Document> twin = SameNamedTwin(d);
    const auto twinShapes = ShapesOf(*twin);
    EXPECT_EQ(qkclinic::ApplySharedLines(d.app), -1);
    EXPECT_EQ(LastMessage(), L"Another document is open now - press Find again.");
    EXPECT_EQ(ShapesOf(*twin), twinShapes);
    // Back in the document Find ran on, the pending plan still applies.
    d.model->Activate(first);
    EXPECT_EQ(qkclinic::ApplySharedLines(d.app), 1);

    // After the cut, no side is drawn twice any more, so Find plans nothing.
    EXPECT_EQ(qkclinic::FindSharedLines(d.app, 0, 0.01, 0.5), 0);  // already shared
    d.Rect(20, 0, 10, 10);
    // Without object numbering, Find refuses with -1 and leaves no plans pending.
    d.model->session().options.numberObjects = false;
    EXPECT_EQ(qkclinic::FindSharedLines(d.app, 0, 0.01, 0.5), -1);
    EXPECT_EQ(LastMessage(), L"This CorelDRAW does not number its objects - common line cutting cannot run here.");
    EXPECT_TRUE(qkclinic::SharedLinePending.plans.empty());
    // Cancelling with nothing pending still returns 0 and reports that nothing changed.
    EXPECT_EQ(qkclinic::CancelSharedLines(d.app), 0);
    EXPECT_EQ(LastMessage(), L"Cancelled - nothing was changed.");
}

// ---- the duplicate cleaner -----------------------------------------------------------

TEST(DuplicateCleaner, FindSelectsCopiesAndLinesOnLinesOfOneStyle) {
    // The second and third arguments of FindDuplicatesToClean tick copies and lines on lines; the
    // return is the number selected.
    struct Case {
        const char* what;
        int redFill;     // which of two equal rectangles gets a red fill (-1 none)
        bool line;       // a line on the bottom edge of the first rectangle
        bool redLine;    // ... in a red outline
        int selected;
    };
    const Case cases[] = {
        {"equal rectangles", -1, false, false, 1},
        {"a different fill is no copy", 1, false, false, 0},
        {"a line on an edge in the same style", 1, true, false, 1},
        {"a line on an edge in another colour", 1, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        const int rects[] = {d.Rect(0, 0, 10, 10), d.Rect(0, 0, 10, 10)};
        if (c.redFill >= 0) {
            d.doc->Edit(rects[c.redFill])->fill.type = standin::kFillUniform;
            d.doc->Edit(rects[c.redFill])->fill.color = standin::ColorValue::Rgb(255, 0, 0);
        }
        int line = 0;
        // The line from (2,0) to (8,0) lies on the bottom edge of both rectangles.
        if (c.line) line = d.Polyline({{2, 0}, {8, 0}});
        if (c.redLine) d.doc->Edit(line)->outline.color = standin::ColorValue::Rgb(255, 0, 0);
        EXPECT_EQ(qkclinic::FindDuplicatesToClean(d.app, 1, 1, 0, 0.01), c.selected) << standin::ToUtf8(LastMessage());
        EXPECT_EQ(static_cast<int>(d.doc->Selection().size()), c.selected);
        if (c.line && c.selected) {
            // When the line counts, only the line is selected, not either rectangle.
            EXPECT_EQ(d.doc->Selection(), std::vector<int>{line});
        }
    }
}

TEST(DuplicateCleaner, DeleteRemovesExactlyWhatFindChoseWhileItIsUnchanged) {
    // Three equal rectangles; between Find and Delete one of them is deleted
    // or moved by hand, or nothing happens.
    struct Case {
        const char* what;
        int deleteIt, moveIt;  // 1 .. 3, 0 for none
        int deleted;
        std::wstring note;
    };
    const Case cases[] = {
        {"nothing changed", 0, 0, 2, L""},
        {"a copy deleted by hand", 3, 0, 1, L" 1 were already gone."},
        {"a copy moved", 0, 3, 1, L" 1 left as they were - changed since Find."},
        {"the original moved", 0, 1, 0, L" 2 left as they were - changed since Find."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        // Element 0 is padding so the case numbers 1 to 3 index the rectangles directly.
        const int r[] = {0, d.Rect(0, 0, 10, 10), d.Rect(0, 0, 10, 10), d.Rect(0, 0, 10, 10)};
        d.doc->MarkClean();
        // With both boxes unticked, Find refuses with -1.
        EXPECT_EQ(qkclinic::FindDuplicatesToClean(d.app, 0, 0, 0, 0.01), -1);
        EXPECT_EQ(LastMessage(), L"Tick at least one box under Duplicate Cleaner.");
        EXPECT_EQ(qkclinic::FindDuplicatesToClean(d.app, 1, 0, 0, 0.01), 2);
        EXPECT_EQ(LastMessage(), L"Selected: 2 identical copy/copies and 0 line(s) lying on other lines - the "
                                 L"originals are left out. Press Delete to remove them, or Cancel.");
        // The backmost stays; the page is scanned from the front.
        EXPECT_EQ(d.doc->Selection(), (std::vector<int>{r[3], r[2]}));
        d.doc->ClearSelection();  // Delete goes by what Find chose, not by the selection
        if (c.deleteIt) d.doc->Delete(r[c.deleteIt]);
        // Moving r[1], the kept original, makes both planned deletions count as changed.
        if (c.moveIt) d.doc->Transform(r[c.moveIt], standin::Affine::Translate(0.5, 0.0));
        // The shape count right before Delete, to show that exactly c.deleted shapes go.
        const std::size_t before = d.Shapes().size();
        EXPECT_EQ(qkclinic::DeleteFoundDuplicates(d.app), c.deleted);
        EXPECT_EQ(LastMessage(),
                  std::to_wstring(c.deleted) +
                      L" duplicate(s) deleted - the originals are untouched. Ctrl+Z brings them back." + c.note);
        EXPECT_EQ(d.Shapes().size(), before - static_cast<std::size_t>(c.deleted));
        // The backmost original survives in every case.
        EXPECT_TRUE(d.Alive(r[1]));
        EXPECT_EQ(d.doc->unit, standin::kUnitInch);
        EXPECT_EQ(d.doc->LastUndoName(), L"Path Clinic - Delete duplicates");
        // A single undo step brings back every deleted copy.
        ASSERT_TRUE(d.doc->Undo());
        EXPECT_EQ(d.Shapes().size(), before);
    }
}

TEST_P(Objects, DuplicateCleanerDeleteIsRefusedInAnotherDocumentAndCancelForgets) {
    Drawing d;
    d.model->session().options.freshDocumentObjects = GetParam();
    d.Rect(0, 0, 10, 10);
    d.Rect(0, 0, 10, 10);
    // With both boxes ticked, the second of the two equal rectangles is selected.
    ASSERT_EQ(qkclinic::FindDuplicatesToClean(d.app, 1, 1, 0, 0.01), 1);
    const std::shared_ptr<standin::Document> first = d.doc;
    d.model->NewDocument(L"other");
    EXPECT_EQ(qkclinic::DeleteFoundDuplicates(d.app), -1);
    EXPECT_EQ(LastMessage(), L"Another document is open now - press Find again.");
    const std::shared_ptr<standin::Document> twin = SameNamedTwin(d);
    const auto twinShapes = ShapesOf(*twin);
    EXPECT_EQ(qkclinic::DeleteFoundDuplicates(d.app), -1);
    EXPECT_EQ(LastMessage(), L"Another document is open now - press Find again.");
    EXPECT_EQ(ShapesOf(*twin), twinShapes);
    d.model->Activate(first);
    // The list from Find survives the refusals and deletes its one copy once the first document is
    // active again.
    EXPECT_EQ(qkclinic::DeleteFoundDuplicates(d.app), 1);
    EXPECT_EQ(d.Shapes().size(), 1u);

    d.Rect(0, 0, 10, 10);
    // A third rectangle gives Find a new copy to choose, so Cancel has a pending list to forget.
    ASSERT_EQ(qkclinic::FindDuplicatesToClean(d.app, 1, 0, 0, 0.01), 1);
    EXPECT_EQ(qkclinic::CancelDuplicateCleaner(d.app), 0);
    EXPECT_EQ(LastMessage(), L"Cancelled - nothing was deleted.");
    // Cancel clears the selection Find made and forgets the list, so Delete then has nothing to
    // work on.
    EXPECT_TRUE(d.doc->Selection().empty());
    EXPECT_EQ(qkclinic::DeleteFoundDuplicates(d.app), -1);
    EXPECT_EQ(LastMessage(), L"Press Find first - nothing is waiting to be deleted.");
    d.model->session().options.numberObjects = false;
    // Without object numbering, the cleaner refuses with -1.
    EXPECT_EQ(qkclinic::FindDuplicatesToClean(d.app, 1, 0, 0, 0.01), -1);
    EXPECT_EQ(LastMessage(), L"This CorelDRAW does not number its objects - the cleaner cannot run here.");
}

// The cleaner with the program refusing one member: no all-clear, no count
// of what was not done, and a Delete that stops keeps its list, which a
// Delete with the program answering again then works through. The drawing
// is as before the command, or as before once its undo step is undone.
TEST(DuplicateCleaner, ARefusalIsSaidAndTheListKept) {
    // The one message for the three cases where the program refuses to list layers, shapes or ids.
    const std::wstring unlisted = L"CorelDRAW would not list the objects to check, so nothing was checked.";
    struct Case {
        const char* what;
        bool deleting;  // Delete after an unrefused Find, else Find
        const wchar_t* object;
        const wchar_t* member;
        unsigned flags;
        int allowed;  // calls let through first
        int result;
        std::wstring message;
        int copiesLeft;  // reading copies the program would not delete
        bool listKept;   // a Delete answered again still deletes the three copies
    } cases[] = {
        {"shapes of a layer not given", true, L"Shapes", L"Item", 0xF, 0, -1, unlisted, 0, true},
        {"the page's layers not given", true, L"Page", L"Layers", 0xF, 0, -1, unlisted, 0, true},
        {"StaticIDs not given", true, L"Shape", L"StaticID", DISPATCH_PROPERTYGET, 0, -1, unlisted, 0, true},
        {"a reading copy kept", true, L"Shape", L"Delete", DISPATCH_METHOD, 0, -1,
         L"CorelDRAW would not delete the copy made to read a shape, so the command stopped. Undo takes the copy back.",
         1, true},
        {"a Closed flag not given", true, L"SubPath", L"Closed", DISPATCH_PROPERTYGET, 0, 0,
         L"0 duplicate(s) deleted - the originals are untouched. Ctrl+Z brings them back. 3 object(s) could not be "
         L"read and were skipped.",
         0, false},
        {"outline widths not given part-way", false, L"Outline", L"Width", DISPATCH_PROPERTYGET, 2, 1,
         L"Selected: 0 identical copy/copies and 1 line(s) lying on other lines - the originals are left out. Press "
         L"Delete to remove them, or Cancel. 3 object(s) could not be read and were skipped.",
         0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawing d;
        // Three equal rectangles give two copies. The fourth rectangle and the line on its bottom
        // edge give one line lying on another, so an unrefused Find selects 3.
        for (int k = 0; k < 3; ++k) d.Rect(0, 0, 10, 10);
        d.Rect(20, 0, 10, 10);
        d.Polyline({{22, 0}, {28, 0}});
        d.doc->MarkClean();
        standin::Session& program = d.model->session();
        if (c.deleting) {
            // Delete cases first need a list from an unrefused Find.
            ASSERT_EQ(qkclinic::FindDuplicatesToClean(d.app, 1, 1, 0, 0.01), 3);
        }
        const auto before = ShapesOf(*d.doc);
        const std::size_t steps = d.doc->UndoCount();
        // From here, the program refuses the named member on the named object for the given call
        // flags, after letting c.allowed calls through.
        program.Refuse(c.member, c.flags, 0x80020009L, c.object, c.allowed);
        const int result =
            c.deleting ? qkclinic::DeleteFoundDuplicates(d.app) : qkclinic::FindDuplicatesToClean(d.app, 1, 1, 0, 0.01);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(LastMessage(), c.message);
        EXPECT_EQ(d.doc->unit, standin::kUnitInch);
        // A refused reading-copy delete leaves that copy behind as one extra shape; in every other
        // case the count is unchanged.
        EXPECT_EQ(d.doc->AllShapes().size(), before.size() + static_cast<std::size_t>(c.copiesLeft));
        if (c.copiesLeft == 0) {
            // With nothing left behind, every shape and its geometry must be as before.
            EXPECT_EQ(ShapesOf(*d.doc), before);
        }
        // If the command added an undo step, undoing it must restore the drawing exactly.
        if (d.doc->UndoCount() > steps) {
            ASSERT_TRUE(d.doc->Undo());
            EXPECT_EQ(ShapesOf(*d.doc), before);
        }
        // Lets every call through again for the follow-up Delete.
        program.refusals.clear();
        if (c.listKept) {
            // The kept list still deletes its three planned shapes, leaving the fourth rectangle
            // and one of the three equal ones.
            EXPECT_EQ(qkclinic::DeleteFoundDuplicates(d.app), 3) << standin::ToUtf8(LastMessage());
            EXPECT_EQ(d.doc->AllShapes().size(), 2u);
        }
    }
}

}  // namespace
