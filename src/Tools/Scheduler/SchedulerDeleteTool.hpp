#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Scheduler/SchedulerStore.hpp"

#include <memory>

namespace kestrune {

// scheduler_delete: removes a job by id, whichever session made it.
class SchedulerDeleteTool : public BuiltInTool {
  public:
    explicit SchedulerDeleteTool(std::shared_ptr<SchedulerStore> scheduler);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<SchedulerStore> scheduler_;
};

} // namespace kestrune
