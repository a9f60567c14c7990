// The two fill tools' panels (Random Circles, Rhinestones): one modeless
// window each, owned by the program's main window, living in the program's
// message loop, built from a table of controls on the panel kit. The panel
// reaches its tool only through ToolPanelCallbacks. UI thread only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <span>
#include <string>

#include "host/fill/win/fill_bridge.h"
#include "host/framework/translation.h"
#include "host/framework/win/panel_kit.h"

namespace qkfill {

struct ToolPanelCallbacks {
    int (*pickArea)() = nullptr;
    int (*pickElement)() = nullptr;
    int (*clearElement)() = nullptr;
    int (*run)(const void* settings) = nullptr;
    std::wstring (*message)() = nullptr;         // localised last message
    const wchar_t* (*rawMessage)() = nullptr;    // its English key
    bool (*problem)() = nullptr;                 // the outcome is a failure
    std::wstring (*areaLabel)() = nullptr;       // translated
    std::wstring (*elementLabel)() = nullptr;    // translated
};

struct FillPanel;

// What makes one fill panel what it is.
struct FillPanelDesign {
    const wchar_t* className;
    const wchar_t* title;  // English; also the one-panel record's title
    const wchar_t* registryKey;
    std::span<const qkfw::PanelControl> controls;
    std::span<const qkfw::PanelSetting> settings;
    int contentHeight;
    int pickAreaId, pickElementId, clearElementId, runId;
    int areaLabelId, elementLabelId, statusId;
    int headerIds[3];
    // Reads the fields and, when they pass, runs the run callback (through
    // RunFromPanel).
    void (*runCommand)(FillPanel& panel);
    // Optional: after the settings are loaded, more of them saved, another
    // owner-drawn item painted (true when painted), another command (true
    // when handled).
    void (*afterLoad)(FillPanel& panel) = nullptr;
    void (*afterSave)(FillPanel& panel) = nullptr;
    bool (*paintItem)(FillPanel& panel, const DRAWITEMSTRUCT* item) = nullptr;
    bool (*command)(FillPanel& panel, int id) = nullptr;
};

struct FillPanel {
    const FillPanelDesign* design;
    qkfw::PanelWindow win;
    ToolPanelCallbacks callbacks;
    qkfw::PanelRegistry registry;
    bool open = false;
    bool autoOn = false;  // Rhinestones' Auto switch
    explicit FillPanel(const FillPanelDesign* s) noexcept : design(s), registry(s->registryKey) {}
};

// Opens the panel, or brings it to the front when it is open; false when
// another tool panel is open (after saying so) or the window cannot be made.
bool OpenFillPanel(FillPanel& panel, HWND owner, const ToolPanelCallbacks& callbacks) noexcept;

// The status line shows text (problem: in the error colour).
void ShowPanelStatus(FillPanel& panel, const std::wstring& text, bool problem) noexcept;
// "Working...", the run callback, the settings saved, the outcome shown.
void RunFromPanel(FillPanel& panel, const void* settings) noexcept;
// Labels and status line from the callbacks; after a command and a run.
void RefreshPanel(FillPanel& panel) noexcept;
void SaveFillPanelSettings(FillPanel& panel) noexcept;

// The callbacks that only read a tool's status block, for the status block
// Status() returns.
template <FillToolStatus& (*Status)()>
struct StatusCallbacks {
    static std::wstring Message() { return LocalisedOutcome(Status()); }
    static const wchar_t* RawMessage() { return Status().messageKey; }
    static bool Problem() { return Status().problem; }
    static std::wstring AreaLabel() { return qkfw::TranslateText(Status().areaLabel.c_str()); }
    static std::wstring ElementLabel() { return qkfw::TranslateText(Status().elementLabel.c_str()); }
};

// The exports' shared bodies. ShowFillPanel keeps the Application and
// opens the panel owned by its main window: 1 shown or already open, 0
// refused or failed. KeepAndPick keeps the Application and picks: 0 for a
// null one.
int ShowFillPanel(FillToolStatus& status, FillPanel& panel, const ToolPanelCallbacks& callbacks, IDispatch* app) noexcept;
int KeepAndPick(FillToolStatus& status, IDispatch* app, int (*pick)()) noexcept;

}  // namespace qkfill
