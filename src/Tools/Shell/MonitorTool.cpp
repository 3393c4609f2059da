#include "Tools/Shell/MonitorTool.hpp"

#include "Tools/JSONArgs.hpp"
#include "Tools/Permissions/SafeCommand.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

MonitorTool::MonitorTool(std::shared_ptr<const ShellCommandGate> gate,
                         std::shared_ptr<BackgroundTaskRegistry> tasks)
    : BuiltInTool(makeDefinition()), gate_(std::move(gate)), tasks_(std::move(tasks)) {}

ToolDefinition MonitorTool::makeDefinition() {
    // The model may pass a time limit and a persistence flag; a monitor runs until it ends or is killed.
    return {"monitor", "Start a background monitor that streams stdout lines as events.",
            objectSchema({{"command", "string"},
                          {"description", "string"},
                          {"timeout_ms", "integer"},
                          {"persistent", "boolean"}},
                         std::vector<std::string>{"command", "description"}),
            ToolKind::monitor, false};
}

ToolResult MonitorTool::run(const std::string& argumentsJSON, const ToolContext& context,
                            std::stop_token stop) const {
    Json arguments = JSONArgs::parseObject(argumentsJSON);
    std::string command = JSONArgs::string(arguments, "command").value_or("");
    std::string description = JSONArgs::string(arguments, "description").value_or("monitor");
    if (auto refusal = gate_->refusal(command, context.cwd, stop))
        return *refusal;
    // A command let through as read-only runs as that test assumed (git without repository programs).
    std::string id =
        tasks_->start(isSafeReadOnlyCommand(command) ? hardenedReadOnlyCommand(command) : command,
                      context.cwd, std::string(descriptionPrefix) + description, context.sessionId);
    return ToolResult::ok("Monitor started: " + id);
}

} // namespace kestrune
