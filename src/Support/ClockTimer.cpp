#include "Support/Clock.hpp"

namespace kestrune {

ClockTimer::ClockTimer(std::function<void()> callback) : callback_(std::move(callback)) {}

void ClockTimer::cancel() {
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(callback_);
    // The callback's captures go when `dropped` does, after the lock: their destructors may do anything.
}

bool ClockTimer::isPending() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(callback_);
}

void ClockTimer::fire() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        callback.swap(callback_);
    }
    if (callback)
        callback();
}

} // namespace kestrune
