// The reference a nesting record keeps to an object of the drawing program
// (the Application, the document, a shape). On Windows it is the bridge's
// owning DispatchRef. The native build has no such objects, only the
// records' arithmetic: there it is an empty placeholder that never holds
// anything, so the same records build and test in both trees.
#pragma once

#ifdef _WIN32
#include "host/framework/win/bridge.h"

namespace qknest {
using ObjectRef = qkfw::DispatchRef;
}  // namespace qknest

#else

namespace qknest {

class ObjectRef {
public:
    explicit operator bool() const noexcept { return false; }
    void reset() noexcept {}
};

}  // namespace qknest

#endif
