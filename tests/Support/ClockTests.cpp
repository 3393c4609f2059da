/*
 * Drives a hand-moved clock and the real one through sleeps, stops and timers. Helper threads park
 * in a sleep and report its outcome through a shared one-shot result, while the test thread moves
 * virtual time and checks who woke. Tests of parked sleepers first wait until the sleeper is
 * registered, because time advanced before that would not count toward a relative sleep. Real time
 * serves mainly as an upper limit on waiting for another thread. Timer tests record name and
 * virtual time of each firing, so order and moment are checked together.
 */
#include "Support/Clock.hpp"
#include "Support/OneShot.hpp"

#include "support/RealTime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

using kestrune::testkit::realTimeout;

// Runs sleepFor on its own thread and hands back its result.
struct Sleeper {
    // The thread gets its own copy of the result pointer, so it does not reach back into the
    // Sleeper. The clock is held by reference and must outlive the thread; the tests declare it
    // first for that reason.
    Sleeper(Clock& clock, std::chrono::milliseconds duration)
        : thread([&clock, duration, result = result](std::stop_token stop) {
              result->resume(clock.sleepFor(duration, stop));
          }) {}

    // Must stay declared above the thread: members are built in declaration order, and the
    // thread's closure copies this pointer as it starts.
    std::shared_ptr<OneShot<bool>> result = std::make_shared<OneShot<bool>>();
    // A jthread requests stop and joins when destroyed, so a test that leaves early through a
    // failed ASSERT ends its sleeper instead of waiting for virtual time that no longer moves.
    std::jthread thread;
};

} // namespace

// Probes both sides of the deadline: 99 ms leaves the sleeper parked, and one more makes exactly
// 100 ms, which wakes it. A deadline therefore counts as reached when time equals it, and the wall
// and monotonic readings move by the same amount.
TEST(VirtualClock, SleeperWakesOnlyWhenTimeReachesItsDeadline) {
    VirtualClock clock;
    const auto start = clock.now();
    const auto monotonicStart = clock.monotonicNow();
    Sleeper sleeper(clock, 100ms);
    ASSERT_TRUE(clock.waitForSleepers(1, realTimeout));

    clock.advance(99ms);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    EXPECT_FALSE(sleeper.result->isResolved());

    clock.advance(1ms);
    EXPECT_EQ(clock.sleeperCount(), 0u) << "advance returns once woken sleepers have left";
    EXPECT_EQ(sleeper.result->waitFor(realTimeout), true);
    EXPECT_EQ(clock.now() - start, 100ms);
    EXPECT_EQ(clock.monotonicNow() - monotonicStart, 100ms);
}

// The first step overshoots the 10 ms deadline by 490 ms and leaves the other sleeper halfway. The
// second brings the total to exactly 1000 ms, which shows that partial advances add up.
TEST(VirtualClock, AdvanceWakesOnlyTheSleepersWhoseDeadlinePassed) {
    VirtualClock clock;
    Sleeper shortSleeper(clock, 10ms);
    Sleeper longSleeper(clock, 1000ms);
    ASSERT_TRUE(clock.waitForSleepers(2, realTimeout));

    clock.advance(500ms);
    EXPECT_EQ(shortSleeper.result->waitFor(realTimeout), true);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    EXPECT_FALSE(longSleeper.result->isResolved());

    clock.advance(500ms);
    EXPECT_EQ(longSleeper.result->waitFor(realTimeout), true);
}

// Virtual time stands still here, so only the stop request can end the one-hour sleep. The false
// result is how a caller tells an interrupted sleep from a completed one.
TEST(VirtualClock, StopWakesASleeperEarlyWithFalse) {
    VirtualClock clock;
    Sleeper sleeper(clock, 1h);
    ASSERT_TRUE(clock.waitForSleepers(1, realTimeout));
    sleeper.thread.request_stop();
    EXPECT_EQ(sleeper.result->waitFor(realTimeout), false);
    sleeper.thread.join();
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

// The deadline is absolute: 5 s from the start with 3 s already gone leaves 2 s to wait. Were the
// full 5 s counted from the call, the last advance would leave the sleeper parked and the result
// would time out.
TEST(VirtualClock, SleepUntilKeepsTheTimeThatPassedBeforeTheWait) {
    VirtualClock clock;
    const auto deadline = clock.monotonicNow() + 5s;
    clock.advance(3s);
    auto result = std::make_shared<OneShot<bool>>();
    std::jthread sleeper([&clock, deadline, result](std::stop_token stop) {
        result->resume(clock.sleepUntil(deadline, stop));
    });
    ASSERT_TRUE(clock.waitForSleepers(1, realTimeout));
    clock.advance(2s);
    EXPECT_EQ(result->waitFor(realTimeout), true);
    // A deadline already passed returns at once.
    EXPECT_TRUE(clock.sleepUntil(deadline - 1s, {}));
}

TEST(VirtualClock, StartsAtAFixedDate) {
    EXPECT_EQ(formatIsoDate(VirtualClock().now()), "2026-01-01T00:00:00.000Z");
}

// The one-hour sleeps run on the real clock, so a stop checked only after waiting would hang the
// test. A zero duration, or a deadline equal to now, counts as completed and gives true.
TEST(SystemClock, SleepWithStopAlreadyRequestedReturnsFalseAtOnce) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(systemClock()->sleepFor(1h, stop.get_token()));
    EXPECT_FALSE(systemClock()->sleepUntil(std::chrono::steady_clock::now() + 1h, stop.get_token()));
    EXPECT_TRUE(systemClock()->sleepFor(0ms, {}));
    EXPECT_TRUE(systemClock()->sleepUntil(std::chrono::steady_clock::now(), {}));
}

namespace {

// Each fired timer as "<name>@<virtual milliseconds since the start>".
struct FiringLog {
    std::mutex mutex;
    std::vector<std::string> fired;

    // The returned closure keeps this log and the clock by reference, so both must be alive
    // whenever it fires. It reads the time when it runs, not when it is created, so the stamp
    // shows what the clock said during the callback.
    std::function<void()> entry(VirtualClock& clock, std::string name) {
        return [this, &clock, name = std::move(name)] {
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() -
                                                                                  VirtualClock::defaultStart);
            std::lock_guard lock(mutex);
            fired.push_back(name + "@" + std::to_string(at.count()));
        };
    }
    // Hands over the entries and leaves the list empty under one lock, so each check sees only
    // what fired since the previous take.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(fired, {});
    }
};

} // namespace

// The step to 65 ms fires "a" with the stamp 10, not 65: while a callback runs, the clock shows
// that timer's deadline and not the end of the advance. One more millisecond reaches 66, where "b"
// and "c" fire in the order they were scheduled.
TEST(VirtualClockTimers, FireInDeadlineOrderAtTheirDeadlineOnlyOnceTimeReachesIt) {
    VirtualClock clock;
    FiringLog log;
    clock.schedule(66ms, log.entry(clock, "b"));
    clock.schedule(10ms, log.entry(clock, "a"));
    clock.schedule(66ms, log.entry(clock, "c"));
    EXPECT_EQ(clock.pendingTimerCount(), 3u);

    clock.advance(65ms);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a@10"}));
    clock.advance(1ms);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"b@66", "c@66"})) << "equal deadlines keep their order";
    clock.advance(1h);
    EXPECT_TRUE(log.take().empty()) << "a timer fires once";
    EXPECT_EQ(clock.pendingTimerCount(), 0u);
}

// A delay of zero or less is due at once but still waits for an advance, even one of 0 ms. The -3
// ms timer is stamped 0 and fires after the one scheduled before it, so a negative delay neither
// turns time back nor jumps the queue. Cancelling takes a timer out of the pending count straight
// away: three scheduled, two left.
TEST(VirtualClockTimers, CancelledTimerNeverFiresAndZeroDelayWaitsForTheNextAdvance) {
    VirtualClock clock;
    FiringLog log;
    auto cancelled = clock.schedule(5ms, log.entry(clock, "cancelled"));
    clock.schedule(0ms, log.entry(clock, "now"));
    clock.schedule(-3ms, log.entry(clock, "past"));
    cancelled->cancel();
    EXPECT_FALSE(cancelled->isPending());
    EXPECT_EQ(clock.pendingTimerCount(), 2u);
    EXPECT_TRUE(log.take().empty()) << "nothing runs inline";

    clock.advance(0ms);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"now@0", "past@0"}));
    clock.advance(10ms);
    EXPECT_TRUE(log.take().empty());
}

// Delays set inside a callback count from that callback's deadline: 10 + 20 gives 30, within the
// 100 ms advance, while 10 + 500 gives 510 and stays pending. The callback calls schedule on the
// clock that is running it, so that must work in the middle of an advance. Afterwards the clock
// stands at 100, not at the last firing.
TEST(VirtualClockTimers, TimersScheduledByACallbackFireInTheSameAdvanceWhenDue) {
    VirtualClock clock;
    FiringLog log;
    std::shared_ptr<ClockTimer> late;
    clock.schedule(10ms, [&] {
        log.entry(clock, "first")();
        clock.schedule(20ms, log.entry(clock, "chained"));
        late = clock.schedule(500ms, log.entry(clock, "late"));
    });
    clock.advance(100ms);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"first@10", "chained@30"}));
    EXPECT_TRUE(late->isPending());
    EXPECT_EQ(clock.now() - VirtualClock::defaultStart, 100ms);
}

// Each timer notes how many sleepers are parked as it fires. At 30 ms the 50 ms sleeper is still
// there, at 70 ms it is gone, so one large advance has to let a woken sleeper leave before it goes
// on to later timers.
TEST(VirtualClockTimers, SleepersAndTimersWakeInTimeOrder) {
    VirtualClock clock;
    Sleeper sleeper(clock, 50ms);
    ASSERT_TRUE(clock.waitForSleepers(1, realTimeout));
    std::vector<std::size_t> parkedWhenFired;
    clock.schedule(30ms, [&] { parkedWhenFired.push_back(clock.sleeperCount()); });
    clock.schedule(70ms, [&] { parkedWhenFired.push_back(clock.sleeperCount()); });
    clock.advance(100ms);
    EXPECT_EQ(parkedWhenFired, (std::vector<std::size_t>{1, 0}));
    EXPECT_EQ(sleeper.result->waitFor(realTimeout), true);
}

// The first wait may begin before or after the other thread schedules and succeeds either way. The
// second asks for a timer nobody adds, so it has to give up; its limit is short because that time
// is really spent.
TEST(VirtualClockTimers, WaitForTimersSeesATimerScheduledOnAnotherThread) {
    VirtualClock clock;
    std::jthread scheduler([&] { clock.schedule(1s, [] {}); });
    EXPECT_TRUE(clock.waitForTimers(1, realTimeout));
    EXPECT_FALSE(clock.waitForTimers(2, 10ms));
}

TEST(SystemClockTimers, FireOnTheClocksThreadSkippingCancelledOnes) {
    SystemClock clock;
    // The callbacks share ownership of these flags because the clock is declared first and
    // destroyed last: its thread may still be in a callback when the test's locals are gone.
    auto skipped = std::make_shared<std::atomic<bool>>(false);
    auto firedOn = std::make_shared<OneShot<std::thread::id>>();
    // The clock's thread waits in the first timer, so the next one cannot fire before it is cancelled.
    auto release = std::make_shared<OneShot<bool>>();
    auto busy = std::make_shared<OneShot<bool>>();
    clock.schedule(0ms, [release, busy] {
        busy->resume(true);
        release->waitFor(realTimeout);
    });
    // Proves that the clock's thread is inside the first timer. Without this wait, the timer to be
    // cancelled could run first.
    ASSERT_TRUE(busy->waitFor(realTimeout).has_value());
    clock.schedule(0ms, [skipped] { skipped->store(true); })->cancel();
    release->resume(true);
    // Due after the cancelled one: by the time it runs, the cancelled one's turn has passed.
    clock.schedule(1ms, [firedOn] { firedOn->resume(std::this_thread::get_id()); });
    const auto thread = firedOn->waitFor(realTimeout);
    // The optional is empty after a timeout, so the test must stop here before reading the thread
    // id.
    ASSERT_TRUE(thread.has_value());
    EXPECT_NE(*thread, std::this_thread::get_id());
    EXPECT_FALSE(skipped->load());
}

// Leaving the block destroys the clock with an hour still to go, so its destructor must not wait
// the timer out. The handle is declared outside the block and queried afterwards, so it has to
// stay usable without its clock.
TEST(SystemClockTimers, DestroyingTheClockDropsPendingTimers) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<ClockTimer> timer;
    {
        SystemClock clock;
        timer = clock.schedule(1h, [ran] { ran->store(true); });
    }
    EXPECT_FALSE(ran->load());
    EXPECT_TRUE(timer->isPending()) << "dropped, not run";
}
