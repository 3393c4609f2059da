#include "Support/CommandOrphans.hpp"

#include "Support/ProcessGroupRecords.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <thread>

namespace kestrune {

namespace {

constexpr std::string_view markName = "KESTRUNE_COMMAND=";
constexpr std::chrono::milliseconds passInterval{10};

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    ProcessStatus status;

    bool alive() const { return status.state != 'Z' && status.state != 'X' && status.state != 'x'; }
};

std::optional<std::string> readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    std::array<char, 16384> buffer;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0)
            text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<ProcessEntry> allProcesses() {
    std::vector<ProcessEntry> all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (failed != std::errc() || end != name.data() + name.size())
            continue;
        const auto text = readWhole(entry.path().string() + "/stat");
        const auto parent = text ? parentInProcessStatus(*text) : std::nullopt;
        const auto status = text ? parseProcessStatus(*text) : std::nullopt;
        if (parent && status)
            all.push_back({pid, *parent, *status});
    }
    return all;
}

std::string markPrefixOfThisProgram() {
    return std::string(markName) + std::to_string(::getpid()) + ".";
}

// The process's environment (as it started) holds an entry that starts with `prefix`.
bool carriesMark(pid_t pid, const std::string& prefix) {
    const auto environment =
        prefix.empty() ? std::nullopt : readWhole("/proc/" + std::to_string(pid) + "/environ");
    if (!environment)
        return false;
    const std::string_view entries(*environment);
    for (std::size_t at = 0; at < entries.size();) {
        std::size_t end = entries.find('\0', at);
        end = end == std::string_view::npos ? entries.size() : end + 1;
        if (entries.substr(at, end - at).starts_with(prefix))
            return true;
        at = end;
    }
    return false;
}

bool isKnown(const ProcessEntry& process, const std::vector<KnownProcess>& known) {
    return std::ranges::any_of(known, [&](const KnownProcess& one) {
        return one.pid == process.pid && one.startTime == process.status.startTime;
    });
}

// See the header: a child in another session, or in a group it does not lead that is not this
// program's, was not started by this program.
bool onlyAdopted(const ProcessEntry& child) {
    return child.status.session != ::getsid(0) ||
           (child.status.group != child.pid && child.status.group != ::getpgrp());
}

void reap(pid_t pid) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) < 0 && errno == EINTR) {
    }
}

// Ends the children of this program whose environment holds an entry starting with `markPrefix` (none
// when it is empty), or that are `known`, with all below them.
void endOrphans(const std::string& markPrefix, const std::vector<KnownProcess>& known,
                std::chrono::milliseconds bound) {
    const pid_t self = ::getpid();
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    // Killed here, so reaped here once they come to this program.
    std::vector<KnownProcess> killed;
    while (true) {
        const std::vector<ProcessEntry> all = allProcesses();
        std::vector<pid_t> roots;
        for (const ProcessEntry& process : all) {
            if (process.parent == self &&
                (isKnown(process, known) || (process.alive() && carriesMark(process.pid, markPrefix))))
                roots.push_back(process.pid);
        }
        // Everything below a command's process is the command's, marked or not.
        std::vector<pid_t> below = roots;
        for (std::size_t next = 0; next < below.size(); ++next) {
            for (const ProcessEntry& process : all) {
                if (process.parent == below[next])
                    below.push_back(process.pid);
            }
        }
        bool anyLiving = false;
        for (const ProcessEntry& process : all) {
            if (!process.alive() || std::ranges::find(below, process.pid) == below.end())
                continue;
            ::kill(process.pid, SIGKILL);
            killed.push_back({process.pid, process.status.startTime});
            anyLiving = true;
        }
        bool killedLeft = false;
        for (const ProcessEntry& process : all) {
            const bool wasKilled = isKnown(process, killed);
            if (process.parent == self && !process.alive() &&
                (wasKilled || isKnown(process, known) || onlyAdopted(process))) {
                reap(process.pid);
            } else {
                killedLeft = killedLeft || wasKilled;
            }
        }
        if ((!anyLiving && !killedLeft) || std::chrono::steady_clock::now() > giveUp)
            return;
        std::this_thread::sleep_for(passInterval);
    }
}

} // namespace

void becomeReaperOfOrphans() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::string freshCommandMark() {
    static std::atomic<std::uint64_t> next{1};
    return markPrefixOfThisProgram() + std::to_string(next++);
}

std::vector<std::string> withCommandMark(std::vector<std::string> environment, const std::string& mark) {
    std::erase_if(environment, [](const std::string& entry) { return entry.starts_with(markName); });
    environment.push_back(mark);
    return environment;
}

void endCommandOrphans(const std::string& mark, const std::vector<KnownProcess>& known,
                       std::chrono::milliseconds bound) {
    endOrphans(mark.empty() ? std::string() : mark + '\0', known, bound);
}

void endAllCommandOrphans(std::chrono::milliseconds bound) {
    endOrphans(markPrefixOfThisProgram(), {}, bound);
}

} // namespace kestrune
