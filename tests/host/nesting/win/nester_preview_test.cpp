// The nester preview painted by the tool's own functions after real scans
// and runs on the stand-in, in-process, read back by its pixels: the hint
// before a result, every placed part inside its sheet or container outline,
// the parts drawn exactly where the apply step puts the shapes, and
// pictures of each for people to look at.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "host/framework/translation.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/preview_geometry.h"
#include "host/nesting/win/nester_state.h"
#include "standin/standin.h"
#include "tests/standin/standin_util.h"
#include "tests/support/geometry.h"
#include "standin/ui_driver/window_capture.h"

namespace {

using qknest::Nester;
using qknest::NestHostApi;

const COLORREF kPartColour = RGB(46, 125, 50);
const COLORREF kSheetColour = RGB(187, 187, 187);
const COLORREF kOriginalColour = RGB(33, 33, 33);
const COLORREF kBackground = RGB(250, 250, 250);

// The nester window's preview rectangle at 100 % in its default client size.
constexpr int kWidth = 580, kHeight = 600;
const RECT kRect{12, 12, 568, 588};

// The tool's own functions, as the window's opener hands them on.
NestHostApi ToolTable() { return qknest::ToolNestHostApi(); }

// A drawing in millimetres, the window's state as an opening leaves it, and
// the window's normal font.
struct PreviewJob {
    qktest::ComScope com;
    std::shared_ptr<standin::Application> model = std::make_shared<standin::Application>();
    std::shared_ptr<standin::Document> doc = model->NewDocument(L"preview");
    IDispatch* app = standin::NewApplicationObject(model);
    int layer = doc->ActiveLayer();
    HFONT font = nullptr;

    PreviewJob() {
        doc->unit = standin::kUnitMillimetre;
        Nester() = qknest::NesterState{};
        qknest::ResetPreviewCache();
        Nester().api = ToolTable();
        LOGFONTW lf{};
        if (qkfw::ReadMessageFont(lf)) {
            lf.lfWeight = 500;
            font = CreateFontIndirectW(&lf);
        }
        Nester().fontNormal = font;
    }
    ~PreviewJob() {
        Nester() = qknest::NesterState{};
        qknest::ResetPreviewCache();
        qkfw::CurrentLanguageIndex = 0;
        if (font) DeleteObject(font);
        qknest::FreeJob();
        app->Release();
    }
    int Polygon(const qne::Ring& r) {
        std::vector<std::pair<double, double>> pts;
        for (const qne::Vertex& v : r) pts.emplace_back(v.x, v.y);
        standin::CurveData c;
        standin::SubPathData sp = qktest::PolylinePath(pts, false);
        sp.SetClosed(true);
        c.subPaths.push_back(sp);
        return doc->AddCurve(layer, c);
    }
    void Select(const std::vector<int>& ids) {
        doc->ClearSelection();
        for (int id : ids) doc->Select(id, true);
    }
    // A run done: the state Preview leaves behind.
    void Ran() {
        Nester().hasResult = true;
        Nester().runCounter += 2;
    }
};

struct Painted {
    qkui::DibCanvas canvas{kWidth, kHeight};
    explicit Painted(const char* picture = nullptr) {
        canvas.Fill(RGB(255, 255, 255));
        qknest::PaintNesterPreview(canvas.dc(), kRect);
        if (picture) {
            const std::filesystem::path folder = qkui::PicturesFolder();
            if (!folder.empty()) canvas.ToImage().WritePng((folder / picture).string());
        }
    }
    // The box of the pixels of colour c: left, top, right, bottom.
    RECT Extent(COLORREF c) const {
        RECT r{kWidth, kHeight, -1, -1};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (canvas.At(x, y) == c) r = {std::min<LONG>(r.left, x), std::min<LONG>(r.top, y),
                                               std::max<LONG>(r.right, x), std::max<LONG>(r.bottom, y)};
        return r;
    }
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) n += canvas.At(x, y) == c;
        return n;
    }
    // Part pixels that a walk from the preview's frame reaches without
    // crossing an outline pixel (4-neighbours cannot slip through a 1-pixel
    // line): parts drawn outside every sheet or container.
    int PartPixelsOutside() const {
        std::vector<char> seen(static_cast<std::size_t>(kWidth) * kHeight, 0);
        std::deque<std::pair<int, int>> todo;
        const auto push = [&](int x, int y) {
            if (x <= kRect.left || y <= kRect.top || x >= kRect.right - 1 || y >= kRect.bottom - 1) return;
            char& s = seen[static_cast<std::size_t>(y) * kWidth + x];
            if (s || canvas.At(x, y) == kSheetColour) return;
            s = 1;
            todo.emplace_back(x, y);
        };
        for (int x = kRect.left + 1; x < kRect.right - 1; ++x) push(x, kRect.top + 1), push(x, kRect.bottom - 2);
        for (int y = kRect.top + 1; y < kRect.bottom - 1; ++y) push(kRect.left + 1, y), push(kRect.right - 2, y);
        int outside = 0;
        while (!todo.empty()) {
            const auto [x, y] = todo.front();
            todo.pop_front();
            outside += canvas.At(x, y) == kPartColour;
            push(x + 1, y), push(x - 1, y), push(x, y + 1), push(x, y - 1);
        }
        return outside;
    }
};

TEST(NesterPreview, BeforeAResultOnlyTheHintCentredInTheNarrowedRectangle) {
    for (int language : {0, 1}) {
        PreviewJob job;
        qkfw::CurrentLanguageIndex = language;
        const Painted p(language ? "nester_preview_hint_ar.png" : "nester_preview_hint_en.png");
        int minX = kWidth, maxX = -1, minY = kHeight, maxY = -1;
        for (int y = kRect.top + 1; y < kRect.bottom - 1; ++y)
            for (int x = kRect.left + 1; x < kRect.right - 1; ++x) {
                const COLORREF c = p.canvas.At(x, y);
                if (c == kBackground) continue;
                EXPECT_TRUE(GetRValue(c) == GetGValue(c) && GetGValue(c) == GetBValue(c)) << "grey text only";
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        ASSERT_GE(maxX, 0) << "no hint drawn";
        EXPECT_GE(minX, kRect.left + 24);
        EXPECT_LE(maxX, kRect.right - 24);
        // DrawText centres each line itself; Wine measures Arabic before it
        // joins the letters, so only English is held to the centre here.
        if (language == 0) {
            EXPECT_NEAR((minX + maxX) / 2.0, (kRect.left + kRect.right) / 2.0, 12);
        }
        EXPECT_NEAR((minY + maxY) / 2.0, (kRect.top + kRect.bottom) / 2.0, 12);
        EXPECT_EQ(p.canvas.At(kRect.left, kRect.top), RGB(216, 216, 216)) << "framed";
    }
}

TEST(NesterPreview, EveryPlacedPartIsDrawnInsideItsSheetOrContainer) {
    struct Row {
        bool container;
        const char* picture;
        int minSheets;
    };
    for (const Row& r : {Row{false, "nester_preview_nested.png", 3}, Row{true, "nester_preview_container.png", 1}}) {
        SCOPED_TRACE(r.container ? "container" : "sheets");
        PreviewJob job;
        qktest::TestRng rng(r.container ? 11 : 5);
        std::vector<int> ids;
        // The container stands apart from the parts, as a user draws it.
        if (r.container) ids.push_back(job.Polygon(qktest::RegularPolygon(11, 110, 420, 260)));
        for (int i = 0; i < 16; ++i) {
            const double cx = 30 + 45 * (i % 6), cy = 30 + 45 * (i / 6);
            ids.push_back(job.Polygon(i % 3 ? qktest::RandomStar(rng, 7, cx, cy, 8, 20)
                                            : qktest::Rect(cx - 18, cy - 9, cx + 18, cy + 9)));
        }
        job.Select(ids);
        QKH_SetSheet(r.container ? 220 : 110, r.container ? 160 : 80, 0);
        QKH_SetClearance(6, 3, 0.05);
        QKH_SetModes(0, 0, 0, 0, 0);
        QKH_SetEngine(1, 1, 0, 0);
        QKH_SetSearch(0, 0, 1, 1);
        QKH_SetFlags(1, r.container ? 1 : 0);
        QKH_SetLayout(40, 40, 2, 0, 1, 0);
        const int placed = QKH_RunNest(job.app);
        ASSERT_GT(placed, 0);
        ASSERT_GE(QKH_EffectiveSheetCount(), r.minSheets);
        job.Ran();
        const Painted p(r.picture);
        EXPECT_GT(p.Count(kSheetColour), 200);
        EXPECT_GT(p.Count(kPartColour), 500);
        EXPECT_EQ(p.PartPixelsOutside(), 0);

        Nester().showOriginal = true;
        const Painted original(r.container ? nullptr : "nester_preview_original.png");
        EXPECT_GT(original.Count(kOriginalColour), 500);
        EXPECT_EQ(original.Count(kPartColour), 0);
    }
}

TEST(NesterPreview, ANewRunIsDrawnNeverTheOutlinesOfTheLastOne) {
    PreviewJob job;
    const int wide[] = {job.Polygon(qktest::Rect(0, 0, 40, 20)), job.Polygon(qktest::Rect(50, 0, 90, 20)),
                        job.Polygon(qktest::Rect(100, 0, 140, 20))};
    const int tall = job.Polygon(qktest::Rect(200, 0, 220, 90));
    Nester().showOriginal = true;
    const auto runOn = [&](std::vector<int> ids) {
        job.Select(ids);
        ASSERT_GT(QKH_RunNest(job.app), 0);
        job.Ran();
    };
    runOn({wide[0], wide[1], wide[2]});
    RECT e = Painted().Extent(kOriginalColour);
    EXPECT_GT(e.right - e.left, 3 * (e.bottom - e.top));
    // Another selection in the same opening, and again after the window
    // closed and opened anew (its state reset, the counter from 0).
    for (bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "reopened" : "same opening");
        const auto open = [&] {
            Nester() = qknest::NesterState{};
            Nester().api = ToolTable();
            Nester().showOriginal = true;
            qknest::ResetPreviewCache();
        };
        if (reopened) {
            // Both openings reach the same counter value.
            open();
            runOn({wide[0], wide[1], wide[2]});
            Painted();
            open();
        }
        runOn({tall});
        e = Painted().Extent(kOriginalColour);
        EXPECT_GT(e.bottom - e.top, 3 * (e.right - e.left));
    }
}

// The document's nodes of shape id.
std::vector<qne::Vertex> Nodes(const standin::Document& d, int id) {
    std::vector<qne::Vertex> out;
    for (const auto& [x, y] : qktest::Nodes(d.Shape(id)->Shown())) out.push_back({x, y});
    return out;
}

double Farthest(const std::vector<qne::Vertex>& a, const std::vector<qne::Vertex>& b) {
    double worst = 0;
    for (const qne::Vertex& p : a) {
        double best = 1e300;
        for (const qne::Vertex& q : b) best = std::min(best, std::hypot(p.x - q.x, p.y - q.y));
        worst = std::max(worst, best);
    }
    return worst;
}

TEST(NesterPreview, PartsAreDrawnWhereTheApplyStepPutsTheShapes) {
    PreviewJob job;
    qktest::TestRng rng(3);
    std::vector<int> ids;
    for (int i = 0; i < 8; ++i) ids.push_back(job.Polygon(qktest::RandomStar(rng, 6 + i, 40 + 50 * i, 40, 10, 22)));
    job.Select(ids);
    ASSERT_EQ(QKH_CollectParts(job.app, 0, 1, 0), 8);
    // Every turn and mirror the window can show, the placements as a run
    // would leave them.
    qknest::NestJob& nj = qknest::Job();
    nj.placements.clear();
    const double angles[] = {0, 90, 180, 37};
    for (int k = 0; k < 8; ++k)
        nj.placements.push_back({k + 1, 20.0 + 60 * (k % 4), 20.0 + 70 * (k / 4), angles[k % 4], 0, true, k >= 4});
    nj.counters.sheetCount = 1;
    nj.applied = false;

    // What the preview draws for each part, from the tool's own rings.
    std::vector<std::vector<qne::Vertex>> drawn;
    double bx = 0, by = 0;
    QKH_SheetBase(0, &bx, &by);
    for (int k = 0; k < 8; ++k) {
        qknest::PreviewPart part;
        for (int j = 0; j < QKH_RingCount(k); ++j) {
            std::vector<double> xy(2 * static_cast<std::size_t>(QKH_RingPointCount(k, j)));
            ASSERT_EQ(QKH_GetRing(k, j, xy.data(), static_cast<int>(xy.size())), static_cast<int>(xy.size()));
            qknest::PreviewRing& ring = part.nestRings.emplace_back();
            for (std::size_t i = 0; i < xy.size(); i += 2) ring.xy.push_back({xy[i], xy[i + 1]});
        }
        for (int j = 0; j < qknest::PartDisplayRingCount(k); ++j) {
            std::vector<double> xy(2 * static_cast<std::size_t>(qknest::PartDisplayRingPointCount(k, j)));
            qknest::GetPartDisplayRing(k, j, xy.data(), static_cast<int>(xy.size()));
            qknest::PreviewRing& ring = part.displayRings.emplace_back();
            for (std::size_t i = 0; i < xy.size(); i += 2) ring.xy.push_back({xy[i], xy[i + 1]});
        }
        qknest::SetPreviewBox(part);
        const qknest::NestPlacement& pl = nj.placements[static_cast<std::size_t>(k)];
        std::vector<qknest::PreviewRing> placed;
        qknest::PlacePreviewRings(part, pl.mirrored, pl.angle, qknest::PreviewCorner({bx, by}, false, {}, pl.x, pl.y),
                                  placed);
        drawn.push_back(placed.at(0).xy);
    }

    ASSERT_EQ(QKH_ApplyToDocument(nullptr), 8);
    // Each moved shape is one part as drawn: same points, nothing left over.
    std::vector<char> used(8, 0);
    for (int id : ids) {
        const std::vector<qne::Vertex> nodes = Nodes(*job.doc, id);
        int match = -1;
        for (int k = 0; k < 8; ++k)
            if (!used[k] && nodes.size() == drawn[k].size() && Farthest(nodes, drawn[k]) < 1e-6 &&
                Farthest(drawn[k], nodes) < 1e-6)
                match = k;
        EXPECT_GE(match, 0) << "shape " << id << " is drawn nowhere in the preview: " << nodes.size() << " nodes, "
                            << drawn[0].size() << " " << Farthest(nodes, drawn[0]) << " " << nodes[0].x << "," << nodes[0].y
                            << " vs " << drawn[0][0].x << "," << drawn[0][0].y;
        if (match >= 0) used[match] = 1;
    }
}

}  // namespace
