/*
 * Issues increasing numbers from one atomic counter.
 */
#include "Engine/Publishing/DashboardSequence.hpp"

namespace kestrune {

// fetch_add returns the value before the addition, so the first call gives 0 + 1 = 1.
std::uint64_t DashboardSequence::next() {
    return last_.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace kestrune
