// The nester window's layout, apart from Win32: its design sizes and their
// scaled values, where every option control is built on the two pages, and
// where the frame puts the pages, the tabs, the bottom row and the scroll
// bar for a client size and a scroll offset. Platform-free.
#pragma once

#include <vector>

#include "host/nesting/nester_options.h"

namespace qknest {

// Layout sizes of the nester window in unscaled pixels.
struct NesterMetrics {
    int windowWidth = 1040;
    int paneWidth = 460;
    int margin = 16;
    int labelColumn = 204;
    int fieldWidth = 84;
    int tabWidth = 100;
    int rowStep = 32;
    int controlHeight = 26;
    int bottomBar = 28;
    int previewPad = 12;
};

// The sizes at one scale, and the values derived from them.
struct NesterSizes : NesterMetrics {
    int percent = 100;
    int previewColumn = 580;  // window width - pane width
    int paneX = 596;          // preview column + margin
    int fieldX = 800;         // pane x + label column
    int comboWidth = 224;     // pane width - 2 margins - label column
    int contentWidth = 428;   // pane width - 2 margins
    // The bottom row's buttons: Show original, Stop, Preview, Apply, Close.
    int buttonWidth[5] = {150, 76, 92, 92, 92};

    int px(int v) const noexcept;
};

NesterSizes ScaleNesterMetrics(const NesterMetrics& m, int percent) noexcept;

// Widens the label column (and moves the fields, narrowing the choices)
// when the widest caption in the window's font and language would be cut:
// to widestLabel + px(8), never narrower than designed and never leaving a
// choice too narrow for its widest item (widestItem + px(32) for the
// arrow, at least px(150)).
void FitLabelColumn(NesterSizes& s, int widestLabel, int widestItem) noexcept;

// The widest captions of the window in its font and language, in pixels.
struct NesterWidest {
    int label = 0;        // a label row's (a length's with its widest unit)
    int item = 0;         // a choice's item
    int check = 0;        // a check box's, without its box
    int tab = 0;          // a page tab's
    int buttons[5] = {};  // the bottom row's, in its order
    int labelSmall = 0;   // the label's and the check box's in the small font
    int checkSmall = 0;
};

// Fits the sizes to the captions: a tab or bottom button grows to its
// caption and px(12) of air; the pane grows (the preview narrows) where a
// check box, a choice beside its label or the two tabs would cut a text,
// but no wider than leaves the preview a quarter of widestClient (the
// widest client the screen gives; 0 sets no bound). Past that the captions
// that need it take the small font, and only what even that cannot hold
// widens the pane further. Then the label column as FitLabelColumn says.
// Captions that fit leave every designed size as it is.
void FitNesterSizes(NesterSizes& s, const NesterWidest& widest, int widestClient = 0) noexcept;

// The narrowest client at which the bottom row's two groups stay px(8)
// apart and the option pane leaves the preview (the client left of the
// pane's controls) a quarter of the client.
int NesterMinimumWidth(const NesterSizes& s) noexcept;

// ---- the option pages (their rows: nester_options.h) ---------------------

// One window of a page as built: the header or its rule, a row's label,
// its edit or combo, a check box or the hint.
enum class NesterPiece { Header, Rule, Label, Field, Check, Hint };

struct NesterPlaced {
    int page = 0;
    const NesterRow* row = nullptr;
    NesterPiece piece = NesterPiece::Label;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;  // a combo's selection field: the control height
};

struct NesterPages {
    int optionsTop = 0;
    int pageEnd[2] = {0, 0};
    int contentBottom = 0;  // the larger page end
    std::vector<NesterPlaced> pieces;  // page 0 then page 1, each top to bottom
};

// Where every page window goes. labelHeight is the label's height:
// max(the body font's line height, px(20) - 3).
NesterPages PlaceNesterPages(const NesterSizes& s, int labelHeight);

// The client size the window opens with: the saved size (unscaled pixels)
// where it is large enough (width 320, height 300), else the design width
// and the larger of px(560) and the content's height; decided apart.
struct NesterClientSize {
    int width = 0;
    int height = 0;
};
// Never smaller than smallest (NesterSmallestClient).
NesterClientSize OpeningClientSize(const NesterSizes& s, int savedW, int savedH, int contentBottom,
                                   NesterClientSize smallest = {}) noexcept;

// ---- the frame at a client size ------------------------------------------

struct NesterFrame {
    int shift = 0;        // client width - window width: the pane follows the right edge
    int scroll = 0;       // the scroll offset clamped into 0..maxScroll
    int maxScroll = 0;
    int bandTop = 0;      // page windows show only wholly inside this band
    int bandBottom = 0;
    int tabX[2] = {0, 0};
    int tabY = 0;
    int buttonY = 0;      // the bottom row
    int buttonHeight = 0;
    struct Button {
        int id;
        int x;
        int width;
    };
    Button buttons[5] = {};  // Show original, Stop, Preview, Apply, Close
    int statusX = 0, statusY = 0, statusWidth = 0, statusHeight = 0;
    // Where the bottom row has no room for the status line's designed width
    // (a narrow window), it lies on a line of its own above the row, across
    // the window; the preview and the option pages then end above it.
    bool statusAbove = false;
    int previewBottom = 0;
    bool scrollBarShown = false;
    int scrollMax = 0;    // range 0..scrollMax
    int scrollPage = 1;
};

// Nothing sensible for a client of width or height 0 or less: the caller
// lays nothing out then. lineHeight is the status font's: the status line
// holds three lines of it, its bottom kept inside the client, and covers no
// button at any width; it goes above the row where the bottom row leaves it
// less than its designed width.
NesterFrame FrameNesterWindow(const NesterSizes& s, int optionsTop, int contentBottom, int clientW, int clientH,
                              int scrollOffset, int lineHeight = 0) noexcept;

// The smallest client the window allows: the designed px(620) x px(380), or
// wider where NesterMinimumWidth needs it, with room for the scroll bar
// (scrollBarWidth) that a client so short shows.
NesterClientSize NesterSmallestClient(const NesterSizes& s, int optionsTop, int contentBottom, int scrollBarWidth,
                                      int lineHeight = 0) noexcept;

// Whether a page window at top (after the shift) and of this height shows
// in the band: a row cut by either edge is hidden whole.
inline bool InNesterBand(const NesterFrame& f, int top, int height) noexcept {
    return top >= f.bandTop && top + height <= f.bandBottom;
}

// The mouse wheel: the delta times minus the row step goes into remainder;
// the pixels to scroll are remainder / 120 (toward zero), which leaves
// remainder % 120 behind.
int NesterWheelPixels(int& remainder, int wheelDelta, int rowStep) noexcept;

}  // namespace qknest
