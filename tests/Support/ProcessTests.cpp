#include "Support/Process.hpp"

#include "Support/Files.hpp"
#include "Support/ProcessGroups.hpp"

#include "support/ChildProcesses.hpp"
#include "support/CrashingChild.hpp"
#include "support/RealTime.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <system_error>

namespace kestrune {
namespace {

// Every process a test starts is gone after it, descendants included.
class ProcessTest : public testkit::NoLeftoverChildrenTest {};

ProcessRequest shell(std::string script, std::filesystem::path cwd = "/") {
    return {"/bin/sh", {"-c", std::move(script)}, std::move(cwd)};
}

TEST_F(ProcessTest, CollectsBothStreamsAndTheExitStatus) {
    testkit::TempDir dir;
    ProcessResult result = runProcess(shell("pwd; echo oops >&2; exit 3", dir.path()));
    EXPECT_EQ(result.standardOutput, dir.path().string() + "\n");
    EXPECT_EQ(result.standardError, "oops\n");
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.endedBySignal || result.timedOut || result.cancelled || result.outputTruncated);

    result = runProcess(shell("kill -TERM $$"));
    EXPECT_TRUE(result.endedBySignal);
    EXPECT_EQ(result.exitCode, 15);
}

TEST_F(ProcessTest, GivesTheChildNoInputAndExactlyTheEnvironmentAsked) {
    EXPECT_EQ(runProcess({"/bin/cat", {}, "/"}).standardOutput, "") << "standard input is /dev/null";
    ProcessRequest request{"/usr/bin/env", {}, "/", std::vector<std::string>{"ONLY=this"}};
    EXPECT_EQ(runProcess(request).standardOutput, "ONLY=this\n");
}

TEST_F(ProcessTest, DrainsLargeOutputOnBothStreamsWhileTheChildRuns) {
    // More than a pipe holds on each stream: reading only at the end would dead-lock.
    ProcessResult result = runProcess(shell("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"));
    EXPECT_EQ(result.standardOutput.size(), 3000000u);
    EXPECT_EQ(result.standardError.size(), 2000000u);

    ProcessRequest capped = shell("head -c 3000000 /dev/zero; echo done >&2");
    capped.outputLimit = 1000;
    result = runProcess(capped);
    EXPECT_EQ(result.standardOutput.size(), 1000u);
    EXPECT_EQ(result.standardError, "done\n") << "the child ran to its end";
    EXPECT_TRUE(result.outputTruncated);
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(ProcessTest, ATimeoutEndsTheChildAndItsGroup) {
    // Long enough for a loaded machine to start the shell and reach its trap before the timeout.
    ProcessRequest request = shell("echo started; sleep 30 & wait");
    request.timeout = std::chrono::milliseconds(1000);
    ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.standardOutput, "started\n");
    EXPECT_TRUE(result.endedBySignal);

    request = shell("trap '' TERM; echo stubborn; sleep 30");
    request.timeout = std::chrono::milliseconds(1000);
    request.terminationGrace = std::chrono::milliseconds(100);
    result = runProcess(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, 9) << "killed once the grace period is over";
}

TEST_F(ProcessTest, AStopEndsTheChild) {
    std::stop_source stop;
    auto running =
        std::async(std::launch::async, [&] { return runProcess(shell("exec sleep 30"), stop.get_token()); });
    stop.request_stop();
    ProcessResult result = running.get();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);

    std::stop_source early;
    early.request_stop();
    EXPECT_TRUE(runProcess(shell("exec sleep 30"), early.get_token()).cancelled);
}

TEST_F(ProcessTest, DoesNotWaitForOutputHeldOpenByADescendant) {
    // The shell ends at once; its background child keeps the pipes open until the test lets it go, so
    // waiting for the end of the output would never return.
    testkit::TempDir dir;
    std::string folder = dir.path().string();
    ProcessResult result = runProcess(shell("echo parent; (while [ -d '" + folder + "' ] && [ ! -e '" +
                                            folder + "/release' ]; do sleep 0.05; done) &"));
    dir.write("release", "");
    EXPECT_EQ(result.standardOutput, "parent\n");
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(ProcessTest, ThrowsWhenTheProgramCannotStart) {
    testkit::TempDir dir;
    EXPECT_THROW(runProcess({dir / "missing", {}, "/"}), std::system_error);
    EXPECT_THROW(runProcess({"/bin/sh", {"-c", "true"}, dir / "missing"}), std::system_error);
    dir.write("not-executable", "#!/bin/sh\n");
    EXPECT_THROW(runProcess({dir / "not-executable", {}, "/"}), std::system_error);
}

TEST_F(ProcessTest, MergedOutputReachesTheSinkInTheOrderWritten) {
    // Pauses between the writes, so the pieces come in separate reads.
    ProcessRequest request = shell("for i in 1 2 3 4 5 6; do echo out$i; echo err$i >&2; sleep 0.01; done");
    request.mergeOutput = true;
    std::vector<std::string> pieces;
    ProcessResult result =
        ChildProcess(request).wait({}, [&](std::string_view bytes) { pieces.emplace_back(bytes); });
    std::string joined;
    for (const auto& piece : pieces)
        joined += piece;
    EXPECT_EQ(joined, "out1\nerr1\nout2\nerr2\nout3\nerr3\nout4\nerr4\nout5\nerr5\nout6\nerr6\n");
    EXPECT_GT(pieces.size(), 1u);
    EXPECT_EQ(result.standardOutput, "") << "what the sink took is not kept again";
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(ProcessTest, EndingTheGroupWithTheChildEndsItsBackgroundJobs) {
    // Without it the call returns and the job lives on; with it the job is ended, even one that keeps no
    // pipe open, and whatever ignores SIGTERM is killed.
    ProcessRequest request =
        shell("sleep 100 & (trap '' TERM; exec sleep 100) >/dev/null 2>&1 & echo parent");
    request.leftoverJobs = ProcessRequest::LeftoverJobs::ended;
    request.terminationGrace = std::chrono::milliseconds(200);
    ProcessResult result = runProcess(request);
    EXPECT_EQ(result.standardOutput, "parent\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.timedOut || result.cancelled);
}

TEST_F(ProcessTest, KeptJobsRunOnWhileTheirGroupIsRecorded) {
    // The job holds the pipes, so the call returns once they have been quiet for a moment.
    testkit::TempDir records;
    auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(records.path()));
    ProcessRequest request = shell("sleep 100 & echo $!; echo parent >&2");
    request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
    request.groups = groups;
    ProcessResult result = runProcess(request);
    EXPECT_EQ(result.standardError, "parent\n");
    EXPECT_EQ(result.exitCode, 0);
    const pid_t job = static_cast<pid_t>(std::stol(result.standardOutput));
    EXPECT_TRUE(testkit::processRunning(job));
    ASSERT_EQ(groups->running().size(), 1u);
    EXPECT_EQ(groups->records().read(), groups->running());

    request.groups.reset();
    groups.reset();
    EXPECT_FALSE(testkit::processRunning(job)) << "the jobs end with the groups that keep them";
    EXPECT_TRUE(ProcessGroupRecordFolder(records.path()).read().empty());
}

TEST_F(ProcessTest, ATimeoutOrStopEndsTheWholeGroupEvenWhenJobsAreKept) {
    testkit::TempDir records;
    auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(records.path()));
    ProcessRequest request = shell("(trap '' TERM; exec sleep 100) & echo $!; exec sleep 100");
    request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
    request.groups = groups;
    // Long enough for a loaded machine to start the job and print its id before the timeout.
    request.timeout = std::chrono::milliseconds(1000);
    request.terminationGrace = std::chrono::milliseconds(100);
    ProcessResult result = runProcess(request);
    EXPECT_TRUE(result.timedOut);
    const pid_t job = static_cast<pid_t>(std::stol(result.standardOutput));
    EXPECT_TRUE(testkit::eventually([&] { return !testkit::processRunning(job); }))
        << "a job that ignores SIGTERM is killed with the rest";
    EXPECT_TRUE(groups->running().empty());
    EXPECT_TRUE(groups->records().read().empty());

    request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
    request.groups = nullptr;
    EXPECT_THROW(ChildProcess{request}, std::invalid_argument);
}

// Ways a command leaves its group on purpose. Each starts, in the folder it runs in, a shell that
// writes its id to "pid" and sleeps far past any wait of these tests, so only being ended ends it
// while they look (however long a loaded machine takes to end it).
struct Detaching {
    std::string name;
    std::string command;
};

std::vector<Detaching> detachingCommands() {
    const std::string sleeper = "'echo $$ > pid; exec sleep 1000'";
    return {
        {"setsid", "setsid sh -c " + sleeper + " &"},
        {"setsid -f", "setsid -f sh -c " + sleeper},
        {"double fork and setsid", "(setsid sh -c " + sleeper + " &)"},
        {"a group of its own", "perl -e 'setpgrp(0, 0); exec @ARGV' sh -c " + sleeper + " &"},
        {"tmux", "tmux -S tmux.socket -f /dev/null new-session -d sh -c " + sleeper},
    };
}

// The detached shell was ended: on its own it would still be sleeping.
void expectDetachedEnded(const testkit::TempDir& dir, const std::string& name) {
    const pid_t detached = testkit::waitForPidFile(dir / "pid");
    ASSERT_GT(detached, 0) << name;
    EXPECT_TRUE(testkit::eventually([&] { return !testkit::processRunning(detached); }))
        << name << ": the detached shell outlived its command";
}

TEST_F(ProcessTest, WhatACommandDetachesEndsWithTheProgramKilledWhileItRuns) {
    for (const Detaching& detaching : detachingCommands()) {
        testkit::TempDir dir;
        const int signal = testkit::runAndKillWhen(
            [&] {
                auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(dir / "groups"));
                ProcessRequest request = shell(detaching.command + "\nsleep 30", dir.path());
                request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
                request.groups = groups;
                runProcess(request);
            },
            [&] { return !readFileIfExists(dir / "pid").value_or("").empty(); });
        ASSERT_EQ(signal, SIGKILL) << detaching.name;
        expectDetachedEnded(dir, detaching.name);
    }
}

TEST_F(ProcessTest, WhatACommandDetachesEndsWithTheCommand) {
    // Ended whether or not the command's own jobs are kept running; a kept job runs on.
    for (const Detaching& detaching : detachingCommands()) {
        testkit::TempDir dir;
        auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(dir / "groups"));
        ProcessRequest request =
            shell(detaching.command + "\nuntil [ -s pid ]; do sleep 0.01; done", dir.path());
        request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
        request.groups = groups;
        const ProcessResult result = runProcess(request);
        EXPECT_EQ(result.exitCode, 0) << detaching.name;
        EXPECT_TRUE(result.detachedEnded) << detaching.name;
        expectDetachedEnded(dir, detaching.name);

        std::filesystem::remove(dir / "pid");
        request.arguments[1] = "sleep 100 >/dev/null 2>&1 & echo $! > job; " + request.arguments[1];
        EXPECT_EQ(runProcess(request).exitCode, 0) << detaching.name;
        expectDetachedEnded(dir, detaching.name);
        const pid_t job = testkit::waitForPidFile(dir / "job");
        EXPECT_TRUE(testkit::processRunning(job)) << detaching.name << ": the kept job was ended";
    }
}

// A field of /proc/<pid>/status ("PPid", "State"), its value as written; empty when there is none.
std::string statusField(pid_t pid, std::string_view name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    }
    return {};
}

pid_t parentOf(pid_t pid) {
    const std::string parent = statusField(pid, "PPid");
    return parent.empty() ? 0 : static_cast<pid_t>(std::stol(parent));
}

// What a command can do to the supervisor it runs under ($PPID), around detaching a sleep.
struct SupervisorTurnedOn {
    std::string name;
    std::string command;
};

TEST_F(ProcessTest, ACommandThatTurnsOnItsSupervisorNeitherHoldsAStopNorOutlivesIt) {
    // The command writes its supervisor's id, turns on it and detaches a sleep that adds its id to
    // "pids", then sleeps; once a sleep is there (or the call is over), it is stopped. The supervisor's
    // watch, when there is one, is its parent. A kill of the supervisor ends the command at once,
    // before it could detach anything: a kill that comes after a detach is made by the detached
    // process itself, once it has written its id.
    const std::string detach = "setsid -f sh -c 'echo $$ >> pids; exec sleep 1000'";
    const std::string stopWatch =
        "w=$(awk '/^PPid/{print $2}' /proc/$PPID/status); grep -qx 'lifeline watch' /proc/$w/comm && "
        "kill -STOP $w";
    const std::vector<SupervisorTurnedOn> cases{
        {"stops its supervisor", "kill -STOP $PPID; " + detach},
        {"stops its supervisor and the supervisor's watch", stopWatch + "; kill -STOP $PPID; " + detach},
        {"detaches a process that kills its supervisor",
         "setsid -f sh -c \"echo \\$\\$ >> pids; kill -9 $PPID; exec sleep 1000\""},
        {"detaches, then kills its supervisor",
         detach + "; until [ -s pids ]; do sleep 0.01; done; kill -9 $PPID"},
    };
    for (const SupervisorTurnedOn& turnedOn : cases) {
        testkit::TempDir dir;
        auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(dir / "groups"));
        ProcessRequest request =
            shell("echo $PPID > supervisor; " + turnedOn.command + "; exec sleep 1000", dir.path());
        request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
        request.groups = groups;
        std::optional<ChildProcess> child;
        try {
            child.emplace(request);
        } catch (const std::system_error& error) {
            // The command runs as soon as it is spawned: when it turns on its supervisor before the
            // supervisor has said it started (a loaded machine), the start fails within the bound and
            // everything is ended with it.
            EXPECT_STREQ(error.what(), "start a process group supervisor: No child processes")
                << turnedOn.name;
        }
        if (child) {
            std::stop_source stop;
            auto waiting = std::async(std::launch::async, [&] { return child->wait(stop.get_token()); });
            const pid_t supervisor = testkit::waitForPidFile(dir / "supervisor");
            testkit::eventually([&] {
                return std::filesystem::exists(dir / "pids") ||
                       waiting.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
            });
            stop.request_stop();
            // Far past the grace period and the supervisor's bound, even on a loaded machine.
            const bool ended = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            EXPECT_TRUE(ended) << turnedOn.name << ": the stop did not end the call";
            if (!ended) {
                ::kill(parentOf(supervisor), SIGCONT);
                ::kill(supervisor, SIGCONT);
            }
            waiting.get();
        }
        // Every case detaches before anything can end it; a start that failed ran nothing to the end.
        const std::string pids = readFileIfExists(dir / "pids").value_or("");
        if (child) {
            EXPECT_FALSE(pids.empty()) << turnedOn.name << ": nothing was detached";
        }
        std::istringstream detached(pids);
        for (pid_t sleep; detached >> sleep;) {
            EXPECT_TRUE(testkit::eventually([&] { return !testkit::processRunning(sleep); }))
                << turnedOn.name << ": a detached sleep outlived the call";
        }
    }
}

// The watch's name, while a process of that id is one.
bool aLifelineWatch(pid_t pid) {
    return readFileIfExists("/proc/" + std::to_string(pid) + "/comm").value_or("") == "lifeline watch\n";
}

TEST_F(ProcessTest, ACommandThatKillsOrStopsItsSupervisorAndWatchLeavesNothingOnceTheProgramEnds) {
    // The command writes its own id and its watch's, turns on both and detaches a sleep that writes its
    // id to "pids"; it runs to its end and the program then ends as it does when it quits. This process
    // is the reaper of orphans below it, as the program is, so whatever is left stays in view. A kill
    // that comes after a detach is made by the detached process, once it has written its id: one made
    // by the command ends it before it could detach anything.
    const std::string findWatch = "echo $$ > command; w=$(awk '/^PPid/{print $2}' /proc/$PPID/status); "
                                  "echo $w > watch; ";
    const std::string detach = "setsid -f sh -c 'echo $$ >> pids; exec sleep 1000'; ";
    const std::string detached = "until [ -s pids ]; do sleep 0.01; done; ";
    const auto detachAndKill = [](const std::string& victims) {
        return "setsid -f sh -c \"echo \\$\\$ >> pids; kill -9 " + victims + "; exec sleep 1000\"; ";
    };
    const std::vector<SupervisorTurnedOn> cases{
        {"detaches a process that kills its watch and supervisor", detachAndKill("$w $PPID")},
        {"detaches a process that kills its supervisor and watch", detachAndKill("$PPID $w")},
        {"detaches, then kills its supervisor and watch", detach + detached + "kill -9 $PPID $w; "},
        {"stops its watch", "kill -STOP $w; " + detach + detached},
    };
    for (const SupervisorTurnedOn& turnedOn : cases) {
        testkit::TempDir dir;
        auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(dir / "groups"));
        ProcessRequest request = shell(findWatch + turnedOn.command + "exit 0", dir.path());
        request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
        request.groups = groups;
        bool started = true;
        try {
            runProcess(request);
        } catch (const std::system_error& error) {
            started = false;
            // Turned on before the supervisor said it started (see above).
            EXPECT_STREQ(error.what(), "start a process group supervisor: No child processes")
                << turnedOn.name;
        }
        groups.reset();
        request.groups.reset();

        const pid_t command = testkit::waitForPidFile(dir / "command");
        const pid_t watch = testkit::waitForPidFile(dir / "watch");
        ASSERT_TRUE(command > 0 && watch > 0) << turnedOn.name;
        EXPECT_FALSE(testkit::processRunning(command))
            << turnedOn.name << ": the command outlived the program";
        EXPECT_FALSE(aLifelineWatch(watch)) << turnedOn.name << ": its watch was left, stopped or unreaped";
        // The command may be ended as soon as its sleep is detached; the sleep has written its id.
        const std::string pids = readFileIfExists(dir / "pids").value_or("");
        if (started) {
            EXPECT_FALSE(pids.empty()) << turnedOn.name << ": nothing was detached";
        }
        std::istringstream detachedIds(pids);
        for (pid_t sleep; detachedIds >> sleep;)
            EXPECT_FALSE(testkit::processRunning(sleep))
                << turnedOn.name << ": a detached sleep outlived the program";
    }
}

TEST_F(ProcessTest, KeptJobsWhoseSupervisorNoLongerAnswersEndAtQuit) {
    // The command ends and leaves a job; then its supervisor and the supervisor's watch are stopped.
    testkit::TempDir dir;
    auto groups = std::make_shared<ProcessGroups>(ProcessGroupRecordFolder(dir / "groups"));
    ProcessRequest request =
        shell("echo $PPID > supervisor; sleep 1000 >/dev/null 2>&1 & echo $! > job", dir.path());
    request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
    request.groups = groups;
    EXPECT_EQ(runProcess(request).exitCode, 0);
    const pid_t job = testkit::waitForPidFile(dir / "job");
    const pid_t supervisor = testkit::waitForPidFile(dir / "supervisor");
    ASSERT_TRUE(testkit::processRunning(job));
    const pid_t watch = parentOf(supervisor);
    if (watch != ::getpid())
        ::kill(watch, SIGSTOP);
    ::kill(supervisor, SIGSTOP);
    ASSERT_TRUE(testkit::eventually([&] { return statusField(supervisor, "State").starts_with("T"); }));

    const auto quitting = std::chrono::steady_clock::now();
    groups.reset();
    request.groups.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, std::chrono::seconds(10))
        << "far past the grace period and the supervisor's bound, even on a loaded machine";
    EXPECT_TRUE(testkit::eventually([&] { return !testkit::processRunning(job); }));
    EXPECT_TRUE(testkit::eventually([&] { return !testkit::processRunning(supervisor); }))
        << "the stopped supervisor was left";
}

TEST_F(ProcessTest, AStartedChildThatIsNeverWaitedForIsKilledAndReaped) {
    { ChildProcess child(shell("sleep 100 & exec sleep 100")); }
    testkit::TempDir dir;
    EXPECT_THROW(ChildProcess({"/bin/sh", {"-c", "true"}, dir / "missing"}), std::system_error)
        << "a start that fails throws at once, before any wait";
}

} // namespace
} // namespace kestrune
