/*
 * Puts a command through the gate, then either starts it in the task registry or waits for it in
 * the foreground. Both paths run the text that hardenedReadOnlyCommand returns, while the
 * background answer quotes the trimmed command from the model. A foreground run is reported as one
 * text with exit status, folder and output. A refusal or a failed start comes back as a failed
 * result, but a blank command throws.
 */
#include "Tools/Shell/RunTerminalTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/Permissions/SafeCommand.hpp"
#include "Tools/ToolSchema.hpp"
#include "Tools/ToolText.hpp"

#include <algorithm>
#include <system_error>

namespace kestrune {

namespace {

constexpr std::string_view zsh = "/bin/zsh";

// Applied to each stream on its own, so a long stdout takes no room from stderr.
std::string clipped(std::string_view text) {
    return truncateToolOutput(text, RunTerminalTool::outputClipLimit);
}

} // namespace

RunTerminalTool::RunTerminalTool(std::shared_ptr<const ShellCommandGate> gate,
                                 std::shared_ptr<const ShellRunner> runner,
                                 std::shared_ptr<BackgroundTaskRegistry> tasks)
    : BuiltInTool(makeDefinition()), gate_(std::move(gate)), runner_(std::move(runner)),
      tasks_(std::move(tasks)) {}

ToolDefinition RunTerminalTool::makeDefinition() {
    return {
        std::string(name),
        "Run a shell command in the session workspace (Direct build \u2014 not App Sandbox). Prefer short, "
        "focused commands. Use background=true for long jobs and poll with get_task_output.",
        objectSchema({{"command", "string", "Shell command to run"},
                      {"description", "string", "Short human-readable purpose"},
                      {"timeout", "integer", "Timeout in milliseconds (default 120000)"},
                      {"background", "boolean", "Run in background and return a task id"}},
                     std::vector<std::string>{"command", "description"}),
        ToolKind::execute, false};
}

ToolResult RunTerminalTool::run(const std::string& argumentsJSON, const ToolContext& context,
                                std::stop_token stop) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    // Trimmed before the check, so a command of nothing but whitespace counts as missing.
    std::string command = trimmed(JSONArgs::string(arguments, "command").value_or(""));
    if (command.empty())
        throw ToolError::invalidArguments("command required");
    auto description = JSONArgs::string(arguments, "description");
    bool background = JSONArgs::boolean(arguments, "background").value_or(false);
    auto timeoutMs = JSONArgs::integer(arguments, "timeout");

    // Stands before the split so that both paths pass the gate. It may block while the user is
    // asked; that wait does not count towards the command's timeout, which only the runner is
    // given.
    if (auto refusal = gate_->refusal(command, context.cwd, stop))
        return *refusal;
    // The timeout is not handed on here: it bounds foreground runs only.
    if (background)
        return startInBackground(command, description ? trimmed(*description) : "shell", context);
    return runInForeground(command, timeoutMs, context, stop);
}

ToolResult RunTerminalTool::startInBackground(const std::string& command, const std::string& description,
                                              const ToolContext& context) const {
    std::string id =
        tasks_->start(hardenedReadOnlyCommand(command), context.cwd, description, context.sessionId);
    return ToolResult::ok("Background task started.\ntask_id: " + id + "\ndescription: " + description +
                          "\ncwd: " + context.cwd.string() + "\ncommand: " + command +
                          "\n\nPoll with get_task_output (task_ids: [\"" + id +
                          "\"]). Kill with kill_task if needed.");
}

ToolResult RunTerminalTool::runInForeground(const std::string& command, std::optional<std::int64_t> timeoutMs,
                                            const ToolContext& context, std::stop_token stop) const {
    // Milliseconds become fractional seconds, so 1500 gives 1.5. The max below raises small, zero
    // and negative values to one second: 200 gives 0.2 and runs with 1.
    double seconds = timeoutMs ? static_cast<double>(*timeoutMs) / 1000 : defaultTimeoutSeconds;
    ShellRunner::Command shellCommand{std::string(zsh),
                                      {"-c", hardenedReadOnlyCommand(command)},
                                      context.cwd,
                                      std::max(seconds, shortestTimeoutSeconds)};
    // One byte past the limit is enough to know a stream is cut, so no more is kept.
    shellCommand.outputLimit = outputClipLimit + 1;
    ShellRunner::Result result;
    // A std::system_error from the runner becomes an answer the model can read; other exceptions
    // pass on to the caller.
    try {
        result = runner_->run(shellCommand, stop);
    } catch (const std::system_error& error) {
        return ToolResult::fail(std::string(notStartedOpening) + error.what());
    }

    std::vector<std::string> lines{"exit code: " + std::to_string(result.exitCode),
                                   "cwd: " + context.cwd.string()};
    if (!result.standardOutput.empty())
        lines.push_back("--- stdout ---\n" + clipped(result.standardOutput));
    if (!result.standardError.empty())
        lines.push_back("--- stderr ---\n" + clipped(result.standardError));
    // Says outright that both streams were empty, as an empty stream gets no heading of its own.
    if (result.standardOutput.empty() && result.standardError.empty())
        lines.push_back("(no output)");
    ToolResult report = ToolResult::ok(joined(lines, "\n"));
    // A command that ran and exited with, say, 1 is marked as an error but keeps its full report,
    // unlike the failed start above, which carries only the reason.
    report.isError = result.exitCode != 0;
    return report;
}

} // namespace kestrune
