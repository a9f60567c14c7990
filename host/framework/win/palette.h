// Every colour the host's windows paint with, in one table: the host's own
// windows (nester window and its preview, tools panel, About window,
// nesting bar), the two fill panels and the Path Clinic panel each keep the
// look they were given, and every owner-drawn button shows the same
// disabled face. The colours the tools draw into the document are in
// mark_colours.h. Constants only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace qkfw {

inline constexpr COLORREF kWhite = RGB(255, 255, 255);

// The host's own windows.
inline constexpr COLORREF kUiAccent = RGB(46, 125, 50);          // primary buttons, focus, headers
inline constexpr COLORREF kUiAccentPressed = RGB(36, 99, 39);    // primary button held down
inline constexpr COLORREF kUiText = RGB(33, 33, 33);             // body and secondary button text
inline constexpr COLORREF kUiNote = RGB(128, 128, 128);          // notes and status lines
inline constexpr COLORREF kUiFrame = RGB(208, 208, 208);         // secondary button frame
inline constexpr COLORREF kUiPressedLight = RGB(236, 236, 236);  // secondary button held down
inline constexpr COLORREF kUiBackground = kWhite;                // windows, secondary buttons

// The nesting bar, besides the host windows' colours.
inline constexpr COLORREF kBarStrip = RGB(245, 245, 245);
inline constexpr COLORREF kBarStripLine = RGB(224, 224, 224);
inline constexpr COLORREF kBarBorder = RGB(189, 189, 189);
inline constexpr COLORREF kBarClose = RGB(211, 47, 47);
inline constexpr COLORREF kBarClosePressed = RGB(183, 40, 40);
inline constexpr COLORREF kBarFacePressed = RGB(232, 245, 233);
inline constexpr COLORREF kBarCloseCross = kWhite;

// The nester window's preview, besides the host windows' colours.
inline constexpr COLORREF kPreviewBackground = RGB(250, 250, 250);
inline constexpr COLORREF kPreviewFrame = RGB(216, 216, 216);
inline constexpr COLORREF kPreviewSheet = RGB(187, 187, 187);   // sheet outlines, the container
inline constexpr COLORREF kPreviewOriginal = kUiText;           // the parts where they stand
inline constexpr COLORREF kPreviewPart = kUiAccent;             // the nested parts
inline constexpr COLORREF kPreviewHint = kUiNote;               // the text before a result

// The Random Circles and Rhinestones panels.
inline constexpr COLORREF kFillBackground = RGB(247, 248, 250);
inline constexpr COLORREF kFillText = RGB(20, 26, 35);
inline constexpr COLORREF kFillHeader = RGB(27, 79, 138);
inline constexpr COLORREF kFillProblem = RGB(180, 35, 35);
inline constexpr COLORREF kFillPick = RGB(46, 111, 183);        // the pick buttons
inline constexpr COLORREF kFillPickLight = RGB(221, 233, 246);  // back to circles
inline constexpr COLORREF kFillRun = RGB(27, 127, 75);          // Fill, Place the stones
inline constexpr COLORREF kFillSwitchOn = kFillRun;             // the Auto switch's track
inline constexpr COLORREF kFillSwitchOff = RGB(184, 190, 198);

// The Path Clinic panel.
inline constexpr COLORREF kClinicBackground = RGB(245, 246, 247);
inline constexpr COLORREF kClinicText = RGB(31, 41, 55);
inline constexpr COLORREF kClinicProblem = RGB(180, 35, 35);
inline constexpr COLORREF kClinicHeader = RGB(21, 154, 86);
inline constexpr COLORREF kClinicQuiet = RGB(107, 114, 128);
inline constexpr COLORREF kClinicSelect = RGB(27, 127, 75);
inline constexpr COLORREF kClinicIdentify = RGB(194, 118, 11);
inline constexpr COLORREF kClinicPlain = RGB(230, 233, 236);

// Every disabled owner-drawn button, whatever its window: a flat face.
inline constexpr COLORREF kDisabledFace = RGB(240, 240, 240);
inline constexpr COLORREF kDisabledFrame = RGB(216, 216, 216);
inline constexpr COLORREF kDisabledText = RGB(160, 160, 160);

}  // namespace qkfw
