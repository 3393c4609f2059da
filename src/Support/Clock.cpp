/*
 * Provides the time, stoppable sleeps and one-shot timers, on the real clock or on a virtual one
 * that moves only through `advance`. SystemClock runs its timers in order of deadline on a single
 * thread, started by the first `schedule`. VirtualClock keeps its elapsed time, timers and
 * sleepers' deadlines under one mutex; `advance` steps from timer to timer, fires each on the
 * calling thread and lets due sleepers leave before time moves on. Both release their lock around
 * a callback, so a callback may schedule again.
 */
#include "Support/Clock.hpp"

#include <algorithm>

namespace kestrune {

Clock::~Clock() = default;

std::shared_ptr<ClockTimer> SystemClock::schedule(std::chrono::milliseconds delay,
                                                  std::function<void()> callback) {
    auto timer = std::make_shared<ClockTimer>(std::move(callback));
    {
        std::lock_guard lock(timersMutex_);
        timers_.emplace(std::chrono::steady_clock::now() + delay, timer);
        // Checked under the lock, so two first calls at once cannot start two threads.
        if (!timerThread_.joinable())
            timerThread_ = std::jthread([this](std::stop_token stop) { runTimers(stop); });
    }
    // The new timer may be due before the one the thread is waiting for.
    timersChanged_.notify_all();
    return timer;
}

// Each wait is followed by a fresh look at the earliest timer, because the map can change while
// the lock is released. Callbacks run one after another here, so a slow one delays those behind
// it.
void SystemClock::runTimers(std::stop_token stop) {
    std::unique_lock lock(timersMutex_);
    while (!stop.stop_requested()) {
        if (timers_.empty()) {
            timersChanged_.wait(lock, stop, [this] { return !timers_.empty(); });
            continue;
        }
        // A copy, since the entry it comes from may no longer be the first one once the wait gives
        // up the lock.
        const auto deadline = timers_.begin()->first;
        if (std::chrono::steady_clock::now() < deadline) {
            // Woken early by a timer due sooner, or by the deadline itself.
            timersChanged_.wait_until(lock, stop, deadline,
                                      [&] { return !timers_.empty() && timers_.begin()->first < deadline; });
            continue;
        }
        std::shared_ptr<ClockTimer> due = std::move(timers_.begin()->second);
        // Taken out before unlocking, so the map can change freely during the callback and the
        // timer is not met again.
        timers_.erase(timers_.begin());
        // A callback that calls `schedule` takes this mutex and would deadlock if it were still
        // held.
        lock.unlock();
        due->fire();
        // Dropping the last reference destroys the callback and what it captured, which may run
        // code that uses the clock, so it happens before relocking.
        due.reset();
        lock.lock();
    }
}

Date SystemClock::now() const {
    return currentDate();
}

std::chrono::steady_clock::time_point SystemClock::monotonicNow() const {
    return std::chrono::steady_clock::now();
}

// True when the full time passed, false when `stop` was requested, at once if that was before the
// call.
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

std::shared_ptr<ClockTimer> VirtualClock::schedule(std::chrono::milliseconds delay,
                                                   std::function<void()> callback) {
    auto timer = std::make_shared<ClockTimer>(std::move(callback));
    {
        std::lock_guard lock(mutex_);
        // A negative delay counts as zero. Even a zero delay fires only at the next `advance`, for
        // which advance(0) is enough.
        timers_.emplace(elapsed_ + std::max(delay, std::chrono::milliseconds::zero()), timer);
    }
    // Wakes waitForTimers.
    changed_.notify_all();
    return timer;
}

Date VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return start_ + elapsed_;
}

std::chrono::steady_clock::time_point VirtualClock::monotonicNow() const {
    std::lock_guard lock(mutex_);
    // Virtual time starts at the steady clock's epoch, so sleepUntil can turn a deadline back into
    // elapsed time with time_since_epoch.
    return std::chrono::steady_clock::time_point{} + elapsed_;
}

bool VirtualClock::sleepFor(std::chrono::milliseconds duration, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    return sleepUntilElapsed(lock, elapsed_ + duration, stop);
}

bool VirtualClock::sleepUntil(std::chrono::steady_clock::time_point deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Rounded up so that a sleeper does not wake early: 1500 microseconds become 2 milliseconds.
    return sleepUntilElapsed(lock, std::chrono::ceil<std::chrono::milliseconds>(deadline.time_since_epoch()),
                             stop);
}

// Call with mutex_ held through `lock`; the wait releases it meanwhile. False means the sleep was
// stopped before its deadline.
bool VirtualClock::sleepUntilElapsed(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds deadline,
                                     std::stop_token stop) {
    if (deadline <= elapsed_) {
        return !stop.stop_requested();
    }
    // The iterator marks this sleeper's own element, so two sleepers with the same deadline each
    // erase one. The notification wakes waitForSleepers.
    const auto entry = deadlines_.insert(deadline);
    changed_.notify_all();
    const bool reached = changed_.wait(lock, stop, [&] { return elapsed_ >= deadline; });
    deadlines_.erase(entry);
    // Tells wakeDueSleepers that this sleeper has left.
    changed_.notify_all();
    return reached;
}

// With timers at 10 and 30 ms, advance(20) from 0 fires the first while `now` shows 10 ms, then
// stops at 20 with the second still queued. A callback that schedules a timer within the target
// has it fired in the same call.
void VirtualClock::advance(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    const auto target = elapsed_ + duration;
    while (!timers_.empty() && timers_.begin()->first <= target) {
        elapsed_ = std::max(elapsed_, timers_.begin()->first);
        std::shared_ptr<ClockTimer> due = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        // Sleepers due at this moment leave before the timer's callback runs.
        wakeDueSleepers(lock);
        lock.unlock();
        due->fire();
        due.reset();
        lock.lock();
    }
    elapsed_ = target;
    wakeDueSleepers(lock);
}

// Returns once no sleeper is registered with a deadline at or before elapsed_. The wait gives up
// the lock, which the sleepers need to erase their deadlines.
void VirtualClock::wakeDueSleepers(std::unique_lock<std::mutex>& lock) {
    changed_.notify_all();
    changed_.wait(lock, [this] { return deadlines_.empty() || *deadlines_.begin() > elapsed_; });
}

std::size_t VirtualClock::sleeperCount() const {
    std::lock_guard lock(mutex_);
    return deadlines_.size();
}

// Waits in real time, as virtual time stands still meanwhile; lets a caller make sure that other
// threads are asleep before it advances. False when fewer than `count` sleep by the timeout.
bool VirtualClock::waitForSleepers(std::size_t count, std::chrono::milliseconds realTimeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, realTimeout, [&] { return deadlines_.size() >= count; });
}

std::size_t VirtualClock::pendingTimerCount() const {
    std::lock_guard lock(mutex_);
    return pendingTimerCountLocked();
}

bool VirtualClock::waitForTimers(std::size_t count, std::chrono::milliseconds realTimeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, realTimeout, [&] { return pendingTimerCountLocked() >= count; });
}

// Call with mutex_ held. Entries stay in the map until `advance` reaches them, so those no longer
// pending are left out of the count.
std::size_t VirtualClock::pendingTimerCountLocked() const {
    return static_cast<std::size_t>(std::count_if(
        timers_.begin(), timers_.end(), [](const auto& entry) { return entry.second->isPending(); }));
}

} // namespace kestrune
