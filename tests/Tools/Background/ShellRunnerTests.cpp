#include "Tools/Background/ShellRunner.hpp"

#include "support/ChildProcesses.hpp"
#include "support/RealTime.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <future>
#include <system_error>

namespace kestrune {
namespace {

class ShellRunnerTest : public testkit::NoLeftoverChildrenTest {
  protected:
    ShellRunner::Command zsh(std::string script, double timeoutSeconds = 60) const {
        return {"/bin/zsh", {"-c", std::move(script)}, dir.path(), timeoutSeconds};
    }

    testkit::TempDir dir;
    testkit::TempDir groupRecords;
    std::shared_ptr<ProcessGroups> groups =
        std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(groupRecords.path()));
    ShellRunner runner{std::make_shared<ShellEnvironment>(dir.path()), groups};
};

TEST_F(ShellRunnerTest, ReportsBothStreamsAndTheExitStatus) {
    EXPECT_EQ(runner.run(zsh("pwd; echo oops >&2; exit 3")),
              (ShellRunner::Result{dir.path().string() + "\n", "oops\n", 3}));
    EXPECT_EQ(runner.run(zsh("kill -TERM $$")).exitCode, 15) << "a signal's number stands for the status";
}

TEST_F(ShellRunnerTest, InvalidUtf8IsReplacedNotDropped) {
    auto result = runner.run(zsh("printf 'caf\\xe9 ok'; printf 'fine' >&2"));
    EXPECT_EQ(result.standardOutput, "caf\uFFFD ok");
    EXPECT_EQ(result.standardError, "fine");
}

TEST_F(ShellRunnerTest, GivesTheChildExactlyTheShellEnvironmentAndItsCommandsMark) {
    ShellEnvironment environment(dir.path());
    auto expected = environment.processEntries({{"EXTRA", "1"}});
    ShellRunner::Command command{"/usr/bin/env", {}, dir.path(), 60, {{"EXTRA", "1"}}};
    auto printed = runner.run(command).standardOutput;
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = printed.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(printed.substr(start, end - start));
    // The mark everything the command starts inherits, which tells this program its orphans.
    const std::string markPrefix = "KESTRUNE_COMMAND=" + std::to_string(::getpid()) + ".";
    EXPECT_EQ(std::erase_if(lines, [&](const std::string& line) { return line.starts_with(markPrefix); }), 1u)
        << printed;
    std::ranges::sort(lines);
    EXPECT_EQ(lines, expected);
}

TEST_F(ShellRunnerTest, DrainsAHundredMegabytesWhileKeepingOnlyTheLimit) {
    // Far more than a pipe holds; a runner that read only at the end would sit until the time limit.
    ShellRunner::Command command = zsh("head -c 100000000 /dev/zero | base64; echo done >&2");
    command.outputLimit = 1000;
    auto result = runner.run(command);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardError, "done\n") << "the command ran to its end, no time limit reached";
    std::string lines;
    while (lines.size() < 1000)
        lines += std::string(76, 'A') + "\n";
    EXPECT_EQ(result.standardOutput, lines.substr(0, 1000));
}

TEST_F(ShellRunnerTest, ATimeoutEndsTheCommandAndTheJobsItStarted) {
    // The background sleep holds the output pipes; it must not hold the call, nor outlive it. The limit
    // leaves the shell time to print first, even on a loaded machine.
    auto result = runner.run(zsh("echo started; echo partial >&2; sleep 100 & wait", 2));
    EXPECT_EQ(result.exitCode, 124);
    EXPECT_EQ(result.standardOutput, "started\n");
    EXPECT_EQ(result.standardError, "partial\n\n[timeout after 2.0s]");
}

TEST_F(ShellRunnerTest, JobsLeftRunningOutliveTheCommandUntilTheGroupsEnd) {
    // One job keeps the output pipes and writes to them after the call has returned; one is disowned
    // with its output elsewhere. Both run on, the first without dying of a write to a closed pipe.
    // The chatty job starts writing when the test says so, once the call has returned.
    auto result = runner.run(zsh("nohup sh -c 'echo $$ > chatty.pid; while [ ! -e go ]; do sleep 0.01; done; "
                                 "while true; do echo tick; echo tick >> ticks; sleep 0.02; done' & "
                                 "sleep 100 >/dev/null 2>&1 &! echo $! > quiet.pid; echo parent"));
    EXPECT_EQ(result, (ShellRunner::Result{"parent\n", "", 0}));
    const std::vector<ProcessGroupRecord> kept = groups->running();
    ASSERT_EQ(kept.size(), 1u) << "the command's group is kept";
    EXPECT_EQ(groups->records().read(), kept);

    const pid_t chatty = testkit::waitForPidFile(dir / "chatty.pid");
    const pid_t quiet = testkit::waitForPidFile(dir / "quiet.pid");
    dir.write("go", "");
    // Several writes after the call returned, each of which would have ended the job had its pipe gone.
    ASSERT_TRUE(testkit::eventually([&] { return dir.read("ticks").size() >= 5 * 5; }));
    EXPECT_TRUE(testkit::processRunning(chatty));
    EXPECT_TRUE(testkit::processRunning(quiet));

    groups->endAll();
    EXPECT_FALSE(testkit::processRunning(chatty));
    EXPECT_FALSE(testkit::processRunning(quiet));
    EXPECT_TRUE(groups->records().read().empty());
}

TEST_F(ShellRunnerTest, AGroupIsForgottenOnceTheJobsItKeptAreDone) {
    EXPECT_EQ(runner.run(zsh("echo whole")).standardOutput, "whole\n");
    EXPECT_TRUE(groups->running().empty()) << "a command that leaves nothing running leaves no record";
    EXPECT_TRUE(groups->records().read().empty());

    // The job gives up the pipes at once, so nothing tells when it ends but looking.
    EXPECT_EQ(runner.run(zsh("(exec >/dev/null 2>&1; sleep 0.2) & echo early")).standardOutput, "early\n");
    EXPECT_TRUE(testkit::eventually([&] { return groups->running().empty(); }));
    EXPECT_TRUE(groups->records().read().empty());
}

TEST_F(ShellRunnerTest, AStopEndsTheRun) {
    std::stop_source stop;
    auto running = std::async(std::launch::async,
                              [&] { return runner.run(zsh("sleep 100 & sleep 100"), stop.get_token()); });
    stop.request_stop();
    // Generous: a hang, not a speed check.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = running.get();
    EXPECT_TRUE(result.standardError.ends_with("\n[stopped]"));
    EXPECT_NE(result.exitCode, 0);
}

TEST_F(ShellRunnerTest, TellsWhenWhatACommandDetachedWasEndedAndHowToKeepOne) {
    // The daemon writes its id once it has left the command's session; the command waits for that.
    struct Case {
        std::string name;
        std::string command;
        bool told;
    };
    const std::vector<Case> cases{
        {"a daemon (a double fork into a session of its own)",
         "(setsid sh -c 'echo $$ > daemon.pid; exec sleep 1000' >/dev/null 2>&1 &); "
         "until [ -s daemon.pid ]; do sleep 0.01; done",
         true},
        {"a job left in the command's group", "sleep 1000 >/dev/null 2>&1 &", false},
        {"nothing left", "true", false},
    };
    for (const Case& c : cases) {
        const auto result = runner.run(zsh(c.command + "; echo done"));
        EXPECT_EQ(result.standardOutput, "done\n") << c.name;
        EXPECT_EQ(result.exitCode, 0) << c.name << " (the note does not make it a failure)";
        const bool told = result.standardError.find("were ended when it returned") != std::string::npos &&
                          result.standardError.find("background=true") != std::string::npos;
        EXPECT_EQ(told, c.told) << c.name << ": " << result.standardError;
    }
    const pid_t daemon = testkit::waitForPidFile(dir / "daemon.pid");
    EXPECT_TRUE(testkit::eventually([&] { return !testkit::processRunning(daemon); }));
}

TEST_F(ShellRunnerTest, ThrowsWhenTheProgramCannotStart) {
    EXPECT_THROW(runner.run({"/bin/zsh", {"-c", "true"}, dir / "missing"}), std::system_error);
    EXPECT_THROW(runner.run({dir / "no-such-shell", {}, dir.path()}), std::system_error);
}

TEST(ShellRunner, TimeoutNoteRendersTheLimitAsTheShortestDecimal) {
    struct Case {
        double seconds;
        const char* note;
    };
    const Case cases[] = {{120, "\n[timeout after 120.0s]"},
                          {1, "\n[timeout after 1.0s]"},
                          {1.5, "\n[timeout after 1.5s]"},
                          {0.1, "\n[timeout after 0.1s]"},
                          {2.675, "\n[timeout after 2.675s]"}};
    for (const auto& c : cases)
        EXPECT_EQ(ShellRunner::timeoutNote(c.seconds), c.note) << c.seconds;
}

} // namespace
} // namespace kestrune
