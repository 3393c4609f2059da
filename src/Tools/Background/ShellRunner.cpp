/*
 * Runs one command to completion: run() turns a Command into a ProcessRequest, passes it to
 * runProcess and reshapes what comes back. Both streams are sanitized first, and then at most one
 * note is appended to standard error. Nothing is remembered from one run to the next; the
 * environment and process groups are shared with the caller.
 */
#include "Tools/Background/ShellRunner.hpp"

#include "Support/Process.hpp"
#include "Support/Text.hpp"

#include <charconv>
#include <chrono>
#include <cmath>

namespace kestrune {

namespace {

// Limits past a century are no limit (and would overflow the clock's arithmetic).
std::optional<std::chrono::milliseconds> timeLimit(double seconds) {
    constexpr double century = 100.0 * 365 * 24 * 3600;
    // Negated so that NaN, which compares false with everything, also means no limit, like
    // infinity.
    if (!(seconds < century))
        return std::nullopt;
    // Rounded up so a tiny limit such as 0.0002 s becomes 1 ms, not 0; negative limits become 0.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(std::max(seconds, 0.0) * 1000)));
}

} // namespace

ShellRunner::ShellRunner(std::shared_ptr<const ShellEnvironment> environment,
                         std::shared_ptr<ProcessGroups> groups)
    : environment_(std::move(environment)), groups_(std::move(groups)) {}

ShellRunner::Result ShellRunner::run(const Command& command, std::stop_token stop) const {
    ProcessRequest request{command.executable,
                           command.arguments,
                           command.cwd,
                           environment_->processEntries(command.environment),
                           timeLimit(command.timeoutSeconds),
                           command.outputLimit};
    request.leftoverJobs = ProcessRequest::LeftoverJobs::keptRunning;
    request.groups = groups_;
    ProcessResult process = runProcess(request, stop);

    Result result{sanitizeUtf8(process.standardOutput), sanitizeUtf8(process.standardError),
                  process.exitCode};
    // A timeout takes precedence over a stop, and only a timeout replaces the exit code.
    if (process.timedOut) {
        result.standardError += timeoutNote(command.timeoutSeconds);
        result.exitCode = timeoutExitCode;
    } else if (process.cancelled) {
        result.standardError += stoppedNote;
    } else if (process.detachedEnded) {
        result.standardError += detachedEndedNote;
    }
    return result;
}

std::string ShellRunner::timeoutNote(double timeoutSeconds) {
    char digits[64];
    auto end = std::to_chars(digits, digits + sizeof digits, timeoutSeconds).ptr;
    std::string text(digits, end);
    // 120 prints as "120" and gets ".0"; "1.5", "1e+30" and "inf" stay as they are.
    if (std::isfinite(timeoutSeconds) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return "\n[timeout after " + text + "s]";
}

} // namespace kestrune
