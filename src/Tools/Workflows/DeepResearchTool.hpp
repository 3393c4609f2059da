#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"

#include <memory>

namespace kestrune {

// deep_research: starts a four-step research run for a query in the calling session; the model gathers
// the evidence with its other tools.
class DeepResearchTool : public BuiltInTool {
  public:
    explicit DeepResearchTool(std::shared_ptr<WorkflowStore> store);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<WorkflowStore> store_;
};

} // namespace kestrune
