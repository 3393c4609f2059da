#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Workflows/WorkflowStore.hpp"

#include <memory>

namespace kestrune {

// workflow: starts a catalogue workflow by name or id, or an ad-hoc one for a name found nowhere, in the
// calling session, and answers at once with the run's id and steps.
class WorkflowTool : public BuiltInTool {
  public:
    explicit WorkflowTool(std::shared_ptr<WorkflowStore> store);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<WorkflowStore> store_;
};

} // namespace kestrune
