#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/EventBus.hpp"
#include "Tools/BuiltInTool.hpp"

#include <memory>

namespace kestrune {

// exit_plan_mode: shows the plan to the user for approval ("Kestrune.planReady"). The session stays in
// plan mode until the engine carries out the user's answer.
class ExitPlanModeTool : public BuiltInTool {
  public:
    static constexpr std::string_view placeholderPlan =
        "# No plan written yet\n\nThe agent exited plan mode without writing a plan.\n\n- **Accept & "
        "implement** \u2014 leave plan mode and start implementing\n- **Keep planning** \u2014 send the "
        "agent "
        "back to planning";

    ExitPlanModeTool(ZoriPaths paths, std::shared_ptr<EventBus> bus);
    static ToolDefinition makeDefinition();

    ToolResult run(const std::string& argumentsJSON, const ToolContext& context,
                   std::stop_token stop) const override;

  private:
    ZoriPaths paths_;
    std::shared_ptr<EventBus> bus_;
};

} // namespace kestrune
