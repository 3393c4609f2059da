#include "Support/GroupLifeline.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace kestrune {

namespace {

// Reads the group's id, then waits: a word means the group was let go, the end of the stream that the
// program is gone. The work runs in the background so that the shell started here ends at once and
// the supervisor, orphaned, is nobody's to reap; it reads from descriptor 3, as a background job's
// standard input is /dev/null.
constexpr const char* supervisorScript =
    "( read -r group <&3 || exit 0; read -r word <&3 || kill -KILL -\"$group\" ) &";

[[noreturn]] void failToSupervise(int error) {
    throw std::system_error(error, std::generic_category(), "start a process group supervisor");
}

bool sendAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

void startSupervisor(int lifelineEnd) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    for (int standard : {0, 1, 2})
        ::posix_spawn_file_actions_addopen(&actions, standard, "/dev/null", O_RDWR, 0);
    ::posix_spawn_file_actions_adddup2(&actions, lifelineEnd, 3);
    // A session of its own: no terminal's signals, nothing sent to the program's group, reach it.
    sigset_t defaults;
    sigset_t mask;
    ::sigfillset(&defaults);
    ::sigdelset(&defaults, SIGKILL);
    ::sigdelset(&defaults, SIGSTOP);
    ::sigemptyset(&mask);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &mask);
    ::posix_spawnattr_setflags(&attributes,
                               POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char shell[] = "sh";
    char option[] = "-c";
    std::string script = supervisorScript;
    char* argv[] = {shell, option, script.data(), nullptr};
    char* envp[] = {nullptr};
    pid_t starter = 0;
    const int error = ::posix_spawn(&starter, "/bin/sh", &actions, &attributes, argv, envp);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        failToSupervise(error);
    int status = 0;
    while (::waitpid(starter, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failToSupervise(ECHILD);
}

} // namespace

GroupLifeline::GroupLifeline() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        failToSupervise(errno);
    end_.reset(ends[0]);
    const FileDescriptor supervisorEnd(ends[1]);
    startSupervisor(supervisorEnd.get());
}

GroupLifeline::~GroupLifeline() {
    letGo();
}

GroupLifeline::GroupLifeline(GroupLifeline&& other) noexcept
    : end_(other.end_.release()), guarding_(std::exchange(other.guarding_, false)) {}

GroupLifeline& GroupLifeline::operator=(GroupLifeline&& other) noexcept {
    if (this != &other) {
        letGo();
        end_.reset(other.end_.release());
        guarding_ = std::exchange(other.guarding_, false);
    }
    return *this;
}

void GroupLifeline::guard(pid_t group) {
    if (!sendAll(end_.get(), std::to_string(group) + "\n"))
        failToSupervise(errno == 0 ? EPIPE : errno);
    guarding_ = true;
}

void GroupLifeline::letGo() {
    if (end_.isOpen() && guarding_)
        sendAll(end_.get(), "go\n");
    end_.reset();
    guarding_ = false;
}

} // namespace kestrune
