#include "Support/ProcessGroups.hpp"

#include "Support/Files.hpp"
#include "support/ChildProcesses.hpp"
#include "support/CrashingChild.hpp"
#include "support/RealTime.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace kestrune {
namespace {

class ProcessGroupsTest : public testkit::NoLeftoverChildrenTest {
  protected:
    // A program leading a group of its own, as the tools start them.
    static pid_t startGroup(const char* script) {
        pid_t child = ::fork();
        if (child == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", script, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(child, child);
        return child;
    }

    static ProcessGroupRecord recordOf(pid_t leader) { return {leader, processStartTime(leader).value()}; }

    testkit::TempDir dir;
    ProcessGroupRecordFolder records{dir / "groups"};
};

TEST_F(ProcessGroupsTest, RecordsReadBackAndStrayNamesAreSkipped) {
    EXPECT_TRUE(records.read().empty()) << "a missing folder holds no records";
    records.add({4242, 123456});
    records.add({77, 1});
    for (const char* stray : {"notes.txt", "12", "12.", ".5", "1.5", "0.9", "-3.4", "12.x", "99999999999.1"})
        dir.write(std::string("groups/") + stray, "");
    std::vector<ProcessGroupRecord> read = records.read();
    std::ranges::sort(read, {}, &ProcessGroupRecord::group);
    EXPECT_EQ(read, (std::vector<ProcessGroupRecord>{{77, 1}, {4242, 123456}}));
    records.remove({77, 1});
    EXPECT_EQ(records.read(), (std::vector<ProcessGroupRecord>{{4242, 123456}}));
}

TEST_F(ProcessGroupsTest, AnIdHeldByAProcessOfAnotherStartTimeIsNeverSignalled) {
    const pid_t leader = startGroup("exec sleep 100");
    const ProcessGroupRecord record = recordOf(leader);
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
    const ProcessGroupRecord orphanedRecord = recordOf(orphaned);
    ::waitpid(orphaned, nullptr, 0);
    ASSERT_TRUE(processGroupAlive(orphaned)) << "the job runs on without its leader";
    const pid_t running = startGroup("exec sleep 100");
    const pid_t stranger = startGroup("exec sleep 100");
    records.add(orphanedRecord);
    records.add(recordOf(running));
    records.add({stranger, recordOf(stranger).startTime - 1});

    endProcessGroupsLeftByEarlierRun(records, std::chrono::milliseconds(200));
    EXPECT_FALSE(processGroupAlive(orphaned)) << "killed once SIGTERM was ignored past the grace";
    EXPECT_FALSE(testkit::processRunning(running));
    EXPECT_TRUE(testkit::processRunning(stranger));
    EXPECT_TRUE(records.read().empty());

    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
    ::waitpid(running, nullptr, 0);
}

TEST_F(ProcessGroupsTest, AGroupIsRecordedFromStartToEnd) {
    ProcessGroups groups(records);
    const pid_t leader = startGroup("exec sleep 100");
    const std::optional<ProcessGroupRecord> record = groups.started(leader, GroupLifeline());
    ASSERT_EQ(record, recordOf(leader));
    EXPECT_EQ(records.read(), std::vector<ProcessGroupRecord>{*record});
    EXPECT_EQ(groups.running(), std::vector<ProcessGroupRecord>{*record});
    ::kill(leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
    groups.ended(*record);
    EXPECT_TRUE(records.read().empty());
    EXPECT_TRUE(groups.running().empty());
    EXPECT_EQ(groups.started(leader, GroupLifeline()), std::nullopt)
        << "a process already reaped is not recorded";
}

TEST_F(ProcessGroupsTest, AKeptGroupIsForgottenOnceItsJobsEndByThemselves) {
    ProcessGroups groups(records);
    int pipe[2];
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
    const ProcessGroupRecord record = groups.started(leader, GroupLifeline()).value();
    ::waitpid(leader, nullptr, 0);
    groups.keepRunning(record, {pipe[0]});
    EXPECT_EQ(records.read(), std::vector<ProcessGroupRecord>{record});
    ASSERT_TRUE(testkit::eventually([&] { return groups.running().empty(); }));
    EXPECT_TRUE(records.read().empty());
}

// Supervisors are shells in a session of their own that, orphaned at once, come to this test (the
// reaper of its orphans); whether one still runs is read from /proc.
bool aSupervisorRuns() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string stat;
        std::getline(std::ifstream(entry.path() / "stat"), stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(sh)") == std::string::npos)
            continue;
        // Fields after the name: state, parent, group, session.
        char state = 0;
        int parent = 0, group = 0, session = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &session) == 4 &&
            parent == ::getpid() && state != 'Z' && session != ::getsid(0))
            return true;
    }
    return false;
}

TEST_F(ProcessGroupsTest, AGuardedGroupEndsWithTheProgramThatStartedIt) {
    // The program (a forked child) starts a command guarded by a lifeline and is killed while the
    // command sleeps before writing its marker; nothing starts again.
    const auto pidFile = dir / "command.pid";
    const auto marker = dir / "marker";
    const std::string script =
        "echo $$ > '" + pidFile.string() + "'; sleep 30; echo late > '" + marker.string() + "'";
    const int signal = testkit::runAndKillWhen(
        [&] {
            GroupLifeline lifeline;
            lifeline.guard(startGroup(script.c_str()));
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
    // Orphaned by the kill, the command came to this test, which reaps it as init would.
    ::waitpid(command, nullptr, 0);
}

TEST_F(ProcessGroupsTest, AGroupLetGoIsLeftAlone) {
    const pid_t leader = startGroup("exec sleep 100");
    {
        GroupLifeline lifeline;
        lifeline.guard(leader);
        ASSERT_TRUE(aSupervisorRuns());
    }
    ASSERT_TRUE(testkit::eventually([] { return !aSupervisorRuns(); }));
    EXPECT_TRUE(testkit::processRunning(leader));
    ::kill(leader, SIGKILL);
    ::waitpid(leader, nullptr, 0);
}

} // namespace
} // namespace kestrune
