#include "Support/Executor.hpp"
#include "Support/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace kestrune;

TEST(ThreadPoolExecutor, RunsWorkConcurrentlyOnItsOwnThreadsAndFinishesTheQueueBeforeJoining) {
    std::atomic<int> ran{0};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    {
        ThreadPoolExecutor pool(4);
        EXPECT_EQ(pool.threadCount(), 4u);
        // Four closures that each wait for all four prove four threads run at once.
        std::latch allStarted(4);
        for (int i = 0; i < 4; ++i) {
            pool.post([&] {
                allStarted.arrive_and_wait();
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                ++ran;
            });
        }
        for (int i = 0; i < 200; ++i) {
            pool.post([&] { ++ran; });
        }
    }
    EXPECT_EQ(ran.load(), 204);
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(ThreadPoolExecutor, OneThreadTakesWorkFirstInFirstOut) {
    std::vector<int> order;
    {
        ThreadPoolExecutor pool(0); // at least one thread
        for (int i = 0; i < 50; ++i) {
            pool.post([&, i] { order.push_back(i); });
        }
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(ThreadPoolExecutor, MayBeDestroyedByItsOwnWork) {
    auto pool = std::make_shared<ThreadPoolExecutor>(2);
    std::mutex mutex;
    std::condition_variable done;
    bool destroyed = false;
    std::weak_ptr<ThreadPoolExecutor> watch = pool;
    pool->post([&, owned = std::move(pool)]() mutable {
        owned.reset(); // the last reference: the destructor runs on a worker
        std::lock_guard lock(mutex);
        destroyed = true;
        done.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return destroyed; }));
    EXPECT_TRUE(watch.expired());
}

TEST(SerialQueue, RunsOneClosureAtATimeInPostOrderOverAPool) {
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    {
        ThreadPoolExecutor pool(4);
        SerialQueue strand(pool);
        std::atomic<int> done{0};
        for (int i = 0; i < 500; ++i) {
            strand.post([&, i] {
                if (++inside > 1) {
                    overlapped = true;
                }
                order.push_back(i); // unsynchronised on purpose: the strand is the only guard
                --inside;
                ++done;
            });
        }
        while (done.load() < 500) {
            std::this_thread::yield();
        }
    }
    EXPECT_FALSE(overlapped.load());
    ASSERT_EQ(order.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST(SerialQueue, TwoStrandsOnOnePoolDoNotWaitForEachOther) {
    ThreadPoolExecutor pool(2);
    SerialQueue first(pool);
    SerialQueue second(pool);
    std::latch bothRunning(2);
    std::atomic<int> done{0};
    // Each closure waits for the other strand's: one pool thread per strand, never serialised.
    first.post([&] {
        bothRunning.arrive_and_wait();
        ++done;
    });
    second.post([&] {
        bothRunning.arrive_and_wait();
        ++done;
    });
    while (done.load() < 2) {
        std::this_thread::yield();
    }
}

TEST(SerialQueue, EachClosureIsOneHopOnTheTargetAndWorkPostedWhileRunningKeepsItsPlace) {
    ManualExecutor target;
    SerialQueue strand(target);
    std::vector<int> order;
    strand.post([&] {
        order.push_back(1);
        strand.post([&] { order.push_back(3); });
    });
    strand.post([&] { order.push_back(2); });
    EXPECT_EQ(target.pendingCount(), 1u); // one hop scheduled for the whole queue
    EXPECT_EQ(target.runPending(), 3u);   // each closure re-schedules the next
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, WorkAlreadyPostedRunsAfterTheQueueIsGone) {
    ManualExecutor target;
    std::vector<int> order;
    {
        SerialQueue strand(target);
        strand.post([&] { order.push_back(1); });
        strand.post([&] { order.push_back(2); });
    }
    target.runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}
