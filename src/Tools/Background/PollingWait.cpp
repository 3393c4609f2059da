#include "Tools/Background/PollingWait.hpp"

#include <algorithm>

namespace kestrune {

void pollWhileRunning(Clock& clock, std::chrono::milliseconds timeout, std::chrono::milliseconds interval,
                      std::stop_token stop, const std::function<bool()>& isRunning) {
    if (timeout <= std::chrono::milliseconds::zero())
        return;
    // A century stands for any longer wait, which the clock's nanoseconds could not hold.
    const auto deadline =
        clock.monotonicNow() + std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(876000));
    for (auto now = clock.monotonicNow(); now < deadline; now = clock.monotonicNow()) {
        if (!isRunning())
            return;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (!clock.sleepFor(std::min(interval, left), stop))
            return;
    }
}

} // namespace kestrune
