#include "Support/Process.hpp"

#include "Support/CommandOrphans.hpp"
#include "Support/FileDescriptor.hpp"
#include "Support/GroupLifeline.hpp"
#include "Support/ProcessGroups.hpp"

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
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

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

// Everything posix_spawn is given, made ahead, so that the start itself takes no lock and allocates
// nothing: it may run in a supervisor forked from this program.
class SpawnPlan {
  public:
    // A command under a lifeline carries `commandMark` in its environment.
    SpawnPlan(const ProcessRequest& request, int outWrite, int errWrite, const std::string& commandMark)
        : program_(request.executable.string()), arguments_(request.arguments) {
        ::posix_spawn_file_actions_addopen(&setup_.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_adddup2(&setup_.actions, outWrite, STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&setup_.actions, errWrite, STDERR_FILENO);
        ::posix_spawn_file_actions_addchdir_np(&setup_.actions, request.workingDirectory.c_str());
        ::posix_spawnattr_setflags(&setup_.attributes,
                                   POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawnattr_setpgroup(&setup_.attributes, 0);
        resetSignals(setup_.attributes);

        argv_.push_back(program_.data());
        for (auto& argument : arguments_)
            argv_.push_back(argument.data());
        argv_.push_back(nullptr);
        if (request.environment || !commandMark.empty()) {
            environment_ =
                request.environment.value_or(std::vector<std::string>(environ, environ + environmentSize()));
            if (!commandMark.empty())
                environment_ = withCommandMark(std::move(environment_), commandMark);
            for (auto& entry : environment_)
                envp_.push_back(entry.data());
            envp_.push_back(nullptr);
        }
    }

    // Starts the child as the leader of a group of its own: 0, or the error that kept it from starting.
    int start(pid_t& child) const {
        return ::posix_spawn(&child, program_.c_str(), &setup_.actions, &setup_.attributes, argv_.data(),
                             envp_.empty() ? environ : envp_.data());
    }

  private:
    static std::size_t environmentSize() {
        std::size_t size = 0;
        while (environ[size])
            ++size;
        return size;
    }

    SpawnSetup setup_;
    std::string program_;
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// One output stream of the child, read without blocking.
struct OutputStream {
    FileDescriptor fd;
    bool open = false;
    std::string* text = nullptr;
    const ChildProcess::OutputSink* sink = nullptr;
    // Bytes read so far, kept or not.
    std::size_t received = 0;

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
            received += static_cast<std::size_t>(n);
            if (sink) {
                (*sink)(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
                continue;
            }
            std::size_t room = limit - std::min(limit, text->size());
            std::size_t kept = std::min(room, static_cast<std::size_t>(n));
            text->append(buffer.data(), kept);
            if (kept < static_cast<std::size_t>(n))
                truncated = true;
        }
    }
};

} // namespace

struct ChildProcess::State {
    std::size_t outputLimit = 0;
    std::chrono::milliseconds grace{0};
    ProcessRequest::LeftoverJobs leftoverJobs = ProcessRequest::LeftoverJobs::notWaitedFor;
    std::chrono::milliseconds jobOutputQuiet{0};
    std::chrono::milliseconds jobOutputWait{0};
    std::shared_ptr<ProcessGroups> groups;
    std::optional<ProcessGroupRecord> record;
    // A recorded group's command runs under a supervisor, which tells its end and reaps it.
    std::shared_ptr<GroupLifeline> lifeline;
    SteadyClock::time_point deadline = SteadyClock::time_point::max();
    pid_t child = -1;
    OutputStream out, err;
    FileDescriptor pidFd;
    // The child's end has been seen; it is reaped separately, so the group id stays ours until then.
    bool exited = false;
    bool reaped = false;
    int exitCode = 0;
    bool endedBySignal = false;
    bool truncated = false;

    ~State() {
        if (child > 0 && !reaped) {
            signalGroup(SIGKILL);
            forgetGroup();
            reap();
        }
    }

    void forgetGroup() {
        if (groups && record)
            groups->ended(*record);
    }

    void signalGroup(int signal) const { ::kill(-child, signal); }

    void observeExit() {
        if (lifeline) {
            if (auto end = lifeline->leaderEnd()) {
                exited = true;
                endedBySignal = end->bySignal;
                exitCode = end->code;
            }
            return;
        }
        siginfo_t info{};
        int result;
        do {
            result = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | WNOHANG);
        } while (result < 0 && errno == EINTR);
        if (result != 0 || info.si_pid != child)
            return;
        exited = true;
        endedBySignal = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        exitCode = info.si_status;
    }

    void reap() {
        if (lifeline) {
            lifeline->reapLeader();
        } else {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }
        reaped = true;
    }

    // What becomes readable once the child has ended; -1 when its end is only seen by asking.
    int exitNotice() const { return lifeline ? lifeline->endNotice() : pidFd.get(); }

    // One wait for output, the child's end (while not yet seen) and the stop signal (when `wakeFd` is
    // given), at most until `until`. True when the stop signal came.
    bool pollOnce(SteadyClock::time_point until, int wakeFd) {
        bool watchExit = !exited;
        // Without a process descriptor the child's end is only seen by asking now and then.
        auto slice = !watchExit || exitNotice() >= 0 ? std::chrono::milliseconds(60000)
                                                     : std::chrono::milliseconds(20);
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now());
        int timeout = static_cast<int>(std::max<std::int64_t>(0, std::min(left, slice).count()));

        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        auto watch = [&](int fd) {
            fds[count++] = pollfd{fd, POLLIN, 0};
            return &fds[count - 1];
        };
        pollfd* outPoll = out.open ? watch(out.fd.get()) : nullptr;
        pollfd* errPoll = err.open ? watch(err.fd.get()) : nullptr;
        pollfd* pidPoll = watchExit && exitNotice() >= 0 ? watch(exitNotice()) : nullptr;
        pollfd* wakePoll = wakeFd >= 0 ? watch(wakeFd) : nullptr;
        if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR)
            throwError(errno, "wait for child process");
        if (outPoll && outPoll->revents)
            out.drain(outputLimit, truncated);
        if (errPoll && errPoll->revents)
            err.drain(outputLimit, truncated);
        if (watchExit && (!pidPoll || pidPoll->revents))
            observeExit();
        return wakePoll && wakePoll->revents;
    }

    // Until the child has ended, `until` has passed, or the stop signal came.
    void waitForExit(SteadyClock::time_point until, int wakeFd = -1) {
        while (!exited && SteadyClock::now() < until) {
            if (pollOnce(until, wakeFd))
                return;
        }
    }

    void waitForOutputEnd(SteadyClock::time_point until) {
        while ((out.open || err.open) && SteadyClock::now() < until)
            pollOnce(until, -1);
    }

    // Until the pipes close, stay quiet for `jobOutputQuiet`, or `jobOutputWait` has passed.
    void waitForJobOutputToSettle() {
        const auto latest = SteadyClock::now() + jobOutputWait;
        auto quietUntil = SteadyClock::now() + jobOutputQuiet;
        while ((out.open || err.open) && SteadyClock::now() < std::min(latest, quietUntil)) {
            const std::size_t before = out.received + err.received;
            pollOnce(std::min(latest, quietUntil), -1);
            if (out.received + err.received != before)
                quietUntil = SteadyClock::now() + jobOutputQuiet;
        }
    }

    // The child has been reaped: a group that still has members is handed over with the pipes they
    // hold open; otherwise its record goes.
    void handOverJobsLeftRunning() {
        if (!record || !processGroupAlive(child)) {
            forgetGroup();
            return;
        }
        std::vector<int> openOutput;
        for (OutputStream* stream : {&out, &err}) {
            if (stream->open)
                openOutput.push_back(stream->fd.release());
            stream->open = false;
        }
        groups->keepRunning(*record, std::move(openOutput));
    }

    // Asks the group to stop, and kills it when the child has not ended within the grace period. A
    // supervisor that then still does not tell the child's end is killed with all it holds.
    void stopGroup() {
        signalGroup(SIGTERM);
        waitForExit(SteadyClock::now() + grace);
        if (!exited)
            signalGroup(SIGKILL);
        if (!lifeline) {
            waitForExit(SteadyClock::time_point::max());
            return;
        }
        waitForExit(SteadyClock::now() + GroupLifeline::answerBound);
        if (!exited) {
            lifeline->endByForce();
            observeExit();
        }
    }
};

ChildProcess::ChildProcess(const ProcessRequest& request) : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.outputLimit = request.outputLimit;
    state.grace = request.terminationGrace;
    state.leftoverJobs = request.leftoverJobs;
    state.jobOutputQuiet = request.jobOutputQuiet;
    state.jobOutputWait = request.jobOutputWait;
    state.groups = request.groups;
    if (state.leftoverJobs == ProcessRequest::LeftoverJobs::keptRunning && !state.groups)
        throw std::invalid_argument("jobs kept running need process groups to keep them");
    FileDescriptor outWrite, errWrite;
    makePipe(state.out.fd, outWrite);
    state.out.open = true;
    if (!request.mergeOutput) {
        makePipe(state.err.fd, errWrite);
        state.err.open = true;
    }
    const std::string commandMark = state.groups ? freshCommandMark() : std::string();
    const SpawnPlan plan(request, outWrite.get(), request.mergeOutput ? outWrite.get() : errWrite.get(),
                         commandMark);
    int error = 0;
    if (state.groups) {
        state.groups->waitForEarlierRun();
        // The supervisor starts the command, so no moment passes with it running unguarded.
        state.lifeline = std::make_shared<GroupLifeline>(
            [&plan](pid_t& leader) { return plan.start(leader); },
            std::initializer_list<int>{outWrite.get(), errWrite.get()}, commandMark);
        error = state.lifeline->startError();
        state.child = state.lifeline->leader();
    } else {
        error = plan.start(state.child);
    }
    if (error != 0) {
        state.child = -1;
        throwError(error,
                   "start " + request.executable.string() + " in " + request.workingDirectory.string());
    }
    if (state.lifeline)
        state.record = state.groups->started(state.child, state.lifeline);
    else
        state.pidFd.reset(static_cast<int>(::syscall(SYS_pidfd_open, state.child, 0)));
    if (request.timeout)
        state.deadline = SteadyClock::now() + *request.timeout;
}

ChildProcess::~ChildProcess() = default;
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ProcessResult ChildProcess::wait(std::stop_token stop, const OutputSink& onOutput) {
    State& state = *state_;
    ProcessResult result;
    state.out.text = &result.standardOutput;
    state.out.sink = onOutput ? &onOutput : nullptr;
    state.err.text = &result.standardError;
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.isOpen())
        throwError(errno, "create stop signal");
    std::stop_callback onStop(stop, [&wake] {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
    });

    using LeftoverJobs = ProcessRequest::LeftoverJobs;
    state.waitForExit(state.deadline, wake.get());
    const bool endedByItself = state.exited;
    if (!endedByItself) {
        result.cancelled = stop.stop_requested();
        result.timedOut = !result.cancelled;
        state.stopGroup();
        // The jobs had their SIGTERM with the child and the child's grace period.
        state.signalGroup(SIGKILL);
    } else if (state.leftoverJobs == LeftoverJobs::ended) {
        state.signalGroup(SIGTERM);
        state.waitForOutputEnd(SteadyClock::now() + state.grace);
        state.signalGroup(SIGKILL);
    } else if (state.leftoverJobs == LeftoverJobs::keptRunning) {
        state.waitForJobOutputToSettle();
    }
    // A group that is over is let go while its unreaped leader still holds the group's id, so the
    // id cannot have passed to another group the supervisor would then end.
    const bool jobsMayRunOn = endedByItself && state.leftoverJobs == LeftoverJobs::keptRunning;
    if (!jobsMayRunOn)
        state.forgetGroup();
    state.reap();
    state.out.drain(state.outputLimit, state.truncated);
    state.err.drain(state.outputLimit, state.truncated);
    state.out.sink = nullptr;
    if (jobsMayRunOn)
        state.handOverJobsLeftRunning();
    result.detachedEnded = state.lifeline && state.lifeline->detachedEnded() > 0;
    // Unless its jobs are kept, the supervisor now ends what detached from the command.
    state.lifeline.reset();

    result.exitCode = state.exitCode;
    result.endedBySignal = state.endedBySignal;
    result.outputTruncated = state.truncated;
    return result;
}

ProcessResult runProcess(const ProcessRequest& request, std::stop_token stop) {
    return ChildProcess(request).wait(stop);
}

} // namespace kestrune
