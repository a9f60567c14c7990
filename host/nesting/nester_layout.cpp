/*
 * Computes the nester window's geometry in pixels at a display scale percent. ScaleNesterMetrics
 * scales the designed metrics, and FitNesterSizes widens the tabs, buttons, pane and label column
 * to fit the measured texts. PlaceNesterPages stacks both option pages' rows into positioned
 * pieces, and their bottom sets the scroll range. NesterSmallestClient and OpeningClientSize then
 * choose the client size, and FrameNesterWindow places the tabs, bottom buttons, status line,
 * preview bottom and scrolling for each client size, with the pane kept at the right edge.
 */
#include "host/nesting/nester_layout.h"

#include <algorithm>

#include "host/framework/ui_metrics.h"

namespace qknest {

int NesterSizes::px(int v) const noexcept { return qkfw::ScalePixels(v, percent); }

NesterSizes ScaleNesterMetrics(const NesterMetrics& m, int percent) noexcept {
    NesterSizes s;
    s.percent = percent;
    // Ten metrics are scaled through one pointer-to-member list; the positions below are derived
    // from the scaled values, not scaled on their own, so they add up exactly.
    for (auto field : {&NesterMetrics::windowWidth, &NesterMetrics::paneWidth, &NesterMetrics::margin,
                       &NesterMetrics::labelColumn, &NesterMetrics::fieldWidth, &NesterMetrics::tabWidth,
                       &NesterMetrics::rowStep, &NesterMetrics::controlHeight, &NesterMetrics::bottomBar,
                       &NesterMetrics::previewPad})
        s.*field = s.px(m.*field);
    // The preview fills the left part and the options pane the right, so pane positions count from
    // the preview's edge.
    s.previewColumn = s.windowWidth - s.paneWidth;
    s.paneX = s.previewColumn + s.margin;
    s.fieldX = s.paneX + s.labelColumn;
    s.comboWidth = s.paneWidth - 2 * s.margin - s.labelColumn;
    s.contentWidth = s.paneWidth - 2 * s.margin;
    // The button widths start from NesterSizes' own defaults, not from m; Wider measures against
    // those same defaults scaled.
    for (int& w : s.buttonWidth) w = s.px(w);
    return s;
}

void FitLabelColumn(NesterSizes& s, int widestLabel, int widestItem) noexcept {
    // most leaves the choice at least 150 px, or the widest item plus 32 for its arrow. Example at
    // 100%: contentWidth 300, widestItem 100 and widestLabel 170 give most 150 and wanted 150.
    const int most = s.contentWidth - std::max(s.px(150), widestItem + s.px(32));
    const int wanted = std::min(widestLabel + s.px(8), most);
    // The label column only grows, never shrinks.
    if (wanted <= s.labelColumn) return;
    s.labelColumn = wanted;
    s.fieldX = s.paneX + s.labelColumn;
    s.comboWidth = s.paneWidth - 2 * s.margin - s.labelColumn;
}

void FitNesterSizes(NesterSizes& s, const NesterWidest& widest, int widestClient) noexcept {
    const int air = s.px(12);
    s.tabWidth = std::max(s.tabWidth, widest.tab + air);
    for (int i = 0; i < 5; ++i) s.buttonWidth[i] = std::max(s.buttonWidth[i], widest.buttons[i] + air);
    // A check box's text starts after its box; a choice needs its arrow.
    const int choice = std::max(s.px(150), widest.item + s.px(32));
    const auto needs = [&](int label, int check) {
        // The content must hold the current width, the widest check text after a 24 px box, a
        // label column plus a choice, and both tabs side by side.
        return std::max({s.contentWidth, check + s.px(24), std::max(s.labelColumn, label + s.px(8)) + choice,
                         2 * s.tabWidth + s.px(6)});
    };
    int content = needs(widest.label, widest.check);
    // The pane's controls start a margin in: the preview keeps a quarter up to them.
    if (widestClient > 0)
        content = std::max(needs(widest.labelSmall, widest.checkSmall), std::min(content, widestClient * 3 / 4 - s.margin));
    s.paneWidth = std::max(s.paneWidth, content + 2 * s.margin);
    s.previewColumn = s.windowWidth - s.paneWidth;
    s.paneX = s.previewColumn + s.margin;
    s.contentWidth = s.paneWidth - 2 * s.margin;
    s.fieldX = s.paneX + s.labelColumn;
    s.comboWidth = s.contentWidth - s.labelColumn;
    // Runs last, so the label column fits within the final content width.
    FitLabelColumn(s, widest.label, widest.item);
}

NesterPages PlaceNesterPages(const NesterSizes& s, int labelHeight) {
    NesterPages out;
    out.optionsTop = s.px(12) + s.bottomBar + s.px(10);
    for (int page = 0; page < 2; ++page) {
        int y = out.optionsTop;   // where the next row goes
        int lastRow = -1;         // the y of the last row placed, -1 before the first
        int lastCheckY = 0;       // the row of the last check box, for the hint
        bool afterHint = false;
        for (const NesterRow& row : NesterPageRows(page)) {
            auto add = [&](NesterPiece piece, int x, int yy, int w, int h) {
                out.pieces.push_back({page, &row, piece, x, yy, w, h});
            };
            switch (row.kind) {
            case NesterRowKind::Header: {
                // A header after other rows leaves a row step plus 6 px; a header that opens the
                // page stays at y.
                if (lastRow >= 0) y = lastRow + s.rowStep + s.px(6);
                add(NesterPiece::Header, s.paneX, y, s.contentWidth, s.controlHeight);
                const int ruleY = y + s.controlHeight - s.px(2);
                add(NesterPiece::Rule, s.paneX, ruleY, s.contentWidth, 2);
                y = ruleY + 2 + s.px(8);
                // The reset puts the first row under a header at y, just below its rule.
                lastRow = -1;
                continue;
            }
            case NesterRowKind::Hint:
                // A hint sits under the most recent check box and leaves y alone; the next row
                // gets 14 px more instead.
                add(NesterPiece::Hint, s.paneX + s.px(18), lastCheckY + s.controlHeight - s.px(3),
                    s.contentWidth - s.px(18), labelHeight);
                afterHint = true;
                continue;
            default: break;
            }
            if (lastRow >= 0) y = lastRow + s.rowStep + (afterHint ? s.px(14) : 0);
            afterHint = false;
            if (row.kind == NesterRowKind::Check) {
                add(NesterPiece::Check, s.paneX, y, s.contentWidth, s.controlHeight);
                lastCheckY = y;
            } else {
                add(NesterPiece::Label, s.paneX, y + s.px(5), s.labelColumn, labelHeight);
                const int w = row.kind == NesterRowKind::Choice ? s.comboWidth : s.fieldWidth;
                add(NesterPiece::Field, s.fieldX, y, w, s.controlHeight);
            }
            lastRow = y;
        }
        // The page ends one row step, plus 6 px on the first page or 10 on the second, below its
        // last row.
        out.pageEnd[page] = lastRow + (page == 0 ? s.px(6) : s.px(10)) + s.rowStep;
    }
    out.contentBottom = std::max(out.pageEnd[0], out.pageEnd[1]);
    return out;
}

NesterClientSize OpeningClientSize(const NesterSizes& s, int savedW, int savedH, int contentBottom,
                                   NesterClientSize smallest) noexcept {
    NesterClientSize c;
    // Saved sizes are stored unscaled; a width below 320 or a height below 300 counts as none
    // saved, and the default height fits the content and the bottom row, at least 560.
    c.width = savedW >= 320 ? s.px(savedW) : s.windowWidth;
    c.height = savedH >= 300 ? s.px(savedH) : std::max(s.px(560), contentBottom + s.px(28) + s.px(14) + s.px(10));
    c.width = std::max(c.width, smallest.width);
    c.height = std::max(c.height, smallest.height);
    return c;
}

namespace {

// How much wider than designed a bottom-row button is.
int Wider(const NesterSizes& s, int i) noexcept { return s.buttonWidth[i] - s.px(NesterSizes{}.buttonWidth[i]); }

// The bottom row at a client width: Show original and Stop from the left,
// Preview, Apply and Close from the right; a button wider than designed
// moves the ones beyond it on.
void PlaceBottomRow(const NesterSizes& s, int clientW, NesterFrame::Button (&out)[5]) noexcept {
    int wider[5];
    for (int i = 0; i < 5; ++i) wider[i] = Wider(s, i);
    // The left buttons sit at 16 px and at 174 px, the second also pushed right by how much the
    // first is widened.
    out[0] = {405, s.px(16), s.buttonWidth[0]};
    out[1] = {403, s.px(174) + wider[0], s.buttonWidth[1]};
    // Each right button is pushed left by its own widening and that of the buttons to its right.
    // Example at 100% with none widened, clientW 800 and margin 10: x is 494, 592 and 690.
    out[2] = {400, clientW - s.px(296) - s.margin - wider[4] - wider[3] - wider[2], s.buttonWidth[2]};
    out[3] = {401, clientW - s.px(198) - s.margin - wider[4] - wider[3], s.buttonWidth[3]};
    out[4] = {1, clientW - s.px(100) - s.margin - wider[4], s.buttonWidth[4]};
}

}  // namespace

int NesterMinimumWidth(const NesterSizes& s) noexcept {
    NesterFrame::Button row[5];
    // At clientW 0 the right buttons get negative x, so apart is the client width that still
    // leaves 8 px between the second and third buttons.
    PlaceBottomRow(s, 0, row);
    const int apart = row[1].x + row[1].width + s.px(8) - row[2].x;
    // 4 x (client - pane + margin) >= client, rounded up.
    const int quarter = (4 * (s.paneWidth - s.margin) + 2) / 3;
    return std::max(apart, quarter);
}

NesterClientSize NesterSmallestClient(const NesterSizes& s, int optionsTop, int contentBottom, int scrollBarWidth,
                                      int lineHeight) noexcept {
    NesterClientSize c{NesterMinimumWidth(s), s.px(380)};
    if (FrameNesterWindow(s, optionsTop, contentBottom, c.width, c.height, 0, lineHeight).scrollBarShown)
        c.width += scrollBarWidth;
    c.width = std::max(c.width, s.px(620));
    return c;
}

NesterFrame FrameNesterWindow(const NesterSizes& s, int optionsTop, int contentBottom, int clientW, int clientH,
                              int scrollOffset, int lineHeight) noexcept {
    NesterFrame f;
    // shift is how far the right-hand pane has moved from its designed place; the tabs move with
    // it.
    f.shift = clientW - s.windowWidth;
    for (int i = 0; i < 2; ++i) f.tabX[i] = s.paneX + i * (s.px(6) + s.tabWidth) + f.shift;
    f.tabY = s.px(10);
    f.buttonY = clientH - s.px(14) - s.bottomBar;
    f.buttonHeight = s.px(24);
    PlaceBottomRow(s, clientW, f.buttons);

    f.statusHeight = std::max(s.px(36), 3 * lineHeight);
    f.statusX = s.px(262) + Wider(s, 0) + Wider(s, 1);
    f.statusWidth = std::max(s.px(60), s.previewColumn - s.px(12) - f.statusX);
    // Its designed width: from the designed Stop to the designed preview's edge.
    const int designed = std::max(s.px(60), s.px(NesterSizes{}.previewColumn) - s.px(12) - s.px(262));
    // The status line goes above the bottom row when, beside it, the line would come within 8 px
    // of the third button or be narrower than designed.
    f.statusAbove = f.statusX + f.statusWidth > f.buttons[2].x - s.px(8) || f.statusWidth < designed;
    if (f.statusAbove) {
        // From the left button's edge to the right one's.
        f.statusX = f.buttons[0].x;
        f.statusWidth = std::max(s.px(60), f.buttons[4].x + f.buttons[4].width - f.statusX);
        f.statusY = f.buttonY - s.px(6) - f.statusHeight;
    } else {
        // Beside the buttons, the status line starts 6 px below their top, but is raised so that
        // it ends inside the client.
        f.statusY = std::min(f.buttonY + s.px(6), clientH - f.statusHeight);
    }
    // What the status line takes from the band above the bottom row.
    const int lift = f.statusAbove ? f.buttonY - f.statusY : 0;
    f.previewBottom = clientH - s.bottomBar - 24 - lift;  // 24 unscaled, as the preview's insets
    // Its third line may reach up beside the preview.
    if (!f.statusAbove) f.previewBottom = std::min(f.previewBottom, f.statusY - s.px(4));

    // This is the overflow of the content, bottom band and any raised status line over the client
    // height; it is above 0 exactly when scrollBarShown is true.
    f.maxScroll = std::max(0, s.bottomBar + s.px(20) + lift + contentBottom - clientH);
    f.scroll = std::clamp(scrollOffset, 0, f.maxScroll);
    f.bandTop = optionsTop - s.px(2);
    f.bandBottom = clientH - s.px(14) - s.bottomBar - s.px(6) - lift;
    f.scrollBarShown = contentBottom + s.bottomBar + s.px(20) + lift > clientH;
    f.scrollMax = std::max(0, contentBottom - optionsTop);
    f.scrollPage = std::max(1, clientH - lift - (s.px(20) + optionsTop + s.bottomBar));
    return f;
}

int NesterWheelPixels(int& remainder, int wheelDelta, int rowStep) noexcept {
    // The wheel delta times rowStep is added in 120ths to the leftover; the minus makes a forward
    // turn scroll up. Example with rowStep 28: a delta of 120 gives -28 px, and three deltas of 40
    // give -9, -9 and -10, leaving a remainder of 0.
    const long long sum = static_cast<long long>(remainder) - static_cast<long long>(wheelDelta) * rowStep;
    const long long pixels = sum / 120;
    remainder = static_cast<int>(sum % 120);
    // The 64-bit sum keeps delta times rowStep from overflowing, and the clamp keeps the result in
    // the int range.
    return static_cast<int>(std::clamp<long long>(pixels, -1000000000LL, 1000000000LL));
}

}  // namespace qknest
