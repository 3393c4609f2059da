/*
 * Runs the tools that read and kill background work against real shell processes and a fake list
 * of subagents. The tools share one task registry, one subagent directory and one virtual clock
 * with the test, so the test starts work directly and then looks at it through a tool. Waiting
 * calls run on another thread and poll in virtual time, which the test moves forward step by step.
 * The shells themselves run in real time, so a test waits for their real state before it advances
 * the clock.
 */
#include "Tools/Background/GetTaskOutputTool.hpp"
#include "Tools/Background/KillTaskTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/Background/BackgroundTestSupport.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/ChildProcesses.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <future>

namespace kestrune {
namespace {

using testkit::ended;
using testkit::eventually;

// Members are built in declaration order: the folders and the clock must come before the registry
// that takes them, and the registry and subagents before the two tools.
class TaskToolsTest : public testkit::NoLeftoverChildrenTest {
  protected:
    ToolResult output(const Json& arguments, std::stop_token stop = {}) const {
        return getOutput.run(arguments.dump(), testkit::toolContext(dir.path()), stop);
    }
    // The lambda copies the arguments and the stop token, so temporaries passed by the caller may
    // die first. A future from std::async waits for its thread when destroyed, so a test has to
    // let the call finish by status, deadline or stop.
    std::future<ToolResult> outputAsync(const Json& arguments, std::stop_token stop = {}) const {
        return std::async(std::launch::async, [=, this] { return output(arguments, stop); });
    }
    ToolResult kill(const Json& arguments) const {
        return killTask.run(arguments.dump(), testkit::toolContext(dir.path()), {});
    }
    // A task of the session the tools are called from (testkit::toolContext's).
    std::string start(const std::string& command, const std::string& description = "job",
                      const std::string& sessionId = "session-1") {
        return tasks->start(command, dir.path(), description, sessionId);
    }
    // Lets the waiting call take `rounds` polls of virtual time, each once it is parked in the clock.
    void advancePolls(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            // Advancing before the call is parked would spend the time before its sleep began, and
            // the call would then wait for time nobody gives it.
            ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(10)));
            clock->advance(GetTaskOutputTool::pollInterval);
        }
    }

    testkit::TempDir dir;
    testkit::TempDir groupRecords;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Process group records get a folder of their own, so they don't appear in dir, where the
    // commands run.
    std::shared_ptr<BackgroundTaskRegistry> tasks = std::make_shared<BackgroundTaskRegistry>(
        std::make_shared<ShellEnvironment>(dir.path()), clock,
        std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(groupRecords.path())));
    std::shared_ptr<testkit::FakeSubagentDirectory> subagents =
        std::make_shared<testkit::FakeSubagentDirectory>();
    GetTaskOutputTool getOutput{tasks, subagents, clock};
    KillTaskTool killTask{tasks, subagents};
};

TEST_F(TaskToolsTest, IdsAreRequired) {
    struct Case {
        // Held as the base class so that one table can serve both tools.
        const ToolExecutor& tool;
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {getOutput, R"({})", "Invalid arguments: task_ids required"},
        {getOutput, R"({"task_ids": "A"})", "Invalid arguments: task_ids required"},
        {getOutput, R"({"task_ids": ["A", 5]})", "Invalid arguments: task_ids required"},
        {getOutput, R"({"task_ids": []})", "Invalid arguments: task_ids required"},
        {killTask, R"({})", "Invalid arguments: task_id required"},
        {killTask, R"({"task_id": 5})", "Invalid arguments: task_id required"},
    };
    for (const auto& c : cases) {
        // Bad arguments come out as a thrown ToolError, not as a failed ToolResult, so a normal
        // return is the failure here. One wrong element, as in ["A", 5], rejects the whole list.
        try {
            c.tool.run(c.arguments, testkit::toolContext(dir.path()), {});
            ADD_FAILURE() << c.arguments;
        } catch (const ToolError& error) {
            EXPECT_STREQ(error.what(), c.error) << c.arguments;
        }
    }
}

TEST_F(TaskToolsTest, ReportsShellsFirstThenSubagentsInListOrder) {
    std::string shell = start("printf 'line one\\nline two'", "build");
    // The section shows the status, so the shell has to be finished before the report is made.
    ended(*tasks, shell);
    // The fields are id, type, description, status, activity and output, as the expected report
    // below shows them.
    subagents->add({"SUB-1", "explore", "find the parser", "completed", "", "The parser is in src/Parse."});
    subagents->add({"SUB-2", "review", "check tests", "running", "reading tests/a.cpp", ""});

    // The shell is listed last but reported first, and twice because its id is given twice. SUB-2
    // stays ahead of SUB-1 as in the list, and the unknown id leaves no trace while others are
    // found.
    auto result = output({{"task_ids", {"SUB-2", "NOBODY", "SUB-1", shell, shell}}});
    const std::string shellSection = "### shell " + shell + " [completed] build\nline one\nline two";
    EXPECT_EQ(result, ToolResult::ok(shellSection + "\n\n" + shellSection +
                                     "\n\n### subagent SUB-2 [running] review \u2014 check tests"
                                     "\nactivity: reading tests/a.cpp\n(no output yet)"
                                     "\n\n### subagent SUB-1 [completed] explore \u2014 find the parser"
                                     "\nThe parser is in src/Parse."));
    EXPECT_EQ(output({{"task_ids", {"NOBODY"}}}),
              ToolResult::ok("No tasks or subagents found for those ids"));
}

// Another session's shell or monitor may print what only that session was allowed to read: to this one it
// does not exist, whether read, waited on or killed.
TEST_F(TaskToolsTest, AnotherSessionsTaskIsNotFound) {
    const std::string finished = start("echo other-secret", "cat", "session-2");
    ended(*tasks, finished);
    const std::string running = start("sleep 100", "wait", "session-2");

    EXPECT_EQ(output({{"task_ids", {finished}}}),
              ToolResult::ok("No tasks or subagents found for those ids"));
    // A way out if the call did wait: its hour is virtual and nobody advances the clock, so
    // without the stop the get below would hang instead of failing.
    std::stop_source giveUp;
    auto waiting = outputAsync({{"task_ids", {running}}, {"timeout_ms", 3600000}}, giveUp.get_token());
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "answered without waiting for it";
    giveUp.request_stop();
    EXPECT_EQ(waiting.get(), ToolResult::ok("No tasks or subagents found for those ids"));
    // The same answer as for an id that does not exist, so it gives away nothing about the other
    // session.
    EXPECT_EQ(kill({{"task_id", running}}), ToolResult::fail("Task not found: " + running));
    EXPECT_EQ(tasks->status(running), "running");
    // The registry's own kill takes no session, which lets the test end the sleep that the tool
    // refused to touch.
    EXPECT_TRUE(tasks->kill(running));
}

TEST_F(TaskToolsTest, ShowsOnlyTheEndOfLongOutput) {
    // 2000 a's and then 8000 b's: a shell section keeps the last 8000 characters, so not one a may
    // show.
    std::string shell =
        start("head -c 2000 /dev/zero | tr '\\0' a; head -c 8000 /dev/zero | tr '\\0' b", "long");
    ended(*tasks, shell);
    // Subagents have a larger allowance: of 12100 characters the last 12000 stay, which drops
    // exactly the x's.
    subagents->add({"SUB", "t", "d", "completed", "", std::string(100, 'x') + std::string(12000, 'y')});
    EXPECT_EQ(output({{"task_ids", {shell}}}).output,
              "### shell " + shell + " [completed] long\n" + std::string(8000, 'b'));
    EXPECT_EQ(output({{"task_ids", {"SUB"}}}).output,
              "### subagent SUB [completed] t \u2014 d\n" + std::string(12000, 'y'));
}

TEST_F(TaskToolsTest, WaitsInVirtualTimeUntilNothingListedRuns) {
    // The shell loops until a file named release appears in its working folder, so the test
    // decides when it ends.
    std::string shell = start("while [ ! -e release ]; do sleep 0.01; done; echo released");
    subagents->add({"SUB", "t", "d", "running", "", ""});
    EXPECT_NE(output({{"task_ids", {shell}}}).output.find("[running]"), std::string::npos)
        << "no wait by default";

    auto waiting = outputAsync({{"task_ids", {shell, "SUB"}}, {"timeout_ms", 10000}});
    // Three polls with both still running must not end the wait.
    advancePolls(3);
    dir.write("release", "");
    // The shell ends in real time, which the virtual clock does not control, so its new status is
    // awaited before polling goes on.
    ASSERT_TRUE(eventually([&] { return tasks->status(shell) == "completed"; }));
    advancePolls(2);
    ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(10))) << "still waiting for the subagent";
    // Changed while the call is parked, so the next poll is the first that can see nothing
    // running.
    subagents->setStatus("SUB", "completed");
    clock->advance(GetTaskOutputTool::pollInterval);
    auto report = waiting.get().output;
    EXPECT_NE(report.find("[completed] job\nreleased\n"), std::string::npos) << report;
    EXPECT_NE(report.find("### subagent SUB [completed]"), std::string::npos) << report;
}

TEST_F(TaskToolsTest, AWaitEndsAtItsDeadlineOrWhenStopped) {
    std::string shell = start("sleep 100");
    auto timingOut = outputAsync({{"task_ids", {shell}}, {"timeout_ms", 500}});
    // Each step needs a parked call, so the wait must last through four polls, and get returns
    // only if the fourth reaches the 500 ms deadline.
    advancePolls(4);
    EXPECT_NE(timingOut.get().output.find("[running]"), std::string::npos) << "reported as things stand";

    std::stop_source stop;
    auto cancelled = outputAsync({{"task_ids", {shell}}, {"timeout_ms", 3600000}}, stop.get_token());
    // Stopping only after the call is parked proves that the stop wakes a sleeping wait, not just
    // that it is checked on entry.
    ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(10)));
    stop.request_stop();
    ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "returns without any more time passing";
    EXPECT_NE(cancelled.get().output.find("[running]"), std::string::npos);
}

TEST_F(TaskToolsTest, KillsShellsAndSubagentsById) {
    // One sleep in the background and one in the foreground: ending the shell alone would leave
    // them running.
    std::string shell = start("echo up; sleep 100 & sleep 100");
    // The output proves that the script is under way before it is killed.
    ASSERT_TRUE(eventually([&] { return tasks->snapshot(shell)->output == "up\n"; }));
    subagents->add({"SUB", "t", "d", "running", "", ""});

    EXPECT_EQ(kill({{"task_id", shell}}), ToolResult::ok("Killed " + shell));
    EXPECT_EQ(ended(*tasks, shell).status, "killed");
    EXPECT_EQ(kill({{"task_id", "SUB"}}), ToolResult::ok("Killed subagent SUB"));
    EXPECT_EQ(subagents->taskView("SUB")->status, "killed");
    EXPECT_EQ(kill({{"task_id", " SUB "}}), ToolResult::fail("Task not found:  SUB "))
        << "looked up as given";
    EXPECT_EQ(kill({{"task_id", "NOBODY"}}), ToolResult::fail("Task not found: NOBODY"));
}

} // namespace
} // namespace kestrune
