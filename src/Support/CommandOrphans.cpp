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
#include <iterator>
#include <optional>
#include <thread>

namespace kestrune {

namespace {

constexpr std::string_view markName = "KESTRUNE_COMMAND=";
constexpr std::chrono::milliseconds orphanPassInterval{10};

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

std::optional<pid_t> parsePid(std::string_view text) {
    pid_t pid = 0;
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (failed != std::errc() || end != text.data() + text.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

std::optional<ProcessEntry> readEntry(pid_t pid) {
    const auto text = readWhole("/proc/" + std::to_string(pid) + "/stat");
    const auto parent = text ? parentInProcessStatus(*text) : std::nullopt;
    const auto status = text ? parseProcessStatus(*text) : std::nullopt;
    if (!parent || !status)
        return std::nullopt;
    return ProcessEntry{pid, *parent, *status};
}

// The children of `parent` as the kernel lists them for each of its threads; nullopt when it keeps no
// such lists.
std::optional<std::vector<pid_t>> listedChildren(pid_t parent) {
    std::error_code error;
    std::filesystem::directory_iterator threads("/proc/" + std::to_string(parent) + "/task", error);
    if (error)
        return std::vector<pid_t>{};
    std::vector<pid_t> children;
    for (const auto& thread : threads) {
        const auto list = readWhole(thread.path().string() + "/children");
        if (!list)
            return std::nullopt;
        for (std::size_t at = 0; at < list->size();) {
            const std::size_t end = std::min(list->find(' ', at), list->size());
            if (const auto pid = parsePid(std::string_view(*list).substr(at, end - at)))
                children.push_back(*pid);
            at = end + 1;
        }
    }
    return children;
}

// The children of `parent`, read one by one: from the kernel's lists when it keeps them, else from the
// parent of every process in /proc.
std::vector<ProcessEntry> childrenOf(pid_t parent) {
    std::vector<ProcessEntry> children;
    auto add = [&](pid_t pid) {
        if (auto entry = readEntry(pid); entry && entry->parent == parent)
            children.push_back(*entry);
    };
    if (const auto listed = listedChildren(parent)) {
        std::ranges::for_each(*listed, add);
        return children;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        if (const auto pid = parsePid(entry.path().filename().string()))
            add(*pid);
    }
    return children;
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
        const std::vector<ProcessEntry> children = childrenOf(self);
        std::vector<ProcessEntry> below;
        for (const ProcessEntry& child : children) {
            if (isKnown(child, known) || (child.alive() && carriesMark(child.pid, markPrefix)))
                below.push_back(child);
        }
        // Everything below a command's process is the command's, marked or not.
        for (std::size_t next = 0; next < below.size(); ++next)
            std::ranges::copy(childrenOf(below[next].pid), std::back_inserter(below));
        bool anyKilled = false;
        for (const ProcessEntry& process : below) {
            if (!process.alive())
                continue;
            ::kill(process.pid, SIGKILL);
            killed.push_back({process.pid, process.status.startTime});
            anyKilled = true;
        }
        // A killed process's orphans come to this program before it is seen ended: one more look
        // after each one reaped.
        bool anyReaped = false;
        for (const ProcessEntry& child : children) {
            if (child.alive() || !(isKnown(child, killed) || isKnown(child, known) || onlyAdopted(child)))
                continue;
            reap(child.pid);
            anyReaped = anyReaped || isKnown(child, killed);
        }
        const bool killedLeft = std::ranges::any_of(killed, [](const KnownProcess& process) {
            const auto now = readEntry(process.pid);
            return now && now->status.startTime == process.startTime;
        });
        if ((!anyKilled && !anyReaped && !killedLeft) || std::chrono::steady_clock::now() > giveUp)
            return;
        std::this_thread::sleep_for(orphanPassInterval);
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
