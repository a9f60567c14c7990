// The one platform seam of the engine: thread priorities (no-ops off Windows).
#pragma once

namespace qne {

// Lowers the calling thread to below-normal priority for the guard's life.
class BelowNormalPriority {
public:
    BelowNormalPriority();
    ~BelowNormalPriority();
    BelowNormalPriority(const BelowNormalPriority&) = delete;
    BelowNormalPriority& operator=(const BelowNormalPriority&) = delete;

private:
    int saved_;
};

}  // namespace qne
