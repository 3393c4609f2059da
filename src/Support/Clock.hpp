#pragma once

#include "Support/Dates.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>

namespace kestrune {

// Time as the code sees it, injected so debounces, polls and timeouts can run in virtual time.
class Clock {
  public:
    virtual ~Clock();
    // Wall time.
    virtual Date now() const = 0;
    virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
    // Returns false when `stop` was requested before the time passed.
    virtual bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) = 0;
    // The same until a monotonic time: a deadline worked out from monotonicNow() loses none of the time
    // that passes before the wait begins (a timer that reads the time, then sleeps).
    virtual bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) = 0;
};

class SystemClock : public Clock {
  public:
    Date now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override;
    bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) override;
};

std::shared_ptr<Clock> systemClock();

// Time that moves only when a test advances it. Wall and monotonic time move together.
class VirtualClock : public Clock {
  public:
    // 2026-01-01T00:00:00.000Z: a fixed start keeps test output stable.
    static constexpr Date defaultStart{std::chrono::milliseconds{1767225600000}};

    explicit VirtualClock(Date start = defaultStart);

    Date now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override;
    bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) override;

    // Moves time forward and wakes the sleepers whose deadline has passed; returns once they have left
    // sleepFor, so none of them still counts as parked.
    void advance(std::chrono::milliseconds duration);
    // Threads currently parked in sleepFor.
    std::size_t sleeperCount() const;
    // Waits (in real time) until at least `count` threads are parked; false on timeout.
    bool waitForSleepers(std::size_t count, std::chrono::milliseconds realTimeout);

  private:
    // Parks until `deadline`, in virtual time since the start; the caller holds `lock` on mutex_.
    bool sleepUntilElapsed(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds deadline,
                           std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::chrono::milliseconds elapsed_{0};
    Date start_;
    // The deadline of every thread in sleepFor, in virtual time since the start.
    std::multiset<std::chrono::milliseconds> deadlines_;
};

} // namespace kestrune
