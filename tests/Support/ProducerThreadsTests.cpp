#include "Support/ProducerThreads.hpp"
#include "Support/Stream.hpp"
#include "support/ProcessThreads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testkit::threadsOfThisProcess;

// Parks until its stop token is requested, the way a producer waits on the network.
void parkUntilStopped(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, stop, [] { return false; });
}

TEST(ProducerThreads, DestroyingTheOwnerStopsAndJoinsEveryProducer) {
    std::atomic<int> ended = 0;
    {
        ProducerThreads producers;
        for (int i = 0; i < 3; ++i) {
            producers.start({}, [&ended](std::stop_token stop) {
                parkUntilStopped(stop);
                ++ended;
            });
        }
    }
    EXPECT_EQ(ended.load(), 3) << "every producer ended before the owner was gone";
}

TEST(ProducerThreads, AConsumerThatGoesAwayStopsOnlyItsOwnProducer) {
    ProducerThreads producers;
    auto [kept, keptEvents] = makeStream<int>();
    auto [dropped, droppedEvents] = makeStream<int>();
    std::promise<void> stopped;
    producers.start(keptEvents->stopToken(), parkUntilStopped);
    producers.start(droppedEvents->stopToken(), [&stopped](std::stop_token stop) {
        parkUntilStopped(stop);
        stopped.set_value();
    });
    dropped.cancel();
    ASSERT_EQ(stopped.get_future().wait_for(10s), std::future_status::ready);
    // The body has returned; its thread leaves the running set just after.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (producers.runningCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(producers.runningCount(), 1u);
}

TEST(ProducerThreads, FinishedProducersDoNotPileUpAsThreads) {
    ProducerThreads producers;
    const auto before = threadsOfThisProcess();
    for (int i = 0; i < 200; ++i) {
        std::promise<void> ran;
        producers.start({}, [&ran](std::stop_token) { ran.set_value(); });
        ran.get_future().wait();
        while (producers.runningCount() != 0) {
            std::this_thread::yield();
        }
    }
    // Only the last producer is left to be joined, by the next start or by the owner.
    EXPECT_LE(threadsOfThisProcess(), before + 1);
}

} // namespace
} // namespace kestrune
