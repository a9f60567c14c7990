/*
 * Reads the drawing program's current selection through COM into the shared nesting job and sorts
 * the scanned parts into groups. A scan clears the previous scan and placements, switches the
 * document to millimetres inside a DocumentSession that restores it on every return, and reads the
 * page. It then takes the selected shapes minus sheet borders, optionally splits off the largest
 * as a container, drops open shapes, and sets an anchor below the lowest shape. Last it extracts
 * each part's outline rings, pumping messages so a Stop can cancel. It returns the part count or a
 * negative ScanResult; grouping reuses the shapes and Application the scan stored, and the exports
 * run inside qne::Guarded and the nesting busy guard.
 */
#include "host/nesting/win/scan.h"

#include <cmath>
#include <optional>
#include <vector>

#include "engine/portable/guarded.h"
#include "host/framework/translation.h"
#include "host/framework/win/com_apartment.h"
#include "host/framework/win/document_session.h"
#include "host/nesting/busy_guard.h"
#include "host/nesting/nest_model.h"
#include "host/nesting/nesting_exports.h"
#include "host/nesting/run_control.h"
#include "host/nesting/scan_parts.h"
#include "host/nesting/shape_rings.h"
#include "host/nesting/win/job_dump.h"
#include "host/nesting/win/shape_reader.h"

namespace qknest {

namespace {

using qkfw::DispatchRef;

// Shapes named exactly this are dropped from the selection without being counted as withheld, so a
// sheet border is never nested as a part.
constexpr const wchar_t* kSheetBorderName = L"QNE_SheetBorder";
constexpr const wchar_t* kScanCommandGroup = L"Nesting scan";
// Here it only appears in the page report line; the scan itself moves nothing.
constexpr double kMoveLimit = 22860.0;  // mm round the page centre
// The anchor's Y sits this far under the lowest bottom edge found, e.g. a lowest BottomY of 20
// gives anchorY -80.
constexpr double kAnchorDrop = 100.0;   // mm below the lowest shape
// With k counting from 0, progress is shown and messages pumped before shapes 1, 5, 9 and so on.
constexpr int kPumpEvery = 4;           // shapes
constexpr std::size_t kStatusCapacity = 192;

// Unlike ReadLength, a non-finite value read successfully is passed through; only a failed read
// gives the fallback.
double ReadOr(IDispatch* obj, const wchar_t* name, double fallback) {
    double v = fallback;
    return qkfw::GetPropertyDouble(obj, name, v) ? v : fallback;
}

// A finite length, or nothing when the program will not give one.
std::optional<double> ReadLength(IDispatch* obj, const wchar_t* name) {
    double v = 0.0;
    // NaN or infinity counts as no answer, so a size that cannot be trusted never picks the
    // container or spaces the sheets.
    if (!qkfw::GetPropertyDouble(obj, name, v) || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The document in millimetres for the scan, and the unit read back and
// logged; false, said, when it is not (the unit left or put back as it was).
bool SwitchToMillimetres(qkfw::DocumentSession& session, IDispatch* doc, int millimetre, NestReport& report) {
    if (const wchar_t* line = UnitNotSwitchedLine(session.SwitchUnit(millimetre))) {
        ReportLine(report, L"%ls", line);
        return false;
    }
    // The unit is read back rather than trusting the switch; -1 is logged when the read fails.
    int now = -1;
    const bool readBack = qkfw::GetPropertyLong(doc, L"Unit", now);
    ReportLine(report, L"[i  ] document unit: was %ld, set to %ld (millimetre)", static_cast<long>(session.SavedUnit()),
               static_cast<long>(now));
    // A switch the session called done but that Document.Unit does not show still refuses the
    // scan.
    if (!readBack || now != millimetre) {
        ReportLine(report, L"[ERR] the document unit did not change to millimetres (Document.Unit).");
        return false;
    }
    return true;
}

// Without an ActivePage the page fields keep their NestScan defaults and nothing is logged.
void ReadPage(IDispatch* doc, NestScan& scan, NestReport& report) {
    DispatchRef page = qkfw::GetPropertyObject(doc, L"ActivePage");
    if (!page) return;
    scan.pageW = ReadOr(page.get(), L"SizeWidth", 0.0);
    scan.pageH = ReadOr(page.get(), L"SizeHeight", 0.0);
    double c = 0.0;
    // CenterX is preferred; otherwise the centre is derived, e.g. LeftX 0 and width 210 give 105.
    if (qkfw::GetPropertyDouble(page.get(), L"CenterX", c))
        scan.pageCentreX = c;
    else
        scan.pageCentreX = ReadOr(page.get(), L"LeftX", 0.0) + scan.pageW / 2;
    if (qkfw::GetPropertyDouble(page.get(), L"CenterY", c))
        scan.pageCentreY = c;
    else
        scan.pageCentreY = ReadOr(page.get(), L"BottomY", 0.0) + scan.pageH / 2;
    ReportLine(report, L"[i  ] page %.1f x %.1f mm, centre %.1f,%.1f (move limit +-%.0f mm from there)", scan.pageW,
               scan.pageH, scan.pageCentreX, scan.pageCentreY, kMoveLimit);
}

// Read is returned even when no shape was kept; the caller tells an empty selection from an
// unreadable one by `withheld`.
enum class Selection { Read, NoRange, Uncounted };

// The selected shapes in selection order without the sheet borders. A
// shape the range will not give, or that will not give its name, is said
// and counted in `withheld`, never passed for a sheet border.
Selection SelectedShapes(IDispatch* app, std::vector<DispatchRef>& kept, int& withheld, NestReport& report) {
    DispatchRef range = qkfw::GetPropertyObject(app, L"ActiveSelectionRange");
    if (!range) return Selection::NoRange;
    // Reset only once a range exists; on NoRange the caller's value stands.
    withheld = 0;
    const std::optional<int> counted = qkfw::TryGetCount(range.get());
    if (!counted) return Selection::Uncounted;
    const int count = *counted;
    // The range's Item is indexed from 1, so i runs 1..count.
    for (int i = 1; i <= count; ++i) {
        DispatchRef shape = qkfw::InvokeWithIndex(range.get(), L"Item", i);
        if (!shape) {
            ++withheld;
            ReportLine(report, L"[!  ] shape %d of the selection skipped: the program would not give the shape", i);
            continue;
        }
        // A shape that will not give its name cannot be told from a sheet
        // border, which would be nested and moved as a part.
        const std::optional<std::wstring> name = qkfw::TryGetPropertyString(shape.get(), L"Name");
        if (!name) {
            ++withheld;
            ReportLine(report,
                       L"[!  ] shape %d of the selection skipped: the program would not give its name, so it cannot "
                       L"be told from a sheet border",
                       i);
            continue;
        }
        if (*name == kSheetBorderName) continue;
        kept.push_back(std::move(shape));
    }
    // The first number leaves out withheld shapes but still includes borders: 5 selected, 1
    // withheld, 1 border logs "4 shape(s), 3 after".
    ReportLine(report, L"[i  ] selection: %ld shape(s), %d after dropping sheet borders", static_cast<long>(count - withheld),
               static_cast<int>(kept.size()));
    return Selection::Read;
}

// The first shape with the largest box area; unsized set to the first
// shape whose size the program will not give (the container cannot then be
// told), else to the count.
std::size_t ContainerIndex(const std::vector<DispatchRef>& shapes, std::size_t& unsized) {
    std::size_t best = 0;
    // Starting below zero lets a first shape of zero area still be chosen; the strict > keeps the
    // earliest shape on a tie.
    double bestArea = -1.0;
    unsized = shapes.size();
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const std::optional<double> w = ReadLength(shapes[i].get(), L"SizeWidth");
        // Height is read only when width was, so one missing side ends the search.
        const std::optional<double> h = w ? ReadLength(shapes[i].get(), L"SizeHeight") : std::nullopt;
        if (!h) {
            // The caller checks `unsized` first; the index returned here is then not used.
            unsized = i;
            return best;
        }
        if (*w * *h > bestArea) {
            bestArea = *w * *h;
            best = i;
        }
    }
    return best;
}

// The thread's messages, so that windows stay alive and Stop works; a quit
// request is handed on to the loop that owns it.
void PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // WM_QUIT is posted again and pumping stops, so the thread's own message loop still sees
        // the request.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void ShowProgress(int shape, int count) {
    const ScanStatusLine& s = NesterStatusLine();
    if (!s.window || !s.statusLine) return;
    // The subtraction is done in DWORD, so the elapsed time stays right when GetTickCount wraps
    // round.
    const double seconds = static_cast<DWORD>(GetTickCount() - s.runStartTick) / 1000.0;
    const std::wstring text =
        qkfw::FormatTranslated(kStatusCapacity, L"Reading the drawing - shape %d of %d...  %.1f s", shape, count, seconds);
    SetWindowTextW(s.statusLine, text.c_str());
    // RDW_UPDATENOW paints at once, since the thread is busy scanning and would not reach WM_PAINT
    // on its own.
    RedrawWindow(s.statusLine, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

// A copy made to read a shape that the program would not delete again: the
// scan stops, since the copy would be nested and cut with its shape; it lies
// inside the scan's command group.
int ReportCopyLeft(NestReport& report) {
    ReportLine(report, L"[ERR] the program would not delete the copy made to read a shape - scan stopped; one undo "
                       L"takes the copy back");
    return kScanCopyLeft;
}

int ScanDocument(qkfw::DocumentSession& session, const DispatchRef& application, const DispatchRef& doc,
                 int millimetre, int approx, int ignoreOpen, int container);

// The job is reset before any check, so even a failed scan leaves no earlier scan or layout
// behind; scanSerial rises on every call.
int ScanSelection(IDispatch* app, int approx, int ignoreOpen, int container) {
    NestJob& job = Job();
    NestReport& report = job.report;
    report.text.clear();
    job.scan = NestScan();
    ++job.scanSerial;
    // A layout of the shapes scanned before must never move these.
    job.placements.clear();

    if (!app) {
        ReportLine(report, L"[ERR] null Application - pass ObjPtr(Application)");
        return kScanNoApplication;
    }
    DispatchRef application = qkfw::QueryDispatch(app);
    if (!application) {
        ReportLine(report, L"[ERR] the pointer VBA passed does not answer to IDispatch");
        return kScanNoApplication;
    }
    DispatchRef doc = qkfw::GetPropertyObject(application.get(), L"ActiveDocument");
    if (!doc) {
        ReportLine(report, L"[ERR] no open document");
        return kScanNoDocument;
    }
    // Detected before the session opens; the unit map it logs lands in the report just cleared.
    const int millimetre = DetectMillimetreUnit(application.get());
    // Put back on every way out: the command group ended, Optimization and
    // the unit restored, the view refreshed.
    qkfw::DocumentSession session(application.get(), doc.get(), qkfw::kNestingEdit);
    const int result = ScanDocument(session, application, doc, millimetre, approx, ignoreOpen, container);
    // A unit not put back is only reported: the scan's result, success or error, is returned
    // unchanged.
    if (!session.Close()) ReportUnitNotPutBack(report, session.SavedUnit());
    return result;
}

int ScanDocument(qkfw::DocumentSession& session, const DispatchRef& application, const DispatchRef& doc,
                 int millimetre, int approx, int ignoreOpen, int container) {
    NestJob& job = Job();
    NestReport& report = job.report;
    NestScan& scan = job.scan;
    if (!SwitchToMillimetres(session, doc.get(), millimetre, report)) {
        ReportLine(report, L"      Refusing to scan rather than report coordinates in an unknown unit.");
        return kScanNoMillimetre;
    }
    ReadPage(doc.get(), scan, report);

    std::vector<DispatchRef> shapes;
    int withheld = 0;
    const Selection selection = SelectedShapes(application.get(), shapes, withheld, report);
    if (selection == Selection::NoRange) {
        ReportLine(report, L"[ERR] no selection range");
        return kScanNothingSelected;
    }
    // A count not given is no empty selection.
    if (selection == Selection::Uncounted) {
        ReportLine(report, L"[ERR] the program would not say how many shapes are selected (ShapeRange.Count) - "
                           L"nothing to nest");
        return kScanNothingReadable;
    }
    // All shapes withheld is an unreadable selection, not an empty one, and those shapes are
    // counted as skipped.
    if (shapes.empty() && withheld > 0) {
        scan.skipped = withheld;
        ReportLine(report, L"[ERR] no shape of the selection could be read - nothing left to nest");
        return kScanNothingReadable;
    }
    if (shapes.empty()) {
        ReportLine(report, L"[ERR] nothing selected");
        return kScanNothingSelected;
    }
    // Each shape's place among those selected, for the lines that name one.
    std::vector<int> numbers(shapes.size());
    // Numbers are positions among the shapes kept after borders and withheld shapes; the vector is
    // erased and filtered alongside `shapes`, so each line names the same number.
    for (std::size_t k = 0; k < shapes.size(); ++k) numbers[k] = static_cast<int>(k) + 1;
    DispatchRef containerShape;
    if (container) {
        // Parts selected that the program would not give leave no part to nest.
        if (shapes.size() < 2 && withheld > 0) {
            scan.skipped = withheld;
            ReportLine(report, L"[ERR] no part of the selection could be read - nothing left to nest");
            return kScanNothingReadable;
        }
        if (shapes.size() < 2) {
            ReportLine(report, L"[ERR] container mode needs the container plus at least one part");
            return kScanContainerAlone;
        }
        std::size_t unsized = 0;
        const std::size_t c = ContainerIndex(shapes, unsized);
        // A container taken by a guessed size would be a part.
        if (unsized < shapes.size()) {
            ReportLine(report, L"[ERR] the program would not give the size of shape %d of the selection, so the "
                               L"container (the largest shape) cannot be told",
                       numbers[unsized]);
            return kScanContainerUnreadable;
        }
        // The container leaves both parallel vectors, so only parts go on to extraction.
        containerShape = std::move(shapes[c]);
        shapes.erase(shapes.begin() + static_cast<std::ptrdiff_t>(c));
        numbers.erase(numbers.begin() + static_cast<std::ptrdiff_t>(c));
        ReportLine(report, L"[i  ] container mode: 1 container + %d part(s)", static_cast<int>(shapes.size()));
    }
    // Shapes whose outline the program would not give in full: skipped.
    std::vector<char> unreadable(shapes.size(), 0);
    if (ignoreOpen) {
        std::vector<DispatchRef> kept;
        std::vector<int> keptNumbers;
        std::vector<char> keptUnreadable;
        for (std::size_t k = 0; k < shapes.size(); ++k) {
            DispatchRef members;
            bool cannotRead = false;
            // Open shapes, group members included through GetGroupShapes, are counted in
            // scan.skipped and dropped at once.
            if (IsOpenShape(shapes[k].get(), GetGroupShapes(shapes[k].get(), members), cannotRead)) {
                ++scan.skipped;
                continue;
            }
            kept.push_back(std::move(shapes[k]));
            keptNumbers.push_back(numbers[k]);
            keptUnreadable.push_back(cannotRead ? 1 : 0);
        }
        shapes = std::move(kept);
        numbers = std::move(keptNumbers);
        unreadable = std::move(keptUnreadable);
        // Only open shapes are counted at this point; withheld shapes are added to skipped after
        // the part loop.
        ReportLine(report, L"[i  ] open elements ignored: %ld", static_cast<long>(scan.skipped));
        if (shapes.empty()) {
            ReportLine(report, L"[ERR] %ld open element(s) ignored - nothing left to nest", static_cast<long>(scan.skipped));
            return kScanAllOpen;
        }
    }

    // A side the program will not give counts as the page's origin.
    double left = 1e300;
    double bottom = 1e300;
    auto widen = [&](IDispatch* s) {
        left = std::fmin(left, ReadOr(s, L"LeftX", 0.0));
        bottom = std::fmin(bottom, ReadOr(s, L"BottomY", 0.0));
    };
    for (const DispatchRef& s : shapes) widen(s.get());
    // The container's edges count too, so the anchor lies left of and below everything scanned.
    if (containerShape) widen(containerShape.get());
    scan.anchorX = left;
    scan.anchorY = bottom - kAnchorDrop;

    // The command group opens only after the checks that just read; copies made to read outlines
    // fall inside it, and the session ends it on every return.
    session.OpenEdit(kScanCommandGroup);
    if (containerShape) {
        const OutlineRead read = ExtractContainerGeometry(
            containerShape.get(), approx == kApproxBoxes ? kApproxAuto : approx, scan.containerRings);
        if (read == OutlineRead::CopyLeft) return ReportCopyLeft(report);
        // Parts nested in its box would stand outside the container.
        if (read == OutlineRead::BoxOnly) {
            ReportLine(report, L"[ERR] the container could not be read exactly: nothing of its outline but its "
                               L"bounding box could be read");
            return kScanContainerUnreadable;
        }
        if (read != OutlineRead::Read) {
            ReportLine(report, L"[ERR] the container could not be read: the program would not give a sub-path, node or "
                               L"point of its outline");
            return kScanContainerUnreadable;
        }
        // Its size spaces the sheets: one guessed would lay them over each other.
        const std::optional<double> w = ReadLength(containerShape.get(), L"SizeWidth");
        const std::optional<double> h = w ? ReadLength(containerShape.get(), L"SizeHeight") : std::nullopt;
        if (!h) {
            ReportLine(report, L"[ERR] the program would not give the container's size (%ls)",
                       w ? L"SizeHeight" : L"SizeWidth");
            return kScanContainerUnreadable;
        }
        scan.hasContainer = true;
        scan.containerW = *w;
        scan.containerH = *h;
        ReportLine(report, L"[OK ] container sampled: %d ring(s), %.3f x %.3f mm",
                   static_cast<int>(scan.containerRings.size()), scan.containerW, scan.containerH);
    }
    // The scan keeps the Application, document and container so the apply step and grouping can
    // reach them later.
    scan.application = application;
    job.hotkeyApplication = application;
    EnsureHotkeySink();
    scan.document = doc;
    scan.containerShape = containerShape;

    const int count = static_cast<int>(shapes.size());
    scan.parts.resize(shapes.size());
    for (int k = 0; k < count; ++k) {
        // The check at k = 0 lets a Stop pressed earlier cancel before the first part is read.
        if (k % kPumpEvery == 0) {
            ShowProgress(k + 1, count);
            PumpMessages();
            if (CancelRequested(job.counters)) {
                ReportLine(report, L"[i  ] cancelled while reading the drawing, at shape %d of %d", k + 1, count);
                job.counters.wasCancelled = 1;
                // A cancelled scan leaves collected false, with parts only partly filled.
                return kScanCancelled;
            }
        }
        NestPart& part = scan.parts[static_cast<std::size_t>(k)];
        part.shape = std::move(shapes[static_cast<std::size_t>(k)]);
        const OutlineRead read = unreadable[static_cast<std::size_t>(k)]
                                     ? OutlineRead::Unreadable
                                     : ExtractPartGeometry(part.shape.get(), approx, part.nestRings, &part.displayRings);
        // A copy that could not be deleted ends the scan at once, even after earlier parts were
        // read.
        if (read == OutlineRead::CopyLeft) return ReportCopyLeft(report);
        if (read != OutlineRead::Read) {
            unreadable[static_cast<std::size_t>(k)] = 1;
            ReportLine(report, L"[!  ] shape %d of the selection skipped: the program would not give a sub-path, node "
                               L"or point of its outline",
                       numbers[static_cast<std::size_t>(k)]);
        }
    }
    // Nothing left to nest is a failure, as when every shape is open.
    scan.skipped += withheld;
    // Parts can only run out here if some were dropped, since the loop began with at least one.
    if (DropUnreadableParts(scan, unreadable) > 0 && scan.parts.empty()) {
        ReportLine(report, L"[ERR] no shape of the selection could be read - nothing left to nest");
        return kScanNothingReadable;
    }
    // Hollow parts are dropped before auto-combining, so combining only sees parts that will be
    // nested.
    if (ignoreOpen) DropHollowParts(scan, report);
    if (job.options.autoCombine) AutoCombineParts(scan, report);

    int rings = 0;
    int points = 0;
    for (const NestPart& p : scan.parts) {
        rings += static_cast<int>(p.nestRings.size());
        for (const Ring& r : p.nestRings) points += static_cast<int>(r.size());
    }
    ReportLine(report, L"[OK ] %d part(s), %d ring(s), %d point(s) total", static_cast<int>(scan.parts.size()), rings,
               points);
    ReportLine(report, L"[i  ] anchor X=%.3f Y=%.3f   page %.1f x %.1f mm", scan.anchorX, scan.anchorY, scan.pageW,
               scan.pageH);
    // Set last, so only a scan that reached the end counts as collected.
    scan.collected = true;
    return static_cast<int>(scan.parts.size());
}

}  // namespace

ScanStatusLine& NesterStatusLine() noexcept {
    // One status line for the process, filled and emptied by the nester window.
    static ScanStatusLine line;
    return line;
}

void ReportUnitNotPutBack(NestReport& report, int savedUnit) {
    ReportLine(report, L"[!  ] the program would not set the document's unit back to %ld (Document.Unit): the "
                       L"drawing is left in millimetres",
               static_cast<long>(savedUnit));
}

const wchar_t* UnitNotSwitchedLine(qkfw::UnitSwitch why) noexcept {
    switch (why) {
    case qkfw::UnitSwitch::Switched: return nullptr;
    case qkfw::UnitSwitch::NoMillimetre:
        return L"[ERR] could not identify the millimetre unit through Application.ConvertUnits.";
    case qkfw::UnitSwitch::UnitUnreadable: return L"[ERR] could not read the document unit (Document.Unit).";
    case qkfw::UnitSwitch::Refused:
        return L"[ERR] the program refused to switch the document to millimetres (Document.Unit).";
    }
    // Reached only for a value outside the listed cases, which is then treated as no failure line.
    return nullptr;
}

int DetectMillimetreUnit(IDispatch* app) {
    qkfw::UnitMap units;
    // No millimetre unit gives -1 without logging a unit map.
    if (!qkfw::FindMillimetreUnit(app, units)) return -1;
    ReportLine(Job().report, L"[i  ] unit map: inch=%ld, millimetre=%ld (1 in = %.4f mm)", static_cast<long>(units.inch),
               static_cast<long>(units.millimetre), units.inchInMillimetres);
    return units.millimetre;
}

std::optional<std::wstring> FillColourKey(IDispatch* fill, int fillType, IDispatch* app) {
    // Only fill type 1 gives a key, built from the RGB the program converts, e.g. "fill:255,0,0".
    if (!fill || fillType != 1) return std::nullopt;
    DispatchRef colour = qkfw::GetPropertyObject(fill, L"UniformColor");
    int r = 0, g = 0, b = 0;
    if (!colour || !qkfw::ColorToRgb(app, colour.get(), r, g, b)) return std::nullopt;
    return qkfw::FormatString(64, L"fill:%ld,%ld,%ld", static_cast<long>(r), static_cast<long>(g), static_cast<long>(b));
}

std::optional<std::wstring> OutlineColourKey(IDispatch* shape, IDispatch* app) {
    DispatchRef outline = qkfw::GetPropertyObject(shape, L"Outline");
    DispatchRef colour = qkfw::GetPropertyObject(outline.get(), L"Color");
    int r = 0, g = 0, b = 0;
    // A colour the program will not convert to RGB gives no key, so the caller falls back to the
    // next source.
    if (!colour || !qkfw::ColorToRgb(app, colour.get(), r, g, b)) return std::nullopt;
    return qkfw::FormatString(64, L"line:%ld,%ld,%ld", static_cast<long>(r), static_cast<long>(g), static_cast<long>(b));
}

std::wstring GroupKeyOfShape(IDispatch* app, IDispatch* shape, int mode, int& fillType) {
    // Mode 4 groups by layer name; a layer whose name reads empty joins the "none" group.
    if (mode == 4) {
        DispatchRef layer = qkfw::GetPropertyObject(shape, L"Layer");
        const std::wstring name = qkfw::GetPropertyString(layer.get(), L"Name");
        return name.empty() ? std::wstring(L"none") : L"layer:" + name;
    }
    DispatchRef members;
    // A group takes the key of its first member, recursively; an empty or unreadable group is
    // "none".
    if (GetGroupShapes(shape, members)) {
        DispatchRef first = qkfw::InvokeWithIndex(members.get(), L"Item", 1);
        return first ? GroupKeyOfShape(app, first.get(), mode, fillType) : std::wstring(L"none");
    }
    DispatchRef fill = qkfw::GetPropertyObject(shape, L"Fill");
    if (fill) {
        int type = -1;
        // fillType changes only on a successful read, so FillColourKey may see the caller's value.
        if (qkfw::GetPropertyLong(fill.get(), L"Type", type)) fillType = type;
    }
    // With divideSource 1 the outline colour decides first and the fill only when it gives no key.
    if (Job().options.divideSource == 1) {
        if (auto key = OutlineColourKey(shape, app)) return *key;
        if (auto key = FillColourKey(fill.get(), fillType, app)) return *key;
        return L"none";
    }
    if (auto key = FillColourKey(fill.get(), fillType, app)) return *key;
    // Otherwise fill decides first, and a shape with fill type 0 is keyed "fill:none" before its
    // outline is looked at.
    if (fillType == 0) return L"fill:none";
    if (auto key = OutlineColourKey(shape, app)) return *key;
    return L"none";
}

int CollectParts(IDispatch* app, int approx, int ignoreOpen, int container) {
    // COM is held for this thread only while the scan runs.
    qkfw::ComApartment com;
    return ScanSelection(app, approx, ignoreOpen, container);
}

int BuildGroups(int mode) {
    NestJob& job = Job();
    // Grouping uses the Application stored by the last scan; it is null when no scan got that far.
    IDispatch* app = job.scan.application.get();
    return BuildPartGroups(job.scan, job.report, mode, [&](const NestPart& part, int& fillType) {
        return GroupKeyOfShape(app, part.shape.get(), mode, fillType);
    });
}

}  // namespace qknest

extern "C" {

int QKH_CollectParts(IDispatch* app, int approx, int ignoreOpen, int container) {
    return qne::Guarded(0, [&]() -> int {
        qknest::NestBusyGuard busy;
        // When another nesting operation holds the guard the call returns 0, which looks like a
        // scan that found no parts.
        return busy ? qknest::CollectParts(app, approx, ignoreOpen, container) : 0;
    });
}

int QKH_BuildGroups(int mode) {
    return qne::Guarded(0, [&]() -> int {
        qknest::NestBusyGuard busy;
        // A busy guard already held gives 0 groups without grouping anything.
        return busy ? qknest::BuildGroups(mode) : 0;
    });
}

}  // extern "C"
