#include "Support/GroupLifeline.hpp"

#include "Support/CommandOrphans.hpp"
#include "Support/ProcessGroupRecords.hpp"
#include "Support/ProcessTree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrune {

namespace {

using SteadyClock = std::chrono::steady_clock;

// What the supervisor and this program tell each other, one message a packet. `started` comes with
// process descriptors of the supervisor and its watch, when both could be opened.
struct Message {
    enum Kind : int { started, notStarted, leaderEnded, leaderReaped, reapLeader, allEnded };
    Kind kind = started;
    int value = 0;
    int detail = 0;
};

constexpr int processDescriptorsSent = 2;

[[noreturn]] void failToSupervise(int error) {
    throw std::system_error(error, std::generic_category(), "start a process group supervisor");
}

// Everything from here to the supervisor's loop runs in a process that shares this program's memory, or
// in a copy of it made while other threads may have held locks: system calls only, no allocation.

bool send(int channel, Message message) {
    while (::send(channel, &message, sizeof message, MSG_NOSIGNAL) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// Sends `message` with `descriptors` attached (none when one of them is not open).
void sendWith(int channel, Message message, const std::array<int, processDescriptorsSent>& descriptors) {
    if (std::ranges::find(descriptors, -1) != descriptors.end()) {
        send(channel, message);
        return;
    }
    iovec data{&message, sizeof message};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof descriptors)> control{};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof descriptors);
    std::memcpy(CMSG_DATA(rights), descriptors.data(), sizeof descriptors);
    while (::sendmsg(channel, &header, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

int openProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int millisecondsUntil(SteadyClock::time_point until) {
    const auto now = SteadyClock::now();
    if (until <= now)
        return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
}

// True once the process has ended, or when there is no descriptor to tell.
bool waitForProcessEnd(const FileDescriptor& process, SteadyClock::time_point until) {
    if (!process.isOpen())
        return true;
    pollfd ended{process.get(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&ended, 1, millisecondsUntil(until))) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

void sendSignal(const FileDescriptor& process, int signal) {
    ::syscall(SYS_pidfd_send_signal, process.get(), signal, nullptr, 0);
}

// The process is this program's child and stopped.
bool stoppedChild(const FileDescriptor& process) {
    siginfo_t info{};
    return process.isOpen() &&
           ::waitid(P_PIDFD, static_cast<id_t>(process.get()), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

// Reaps the process once it has ended, when it is this program's child.
void reapIfChild(const FileDescriptor& process) {
    siginfo_t info{};
    if (process.isOpen())
        ::waitid(P_PIDFD, static_cast<id_t>(process.get()), &info, WEXITED | WNOHANG);
}

// Closes every descriptor above standard error but those in `kept` (sorted).
void closeAllBut(const int* kept, std::size_t count) {
    int from = 3;
    for (std::size_t i = 0; i <= count; ++i) {
        const int until = i < count ? kept[i] : INT_MAX;
        if (until < from)
            continue;
        if (until > from && ::syscall(SYS_close_range, from, until - 1, 0) != 0) {
            for (int fd = from; fd < std::min(until, 65536); ++fd)
                ::close(fd);
        }
        from = until == INT_MAX ? INT_MAX : until + 1;
    }
}

// Standard input and output of the supervisor itself read and write nothing, so it holds no terminal
// or pipe of this program's; descriptors handed to the command keep their numbers.
void quietStandardStreams(const int* kept, std::size_t count) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) {
        if (null >= 0 && fd != null && std::find(kept, kept + count, fd) == kept + count)
            ::dup2(null, fd);
    }
    if (null > 2)
        ::close(null);
}

// Calls `each` with every child of this (single-threaded) process, zombies included.
template <typename Each> void forEachChild(Each each) {
    std::array<char, 4096> buffer;
    const int list = ::open("/proc/thread-self/children", O_RDONLY | O_CLOEXEC);
    if (list >= 0) {
        pid_t number = 0;
        ssize_t n;
        while ((n = ::read(list, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR)) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] >= '0' && buffer[i] <= '9') {
                    number = number * 10 + (buffer[i] - '0');
                } else if (number > 0) {
                    each(number);
                    number = 0;
                }
            }
        }
        if (number > 0)
            each(number);
        ::close(list);
        return;
    }
    // Without the kernel's list: every process whose parent is this one.
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return;
    const pid_t self = ::getpid();
    alignas(dirent64) std::array<char, 8192> entries;
    long got;
    while ((got = ::syscall(SYS_getdents64, proc, entries.data(), entries.size())) > 0) {
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
            at += entry->d_reclen;
            // "<pid>/stat", read relative to /proc.
            char path[32];
            std::size_t length = 0;
            pid_t pid = 0;
            for (const char* name = entry->d_name; *name >= '0' && *name <= '9' && length < 9; ++name) {
                pid = pid * 10 + (*name - '0');
                path[length++] = *name;
            }
            if (pid <= 0 || entry->d_name[length] != '\0')
                continue;
            std::memcpy(path + length, "/stat", 6);
            const int stat = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
            if (stat < 0)
                continue;
            const ssize_t n = ::read(stat, buffer.data(), buffer.size());
            ::close(stat);
            if (n <= 0)
                continue;
            const auto parent =
                parentInProcessStatus(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
            if (parent == self)
                each(pid);
        }
    }
    ::close(proc);
}

void drain(int childEvents) {
    signalfd_siginfo info;
    while (::read(childEvents, &info, sizeof info) > 0) {
    }
}

// Blocks every signal and returns a descriptor that tells when a child has changed state.
int blockSignalsButTellChildEvents() {
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    sigset_t children;
    ::sigemptyset(&children);
    ::sigaddset(&children, SIGCHLD);
    return ::signalfd(-1, &children, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Kills every child until none is left, tells so over `channel` (when there is one), and leaves: the
// orphans of each one killed come to this (subreaping) process in turn.
[[noreturn]] void endAllChildrenAndLeave(int childEvents, int channel) {
    while (true) {
        forEachChild([](pid_t child) { ::kill(child, SIGKILL); });
        pid_t reaped;
        while ((reaped = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD) {
            // Told before leaving, so nobody waits for this copy of the program to be torn down.
            if (channel >= 0)
                send(channel, {Message::allEnded, 0, 0});
            ::_exit(0);
        }
        // A child is still dying, or an orphan came without a word: look again shortly.
        pollfd events{childEvents, POLLIN, 0};
        ::poll(&events, 1, 50);
        drain(childEvents);
    }
}

// The supervisor: starts the command, tells this program how it ends, reaps every other child as it
// ends, and once the channel closes kills and reaps all it holds.
class Supervisor {
  public:
    Supervisor(int channel, int childEvents) : channel_(channel), childEvents_(childEvents) {}

    [[noreturn]] void run(pid_t leader) {
        leader_ = leader;
        while (true) {
            std::array<pollfd, 2> fds{pollfd{channel_, POLLIN, 0}, pollfd{childEvents_, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[1].revents)
                drain(childEvents_);
            tellLeaderEnd(WNOHANG);
            reapOthers();
            if (leaderReaped_)
                endDetached();
            if (fds[0].revents) {
                Message message;
                const ssize_t n = ::recv(channel_, &message, sizeof message, MSG_DONTWAIT);
                if (n < 0 && (errno == EINTR || errno == EAGAIN))
                    continue;
                if (n <= 0)
                    endEverything();
                if (message.kind == Message::reapLeader)
                    reapLeader();
            }
        }
    }

  private:
    void tellLeaderEnd(int options) {
        if (leaderEnded_)
            return;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOWAIT | options) != 0 ||
            info.si_pid != leader_)
            return;
        leaderEnded_ = true;
        const bool bySignal = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        send(channel_, {Message::leaderEnded, info.si_status, bySignal ? 1 : 0});
    }

    void reapLeader() {
        while (!leaderEnded_) {
            tellLeaderEnd(0);
            if (!leaderEnded_ && errno != EINTR)
                break;
        }
        while (::waitpid(leader_, nullptr, 0) < 0 && errno == EINTR) {
        }
        leaderReaped_ = true;
        reapOthers();
        const int ended = endDetached();
        send(channel_, {Message::leaderReaped, ended, 0});
    }

    // Reaps the children that have ended, but the leader until this program lets it be reaped: the
    // children are looked at in order, the leader first, so the others wait for it.
    void reapOthers() const {
        while (true) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
                return;
            if (info.si_pid == leader_ && !leaderReaped_)
                return;
            ::waitpid(info.si_pid, nullptr, WNOHANG);
        }
    }

    // The command is over: what it left outside its group (its kept jobs) left on purpose. Returns how
    // many of those were still running.
    int endDetached() const {
        int ended = 0;
        forEachChild([this, &ended](pid_t child) {
            if (::getpgid(child) == leader_)
                return;
            siginfo_t info{};
            const bool over =
                ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == child;
            if (::kill(child, SIGKILL) == 0 && !over)
                ++ended;
        });
        return ended;
    }

    [[noreturn]] void endEverything() const {
        // The group's id is ours while its leader is unreaped.
        if (!leaderReaped_)
            ::kill(-leader_, SIGKILL);
        endAllChildrenAndLeave(childEvents_, channel_);
    }

    const int channel_;
    const int childEvents_;
    pid_t leader_ = -1;
    bool leaderEnded_ = false;
    bool leaderReaped_ = false;
};

[[noreturn]] void supervise(int channel, const GroupLifeline::Start& start) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_NAME, "group lifeline");
    // No signal but KILL (and STOP, which its watch undoes) ends the supervisor: not the terminal's, nor
    // those sent to the command's group. The command gets its own mask from `start`.
    const int childEvents = blockSignalsButTellChildEvents();

    pid_t leader = -1;
    const int error = childEvents < 0 ? errno : start(leader);
    // The command's pipes are the command's alone now.
    const std::array<int, 2> kept{std::min(channel, childEvents), std::max(channel, childEvents)};
    closeAllBut(kept.data(), kept.size());
    if (error != 0) {
        send(channel, {Message::notStarted, error, 0});
        ::_exit(0);
    }
    // Its watch waits for it, so its id is still the watch's.
    const std::array<int, processDescriptorsSent> processes{openProcessDescriptor(::getpid()),
                                                            openProcessDescriptor(::getppid())};
    sendWith(channel, {Message::started, leader, 0}, processes);
    for (int process : processes) {
        if (process >= 0)
            ::close(process);
    }
    Supervisor(channel, childEvents).run(leader);
}

// The supervisor's parent, and the reaper of what it held should it die (a command can kill its parent
// as easily as anything else): it sets it going again when stopped, and once it is gone, kills every
// process that comes to it until none is left. It holds no descriptor of the command's or this
// program's.
[[noreturn]] void watch(int channel, const GroupLifeline::Start& start) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::prctl(PR_SET_NAME, "lifeline watch");
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    const pid_t supervisor = ::_Fork();
    if (supervisor == 0)
        supervise(channel, start);
    const int childEvents = blockSignalsButTellChildEvents();
    closeAllBut(&childEvents, childEvents < 0 ? 0 : 1);
    quietStandardStreams(nullptr, 0);
    while (supervisor > 0) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(supervisor), &info, WEXITED | WSTOPPED) != 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
            break;
        ::kill(supervisor, SIGCONT);
    }
    endAllChildrenAndLeave(childEvents, -1);
}

} // namespace

GroupLifeline::GroupLifeline(const Start& start, std::initializer_list<int> inherited,
                             std::string commandMark)
    : commandMark_(std::move(commandMark)) {
    becomeReaperOfOrphans();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        failToSupervise(errno);
    channel_.reset(ends[0]);
    const int supervisorEnd = ends[1];
    std::vector<int> kept(inherited);
    kept.push_back(supervisorEnd);
    std::erase_if(kept, [](int fd) { return fd < 0; });
    std::ranges::sort(kept);

    // The middle process shares this program's memory (vfork), so only the watch and the supervisor copy
    // it; the middle's descriptors and group are its own, and they inherit them. Once it leaves, the
    // watch is this program's child.
    const pid_t middle = ::vfork();
    if (middle == 0) {
        closeAllBut(kept.data(), kept.size());
        quietStandardStreams(kept.data(), kept.size());
        // A group of its own: nothing sent to this program's group reaches the supervisor.
        ::setpgid(0, 0);
        // Without fork's handlers, which would take this program's locks from a process that shares
        // its memory.
        const pid_t watcher = ::_Fork();
        if (watcher == 0)
            watch(supervisorEnd, start);
        ::_exit(watcher < 0 ? 1 : 0);
    }
    const int forkError = errno;
    ::close(supervisorEnd);
    if (middle < 0)
        failToSupervise(forkError);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !receive(SteadyClock::now() + answerBound) ||
        (leader_ < 0 && startError_ == 0)) {
        endByForce();
        failToSupervise(ECHILD);
    }
}

GroupLifeline::~GroupLifeline() {
    if (channel_.isOpen()) {
        // The supervisor ends what it holds once this end of the channel stops sending, and tells when
        // that is done.
        ::shutdown(channel_.get(), SHUT_WR);
        const auto until = SteadyClock::now() + answerBound;
        while (!allEnded_ && SteadyClock::now() < until && receive(until)) {
        }
        if (!allEnded_ && channel_.isOpen())
            endByForce();
    }
    endWatchAndOrphans();
}

void GroupLifeline::endWatchAndOrphans() {
    // With its supervisor gone the watch leaves at once, unless the command stopped it: only then is
    // it waited for. Otherwise the zombie it leaves is reaped here if it is one already, else by the
    // next command's end, or at quit.
    if (watcher_.isOpen()) {
        const bool stopped = stoppedChild(watcher_);
        sendSignal(watcher_, SIGCONT);
        if (stopped && !waitForProcessEnd(watcher_, SteadyClock::now() + answerBound)) {
            sendSignal(watcher_, SIGKILL);
            waitForProcessEnd(watcher_, SteadyClock::now() + answerBound);
        }
    }
    reapIfChild(watcher_);
    reapIfChild(supervisor_);
    std::vector<KnownProcess> known;
    if (leader_ > 0 && leaderStartTime_ != 0)
        known.push_back({leader_, leaderStartTime_});
    endCommandOrphans(commandMark_, known, answerBound);
}

bool GroupLifeline::receive(SteadyClock::time_point until) {
    pollfd readable{channel_.get(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&readable, 1, millisecondsUntil(until))) < 0 && errno == EINTR) {
    }
    if (ready == 0)
        return true;
    Message message;
    iovec data{&message, sizeof message};
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * processDescriptorsSent)> control{};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    ssize_t n;
    do {
        n = ::recvmsg(channel_.get(), &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno == EAGAIN)
        return true;
    if (n != static_cast<ssize_t>(sizeof message)) {
        // The supervisor is gone, killed: what it held is ended without it.
        endByForce();
        return false;
    }
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS ||
            part->cmsg_len != CMSG_LEN(sizeof(int) * processDescriptorsSent))
            continue;
        std::array<int, processDescriptorsSent> processes;
        std::memcpy(processes.data(), CMSG_DATA(part), sizeof processes);
        supervisor_.reset(processes[0]);
        watcher_.reset(processes[1]);
    }
    switch (message.kind) {
    case Message::started:
        leader_ = message.value;
        // Unreaped until this program says so, so the id is still the leader's.
        leaderStartTime_ = processStartTime(leader_).value_or(0);
        break;
    case Message::notStarted:
        startError_ = message.value;
        break;
    case Message::leaderEnded:
        end_ = LeaderEnd{message.value, message.detail != 0};
        break;
    case Message::leaderReaped:
        reaped_ = true;
        detachedEnded_ = message.value;
        break;
    case Message::allEnded:
        allEnded_ = true;
        break;
    case Message::reapLeader:
        break;
    }
    return true;
}

std::optional<GroupLifeline::LeaderEnd> GroupLifeline::leaderEnd() {
    if (!end_ && channel_.isOpen())
        receive(SteadyClock::time_point::min());
    return end_;
}

void GroupLifeline::reapLeader() {
    if (reaped_ || startError_ != 0)
        return;
    const auto until = SteadyClock::now() + answerBound;
    if (!send(channel_.get(), {Message::reapLeader, 0, 0}))
        endByForce();
    while (!reaped_ && SteadyClock::now() < until && receive(until)) {
    }
    if (!reaped_)
        endByForce();
}

void GroupLifeline::endByForce() {
    // The group's id is ours while the supervisor lives and has not reaped its leader.
    if (!reaped_ && leader_ > 0 && !waitForProcessEnd(supervisor_, SteadyClock::time_point::min()))
        ::kill(-leader_, SIGKILL);
    // Whatever the supervisor held is below its watch (the supervisor included), or below the supervisor
    // should the watch be gone. The watch, set going, reaps what was killed and leaves.
    const bool watched = !waitForProcessEnd(watcher_, SteadyClock::time_point::min());
    const FileDescriptor& root = watched ? watcher_ : supervisor_;
    if (root.isOpen()) {
        killDescendants(root.get(), answerBound);
        if (watched)
            sendSignal(watcher_, SIGCONT);
        if (!watched || !waitForProcessEnd(watcher_, SteadyClock::now() + answerBound))
            sendSignal(root, SIGKILL);
    }
    if (!end_)
        end_ = LeaderEnd{SIGKILL, true};
    reaped_ = true;
    channel_.reset();
    endWatchAndOrphans();
}

} // namespace kestrune
