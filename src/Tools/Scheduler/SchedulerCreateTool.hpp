#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Scheduler/SchedulerStore.hpp"

#include <memory>

namespace kestrune {

// scheduler_create: records a prompt to repeat at an interval ("5m" when none is given).
class SchedulerCreateTool : public BuiltInTool {
  public:
    explicit SchedulerCreateTool(std::shared_ptr<SchedulerStore> scheduler);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<SchedulerStore> scheduler_;
};

} // namespace kestrune
