#pragma once

#include "Model/Configuration/MCPHub.hpp"
#include "Tools/BuiltInTool.hpp"

#include <memory>

namespace kestrune {

// search_tool: finds MCP tools of the hub by keyword and shows their schemas.
class SearchToolMetaTool : public BuiltInTool {
  public:
    static constexpr std::int64_t defaultLimit = 5;

    explicit SearchToolMetaTool(std::shared_ptr<const MCPHub> hub);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<const MCPHub> hub_;
};

} // namespace kestrune
