#pragma once

#include "Support/Dates.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>

namespace kestrune {

// A callback a clock runs once when its delay has passed, unless cancelled first.
class ClockTimer {
  public:
    explicit ClockTimer(std::function<void()> callback);
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    // Keeps the callback from starting; one that has started runs on to its end. Never waits, so it
    // may be called under the caller's own lock.
    void cancel();
    // Whether the callback may still run: neither cancelled nor started.
    bool isPending() const;
    // Runs the callback unless it was cancelled or has run. Called by the clock.
    void fire();

  private:
    mutable std::mutex mutex_;
    std::function<void()> callback_;
};

// Time as the code sees it, injected so debounces, polls and timeouts can run in virtual time.
class Clock {
  public:
    virtual ~Clock();
    // Runs `callback` once after `delay`, on a thread of the clock's own (never inline, never under
    // the caller's lock). Callbacks run one at a time, earliest deadline first.
    virtual std::shared_ptr<ClockTimer> schedule(std::chrono::milliseconds delay,
                                                 std::function<void()> callback) = 0;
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
    std::shared_ptr<ClockTimer> schedule(std::chrono::milliseconds delay,
                                         std::function<void()> callback) override;
    Date now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override;
    bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) override;

  private:
    void runTimers(std::stop_token stop);

    std::mutex timersMutex_;
    std::condition_variable_any timersChanged_;
    std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<ClockTimer>> timers_;
    // Started with the first timer. Last, so it stops first: timers still pending are dropped, a
    // callback that is running is waited for.
    std::jthread timerThread_;
};

std::shared_ptr<Clock> systemClock();

// Time that moves only when a test advances it. Wall and monotonic time move together.
class VirtualClock : public Clock {
  public:
    // 2026-01-01T00:00:00.000Z: a fixed start keeps test output stable.
    static constexpr Date defaultStart{std::chrono::milliseconds{1767225600000}};

    explicit VirtualClock(Date start = defaultStart);

    // Fires on the thread that advances time past the deadline; a delay of zero or less at the next
    // advance (even by zero).
    std::shared_ptr<ClockTimer> schedule(std::chrono::milliseconds delay,
                                         std::function<void()> callback) override;
    Date now() const override;
    std::chrono::steady_clock::time_point monotonicNow() const override;
    bool sleepFor(std::chrono::milliseconds duration, std::stop_token stop) override;
    bool sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) override;

    // Moves time forward and wakes the sleepers whose deadline has passed; returns once they have left
    // sleepFor, so none of them still counts as parked. Timers due on the way fire in deadline order on
    // this thread, each with the time standing at its deadline, including timers they schedule.
    void advance(std::chrono::milliseconds duration);
    // Threads currently parked in sleepFor.
    std::size_t sleeperCount() const;
    // Waits (in real time) until at least `count` threads are parked; false on timeout.
    bool waitForSleepers(std::size_t count, std::chrono::milliseconds realTimeout);
    // Timers neither fired nor cancelled.
    std::size_t pendingTimerCount() const;
    // Waits (in real time) until at least `count` timers are pending; false on timeout.
    bool waitForTimers(std::size_t count, std::chrono::milliseconds realTimeout);

  private:
    // Parks until `deadline`, in virtual time since the start; the caller holds `lock` on mutex_.
    bool sleepUntilElapsed(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds deadline,
                           std::stop_token stop);
    // Lets every sleeper whose deadline has passed leave sleepFor; returns once they have.
    void wakeDueSleepers(std::unique_lock<std::mutex>& lock);
    std::size_t pendingTimerCountLocked() const;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::chrono::milliseconds elapsed_{0};
    Date start_;
    // The deadline of every thread in sleepFor, in virtual time since the start.
    std::multiset<std::chrono::milliseconds> deadlines_;
    // Scheduled timers by deadline, in virtual time since the start; equal deadlines in order of
    // scheduling.
    std::multimap<std::chrono::milliseconds, std::shared_ptr<ClockTimer>> timers_;
};

} // namespace kestrune
