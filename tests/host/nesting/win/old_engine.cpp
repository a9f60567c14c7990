// An engine library of the interface before the one the host needs: every
// entry point the real library exports, each refusing, so a host that ran it
// anyway would fail at its first call rather than refuse it by its version.
#include "engine/api/qne_api.h"

extern "C" {

int QNE_Begin(double, double, double, double) { return QNE_REFUSED; }
int QNE_End(void) { return QNE_OK; }
int QNE_SetOptions(int, double, int, int, int, int, double, int, int, int, int) { return QNE_REFUSED; }
int QNE_SetProgressCallback(ProgressCallback) { return QNE_REFUSED; }
int QNE_SetEngineMode(int) { return QNE_REFUSED; }
int QNE_SetQuality(int) { return QNE_REFUSED; }
int QNE_SetContainer(const double*, const int*, int) { return QNE_REFUSED; }
int QNE_AddPartEx(int, const double*, const int*, int) { return QNE_FAILED; }
int QNE_AddPart(int, const double*, int) { return QNE_FAILED; }
void QNE_SetHoleMinSpan(double) {}
int QNE_Run(int) { return QNE_FAILED; }
int QNE_RunAsync(int) { return QNE_REFUSED; }
int QNE_RunStatus(void) { return QNE_STATUS_IDLE; }
int QNE_GetAsyncPct(void) { return 0; }
int QNE_AbortRun(void) { return QNE_OK; }
size_t QNE_GetPlacementCount(void) { return 0; }
int QNE_GetPlacement(int, int*, double*, double*, double*, int*, int*, int*) { return 0; }
size_t QNE_GetSheetCount(void) { return 0; }
double QNE_GetFitness(void) { return 0.0; }
int QNE_Version(void) { return QNE_INTERFACE_VERSION - 1; }

}  // extern "C"
