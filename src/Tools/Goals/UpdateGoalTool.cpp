/*
 * Parses the model's report, passes it to the store under the context's session id, and words the
 * answer from the state the store returns.
 */
#include "Tools/Goals/UpdateGoalTool.hpp"

#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

UpdateGoalTool::UpdateGoalTool(std::shared_ptr<GoalStore> goals)
    : BuiltInTool(makeDefinition()), goals_(std::move(goals)) {}

ToolDefinition UpdateGoalTool::makeDefinition() {
    // No list of required names is given, and run accepts a report without any field: "{}" sets
    // the goal active and answers "Goal progress: " with nothing after it.
    return {"update_goal", "Report progress on the active goal.",
            objectSchema({{"completed", "boolean"}, {"message", "string"}, {"blocked_reason", "string"}},
                         std::nullopt),
            ToolKind::goalUpdate, true};
}

ToolResult UpdateGoalTool::run(const std::string& argumentsJSON, const ToolContext& context,
                               std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    // Comparing the optional with true makes a missing or non-boolean "completed" count as false.
    const bool completed = JSONArgs::boolean(arguments, "completed") == true;
    std::string message = JSONArgs::string(arguments, "message").value_or("");
    // `message` is copied into the store rather than moved, because the answers below still need
    // it.
    const GoalState state =
        goals_->update(context.sessionId, completed, message, JSONArgs::string(arguments, "blocked_reason"));
    // Told from the state reached, so the model never reads "blocked" for a goal that is not.
    switch (state.status) {
    case GoalState::Status::blocked:
        return ToolResult::ok("Goal blocked: " + state.blockedReason.value_or(""));
    case GoalState::Status::completed:
        return ToolResult::ok("Goal completed. " + message);
    default:
        return ToolResult::ok("Goal progress: " + message);
    }
}

} // namespace kestrune
