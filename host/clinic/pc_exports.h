/* Path Clinic's exported face: the PC_* check engine and the PC_Ov* overlap
   engine of QKNestHost, plain C, each on one process-wide state that its
   Begin creates (freeing an earlier one) and its End frees. Out-pointers
   may be null. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* PC_Begin and PC_OvBegin: 1 done, 0 refused. PC_AddShape and PC_OvAddPath
   give the shape's or path's index, or PC_FAILED. */
enum { PC_OK = 1, PC_REFUSED = 0, PC_FAILED = -1 };

/* PC_Classify: every sub-path open, every one closed, some of each; or
   PC_CLASS_NONE for a bad index or an empty shape. */
enum { PC_CLASS_OPEN = 0, PC_CLASS_CLOSED = 1, PC_CLASS_MIXED = 2, PC_CLASS_NONE = -1 };

/* Kind of a crossing from PC_GetHit: between two shapes, or within one. */
enum { PC_HIT_BETWEEN_SHAPES = 1, PC_HIT_WITHIN_SHAPE = 2 };

int PC_Version(void);
int PC_Begin(double joinTol);
void PC_End(void);
int PC_AddShape(int id, const double* xy, const int* pointCounts, const int* closedFlags, int subPathCount);
int PC_ShapeCount(void);
int PC_ShapeId(int i);
int PC_Classify(int i, int byStoredFlagOnly);
int PC_Metrics(int i, double* closedArea, double* length, double* width, double* height, int* openCount,
               int* closedCount);
int PC_FindDuplicates(int samePlace, double tol);
int PC_GroupOf(int i);
int PC_FindIntersections(int betweenShapes, int selfCrossings, double tol);
int PC_HitCount(void);
int PC_GetHit(int i, double* x, double* y, int* kind);
int PC_Overflowed(void);
int PC_SegCount(void);

int PC_OvBegin(void);
void PC_OvEnd(void);
int PC_OvAddPath(int id, const double* xy, int pointCount, int closed, int eligible, double length);
int PC_OvRun(double tol);
int PC_OvIsDead(int i);
int PC_OvPathCount(void);
int PC_OvPathId(int i);
int PC_OvPartial(void);

#ifdef __cplusplus
}
#endif

