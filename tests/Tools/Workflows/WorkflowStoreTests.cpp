/*
 * Drives workflow runs through their whole life against a virtual clock: stepping, completing,
 * pausing, stopping, failing and being listed. A run records a step, then sleeps on the clock, so
 * a test waits for the sleeper, reads the run through the store, and advances the clock to let the
 * next step happen. Changes that do not end in a sleep, such as completion, are polled for in real
 * time instead. Reading straight after an advance, without one of these two waits, would race with
 * the run's thread.
 */
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Phase = WorkflowRun::Phase;

const std::vector<std::string> reviewSteps{"List changed files", "Read key diffs",
                                           "Summarize risks and test plan"};

// Runs step on their own threads in virtual time: a run that has recorded a step sleeps until the clock
// passes the step interval.
class WorkflowRuns : public ::testing::Test {
  protected:
    // Looks the run up afresh on each call and returns a copy, so a result kept in a variable is a
    // snapshot to compare later states with. An unknown id is reported as a failure and yields an
    // empty run, because gtest's fatal assertions cannot be used in a function that returns a
    // value.
    WorkflowRun run(const std::string& id) const {
        for (const auto& candidate : store->runs())
            if (candidate.id == id)
                return candidate;
        ADD_FAILURE() << "no run " << id;
        return {};
    }
    // Waits until `count` runs have recorded their step and sleep.
    void awaitSleeping(std::size_t count = 1) { ASSERT_TRUE(clock->waitForSleepers(count, 10s)); }
    // Only moves the time on; the woken thread may not have recorded its next step when this
    // returns, so callers wait before they read.
    void nextStep() { clock->advance(WorkflowStore::stepInterval); }
    // Waits (in real time, as a guard against a hang) for a change the run's thread makes without sleeping.
    bool eventually(const std::function<bool()>& condition) const {
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > giveUp)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // A run of the review steps, stepped to its `step`th step (1-based) and asleep there.
    std::string runAtStep(int step) {
        // Starting already records step 1, so the loop runs step - 1 times: for step 3 the clock
        // advances twice.
        std::string id = store->start("review-changes", "session-1", reviewSteps);
        awaitSleeping();
        for (int i = 1; i < step; ++i) {
            nextStep();
            awaitSleeping();
        }
        return id;
    }

    // The order of these members matters: the store is built from the clock and the folder, so it
    // comes last, and being last it is also destroyed first, while both still exist.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    testkit::TempDir temp;
    std::unique_ptr<WorkflowStore> store =
        std::make_unique<WorkflowStore>(ZoriPaths{temp / "home", temp / "support"}, clock);
};

TEST_F(WorkflowRuns, StepsEveryIntervalThenCompletes) {
    // The hook appends from the run's thread while the test reads the list from its own, hence the
    // lock on both sides.
    std::mutex mutex;
    std::vector<std::string> hooked;
    const Date started = clock->now();
    const std::string id =
        store->start("review-changes", "session-1", reviewSteps, [&](const std::string& progress) {
            std::lock_guard lock(mutex);
            hooked.push_back(progress);
        });
    EXPECT_TRUE(isUuid(id));
    EXPECT_EQ(id, uppercased(id));

    awaitSleeping();
    EXPECT_EQ(run(id).progress, "Step 1/3: List changed files");
    EXPECT_EQ(run(id).phase, Phase::running);
    EXPECT_EQ(run(id).startedAt, started);
    // Stops 1 ms short of the interval to show that the step does not change early; the next
    // millisecond completes the interval.
    clock->advance(WorkflowStore::stepInterval - 1ms);
    EXPECT_EQ(run(id).progress, "Step 1/3: List changed files");
    clock->advance(1ms);
    awaitSleeping();
    EXPECT_EQ(run(id).progress, "Step 2/3: Read key diffs");
    nextStep();
    awaitSleeping();
    EXPECT_EQ(run(id).progress, "Step 3/3: Summarize risks and test plan");
    EXPECT_FALSE(run(id).finishedAt);
    // The last step is waited out like the others, so the run completes one interval after
    // recording it, not at once. Three steps therefore take three intervals, the 1200 ms expected
    // below, which makes an interval 400 ms.
    nextStep();

    ASSERT_TRUE(eventually([&] { return run(id).phase == Phase::completed; }));
    const WorkflowRun done = run(id);
    EXPECT_EQ(done.progress, "Done");
    EXPECT_EQ(done.result, "Workflow review-changes finished 3 steps.");
    EXPECT_EQ(done.finishedAt, started + 1200ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(hooked, (std::vector<std::string>{"Step 1/3: List changed files", "Step 2/3: Read key diffs",
                                                "Step 3/3: Summarize risks and test plan"}));
}

TEST_F(WorkflowRuns, NoStepsIsOneClosingStep) {
    // An empty list is replaced by a single step built from the workflow's name, and that step is
    // counted in the result.
    const std::string id = store->start("ship-check", "session-1", {});
    awaitSleeping();
    EXPECT_EQ(run(id).progress, "Step 1/1: Complete: ship-check");
    nextStep();
    ASSERT_TRUE(eventually([&] { return run(id).phase == Phase::completed; }));
    EXPECT_EQ(run(id).result, "Workflow ship-check finished 1 steps.");
}

TEST_F(WorkflowRuns, StoppedRunStaysStopped) {
    struct Case {
        const char* label;
        int step;
    };
    for (const Case c : {Case{"during the second step", 2}, Case{"in the wait after the last step", 3}}) {
        const std::string id = runAtStep(c.step);
        // Moves into the middle of an interval, so the finish time checked below can only come
        // from the moment of the stop and not from a step boundary.
        clock->advance(100ms);
        store->stop(id);
        const WorkflowRun stopped = run(id);
        EXPECT_EQ(stopped.phase, Phase::stopped) << c.label;
        EXPECT_EQ(stopped.progress, "Stopped") << c.label;
        EXPECT_EQ(stopped.result, std::nullopt) << c.label;
        EXPECT_EQ(stopped.finishedAt, clock->now()) << c.label;

        // Five seconds is more than twelve intervals, ample time for a thread that was still
        // stepping to overwrite the stopped state.
        clock->advance(5s);
        EXPECT_EQ(run(id), stopped) << c.label;
    }
}

// Covers both ways to an end, stepping through to completion and an update with a final phase.
// Comparing whole runs shows that a late stop or pause leaves the finish time and the result alone
// too, not just the phase.
TEST_F(WorkflowRuns, AnEndedRunKeepsItsFinalState) {
    const std::string completed = runAtStep(3);
    nextStep();
    ASSERT_TRUE(eventually([&] { return run(completed).phase == Phase::completed; }));
    const std::string failed = runAtStep(1);
    store->update(failed, Phase::failed, "Broke", "disk full");

    for (const auto& id : {completed, failed}) {
        const WorkflowRun ended = run(id);
        clock->advance(10s);
        store->stop(id);
        store->pause(id);
        EXPECT_EQ(run(id), ended);
    }
}

TEST_F(WorkflowRuns, PausedRunStaysPausedUntilStopped) {
    const std::string id = runAtStep(2);
    store->pause(id);
    EXPECT_EQ(run(id).phase, Phase::paused);
    EXPECT_EQ(run(id).progress, "Paused");
    // Time alone does not bring a paused run back. It also counts as unfinished, with no finish
    // time, so a stop can still end it.
    clock->advance(5s);
    EXPECT_EQ(run(id).phase, Phase::paused);
    EXPECT_FALSE(run(id).finishedAt);

    store->stop(id);
    EXPECT_EQ(run(id).phase, Phase::stopped);
    EXPECT_EQ(run(id).finishedAt, clock->now());
}

TEST_F(WorkflowRuns, FinalUpdateEndsTheStepping) {
    const std::string id = runAtStep(1);
    // The update takes its progress and result as given, and the run's sleeping thread must not
    // replace them with a further step when time moves on.
    store->update(id, Phase::failed, "Broke", "disk full");
    clock->advance(5s);
    const WorkflowRun failed = run(id);
    EXPECT_EQ(failed.phase, Phase::failed);
    EXPECT_EQ(failed.progress, "Broke");
    EXPECT_EQ(failed.result, "disk full");
    EXPECT_TRUE(failed.finishedAt);
}

TEST_F(WorkflowRuns, StoppedFromItsOwnStepHook) {
    const std::string id =
        store->start("review-changes", "session-1", reviewSteps, [this](const std::string&) {
            // The hook can fire before start has returned, when id is not yet set, so it stops
            // whatever the store lists. This would hang if the store called hooks while holding a
            // non-recursive lock that runs or stop needs, or if stop waited for the run's own
            // thread.
            for (const auto& running : store->runs())
                store->stop(running.id);
        });
    ASSERT_TRUE(eventually([&] { return run(id).phase == Phase::stopped; }));
    clock->advance(5s);
    EXPECT_EQ(run(id).progress, "Stopped");
}

TEST_F(WorkflowRuns, ListedNewestFirstAndBySession) {
    const std::string first = store->start("a", "session-1", {"x"});
    clock->advance(100ms);
    // The second and third runs start at the same virtual time, so start time alone cannot order
    // them; the one started later is still listed first.
    const std::string second = store->start("b", "session-2", {"x"});
    const std::string third = store->start("c", "session-1", {"x"});

    std::vector<std::string> all, sessionOne;
    for (const auto& listed : store->runs())
        all.push_back(listed.id);
    for (const auto& listed : store->runs("session-1"))
        sessionOne.push_back(listed.id);
    EXPECT_EQ(all, (std::vector<std::string>{third, second, first}));
    EXPECT_EQ(sessionOne, (std::vector<std::string>{third, first}));
    EXPECT_TRUE(store->runs("session-3").empty());
}

TEST_F(WorkflowRuns, UnknownRunIdsChangeNothing) {
    const std::string id = runAtStep(1);
    const WorkflowRun before = run(id);
    store->stop("no-such-run");
    store->pause("no-such-run");
    store->update("no-such-run", Phase::failed, "x", "y");
    // Compares the complete list, so an update that created a run for the unknown id would fail as
    // well.
    EXPECT_EQ(store->runs(), std::vector<WorkflowRun>{before});
}

TEST_F(WorkflowRuns, GoingAwayEndsEveryRun) {
    for (int i = 0; i < 3; ++i)
        store->start("run", "session-1", reviewSteps);
    awaitSleeping(3);
    // The clock is not advanced here, so destroying the store must itself wake the three sleepers,
    // and they must be gone by the time it returns.
    store.reset();
    EXPECT_EQ(clock->sleeperCount(), 0u);
}

} // namespace
} // namespace kestrune
