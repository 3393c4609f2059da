/*
 * Checks how a Task runs a body on another thread, stops it through a stop_token and waits for it,
 * including when the body destroys or replaces its own task. OneShots act as gates between the
 * threads, fixing the order of steps without sleeping. They are mostly shared through shared_ptr,
 * so a body can still use one after the test's own copy has gone. A short case also checks that
 * Generation treats only its newest number as current.
 */
#include "Support/OneShot.hpp"
#include "Support/Task.hpp"

#include "support/RealTime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

using namespace kestrune;
using namespace std::chrono_literals;

namespace {

using kestrune::testkit::realTimeout;

// A body that reports it started, then parks until stopped.
std::function<void(std::stop_token)> parkedBody(std::shared_ptr<OneShot<bool>> started,
                                                std::function<void()> onExit = {}) {
    return [started, onExit](std::stop_token stop) {
        started->resume(true);
        OneShot<bool> never;
        // Only the stop token can end this wait, as nothing resumes the local OneShot.
        never.wait(stop);
        // The default onExit is an empty std::function, and calling that would throw
        // bad_function_call.
        if (onExit) {
            onExit();
        }
    };
}

} // namespace

TEST(Task, CancelStopsTheBodyAndJoinWaitsForIt) {
    Task task;
    auto started = std::make_shared<OneShot<bool>>();
    task.start(parkedBody(started));
    ASSERT_TRUE(started->waitFor(realTimeout));
    EXPECT_TRUE(task.isRunning());
    EXPECT_FALSE(task.stopToken().stop_requested());

    task.cancel();
    EXPECT_TRUE(task.stopToken().stop_requested());
    // cancel only requests the stop, so it takes join to be sure that the body has ended.
    task.join();
    EXPECT_FALSE(task.isRunning());
}

TEST(Task, StartReplacesARunningBodyOnlyAfterItHasEnded) {
    Task task;
    std::mutex mutex;
    std::vector<std::string> events;
    auto note = [&](std::string event) {
        // The two bodies append from threads of their own, so the vector is guarded.
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };

    auto firstStarted = std::make_shared<OneShot<bool>>();
    task.start(parkedBody(firstStarted, [&] { note("first ended"); }));
    ASSERT_TRUE(firstStarted->waitFor(realTimeout));
    // Taken before the second start, so the first body's stop state can still be examined once
    // that body has been replaced.
    const auto firstToken = task.stopToken();

    auto secondStarted = std::make_shared<OneShot<bool>>();
    task.start([&, secondStarted](std::stop_token stop) {
        note("second started");
        secondStarted->resume(true);
    });
    ASSERT_TRUE(secondStarted->waitFor(realTimeout));
    task.join();

    EXPECT_TRUE(firstToken.stop_requested());
    EXPECT_EQ(events, (std::vector<std::string>{"first ended", "second started"}));
}

TEST(Task, DestructionStopsAndJoins) {
    // A plain bool is enough: it is read only after the Task's destructor has joined the thread
    // that writes it.
    bool ended = false;
    {
        Task task;
        auto started = std::make_shared<OneShot<bool>>();
        task.start(parkedBody(started, [&] { ended = true; }));
        ASSERT_TRUE(started->waitFor(realTimeout));
    }
    EXPECT_TRUE(ended);
}

TEST(Generation, OnlyTheLatestGenerationIsCurrent) {
    Generation generation;
    const auto first = generation.next();
    EXPECT_TRUE(generation.isCurrent(first));
    const auto second = generation.next();
    EXPECT_FALSE(generation.isCurrent(first));
    EXPECT_TRUE(generation.isCurrent(second));
}

TEST(Task, ABodyMayDestroyItsOwnTask) {
    auto owner = std::make_unique<Task>();
    Task* task = owner.get();
    auto mayGo = std::make_shared<OneShot<bool>>();
    auto destroyed = std::make_shared<OneShot<bool>>();
    task->start([&owner, mayGo, destroyed](std::stop_token) {
        // Holds the body until start has returned on the test thread, so the task is not destroyed
        // in the middle of its own start call.
        mayGo->wait();
        // Waiting for itself would throw from the destructor and end the process.
        owner.reset();
        destroyed->resume(true);
    });
    mayGo->resume(true);
    // Also keeps owner alive long enough, since the body resets it by reference before resuming
    // this.
    EXPECT_EQ(destroyed->waitFor(realTimeout), true);
}

TEST(Task, ABodyMayReplaceItself) {
    Task task;
    auto mayGo = std::make_shared<OneShot<bool>>();
    auto second = std::make_shared<OneShot<bool>>();
    auto firstSawStop = std::make_shared<OneShot<bool>>();
    task.start([&task, mayGo, second, firstSawStop](std::stop_token stop) {
        mayGo->wait();
        // Called from the running body, so this start cannot wait for that body to end. It still
        // requests the stop, which the next line reports through the old token.
        task.start([second](std::stop_token) { second->resume(true); });
        firstSawStop->resume(stop.stop_requested());
    });
    mayGo->resume(true);
    EXPECT_EQ(second->waitFor(realTimeout), true);
    EXPECT_EQ(firstSawStop->waitFor(realTimeout), true);
    task.join();
}

TEST(Task, JoinWaitsForTheBodyEvenWhileStartIsReplacingIt) {
    Task task;
    auto stopSeen = std::make_shared<OneShot<bool>>();
    auto release = std::make_shared<OneShot<bool>>();
    std::atomic<bool> firstEnded{false};
    task.start([stopSeen, release, &firstEnded](std::stop_token stop) {
        OneShot<bool> never;
        never.wait(stop);
        stopSeen->resume(true);
        // A second gate after the stop keeps the body running, so the replacing start is held
        // waiting while the test calls join.
        release->wait();
        firstEnded = true;
    });
    // start() takes the running body's thread and waits for it outside the task's lock.
    std::jthread replacer([&task] { task.start([](std::stop_token) {}); });
    // Seeing the stop proves that the replacer's start has already begun to replace this body.
    ASSERT_TRUE(stopSeen->waitFor(realTimeout));
    // Released from another thread because this one is about to block in join.
    std::jthread releaser([release] { release->resume(true); });
    // This join does not hold the first body's thread, yet must not return before that body ends.
    task.join();
    EXPECT_TRUE(firstEnded);
    // Once the replacer has returned, the new body has been started, so the join that follows
    // covers it as well.
    replacer.join();
    task.join();
    EXPECT_FALSE(task.isRunning());
}
