/* The nesting tool's exported face: the QKH_* functions of QKNestHost that
   store options and read the job back, plain C, as the macro declares them.
   All run on the drawing program's UI thread (QKH_CancelAfterMs starts the
   one other thread). Indices count from 0; out-pointers may be null; text
   buffers count their capacity in characters, terminator included. */
#pragma once

#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Indexed getters give QKH_BAD_INDEX for an index out of range. Copies give
   the doubles or characters copied, QKH_NOTHING for a null buffer or a bad
   index, or minus the size needed when the buffer is too small. */
enum { QKH_BAD_INDEX = -1, QKH_NOTHING = 0 };

/* Setters: stored as given (QKH_SetUsePage and QKH_SetDivideSource store 1
   for any non-zero value). */
void QKH_SetSheet(double sheetW, double sheetH, double reduce);
void QKH_SetUsePage(int usePage);
void QKH_SetClearance(double edgePad, double minDist, double tol);
void QKH_SetModes(int divide, int approx, int fixAngle, int origin, int dir);
void QKH_SetDivideSource(int outlineFirst);
void QKH_SetSearch(int allowInside, int searchBest, double timer, int count);
void QKH_SetEngine(int compact, int mirror, int engineMode, int quality);
void QKH_SetFlags(int ignoreOpen, int container);
void QKH_SetLayout(double gapX, double gapY, int perRow, int flow, int borders, int groupSheet);

/* The last scan, run and apply. */
double QKH_AnchorX(void);
double QKH_AnchorY(void);
double QKH_PageW(void);
double QKH_PageH(void);
double QKH_SheetUsedW(void);
double QKH_SheetUsedH(void);
double QKH_SheetPitchX(void);
double QKH_SheetPitchY(void);
double QKH_LastNestMs(void);
int QKH_HasContainer(void);
int QKH_PartCount(void);
int QKH_GroupCount(void);
int QKH_PlacementCount(void);
int QKH_ContainerRingCount(void);
/* Shapes the last scan left out: open or hollow outlines, and shapes the
   program would not give in full. */
int QKH_OpenSkipped(void);
int QKH_SheetsSkipped(void);
int QKH_SheetCount(void);
int QKH_Unplaced(void);
int QKH_Oversized(void);
int QKH_WasCancelled(void);
int QKH_Progress(void);
int QKH_MaxProgressSeen(void);
int QKH_CntContainerSet(void);
int QKH_CntEnginePasses(void);
int QKH_CntRotated(void);
int QKH_CntMirrored(void);
int QKH_CntBorders(void);
int QKH_CntGroups(void);
int QKH_CntContainerDup(void);
int QKH_CntPollIterations(void);
int QKH_CntCancelPolls(void);
int QKH_CntAnchorClamped(void);

/* The sheet grid of the current options and scan. */
int QKH_SheetsPerRun(void);
int QKH_MaxSheets(void);
int QKH_EffectiveSheetCount(void);
void QKH_SheetBase(int i, double* x, double* y);

int QKH_RingCount(int part);
int QKH_RingPointCount(int part, int ring);
int QKH_ContainerRingPointCount(int ring);
int QKH_GroupSize(int group);
int QKH_GroupPart(int group, int k);

/* Rings as x0, y0, x1, y1 ...: the whole ring or nothing. */
int QKH_GetRing(int part, int ring, double* dst, int cap);
int QKH_GetContainerRing(int ring, double* dst, int cap);

/* Texts: the length when it fits with its terminator, else the empty string
   and minus the length. */
int QKH_GetReport(wchar_t* dst, int cap);
int QKH_LastDumpPath(wchar_t* dst, int cap);
int QKH_PartGroupKey(int part, wchar_t* dst, int cap);

/* 1 with placement i written, 0 for an index out of range. */
int QKH_GetPlacement(int i, int* part, double* x, double* y, double* angle, int* sheet, int* placed,
                     int* mirrored);

#ifdef _WIN32
struct IDispatch;

/* Reads the selection of the application's active document into the job:
   the number of parts, or -1 no application, -2 no document, -3 nothing
   selected, -4 a container alone, -5 only open outlines, -6 no millimetre
   unit, -7 cancelled, -8 a container the program would not give in full,
   -9 no part it would give in full.
   These and the run and apply below give 0 while another scan, run, apply
   or dump is going. */
int QKH_CollectParts(struct IDispatch* app, int approx, int ignoreOpen, int container);
/* Groups the parts of the last scan: the number of groups. */
int QKH_BuildGroups(int mode);
/* Writes the last scan as a job fixture file: its part count, 0 when nothing
   was scanned, else minus the first failure's Win32 error. */
int QKH_DumpParts(const wchar_t* path);
/* Nests the selection: the number of placement records, or -2 the scan
   failed, -3 no engine library (or one older than this host), -4 the sheet
   less its reduction below 5 mm, -5 the engine refused the job, -6 the
   container, -7 a part, -8 a run failed, -9 no placement, -10 every part
   larger than the sheet; the report says why. */
int QKH_RunNest(struct IDispatch* app);
/* Carries the last run's layout into the scanned document as one undo
   step (the argument is not used): the shapes moved, or -1 nothing computed
   or this layout applied already, -2 no document or Application (or the
   document closed), -3 no millimetre unit, -4 the program refused to move
   every shape, -5 the unit would not switch to millimetres, -6 the program
   refused every move and to put some shapes back (one undo takes them
   back; this layout is not applied again), -7 the program would not say
   whether the scanned document is open, -8 the program would not make it
   the active document (and another one is). */
int QKH_ApplyToDocument(struct IDispatch* app);
/* Opens the modal nester window over the application's main window: 1 once
   it has closed (or when it was open already and is brought to the front),
   0 without an application or when it cannot be made. */
int QKH_ShowNesterWindow(struct IDispatch* app);
/* The floating nesting bar: 1 shown or raised, 0 for a null Application or
   a window that cannot be made. Returns at once. */
int QKH_ShowNestingBar(struct IDispatch* app);
#endif

/* Sets the cancel flag; its previous value. */
int QKH_Cancel(void);
/* Starts the cancel watchdog; non-zero when its thread started. */
int QKH_CancelAfterMs(int ms);

#ifdef __cplusplus
}

namespace qknest {

// Not exported: the nester window reaches them through its function table.
int PartDisplayRingCount(int part);                 // 0 for a bad part
int PartDisplayRingPointCount(int part, int ring);  // QKH_BAD_INDEX for a bad index
int GetPartDisplayRing(int part, int ring, double* dst, int cap);
int PartDisplayRingClosed(int part, int ring);  // 1 closed, 0 open or a bad index
void SetAutoCombine(int autoCombine);
int ScanSerial();  // bumped by every selection scan
int ShapesLeftChanged();  // the last apply's shapes neither moved nor put back
int UnitLeftSwitched();   // 1 when the last apply left the document in millimetres

}  // namespace qknest
#endif
