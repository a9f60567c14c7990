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

/* Job. */
int QNE_Begin(double sheetW, double sheetH, double margin, double gap);
int QNE_End(void);

/* Setters: 0 (or -1) without a job or while a background run is going. */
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

/* Runs: mode 0 all parts afresh, 1 pending parts into the current layout,
   2 pending parts onto new sheets. */
int QNE_Run(int runMode);
int QNE_RunAsync(int runMode);
/* -2 running, -3 nothing to collect, else the background run's result. */
int QNE_RunStatus(void);
int QNE_GetAsyncPct(void);
int QNE_AbortRun(void);

/* Results: 0 without a job or while a background run is going. */
size_t QNE_GetPlacementCount(void);
int QNE_GetPlacement(int i, int* partId, double* x, double* y, double* angle, int* sheet,
                     int* placed, int* mirrored);
size_t QNE_GetSheetCount(void);
double QNE_GetFitness(void);

int QNE_Version(void);

#ifdef __cplusplus
}
#endif

#endif
