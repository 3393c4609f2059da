/*
 * Checks that a lock file admits one holder at a time, be the rival another process or a second
 * object in the same one, and that the lock is free again after the holder's destructor or death.
 */
#include "Support/ProcessLock.hpp"

#include "support/TempDir.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrune {
namespace {

// A child process that takes the lock, reports through a pipe, then waits to be killed.
pid_t holdLockInChild(const std::filesystem::path& file) {
    // The parent's read blocks until the child has the lock. As the parent closes its write end
    // first, a child that fails gives end of file instead of a hang.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        try {
            ProcessLock lock(file);
            char byte = 'y';
            [[maybe_unused]] ssize_t written = ::write(ready[1], &byte, 1);
            for (;;)
                ::pause();
        } catch (...) {
            ::_exit(1);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    return child;
}

TEST(ProcessLock, ASecondProcessIsRefusedWithTheHoldersIdUntilTheHolderIsKilled) {
    testkit::TempDir dir;
    auto file = dir / "app" / "instance.lock";
    pid_t child = holdLockInChild(file);

    try {
        ProcessLock second(file);
        ADD_FAILURE() << "the lock was taken twice";
    } catch (const ProcessLockHeldError& error) {
        EXPECT_EQ(error.holder, child);
        EXPECT_NE(std::string(error.what()).find("Kestrune process " + std::to_string(child)),
                  std::string::npos)
            << error.what();
    }

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A killed holder runs no destructor, so the lock has to go with the process even if the file
    // remains.
    EXPECT_NO_THROW(ProcessLock after(file));
}

TEST(ProcessLock, TwoHoldersInOneProcessExcludeEachOtherAndReleaseOnDestruction) {
    testkit::TempDir dir;
    auto file = dir / "instance.lock";
    {
        ProcessLock first(file);
        // POSIX record locks alone would let this through, since they belong to the whole process.
        EXPECT_THROW(ProcessLock second(file), ProcessLockHeldError);
    }
    EXPECT_NO_THROW(ProcessLock again(file));
}

} // namespace
} // namespace kestrune
