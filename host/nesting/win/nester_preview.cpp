// The nester window's preview: the last result to scale through the
// window's function table (sheets or the container once per sheet in grey,
// every placed part in green, mirrored and turned as placed), the parts
// where they stand with Show original, or the hint before any result. The
// parts' outlines are cached per run (runCounter) so a repaint copies no
// ring again.
#include <algorithm>
#include <climits>
#include <vector>

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/ui_metrics.h"
#include "host/framework/win/palette.h"
#include "host/nesting/preview_geometry.h"
#include "host/nesting/win/nester_state.h"

namespace qknest {

namespace {

constexpr int kHintInset = 24;  // unscaled, as the window's own insets
// No ring the tool holds comes near this; a count beyond it is damage.
constexpr int kMaxRingPoints = 1 << 24;

// Holds the outlines of the last run copied, and the run counter they were built for.
struct PreviewCache {
    std::vector<PreviewPart> parts;
    bool built = false;
    int runCounter = 0;
};

PreviewCache& Cache() {
    static PreviewCache cache;
    return cache;
}

// A ring of k points through a copy slot that returns the doubles copied;
// false unless it gave all 2k.
template <typename Copy>
bool ReadRing(int k, bool closed, Copy copy, std::vector<double>& buffer, std::vector<PreviewRing>& out) {
    // The limit keeps 2 * k within int: 2 * 2^24 fits. On a failed read nothing is appended, and
    // the buffer is reused from ring to ring.
    if (k <= 0 || k > kMaxRingPoints) return false;
    buffer.assign(static_cast<std::size_t>(2 * k), 0.0);
    if (copy(buffer.data(), 2 * k) != 2 * k) return false;
    PreviewRing& r = out.emplace_back();
    r.closed = closed;
    r.xy.resize(static_cast<std::size_t>(k));
    for (int i = 0; i < k; ++i) r.xy[static_cast<std::size_t>(i)] = {buffer[2 * i], buffer[2 * i + 1]};
    return true;
}

// Each part's nesting rings are always closed, while each display ring carries its own closed
// flag. A missing API entry means zero rings, and a ring that fails to read is skipped. False only
// when there is no part.
bool BuildPreviewOutlines(PreviewCache& cache) {
    const NestHostApi& api = Nester().api;
    cache.parts.clear();
    const int n = api.PartCount ? api.PartCount() : 0;
    if (n < 1) return false;
    cache.parts.resize(static_cast<std::size_t>(n));
    std::vector<double> buffer;
    for (int i = 0; i < n; ++i) {
        PreviewPart& part = cache.parts[static_cast<std::size_t>(i)];
        const int rings = api.RingCount && api.RingPointCount && api.GetRing ? api.RingCount(i) : 0;
        for (int j = 0; j < rings; ++j)
            ReadRing(api.RingPointCount(i, j), true,
                     [&](double* dst, int cap) { return api.GetRing(i, j, dst, cap); }, buffer, part.nestRings);
        const bool display = api.PartDisplayRingCount && api.PartDisplayRingPointCount && api.GetPartDisplayRing;
        const int shown = display ? api.PartDisplayRingCount(i) : 0;
        for (int j = 0; j < shown; ++j) {
            const bool closed = api.PartDisplayRingClosed && api.PartDisplayRingClosed(i, j) != 0;
            ReadRing(api.PartDisplayRingPointCount(i, j), closed,
                     [&](double* dst, int cap) { return api.GetPartDisplayRing(i, j, dst, cap); }, buffer,
                     part.displayRings);
        }
        SetPreviewBox(part);
    }
    return true;
}

bool ReadContainerRings(std::vector<PreviewRing>& list) {
    const NestHostApi& api = Nester().api;
    list.clear();
    // False when there is no container, when any container entry is missing, or when no ring could
    // be read.
    if (!api.HasContainer || !api.HasContainer() || !api.ContainerRingCount || !api.ContainerRingPointCount ||
        !api.GetContainerRing)
        return false;
    std::vector<double> buffer;
    const int rings = api.ContainerRingCount();
    for (int i = 0; i < rings; ++i)
        ReadRing(api.ContainerRingPointCount(i), true,
                 [&](double* dst, int cap) { return api.GetContainerRing(i, dst, cap); }, buffer, list);
    return !list.empty();
}

void PlacePreviewPart(const PreviewPart& part, bool mirrored, double angle, double x, double y,
                      std::vector<PreviewRing>& out) {
    PlacePreviewRings(part, mirrored, angle, {x, y}, out);
}

void DrawPreviewRing(HDC dc, const PreviewTransform& t, const PreviewRing& ring, std::vector<POINT>& pts) {
    // A ring with fewer than two points is skipped. A closed ring repeats its first point to draw
    // its last edge.
    if (ring.xy.size() < 2) return;
    pts.clear();
    for (const Vertex& v : ring.xy) {
        const PreviewPixel p = t.Map(v.x, v.y);
        pts.push_back({p.x, p.y});
    }
    if (ring.closed) pts.push_back(pts.front());
    Polyline(dc, pts.data(), static_cast<int>(std::min<std::size_t>(pts.size(), INT_MAX)));
}

// Pens, brush, font, colours and clip as they were, on every way out.
class DcState {
public:
    explicit DcState(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    // The DC is restored before the pens are deleted, so none of them is still selected when it is
    // freed.
    ~DcState() {
        if (saved_) RestoreDC(dc_, saved_);
        for (HGDIOBJ o : made_) DeleteObject(o);
    }
    void Pen(COLORREF c) {
        HPEN pen = CreatePen(PS_SOLID, 1, c);
        // If creation fails, the pen already selected stays in use.
        if (!pen) return;
        made_.push_back(pen);
        SelectObject(dc_, pen);
    }

private:
    HDC dc_;
    int saved_;
    std::vector<HGDIOBJ> made_;
};

void PaintHint(HDC dc, const RECT& rect) {
    const wchar_t* text = qkfw::TranslateText(L"Select shapes in CorelDRAW, then press Preview.");
    if (Nester().fontNormal) SelectObject(dc, Nester().fontNormal);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, qkfw::kPreviewHint);
    RECT area{rect.left + kHintInset, rect.top, rect.right - kHintInset, rect.bottom};
    RECT measured = area;
    DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
    // The text is measured first and then moved down by half the spare height. Text taller than
    // the area gives a negative value and moves up.
    const int freeHeight = (area.bottom - area.top) - (measured.bottom - measured.top);
    area.top += freeHeight / 2;
    DrawTextW(dc, text, -1, &area, DT_WORDBREAK | DT_CENTER);
}

// The clip keeps drawing one pixel inside the frame, so the frame stays untouched.
void Clip(HDC dc, const RECT& r) { IntersectClipRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1); }

PreviewRect Rect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

void PaintOriginal(HDC dc, DcState& state, const RECT& rect, const std::vector<PreviewPart>& parts) {
    Box box;
    for (const PreviewPart& p : parts) box.Widen(p.box);
    PreviewTransform t;
    // Without any part box, min stays above max and nothing is drawn.
    if (box.minX > box.maxX || !FitPreview(box, Rect(rect), qkfw::px(NesterMetrics{}.previewPad), t)) return;
    Clip(dc, rect);
    state.Pen(qkfw::kPreviewOriginal);
    std::vector<POINT> pts;
    for (const PreviewPart& p : parts)
        for (const PreviewRing& r : p.Drawn()) DrawPreviewRing(dc, t, r, pts);
}

Vertex SheetBaseOf(const NestHostApi& api, int i) {
    Vertex b;
    // Without a SheetBase entry every sheet sits at the origin.
    if (api.SheetBase) api.SheetBase(i, &b.x, &b.y);
    return b;
}

// The engine's used sheet size is preferred over the settings. With a container, the container
// box's size stands in for the sheet size. The view is fitted to the union of all sheets. The
// container is drawn once per sheet with its box corner moved onto the sheet's base; otherwise a
// rectangle is drawn.
void PaintNested(HDC dc, DcState& state, const RECT& rect, const std::vector<PreviewPart>& parts,
                 const std::vector<PreviewRing>& container, bool hasContainer) {
    const NesterState& st = Nester();
    const NestHostApi& api = st.api;
    const int n = api.EffectiveSheetCount ? api.EffectiveSheetCount() : 0;
    if (n <= 0) return;
    const double w = api.SheetUsedW ? api.SheetUsedW() : st.settings.sheetW;
    const double h = api.SheetUsedH ? api.SheetUsedH() : st.settings.sheetH;
    const Box cbox = RingsBox(container);
    const double ew = hasContainer ? cbox.maxX - cbox.minX : w;
    const double eh = hasContainer ? cbox.maxY - cbox.minY : h;

    std::vector<Vertex> bases(static_cast<std::size_t>(n));
    Box box;
    for (int i = 0; i < n; ++i) {
        const Vertex b = bases[static_cast<std::size_t>(i)] = SheetBaseOf(api, i);
        box.Widen(qne::Box{b.x, b.y, b.x + ew, b.y + eh});
    }
    PreviewTransform t;
    if (box.minX > box.maxX || !FitPreview(box, Rect(rect), qkfw::px(NesterMetrics{}.previewPad), t)) return;
    Clip(dc, rect);

    std::vector<POINT> pts;
    state.Pen(qkfw::kPreviewSheet);
    SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    const Vertex cmin{cbox.minX, cbox.minY};
    for (const Vertex& b : bases) {
        if (hasContainer) {
            for (const PreviewRing& r : container) {
                PreviewRing moved{{}, true};
                for (const Vertex& v : r.xy) moved.xy.push_back({v.x + (b.x - cmin.x), v.y + (b.y - cmin.y)});
                DrawPreviewRing(dc, t, moved, pts);
            }
        } else {
            // The rectangle's first corner is mapped from the sheet's higher y, the second from
            // its lower y.
            const PreviewPixel tl = t.Map(b.x, b.y + h), br = t.Map(b.x + w, b.y);
            Rectangle(dc, tl.x, tl.y, br.x, br.y);
        }
    }

    state.Pen(qkfw::kPreviewPart);
    const int placements = api.PlacementCount && api.GetPlacement ? api.PlacementCount() : 0;
    std::vector<PreviewRing> placed;
    for (int j = 0; j < placements; ++j) {
        int part = 0, sheet = -1, isPlaced = 0, mirrored = 0;
        double x = 0, y = 0, angle = 0;
        if (!api.GetPlacement(j, &part, &x, &y, &angle, &sheet, &isPlaced, &mirrored)) continue;
        // Part numbers start at 1. Unplaced entries, and entries with a sheet or part out of
        // range, are skipped.
        if (!isPlaced || sheet < 0 || sheet >= n || part < 1 || static_cast<std::size_t>(part) > parts.size()) continue;
        // In container mode the engine's (x, y) are document positions, and
        // the container is drawn with its box corner on the sheet's base.
        const Vertex corner = PreviewCorner(bases[static_cast<std::size_t>(sheet)], hasContainer, cmin, x, y);
        PlacePreviewPart(parts[static_cast<std::size_t>(part - 1)], mirrored != 0, angle, corner.x, corner.y, placed);
        for (const PreviewRing& r : placed) DrawPreviewRing(dc, t, r, pts);
    }
}

// Background and frame are painted first, then the hint before any result. The cache is rebuilt
// when the run counter changes. built is cleared first, so a failed build is never reused and the
// next paint tries again.
void Paint(HDC dc, const RECT& rect) {
    DcState state(dc);
    if (HBRUSH fill = CreateSolidBrush(qkfw::kPreviewBackground)) {
        FillRect(dc, &rect, fill);
        DeleteObject(fill);
    }
    if (HBRUSH frame = CreateSolidBrush(qkfw::kPreviewFrame)) {
        FrameRect(dc, &rect, frame);
        DeleteObject(frame);
    }
    NesterState& st = Nester();
    if (!st.hasResult) {
        PaintHint(dc, rect);
        return;
    }
    PreviewCache& cache = Cache();
    if (!cache.built || cache.runCounter != st.runCounter) {
        cache.built = false;
        if (!BuildPreviewOutlines(cache)) return;
        cache.built = true;
        cache.runCounter = st.runCounter;
    }
    std::vector<PreviewRing> container;
    const bool hasContainer = ReadContainerRings(container);
    if (st.showOriginal)
        PaintOriginal(dc, state, rect, cache.parts);
    else
        PaintNested(dc, state, rect, cache.parts, container, hasContainer);
}

}  // namespace

// A null DC paints nothing.
void PaintNesterPreview(HDC dc, const RECT& rect) noexcept {
    // Out of memory for the outlines: the preview stays as far as painted.
    if (dc) qne::Guarded([&] { Paint(dc, rect); });
}

// Frees the outlines' memory and clears built, so the next paint rebuilds from the engine.
void ResetPreviewCache() noexcept {
    PreviewCache& cache = Cache();
    cache.parts.clear();
    cache.parts.shrink_to_fit();
    cache.built = false;
    cache.runCounter = 0;
}

}  // namespace qknest
