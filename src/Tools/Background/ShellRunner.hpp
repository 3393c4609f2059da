#pragma once

#include "Support/ProcessGroups.hpp"
#include "Tools/Shell/ShellEnvironment.hpp"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace kestrune {

// Runs one program to its end in the shell environment and hands back what it printed and how it ended.
class ShellRunner {
  public:
    struct Command {
        // Absolute path ("/bin/zsh", a ripgrep).
        std::filesystem::path executable;
        // Passed as they are; the runner parses nothing.
        std::vector<std::string> arguments;
        std::filesystem::path cwd;
        double timeoutSeconds = 120;
        // Laid over ShellEnvironment::processEnvironment.
        ShellEnvironment::Variables environment{};
        // Bytes kept of each stream (the rest is read and dropped, so the child never blocks).
        std::size_t outputLimit = std::numeric_limits<std::size_t>::max();
    };

    struct Result {
        // As UTF-8, each invalid sequence replaced by U+FFFD.
        std::string standardOutput;
        // After a timeout or a stop, followed by its note.
        std::string standardError;
        // The exit status or the number of the signal that ended the program; 124 after a timeout.
        int exitCode = 0;

        bool operator==(const Result&) const = default;
    };

    static constexpr int timeoutExitCode = 124;

    // `groups` records each run's process group and keeps the jobs a command leaves running.
    ShellRunner(std::shared_ptr<const ShellEnvironment> environment, std::shared_ptr<ProcessGroups> groups);

    // Blocks until the program ends. The program leads its own process group: a timeout or a stop sends
    // the group SIGTERM, then SIGKILL after a short grace period. Jobs the program started and left
    // running when it ended by itself ("server &") keep running, kept by the process groups until the
    // program quits; the call returns once they close the output pipes or leave them quiet for a moment.
    // What it detached from its group (a daemon) is ended when it ends, and told in standard error.
    // Throws std::system_error when the program cannot be started.
    Result run(const Command& command, std::stop_token stop = {}) const;

    // "\n[timeout after 1.5s]": the limit as the shortest decimal that reads back the same, ".0" on a
    // whole number.
    static std::string timeoutNote(double timeoutSeconds);
    static constexpr std::string_view stoppedNote = "\n[stopped]";
    // After a command that ended by itself and left processes running detached from it (a daemon).
    static constexpr std::string_view detachedEndedNote =
        "\n[The command left processes running detached from it (as a daemon does); they were ended when "
        "it returned. To keep one running, run it without detaching (in the foreground, no --daemonize) "
        "with background=true, and read its output with get_task_output.]";

  private:
    std::shared_ptr<const ShellEnvironment> environment_;
    std::shared_ptr<ProcessGroups> groups_;
};

} // namespace kestrune
