// The selection scan: the current selection of the drawing program read
// into the nesting job (NestScan), and the parts sorted into groups. The
// exports QKH_CollectParts and QKH_BuildGroups hold the nesting busy guard
// (busy_guard.h); an operation that already holds it (the run, the hot keys)
// calls the functions here. UI thread only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <optional>
#include <string>

#include "host/framework/win/bridge.h"
#include "host/framework/win/document_session.h"

namespace qknest {

// Results of a scan besides the part count.
enum ScanResult : int {
    kScanNoApplication = -1,
    kScanNoDocument = -2,
    kScanNothingSelected = -3,
    kScanContainerAlone = -4,
    kScanAllOpen = -5,
    kScanNoMillimetre = -6,
    kScanCancelled = -7,
    kScanContainerUnreadable = -8,
    kScanNothingReadable = -9,  // every part was one the program would not give in full
    kScanCopyLeft = -10,        // a copy made to read a shape could not be deleted
};

// QKH_CollectParts without the busy guard: COM for the thread, the scan,
// the document restored on every way out. The part count or a ScanResult.
int CollectParts(IDispatch* app, int approx, int ignoreOpen, int container);

// QKH_BuildGroups without the busy guard: the number of groups.
int BuildGroups(int mode);

// The millimetre's unit code (the framework's probe), with the unit map
// logged in the report; -1 when none is found.
int DetectMillimetreUnit(IDispatch* app);

// The report line of a unit switch that did not happen, the scan's and the
// apply step's alike; null when it did.
const wchar_t* UnitNotSwitchedLine(qkfw::UnitSwitch why) noexcept;

// The line of a unit the program would not put back after the scan or the
// apply step: the document is left in millimetres.
struct NestReport;
void ReportUnitNotPutBack(NestReport& report, int savedUnit);

// The group key of one shape for a grouping mode (4 by layer, any other
// non-zero mode by colour), with the fill type seen (left as it is when
// none was read).
std::wstring GroupKeyOfShape(IDispatch* app, IDispatch* shape, int mode, int& fillType);
// "fill:r,g,b" of a uniform fill; none for another fill or a failed read.
std::optional<std::wstring> FillColourKey(IDispatch* fill, int fillType, IDispatch* app);
// "line:r,g,b" of the shape's outline colour, whatever its width.
std::optional<std::wstring> OutlineColourKey(IDispatch* shape, IDispatch* app);

// Where the scan shows its progress while the nester window is open: the
// window, its status line and the tick count its run started at. The window
// fills it while it is open and empties it when it closes.
struct ScanStatusLine {
    HWND window = nullptr;
    HWND statusLine = nullptr;
    DWORD runStartTick = 0;
};
ScanStatusLine& NesterStatusLine() noexcept;

}  // namespace qknest
