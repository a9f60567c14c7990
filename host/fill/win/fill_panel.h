// The fill tools' panels (Random Circles, Rhinestones): one modeless window
// each, owned by the program's main window, living in the program's message
// loop, built from a table of controls on the panel kit. The panel reaches
// its tool only through ToolPanelCallbacks; a tool's own state stays with
// the tool (fill_front.h puts a front together). UI thread only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "host/fill/win/fill_bridge.h"
#include "host/framework/translation.h"
#include "host/framework/win/panel_kit.h"

namespace qkfill {

// What a panel's own parts are written with.
using qkfw::FieldRule;
using qkfw::PanelControl;
using qkfw::PanelControlKind;
using qkfw::PanelSetting;

// The rows every fill panel has, in its table (panel_kit.h has the others):
// the pick button with its label 24 pixels below; the element's two buttons
// with its label below; the run button with the status line 30 pixels
// below. The tests' literal finder knows their text arguments; their own
// texts are marked for it.
#define QK_FILL_PICK_ROW(pickId, pickText, labelId, y)                                                          \
    {(pickId), ::qkfw::PanelControlKind::Button, pickText, 11, (y), 253, 21},                                  \
        {(labelId), ::qkfw::PanelControlKind::Label, ::qkfw::TranslatableText(L"Nothing picked yet"), 11, (y) + 24, \
         253, 14}
#define QK_FILL_ELEMENT_ROW(pickId, circlesId, labelId, y)                                                        \
    {(pickId), ::qkfw::PanelControlKind::Button, ::qkfw::TranslatableText(L"Set element from selection"), 11, (y), \
     158, 21},                                                                                                     \
        {(circlesId), ::qkfw::PanelControlKind::Button, ::qkfw::TranslatableText(L"Circles"), 173, (y), 91, 21},  \
        {(labelId), ::qkfw::PanelControlKind::Label, ::qkfw::TranslatableText(L"Element: circles"), 11, (y) + 24, \
         253, 14}
#define QK_FILL_RUN_ROW(runId, runText, statusId, statusText, y)            \
    {(runId), ::qkfw::PanelControlKind::Button, runText, 11, (y), 253, 21}, \
        {(statusId), ::qkfw::PanelControlKind::Label, statusText, 11, (y) + 30, 253, 48}

struct ToolPanelCallbacks {
    int (*pickArea)() = nullptr;
    int (*pickElement)() = nullptr;
    int (*clearElement)() = nullptr;
    std::wstring (*message)() = nullptr;         // localised last message
    const wchar_t* (*rawMessage)() = nullptr;    // its English key
    bool (*problem)() = nullptr;                 // the outcome is a failure
    bool (*unitLeft)() = nullptr;                // and the unit was not put back either
    std::wstring (*areaLabel)() = nullptr;       // translated
    std::wstring (*elementLabel)() = nullptr;    // translated
};

// A tool's callbacks with its run on its own settings record.
template <class Settings>
struct FillToolCallbacks : ToolPanelCallbacks {
    int (*run)(const Settings& settings) = nullptr;
};

struct FillPanel;

// What makes one fill panel what it is, written with designated
// initialisers; FillPanelDesignWellFormed checks a design when its panel is
// compiled.
struct FillPanelDesign {
    const wchar_t* className;
    const wchar_t* title;  // English; also the one-panel record's title
    const wchar_t* registryKey;
    // The panel's own control ids run from firstId below firstId + 500;
    // its fields' labels and units take the field's id + 500 and + 1000.
    int firstId;
    std::span<const qkfw::PanelControl> controls;  // its headers are the Header rows
    std::span<const qkfw::PanelSetting> settings;
    int contentHeight;
    // The controls the panel's rules name: four buttons, three labels.
    int pickAreaId, pickElementId, clearElementId, runId;
    int areaLabelId, elementLabelId, statusId;
    // Reads the fields and, when they pass, runs the tool (through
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

// Each control id once and in the panel's range, where a field's label or
// unit names a field of the table; the named controls there, of their kind
// and each a different one; each kept value a control of its kind, under a
// name of its own; a run command.
constexpr bool FillPanelDesignWellFormed(const FillPanelDesign& d) noexcept {
    using K = qkfw::PanelControlKind;
    constexpr int band = qkfw::kPanelFieldLabelOffset;
    static_assert(qkfw::kPanelFieldUnitOffset == 2 * band, "a field's label and unit take the bands above its id");
    if (d.firstId <= 0 || d.firstId + 3 * band > 0x10000 || !d.runCommand) return false;  // an id fits WM_COMMAND
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        const qkfw::PanelControl& c = d.controls[i];
        const int offset = c.id - d.firstId;
        if (offset < 0 || offset >= 3 * band || qkfw::FindPanelControl(d.controls.first(i), c.id)) return false;
        if (offset >= band) {
            const qkfw::PanelControl* field = qkfw::FindPanelControl(d.controls, c.id - offset / band * band);
            if (c.kind != K::Label || !field || field->kind != K::Edit) return false;
        }
    }
    const int named[] = {d.pickAreaId, d.pickElementId, d.clearElementId, d.runId,
                         d.areaLabelId, d.elementLabelId, d.statusId};
    for (std::size_t i = 0; i < std::size(named); ++i) {
        const qkfw::PanelControl* c = qkfw::FindPanelControl(d.controls, named[i]);
        if (!c || c->kind != (i < 4 ? K::Button : K::Label)) return false;
        for (std::size_t k = 0; k < i; ++k)
            if (named[k] == named[i]) return false;
    }
    for (std::size_t i = 0; i < d.settings.size(); ++i) {
        const qkfw::PanelSetting& s = d.settings[i];
        const qkfw::PanelControl* c = qkfw::FindPanelControl(d.controls, s.id);
        if (!c || c->kind != (s.check ? K::Check : K::Edit)) return false;
        for (std::size_t k = 0; k < i; ++k)
            if (std::wstring_view(d.settings[k].name) == s.name) return false;
    }
    return true;
}

struct FillPanel {
    const FillPanelDesign* design;
    qkfw::PanelWindow win;
    ToolPanelCallbacks callbacks;
    qkfw::PanelRegistry registry;
    bool open = false;
    explicit FillPanel(const FillPanelDesign* s) noexcept : design(s), registry(s->registryKey) {}
};

// Opens the panel, or brings it to the front when it is open; false when
// another tool panel is open (after saying so) or the window cannot be made.
bool OpenFillPanel(FillPanel& panel, HWND owner, const ToolPanelCallbacks& callbacks) noexcept;

// The status line shows text (problem: in the error colour).
void ShowPanelStatus(FillPanel& panel, const std::wstring& text, bool problem) noexcept;
// "Working..." shown, and after the run the settings saved and the outcome
// shown (a unit left switched after a problem in a box of its own):
// RunFromPanel's two ends.
void StartPanelRun(FillPanel& panel) noexcept;
void FinishPanelRun(FillPanel& panel) noexcept;
// "Working...", the tool's run on the settings read, the settings saved, the
// outcome shown. run must not throw.
template <class Settings>
void RunFromPanel(FillPanel& panel, int (*run)(const Settings&), const Settings& settings) noexcept {
    StartPanelRun(panel);
    run(settings);
    FinishPanelRun(panel);
}
// Labels and status line from the callbacks; after a command and a run.
void RefreshPanel(FillPanel& panel) noexcept;
void SaveFillPanelSettings(FillPanel& panel) noexcept;

// The exports' shared bodies. ShowFillPanel keeps the Application and
// opens the panel owned by its main window: 1 shown or already open, 0
// refused or failed. KeepAndPick keeps the Application and picks: 0 for a
// null one.
int ShowFillPanel(FillToolStatus& status, FillPanel& panel, const ToolPanelCallbacks& callbacks, IDispatch* app) noexcept;
int KeepAndPick(FillToolStatus& status, IDispatch* app, int (*pick)()) noexcept;

}  // namespace qkfill
