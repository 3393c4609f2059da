#include "Tools/Subagents/SpawnSubagentTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

SpawnSubagentTool::SpawnSubagentTool(std::shared_ptr<SubagentHost> host)
    : BuiltInTool(makeDefinition()), host_(std::move(host)) {}

ToolDefinition SpawnSubagentTool::makeDefinition() {
    return {"spawn_subagent",
            "Start a subagent that works independently. Returns an id immediately when background=true "
            "(default). "
            "To wait for its report and read failures/progress, call get_task_output with that id (and a "
            "timeout_ms). UI shows live activity in the Processes panel and a compact Subagent row in "
            "scrollback.",
            objectSchema({{"prompt", "string"},
                          {"description", "string"},
                          {"subagent_type", "string", "explore | plan | general-purpose"},
                          {"background", "boolean",
                           "true (default) = return id immediately; false = block until done"}},
                         std::vector<std::string>{"prompt", "description"}),
            ToolKind::task, false};
}

ToolResult SpawnSubagentTool::run(const std::string& argumentsJSON, const ToolContext& context,
                                  std::stop_token stop) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    auto prompt = JSONArgs::string(arguments, "prompt");
    if (!prompt)
        throw ToolError::invalidArguments("prompt required");
    SubagentSpawn spawn;
    spawn.parentSessionId = context.sessionId;
    spawn.workspace = context.cwd;
    spawn.prompt = std::move(*prompt);
    spawn.description = JSONArgs::string(arguments, "description").value_or(spawn.description);
    spawn.type = JSONArgs::string(arguments, "subagent_type").value_or(spawn.type);
    spawn.background = JSONArgs::boolean(arguments, "background").value_or(true);
    const std::string type = spawn.type;
    const std::string description = spawn.description;
    const bool background = spawn.background;

    const std::string id = host_->spawn(std::move(spawn), stop);
    if (background)
        return ToolResult::ok("Subagent started: " + id + " (" + type + ") \u2014 " + description +
                              "\nUse get_task_output with task_ids: [\"" + id +
                              "\"] and a timeout_ms to wait for the report.");
    const SubagentRecord record = host_->record(id).value();
    // A subagent whose model failed reports a failure, not a result.
    return {record.result, record.status == "failed", {{std::string(subagentIdMetadata), id}}};
}

} // namespace kestrune
