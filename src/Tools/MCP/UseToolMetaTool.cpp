/*
 * Forwards a tool name from the model to the hub and wraps what the hub returns as a successful
 * result.
 */
#include "Tools/MCP/UseToolMetaTool.hpp"

#include "Model/Records/ToolError.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

UseToolMetaTool::UseToolMetaTool(std::shared_ptr<const MCPHub> hub)
    : BuiltInTool(makeDefinition()), hub_(std::move(hub)) {}

ToolDefinition UseToolMetaTool::makeDefinition() {
    return {std::string(name), "Call an MCP integration tool by qualified name server__tool.",
            objectSchema({{"tool_name", "string"}, {"tool_input", "object"}},
                         std::vector<std::string>{"tool_name", "tool_input"}),
            ToolKind::useTool, false};
}

ToolResult UseToolMetaTool::run(const std::string& argumentsJSON, const ToolContext&, std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    // This local hides the class constant `name`, which makeDefinition uses for the tool's own
    // name.
    const std::optional<std::string> name = JSONArgs::string(arguments, "tool_name");
    // Catches a missing or non-string name only; an empty string still goes to the hub.
    if (!name)
        throw ToolError::invalidArguments("tool_name required");
    return ToolResult::ok(hub_->call(*name));
}

} // namespace kestrune
