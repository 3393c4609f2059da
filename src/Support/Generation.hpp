#pragma once

#include <atomic>
#include <cstdint>

namespace kestrune {

// Lets a long-running flow check, after each wait, that it has not been superseded, so a stale run never
// writes over its successor's state.
class Generation {
  public:
    // Starts a new generation and returns it; every earlier one stops being current.
    std::uint64_t next();
    // The generation in force, for a flow that must notice being superseded without superseding anyone.
    std::uint64_t current() const;
    bool isCurrent(std::uint64_t generation) const;

  private:
    std::atomic<std::uint64_t> value_{0};
};

} // namespace kestrune
