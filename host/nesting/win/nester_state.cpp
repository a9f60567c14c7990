/*
 * Keeps the process's single nester window state in a function-local static, built on the first
 * call.
 */
#include "host/nesting/win/nester_state.h"

namespace qknest {

NesterState& Nester() {
    static NesterState state;
    return state;
}

}  // namespace qknest
