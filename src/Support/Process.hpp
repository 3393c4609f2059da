#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

class ProcessGroups;

// One program to run to its end, its output collected.
struct ProcessRequest {
    // Absolute path; no PATH search.
    std::filesystem::path executable;
    // argv[1...], passed as they are.
    std::vector<std::string> arguments;
    std::filesystem::path workingDirectory;
    // The child's complete environment as NAME=value entries; nullopt passes this process's own.
    std::optional<std::vector<std::string>> environment;
    // A real-time limit (the child runs in real time, whatever clock the caller keeps).
    std::optional<std::chrono::milliseconds> timeout;
    // Bytes kept of each stream; the rest is still read, so the child never blocks on a full pipe.
    std::size_t outputLimit = std::numeric_limits<std::size_t>::max();
    // How long a child asked to stop may take before it is killed.
    std::chrono::milliseconds terminationGrace{2000};
    // Standard error shares the standard output pipe, so the two arrive in the order written.
    bool mergeOutput = false;
    // What becomes of the rest of the child's process group (jobs it put in the background) when the
    // child ends by itself. A timeout or a stop always ends the whole group.
    enum class LeftoverJobs {
        // The call returns once the child has ended, without waiting for output the jobs hold open.
        notWaitedFor,
        // The group is the command: the rest gets SIGTERM, then SIGKILL once the output pipes close or
        // the grace period passes. The child stays unreaped until then, so the group id cannot pass to
        // another process.
        ended,
        // The call returns once the output pipes close, or once they have been quiet for
        // `jobOutputQuiet` (at the latest `jobOutputWait` after the child ended); the jobs run on,
        // kept by `groups`, which then reads their output.
        keptRunning,
    };
    LeftoverJobs leftoverJobs = LeftoverJobs::notWaitedFor;
    std::chrono::milliseconds jobOutputQuiet{250};
    std::chrono::milliseconds jobOutputWait{2000};
    // Where the child's group is recorded while it may run; required for `keptRunning`. A recorded
    // group's child runs under a `GroupLifeline`, which ends whatever the child detached once the
    // command is over, and everything once the program is gone.
    std::shared_ptr<ProcessGroups> groups;
};

struct ProcessResult {
    std::string standardOutput;
    std::string standardError;
    // The exit status, or the number of the signal that ended the child.
    int exitCode = 0;
    bool endedBySignal = false;
    bool timedOut = false;
    bool cancelled = false;
    // Some output passed `outputLimit` and was dropped.
    bool outputTruncated = false;
    // Processes the child had detached from its group (a daemon, say) were still running when it was
    // over, and were ended then. Only told of a recorded group's child.
    bool detachedEnded = false;
};

// A started child: its own process group's leader, standard input from /dev/null, output drained while
// it runs. On timeout or stop, the group gets SIGTERM, then SIGKILL after the grace period (the whole
// group once the child has ended or been killed); a recorded group's supervisor that does not answer
// within `GroupLifeline::answerBound` then is killed with all it holds, so a stop always ends.
class ChildProcess {
  public:
    using OutputSink = std::function<void(std::string_view bytes)>;

    // Throws std::system_error when the program cannot be started (missing program or working folder),
    // std::invalid_argument when jobs are to be kept running without `groups` to keep them.
    explicit ChildProcess(const ProcessRequest& request);
    // A child never waited for is killed with its group and reaped.
    ~ChildProcess();
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;

    // Waits for the child's end, reading its output as it comes; call once. With `onOutput`, standard
    // output goes to it piece by piece, in order, on this thread, instead of into the result. Once the
    // child has ended, output still held open by its descendants is not waited for.
    ProcessResult wait(std::stop_token stop = {}, const OutputSink& onOutput = {});

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Starts the program and waits for it (see ChildProcess).
ProcessResult runProcess(const ProcessRequest& request, std::stop_token stop = {});

} // namespace kestrune
