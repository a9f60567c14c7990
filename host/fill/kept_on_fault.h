// A run's previous results, set aside while it works: the named fields are
// moved out at construction (vectors are left empty, values keep theirs),
// and moved back when the scope ends without Done(), so a run that fails
// part-way leaves the last layout readable instead of half a new one.
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

namespace qkfill {

template <class... Fields>
class KeptOnFault {
    // Putting the fields back runs during unwinding: it must not throw.
    static_assert((std::is_nothrow_move_assignable_v<Fields> && ...));
    static_assert((std::is_nothrow_move_constructible_v<Fields> && ...));

public:
    explicit KeptOnFault(Fields&... fields) : live_(fields...), kept_(std::move(fields)...) {}
    KeptOnFault(const KeptOnFault&) = delete;
    KeptOnFault& operator=(const KeptOnFault&) = delete;
    ~KeptOnFault() {
        if (!done_) {
            Restore(std::index_sequence_for<Fields...>{});
        }
    }
    void Done() { done_ = true; }

private:
    template <std::size_t... I>
    void Restore(std::index_sequence<I...>) noexcept {
        ((std::get<I>(live_) = std::move(std::get<I>(kept_))), ...);
    }

    std::tuple<Fields&...> live_;
    std::tuple<Fields...> kept_;
    bool done_ = false;
};

}  // namespace qkfill
