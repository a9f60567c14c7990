/* The nesting tool's run and apply exports, as the macro declares them:
   the Application travels as the IDispatch* (ObjPtr(Application)). UI
   thread only. */
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <oaidl.h>

extern "C" {

/* The selection nested: the number of placement records, or -2 (scan
   failed) ... -10 (every part larger than the sheet); the report says why. */
int QKH_RunNest(IDispatch* app);

/* The last run's layout carried into the scanned document as one undo step:
   the number of shapes moved; -1 nothing computed (or applied already),
   -2 no document or Application, -3 no millimetre unit. The argument is not
   used. */
int QKH_ApplyToDocument(IDispatch* app);
}
