// Hardware faults as C++ exceptions, for the guard a panel runs each command
// in. While a HardwareFaultScope lives on a thread, an access violation, an
// in-page error or an integer divide fault raised by an instruction of this
// library on that thread is thrown as a HardwareFault from that very
// instruction, so that the guards between it and the scope (undo step, unit,
// Optimization, active layer) unwind as for any exception and a catch (...)
// at or below the scope takes it.
//
// It is thrown only when the throw can get there: every frame on the way is
// this library's and its exception tables cover the point it stands at (no
// noexcept frame, nothing that would end in std::terminate). Everything else
// - a fault in the drawing program's or the system's code, a stack overflow
// or a fault touching the stack, a fault on another thread or outside a
// scope - goes on to the program's own handling, as without the scope.
//
// Code that is to unwind from its own faults is built with
// -fnon-call-exceptions (qk_unwinds_from_faults in host/CMakeLists.txt) and
// keeps noexcept off the functions between a fault and the scope. Nothing
// names HardwareFault in a handler: catch (...) takes it. Scopes nest on one
// thread; while one thread holds scopes, others' stay inactive. Nothing here
// throws but the fault itself.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <type_traits>

#include "engine/portable/guarded.h"

namespace qkfw {

// What a fault under a scope is thrown as: its exception code
// (EXCEPTION_ACCESS_VIOLATION, EXCEPTION_IN_PAGE_ERROR,
// EXCEPTION_INT_DIVIDE_BY_ZERO or EXCEPTION_INT_OVERFLOW).
struct HardwareFault {
    DWORD code;
};

class HardwareFaultScope {
public:
    HardwareFaultScope() noexcept;
    ~HardwareFaultScope();
    HardwareFaultScope(const HardwareFaultScope&) = delete;
    HardwareFaultScope& operator=(const HardwareFaultScope&) = delete;

    // False when another thread holds the scopes (or the handler could not be
    // installed): faults then go on as without it.
    bool active() const noexcept { return active_; }

private:
    const HardwareFaultScope* outer_ = nullptr;
    void* handler_ = nullptr;  // the outermost scope's vectored handler
    bool active_ = false;
};

// qne::Guarded with hardware faults of this library's code caught too: fn's
// result, or undo() then failValue when fn throws or faults.
template <class Fn, class Undo>
std::invoke_result_t<Fn&> GuardedAgainstFaults(std::type_identity_t<std::invoke_result_t<Fn&>> failValue, Fn&& fn,
                                               Undo&& undo) noexcept {
    const HardwareFaultScope scope;
    return qne::Guarded(failValue, fn, undo);
}

}  // namespace qkfw
