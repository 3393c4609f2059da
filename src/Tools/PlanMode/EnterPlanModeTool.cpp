#include "Tools/PlanMode/EnterPlanModeTool.hpp"

#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/ToolSchema.hpp"

namespace kestrune {

EnterPlanModeTool::EnterPlanModeTool(ZoriPaths paths, std::shared_ptr<PlanModeStore> planMode)
    : BuiltInTool(makeDefinition()), paths_(std::move(paths)), planMode_(std::move(planMode)) {}

ToolDefinition EnterPlanModeTool::makeDefinition() {
    return {"enter_plan_mode", "Enter plan mode \u2014 explore and write a plan without coding.",
            objectSchema({}, std::nullopt), ToolKind::enterPlan, true};
}

ToolResult EnterPlanModeTool::run(const std::string&, const ToolContext& context, std::stop_token) const {
    planMode_->enter(context.sessionId);
    std::filesystem::path plan = sessionPlanFile(paths_, context.cwd, context.sessionId);
    seedPlanFile(plan);
    return ToolResult::ok(
        "Plan mode active.\n1. Explore with read-only tools.\n2. Write the full plan markdown to `" +
        plan.string() +
        "` using search_replace (plan.md is the only file you may edit).\n3. When ready, call exit_plan_mode "
        "with plan_content set to that full markdown so the user can approve it.\nDo not edit other source "
        "files until the user accepts the plan.");
}

} // namespace kestrune
