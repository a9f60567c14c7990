/* Rhinestones' exported face: the RST_* functions of QKNestHost as the macro
   declares them, on one process-wide engine with the same life as Random
   Circles' (rcf_exports.h). Out-pointers may be null. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* RST_Begin, RST_SetStone and RST_SetLayout: 1 done, 0 refused. RST_AddRing
   gives the ring's index or RST_FAILED; RST_Run the stones placed,
   RST_FAILED, or RST_TOO_FINE: even rows so fine for the shape that one run
   would test more places than it may before reaching the stone limit (a
   larger stone, or the shape in parts, can be set). A run that refuses
   keeps the last results. */
enum { RST_OK = 1, RST_REFUSED = 0, RST_FAILED = -1, RST_TOO_FINE = -2 };

/* Row modes of RST_SetLayout: one row along the outline, `rows` rows, rows
   until the shape is full (each following the outline inward), or straight
   even rows. A mode above 3 becomes RST_MODE_UNTIL_FULL. */
enum { RST_MODE_OUTLINE = 0, RST_MODE_ROWS = 1, RST_MODE_UNTIL_FULL = 2, RST_MODE_EVEN_ROWS = 3 };

/* The most stones one run places, whatever RST_SetLayout is given:
   maxStones at or below 0 or above it means this many. It bounds the run's
   time and memory, and what one placing asks the drawing to hold. */
enum { RST_MAX_STONES = 200000 };

int RST_Begin(void);
void RST_End(void);
int RST_AddRing(const double* xy, int n);
int RST_SetStone(double diameter, double gap, double rowGap, double hole);
int RST_SetLayout(unsigned mode, int rows, int keepInside, double edgePad, int stagger, int maxStones);
int RST_Run(void);
int RST_Count(void);
/* 1, or 0 for an index out of range. */
int RST_Get(int i, double* x, double* y, double* cutDiameter, int* row, double* angleDeg);
int RST_Rows(void);
int RST_RowCount(int i);
int RST_Rejected(void);
int RST_LastMs(void);
double RST_OutlineLength(void);
double RST_ShapeArea(void);
double RST_AutoPitch(void);
double RST_AutoPitchMax(void);
double RST_AutoAngle(void);
int RST_Version(void);

#ifdef __cplusplus
}
#endif

