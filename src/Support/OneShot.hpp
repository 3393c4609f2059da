#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace kestrune {

// A value delivered exactly once from one thread to a waiter (the user's answer to a prompt, for
// example). Share it through std::shared_ptr. A resume that comes before the wait is kept.
template <typename T> class OneShot {
  public:
    // True for the first call only; later values are ignored.
    bool resume(T value) {
        std::lock_guard lock(mutex_);
        if (value_) {
            return false;
        }
        value_.emplace(std::move(value));
        // Notified under the lock: a waiter that wakes and destroys this object cannot do so
        // while the notification is still touching it.
        resolved_.notify_all();
        return true;
    }

    // The value, or nullopt when `stop` is requested first.
    std::optional<T> wait(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        resolved_.wait(lock, stop, [this] { return value_.has_value(); });
        return value_;
    }

    // The value, or nullopt when `stop` is requested or the timeout passes first.
    std::optional<T> waitFor(std::chrono::milliseconds timeout, std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        resolved_.wait_for(lock, stop, timeout, [this] { return value_.has_value(); });
        return value_;
    }

    bool isResolved() const {
        std::lock_guard lock(mutex_);
        return value_.has_value();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any resolved_;
    std::optional<T> value_;
};

} // namespace kestrune
