/* The fill tools' exported face: the RCH_* (Random Circles) and RSH_*
   (Rhinestones) functions of QKNestHost as the macro declares them. The
   Application travels as its IDispatch pointer; texts go into caller
   buffers of n characters. Windows only. */
#pragma once

#include <windows.h>
#include <oaidl.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 shown or already open, 0 refused or failed. */
int RCH_ShowWindow(IDispatch* app);
/* 1 picked, 0 otherwise. */
int RCH_SetArea(IDispatch* app);
int RCH_SetElement(IDispatch* app);
int RCH_ClearElement(void);
/* Items drawn, 0 on failure (the reason in RCH_LastMessage). */
int RCH_Fill(IDispatch* app, double minSize, double maxSize, int steps, double gap, double edgePad, int keepInside,
             int evenMix, int rotate, int tries, int seed, int maxItems);
int RCH_LastMessage(wchar_t* buffer, int n);
int RCH_LastDetail(wchar_t* buffer, int n);

int RSH_ShowWindow(IDispatch* app);
int RSH_SetShape(IDispatch* app);
int RSH_SetElement(IDispatch* app);
int RSH_ClearElement(void);
/* Stones drawn, 0 on failure (the reason in RSH_LastMessage). */
int RSH_Place(IDispatch* app, double stone, double gap, double rowGap, double hole, double edgePad, int mode, int rows,
              int keepInside, int rotateAll, int stagger, int maxStones);
int RSH_LastMessage(wchar_t* buffer, int n);
int RSH_LastDetail(wchar_t* buffer, int n);

#ifdef __cplusplus
}
#endif
