/*
 * Keeps a locked count of running turn bodies and pairs it with a stop source that wakes a waiter
 * when the last one leaves.
 */
#include "Engine/Session/RunningTurns.hpp"

#include <utility>

namespace kestrune {

void RunningTurns::Entry::leave() {
    if (std::exchange(left_, true))
        return;
    turns_.leave();
}

std::shared_ptr<RunningTurns::Entry> RunningTurns::enter() {
    {
        std::lock_guard lock(mutex_);
        // A stop source stays stopped once requested; without a new one, later waiters would get a
        // token that is already stopped.
        if (running_++ == 0)
            noneRunning_ = std::stop_source();
    }
    return std::make_shared<Entry>(*this);
}

void RunningTurns::leave() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0)
        noneRunning_.request_stop();
}

std::size_t RunningTurns::count() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool RunningTurns::waitUntilNone(Clock& clock, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        std::stop_token ended;
        {
            std::lock_guard lock(mutex_);
            if (running_ == 0)
                return true;
            // Taken under the lock that saw the count above zero, so a last leave after the unlock
            // still stops this token.
            ended = noneRunning_.get_token();
        }
        if (clock.monotonicNow() >= deadline)
            return false;
        // Wakes early when the count falls to zero; a body that started meanwhile is waited for too.
        clock.sleepUntil(deadline, ended);
    }
}

} // namespace kestrune
