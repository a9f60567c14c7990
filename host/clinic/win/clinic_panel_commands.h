// What the Path Clinic panel calls: its fifteen callbacks, each command
// slot calling its command with the panel's Application inside a guard that
// turns any fault into -1 and a message that says so: a C++ exception, or a
// hardware fault (access violation, in-page error, divide fault) of the
// library's own code, which the guard's fault scope throws from the faulting
// instruction (host/framework/win/fault_guard.h). Either way the command's
// own guards (undo step, unit, Optimization, active layer) close as it
// passes. A fault the library cannot unwind from - in the drawing program's
// code, a stack overflow - goes to the program's own handling, as it would
// without the guard. UI thread only.
#pragma once

#include <oaidl.h>

#include <string>

namespace qkclinic {

struct ClinicPanelCallbacks {
    int (*selectByClass)(int cls, int byStoredFlagOnly, int options, double joinTol) = nullptr;
    int (*selectDuplicates)(int samePlace, int options, double tol) = nullptr;
    int (*selectBySize)(int byArea, int under, double areaLimit, int byLength, double lengthLimit,
                        int options) = nullptr;
    int (*identify)(int crossings, int selfCrossings, int options, double tol) = nullptr;
    int (*clearMarkers)() = nullptr;
    int (*overlap)(double tol, int deleteThem, int options) = nullptr;
    int (*cleanerFind)(int objects, int lines, int options, double tol) = nullptr;
    int (*cleanerDelete)() = nullptr;
    int (*cleanerCancel)() = nullptr;
    int (*sharedFind)(int options, double tol, double minLength) = nullptr;
    int (*sharedApply)() = nullptr;
    int (*sharedCancel)() = nullptr;
    int (*sharedNow)(int options) = nullptr;
    std::wstring (*message)() = nullptr;       // the last message, localised
    const wchar_t* (*rawMessage)() = nullptr;  // its English key ("" after a formatted one)
};

// Every slot filled.
ClinicPanelCallbacks ClinicPanelCommands() noexcept;

// The Application the slots call with: a reference of the panel's own,
// taken when the panel opens (the one before released) and let go when it
// is destroyed.
void HoldClinicPanelApplication(IDispatch* app) noexcept;
void ReleaseClinicPanelApplication() noexcept;

}  // namespace qkclinic
