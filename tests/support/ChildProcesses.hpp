#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::testkit {

// Makes this process the reaper of its orphaned descendants: a process that a test leaves behind, even
// one whose parent has ended, then stays visible as a child of the test.
void adoptOrphans();

// The children of this process that are left: living ones (waited for up to `settle`, since a process
// that was just killed takes a moment to go) and ended ones that nobody reaped although this process
// started them (zombies that lead their own group). Ended descendants that were only inherited are reaped
// here, as a system's init would. Whatever is reported is killed and reaped, so one failing test leaves
// nothing behind for the next. Each entry is "pid state command".
std::vector<std::string> leftoverChildren(std::chrono::milliseconds settle = std::chrono::seconds(10));

// The process exists and has not ended (a zombie waiting to be reaped has ended).
bool processRunning(pid_t pid);

// The process id a command wrote into `file` (a number and a line break), once it is there; 0 when it
// is not there within `realTimeout`.
pid_t waitForPidFile(const std::filesystem::path& file);

// A test after which no child of the test process is left: no orphans, no zombies. Checked once the
// derived fixture's members (the services that started the processes) are gone.
class NoLeftoverChildrenTest : public ::testing::Test {
  protected:
    NoLeftoverChildrenTest() { adoptOrphans(); }
    ~NoLeftoverChildrenTest() override { EXPECT_EQ(leftoverChildren(), std::vector<std::string>{}); }
};

} // namespace kestrune::testkit
