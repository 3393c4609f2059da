#pragma once

#include "Support/Dates.hpp"

#include <chrono>

namespace kestrune::testkit {

// The "now" of the engine's rule tests: 2026-01-02T00:00:00Z.
inline const Date now{std::chrono::milliseconds{1'767'312'000'000}};

} // namespace kestrune::testkit
