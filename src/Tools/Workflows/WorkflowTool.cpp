/*
 * Turns a tool call's JSON arguments into a started workflow run. The name is looked up in the
 * catalogue for the call's working folder, and the resulting name and steps go to the shared
 * store. The reply is built as soon as the store returns an id, without waiting for any step.
 */
#include "Tools/Workflows/WorkflowTool.hpp"

#include "Support/Text.hpp"
#include "Tools/JSONArgs.hpp"
#include "Tools/ToolSchema.hpp"

#include <algorithm>

namespace kestrune {

WorkflowTool::WorkflowTool(std::shared_ptr<WorkflowStore> store)
    : BuiltInTool(makeDefinition()), store_(std::move(store)) {}

ToolDefinition WorkflowTool::makeDefinition() {
    return {
        "workflow",
        "Launch a named workflow (review-changes, deep-research, ship-check, or project .zori/workflows).",
        objectSchema({{"name", "string"}, {"args", "string"}}, std::vector<std::string>{"name"}),
        ToolKind::other, false};
}

ToolResult WorkflowTool::run(const std::string& argumentsJSON, const ToolContext& context,
                             std::stop_token) const {
    const Json arguments = JSONArgs::parseObject(argumentsJSON);
    // The schema requires a name, yet a call without one still runs, as review-changes.
    const std::string requested = JSONArgs::string(arguments, "name").value_or("review-changes");
    const std::optional<std::string> extra = JSONArgs::string(arguments, "args");

    const auto catalog = store_->definitions(context.cwd);
    // The first entry in catalogue order whose name or id matches wins.
    auto found = std::find_if(catalog.begin(), catalog.end(), [&](const WorkflowDefinition& definition) {
        return definition.name == requested || definition.id == requested;
    });
    std::string name = requested;
    std::vector<std::string> steps;
    if (found != catalog.end()) {
        // A match by id is still started and reported under the definition's name. `args` plays no
        // part for a catalogue workflow.
        name = found->name;
        steps = found->steps;
    } else {
        // For the unknown name "tidy" with args "src only", the steps are "Execute workflow tidy"
        // and "src only".
        steps.push_back("Execute workflow " + requested);
        if (extra && !extra->empty())
            steps.push_back(*extra);
    }
    const std::string runId = store_->start(name, context.sessionId, steps);
    return ToolResult::ok("Workflow **" + name + "** started (`" + runId +
                          "`).\nSteps: " + joined(steps, " \u2192 ") +
                          "\nTrack progress in Context \u2192 Workflows or `/workflows`.");
}

} // namespace kestrune
