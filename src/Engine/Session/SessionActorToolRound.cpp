#include "Engine/Session/SessionActor.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Scrollback/CardStatus.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <thread>

namespace kestrune {

namespace {

constexpr std::string_view spawnSubagentTool = "spawn_subagent";
constexpr std::string_view subagentStartedMarker = "Subagent started: ";
constexpr std::size_t subagentBodyCharacters = 400;
constexpr std::string_view cancelledToolOutput =
    "Cancelled: the turn was stopped before this tool call finished.";

ConversationMessage toolMessage(const ToolOutcome& outcome, Date now) {
    ConversationMessage message;
    message.id = makeUuid();
    message.role = MessageRole::tool;
    message.content = outcome.second.output;
    message.toolCallId = outcome.first.id;
    message.isError = outcome.second.isError;
    message.createdAt = now;
    return message;
}

// A failed call's line says so in a member older readers pass over, so its card shows it on a reload.
Json toolHistoryLine(const ToolOutcome& outcome) {
    Json line{{"type", "function_call_output"},
              {"call_id", outcome.first.id},
              {"name", outcome.first.name},
              {"output", outcome.second.output}};
    if (outcome.second.isError)
        line["is_error"] = true;
    return line;
}

struct SpawnArguments {
    std::string description = "subagent";
    std::string type = "general-purpose";
    bool background = true;
};

SpawnArguments spawnArguments(std::string_view argumentsJSON) {
    SpawnArguments arguments;
    const std::optional<Json> parsed = parseJson(argumentsJSON);
    if (!parsed || !parsed->is_object())
        return arguments;
    const auto text = [&](std::string_view key, std::string& into) {
        const std::string value = trimmed(jsonOptionalString(*parsed, key).value_or(""));
        if (!value.empty())
            into = value;
    };
    text("description", arguments.description);
    text("subagent_type", arguments.type);
    if (const Json* background = jsonFind(*parsed, "background"); background && background->is_boolean())
        arguments.background = background->get<bool>();
    return arguments;
}

std::optional<std::string> startedSubagentId(std::string_view output) {
    const std::size_t marker = output.find(subagentStartedMarker);
    if (marker == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = output.substr(marker + subagentStartedMarker.size());
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return std::nullopt;
    rest = rest.substr(begin);
    const std::string id = trimmed(rest.substr(0, rest.find(' ')));
    if (characterCount(id) <= 7)
        return std::nullopt;
    return id;
}

std::string subagentSummary(const std::string& output) {
    std::string flat = output;
    std::ranges::replace(flat, '\n', ' ');
    flat = trimmed(flat);
    if (fitsCharacters(flat, subagentBodyCharacters))
        return flat;
    return graphemePrefix(flat, subagentBodyCharacters) + "…";
}

ScrollbackEntry subagentCard(std::string id, const SpawnArguments& spawn, Date now) {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.kind = ScrollbackEntryKind::subagent;
    entry.title = spawn.description;
    entry.subagentType = spawn.type;
    entry.createdAt = now;
    return entry;
}

} // namespace

bool SessionActor::runToolRound(TurnRun& run, const std::vector<ToolCallSpec>& calls) {
    const bool planActive = services_.planMode()->isActive(id_);
    {
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return false;
        cachedPlanModeActive_ = planActive;
        activityLine_ = ActivityLines::runningTools;
    }
    {
        // The calls run side by side; each result joins the round as its call finishes.
        std::vector<std::jthread> children;
        children.reserve(calls.size());
        for (const ToolCallSpec& call : calls) {
            children.emplace_back([this, &run, call] {
                ToolOutcome outcome = executeToolCall(call, run.ticket);
                Step step(*this);
                if (openToolRound_ && openToolRound_->generation == run.ticket.generation)
                    openToolRound_->finished.push_back(std::move(outcome));
            });
        }
    }
    // A plan the round's tools wrote is offered for approval before their results are recorded.
    {
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return false;
    }
    refreshPlanApproval();
    {
        Step step(*this);
        // A cancelled turn's round was closed by the operation that cancelled it.
        if (!isCurrent(step, run.ticket) || !openToolRound_ ||
            openToolRound_->generation != run.ticket.generation)
            return false;
        const std::vector<ToolOutcome> finished = std::move(openToolRound_->finished);
        openToolRound_.reset();
        recordToolOutcomes(step, finished);
    }
    writeHistoryLines();
    return true;
}

void SessionActor::closeOpenToolRound(Step& step) {
    if (!openToolRound_)
        return;
    std::vector<ToolOutcome> outcomes = std::move(openToolRound_->finished);
    for (const ToolCallSpec& call : openToolRound_->calls) {
        const bool answered = std::ranges::any_of(
            outcomes, [&](const ToolOutcome& outcome) { return outcome.first.id == call.id; });
        if (!answered)
            outcomes.emplace_back(call, ToolResult::fail(std::string(cancelledToolOutput)));
    }
    openToolRound_.reset();
    recordToolOutcomes(step, outcomes);
}

void SessionActor::recordToolOutcomes(Step& step, const std::vector<ToolOutcome>& outcomes) {
    settleStreamedText(step);
    const Date now = services_.clock()->now();
    for (const ToolOutcome& outcome : outcomes) {
        messages_.push_back(toolMessage(outcome, now));
        if (outcome.first.name == spawnSubagentTool)
            showSubagentOutcome(step, outcome);
        else
            showToolOutcome(step, outcome);
        writeLater(step, ChatHistory::stamped(toolHistoryLine(outcome), now), "tool result");
    }
    publishFull(step);
}

void SessionActor::showToolOutcome(Step&, const ToolOutcome& outcome) {
    const auto& [call, result] = outcome;
    scrollback_.update(call.id, [&](ScrollbackEntry& card) {
        card.title = call.name;
        card.toolName = call.name;
        card.body = toolCardBody(call.argumentsJSON, result.output);
        card.status = std::string(result.isError ? CardStatus::error : CardStatus::done);
        card.isStreaming = false;
        card.isCollapsed = !result.isError;
    });
}

void SessionActor::showSubagentOutcome(Step& step, const ToolOutcome& outcome) {
    const auto& [call, result] = outcome;
    if (const Scrollback::Card own = scrollback_.find(call.id); own && own->kind == ScrollbackEntryKind::tool)
        scrollback_.remove(call.id);
    const SpawnArguments spawn = spawnArguments(call.argumentsJSON);
    const Date now = services_.clock()->now();
    const std::optional<std::string> subagentId = startedSubagentId(result.output);
    if (!subagentId) {
        if (!result.isError)
            return;
        ScrollbackEntry failed = subagentCard(call.id, spawn, now);
        failed.body = result.output;
        failed.status = std::string(CardStatus::error);
        failed.activityLine = "Failed";
        failed.isBackground = spawn.background;
        appendScrollback(step, std::move(failed));
        return;
    }
    if (!scrollback_.hasSubagentCard(*subagentId)) {
        ScrollbackEntry card = subagentCard(*subagentId, spawn, now);
        card.isCollapsed = true;
        if (result.isError) {
            card.body = result.output;
            card.status = std::string(CardStatus::error);
            card.activityLine = "Failed";
            card.isBackground = spawn.background;
        } else if (spawn.background) {
            card.isStreaming = true;
            card.status = std::string(CardStatus::running);
            card.activityLine = "Starting…";
            card.isBackground = true;
        } else {
            card.status = "completed";
            card.activityLine = std::string(ActivityLines::done);
        }
        appendScrollback(step, std::move(card));
    }
    if (result.isError || spawn.background)
        return;
    scrollback_.update(*subagentId, [&](ScrollbackEntry& card) {
        card.status = "completed";
        card.isStreaming = false;
        card.activityLine = std::string(ActivityLines::done);
        card.body = subagentSummary(result.output);
    });
}

} // namespace kestrune
