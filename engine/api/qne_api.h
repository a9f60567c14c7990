/* The engine library's exported face: plain C functions, one job at a time,
   driven from one calling thread. Every failure is a return value. */
#ifndef QNE_API_H
#define QNE_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Percentage in (0..100); return 0 to ask the search to stop. Runs on the
   thread that runs the search and must not call back into this API. */
typedef int (*ProgressCallback)(int percent);

/* Results: QNE_Begin, QNE_End, the setters and QNE_RunAsync give QNE_OK or
   QNE_REFUSED; QNE_AddPart(Ex) a part index or QNE_FAILED; QNE_Run the parts
   placed or QNE_FAILED. */
enum { QNE_OK = 1, QNE_REFUSED = 0, QNE_FAILED = -1 };

/* QNE_RunStatus while a background run is going, and when there is no
   result to collect; any other value is the finished run's result. */
enum { QNE_STATUS_RUNNING = -2, QNE_STATUS_IDLE = -3 };

/* Run modes of QNE_Run and QNE_RunAsync: all parts afresh, the pending parts
   into the gaps of the current layout from its first sheet on, the pending
   parts onto new sheets after the used ones (in container mode as
   QNE_RUN_FILL_GAPS). Any other value acts as QNE_RUN_FILL_GAPS. */
enum { QNE_RUN_FRESH = 0, QNE_RUN_FILL_GAPS = 1, QNE_RUN_NEW_SHEETS = 2 };

/* QNE_SetEngineMode: any value but QNE_ENGINE_RASTER selects the no-fit-polygon search. */
enum { QNE_ENGINE_NFP = 0, QNE_ENGINE_RASTER = 1 };

/* rotationMode of QNE_SetOptions: the four right angles, none, 0 and 90,
   0 and 180, or four right angles from the part's principal axis. Any other
   value acts as QNE_ROTATE_RIGHT_ANGLES. */
enum {
    QNE_ROTATE_RIGHT_ANGLES = 0,
    QNE_ROTATE_NONE = 1,
    QNE_ROTATE_0_90 = 2,
    QNE_ROTATE_0_180 = 3,
    QNE_ROTATE_PRINCIPAL_AXES = 4
};

/* gravityCorner of QNE_SetOptions: the corner the parts gather towards.
   Any other value gathers at low x and low y. */
enum {
    QNE_CORNER_LOW_X_LOW_Y = 0,
    QNE_CORNER_HIGH_X_LOW_Y = 1,
    QNE_CORNER_LOW_X_HIGH_Y = 2,
    QNE_CORNER_HIGH_X_HIGH_Y = 3
};

/* fillAxis of QNE_SetOptions: the axis the layout grows along. Any other
   value measures the layout along y; the raster engine's scan takes any
   value but QNE_FILL_ALONG_Y as x first. */
enum { QNE_FILL_ALONG_Y = 0, QNE_FILL_ALONG_X = 1 };

/* Job. */
int QNE_Begin(double sheetW, double sheetH, double margin, double gap);
int QNE_End(void);

/* Setters: QNE_REFUSED (QNE_FAILED) without a job or while a background run is going. */
int QNE_SetOptions(int rotationMode, double reserved, int gravityCorner, int fillAxis, int useHoles,
                   int improve, double seconds, int tries, int seed, int compaction,
                   int allowMirror);
int QNE_SetProgressCallback(ProgressCallback cb);
int QNE_SetEngineMode(int mode);
int QNE_SetQuality(int quality);
/* Rings as flat x,y pairs one ring after another, no closing point repeated;
   counts[i] points in ring i. A null or empty ring set clears the container. */
int QNE_SetContainer(const double* xy, const int* counts, int ringCount);
int QNE_AddPartEx(int partId, const double* xy, const int* counts, int ringCount);
int QNE_AddPart(int partId, const double* xy, int pointCount);
void QNE_SetHoleMinSpan(double span);

/* Runs, by run mode. */
int QNE_Run(int runMode);
int QNE_RunAsync(int runMode);
int QNE_RunStatus(void);
int QNE_GetAsyncPct(void);
int QNE_AbortRun(void);

/* Results: 0 without a job or while a background run is going. */
size_t QNE_GetPlacementCount(void);
int QNE_GetPlacement(int i, int* partId, double* x, double* y, double* angle, int* sheet,
                     int* placed, int* mirrored);
size_t QNE_GetSheetCount(void);
double QNE_GetFitness(void);

/* The interface version of the declarations above, which QNE_Version
   reports: a caller built against them needs a library of at least this. */
enum { QNE_INTERFACE_VERSION = 114 };
int QNE_Version(void);

#ifdef __cplusplus
}
#endif

#endif
