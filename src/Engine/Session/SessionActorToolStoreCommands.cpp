/*
 * Carries out the slash commands for workflows, deep research, goals and loops. Each reads the
 * typed text, calls a store reached through services_.tools() and reports in a command card, or
 * shows usage when the text can't be used. The two that start workflow runs also return a result
 * that opens the workflows view, while goals and loops leave only their card.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/Commands/SlashCommandText.hpp"
#include "Engine/CoreServices.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view deepResearchRunName = "deep-research";
constexpr std::size_t clarifiedQueryCharacters = 80;

// Only the first step depends on the query, cut to 80 characters so that a long question stays a
// readable step.
std::vector<std::string> deepResearchSteps(const std::string& query) {
    return {"Clarify scope: " + graphemePrefix(query, clarifiedQueryCharacters), "Search primary sources",
            "Cross-check claims", "Write research report"};
}

std::string goalStatusBody(const std::optional<GoalState>& goal) {
    if (!goal)
        return "No active goal. `/goal <objective>` to set one.";
    // The blocked line appears only when there is a reason; otherwise the text ends after the
    // goal's message.
    return "**" + goal->objective + "**\nStatus: " + std::string(rawValue(goal->status)) + "\n" +
           goal->message + "\n" + (goal->blockedReason ? "Blocked: " + *goal->blockedReason : std::string());
}

} // namespace

SubmitResult SessionActor::workflowCommand(const std::string& name) {
    // Without a name nothing is started and no card is added; the view just opens.
    if (name.empty())
        return SubmitResult::of(SubmitResult::Kind::openWorkflows);
    WorkflowStore& workflows = *services_.tools().workflows();
    const std::vector<WorkflowDefinition> catalog = workflows.definitions(std::filesystem::path(cwd_));
    // The name must match exactly, case included, against a definition's name or id; the first
    // match in catalog order wins.
    const auto chosen = std::ranges::find_if(catalog, [&name](const WorkflowDefinition& definition) {
        return definition.name == name || definition.id == name;
    });
    // An unknown name is not an error: the agent is asked to carry out the named workflow itself.
    const std::string runName = chosen != catalog.end() ? chosen->name : name;
    // An unknown name such as "tidy" starts a run called "tidy" with the single step "Execute
    // workflow tidy".
    std::vector<std::string> steps =
        chosen != catalog.end() ? chosen->steps : std::vector<std::string>{"Execute workflow " + name};
    const std::string runId = workflows.start(runName, id_, std::move(steps));
    addCommandCard("Workflow", "Started **" + runName + "** (`" + runId + "`).");
    return SubmitResult::of(SubmitResult::Kind::openWorkflows);
}

SubmitResult SessionActor::deepResearchCommand(const std::string& query) {
    // An empty query starts no run and opens no view.
    if (query.empty()) {
        addCommandCard("Deep research", "Usage: `/deep-research <query>`");
        return SubmitResult::handledLocally();
    }
    const std::string runId =
        services_.tools().workflows()->start(std::string(deepResearchRunName), id_, deepResearchSteps(query));
    addCommandCard("Deep research",
                   "Starting research for: **" + query + "**\nRun: `" + runId +
                       "`\n\nUse `web_search` / `web_fetch` to gather evidence, then summarize "
                       "with citations.");
    return SubmitResult::of(SubmitResult::Kind::openWorkflows);
}

void SessionActor::goalCommand(const std::string& argument) {
    GoalStore& goals = *services_.tools().goals();
    // Lowercased only to compare, so PAUSE pauses while a new objective keeps its typed case. The
    // whole argument must match: "pause the build" becomes an objective.
    const std::string subcommand = lowercased(argument);
    std::string body;
    if (subcommand.empty() || subcommand == "status") {
        body = goalStatusBody(goals.goal(id_));
    } else if (subcommand == "pause") {
        goals.pause(id_);
        body = "Goal paused.";
    } else if (subcommand == "resume") {
        goals.resume(id_);
        body = "Goal resumed.";
    } else if (subcommand == "clear") {
        goals.clear(id_);
        body = "Goal cleared.";
    } else {
        // Anything that is no subcommand is taken as the objective.
        goals.setGoal(id_, argument);
        body = "Goal set: **" + argument +
               "**\n\nWork toward this objective; call `update_goal` as you progress.";
    }
    addCommandCard("Goal", std::move(body));
}

void SessionActor::loopCommand(const std::string& argument) {
    const std::optional<LoopRequest> request = loopRequest(argument);
    if (!request) {
        addCommandCard("Loop", "Usage: `/loop <interval> <prompt>` e.g. `/loop 30m check deploy status`");
        return;
    }
    // A request that parses can still be refused; the reason is shown as an error card and nothing
    // is scheduled.
    if (std::optional<std::string> refusal = loopRefusal(*request)) {
        addCommandCard("Loop", std::move(*refusal), ScrollbackEntryKind::error);
        return;
    }
    const std::string jobId = services_.tools().scheduler()->create(request->interval, request->prompt, true);
    addCommandCard("Loop",
                   "Scheduled **" + jobId + "** every " + request->interval + ":\n" + request->prompt);
}

} // namespace kestrune
