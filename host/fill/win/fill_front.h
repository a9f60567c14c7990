// A fill tool's front, written once: its status block and outcome setters,
// the callbacks its panel reaches it through, the panel itself and the
// bodies of its exports. A tool writes its Settings record (what one run
// takes) and only its own parts, as a type Tool:
//   static constexpr FillToolTexts kTexts;         designated, every text given
//   static const FillPanelDesign kDesign;          runCommand: FillFront::RunCommand
//   static int Action(const Settings&);            may throw: guarded here
//   static bool ReadPanel(FillPanel&, Settings&);  false when the panel said why not
// defines kDesign constexpr (its panel checks it with
// FillPanelDesignWellFormed when it compiles), and names its exports with
// QK_FILL_FRONT_EXPORTS, writing its run export itself (its arguments are
// its own). UI thread only; the export bodies throw nothing.
#pragma once

#include <string>

#include "engine/portable/guarded.h"
#include "host/fill/win/fill_bridge.h"
#include "host/fill/win/fill_panel.h"
#include "host/framework/translation.h"

namespace qkfill {

// A tool's own texts besides its panel's, each by its name (the tests'
// literal finder reads designated text fields). The element's label and
// its refusal of a selection of several are the same for every tool.
struct FillToolTexts {
    const wchar_t* firstMessage;
    const wchar_t* ready;         // after either pick
    const wchar_t* areaLabel;     // "Filling: %ls"
    const wchar_t* noArea;        // nothing selected when the area is picked
    const wchar_t* severalAreas;  // more than one
    const wchar_t* noElement;     // nothing selected when the element is picked
    const wchar_t* cleared;       // after Circles
    FillActionTexts action;
};

// Every text given: a field left out of the initialiser would be null.
constexpr bool EveryTextGiven(const FillToolTexts& t) noexcept {
    for (const wchar_t* text : {t.firstMessage, t.ready, t.areaLabel, t.noArea, t.severalAreas, t.noElement, t.cleared,
                                t.action.pickFirst, t.action.unreadable, t.action.noOutline, t.action.editName})
        if (!text || !*text) return false;
    return true;
}

template <class Tool, class Settings>
struct FillFront {
    static FillToolStatus& Status() {
        static FillToolStatus status(Tool::kTexts.firstMessage);
        return status;
    }
    static void Fail(const wchar_t* literal) { SetLiteralOutcome(Status(), literal, true); }
    // A formatted outcome.
    template <class... Args>
    static void SetFillMessage(const wchar_t* format, Args... args) {
        SetFormattedOutcome(Status(), format, args...);
    }

    static int Run(const Settings& settings) {
        return qne::Guarded(0, [&] { return Tool::Action(settings); });
    }

    static_assert(EveryTextGiven(Tool::kTexts), "a fill tool's text is missing");

    static constexpr PickTexts kAreaTexts = {.labelFormat = Tool::kTexts.areaLabel,
                                             .ready = Tool::kTexts.ready,
                                             .nothing = Tool::kTexts.noArea,
                                             .several = Tool::kTexts.severalAreas};
    static constexpr PickTexts kElementTexts = {
        .labelFormat = L"Element: %ls",
        .ready = Tool::kTexts.ready,
        .nothing = Tool::kTexts.noElement,
        .several = L"More than one object is selected. Pick exactly one, or group them first."};

    static inline const FillToolCallbacks<Settings> kCallbacks = {
        ToolPanelCallbacks{
            .pickArea = [] { return PickArea(Status(), kAreaTexts); },
            .pickElement = [] { return PickElement(Status(), kElementTexts); },
            .clearElement = [] { return ClearElement(Status(), Tool::kTexts.cleared); },
            .message = [] { return LocalisedOutcome(Status()); },
            .rawMessage = [] { return Status().messageKey; },
            .problem = [] { return Status().problem; },
            .unitLeft = [] { return Status().unitLeft; },
            .areaLabel = [] { return std::wstring(qkfw::TranslateText(Status().areaLabel.c_str())); },
            .elementLabel = [] { return std::wstring(qkfw::TranslateText(Status().elementLabel.c_str())); },
        },
        Run,
    };

    static FillPanel& Panel() {
        static_assert(FillPanelDesignWellFormed(Tool::kDesign), "a fill panel's ids do not hold together");
        static FillPanel panel(&Tool::kDesign);
        return panel;
    }
    // The panel's run button: the fields read, then the run.
    static void RunCommand(FillPanel& panel) {
        Settings settings{};
        if (Tool::ReadPanel(panel, settings)) RunFromPanel(panel, kCallbacks.run, settings);
    }

    // ---- the exports' bodies ----
    static int ShowWindow(IDispatch* app) noexcept { return ShowFillPanel(Status(), Panel(), kCallbacks, app); }
    static int SetArea(IDispatch* app) noexcept { return KeepAndPick(Status(), app, kCallbacks.pickArea); }
    static int SetElement(IDispatch* app) noexcept { return KeepAndPick(Status(), app, kCallbacks.pickElement); }
    static int ClearElementExport() noexcept {
        return qne::Guarded(1, []() -> int { return kCallbacks.clearElement(); });
    }
    // The run export: the Application kept, then the action on the settings.
    static int RunExport(IDispatch* app, const Settings& settings) noexcept {
        return qne::Guarded(0, [&]() -> int { return KeepApplication(Status(), app) ? Tool::Action(settings) : 0; });
    }
    static int LastMessage(wchar_t* buffer, int n) noexcept {
        return qne::Guarded(0, [&]() -> int { return CopyOutcome(ExportedOutcome(Status()), buffer, n); });
    }
    static int LastDetail(wchar_t* buffer, int n) noexcept {
        return qne::Guarded(0, [&]() -> int { return CopyOutcome(Status().detail, buffer, n); });
    }
};

}  // namespace qkfill

// The six exports every fill tool has alike, under the tool's own names
// (fill_tool_exports.h declares them); at file scope.
#define QK_FILL_FRONT_EXPORTS(Front, show, setArea, setElement, clear, lastMessage, lastDetail) \
    extern "C" {                                                                             \
    int show(IDispatch* app) { return Front::ShowWindow(app); }                              \
    int setArea(IDispatch* app) { return Front::SetArea(app); }                              \
    int setElement(IDispatch* app) { return Front::SetElement(app); }                        \
    int clear() { return Front::ClearElementExport(); }                                      \
    int lastMessage(wchar_t* buffer, int n) { return Front::LastMessage(buffer, n); }        \
    int lastDetail(wchar_t* buffer, int n) { return Front::LastDetail(buffer, n); }          \
    }
