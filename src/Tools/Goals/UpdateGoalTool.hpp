#pragma once

#include "Tools/BuiltInTool.hpp"
#include "Tools/Goals/GoalStore.hpp"

#include <memory>

namespace kestrune {

// update_goal: the model's progress report on its session's goal.
class UpdateGoalTool : public BuiltInTool {
  public:
    explicit UpdateGoalTool(std::shared_ptr<GoalStore> goals);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    std::shared_ptr<GoalStore> goals_;
};

} // namespace kestrune
