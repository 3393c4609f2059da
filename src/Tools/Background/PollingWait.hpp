#pragma once

#include "Support/Clock.hpp"

#include <chrono>
#include <functional>
#include <stop_token>

namespace kestrune {

// Asks `isRunning` every `interval` of `clock` until it answers false, `timeout` has passed or `stop` is
// requested, whichever comes first. A timeout of zero or less asks nothing.
void pollWhileRunning(Clock& clock, std::chrono::milliseconds timeout, std::chrono::milliseconds interval,
                      std::stop_token stop, const std::function<bool()>& isRunning);

} // namespace kestrune
