#include "Support/Clock.hpp"

namespace kestrune {

Clock::~Clock() = default;

Date SystemClock::now() const {
    return currentDate();
}

std::chrono::steady_clock::time_point SystemClock::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

bool SystemClock::sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // The predicate never holds, so only the stop request or the timeout ends the wait.
    never.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

bool SystemClock::sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_until(lock, stop, deadline, [] { return false; });
    return !stop.stop_requested();
}

std::shared_ptr<Clock> systemClock() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

VirtualClock::VirtualClock(Date start) : start_(start) {}

Date VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return start_ + elapsed_;
}

std::chrono::steady_clock::time_point VirtualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    return std::chrono::steady_clock::time_point{} + elapsed_;
}

bool VirtualClock::sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return sleepUntilElapsed(lock, elapsed_ + duration, stop);
}

bool VirtualClock::sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return sleepUntilElapsed(lock, std::chrono::ceil<std::chrono::milliseconds>(deadline.time_since_epoch()),
                             stop);
}

bool VirtualClock::sleepUntilElapsed(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds deadline,
                                     std::stop_token stop) {
    if (deadline <= elapsed_) {
        return !stop.stop_requested();
    }
    const auto entry = deadlines_.insert(deadline);
    changed_.notify_all();
    const bool reached = changed_.wait(lock, stop, [&] { return elapsed_ >= deadline; });
    deadlines_.erase(entry);
    changed_.notify_all();
    return reached;
}

void VirtualClock::advance(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    elapsed_ += duration;
    changed_.notify_all();
    changed_.wait(lock, [this] { return deadlines_.empty() || *deadlines_.begin() > elapsed_; });
}

std::size_t VirtualClock::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return deadlines_.size();
}

bool VirtualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds realTimeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, realTimeout, [&] { return deadlines_.size() >= count; });
}

} // namespace kestrune
