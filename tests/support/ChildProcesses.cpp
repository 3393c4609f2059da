/*
 * Reads the /proc stat files to find this process's children and to tell whether a process still
 * runs. leftoverChildren repeats childrenOfThisProcess until no living child remains or its time
 * is up, then kills and reaps what it reports. Orphaned descendants show up in that listing only
 * after adoptOrphans has run, because until then they go to another reaper.
 */
#include "support/ChildProcesses.hpp"

#include "support/RealTime.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrune::testkit {

namespace {

struct ProcessEntry {
    pid_t pid = 0;
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    std::string command;

    std::string describe() const { return std::to_string(pid) + " " + state + " " + command; }
};

std::vector<ProcessEntry> childrenOfThisProcess() {
    std::vector<ProcessEntry> children;
    std::error_code error;
    // If /proc cannot be opened, the error code makes this an empty range, so the list comes back
    // empty.
    for (const auto& item : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream file(item.path() / "stat");
        std::string line;
        // Entries that are not processes have no such file, and a process may end between the
        // listing and the read; both are skipped.
        if (!std::getline(file, line))
            continue;
        // "pid (command) state parent group ...": the command may hold spaces and parentheses.
        auto open = line.find('(');
        // The last parenthesis closes the name: "12 (a) b) S 1 12" gives the command "a) b", state
        // S, parent 1 and group 12.
        auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        ProcessEntry entry;
        entry.pid = std::stoi(line.substr(0, open));
        entry.command = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 1));
        rest >> entry.state >> entry.parent >> entry.group;
        if (entry.parent == ::getpid())
            children.push_back(entry);
    }
    return children;
}

} // namespace

bool processRunning(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (pid <= 0 || !std::getline(file, line))
        return false;
    auto close = line.rfind(')');
    // One space separates the parenthesis from the state letter, hence the offset of two.
    if (close == std::string::npos || close + 2 >= line.size())
        return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

pid_t waitForPidFile(const std::filesystem::path& file) {
    pid_t pid = 0;
    eventually([&] {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Without the line break the number may be half written: "12" could be the start of
        // "1234".
        if (!text.ends_with('\n'))
            return false;
        pid = static_cast<pid_t>(std::stol(text));
        return true;
    });
    return pid;
}

void adoptOrphans() {
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        throw std::runtime_error("cannot become the reaper of orphaned descendants");
}

std::vector<std::string> leftoverChildren(std::chrono::milliseconds settle) {
    auto giveUp = std::chrono::steady_clock::now() + settle;
    std::vector<ProcessEntry> left;
    while (true) {
        left.clear();
        for (const auto& child : childrenOfThisProcess()) {
            // Pid 50 in group 40 counts as inherited and is reaped once ended; pid 50 in group 50
            // stays in the report.
            bool inherited = child.pid != child.group;
            if (child.state == 'Z' && inherited)
                ::waitpid(child.pid, nullptr, WNOHANG);
            else
                left.push_back(child);
        }
        bool anyAlive = false;
        for (const auto& child : left)
            anyAlive = anyAlive || child.state != 'Z';
        // Zombies do not prolong the wait, since more time would not remove them.
        if (!anyAlive || std::chrono::steady_clock::now() > giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::string> report;
    for (const auto& child : left) {
        // Described before the kill, so the entry shows the state the child was found in.
        report.push_back(child.describe());
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
    return report;
}

} // namespace kestrune::testkit
