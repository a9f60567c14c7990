/* The add-in shell's exported face, plain C, as the macro declares it: the
   tool dispatcher, the localised message box, the language re-read, the
   version function of every export family that has no other home, the
   tools panel and the About window. Windows only; the drawing program's UI
   thread only. */
#pragma once

#include <oaidl.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Results of QKH_Tool besides an opener's own 1. */
enum {
    QKH_TOOL_UNKNOWN_WORD = -1,
    QKH_TOOL_NOT_OPENED = 0,
    QKH_TOOL_OPENED = 1,
    QKH_TOOL_CHECK_FAILED = 3
};

/* Opens a tool by its command word ("nest", "fill", "stones",
   "pathclinic", "about", "language"; compared exactly) after checking that
   it can work; 0 for a null argument. */
int QKH_Tool(IDispatch* app, const wchar_t* word);
/* A message box in the current language: MessageBoxW's result. */
int QKH_Say(IDispatch* app, const wchar_t* text, const wchar_t* caption, int type);
/* Re-reads the interface language; the language index 0..8. */
int QKH_SyncLanguage(IDispatch* app);

/* 1 each. */
int QKH_Version(void);
int RCH_Version(void);
int RSH_Version(void);
int PCH_Version(void);

/* The floating tools panel: 1 shown or brought to the front, 0 for a null
   Application or a window that cannot be made. Returns at once. */
int QKH_ShowToolsWindow(IDispatch* app);
/* The modal About window: 1 after it closed (or an open one was brought to
   the front), 0 when it cannot be made. */
int QKH_ShowAboutWindow(IDispatch* app);

#ifdef __cplusplus
}
#endif
