#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Scheduler/SchedulerStore.hpp"

#include <memory>

namespace kestrune {

// scheduler_list: every scheduled job of every session, one line each.
class SchedulerListTool : public BuiltInTool {
  public:
    explicit SchedulerListTool(std::shared_ptr<SchedulerStore> scheduler);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<SchedulerStore> scheduler_;
};

} // namespace kestrune
