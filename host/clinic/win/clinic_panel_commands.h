// What the Path Clinic panel calls: its fifteen callbacks, each command
// slot calling its command with the panel's Application inside a guard that
// turns any C++ exception into -1 and a message that says so. UI thread only.
//
// Hardware faults: MinGW's g++ has no __try/__except, and its table-based
// exception handling does not let catch (...) take a structured exception
// (an access violation stays unhandled). A vectored handler that redirects
// the faulting thread into a throw does unwind correctly, but only through
// code built with -fnon-call-exceptions and with no noexcept frame between
// the fault and the guard; the automation bridge's calls are noexcept, so a
// fault inside the program's members would end in std::terminate instead.
// The guard therefore catches C++ exceptions only; a hardware fault goes to
// the program's own handling of unhandled faults, as it would without it.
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
