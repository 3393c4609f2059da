/*
 * Picks the plan to show from the call's arguments, the session's plan file and plan.md in the
 * working folder, then posts it for approval. planCandidates() gathers the texts that hold a real
 * plan, and run() keeps the longest. Bad arguments or an unusable session id only shorten the
 * candidate list. With no candidate left, the placeholder is posted and the notice says there is
 * no plan.
 */
#include "Tools/PlanMode/ExitPlanModeTool.hpp"

#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/PlanMode/PlanFile.hpp"
#include "Tools/PlanMode/PlanReady.hpp"
#include "Tools/ToolSchema.hpp"

#include <optional>
#include <vector>

namespace kestrune {

namespace {

// The order of the result matters: argument texts come first, then the session's file, then the
// workspace's, and run() settles a tie in favour of the earlier one.
std::vector<std::string> planCandidates(const std::string& argumentsJSON,
                                        std::optional<std::filesystem::path> sessionPlan,
                                        const std::filesystem::path& workspacePlan) {
    std::vector<std::string> candidates;
    try {
        Json arguments = JSONArgs::parseObject(argumentsJSON);
        for (const char* key : {"plan_content", "plan", "content"}) {
            if (auto text = JSONArgs::string(arguments, key); text && planHasContent(*text))
                candidates.push_back(*text);
        }
    } catch (const std::exception&) {
        // Unreadable arguments offer no plan; the files still may.
    }
    for (const auto& file : {sessionPlan, std::optional(workspacePlan)}) {
        // An empty sessionPlan, left so when the session id was refused, is skipped here.
        if (auto text = file ? readWrittenPlan(*file) : std::nullopt)
            candidates.push_back(*text);
    }
    return candidates;
}

} // namespace

ExitPlanModeTool::ExitPlanModeTool(ZoriPaths paths, std::shared_ptr<EventBus> bus)
    : BuiltInTool(makeDefinition()), paths_(std::move(paths)), bus_(std::move(bus)) {}

ToolDefinition ExitPlanModeTool::makeDefinition() {
    return {
        "exit_plan_mode",
        "Exit plan mode and present the plan for user approval. Prefer passing the full plan markdown in "
        "plan_content so the approval UI shows the plan even if plan.md is empty. Write the plan to plan.md "
        "with search_replace first when possible.",
        objectSchema({{"plan_content", "string", "Full plan markdown to show the user for approval."},
                      {"plan", "string"},
                      {"content", "string"}},
                     std::nullopt),
        ToolKind::exitPlan, true};
}

ToolResult ExitPlanModeTool::run(const std::string& argumentsJSON, const ToolContext& context,
                                 std::stop_token) const {
    std::optional<std::filesystem::path> sessionPlan;
    try {
        sessionPlan = sessionPlanFile(paths_, context.cwd, context.sessionId);
    } catch (const InvalidSessionIdError&) {
        // No session folder can hold a plan for such an id.
    }
    std::string plan(placeholderPlan);
    std::size_t longest = 0;
    for (auto& candidate : planCandidates(argumentsJSON, sessionPlan, context.cwd / "plan.md")) {
        std::size_t length = graphemeCount(candidate);
        // Strictly greater, so of two plans of 500 characters the first stays. Length is counted
        // in graphemes, not bytes, so accented letters or emoji do not make a text count as
        // longer.
        if (length > longest) {
            longest = length;
            plan = std::move(candidate);
        }
    }
    // The placeholder has text below its heading, so planHasContent() alone would accept it. The
    // search for its heading phrase is what makes hasPlan false when no candidate was found.
    bool hasPlan = planHasContent(plan) && plan.find("No plan written yet") == std::string::npos;
    postPlanReady(*bus_, {context.sessionId, plan, hasPlan});
    return ToolResult::ok(hasPlan ? "Plan presented to user for approval."
                                  : "Plan mode exit parked with empty plan \u2014 user must approve, request "
                                    "changes, or quit.");
}

} // namespace kestrune
