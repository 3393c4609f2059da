#include "Tools/Background/BackgroundTaskRegistry.hpp"

#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Background/BackgroundTestSupport.hpp"
#include "support/ChildProcesses.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <future>

namespace kestrune {
namespace {

using testkit::ended;
using testkit::eventually;

class BackgroundTaskRegistryTest : public testkit::NoLeftoverChildrenTest {
  protected:
    std::string start(const std::string& command) {
        return registry->start(command, dir.path(), "job", "session-1");
    }

    testkit::TempDir dir;
    testkit::TempDir groupRecords;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<BackgroundTaskRegistry> registry = std::make_unique<BackgroundTaskRegistry>(
        std::make_shared<ShellEnvironment>(dir.path()), clock,
        std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(groupRecords.path())));
};

TEST_F(BackgroundTaskRegistryTest, RecordsMergedOutputAndHowTheTaskEnded) {
    std::string id = start("echo out; echo err >&2; echo out again");
    EXPECT_TRUE(isUuid(id));
    EXPECT_EQ(id, uppercased(id));
    EXPECT_EQ(ended(*registry, id),
              (BackgroundTaskSnapshot{id, "job", "completed", "out\nerr\nout again\n", 0, "session-1"}));

    std::string failing = start("echo partial; exit 2");
    auto snapshot = ended(*registry, failing);
    EXPECT_EQ(snapshot.status, "failed");
    EXPECT_EQ(snapshot.exitCode, 2);
    EXPECT_EQ(snapshot.output, "partial\n");

    auto all = registry->snapshots();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, id) << "in the order started";
    EXPECT_EQ(all[1].id, failing);
}

TEST_F(BackgroundTaskRegistryTest, ATaskThatCannotStartIsFailedAtOnce) {
    std::string id = registry->start("echo never", dir / "missing", "job", "session-1");
    auto snapshot = registry->snapshot(id);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->status, "failed");
    EXPECT_EQ(snapshot->exitCode, -1);
    EXPECT_NE(snapshot->output.find("No such file or directory"), std::string::npos) << snapshot->output;
}

TEST_F(BackgroundTaskRegistryTest, OutputArrivesInOrderWithSplitCharactersWhole) {
    // Each piece is written separately, the euro sign and the emoji cut in two across the pauses.
    std::string id = start("for i in $(seq 1 20); do echo line$i; sleep 0.005; done;"
                           "printf 'price \\xe2\\x82'; sleep 0.05; printf '\\xac \\xf0\\x9f'; sleep 0.05; "
                           "printf '\\x98\\x80\\n'");
    std::string expected;
    for (int i = 1; i <= 20; ++i)
        expected += "line" + std::to_string(i) + "\n";
    EXPECT_EQ(ended(*registry, id).output, expected + "price \u20ac \U0001F600\n");
}

TEST_F(BackgroundTaskRegistryTest, OutputIsCutToTheNewestCharacters) {
    std::string id = start("head -c 600000 /dev/zero | tr '\\0' a; echo end");
    auto output = ended(*registry, id).output;
    EXPECT_LE(output.size(), 500000u);
    EXPECT_GE(output.size(), 400000u);
    EXPECT_TRUE(output.ends_with("aaaaend\n"));
}

TEST_F(BackgroundTaskRegistryTest, AKilledTaskStaysKilledAndItsWholeGroupEnds) {
    std::string id = start("echo started; sleep 100 & sleep 100");
    ASSERT_TRUE(eventually([&] { return registry->snapshot(id)->output == "started\n"; }));
    EXPECT_TRUE(registry->kill(id));
    EXPECT_EQ(registry->status(id), "killed") << "at once";
    auto snapshot = ended(*registry, id);
    EXPECT_EQ(snapshot.status, "killed") << "the exit does not overwrite it";
    EXPECT_EQ(snapshot.exitCode, 15);
    EXPECT_TRUE(registry->kill(id)) << "a known id";
    EXPECT_EQ(registry->status(id), "killed");
}

TEST_F(BackgroundTaskRegistryTest, KillingAFinishedOrUnknownTaskChangesNothing) {
    std::string id = start("true");
    ASSERT_EQ(ended(*registry, id).status, "completed");
    EXPECT_TRUE(registry->kill(id));
    EXPECT_EQ(registry->status(id), "completed") << "it ended by itself; it was not killed";
    EXPECT_FALSE(registry->kill("NO-SUCH-TASK"));
}

TEST_F(BackgroundTaskRegistryTest, JobsATaskLeftRunningEndWithIt) {
    std::string id = start("sleep 100 & echo done");
    EXPECT_EQ(ended(*registry, id).status, "completed");
}

TEST_F(BackgroundTaskRegistryTest, TellsWhenWhatATaskDetachedWasEnded) {
    // The daemon writes its id once it has left the task's session; the task waits for that.
    const std::string daemon =
        start("(setsid sh -c 'echo $$ > daemon.pid; exec sleep 1000' >/dev/null 2>&1 &); "
              "until [ -s daemon.pid ]; do sleep 0.01; done; echo done");
    const std::string output = ended(*registry, daemon).output;
    EXPECT_TRUE(output.starts_with("done\n")) << output;
    EXPECT_NE(output.find("were ended when it ended"), std::string::npos) << output;
    EXPECT_NE(output.find("without detaching"), std::string::npos) << output;
    EXPECT_EQ(ended(*registry, start("sleep 100 & echo done")).output, "done\n")
        << "a job in the task's group is no detached process";
}

TEST_F(BackgroundTaskRegistryTest, EndingTheRegistryEndsEveryGroupItStarted) {
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(start("echo up; (trap '' TERM; sleep 100) & sleep 100 & sleep 100"));
    for (const auto& id : ids)
        ASSERT_TRUE(eventually([&] { return registry->snapshot(id)->output == "up\n"; }));
    registry->shutdown();
    for (const auto& id : ids)
        EXPECT_TRUE(registry->snapshot(id)->exitCode.has_value());

    std::string late = start("echo too late");
    EXPECT_EQ(registry->status(late), "failed") << "nothing starts once the registry has ended";
    registry.reset();
}

TEST_F(BackgroundTaskRegistryTest, WaitPollsOnTheClockUntilTheTasksEnd) {
    std::string id = start("while [ ! -e release ]; do sleep 0.01; done; echo released");
    EXPECT_EQ(registry->wait({id, "UNKNOWN"}, 0).size(), 1u) << "at once, unknown ids left out";

    auto waiting = std::async(std::launch::async, [&] { return registry->wait({id}, 5000); });
    ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(10)));
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(10)));
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    dir.write("release", "");
    ASSERT_TRUE(eventually([&] { return registry->status(id) == "completed"; }));
    clock->advance(std::chrono::milliseconds(100));
    auto snapshots = waiting.get();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].output, "released\n");

    std::string stuck = start("sleep 100");
    auto timingOut = std::async(std::launch::async, [&] { return registry->wait({stuck}, 250); });
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(10)));
        clock->advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(timingOut.get().at(0).status, "running") << "reported as things stand at the deadline";
    registry->kill(stuck);
}

} // namespace
} // namespace kestrune
