/*
 * Runs real shell processes in groups of their own and checks how those groups are recorded,
 * signalled and ended. A record pairs the leader's process id with its start time, and lies in a
 * folder where a later run can find it. ProcessGroups keeps that folder in step with the running
 * groups and first ends what an earlier run left; GroupLifeline ties one command's group to the
 * life of the program through a supervisor process. Processes end in their own time, so several
 * checks poll with eventually instead of looking once.
 */
#include "Support/ProcessGroups.hpp"

#include "Support/Files.hpp"
#include "Support/Process.hpp"
#include "support/ChildProcesses.hpp"
#include "support/CrashingChild.hpp"
#include "support/RealTime.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

extern char** environ;

namespace kestrune {
namespace {

class ProcessGroupsTest : public testkit::NoLeftoverChildrenTest {
  protected:
    // A program leading a group of its own, as the tools start them.
    static pid_t startGroup(const char* script) {
        // Parent and child both call setpgid because either may run first: the group has to exist
        // before the parent records or signals it, and before the child's exec.
        pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(child, child);
        return child;
    }

    // Call this before the leader is reaped. An exited leader can still be looked up until
    // waitpid; after that there is no start time and value() throws.
    static ProcessGroupRecord recordOf(pid_t leader) { return {leader, processStartTime(leader).value()}; }

    // Declared before records, whose path is built from it.
    testkit::TempDir dir;
    ProcessGroupRecordFolder records{dir / "groups"};
};

TEST_F(ProcessGroupsTest, RecordsReadBackAndStrayNamesAreSkipped) {
    EXPECT_TRUE(records.read().empty()) << "a missing folder holds no records";
    records.add({4242, 123456});
    records.add({77, 1});
    // 1.5 and 0.9 have the right shape but ids that must not be signalled as groups: kill takes -1
    // as every process it may reach and 0 as the caller's own group. 99999999999 does not fit a
    // 32-bit process id.
    for (const char* stray : {"notes.txt", "12", "12.", ".5", "1.5", "0.9", "-3.4", "12.x", "99999999999.1"})
        dir.write(std::string("groups/") + stray, "");
    std::vector<ProcessGroupRecord> read = records.read();
    // Sorted so that the comparison does not hang on the order in which the files are read.
    std::ranges::sort(read, {}, &ProcessGroupRecord::group);
    EXPECT_EQ(read, (std::vector<ProcessGroupRecord>{{77, 1}, {4242, 123456}}));
    records.remove({77, 1});
    EXPECT_EQ(records.read(), (std::vector<ProcessGroupRecord>{{4242, 123456}}));
}

TEST_F(ProcessGroupsTest, AnIdHeldByAProcessOfAnotherStartTimeIsNeverSignalled) {
    const pid_t leader = startGroup("exec sleep 100");
    const ProcessGroupRecord record = recordOf(leader);
    // Same id, start time off by one: this must count as a different process and send nothing.
    EXPECT_FALSE(signalProcessGroup({leader, record.startTime + 1}, SIGKILL));
    EXPECT_TRUE(testkit::processRunning(leader));
    EXPECT_TRUE(processGroupAlive(leader));
    EXPECT_TRUE(signalProcessGroup(record, SIGKILL));
    ::waitpid(leader, nullptr, 0);
    EXPECT_FALSE(processGroupAlive(leader));
}

TEST_F(ProcessGroupsTest, AStartEndsTheGroupsAnEarlierRunLeftAndTheirRecords) {
    // A group whose leader is gone but whose job ignores SIGTERM, one running normally, and a record
    // whose id now belongs to another process.
    const pid_t orphaned = startGroup("(trap '' TERM; exec sleep 100) & exit 0");
    // Taken before the waitpid below, which removes the leader while its job keeps the group id in
    // use.
    const ProcessGroupRecord orphanedRecord = recordOf(orphaned);
    ::waitpid(orphaned, nullptr, 0);
    ASSERT_TRUE(processGroupAlive(orphaned)) << "the job runs on without its leader";
    const pid_t running = startGroup("exec sleep 100");
    const pid_t stranger = startGroup("exec sleep 100");
    records.add(orphanedRecord);
    records.add(recordOf(running));
    records.add({stranger, recordOf(stranger).startTime - 1});

    // The plain sleep ends at SIGTERM, the trapping job only at the SIGKILL after 200 ms. The
    // stranger's record is dropped without a signal.
    endProcessGroupsLeftByEarlierRun(records, records.read(), std::chrono::milliseconds(200));
    EXPECT_FALSE(processGroupAlive(orphaned)) << "killed once SIGTERM was ignored past the grace";
    EXPECT_FALSE(testkit::processRunning(running));
    EXPECT_TRUE(testkit::processRunning(stranger));
    EXPECT_TRUE(records.read().empty());

    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    ::waitpid(running, nullptr, 0);
}

// The groups an earlier run left are ended behind the start: making the groups returns while one that
// ignores SIGTERM still has its grace to run (an hour here), and the first command starts only once
// they are gone.
TEST_F(ProcessGroupsTest, TheGroupsAnEarlierRunLeftEndBehindTheStartAndBeforeTheFirstCommand) {
    // Past its trap once the shell has become the sleep.
    const auto ignoringTerm = [] {
        // An ignored signal stays ignored across exec, so the sleep inherits the trap. A SIGTERM
        // arriving before the trap was set would end the shell and prove nothing.
        const pid_t leader = startGroup("trap '' TERM; exec sleep 100");
        const std::string comm = "/proc/" + std::to_string(leader) + "/comm";
        EXPECT_TRUE(testkit::eventually([&] {
            std::string name;
            return std::getline(std::ifstream(comm), name) && name == "sleep";
        }));
        return leader;
    };
    const pid_t stubborn = ignoringTerm();
    records.add(recordOf(stubborn));
    {
        ProcessGroups groups(records, std::chrono::hours(1));
        EXPECT_TRUE(processGroupAlive(stubborn)) << "its grace has not run out";
        // Going (the program quits) cuts the grace short.
    }
    EXPECT_FALSE(processGroupAlive(stubborn)) << "killed, or waiting to be reaped";
    EXPECT_TRUE(records.read().empty());
    ::kill(stubborn, SIGKILL);
    ::waitpid(stubborn, nullptr, 0);

    const pid_t left = ignoringTerm();
    records.add(recordOf(left));
    // Here the grace is short enough to run out: SIGTERM is ignored, SIGKILL follows after 200 ms,
    // and the command below has to wait for both.
    auto groups = std::make_shared<ProcessGroups>(records, std::chrono::milliseconds(200));
    // What the first command sees of the earlier run's group as it starts.
    const std::string stat = "/proc/" + std::to_string(left) + "/stat";
    // The command itself prints the old leader's stat line, so the output shows the state at the
    // moment it ran. A missing entry gives empty output.
    const ProcessResult seen = runProcess({.executable = "/bin/sh",
                                           .arguments = {"-c", "cat " + stat + " 2>/dev/null; exit 0"},
                                           .workingDirectory = "/",
                                           .groups = groups});
    // The old leader is this test's child and stays a zombie until reaped below, so state Z counts
    // as ended just as a vanished entry does.
    const std::optional<ProcessStatus> status = parseProcessStatus(seen.standardOutput);
    EXPECT_TRUE(!status || status->state == 'Z') << seen.standardOutput;
    ::kill(left, SIGKILL);
    ::waitpid(left, nullptr, 0);
}

TEST_F(ProcessGroupsTest, AGroupIsRecordedFromStartToEnd) {
    ProcessGroups groups(records);
    const pid_t leader = startGroup("exec sleep 100");
    // The returned record is what ended takes later, when the start time can no longer be looked
    // up.
    const std::optional<ProcessGroupRecord> record = groups.started(leader, nullptr);
    ASSERT_EQ(record, recordOf(leader));
    EXPECT_EQ(records.read(), std::vector<ProcessGroupRecord>{*record});
    EXPECT_EQ(groups.running(), std::vector<ProcessGroupRecord>{*record});
    ::kill(leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
    groups.ended(*record);
    EXPECT_TRUE(records.read().empty());
    EXPECT_TRUE(groups.running().empty());
    EXPECT_EQ(groups.started(leader, nullptr), std::nullopt) << "a process already reaped is not recorded";
}

TEST_F(ProcessGroupsTest, AKeptGroupIsForgottenOnceItsJobsEndByThemselves) {
    ProcessGroups groups(records);
    int pipe[2];
    // Close-on-exec keeps both pipe ends out of the shell except the copy dup2 puts on its
    // standard output. Once the parent closes its write end, the pipe hangs up when the last job
    // holding that output exits.
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t leader = ::fork();
    if (leader == 0) {
        ::setpgid(0, 0);
        ::dup2(pipe[1], STDOUT_FILENO);
        ::execl("/bin/sh", "sh", "-c", "(sleep 0.2; echo done) & exit 0", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(leader, leader);
    ::close(pipe[1]);
    const ProcessGroupRecord record = groups.started(leader, nullptr).value();
    ::waitpid(leader, nullptr, 0);
    groups.keepRunning(record, {pipe[0]});
    EXPECT_EQ(records.read(), std::vector<ProcessGroupRecord>{record});
    // Nobody calls ended here: the group has to drop out by itself after its job finishes, about
    // 0.2 s on. The folder is read right afterwards without another wait, so the record must not
    // outlast the entry in running.
    ASSERT_TRUE(testkit::eventually([&] { return groups.running().empty(); }));
    EXPECT_TRUE(records.read().empty());
}

// Supervisors, under watches forked from a middle process, come to this test (the reaper of its
// orphans), as does a supervisor whose watch is gone; whether one still runs is read from /proc.
bool aSupervisorRuns() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string stat;
        // An entry without a readable stat leaves the line empty and is skipped below.
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        // The name in parentheses may itself contain spaces or a closing parenthesis, so the
        // fields are read from the last one on. In "812 (group lifeline) S 700" that gives state S
        // and parent 700.
        const auto close = stat.rfind(')');
        if (close == std::string::npos || (stat.find("(lifeline watch)") == std::string::npos &&
                                           stat.find("(group lifeline)") == std::string::npos))
            continue;
        char state = 0;
        int parent = 0;
        // Only direct children count, which keeps out supervisors of other programs. A zombie has
        // already ended.
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid() &&
            state != 'Z')
            return true;
    }
    return false;
}

// A shell running `script` as the leader of a group of its own, under a lifeline.
std::unique_ptr<GroupLifeline> underLifeline(const std::string& script) {
    // The callback stores the leader's id and returns 0 or an error number, which posix_spawn
    // hands back directly without setting errno.
    return std::make_unique<GroupLifeline>(
        [&script](pid_t& leader) {
            // Group 0 makes the shell lead a group named after its own id. Attributes whose flags
            // are not set are ignored by posix_spawn.
            posix_spawnattr_t attributes;
            ::posix_spawnattr_init(&attributes);
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
            ::posix_spawnattr_setpgroup(&attributes, 0);
            // A spawned process inherits the caller's signal mask; the empty one keeps a signal
            // blocked here from staying blocked in the command.
            sigset_t none;
            ::sigemptyset(&none);
            ::posix_spawnattr_setsigmask(&attributes, &none);
            const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
            const int error = ::posix_spawn(&leader, "/bin/sh", nullptr, &attributes,
                                            const_cast<char* const*>(argv), environ);
            ::posix_spawnattr_destroy(&attributes);
            return error;
        },
        std::initializer_list<int>{});
}

TEST_F(ProcessGroupsTest, AGuardedGroupEndsWithTheProgramThatStartedIt) {
    // The program (a forked child) starts a command under a lifeline and is killed while the command
    // sleeps before writing its marker; nothing starts again.
    const auto pidFile = dir / "command.pid";
    const auto marker = dir / "marker";
    const std::string script =
        "echo $$ > '" + pidFile.string() + "'; sleep 30; echo late > '" + marker.string() + "'";
    // The shell creates the pid file before echo fills it, so the kill waits for content, not for
    // the file. SIGKILL runs no destructors in the child: the lifeline object cannot clean up, and
    // the supervisor has to notice the death.
    const int signal = testkit::runAndKillWhen(
        [&] {
            auto lifeline = underLifeline(script);
            ::pause();
        },
        [&] { return !readFileIfExists(pidFile).value_or("").empty(); });
    ASSERT_EQ(signal, SIGKILL);
    const pid_t command = testkit::waitForPidFile(pidFile);
    ASSERT_GT(command, 0);
    EXPECT_TRUE(testkit::eventually([&] { return !testkit::processRunning(command); }))
        << "the command outlived the program";
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(testkit::eventually([] { return !aSupervisorRuns(); }));
}

TEST_F(ProcessGroupsTest, TheSupervisorTellsTheLeadersEndAndLeavesOnceLetGo) {
    // The leader exits with 3 while its background job sleeps on, so the leader's end and the
    // group's end can be told apart.
    const std::string script = "sleep 100 & echo $! > '" + (dir / "job.pid").string() + "'; exit 3";
    auto lifeline = underLifeline(script);
    ASSERT_EQ(lifeline->startError(), 0);
    ASSERT_TRUE(aSupervisorRuns());
    const pid_t job = testkit::waitForPidFile(dir / "job.pid");
    // The descriptor turns readable when the leader has ended; the poll gives up after ten
    // seconds.
    pollfd notice{lifeline->endNotice(), POLLIN, 0};
    ASSERT_EQ(::poll(&notice, 1, 10000), 1);
    const auto end = lifeline->leaderEnd();
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code, 3);
    EXPECT_FALSE(end->bySignal);
    EXPECT_TRUE(processGroupAlive(lifeline->leader())) << "the leader waits, unreaped, for the word";
    // Until this call the dead leader still occupies its process id, so no new process can be
    // given it.
    lifeline->reapLeader();
    EXPECT_TRUE(testkit::processRunning(job)) << "a job in the command's group is kept";
    // Letting go ends the rest of the group, the job included, and then the supervisor.
    lifeline.reset();
    EXPECT_TRUE(testkit::eventually([&] { return !testkit::processRunning(job); }));
    EXPECT_TRUE(testkit::eventually([] { return !aSupervisorRuns(); }));

    // A failed start does not throw: the callback's error comes back through startError.
    const auto missing =
        std::make_unique<GroupLifeline>([](pid_t&) { return ENOENT; }, std::initializer_list<int>{});
    EXPECT_EQ(missing->startError(), ENOENT);
}

} // namespace
} // namespace kestrune
