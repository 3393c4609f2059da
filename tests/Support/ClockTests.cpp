#include "Support/Clock.hpp"
#include "Support/OneShot.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

constexpr auto realTimeout = 5s;

// Runs sleepFor on its own thread and hands back its result.
struct Sleeper {
    Sleeper(Clock& clock, std::chrono::milliseconds duration)
        : thread([&clock, duration, result = result](std::stop_token stop) {
              result->resume(clock.sleepFor(duration, stop));
          }) {}

    std::shared_ptr<OneShot<bool>> result = std::make_shared<OneShot<bool>>();
    std::jthread thread;
};

} // namespace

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

TEST(VirtualClock, StopWakesASleeperEarlyWithFalse) {
    VirtualClock clock;
    Sleeper sleeper(clock, 1h);
    ASSERT_TRUE(clock.waitForSleepers(1, realTimeout));
    sleeper.thread.request_stop();
    EXPECT_EQ(sleeper.result->waitFor(realTimeout), false);
    sleeper.thread.join();
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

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

TEST(SystemClock, SleepWithStopAlreadyRequestedReturnsFalseAtOnce) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(systemClock()->sleepFor(1h, stop.get_token()));
    EXPECT_FALSE(systemClock()->sleepUntil(std::chrono::steady_clock::now() + 1h, stop.get_token()));
    EXPECT_TRUE(systemClock()->sleepFor(0ms, {}));
    EXPECT_TRUE(systemClock()->sleepUntil(std::chrono::steady_clock::now(), {}));
}
