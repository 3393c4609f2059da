/*
 * Kills all that runs below a process by scanning /proc again and again. The process descriptor is
 * turned into a process id once; each pass then rebuilds the tree from the parent ids in the stat
 * files, sends SIGKILL to the living descendants and pauses before it looks again. The root itself
 * is not killed. Nothing is kept between passes, so each one sees the tree as it has become.
 */
#include "Support/ProcessTree.hpp"

#include "Support/ProcessGroupRecords.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrune {

namespace {

constexpr std::chrono::milliseconds passInterval{10};

// One successful read of at most 4096 bytes; anything longer is cut off there. An empty file
// counts as unreadable.
std::optional<std::string> readProcFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::array<char, 4096> buffer;
    ssize_t size;
    do {
        size = ::read(fd, buffer.data(), buffer.size());
    } while (size < 0 && errno == EINTR);
    ::close(fd);
    if (size <= 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(size));
}

// The process a process descriptor names, as /proc/self/fdinfo tells it; nullopt once it has ended.
std::optional<pid_t> processOf(int pidfd) {
    const auto info = readProcFile("/proc/self/fdinfo/" + std::to_string(pidfd));
    constexpr std::string_view label = "\nPid:\t";
    // The leading newline in the label ties it to the start of a line, so a field whose name
    // merely ends in "Pid:" does not match.
    const std::size_t at = info ? info->find(label) : std::string::npos;
    if (at == std::string::npos)
        return std::nullopt;
    pid_t pid = 0;
    const char* begin = info->data() + at + label.size();
    // The kernel shows -1 here for a process that is gone, which parses well and is turned away by
    // the sign check.
    if (std::from_chars(begin, info->data() + info->size(), pid).ec != std::errc() || pid <= 0)
        return std::nullopt;
    return pid;
}

// The living processes below `root`.
std::vector<pid_t> livingDescendants(pid_t root) {
    struct Process {
        pid_t pid;
        pid_t parent;
        bool alive;
    };
    std::vector<Process> all;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        // Skips entries that are not processes, such as "self" or "meminfo".
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc())
            continue;
        // A process may end between the listing and this read; it is then left out.
        const auto text = readProcFile(entry.path().string() + "/stat");
        const auto parent = text ? parentInProcessStatus(*text) : std::nullopt;
        const auto status = text ? parseProcessStatus(*text) : std::nullopt;
        if (parent && status)
            all.push_back({pid, *parent, status->state != 'Z' && status->state != 'X'});
    }
    std::vector<pid_t> below{root};
    std::vector<pid_t> living;
    // `below` grows while it is walked: with root 10, 11 under 10 and 12 under 11, it becomes 10,
    // 11, 12. Ended processes are walked through too but not returned, and the root is not
    // returned either.
    for (std::size_t next = 0; next < below.size(); ++next) {
        for (const Process& process : all) {
            if (process.parent != below[next])
                continue;
            below.push_back(process.pid);
            if (process.alive)
                living.push_back(process.pid);
        }
    }
    return living;
}

} // namespace

void killDescendants(int pidfd, std::chrono::milliseconds bound) {
    const auto root = processOf(pidfd);
    if (!root)
        return;
    const auto giveUp = std::chrono::steady_clock::now() + bound;
    while (true) {
        const std::vector<pid_t> living = livingDescendants(*root);
        if (living.empty() || std::chrono::steady_clock::now() > giveUp)
            break;
        for (pid_t pid : living)
            ::kill(pid, SIGKILL);
        // Gives the killed processes time to end; children started since the scan are found by the
        // next one.
        std::this_thread::sleep_for(passInterval);
    }
}

} // namespace kestrune
