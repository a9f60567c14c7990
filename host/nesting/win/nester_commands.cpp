// What the nester window does when asked: Preview (the options pushed into
// the tool, a nest under a progress timer), Apply, Stop, Save job, and the
// texts they leave in the status line.
#include "host/framework/translation.h"
#include "host/framework/win/ui_kit.h"
#include "host/nesting/nest_apply.h"
#include "host/nesting/nest_run.h"
#include "host/nesting/nester_fields.h"
#include "host/nesting/win/job_dump.h"
#include "host/nesting/win/nester_window.h"
#include "host/nesting/win/scan.h"
#include "host/nesting/win/settings_file.h"

namespace qknest {

using qkfw::FormatTranslated;
using qkfw::TranslateText;

namespace {

double SecondsSince(DWORD tick) { return static_cast<DWORD>(GetTickCount() - tick) / 1000.0; }

void EnableCommand(int id, bool on) {
    if (HWND c = NesterControl(id)) EnableWindow(c, on);
}

// A run holds the tool's lists: nothing that reads or writes them may
// start under it.
void SetRunning(bool running) {
    Nester().running = running;
    Nester().stopping = false;
    EnableCommand(kCmdStop, running);
    EnableCommand(kCmdPreview, !running);
    EnableCommand(kCmdApply, !running);
}

void PushSettings(const NesterState& st) {
    const NestHostApi& a = st.api;
    const NesterSettings& v = st.settings;
    if (a.SetSheet) a.SetSheet(v.sheetW, v.sheetH, 0.0);  // the window never reduces the sheet
    if (a.SetUsePage) a.SetUsePage(v.usePage ? 1 : 0);
    if (a.SetClearance) a.SetClearance(v.edgePad, v.minDist, v.tolerance);
    if (a.SetModes) a.SetModes(v.divide, v.approx, v.fixAngle, OriginCodeFromCombo(v.originUi), v.dir);
    if (a.SetDivideSource) a.SetDivideSource(v.divline ? 1 : 0);
    if (a.SetSearch) a.SetSearch(v.inside ? 1 : 0, v.searchBest ? 1 : 0, v.timer, v.count);
    if (a.SetEngine) a.SetEngine(1, v.mirror ? 1 : 0, 0, v.quality);
    if (a.SetFlags) a.SetFlags(v.ignoreOpen ? 1 : 0, v.container ? 1 : 0);
    if (a.SetAutoCombine) a.SetAutoCombine(v.autoCombine ? 1 : 0);
    if (a.SetLayout) a.SetLayout(v.gapX, v.gapY, v.perRow, v.flow, v.borders ? 1 : 0, v.groupSheet ? 1 : 0);
}

// Placement records that were placed: what a stopped run can still apply.
int PlacedRecords(const NestHostApi& a) {
    if (!a.PlacementCount || !a.GetPlacement) return 0;
    const int n = a.PlacementCount();
    int placed = 0;
    for (int i = 0; i < n; ++i) {
        int part = 0, sheet = 0, isPlaced = 0, mirrored = 0;
        double x = 0, y = 0, angle = 0;
        if (a.GetPlacement(i, &part, &x, &y, &angle, &sheet, &isPlaced, &mirrored) && isPlaced) ++placed;
    }
    return placed;
}

int CallOr(int (*fn)(), int fallback) { return fn ? fn() : fallback; }

// Why Apply did nothing, by its result; null for a code without words.
const wchar_t* ApplyFailure(int rc) {
    using qkfw::TranslatableText;
    switch (rc) {
    // The window applies only with a result, so nothing computed means applied.
    case kApplyNothingComputed:
        return TranslatableText(L"The layout is on the drawing already - press Preview to nest again.");
    case kApplyNoDocument:
        return TranslatableText(L"The drawing that was nested is not open any more - nothing was applied.");
    case kApplyNoMillimetre:
        return TranslatableText(L"CorelDRAW would not say which unit is the millimetre - nothing was applied.");
    case kApplyAllRefused: return TranslatableText(L"CorelDRAW refused to move every shape - nothing was applied.");
    case kApplyUnitNotSwitched:
        return TranslatableText(L"CorelDRAW would not put the drawing in millimetres - nothing was applied.");
    case kApplyRefusedShapesChanged:
        return TranslatableText(
            L"CorelDRAW refused to move the shapes and to put some back: shapes were changed. Undo restores them.");
    case kApplyDocumentNotAnswering:
        return TranslatableText(
            L"CorelDRAW would not say whether the drawing that was nested is still open - nothing was applied.");
    case kApplyNotActivated:
        return TranslatableText(L"CorelDRAW would not switch to the drawing that was nested - nothing was applied.");
    default: return nullptr;
    }
}

// A settings file that cannot be written is said once per opening; the
// window goes on with the values it holds.
void SaveSettings(HWND window, NesterState& st) {
    const std::wstring failed = SaveNesterSettings(st.settings);
    if (failed.empty() || st.unsavedSaid || !IsWindow(window)) return;
    st.unsavedSaid = true;
    const std::wstring text = FormatTranslated(
        1024, L"The nesting settings could not be saved. QK Tools cannot write this file:\n%ls", failed.c_str());
    qkfw::ShowMessage(window, text.c_str(), TranslateText(L"QK Tools - Nesting"), MB_ICONWARNING);
}

}  // namespace

void ReadAndSaveNesterSettings(HWND window) {
    NesterState& st = Nester();
    std::wstring message;
    if (ReadNesterControls(st.settings, message)) SaveSettings(window, st);
}

void NesterOptionsEdited(HWND window) {
    NesterState& st = Nester();
    ++st.optionEdits;
    // The preview must show what Apply would write: a result made with
    // other options is dropped (a run under way is checked when it ends).
    if (!st.running && st.hasResult) {
        st.hasResult = false;
        ++st.runCounter;
        InvalidateRect(window, nullptr, FALSE);
        // The status line says what the preview now shows: no result.
        SetNesterStatus(TranslateText(L"The options changed since the preview - press Preview again."));
    }
}

void NesterRunPreview(HWND window) {
    NesterState& st = Nester();
    if (st.running) return;
    std::wstring message;
    if (!ReadNesterControls(st.settings, message)) {
        SetNesterStatus(message);
        return;
    }
    SaveSettings(window, st);
    PushSettings(st);
    // A new nest of the drawing as it is now may be applied, changed or not.
    st.applyLeftChanges = false;
    st.optionEditsAtPush = st.optionEdits;

    st.runStartTick = GetTickCount();
    ++st.runCounter;
    NesterStatusLine() = ScanStatusLine{window, st.statusLine, st.runStartTick};
    SetNesterStatus(TranslateText(L"Please wait - nesting...  0.0 s"));
    SetTimer(window, kNesterTimerId, 100, nullptr);
    SetRunning(true);

    const int rc = st.api.RunNest ? st.api.RunNest(st.app) : kRunNoEngine;

    if (IsWindow(window)) KillTimer(window, kNesterTimerId);
    SetRunning(false);
    ++st.runCounter;
    st.resultScanSerial = CallOr(st.api.ScanSerial, 0);

    const NestHostApi& a = st.api;
    std::wstring outcome;
    const bool cancelled = CallOr(a.WasCancelled, 0) != 0;
    if (rc == 0 && !cancelled) {
        // Refused: another scan, run or apply (a macro's, pumping messages)
        // holds the job; nothing ran, so there is nothing to apply.
        st.hasResult = false;
        outcome = TranslateText(L"Another nesting step is still running - try again when it has finished.");
    } else if (cancelled) {
        const int placed = PlacedRecords(a);
        st.hasResult = placed > 0;
        outcome = FormatTranslated(256, L"Stopped after %.1f s - %d nested, %d not nested. Apply writes only what is shown.",
                                   SecondsSince(st.runStartTick), placed, CallOr(a.Unplaced, 0));
    } else if (rc < 0) {
        st.hasResult = false;
        outcome = FormatTranslated(256, L"Nesting failed (code %d).", rc);
    } else {
        st.hasResult = true;
        outcome = FormatTranslated(256, L"%d placement(s) on %d sheet(s), %d unplaced - %.1f s", rc,
                                   CallOr(a.SheetCount, 0), CallOr(a.Unplaced, 0),
                                   (a.LastNestMs ? a.LastNestMs() : 0.0) / 1000);
    }
    SetNesterStatus(outcome);
    if (IsWindow(window)) {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    }

    const int oversized = CallOr(a.Oversized, 0);
    if (oversized > 0 && !st.closePending && IsWindow(window)) {
        const std::wstring text = FormatTranslated(
            512,
            L"%d part(s) were skipped - each one is larger than the sheet, so no arrangement can fit it.\n\nThey were "
            L"left exactly where they are in the document.",
            oversized);
        qkfw::ShowMessage(window, text.c_str(), TranslateText(L"QK Tools - Nesting"), MB_ICONINFORMATION);
    }
    if (st.closePending) {
        st.closePending = false;
        ReadAndSaveNesterSettings(window);
        CloseNesterWindow(window);
    }
}

void NesterApply(HWND window) {
    NesterState& st = Nester();
    // Pressed during a run, Apply would write the lists the run is rebuilding
    // and close the window under it.
    if (st.running) return;
    // Applied again, the layout would turn the shapes the last Apply left
    // turned a second time; nested anew, it would apply on top of them.
    if (st.applyLeftChanges) {
        SetNesterStatus(TranslateText(
            L"The last Apply left shapes changed: close and Undo to restore them, or press Preview to nest anew."));
        return;
    }
    // A result made before the options changed (also during its run) is no
    // longer what Apply should write.
    if (st.hasResult && st.optionEdits != st.optionEditsAtPush) st.hasResult = false;
    if (!st.hasResult) NesterRunPreview(window);
    if (!st.loopAlive || !st.hasResult) return;
    if (st.api.ScanSerial && st.api.ScanSerial() != st.resultScanSerial) {
        // Another scan replaced the parts this result was made of.
        st.hasResult = false;
        ++st.runCounter;
        InvalidateRect(window, nullptr, FALSE);
        SetNesterStatus(TranslateText(L"The drawing was read again since the preview - press Preview again."));
        return;
    }
    const int rc = st.api.ApplyToDocument ? st.api.ApplyToDocument(nullptr) : kApplyNothingComputed;
    // Saved whatever the outcome: edits since the preview are kept even
    // when the window stays open after a failure.
    ReadAndSaveNesterSettings(window);
    if (rc == 0) {
        // Refused while another nesting step runs: nothing was moved.
        SetNesterStatus(TranslateText(L"Another nesting step is still running - try again when it has finished."));
        return;
    }
    // A document left in millimetres is said in a box of its own beside the
    // outcome, which the window closing at once would hide.
    const std::wstring unitLeft =
        CallOr(st.api.UnitLeftSwitched, 0)
            ? TranslateText(L"CorelDRAW would not put the document's unit back, so it is left in millimetres.")
            : std::wstring();
    if (rc < 0) {
        // Stays open: the user sees why and may try again.
        const wchar_t* why = ApplyFailure(rc);
        SetNesterStatus(why ? TranslateText(why) : FormatTranslated(256, L"Apply failed (code %d).", rc));
        if (!unitLeft.empty())
            qkfw::ShowMessage(window, unitLeft.c_str(), TranslateText(L"QK Tools - Nesting"), MB_ICONWARNING);
        if (rc == kApplyRefusedShapesChanged) st.applyLeftChanges = true;
        if (rc == kApplyNothingComputed || rc == kApplyRefusedShapesChanged) {
            // Only a new run gives Apply something to write.
            st.hasResult = false;
            ++st.runCounter;
            InvalidateRect(window, nullptr, FALSE);
        }
        return;
    }
    const int skipped = CallOr(st.api.SheetsSkipped, 0);
    const int leftChanged = CallOr(st.api.ShapesLeftChanged, 0);
    std::wstring seen;  // what must not go unseen, the window closing at once
    if (leftChanged > 0)
        seen = FormatTranslated(256,
                                L"Applied %d shape(s). %d more were changed: CorelDRAW refused to move them and to put "
                                L"them back. Undo restores them.",
                                rc, leftChanged);
    if (skipped > 0) {
        const std::wstring text = FormatTranslated(
            256, L"Applied %d shape(s). %d sheet(s) did not fit on the canvas - nest the rest as a second batch.", rc,
            skipped);
        seen = seen.empty() ? text : seen + L"\n" + text;
    }
    if (!unitLeft.empty()) {
        if (seen.empty()) seen = FormatTranslated(256, L"Applied %d shape(s).", rc);
        seen += L"\n" + unitLeft;
    }
    if (!seen.empty()) {
        SetNesterStatus(seen.substr(0, seen.find(L'\n')));
        qkfw::ShowMessage(window, seen.c_str(), TranslateText(L"QK Tools - Nesting"),
                          leftChanged > 0 || !unitLeft.empty() ? MB_ICONWARNING : MB_ICONINFORMATION);
    } else {
        SetNesterStatus(FormatTranslated(256, L"Applied %d shape(s).", rc));
    }
    CloseNesterWindow(window);
}

void NesterStop() {
    NesterState& st = Nester();
    if (!st.running) return;
    if (st.api.Cancel) st.api.Cancel();
    st.stopping = true;
    SetNesterStatus(TranslateText(L"Stopping..."));
}

void NesterSaveJob(HWND) {
    NesterState& st = Nester();
    if (st.running) return;
    if (!st.hasResult) {
        SetNesterStatus(L"Press Preview first, then save the job.");
        return;
    }
    const int n = st.api.DumpParts ? st.api.DumpParts(L"") : 0;
    wchar_t path[260] = {};
    if (n > 0 && st.api.LastDumpPath) st.api.LastDumpPath(path, 260);
    // Developer texts: English in every language.
    if (n < 1)
        SetNesterStatus(qkfw::FormatString(400, L"Could not write the job file (code %d).", n));
    else
        SetNesterStatus(qkfw::FormatString(400, L"Saved %d part(s) to %ls", n, path));
}

void NesterProgressTick() {
    NesterState& st = Nester();
    // The run reaches its next check of the stop only later: until it ends,
    // the status line says that it is stopping.
    if (st.stopping) return;
    const double seconds = SecondsSince(st.runStartTick);
    const int p = st.api.Progress ? st.api.Progress() : 0;
    if (p >= 1 && p <= 100)
        SetNesterStatus(FormatTranslated(160, L"Please wait - nesting...  %d%%   %.1f s", p, seconds));
    else
        SetNesterStatus(FormatTranslated(160, L"Please wait - nesting...  %.1f s", seconds));
}

}  // namespace qknest
