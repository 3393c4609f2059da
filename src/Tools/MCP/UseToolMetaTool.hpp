#pragma once

#include "Model/Configuration/MCPHub.hpp"
#include "Tools/BuiltInTool.hpp"

#include <memory>

namespace kestrune {

// use_tool: calls an MCP tool of the hub by its qualified name "server__tool". The hub takes the name
// only, so "tool_input" is not passed on.
class UseToolMetaTool : public BuiltInTool {
  public:
    static constexpr std::string_view name = "use_tool";

    explicit UseToolMetaTool(std::shared_ptr<const MCPHub> hub);
    static ToolDefinition makeDefinition();

    // Throws ToolError invalidArguments without a "tool_name" text, and the hub's error for a name it
    // does not know.
    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<const MCPHub> hub_;
};

} // namespace kestrune
