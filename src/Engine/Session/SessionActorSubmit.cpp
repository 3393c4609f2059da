/*
 * Takes what the user types and decides how it reaches the model: a prompt starts a turn, waits in
 * pendingQueue_ behind a running one, joins the conversation as an interjection, or cancels the
 * running turn and replaces it. A shown prompt sits in pendingModelUserMessage_ until
 * commitShownPrompt moves it into messages_ and queues its history lines. Methods that are given a
 * Step work inside the one their caller holds, while the overloads without one open their own.
 * Lines queued with writeLater during a step are followed by writeHistoryLines once that step has
 * closed.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>

namespace kestrune {

namespace {

ScrollbackEntry promptCard(std::string id, std::string title, std::string body, Date now) {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.kind = ScrollbackEntryKind::user;
    entry.title = std::move(title);
    entry.body = std::move(body);
    entry.createdAt = now;
    return entry;
}

constexpr std::string_view youTitle = "You";
constexpr std::string_view youInterjectTitle = "You · interject";

// Older inputs (or an edited prompt) have no parts of their own: the display text stands in.
std::vector<Json> historyContent(const PendingUserInput& input) {
    if (!input.persistContent.empty())
        return input.persistContent;
    return {toJson(MessageContentPart::text(input.displayBody))};
}

} // namespace

SubmitResult SessionActor::submit(const std::string& text, const std::vector<ComposerAttachment>& attachments,
                                  SubmitMode mode) {
    const std::string prompt = trimmed(text);
    // An empty submission can still act on the queue. In sendNow mode it goes straight to sendNow;
    // in the other modes it does so only while a turn runs and something is queued. With an idle
    // session and mode interject, for example, nothing happens.
    if (prompt.empty() && attachments.empty()) {
        bool sendQueued = mode == SubmitMode::sendNow;
        if (!sendQueued) {
            // This step covers the check alone and closes before sendNow opens its own. If the
            // queue empties in between, sendNow finds nothing to take and reports handledLocally.
            Step step(*this);
            sendQueued = turnTask_ && !pendingQueue_.empty();
        }
        return sendQueued ? sendNow("", {}) : SubmitResult::handledLocally();
    }
    markActivated();
    const Date now = services_.clock()->now();
    {
        Step step(*this);
        summary_.updatedAt = now;
        summary_.lastActiveAt = now;
    }
    // Tested before the mode, so a command is handled as a command in each mode. Text starting
    // with "/" that comes with attachments is sent on as an ordinary prompt.
    if (startsWith(prompt, "/") && attachments.empty())
        return handleSlashCommand(prompt);
    if (mode == SubmitMode::interject)
        return interject(prompt, attachments);
    if (mode == SubmitMode::sendNow)
        return sendNow(prompt, attachments);
    BuiltUserMessage built = buildUserMessage(prompt, attachments, now);
    // One step spans both calls, so startUserTurn and runStartedPrompt see the same turnTask_ and
    // agree on whether the prompt was queued or has to be run.
    Step step(*this);
    startUserTurn(step, std::move(built), prompt, !attachments.empty());
    return runStartedPrompt(step);
}

// Expects startUserTurn to have run in the same step. If a turn is running, the prompt is already
// in the queue, so no turn is started and the activity line set there stays. The result is
// startedModelTurn in both cases.
SubmitResult SessionActor::runStartedPrompt(Step& step) {
    runtimeState_ = AgentRuntimeState::working;
    if (!turnTask_) {
        activityLine_ = ActivityLines::thinking;
        startRunTurn(step);
    }
    publishFull(step);
    // Deferred through the step because the caller still holds it here; the other methods notify
    // the dashboard after their step's scope has ended.
    step.later([this] { notifyDashboard(); });
    return SubmitResult::startedModelTurn();
}

// Shows or queues the prompt and publishes, but does not start a turn as submit does through
// runStartedPrompt.
void SessionActor::startUserTurn(const std::string& text,
                                 const std::vector<ComposerAttachment>& attachments) {
    BuiltUserMessage built = buildUserMessage(text, attachments, services_.clock()->now());
    Step step(*this);
    startUserTurn(step, std::move(built), text, !attachments.empty());
    publishFull(step);
}

void SessionActor::startUserTurn(Step& step, BuiltUserMessage built, const std::string& text,
                                 bool hasAttachments) {
    // A missing title and an empty one count alike, so the first prompt names the session and
    // later ones leave the name alone. A prompt made only of attachments takes its title from the
    // display text.
    if (summary_.generatedTitle.value_or("").empty()) {
        std::string title = SessionSummary::titleFromPrompt(text.empty() ? built.displayBody : text);
        summary_.generatedTitle = title;
        summary_.sessionSummary = std::move(title);
    }
    // A queued prompt gets no card yet; commitPendingUserMessage places one when the prompt is
    // taken up.
    if (turnTask_) {
        pendingQueue_.push_back(PendingUserInput::of(std::move(built), hasAttachments));
        activityLine_ = ActivityLines::queuedAfterTurn;
        return;
    }
    // The card reads from built, so it has to be placed before built is moved into the pending
    // message below.
    placeCard(step,
              promptCard(makeUuid(), std::string(youTitle), built.displayBody, built.message.createdAt));
    pendingModelUserMessage_ = PendingModelUserMessage::of(std::move(built));
}

void SessionActor::commitPendingUserMessage(const PendingUserInput& input) {
    Step step(*this);
    commitPendingUserMessage(step, input);
    publishFull(step);
}

// Makes the input the shown prompt without adding it to messages_; commitShownPrompt does that
// later. The pending slot is overwritten, so a prompt already in it must be committed first, as
// cancelForSendNow does. A user card that already carries this id is reused along with its date,
// which avoids a second card.
void SessionActor::commitPendingUserMessage(Step& step, const PendingUserInput& input) {
    const Scrollback::Card shown = scrollback_.find(input.id);
    Date shownAt;
    if (!shown || shown->kind != ScrollbackEntryKind::user) {
        shownAt = services_.clock()->now();
        placeCard(step, promptCard(input.id, std::string(youTitle), input.displayBody, shownAt));
    } else {
        shownAt = shown->createdAt;
    }
    pendingModelUserMessage_ = PendingModelUserMessage{input.message, historyContent(input)};
    // Dated as its card: a prompt that waited in the queue shows from the moment it was sent.
    pendingModelUserMessage_->message.createdAt = shownAt;
}

void SessionActor::beginRewindCheckpoint() {
    beginRewindCheckpoint(nullptr);
}

// A null ticket skips the check. With a ticket, the check and the commit share one step, so a turn
// that has been replaced cannot commit the prompt belonging to its successor.
void SessionActor::beginRewindCheckpoint(const TurnTicket* ticket) {
    {
        Step step(*this);
        if (ticket && !isCurrent(step, *ticket))
            return;
        commitShownPrompt(step);
    }
    writeHistoryLines();
}

// Does nothing when no prompt is pending, and empties the slot before working, so repeated calls
// commit a prompt once. The index is zero-based: a promptCount of 3 after the append gives 2, and
// a count of 0 is held at 0.
void SessionActor::commitShownPrompt(Step& step) {
    if (!pendingModelUserMessage_)
        return;
    PendingModelUserMessage pending = std::move(*pendingModelUserMessage_);
    pendingModelUserMessage_.reset();
    // The message may already be in the conversation under the same id; it is then not appended
    // again, though its history lines are still queued.
    const bool present = std::ranges::any_of(
        messages_, [&](const ConversationMessage& message) { return message.id == pending.message.id; });
    if (!present)
        messages_.push_back(pending.message);
    // Numbered among all the conversation's prompts, also those compaction folded away.
    currentUserPromptIndex_ = std::max<std::int64_t>(promptCount(step) - 1, 0);
    // Queued with the message, so the prompt line always precedes the reply's.
    writeLater(
        step, ChatHistory::stamped(userHistoryLine(pending.persistContent, false), pending.message.createdAt),
        "prompt", PromptCheckpoint{currentUserPromptIndex_, std::move(pending.message.content)});
    // Until a line says how it ended, a reload shows the turn as interrupted.
    writeLater(step, ChatHistory::turnLine(TurnEnd::open, pending.message.createdAt), "turn");
}

// Runs work exactly once, in the same step that found the state fit: either no prompt is pending,
// or the cards are not from the cache and messages_ is filled. Otherwise the step closes, the
// history is loaded and the state is tested afresh, since it may have changed meanwhile. The loop
// relies on one of those conditions coming true. Work may therefore move from what it captures.
void SessionActor::withShownPromptCommittable(const std::function<void(Step&)>& work) {
    while (true) {
        {
            Step step(*this);
            if (!pendingModelUserMessage_ || (!scrollbackFromCache_ && !messages_.empty())) {
                work(step);
                return;
            }
        }
        // Committed into cards shown from the cache, the prompt would be undone by the load behind them.
        ensureHistory();
    }
}

SubmitResult SessionActor::interject(const std::string& text,
                                     const std::vector<ComposerAttachment>& attachments) {
    const std::string prompt = trimmed(text);
    if (prompt.empty() && attachments.empty())
        return SubmitResult::handledLocally();
    markActivated();
    // Joining an idle session's conversation needs the conversation first: a session shown from its
    // cached cards has not loaded it, and a later load would drop the interjection.
    ensureHistory();
    PendingUserInput input = PendingUserInput::of(
        buildUserMessage(prompt, attachments, services_.clock()->now()), !attachments.empty());
    {
        Step step(*this);
        // Kept on the input so that requeueWaitingInterjections can take this card down if the
        // interjection goes back to the queue.
        input.cardId = makeUuid();
        placeCard(step, promptCard(input.cardId, std::string(youInterjectTitle), input.displayBody,
                                   input.message.createdAt));
        runtimeState_ = AgentRuntimeState::working;
        if (turnTask_) {
            // Held until joinWaitingInterjections runs. It carries no historyLines, which is how
            // that method tells typed text from a subagent report.
            pendingInterjections_.push_back(std::move(input));
            activityLine_ = ActivityLines::interjectionQueued;
        } else {
            // Its line is written when it joins the conversation, so it never lands between a reply's
            // calls and their results.
            writeLater(
                step,
                ChatHistory::stamped(userHistoryLine(historyContent(input), true), input.message.createdAt),
                "interjection");
            messages_.push_back(std::move(input.message));
            activityLine_ = ActivityLines::thinking;
            startRunTurn(step);
        }
        publishFull(step);
    }
    writeHistoryLines();
    notifyDashboard();
    return SubmitResult::startedModelTurn();
}

void SessionActor::drainInterjections() {
    {
        Step step(*this);
        drainInterjections(step);
    }
    writeHistoryLines();
}

void SessionActor::drainInterjections(Step& step) {
    if (joinWaitingInterjections(step))
        activityLine_ = ActivityLines::incorporatingInterjection;
}

// Appends the waiting inputs to messages_ in the order they arrived and tells whether there were
// any. Typed text gets its history line built here, while a subagent report brings its own
// prepared lines. Both are queued before the message is moved away, as the typed line reads from
// it.
bool SessionActor::joinWaitingInterjections(Step& step) {
    if (pendingInterjections_.empty())
        return false;
    for (PendingUserInput& input : std::exchange(pendingInterjections_, {})) {
        if (input.historyLines.empty())
            writeLater(
                step,
                ChatHistory::stamped(userHistoryLine(historyContent(input), true), input.message.createdAt),
                "interjection");
        for (Json& line : input.historyLines)
            writeLater(step, std::move(line), "subagent report");
        messages_.push_back(std::move(input.message));
    }
    return true;
}

// Splits the waiting inputs: typed ones go to the front of the queue in their own order, and
// reports keep waiting. With A, a report and B waiting and C queued, the queue becomes A, B, C and
// the report stays. The typed cards are removed because a queued prompt shows none until it is
// taken up.
void SessionActor::requeueWaitingInterjections(Step& step) {
    std::vector<PendingUserInput> typed;
    std::vector<PendingUserInput> reports;
    for (PendingUserInput& input : std::exchange(pendingInterjections_, {})) {
        if (!input.historyLines.empty()) {
            reports.push_back(std::move(input));
            continue;
        }
        if (!input.cardId.empty())
            scrollback_.remove(input.cardId);
        typed.push_back(std::move(input));
    }
    pendingInterjections_ = std::move(reports);
    pendingQueue_.insert(pendingQueue_.begin(), std::make_move_iterator(typed.begin()),
                         std::make_move_iterator(typed.end()));
}

SubmitResult SessionActor::sendNow(const std::string& text,
                                   const std::vector<ComposerAttachment>& attachments) {
    markActivated();
    const std::string prompt = trimmed(text);
    std::optional<PendingUserInput> typed;
    if (!prompt.empty() || !attachments.empty())
        typed = PendingUserInput::of(buildUserMessage(prompt, attachments, services_.clock()->now()),
                                     !attachments.empty());
    // Typed input wins over the queue; with nothing typed, the front of the queue is taken. Moving
    // out of typed is sound because the callback runs at most once.
    return sendTakenNow([&](Step&) -> std::optional<PendingUserInput> {
        if (typed)
            return std::move(*typed);
        if (pendingQueue_.empty())
            return std::nullopt;
        PendingUserInput input = std::move(pendingQueue_.front());
        pendingQueue_.erase(pendingQueue_.begin());
        return input;
    });
}

// An id no longer in the queue yields nothing, so the running turn is left alone.
SubmitResult SessionActor::sendQueuedNow(const std::string& queuedId) {
    markActivated();
    return sendTakenNow([&](Step&) -> std::optional<PendingUserInput> {
        const auto found = std::ranges::find(pendingQueue_, queuedId, &PendingUserInput::id);
        if (found == pendingQueue_.end())
            return std::nullopt;
        PendingUserInput input = std::move(*found);
        pendingQueue_.erase(found);
        return input;
    });
}

// Taken and sent in one step: a turn that ends meanwhile cannot start the prompt first, nor take
// another in its place.
SubmitResult SessionActor::sendTakenNow(const std::function<std::optional<PendingUserInput>(Step&)>& take) {
    // Stays handledLocally when take gives nothing; then no turn is cancelled and the writes below
    // are skipped.
    SubmitResult result = SubmitResult::handledLocally();
    withShownPromptCommittable([&](Step& step) {
        if (std::optional<PendingUserInput> input = take(step))
            result = cancelForSendNow(step, std::move(*input));
    });
    if (result.kind == SubmitResult::Kind::handledLocally)
        return result;
    writeHistoryLines();
    notifyDashboard();
    return result;
}

SubmitResult SessionActor::cancelForSendNow(PendingUserInput input) {
    SubmitResult result;
    withShownPromptCommittable([&](Step& step) { result = cancelForSendNow(step, std::move(input)); });
    writeHistoryLines();
    notifyDashboard();
    return result;
}

SubmitResult SessionActor::cancelForSendNow(Step& step, PendingUserInput input) {
    // Read before cancelTurnTask, so the end recorded below does not depend on what cancelling
    // leaves in turnTask_.
    const bool running = turnTask_ != nullptr;
    cancelTurnTask(step, CancelReason::sendNow);
    // What the user saw before this prompt comes before it in the conversation too: the prompt the
    // cancelled turn had shown, and the interjections typed for it.
    commitShownPrompt(step);
    // Unlike a requeueing cancelTurn, this joins typed interjections and reports alike to the
    // conversation ahead of the new prompt.
    joinWaitingInterjections(step);
    settleCardsOfCancelledTurn(step, true);
    if (running)
        recordTurnEnd(step, TurnEnd::replaced);
    commitPendingUserMessage(step, input);
    runtimeState_ = AgentRuntimeState::working;
    activityLine_ = ActivityLines::sendNow;
    startRunTurn(step);
    publishFull(step);
    return SubmitResult::startedModelTurn();
}

// Rebuilds the scrollback without unanswered assistant cards and with no card left streaming.
// Given a user card, an empty answer, a tool card and an empty streaming answer, true drops both
// empty answers, while false drops only the last card.
void SessionActor::settleCardsOfCancelledTurn(Step& step, bool dropEveryEmptyAnswer) {
    settleStreamedText(step);
    const std::vector<Scrollback::Card>& cards = scrollback_.cards();
    const auto emptyAnswer = [](const Scrollback::Card& card) {
        return card->kind == ScrollbackEntryKind::assistant && card->body.empty();
    };
    const bool dropLast = !cards.empty() && emptyAnswer(cards.back()) && cards.back()->isStreaming;
    std::vector<ScrollbackEntry> kept;
    kept.reserve(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (dropEveryEmptyAnswer ? emptyAnswer(cards[i]) : dropLast && i + 1 == cards.size())
            continue;
        // The entry is copied and the copy changed, so the cards still held by scrollback_ stay as
        // they were.
        kept.push_back(*cards[i]);
        kept.back().isStreaming = false;
    }
    Scrollback settled(std::move(kept));
    // Has to run while scrollback_ still holds the old cards, before the assignment replaces them.
    settled.standInFor(scrollback_);
    scrollback_ = std::move(settled);
}

void SessionActor::cancelTurn() {
    withShownPromptCommittable([&](Step& step) { cancelTurn(step, WaitingInterjections::requeue); });
    writeHistoryLines();
    saveSummaryNow();
    notifyDashboard();
}

void SessionActor::cancelTurn(Step& step, WaitingInterjections waiting) {
    const bool running = turnTask_ != nullptr;
    cancelTurnTask(step, CancelReason::user);
    // A prompt whose card is up is part of the conversation, answered or not, so that prompt cards,
    // rewind points and the chat history keep one numbering.
    commitShownPrompt(step);
    // With any other value the interjections stay in pendingInterjections_.
    if (waiting == WaitingInterjections::requeue)
        requeueWaitingInterjections(step);
    settleCardsOfCancelledTurn(step, false);
    // Cancelling an idle session records no turn end and does not count as activity.
    if (running) {
        recordTurnEnd(step, TurnEnd::stopped);
        const Date now = services_.clock()->now();
        summary_.updatedAt = now;
        summary_.lastActiveAt = now;
    }
    // What the stopped turn said stays in the conversation, and the counts shown follow it.
    countMessages(step);
    runtimeState_ = AgentRuntimeState::idle;
    activityLine_ = ActivityLines::cancelled;
    ++turnEpoch_;
    publishFull(step);
}

void SessionActor::removeQueuedPrompt(const std::string& id) {
    Step step(*this);
    std::erase_if(pendingQueue_, [&](const PendingUserInput& input) { return input.id == id; });
    publishFull(step);
}

void SessionActor::clearQueue() {
    Step step(*this);
    pendingQueue_.clear();
    publishFull(step);
}

// The position refers to the queue after the prompt has been taken out, and is clamped to it. In
// A, B, C, moving A to 1 gives B, A, C; moving it to 9 puts it last, and a negative position puts
// it first.
void SessionActor::moveQueuedPrompt(const std::string& id, std::int64_t position) {
    Step step(*this);
    const auto found = std::ranges::find(pendingQueue_, id, &PendingUserInput::id);
    if (found == pendingQueue_.end())
        return;
    PendingUserInput input = std::move(*found);
    pendingQueue_.erase(found);
    const auto slot = std::clamp<std::int64_t>(position, 0, static_cast<std::int64_t>(pendingQueue_.size()));
    pendingQueue_.insert(pendingQueue_.begin() + slot, std::move(input));
    publishFull(step);
}

// Blank text, an unknown id or an outdated version leaves the queue untouched, without an error.
// If two edits both expect version 3, the first raises it to 4 and the second is ignored. Without
// an expected version the edit is applied regardless.
void SessionActor::editQueuedPrompt(const std::string& id, const std::string& text,
                                    std::optional<std::uint64_t> expectedVersion) {
    const std::string edited = trimmed(text);
    Step step(*this);
    const auto found = std::ranges::find(pendingQueue_, id, &PendingUserInput::id);
    if (found == pendingQueue_.end() || (expectedVersion && *expectedVersion != found->version) ||
        edited.empty())
        return;
    // The text is held in four places that must agree: what the message carries as content and
    // parts, what is displayed, and what historyContent writes. Replacing the parts also drops
    // attachments, hence the cleared flag below.
    found->message.content = edited;
    found->message.parts = {MessageContentPart::text(edited)};
    found->displayBody = edited;
    found->persistContent = {toJson(MessageContentPart::text(edited))};
    ++found->version;
    found->hasAttachments = false;
    publishFull(step);
}

std::int64_t SessionActor::currentUserPromptIndex() const {
    // Read within a step because commitShownPrompt changes the index within one.
    Step step(*this);
    return currentUserPromptIndex_;
}

} // namespace kestrune
