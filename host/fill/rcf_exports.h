/* Random Circles' exported face: the RCF_* functions of QKNestHost, plain C
   on one process-wide engine, as the macro declares them. Begin resets the
   engine, setters and Run refuse until it has run, End only clears that, so
   results stay readable until the next Begin. Out-pointers may be null. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* RCF_Begin and RCF_SetOptions: 1 done, 0 refused. RCF_AddRing and
   RCF_AddElemRing give the ring's index or RCF_FAILED; RCF_SetSizes the
   number of sizes or 0; RCF_Run the items placed or RCF_FAILED. */
enum { RCF_OK = 1, RCF_REFUSED = 0, RCF_FAILED = -1 };

/* The most items one run places, whatever RCF_SetOptions is given: maxItems
   at or below 0 or above it means this many. It bounds the run's time and
   memory, and what a fill can ask the drawing to hold. */
enum { RCF_MAX_ITEMS = 300000 };

int RCF_Begin(void);
void RCF_End(void);
int RCF_AddRing(const double* xy, int n);
int RCF_AddElemRing(const double* xy, int n);
int RCF_SetSizes(double a, double b, int count);
int RCF_SetOptions(double gap, double edgePad, int keepInside, int evenMix, int rotate, int tries, int seed,
                   int maxItems);
int RCF_Run(void);
int RCF_Count(void);
/* 1, or 0 for an index out of range. */
int RCF_Get(int i, double* x, double* y, double* size, double* angleDeg);
int RCF_Steps(void);
double RCF_StepSize(int i);
int RCF_StepCount(int i);
double RCF_ContainerArea(void);
double RCF_Coverage(void);
int RCF_Darts(void);
int RCF_LastMs(void);
/* 1 when an element is set, else 0. */
int RCF_ElemInfo(double* w, double* h);
int RCF_Version(void);

#ifdef __cplusplus
}
#endif

