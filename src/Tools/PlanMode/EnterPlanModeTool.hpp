#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Tools/BuiltInTool.hpp"
#include "Tools/PlanMode/PlanModeStore.hpp"

#include <memory>

namespace kestrune {

// enter_plan_mode: puts the session in plan mode and seeds its plan file.
class EnterPlanModeTool : public BuiltInTool {
  public:
    EnterPlanModeTool(ZoriPaths paths, std::shared_ptr<PlanModeStore> planMode);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    ZoriPaths paths_;
    std::shared_ptr<PlanModeStore> planMode_;
};

} // namespace kestrune
