/*
 * Fills the panel's callback table, keeping the panel's Application in a file-level reference that
 * HoldClinicPanelApplication sets when the panel opens and ReleaseClinicPanelApplication drops.
 * Each command slot sends its arguments and that Application to one Path Clinic command through
 * Slot. Slot gives back the command's result, or PCH_CANNOT_RUN with the fault message set when
 * the command faults. The two message slots only read the last message.
 */
#include "host/clinic/win/clinic_panel_commands.h"

#include "engine/portable/guarded.h"
#include "host/clinic/clinic_message.h"
#include "host/clinic/pch_exports.h"
#include "host/clinic/win/clinic_fix_commands.h"
#include "host/framework/win/bridge.h"
#include "host/framework/win/fault_guard.h"

namespace qkclinic {
namespace {

// Empty until HoldClinicPanelApplication runs; every command slot passes whatever it holds at the
// time of the call.
qkfw::DispatchRef g_panelApp;

// The command's own guards (undo step, unit) close as a fault passes, a
// hardware fault of its own code included; the message then says what is left.
template <class Fn>
int Slot(Fn&& fn) noexcept {
    // When fn faults, the answer is PCH_CANNOT_RUN and the second lambda sets the fault message,
    // itself wrapped in qne::Guarded because it runs on the fault path.
    return qkfw::GuardedAgainstFaults(PCH_CANNOT_RUN, [&] { return fn(g_panelApp.get()); },
                                      [] { qne::Guarded([] { SetClinicMessage(kClinicFaultMessage); }); });
}

}  // namespace

// Assigning the new retained reference lets go of the one held before, so opening the panel again
// does not leave a second reference behind.
void HoldClinicPanelApplication(IDispatch* app) noexcept { g_panelApp = qkfw::DispatchRef::Retain(app); }

void ReleaseClinicPanelApplication() noexcept { g_panelApp.reset(); }

ClinicPanelCallbacks ClinicPanelCommands() noexcept {
    // Each outer lambda captures nothing, so it converts to the plain function pointer its field
    // holds; only the inner lambdas, which go straight to Slot, capture the arguments.
    ClinicPanelCallbacks cb;
    cb.selectByClass = [](int cls, int byStoredFlagOnly, int options, double joinTol) {
        return Slot([&](IDispatch* app) { return PCH_SelectByClass(app, cls, byStoredFlagOnly, options, joinTol); });
    };
    cb.selectDuplicates = [](int samePlace, int options, double tol) {
        return Slot([&](IDispatch* app) { return PCH_SelectDuplicates(app, samePlace, options, tol); });
    };
    cb.selectBySize = [](int byArea, int under, double areaLimit, int byLength, double lengthLimit, int options) {
        return Slot([&](IDispatch* app) {
            return PCH_SelectBySize(app, byArea, under, areaLimit, byLength, lengthLimit, options);
        });
    };
    cb.identify = [](int crossings, int selfCrossings, int options, double tol) {
        return Slot([&](IDispatch* app) { return PCH_Identify(app, crossings, selfCrossings, options, tol); });
    };
    cb.clearMarkers = [] { return Slot([](IDispatch* app) { return PCH_ClearMarkers(app); }); };
    cb.overlap = [](double tol, int deleteThem, int options) {
        return Slot([&](IDispatch* app) { return PCH_Overlap(app, tol, deleteThem, options); });
    };
    cb.cleanerFind = [](int objects, int lines, int options, double tol) {
        return Slot([&](IDispatch* app) { return FindDuplicatesToClean(app, objects, lines, options, tol); });
    };
    cb.cleanerDelete = [] { return Slot([](IDispatch* app) { return DeleteFoundDuplicates(app); }); };
    cb.cleanerCancel = [] { return Slot([](IDispatch* app) { return CancelDuplicateCleaner(app); }); };
    cb.sharedFind = [](int options, double tol, double minLength) {
        return Slot([&](IDispatch* app) { return FindSharedLines(app, options, tol, minLength); });
    };
    cb.sharedApply = [] { return Slot([](IDispatch* app) { return ApplySharedLines(app); }); };
    cb.sharedCancel = [] { return Slot([](IDispatch* app) { return CancelSharedLines(app); }); };
    cb.sharedNow = [](int options) { return Slot([&](IDispatch* app) { return CutSharedLinesNow(app, options); }); };
    // Read directly, outside Slot, so reading a message never replaces it with the fault message.
    cb.message = [] { return ClinicLastMessage.text; };
    cb.rawMessage = [] { return ClinicLastMessage.key; };
    return cb;
}

}  // namespace qkclinic
