/*
 * One atomic counter backs all three methods, so they need no lock.
 */
#include "Support/Generation.hpp"

namespace kestrune {

std::uint64_t Generation::next() {
    // Concurrent callers each get their own number, the first being 1.
    return ++value_;
}

std::uint64_t Generation::current() const {
    return value_.load();
}

bool Generation::isCurrent(std::uint64_t generation) const {
    return value_.load() == generation;
}

} // namespace kestrune
