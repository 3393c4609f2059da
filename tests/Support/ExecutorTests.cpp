#include "Support/Executor.hpp"
#include "Support/OneShot.hpp"
#include "support/ProcessThreads.hpp"
#include "support/RealTime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace kestrune;
using kestrune::testkit::eventually;
using kestrune::testkit::threadsOfThisProcess;
using namespace std::chrono_literals;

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

namespace {

// Runs `onDestroy` when destroyed, as the last capture of a closure goes.
struct DestructionSignal {
    explicit DestructionSignal(std::function<void()> onDestroy) : onDestroy(std::move(onDestroy)) {}
    ~DestructionSignal() { onDestroy(); }
    DestructionSignal(const DestructionSignal&) = delete;
    DestructionSignal& operator=(const DestructionSignal&) = delete;

    std::function<void()> onDestroy;
};

// An owner whose executor is gone by the time the signal fires (members end in reverse order).
template <typename Serial> struct ExecutorOwner {
    explicit ExecutorOwner(std::function<void()> onDestroyed) : signal(std::move(onDestroyed)) {}

    DestructionSignal signal;
    Serial executor;
};

} // namespace

// The executors that run work in order off the caller's thread.
template <typename Serial> class SerialExecutors : public testing::Test {};
using SerialExecutorTypes = testing::Types<SerialExecutor, TransientSerialExecutor>;
TYPED_TEST_SUITE(SerialExecutors, SerialExecutorTypes);

TYPED_TEST(SerialExecutors, AClosureIsDestroyedOutsideTheLockSoItsCapturesMayPostAgain) {
    TypeParam executor;
    auto reposted = std::make_shared<OneShot<bool>>();
    auto signal = std::make_shared<DestructionSignal>(
        [&executor, reposted] { executor.post([reposted] { reposted->resume(true); }); });
    executor.post([signal = std::move(signal)] {});
    EXPECT_EQ(reposted->waitFor(5s), true);
}

TYPED_TEST(SerialExecutors, WorkHoldingTheLastReferenceToItsOwnerMayEndIt) {
    auto destroyed = std::make_shared<OneShot<bool>>();
    auto mayGo = std::make_shared<OneShot<bool>>();
    auto owner = std::make_shared<ExecutorOwner<TypeParam>>([destroyed] { destroyed->resume(true); });
    owner->executor.post([owner, mayGo] { mayGo->wait(); });
    owner.reset();
    mayGo->resume(true);
    // Joining itself would end the process; the executor goes quietly once its work is done.
    EXPECT_EQ(destroyed->waitFor(5s), true);
}

// As the program quits: what the workers run and have queued, and what that work posts in turn,
// is done before the objects it uses go; a worker that never finishes ends the wait at its limit.
TEST(ThreadPoolExecutor, FinishingQueuedWorkWaitsForWhatRunsAndWhatItPosts) {
    ThreadPoolExecutor executor(3);
    std::atomic<int> done = 0;
    for (int i = 0; i < 12; ++i) {
        executor.post([&] {
            std::this_thread::sleep_for(2ms);
            executor.post([&] { ++done; });
            ++done;
        });
    }
    EXPECT_TRUE(executor.finishQueuedWork(60s));
    EXPECT_EQ(done.load(), 24);

    OneShot<bool> release;
    executor.post([&] { release.wait(); });
    EXPECT_FALSE(executor.finishQueuedWork(50ms));
    release.resume(true);
    EXPECT_TRUE(executor.finishQueuedWork(60s)) << "the gates left behind let their workers go";
}

TEST(TransientSerialExecutor, RunsInOrderOneAtATimeOffTheCallersThreadAndFinishesQueuedWorkBeforeJoining) {
    std::vector<int> order;
    std::atomic<int> running = 0;
    bool overlapped = false;
    bool onCaller = false;
    const std::thread::id caller = std::this_thread::get_id();
    {
        TransientSerialExecutor executor;
        for (int i = 0; i < 100; ++i) {
            executor.post([&, i] {
                overlapped = overlapped || ++running > 1;
                onCaller = onCaller || std::this_thread::get_id() == caller;
                order.push_back(i);
                --running;
            });
            // Now and then the queue runs dry, so a transient executor ends its thread and starts another.
            if (i % 10 == 0) {
                std::this_thread::sleep_for(1ms);
            }
        }
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[i], i);
    }
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(onCaller);
}

TEST(TransientSerialExecutor, HoldsAThreadOnlyWhileItHasWork) {
    // A runtime may start a helper thread of its own with the process's first thread (ThreadSanitizer
    // does): one started and ended first leaves only the executor's thread to count.
    std::thread([] {}).join();
    const std::size_t before = threadsOfThisProcess();
    TransientSerialExecutor executor;
    EXPECT_EQ(threadsOfThisProcess(), before) << "made idle";
    for (int burst = 0; burst < 3; ++burst) {
        auto started = std::make_shared<OneShot<bool>>();
        auto mayEnd = std::make_shared<OneShot<bool>>();
        executor.post([started, mayEnd] {
            started->resume(true);
            mayEnd->wait();
        });
        ASSERT_EQ(started->waitFor(5s), true);
        EXPECT_EQ(threadsOfThisProcess(), before + 1) << "burst " << burst;
        mayEnd->resume(true);
        EXPECT_TRUE(eventually([&] { return threadsOfThisProcess() == before; }))
            << "burst " << burst << " left its thread";
    }
}
