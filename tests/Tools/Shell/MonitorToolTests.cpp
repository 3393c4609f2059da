/*
 * Drives the monitor tool through the fixture's gate and task registry. A call that passes the
 * gate becomes a background task and is answered at once with its id, so the tests take the id
 * from the answer or the registry and read the task's description, output and status there once it
 * has ended.
 */
#include "Tools/Shell/MonitorTool.hpp"

#include "Tools/Background/BackgroundTestSupport.hpp"
#include "Tools/Shell/ShellToolsTestSupport.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

class MonitorToolTest : public testkit::ShellToolTest {
  protected:
    MonitorTool tool{gate, tasks};
};

TEST_F(MonitorToolTest, StartsABackgroundTaskMarkedAsAMonitor) {
    auto result = run(tool, {{"command", "echo watching"}, {"description", "log tail"}, {"timeout_ms", 1}});
    auto all = tasks->snapshots();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(result, ToolResult::ok("Monitor started: " + all[0].id));
    auto snapshot = testkit::ended(*tasks, all[0].id);
    EXPECT_EQ(snapshot.description, "monitor: log tail");
    // The whole output arrives even though the call set timeout_ms to 1.
    EXPECT_EQ(snapshot.output, "watching\n");
    EXPECT_EQ(snapshot.sessionId, "session-1");
}

TEST_F(MonitorToolTest, TakesTheCommandAsItIsAndDefaultsTheDescription) {
    for (const Json& arguments : {Json::object(), Json{{"command", "   "}}}) {
        auto result = run(tool, arguments);
        ASSERT_TRUE(result.output.starts_with("Monitor started: ")) << result.output;
        // "Monitor started: " is 17 characters long, so the rest is the task id; the assertion
        // above ensures that the prefix is there to cut.
        auto snapshot = testkit::ended(*tasks, result.output.substr(17));
        EXPECT_EQ(snapshot.description, "monitor: monitor");
        EXPECT_EQ(snapshot.status, "completed") << "zsh with nothing to do";
    }
}

TEST_F(MonitorToolTest, PassesTheSameGateAsEveryShellCommand) {
    auto refused = run(tool, {{"command", "tail -f log; sudo reboot"}, {"description", "d"}});
    EXPECT_EQ(refused,
              ToolResult::fail("Refusing `sudo` \u2014 run elevated commands outside Kestrune if needed."));

    auto declined = runAnswering(tool, {{"command", "echo hi"}, {"description", "d"}}, false);
    EXPECT_TRUE(declined.isError);
    EXPECT_TRUE(declined.output.starts_with("Terminal tools were not enabled.")) << declined.output;
    // Neither the refused nor the declined call left a task behind.
    EXPECT_EQ(tasks->snapshots().size(), 0u);
}

} // namespace
} // namespace kestrune
