/*
 * Checks a value handed over once between threads: the first resume settles it, later ones are
 * refused, and wait returns the value whether it came before or after the waiting began. A stop
 * request or a timeout ends a wait empty-handed.
 */
#include "Support/OneShot.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

TEST(OneShot, OnlyTheFirstOfManyConcurrentResumesCounts) {
    auto shot = std::make_shared<OneShot<int>>();
    std::atomic<int> accepted{0};
    {
        // The jthreads join as this block closes, so all eight attempts are over before the count
        // is read.
        std::vector<std::jthread> resumers;
        for (int i = 1; i <= 8; ++i) {
            resumers.emplace_back([&, i] {
                if (shot->resume(i)) {
                    ++accepted;
                }
            });
        }
    }
    EXPECT_EQ(accepted.load(), 1);
    const auto first = shot->wait();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(shot->resume(99));
    // Waiting does not use the value up.
    EXPECT_EQ(shot->wait(), first);
}

TEST(OneShot, ResumeBeforeWaitIsKept) {
    OneShot<std::string> shot;
    EXPECT_FALSE(shot.isResolved());
    EXPECT_TRUE(shot.resume("allow"));
    EXPECT_TRUE(shot.isResolved());
    EXPECT_EQ(shot.wait(), "allow");
}

TEST(OneShot, WaiterOnAnotherThreadReceivesTheValue) {
    auto shot = std::make_shared<OneShot<std::string>>();
    std::optional<std::string> received;
    std::jthread waiter([&] { received = shot->wait(); });
    shot->resume("deny");
    waiter.join();
    EXPECT_EQ(received, "deny");
}

TEST(OneShot, StoppedWaitReturnsNulloptAndALaterResumeIsStillAccepted) {
    auto shot = std::make_shared<OneShot<int>>();
    // Starts as 0, not empty, so the nullopt below can only come from wait.
    std::optional<int> received = 0;
    std::jthread waiter([&](std::stop_token stop) { received = shot->wait(stop); });
    waiter.request_stop();
    waiter.join();
    EXPECT_EQ(received, std::nullopt);
    EXPECT_TRUE(shot->resume(1));
}

TEST(OneShot, WaitForGivesUpAfterItsTimeout) {
    OneShot<int> shot;
    EXPECT_EQ(shot.waitFor(1ms), std::nullopt);
}
