/* Path Clinic's commands on the drawing program's document, plain C, as the
   macro calls them with its Application object. Each scans the selection
   (or the page), acts inside one undo step and leaves its outcome text for
   PCH_LastMessage. Windows only. */
#pragma once

#include <oaidl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every command returns a count of 0 or more, or PCH_CANNOT_RUN with the
   reason in the last message (no message for a null Application or, for
   PCH_SelectByClass, a class it does not know). */
enum { PCH_CANNOT_RUN = -1 };

/* The options bit set of the scanning commands; other bits are ignored. */
enum {
    PCH_SCAN_LOOK_INSIDE_GROUPS = 1,
    PCH_SCAN_SELECTION_ONLY = 2,
    PCH_SCAN_UNGROUP_FIRST = 4
};

/* cls of PCH_SelectByClass: the values of PC_Classify. */
enum { PCH_CLASS_OPEN = 0, PCH_CLASS_CLOSED = 1, PCH_CLASS_MIXED = 2 };

int PCH_Identify(IDispatch* app, int betweenShapes, int selfCrossings, int options, double tol);
int PCH_SelectByClass(IDispatch* app, int cls, int byStoredFlagOnly, int options, double joinTol);
int PCH_SelectBySize(IDispatch* app, int byArea, int under, double areaLimit, int byLength, double lengthLimit,
                     int options);
int PCH_SelectDuplicates(IDispatch* app, int samePlace, int options, double tol);
int PCH_Overlap(IDispatch* app, double tol, int deleteThem, int options);
int PCH_ClearMarkers(IDispatch* app);
int PCH_LastMessage(wchar_t* buf, int cap);

/* Opens the Path Clinic panel beside the program's window, or brings it to
   the front when it is open: 1. 0 for a null Application, while another
   tool panel is open (after saying so) or when the window cannot be made. */
int PCH_ShowWindow(IDispatch* app);

#ifdef __cplusplus
}
#endif
