#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Subagents/SubagentHost.hpp"

#include <memory>

namespace kestrune {

// spawn_subagent: starts a subagent on the calling session's behalf. In the background (the default) it
// answers at once with the id to collect the report by; in the foreground it answers with the report,
// and a stop of the calling turn stops the subagent.
class SpawnSubagentTool : public BuiltInTool {
  public:
    // The result's metadata key naming the run of a foreground subagent, whose card the run keeps.
    static constexpr std::string_view subagentIdMetadata = "subagent_id";

    explicit SpawnSubagentTool(std::shared_ptr<SubagentHost> host);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<SubagentHost> host_;
};

} // namespace kestrune
