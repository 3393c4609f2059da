#pragma once

#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/BuiltInTool.hpp"
#include "Tools/Subagents/SubagentDirectory.hpp"

#include <memory>

namespace kestrune {

// kill_task: ends a background shell or monitor of the calling session (its whole process group), or else
// a subagent, by id.
class KillTaskTool : public BuiltInTool {
  public:
    KillTaskTool(std::shared_ptr<BackgroundTaskRegistry> tasks, std::shared_ptr<SubagentDirectory> subagents);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<BackgroundTaskRegistry> tasks_;
    std::shared_ptr<SubagentDirectory> subagents_;
};

} // namespace kestrune
