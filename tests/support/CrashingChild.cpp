/*
 * Forks a child that runs a test's work and reports which signal ended it. Both entry points go
 * through startChild, differ in how the child meets its end, and reap it before they return.
 */
#include "support/CrashingChild.hpp"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace kestrune::testkit {

namespace {

pid_t startChild(const std::function<void()>& prepare, const std::function<void()>& work) {
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // The child leaves through _exit on both paths, so it never returns into the test program's
    // code or runs its exit handlers. Exit codes 0 and 2 both become 0 in endingSignal.
    if (child == 0) {
        // No core file for the crashes a test asks for.
        rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        prepare();
        try {
            work();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    return child;
}

int endingSignal(int status) {
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace

int runUntilKilledMidWrite(const std::function<void()>& work, std::size_t fileSizeLimit) {
    pid_t child = startChild(
        [fileSizeLimit] {
            ::signal(SIGXFSZ, SIG_DFL);
            // The default action was restored first because a forked child inherits an ignored
            // signal, and the write would then fail with EFBIG instead of ending it.
            rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        },
        work);
    int status = 0;
    ::waitpid(child, &status, 0);
    return endingSignal(status);
}

int runAndKillWhen(const std::function<void()>& work, const std::function<bool()>& ready) {
    pid_t child = startChild([] {}, work);
    int status = 0;
    // Zero means the child still runs; otherwise this call has reaped it and filled in the status.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (ready()) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
    }
    return endingSignal(status);
}

} // namespace kestrune::testkit
