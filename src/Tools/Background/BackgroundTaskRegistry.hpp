#pragma once

#include "Support/Clock.hpp"
#include "Support/ProcessGroups.hpp"
#include "Tools/Background/TaskOutput.hpp"
#include "Tools/Shell/ShellEnvironment.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {

// What tools and the processes panel see of one background task.
struct BackgroundTaskSnapshot {
    std::string id;
    std::string description;
    // BackgroundTaskRegistry::running, completed, failed or killed.
    std::string status;
    // Standard output and standard error merged, in the order written, cut to the newest part.
    std::string output;
    // Absent while running; the exit status (or ending signal's number) once ended; -1 when never started.
    std::optional<int> exitCode;
    std::string sessionId;

    bool operator==(const BackgroundTaskSnapshot&) const = default;
};

// The shell commands of all sessions that run in the background (run_terminal_command's background runs
// and monitors), each under zsh in a process group of its own, its output read as it comes. Entries stay
// until the registry goes. The composition root owns the one registry; ending it (shutdown or
// destruction) ends every process group it started.
class BackgroundTaskRegistry {
  public:
    static constexpr std::string_view running = "running";
    static constexpr std::string_view completed = "completed";
    static constexpr std::string_view failed = "failed";
    static constexpr std::string_view killed = "killed";
    static constexpr std::chrono::milliseconds waitInterval{100};

    // `groups` records each task's process group while it runs.
    BackgroundTaskRegistry(std::shared_ptr<const ShellEnvironment> environment, std::shared_ptr<Clock> clock,
                           std::shared_ptr<ProcessGroups> groups);
    ~BackgroundTaskRegistry();
    BackgroundTaskRegistry(const BackgroundTaskRegistry&) = delete;
    BackgroundTaskRegistry& operator=(const BackgroundTaskRegistry&) = delete;

    // Starts `/bin/zsh -c command` in `cwd` and answers its new id (upper-case UUID) at once. A command that
    // cannot be started still gets its entry: failed, exit code -1, the reason as its output.
    std::string start(const std::string& command, const std::filesystem::path& cwd,
                      const std::string& description, const std::string& sessionId);
    // Ends a running task's process group (SIGTERM, then SIGKILL after a grace period); the task reads
    // "killed" from then on. A task that has already ended keeps its status. False for an unknown id.
    bool kill(const std::string& id);

    std::optional<BackgroundTaskSnapshot> snapshot(const std::string& id) const;
    std::optional<std::string> status(const std::string& id) const;
    // Every task, in the order started.
    std::vector<BackgroundTaskSnapshot> snapshots() const;
    // Waits, polling every waitInterval on the clock, until none of the tasks runs, `timeoutMs` passes or
    // `stop` is requested; then the snapshots of the known ids in the order given.
    std::vector<BackgroundTaskSnapshot> wait(const std::vector<std::string>& ids, std::int64_t timeoutMs,
                                             std::stop_token stop = {});

    // Ends every task's process group and waits for them; later starts are refused (failed at once).
    void shutdown();

  private:
    struct Entry {
        std::string id;
        std::string description;
        std::string sessionId;
        std::string status{running};
        TaskOutput output;
        std::optional<int> exitCode;
        std::stop_source stop;
        // Reads the output and records the end; joined once it is done.
        std::thread watcher;
        bool watcherDone = false;

        BackgroundTaskSnapshot snapshot() const;
        void failToStart(std::string_view reason);
    };

    void appendOutput(Entry& entry, std::string_view bytes);
    void finish(Entry& entry, int exitCode, std::string_view failure = {});
    // Threads of tasks that have ended, taken out to be joined outside the lock.
    std::vector<std::thread> takeDoneWatchers();

    std::shared_ptr<const ShellEnvironment> environment_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<ProcessGroups> groups_;
    mutable std::mutex mutex_;
    std::condition_variable launchesSettled_;
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
    std::vector<Entry*> order_;
    // Starts between storing their entry and storing its watcher.
    int launching_ = 0;
    bool shutDown_ = false;
};

} // namespace kestrune
