#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Tools/PlanMode/PlanModeStore.hpp"
#include "Tools/ToolExecutor.hpp"

#include <memory>

namespace kestrune {

// enter_plan_mode: puts the session in plan mode and seeds its plan file.
class EnterPlanModeTool : public ToolExecutor {
  public:
    static constexpr std::string_view seedText = "# Plan\n\n";

    EnterPlanModeTool(ZoriPaths paths, std::shared_ptr<PlanModeStore> planMode);
    static ToolDefinition makeDefinition();

    const ToolDefinition& definition() const override { return definition_; }
    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    ToolDefinition definition_ = makeDefinition();
    ZoriPaths paths_;
    std::shared_ptr<PlanModeStore> planMode_;
};

} // namespace kestrune
