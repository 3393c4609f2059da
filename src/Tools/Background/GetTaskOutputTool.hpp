#pragma once

#include "Support/Clock.hpp"
#include "Tools/Background/BackgroundTaskRegistry.hpp"
#include "Tools/BuiltInTool.hpp"
#include "Tools/Subagents/SubagentDirectory.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// get_task_output: waits (when asked) for background shells and monitors of the calling session, and
// subagents, to finish, then reports each one's status and the newest part of its output. Another
// session's shell or monitor is not found: its output may hold what only that session was allowed to read.
class GetTaskOutputTool : public BuiltInTool {
  public:
    static constexpr std::chrono::milliseconds pollInterval{150};
    // Characters shown of the end of a shell's output and of a subagent's result.
    static constexpr std::size_t shellOutputShown = 8000;
    static constexpr std::size_t subagentResultShown = 12000;

    GetTaskOutputTool(std::shared_ptr<const BackgroundTaskRegistry> tasks,
                      std::shared_ptr<const SubagentDirectory> subagents, std::shared_ptr<Clock> clock);
    static ToolDefinition makeDefinition();

    // A stop ends the wait early; the report is then made as things stand.
    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    // The shell or monitor `id` when `sessionId` started it.
    std::optional<BackgroundTaskSnapshot> ownTask(const std::string& id, const std::string& sessionId) const;
    bool anyRunning(const std::vector<std::string>& ids, const std::string& sessionId) const;
    std::string report(const std::vector<std::string>& ids, const std::string& sessionId) const;

    std::shared_ptr<const BackgroundTaskRegistry> tasks_;
    std::shared_ptr<const SubagentDirectory> subagents_;
    std::shared_ptr<Clock> clock_;
};

} // namespace kestrune
