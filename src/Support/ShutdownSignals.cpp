/*
 * Carries a shutdown signal from its handler to an executor. The handler writes one byte to a pipe
 * whose write end it finds in a process-wide atomic; a thread polls that pipe together with an
 * eventfd, through which the destructor stops it. The constructor claims the atomic before it
 * installs the handlers, and the destructor undoes these steps in reverse.
 */
#include "Support/ShutdownSignals.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace kestrune {

namespace {

constexpr std::array<int, 3> shutdownSignals{SIGINT, SIGTERM, SIGHUP};

// The one thing a signal handler may reach: the write end of the live watcher's pipe. A signal
// disposition is process-wide, so this cannot be per object.
std::atomic<int> signalPipe{-1};
std::array<struct sigaction, shutdownSignals.size()> previousActions{};

extern "C" void onShutdownSignal(int signal) {
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] auto written = ::write(signalPipe.load(), &number, 1);
    errno = savedErrno;
}

[[noreturn]] void throwError(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

ShutdownSignalWatcher::ShutdownSignalWatcher(std::shared_ptr<Executor> executor, Handler onShutdown)
    : executor_(std::move(executor)), onShutdown_(std::move(onShutdown)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throwError("create signal pipe");
    readFd_ = fds[0];
    writeFd_ = fds[1];
    int expected = -1;
    // Succeeds only from -1, so a live watcher's pipe is never replaced.
    if (!signalPipe.compare_exchange_strong(expected, writeFd_)) {
        ::close(readFd_);
        ::close(writeFd_);
        throw std::logic_error("another shutdown signal watcher is live");
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) {
        signalPipe.store(-1);
        ::close(readFd_);
        ::close(writeFd_);
        throwError("create watcher stop signal");
    }
    thread_ = std::thread([this] { watch(); });

    struct sigaction action {};
    action.sa_handler = onShutdownSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < shutdownSignals.size(); ++i)
        ::sigaction(shutdownSignals[i], &action, &previousActions[i]);
}

ShutdownSignalWatcher::~ShutdownSignalWatcher() {
    // The old actions return before the descriptor the handler writes to is closed.
    for (std::size_t i = 0; i < shutdownSignals.size(); ++i)
        ::sigaction(shutdownSignals[i], &previousActions[i], nullptr);
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stopFd_, &one, sizeof one);
    thread_.join();
    signalPipe.store(-1);
    ::close(stopFd_);
    ::close(readFd_);
    ::close(writeFd_);
}

void ShutdownSignalWatcher::watch() {
    bool requested = false;
    while (true) {
        std::array<pollfd, 2> fds{pollfd{readFd_, POLLIN, 0}, pollfd{stopFd_, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            // SA_RESTART does not restart poll, so an interrupted wait is repeated here.
            if (errno == EINTR)
                continue;
            return;
        }
        // Stopping wins over a signal that arrives in the same wake-up.
        if (fds[1].revents)
            return;
        unsigned char number = 0;
        while (::read(readFd_, &number, 1) == 1) {
            // Further bytes, such as SIGTERM's after SIGINT's, are drained without posting; left
            // unread, they would keep waking poll.
            if (requested)
                continue;
            requested = true;
            // The task holds its own copy of the handler, so it can run after the watcher is gone.
            executor_->post(
                [onShutdown = onShutdown_, signal = static_cast<int>(number)] { onShutdown(signal); });
        }
    }
}

} // namespace kestrune
