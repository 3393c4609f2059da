#include "Support/Executor.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace kestrune;

TEST(ManualExecutor, RunsInPostOrderIncludingWorkPostedWhileRunning) {
    ManualExecutor executor;
    std::vector<int> order;
    executor.post([&] {
        order.push_back(1);
        executor.post([&] { order.push_back(3); });
    });
    executor.post([&] { order.push_back(2); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(executor.pendingCount(), 2u);

    EXPECT_EQ(executor.runPending(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(executor.runPending(), 0u);
}

TEST(InlineExecutor, RunsAtOnceOnTheCallersThread) {
    InlineExecutor executor;
    std::thread::id ranOn;
    executor.post([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(SerialExecutor, RunsInOrderOnOneOtherThreadAndFinishesQueuedWorkBeforeJoining) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    {
        SerialExecutor executor;
        for (int i = 0; i < 100; ++i) {
            executor.post([&, i] {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(threads[i], threads[0]);
    }
    EXPECT_NE(threads[0], std::this_thread::get_id());
}
