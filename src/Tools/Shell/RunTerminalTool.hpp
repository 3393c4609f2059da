#pragma once

#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/Background/ShellRunner.hpp"
#include "Tools/BuiltInTool.hpp"
#include "Tools/Shell/ShellCommandGate.hpp"

#include <memory>
#include <string_view>

namespace kestrune {

// run_terminal_command: a zsh command in the session's folder, in the foreground (waited for, up to a
// time limit, and reported with its exit status and output) or in the background (started in the task
// registry and answered at once with its id).
class RunTerminalTool : public BuiltInTool {
  public:
    static constexpr std::string_view name = "run_terminal_command";
    static constexpr double defaultTimeoutSeconds = 120;
    static constexpr double shortestTimeoutSeconds = 1;
    // UTF-8 bytes of each stream shown; what is longer is cut to its first half and marked.
    static constexpr std::size_t outputClipLimit = 120000;
    // How the answer for a command that could not be started opens (its folder is gone, the shell is
    // missing): nothing of it ran.
    static constexpr std::string_view notStartedOpening = "Failed to run command: ";

    RunTerminalTool(std::shared_ptr<const ShellCommandGate> gate, std::shared_ptr<const ShellRunner> runner,
                    std::shared_ptr<BackgroundTaskRegistry> tasks);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    ToolResult runInForeground(const std::string& command, std::optional<std::int64_t> timeoutMs,
                               const ToolContext& context, std::stop_token stop) const;
    ToolResult startInBackground(const std::string& command, const std::string& description,
                                 const ToolContext& context) const;

    std::shared_ptr<const ShellCommandGate> gate_;
    std::shared_ptr<const ShellRunner> runner_;
    std::shared_ptr<BackgroundTaskRegistry> tasks_;
};

} // namespace kestrune
