/*
 * Runs real shell commands in a temporary workspace and compares the tool's answers with the full
 * text the model would read. A call has its arguments checked, passes the gate, and then either
 * runs to its end in the foreground or is registered as a background task. Malformed arguments
 * raise a ToolError, while refusals, timeouts and shells that fail to start come back as failed
 * results. Where a command must not run, the tests look for the file it would have created and for
 * tasks in the registry.
 */
#include "Tools/Shell/RunTerminalTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/Background/BackgroundTestSupport.hpp"
#include "Tools/Files/FileToolsTestSupport.hpp"
#include "Tools/Shell/ShellToolsTestSupport.hpp"
#include "support/ShownPrompts.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

class RunTerminalToolTest : public testkit::ShellToolTest {
  protected:
    std::string cwd() const { return workspace.path().string(); }

    // Built from services of the base fixture, which are complete by the time this member is
    // initialised.
    RunTerminalTool tool{gate, runner, tasks};
};

TEST_F(RunTerminalToolTest, ACommandIsRequired) {
    // A missing key, a blank string and a value of another type all give the same message. Raw
    // JSON text goes straight to the tool here, and the error is thrown, not returned as a result.
    for (const char* arguments :
         {R"({})", R"({"command": "   "})", R"({"command": "\n\t"})", R"({"command": 5})"}) {
        try {
            tool.run(arguments, testkit::toolContext(workspace.path()), {});
            ADD_FAILURE() << arguments;
        } catch (const ToolError& error) {
            EXPECT_STREQ(error.what(), "Invalid arguments: command required") << arguments;
        }
    }
}

TEST_F(RunTerminalToolTest, ReportsAForegroundRun) {
    struct Case {
        const char* command;
        std::string report;
        bool isError;
    };
    // The first case has a blank line before the stderr heading because the output keeps its own
    // newline and the report adds another. An empty stream gets no heading, and only when both are
    // empty does "(no output)" appear. Text on stderr does not make a result an error; the exit
    // code of 3 does.
    const Case cases[] = {
        {"echo out; echo err >&2; exit 3",
         "exit code: 3\ncwd: " + cwd() + "\n--- stdout ---\nout\n\n--- stderr ---\nerr\n", true},
        {"true", "exit code: 0\ncwd: " + cwd() + "\n(no output)", false},
        {"echo only >&2", "exit code: 0\ncwd: " + cwd() + "\n--- stderr ---\nonly\n", false},
        {"  pwd\n", "exit code: 0\ncwd: " + cwd() + "\n--- stdout ---\n" + cwd() + "\n", false},
    };
    for (const auto& c : cases) {
        auto result = run(tool, {{"command", c.command}, {"description", "d"}});
        EXPECT_EQ(result.output, c.report) << c.command;
        EXPECT_EQ(result.isError, c.isError) << c.command;
        EXPECT_EQ(result.metadata.size(), 0u);
    }
    EXPECT_EQ(tasks->snapshots().size(), 0u) << "nothing went to the background";
}

TEST_F(RunTerminalToolTest, ClipsLongOutput) {
    // Produces 200000 characters, of which the first 60000 are kept and followed by the truncation
    // mark. The doubled backslash is C++ escaping, so tr receives \0.
    auto result = run(tool, {{"command", "head -c 200000 /dev/zero | tr '\\0' x"}});
    EXPECT_EQ(result.output, "exit code: 0\ncwd: " + cwd() + "\n--- stdout ---\n" + std::string(60000, 'x') +
                                 "\n\u2026[truncated]");
}

TEST_F(RunTerminalToolTest, TheTimeLimitIsAtLeastOneSecond) {
    // Both values are raised to the minimum: 500 milliseconds and a negative limit are each
    // reported as 1.0s. The exit code is then 124, and the timeout note stands in the stderr
    // section.
    for (int timeout : {500, -5}) {
        auto result = run(tool, {{"command", "sleep 100"}, {"timeout", timeout}});
        EXPECT_EQ(result.output, "exit code: 124\ncwd: " + cwd() + "\n--- stderr ---\n\n[timeout after 1.0s]")
            << timeout;
        EXPECT_TRUE(result.isError);
    }
}

TEST_F(RunTerminalToolTest, AStopEndsAForegroundRun) {
    std::stop_source stop;
    auto running = std::async(std::launch::async, [&] {
        // The shell has one child in its background and one in its foreground, so ending the shell
        // alone would leave a sleep running.
        return run(tool, {{"command", "sleep 100 & sleep 100"}}, stop.get_token());
    });
    // Nothing waits for the command to start first, so the stop may arrive before or during the
    // run; the result must be the same.
    stop.request_stop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = running.get();
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.ends_with("\n[stopped]")) << result.output;
}

TEST_F(RunTerminalToolTest, StartsABackgroundTaskAndAnswersAtOnce) {
    // The command is trimmed before it is shown, the absent description becomes "shell", and the
    // timeout of 1 does not keep the task from delivering its output.
    auto result = run(tool, {{"command", " echo hi "}, {"background", true}, {"timeout", 1}});
    ASSERT_FALSE(result.isError);
    auto all = tasks->snapshots();
    ASSERT_EQ(all.size(), 1u);
    std::string id = all[0].id;
    EXPECT_EQ(result.output, "Background task started.\ntask_id: " + id + "\ndescription: shell\ncwd: " +
                                 cwd() + "\ncommand: echo hi\n\nPoll with get_task_output (task_ids: [\"" +
                                 id + "\"]). Kill with kill_task if needed.");
    auto snapshot = testkit::ended(*tasks, id);
    EXPECT_EQ(snapshot.output, "hi\n");
    EXPECT_EQ(snapshot.sessionId, "session-1");
    EXPECT_EQ(snapshot.description, "shell");

    // A blank description is trimmed to nothing and stays empty; the default applies only when the
    // key is absent.
    result = run(tool, {{"command", "true"}, {"background", true}, {"description", "   "}});
    EXPECT_NE(result.output.find("\ndescription: \ncwd: "), std::string::npos) << result.output;
    result = run(tool, {{"command", "true"}, {"background", "yes"}});
    EXPECT_TRUE(result.output.starts_with("exit code: 0"))
        << "only JSON true sends a command to the background";
}

TEST_F(RunTerminalToolTest, RefusesDangerousCommandsInTheForegroundAndTheBackground) {
    for (bool background : {false, true}) {
        auto result = run(tool, {{"command", "sudo touch made"}, {"background", background}});
        EXPECT_EQ(result, ToolResult::fail(
                              "Refusing `sudo` \u2014 run elevated commands outside Kestrune if needed."));
    }
    EXPECT_EQ(tasks->snapshots().size(), 0u);
    // The command would have created this file in the workspace, so its absence shows that neither
    // call reached a shell.
    EXPECT_FALSE(std::filesystem::exists(workspace / "made"));
}

TEST_F(RunTerminalToolTest, AsksToTurnTerminalToolsOnWhenTheyAreOff) {
    auto declined = runAnswering(tool, {{"command", "touch made"}}, false);
    EXPECT_EQ(declined,
              ToolResult::fail("Terminal tools were not enabled. Turn them on in Settings \u2192 Terminal "
                               "tools (or allow when prompted) to run shell commands."));
    EXPECT_FALSE(std::filesystem::exists(workspace / "made"));
    // A refusal changes nothing: the preference stays off and no announcement is counted, so the
    // next call asks again.
    EXPECT_FALSE(preference->isEnabled());
    EXPECT_EQ(enabledByPrompt, 0);

    auto accepted = runAnswering(tool, {{"command", "touch made"}}, true);
    EXPECT_EQ(accepted.output, "exit code: 0\ncwd: " + cwd() + "\n(no output)") << "ran in the same call";
    EXPECT_TRUE(std::filesystem::exists(workspace / "made"));
    EXPECT_TRUE(preference->isEnabled());
    // The count is current because runAnswering delivers pending announcements before it returns.
    EXPECT_EQ(enabledByPrompt, 1);
}

TEST_F(RunTerminalToolTest, TwoCommandsOfOneReplyShareTheAnswerToTurnTerminalToolsOn) {
    preference->setEnabled(false);
    auto first = runAsync(tool, {{"command", "touch first"}});
    // The first question must be on show before the second call starts; otherwise either call
    // could be the one that asks.
    ASSERT_TRUE(testkit::pumpUntil(*main, [&] { return shown.size() == 1; }));
    auto second = runAsync(tool, {{"command", "touch second"}});
    // Checked without stopping the test: the answer below lets every call end.
    EXPECT_TRUE(testkit::pumpUntil(*main, [&] { return broker->waitingCount() == 2; }));
    EXPECT_EQ(shown.size(), 1u) << "the second call waits for the question shown";
    // A zero wait only polls. The timeout status means the first call is still blocked on the
    // answer.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    // One answer releases both waiting calls, and each then runs its own command.
    testkit::answerShown(*broker, true);
    EXPECT_FALSE(first.get().isError);
    EXPECT_FALSE(second.get().isError);
    EXPECT_TRUE(std::filesystem::exists(workspace / "first"));
    EXPECT_TRUE(std::filesystem::exists(workspace / "second"));
}

TEST_F(RunTerminalToolTest, RefusesWithoutWorkspaceAccess) {
    // Only the gate differs from the fixture's tool; runner and registry are shared, so the check
    // on tasks below covers this tool too.
    RunTerminalTool refused(gateWith(std::make_shared<testkit::RefusingAccess>()), runner, tasks);
    auto result = run(refused, {{"command", "touch made"}, {"background", true}});
    EXPECT_EQ(result,
              ToolResult::fail("No access to " + cwd() +
                               "\n\nOpen **File \u2192 Open Workspace\u2026** (or the workspace access "
                               "sheet) and grant the project folder, then re-run the command."));
    EXPECT_EQ(tasks->snapshots().size(), 0u);
}

TEST_F(RunTerminalToolTest, AShellThatCannotStartIsAFailedResult) {
    // This folder is never created. The call bypasses the fixture's run helper because that one
    // passes the existing workspace.
    auto result = tool.run(R"({"command": "true"})", testkit::toolContext(workspace / "missing"), {});
    EXPECT_TRUE(result.isError);
    EXPECT_TRUE(result.output.starts_with("Failed to run command: ")) << result.output;
    EXPECT_NE(result.output.find("No such file or directory"), std::string::npos) << result.output;
}

} // namespace
} // namespace kestrune
