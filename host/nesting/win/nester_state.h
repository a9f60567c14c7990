// The one nester window's state and the table through which the window, its
// commands and its preview reach the nesting tool. UI thread only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <vector>

#include "host/framework/win/host_window.h"
#include "host/nesting/nester_fields.h"
#include "host/nesting/nester_layout.h"
#include "host/nesting/nester_settings.h"
#include "host/nesting/nesting_exports.h"

struct IDispatch;

namespace qknest {

// The tool's functions in a fixed order; QKH_ShowNesterWindow fills every
// slot, a test may hand the window a table of its own.
struct NestHostApi {
    void (*SetSheet)(double sheetW, double sheetH, double reduce);                  // 0
    void (*SetUsePage)(int usePage);                                                // 1
    double (*SheetUsedW)();                                                         // 2
    double (*SheetUsedH)();                                                         // 3
    void (*SetClearance)(double edgePad, double minDist, double tol);               // 4
    void (*SetModes)(int divide, int approx, int fixAngle, int origin, int dir);    // 5
    void (*SetDivideSource)(int outlineFirst);                                      // 6
    void (*SetSearch)(int allowInside, int searchBest, double timer, int count);    // 7
    void (*SetEngine)(int compact, int mirror, int engineMode, int quality);        // 8
    void (*SetFlags)(int ignoreOpen, int container);                                // 9
    void (*SetLayout)(double gapX, double gapY, int perRow, int flow, int borders, int groupSheet);  // 10
    int (*RunNest)(IDispatch* app);                                                 // 11
    int (*ApplyToDocument)(IDispatch* app);                                         // 12
    int (*Cancel)();                                                                // 13
    int (*Progress)();                                                              // 14
    int (*PlacementCount)();                                                        // 15
    int (*GetPlacement)(int i, int* part, double* x, double* y, double* angle, int* sheet, int* placed,
                        int* mirrored);                                             // 16
    int (*PartCount)();                                                             // 17
    int (*RingCount)(int part);                                                     // 18
    int (*RingPointCount)(int part, int ring);                                      // 19
    int (*GetRing)(int part, int ring, double* dst, int cap);                       // 20
    int (*SheetCount)();                                                            // 21
    int (*EffectiveSheetCount)();                                                   // 22
    void (*SheetBase)(int i, double* x, double* y);                                 // 23
    int (*HasContainer)();                                                          // 24
    int (*ContainerRingCount)();                                                    // 25
    int (*ContainerRingPointCount)(int ring);                                       // 26
    int (*GetContainerRing)(int ring, double* dst, int cap);                        // 27
    int (*Unplaced)();                                                              // 28
    int (*SheetsSkipped)();                                                         // 29
    double (*LastNestMs)();                                                         // 30
    int (*GetReport)(wchar_t* dst, int cap);                                        // 31
    int (*DumpParts)(const wchar_t* path);                                          // 32
    int (*LastDumpPath)(wchar_t* dst, int cap);                                     // 33
    int (*WasCancelled)();                                                          // 34
    int (*Oversized)();                                                             // 35
    int (*PartDisplayRingCount)(int part);                                          // 36
    int (*PartDisplayRingPointCount)(int part, int ring);                           // 37
    int (*GetPartDisplayRing)(int part, int ring, double* dst, int cap);            // 38
    int (*PartDisplayRingClosed)(int part, int ring);                               // 39
    void (*SetAutoCombine)(int autoCombine);                                        // 40
    // Bumped by every selection scan: a result is stale once another scan
    // (a developer hot key) replaced the parts it was made of.
    int (*ScanSerial)();                                                            // 41
    // The shapes the last apply changed but could not put back.
    int (*ShapesLeftChanged)();                                                     // 42
    // 1 when the last apply left the document in millimetres.
    int (*UnitLeftSwitched)();                                                      // 43
};

// The tool's own functions, as QKH_ShowNesterWindow hands them on.
NestHostApi ToolNestHostApi();

// A length field's label, relabelled when the display unit changes.
struct LengthLabel {
    HWND label = nullptr;
    std::wstring caption;  // in the current language, without the unit
    int controlId = 0;
};

struct NesterPoint {
    int x = 0;
    int y = 0;
};

struct NesterState {
    HWND window = nullptr;
    qkfw::ModalOwner owner;  // the program's window, disabled while this is open
    HWND statusLine = nullptr;
    bool loopAlive = false;
    bool hasResult = false;
    bool running = false;
    qkfw::GdiHolder gdi;  // the three fonts and the brush
    HFONT fontNormal = nullptr;
    HFONT fontBold = nullptr;
    HFONT fontSmall = nullptr;
    HBRUSH background = nullptr;
    HWND controls[kNesterOptionCount] = {};  // by option id, from kNesterFirstOptionId
    ShownLength shownLengths[kNesterOptionCount] = {};  // what each length field was given, by id
    std::vector<HWND> page0Controls;
    std::vector<HWND> page1Controls;
    int currentPage = 0;
    bool showOriginal = false;
    int runCounter = 0;
    DWORD runStartTick = 0;
    bool closePending = false;
    std::vector<NesterPoint> page0Positions;
    std::vector<NesterPoint> page1Positions;
    int contentBottom = 0;
    int optionsTop = 0;
    int scrollOffset = 0;
    NestHostApi api = {};
    IDispatch* app = nullptr;  // held without a reference of its own
    NesterSettings settings = {};
    int displayUnit = 0;
    std::vector<LengthLabel> lengthLabels;
    // Beyond the window's own fields: the scan the shown result was made
    // from, edits of the options since they were pushed, programmatic field
    // updates under way, the developer hot key and a stop under way.
    int resultScanSerial = 0;
    int optionEdits = 0;
    int optionEditsAtPush = 0;
    bool quietFields = false;
    bool hotkeyRegistered = false;
    // Stop (or Close) was asked for during the run: "Stopping..." stays
    // until the run has ended, the progress timer writes nothing over it.
    bool stopping = false;
    // The settings file could not be written, and the user was told.
    bool unsavedSaid = false;
    // The last Apply was refused and left shapes changed: Apply waits for a
    // Preview of the drawing as it is now.
    bool applyLeftChanges = false;
};

// The process's one nester window state.
NesterState& Nester();


// ---- the preview (nester_preview.cpp) -------------------------------------

// Paints the whole preview into rect of dc: the hint before a result, else
// the nested layout or, with showOriginal, the parts where they stand.
void PaintNesterPreview(HDC dc, const RECT& rect) noexcept;
// Forgets the cached outlines; the window calls it when it opens and after
// its loop ends.
void ResetPreviewCache() noexcept;

}  // namespace qknest
