#include "Tools/Background/KillTaskTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

KillTaskTool::KillTaskTool(std::shared_ptr<BackgroundTaskRegistry> tasks,
                           std::shared_ptr<SubagentDirectory> subagents)
    : BuiltInTool(makeDefinition()), tasks_(std::move(tasks)), subagents_(std::move(subagents)) {}

ToolDefinition KillTaskTool::makeDefinition() {
    return {"kill_task", "Terminate a background task, monitor, or subagent.",
            objectSchema({{"task_id", "string"}}, std::vector<std::string>{"task_id"}), ToolKind::other,
            false};
}

ToolResult KillTaskTool::run(const std::string& argumentsJSON, const ToolContext& context,
                             std::stop_token) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    auto id = JSONArgs::string(arguments, "task_id");
    if (!id)
        throw ToolError::invalidArguments("task_id required");
    if (auto task = tasks_->snapshot(*id)) {
        // Another session's shell is not this session's to end, nor to learn of.
        if (task->sessionId == context.sessionId && tasks_->kill(*id))
            return ToolResult::ok("Killed " + *id);
        return ToolResult::fail("Task not found: " + *id);
    }
    if (subagents_->kill(*id))
        return ToolResult::ok("Killed subagent " + *id);
    return ToolResult::fail("Task not found: " + *id);
}

} // namespace kestrune
