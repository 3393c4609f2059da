#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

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
};

// Runs the program with standard input from /dev/null and both output streams drained while it runs.
// The child leads its own process group: on timeout or stop, the group gets SIGTERM, then SIGKILL after
// the grace period. Once the child has ended, output still held open by its descendants is not waited
// for. Throws std::system_error when the program cannot be started (missing program or working folder).
ProcessResult runProcess(const ProcessRequest& request, std::stop_token stop = {});

} // namespace kestrune
