/*
 * Runs the tool calls of one reply and turns their results into messages, cards and history lines.
 * runToolRound executes the calls in parallel lanes, which drop their results into openToolRound_;
 * closeOpenToolRound takes that round, fills in the calls left without a result and passes them on
 * to be recorded. The reply that asks for tools opens the round and a cancel may close it first,
 * so its generation is compared with the turn's ticket before a lane or the round's end touches
 * it. Spawned subagents end up with a card of their own kind in place of the tool card.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Scrollback/CardStatus.hpp"
#include "Engine/Session/ToolRoundOrder.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"
#include "Tools/Subagents/SpawnSubagentTool.hpp"

#include <algorithm>
#include <thread>

namespace kestrune {

namespace {

constexpr std::string_view spawnSubagentTool = "spawn_subagent";
constexpr std::string_view subagentStartedMarker = "Subagent started: ";
// Limits only the card's text; the message and the history line keep the whole output.
constexpr std::size_t subagentBodyCharacters = 400;
// Given as the failed result of a call still unfinished when its round closes, so that each call
// in the reply is answered by a tool message.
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

// These defaults stand wherever the call's arguments are missing or blank.
struct SpawnArguments {
    std::string description = "subagent";
    std::string type = "general-purpose";
    bool background = true;
};

SpawnArguments spawnArguments(std::string_view argumentsJSON) {
    SpawnArguments arguments;
    const std::optional<Json> parsed = parseJson(argumentsJSON);
    // The arguments are text that may not parse; a card with default titles is still wanted, so
    // this is no error.
    if (!parsed || !parsed->is_object())
        return arguments;
    // Blank counts as missing: a description of two spaces trims to nothing and leaves "subagent".
    const auto text = [&](std::string_view key, std::string& into) {
        const std::string value = trimmed(jsonOptionalString(*parsed, key).value_or(""));
        if (!value.empty())
            into = value;
    };
    text("description", arguments.description);
    text("subagent_type", arguments.type);
    // Only a JSON boolean counts; the string "false" leaves the call a background one.
    if (const Json* background = jsonFind(*parsed, "background"); background && background->is_boolean())
        arguments.background = background->get<bool>();
    return arguments;
}

// Reads the id out of the tool's text: "Subagent started: 1234abcd in background" gives
// "1234abcd". Without the marker, or with nothing but spaces after it, there is no id.
std::optional<std::string> startedSubagentId(std::string_view output) {
    const std::size_t marker = output.find(subagentStartedMarker);
    if (marker == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = output.substr(marker + subagentStartedMarker.size());
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos)
        return std::nullopt;
    rest = rest.substr(begin);
    // With no further space, find gives npos and the id runs to the end of the output.
    const std::string id = trimmed(rest.substr(0, rest.find(' ')));
    // An id needs at least eight characters; a shorter word after the marker is not taken for one.
    if (characterCount(id) <= 7)
        return std::nullopt;
    return id;
}

// Trims before measuring, so outer blanks don't use up the limit. A text of exactly 400 characters
// stays whole; one of 401 becomes its first 400 and an ellipsis.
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

// Must be called with no Step held, since it opens its own and waits for lanes that need one too.
// False means the turn is no longer current and the caller must stop.
bool SessionActor::runToolRound(TurnRun& run, const std::vector<ToolCallSpec>& calls) {
    const bool planActive = services_.planMode()->isActive(id_);
    std::vector<std::string> cardIds;
    {
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return false;
        cachedPlanModeActive_ = planActive;
        activityLine_ = ActivityLines::runningTools;
        // These are the cards recordReply listed when it opened the round, in the order of the
        // calls.
        if (openToolRound_ && openToolRound_->generation == run.ticket.generation)
            cardIds = openToolRound_->cardIds;
    }
    // A session out of view says so in its row however long its tools run.
    notifyDashboard();
    // One id for each call, empty where no card is known, so the lanes can index by position. The
    // size must not change once they run.
    cardIds.resize(calls.size());
    {
        // The lanes run side by side; each result joins the round as its call finishes.
        const std::vector<std::vector<std::size_t>> lanes = runningLanes(calls);
        // Declared after lanes, so it is destroyed first: the jthreads join at the closing brace,
        // while the lanes and cardIds they refer to still exist.
        std::vector<std::jthread> children;
        children.reserve(lanes.size());
        for (const std::vector<std::size_t>& lane : lanes) {
            children.emplace_back([this, &run, &calls, &cardIds, &lane] {
                for (const std::size_t position : lane) {
                    // The tool runs before the step is opened, so a slow call holds up neither the
                    // other lanes nor the rest of the session.
                    ToolOutcome outcome = executeToolCall(calls[position], run.ticket, cardIds[position]);
                    Step step(*this);
                    // A result that comes after a cancel finds the round closed, or a newer turn's
                    // round open, and is dropped.
                    if (openToolRound_ && openToolRound_->generation == run.ticket.generation)
                        openToolRound_->finished.emplace_back(position, std::move(outcome.second));
                }
            });
        }
    }
    // A folder gone while the session is open is said for the session, not only by each call it failed.
    lookForWorkspace();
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
        closeOpenToolRound(step);
    }
    // The lines queued while closing the round are written here, after the step has ended.
    writeHistoryLines();
    return true;
}

// Called at the end of a round and by a cancel; whichever comes first takes the round out, so its
// results are recorded once.
void SessionActor::closeOpenToolRound(Step& step) {
    if (!openToolRound_)
        return;
    OpenToolRound round = std::move(*openToolRound_);
    openToolRound_.reset();
    std::vector<std::optional<ToolResult>> results(round.calls.size());
    std::vector<std::size_t> finished;
    for (auto& [position, result] : round.finished) {
        // The first result for a position wins, and positions outside the calls are ignored. The
        // finished list keeps the order in which the calls ended.
        if (position < results.size() && !results[position]) {
            results[position] = std::move(result);
            finished.push_back(position);
        }
    }
    // With three calls of which 2 and then 0 finished, the list is 2, 0 and becomes 2, 0, 1, with
    // call 1 marked cancelled.
    for (std::size_t position = 0; position < results.size(); ++position) {
        if (!results[position]) {
            results[position] = ToolResult::fail(std::string(cancelledToolOutput));
            finished.push_back(position);
        }
    }
    round.cardIds.resize(round.calls.size());
    std::vector<ToolOutcome> outcomes;
    std::vector<std::string> cardIds;
    // Each position may come back only once, because its result is moved out here.
    for (const std::size_t position : recordingOrder(round.calls, std::move(finished))) {
        outcomes.emplace_back(round.calls[position], std::move(*results[position]));
        cardIds.push_back(round.cardIds[position]);
    }
    recordToolOutcomes(step, outcomes, cardIds);
}

// Adds message, card and history line for each outcome in the same order, then publishes once for
// all of them.
void SessionActor::recordToolOutcomes(Step& step, const std::vector<ToolOutcome>& outcomes,
                                      const std::vector<std::string>& cardIds) {
    settleStreamedText(step);
    const Date now = services_.clock()->now();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const ToolOutcome& outcome = outcomes[i];
        const std::string cardId = i < cardIds.size() ? cardIds[i] : std::string();
        messages_.push_back(toolMessage(outcome, now));
        if (outcome.first.name == spawnSubagentTool)
            showSubagentOutcome(step, outcome, cardId);
        else
            showToolOutcome(step, outcome, cardId);
        writeLater(step, ChatHistory::stamped(toolHistoryLine(outcome), now), "tool result");
    }
    publishFull(step);
}

// Completes the card made when the call began. A success is folded away, while an error stays open
// to be read.
void SessionActor::showToolOutcome(Step&, const ToolOutcome& outcome, const std::string& cardId) {
    const auto& [call, result] = outcome;
    if (cardId.empty())
        return;
    scrollback_.update(cardId, [&](ScrollbackEntry& card) {
        card.title = call.name;
        card.toolName = call.name;
        card.body = toolCardBody(call.argumentsJSON, result.output);
        card.status = std::string(result.isError ? CardStatus::error : CardStatus::done);
        card.isStreaming = false;
        card.isCollapsed = !result.isError;
    });
}

void SessionActor::showSubagentOutcome(Step& step, const ToolOutcome& outcome, const std::string& cardId) {
    const auto& [call, result] = outcome;
    // The plain tool card gives way to a subagent card. The kind is checked so that a subagent
    // card under the same id is not removed.
    if (const Scrollback::Card own = cardId.empty() ? nullptr : scrollback_.find(cardId);
        own && own->kind == ScrollbackEntryKind::tool)
        scrollback_.remove(cardId);
    const SpawnArguments spawn = spawnArguments(call.argumentsJSON);
    const Date now = services_.clock()->now();
    const std::optional<std::string> subagentId = startedSubagentId(result.output);
    if (!subagentId) {
        // Output with neither an id nor an error gives nothing to show.
        if (!result.isError)
            return;
        // A foreground subagent that ran and failed has its card from its run: no second one.
        if (const auto ran = result.metadata.find(std::string(SpawnSubagentTool::subagentIdMetadata));
            ran != result.metadata.end() && scrollback_.hasSubagentCard(ran->second))
            return;
        // Based on the tool card's id or the call's, but made unused so that it can't clash with
        // another card.
        ScrollbackEntry failed =
            subagentCard(scrollback_.unusedId(cardId.empty() ? call.id : cardId), spawn, now);
        failed.body = result.output;
        failed.status = std::string(CardStatus::error);
        failed.activityLine = "Failed";
        failed.isBackground = spawn.background;
        appendScrollback(step, std::move(failed));
        return;
    }
    // The run may have made this card already; a second one would show the same subagent twice.
    if (!scrollback_.hasSubagentCard(*subagentId)) {
        ScrollbackEntry card = subagentCard(*subagentId, spawn, now);
        card.isCollapsed = true;
        if (result.isError) {
            card.body = result.output;
            card.status = std::string(CardStatus::error);
            card.activityLine = "Failed";
            card.isBackground = spawn.background;
        } else if (spawn.background) {
            // The call has returned but the subagent works on, so its card stays open as running.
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
    // Only a foreground success goes on to the summary; failed and background cards are left as
    // they stand.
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
