#pragma once

#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/BuiltInTool.hpp"
#include "Tools/Shell/ShellCommandGate.hpp"

#include <memory>

namespace kestrune {

// monitor: a long-running command (a log tail, a watcher, a dev server) started as a background task
// whose description begins with "monitor: ", read with get_task_output and stopped with kill_task. It
// passes the same gate as every shell command.
class MonitorTool : public BuiltInTool {
  public:
    static constexpr std::string_view descriptionPrefix = "monitor: ";

    MonitorTool(std::shared_ptr<const ShellCommandGate> gate, std::shared_ptr<BackgroundTaskRegistry> tasks);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<const ShellCommandGate> gate_;
    std::shared_ptr<BackgroundTaskRegistry> tasks_;
};

} // namespace kestrune
