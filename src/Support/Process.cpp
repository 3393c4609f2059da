#include "Support/Process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

extern char** environ;

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

[[noreturn]] void throwError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Both ends close on exec; the parent's read end does not block.
void makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throwError(errno, "create pipe");
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);
}

class SpawnSetup {
  public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Signals this process may ignore or block, which the child would otherwise inherit that way.
void resetSignals(posix_spawnattr_t& attributes) {
    sigset_t defaults;
    ::sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP, SIGUSR1,
                       SIGUSR2, SIGALRM})
        ::sigaddset(&defaults, signal);
    sigset_t mask;
    ::sigemptyset(&mask);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &mask);
}

pid_t spawn(const ProcessRequest& request, int outWrite, int errWrite) {
    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&setup.actions, outWrite, STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&setup.actions, errWrite, STDERR_FILENO);
    ::posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDirectory.c_str());
    ::posix_spawnattr_setflags(&setup.attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    resetSignals(setup.attributes);

    std::string program = request.executable.string();
    std::vector<char*> argv{program.data()};
    std::vector<std::string> arguments = request.arguments;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environment;
    std::vector<char*> envp;
    if (request.environment) {
        environment = *request.environment;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }

    pid_t child = 0;
    int error = ::posix_spawn(&child, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                              request.environment ? envp.data() : environ);
    if (error != 0)
        throwError(error, "start " + program + " in " + request.workingDirectory.string());
    return child;
}

// One output stream of the child, read without blocking.
struct OutputStream {
    FileDescriptor fd;
    std::string* text;
    bool open = true;

    // Reads what is there now; closes on end of stream.
    void drain(std::size_t limit, bool& truncated) {
        std::array<char, 65536> buffer;
        while (open) {
            ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN)
                    open = false;
                return;
            }
            if (n == 0) {
                open = false;
                return;
            }
            std::size_t room = limit - std::min(limit, text->size());
            std::size_t kept = std::min(room, static_cast<std::size_t>(n));
            text->append(buffer.data(), kept);
            if (kept < static_cast<std::size_t>(n))
                truncated = true;
        }
    }
};

// Waits for the child, its output streams and the stop signal, reading output as it comes.
class ChildWatch {
  public:
    ChildWatch(pid_t child, OutputStream& out, OutputStream& err, int wakeFd, std::size_t limit,
               bool& truncated)
        : child_(child), out_(out), err_(err), wakeFd_(wakeFd), limit_(limit), truncated_(truncated),
          pidFd_(static_cast<int>(::syscall(SYS_pidfd_open, child, 0))) {}

    bool exited() const { return exited_; }
    int status() const { return status_; }

    // Returns when the child has ended, `until` has passed, or (when `wakeOnStop`) the stop signal came.
    void waitUntil(SteadyClock::time_point until, bool wakeOnStop) {
        while (!exited_) {
            auto now = SteadyClock::now();
            if (now >= until)
                return;
            // Without a process descriptor the child's end is only seen by asking now and then.
            auto slice = pidFd_.isOpen() ? std::chrono::milliseconds(60000) : std::chrono::milliseconds(20);
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            int timeout = static_cast<int>(std::min(left, slice).count());

            std::array<pollfd, 4> fds{};
            nfds_t count = 0;
            auto watch = [&](int fd) {
                fds[count++] = pollfd{fd, POLLIN, 0};
                return &fds[count - 1];
            };
            pollfd* outPoll = out_.open ? watch(out_.fd.get()) : nullptr;
            pollfd* errPoll = err_.open ? watch(err_.fd.get()) : nullptr;
            pollfd* pidPoll = pidFd_.isOpen() ? watch(pidFd_.get()) : nullptr;
            pollfd* wakePoll = wakeOnStop ? watch(wakeFd_) : nullptr;
            if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR)
                throwError(errno, "wait for child process");
            if (outPoll && outPoll->revents)
                out_.drain(limit_, truncated_);
            if (errPoll && errPoll->revents)
                err_.drain(limit_, truncated_);
            if (!pidPoll || pidPoll->revents)
                reap(pidPoll ? 0 : WNOHANG);
            if (wakePoll && wakePoll->revents)
                return;
        }
    }

    void signalGroup(int signal) const { ::kill(-child_, signal); }

    void waitForEnd() {
        if (!exited_)
            reap(0);
    }

  private:
    void reap(int options) {
        int status = 0;
        pid_t result;
        do {
            result = ::waitpid(child_, &status, options);
        } while (result < 0 && errno == EINTR);
        if (result == child_) {
            exited_ = true;
            status_ = status;
        }
    }

    pid_t child_;
    OutputStream& out_;
    OutputStream& err_;
    int wakeFd_;
    std::size_t limit_;
    bool& truncated_;
    FileDescriptor pidFd_;
    bool exited_ = false;
    int status_ = 0;
};

} // namespace

ProcessResult runProcess(const ProcessRequest& request, std::stop_token stop) {
    ProcessResult result;
    OutputStream out{{}, &result.standardOutput};
    OutputStream err{{}, &result.standardError};
    FileDescriptor outWrite, errWrite;
    makePipe(out.fd, outWrite);
    makePipe(err.fd, errWrite);
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.isOpen())
        throwError(errno, "create stop signal");

    pid_t child = spawn(request, outWrite.get(), errWrite.get());
    outWrite.reset();
    errWrite.reset();

    std::stop_callback onStop(stop, [&wake] {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
    });
    ChildWatch watch(child, out, err, wake.get(), request.outputLimit, result.outputTruncated);
    auto deadline = request.timeout ? SteadyClock::now() + *request.timeout : SteadyClock::time_point::max();
    watch.waitUntil(deadline, true);

    if (!watch.exited()) {
        result.cancelled = stop.stop_requested();
        result.timedOut = !result.cancelled;
        watch.signalGroup(SIGTERM);
        watch.waitUntil(SteadyClock::now() + request.terminationGrace, false);
        if (!watch.exited())
            watch.signalGroup(SIGKILL);
        watch.waitForEnd();
    }
    out.drain(request.outputLimit, result.outputTruncated);
    err.drain(request.outputLimit, result.outputTruncated);

    int status = watch.status();
    if (WIFSIGNALED(status)) {
        result.endedBySignal = true;
        result.exitCode = WTERMSIG(status);
    } else {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

} // namespace kestrune
