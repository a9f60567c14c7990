// The boundary guard of both libraries: no exception may leave an exported
// function, a window procedure, a hook or a thread body. Guarded(failValue,
// fn) returns fn's result, or failValue when fn throws; with undo, undo()
// runs first, so that a fault leaves no half result behind (it must not
// throw). Guarded(fn) runs a function without a result and swallows what it
// throws. Header-only, so the host takes it without the engine.
#pragma once

#include <type_traits>

namespace qne {

template <class Fn>
std::invoke_result_t<Fn&> Guarded(std::type_identity_t<std::invoke_result_t<Fn&>> failValue,
                                  Fn&& fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return failValue;
    }
}

template <class Fn, class Undo>
std::invoke_result_t<Fn&> Guarded(std::type_identity_t<std::invoke_result_t<Fn&>> failValue, Fn&& fn,
                                  Undo&& undo) noexcept {
    try {
        return fn();
    } catch (...) {
        undo();
        return failValue;
    }
}

template <class Fn>
void Guarded(Fn&& fn) noexcept {
    try {
        fn();
    } catch (...) {
    }
}

}  // namespace qne
