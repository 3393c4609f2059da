/*
 * Drives a session's turn on a task of its own. runTurn loops through compaction, sampling,
 * recording the reply and running its tools until a reply asks for none or the round limit is met;
 * endPrompt then ends the turn or takes up more input. The state is shared with other threads
 * under a Step, which is released while the model streams, tools run or history is written. After
 * such gaps the turn's ticket is checked against turnGeneration_, which starting and cancelling a
 * turn both raise, so a stale turn backs out.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Scrollback/CardStatus.hpp"
#include "Engine/Session/SessionTranscript.hpp"
#include "Inference/Demo/DemoModeStore.hpp"
#include "Inference/OnDevice/AppleToolProtocol.hpp"
#include "Inference/SamplerError.hpp"
#include "Support/Log.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>
#include <functional>
#include <utility>

namespace kestrune {

namespace {

// The body starts empty; recordReply removes the card if the reply brings nothing to put in it.
ScrollbackEntry streamingAnswerCard(std::string id, std::string model, Date now) {
    ScrollbackEntry entry;
    entry.id = std::move(id);
    entry.kind = ScrollbackEntryKind::assistant;
    entry.title = std::move(model);
    entry.isStreaming = true;
    entry.createdAt = now;
    return entry;
}

// For calls read out of the reply's text, which got no card while streaming. showToolOutcome later
// fills in the result.
ScrollbackEntry invocationCard(const ToolCallSpec& call, std::string cardId, Date now) {
    ScrollbackEntry entry;
    entry.id = std::move(cardId);
    entry.kind = ScrollbackEntryKind::tool;
    entry.title = call.name;
    entry.body = call.argumentsJSON;
    entry.isStreaming = true;
    entry.toolName = call.name;
    entry.toolCallId = call.id;
    entry.status = std::string(CardStatus::running);
    entry.createdAt = now;
    return entry;
}

// The reply's line, with the model that gave it, when its thought began and how long it took as its card
// showed them, and the cards whose streamed lines it stands in for.
Json assistantHistoryLine(const ConversationMessage& reply, const std::string& model,
                          const Scrollback::Card& thought, const std::vector<std::string>& streamedCards) {
    Json line = ChatHistory::stamped({{"type", "assistant"}, {"content", reply.content}}, reply.createdAt);
    // Optional keys are left out rather than written empty.
    if (!model.empty())
        line[ChatHistory::answeringModelKey] = model;
    if (!reply.toolCalls.empty())
        line["tool_calls"] = SessionTranscript::toolCallDictionaries(reply.toolCalls);
    if (reply.thinking) {
        line["thinking"] = *reply.thinking;
        if (reply.thinkingField)
            line["thinking_field"] = *reply.thinkingField;
        // The thought's card may be gone by now; its text is then kept without times.
        if (thought) {
            line["thinking_at"] = formatIsoDate(thought->createdAt);
            if (thought->elapsedMs)
                line["thinking_ms"] = *thought->elapsedMs;
        }
    }
    if (!streamedCards.empty())
        line["cards"] = streamedCards;
    return line;
}

constexpr std::string_view roundLimitTitle = "Tool round limit";

std::string roundLimitNote() {
    return "Stopped after " + std::to_string(TurnRun::maxToolRounds) +
           " tool rounds for this prompt. Send a message to let the agent continue.";
}

} // namespace

void SessionActor::startTurnTask(std::function<void(const TurnTicket&)> body) {
    Step step(*this);
    startTurnTask(step, std::move(body));
}

// Makes a new task the current turn. Raising the generation in the same step turns earlier tickets
// stale before the new body can reach the state.
void SessionActor::startTurnTask(Step& step, std::function<void(const TurnTicket&)> body) {
    std::vector<std::shared_ptr<Task>> ended;
    // Takes out only the tasks that have ended. A cancelled one still winding down stays owned
    // here until a later start finds it finished, so starting a turn never waits for the old one.
    std::erase_if(turnTasks_, [&](const std::shared_ptr<Task>& task) {
        if (task->isRunning())
            return false;
        ended.push_back(task);
        return true;
    });
    // Ended tasks are joined after the step, outside the lock.
    if (!ended.empty())
        step.later([ended = std::move(ended)] {});
    const std::uint64_t generation = ++turnGeneration_;
    auto task = std::make_shared<Task>();
    // Starting a thread waits for nothing; the body waits for this step to end before it reaches the state.
    task->start(
        [this, generation, body = std::move(body), running = runningTurns_.enter()](std::stop_token stop) {
            body(TurnTicket{generation, stop});
            // Entered while the capture was built, before the thread could run, and left only once
            // the body has returned.
            running->leave();
        });
    turnTask_ = task;
    turnTasks_.push_back(std::move(task));
}

// Writes the history lines the cancel queued. A caller using the overload with a step has to do
// that itself once its step ends.
void SessionActor::cancelTurnTask(CancelReason reason) {
    {
        Step step(*this);
        cancelTurnTask(step, reason);
    }
    writeHistoryLines();
}

// Settles all that the turn leaves open within one step: the streaming answer, the tool round,
// then the task. The turn's own thread finds itself stale afterwards and need not tidy these up.
void SessionActor::cancelTurnTask(Step& step, CancelReason reason) {
    cancelReason_ = reason;
    // Raised before anything else is closed, so the turn can't pass its next check even before its
    // stop is requested.
    ++turnGeneration_;
    // The answer streaming now is never recorded as a reply: the card as it stands is kept.
    if (pass_) {
        settleStreamedText(step);
        keepPassCards(step, pass_->thinkingCardId(), pass_->streamingCardId());
        keepCutReply(step, pass_->streamingCardId(), true, services_.clock()->now());
    }
    // Unfinished calls are recorded as cancelled here, because runToolRound returns without
    // recording once its ticket is stale.
    closeOpenToolRound(step);
    if (!turnTask_)
        return;
    // Stop callbacks run on the cancelling thread: after the lock.
    step.later([task = std::exchange(turnTask_, nullptr)] { task->cancel(); });
}

// True for one caller only: the turn that is still current and whose task is not yet cleared.
// After a cancel or a normal end it gives false, so an ending isn't handled twice.
bool SessionActor::finishTurnTask(const TurnTicket& ticket) {
    Step step(*this);
    if (!turnTask_ || ticket.generation != turnGeneration_)
        return false;
    turnTask_.reset();
    return true;
}

std::optional<CancelReason> SessionActor::cancelReason() const {
    Step step(*this);
    return cancelReason_;
}

// The unused Step parameter makes callers hold the step, without which the answer could be out of
// date at once. A raised generation or a requested stop is each enough to make a turn stale.
bool SessionActor::isCurrent(const Step&, const TurnTicket& ticket) const {
    return ticket.generation == turnGeneration_ && !ticket.stop.stop_requested();
}

// Streams one reply into its cards and returns what was gathered. Throws the cancelled error if
// the turn went stale or another pass took over; errors from the stream pass through to
// sampleRound.
SampleAccum SessionActor::sampleOnce(const SampleRequest& request, const std::string& streamingCardId,
                                     const std::string& thinkingCardId, const TurnTicket& ticket) {
    InferenceProviderKind provider;
    std::uint64_t pass;
    {
        Step step(*this);
        if (!isCurrent(step, ticket))
            throw SamplerError::cancelled();
        settleStreamedText(step);
        // Lets this pass tell itself from a later one that has taken its place in pass_.
        pass = ++passNumber_;
        pass_.emplace(streamingCardId, thinkingCardId);
        provider = inferenceProvider_;
    }
    // However the pass ends, its gathered text reaches its cards and the pass is forgotten.
    struct PassEnd {
        SessionActor& actor;
        std::uint64_t pass;
        // Runs on return and on a throw alike. The inner step and the stream are destroyed before
        // it, so endPass can open a step of its own.
        ~PassEnd() { actor.endPass(pass); }
    } passEnd{*this, pass};

    SampleStream stream = services_.router().stream(request, provider);
    while (true) {
        // Waits with no step held, so the session stays usable between events.
        std::optional<SampleEvent> event = stream.next(ticket.stop);
        const Date now = services_.clock()->now();
        bool newActivityLine = false;
        bool textQueued = false;
        {
            Step step(*this);
            // Checked before looking for the end of the stream, so an end that follows a stop
            // isn't taken for a whole reply.
            if (!isCurrent(step, ticket) || passNumber_ != pass)
                throw SamplerError::cancelled();
            if (!event)
                return pass_->finish(scrollback_);
            // Kept to compare, so the dashboard is told only when the line really changed and not
            // for each event.
            const std::string lineBefore = activityLine_;
            applySampleEffect(step, pass_->apply(*event, scrollback_, now));
            newActivityLine = activityLine_ != lineBefore;
            textQueued = queueStreamedText(step, now);
        }
        // A session out of view shows the line the dashboard last heard.
        if (newActivityLine)
            notifyDashboard();
        if (textQueued)
            writeHistoryLines();
    }
}

// Does nothing if a newer pass has begun, whose text must not be settled or dropped by the older
// one.
void SessionActor::endPass(std::uint64_t pass) {
    Step step(*this);
    if (passNumber_ != pass || !pass_)
        return;
    pass_->settle(scrollback_);
    // Only a pass that did not finish can leave calls cut short; cards are published only if some
    // were closed.
    const bool cutCallsClosed = !pass_->finished() && pass_->closeCutCalls(scrollback_);
    pass_.reset();
    if (cutCallsClosed)
        publishFull(step);
}

// Applies to the session what the pass asks for after an event. Fields left unset change nothing.
void SessionActor::applySampleEffect(Step& step, SamplingPass::Effect effect) {
    if (effect.working)
        runtimeState_ = AgentRuntimeState::working;
    if (effect.activityLine)
        activityLine_ = std::move(*effect.activityLine);
    if (effect.publishFull)
        publishFull(step);
    if (effect.cacheWhenObserved && uiObservationEnabled_)
        persistScrollbackCache(step, false);
    // Streamed text schedules a publish instead of sending everything for each piece.
    if (effect.streamedCard) {
        lastStreamedEntryId_ = std::move(effect.streamedCard);
        schedulePublish(step);
    }
}

void SessionActor::startRunTurn(Step& step) {
    // A turn is followed at the newest cards, wherever the user had scrolled.
    window_.showNewest();
    historyCards_.clear();
    startTurnTask(step, [this](const TurnTicket& ticket) { runTurn(ticket); });
}

// Each trip round the loop samples one reply. A helper that returns nothing or false means there
// is no more for this turn to do, so it just returns.
void SessionActor::runTurn(const TurnTicket& ticket) {
    TurnRun run;
    run.ticket = ticket;
    if (!beginRun(run))
        return;
    while (true) {
        {
            Step step(*this);
            if (!isCurrent(step, ticket))
                return;
            // Messages typed meanwhile join the conversation before the next request is built.
            drainInterjections(step);
        }
        writeHistoryLines();
        compactForTurn(CompactionRequest::preSample(), ticket);
        std::optional<SampleAccum> accum = sampleRound(run);
        if (!accum)
            return;
        std::optional<std::vector<ToolCallSpec>> calls = recordReply(run, std::move(*accum));
        if (!calls)
            return;
        if (!calls->empty()) {
            if (!runToolRound(run, *calls))
                return;
            const Date now = services_.clock()->now();
            {
                Step step(*this);
                if (!isCurrent(step, ticket))
                    return;
                drainInterjections(step);
                // Counts the rounds of the current prompt. The round that reaches the limit is
                // still recorded, but a notice is added and control falls to endPrompt instead of
                // sampling its results.
                ++run.toolRounds;
                run.firstRound = false;
                if (run.toolRounds >= TurnRun::maxToolRounds)
                    appendScrollback(step, noticeCard(std::string(roundLimitTitle), roundLimitNote(), now));
            }
            writeHistoryLines();
            if (run.toolRounds < TurnRun::maxToolRounds)
                continue;
        }
        if (!endPrompt(run))
            return;
    }
}

// Prepares what the turn's rounds share. The sampling settings and tool list are read once here
// and also serve queued prompts taken up by the same run; a changed setting waits for the next
// turn.
bool SessionActor::beginRun(TurnRun& run) {
    const Date now = services_.clock()->now();
    const ZoriConfig config = services_.config().config();
    {
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return false;
        // A session that names no model of its own follows the configuration's, which may have been
        // chosen since it opened (one's own server has none until it lists one or the user names it).
        if (summary_.currentModelId.empty())
            model_ = config.defaultModel;
        runtimeState_ = AgentRuntimeState::working;
        activityLine_ = ActivityLines::thinking;
        summary_.updatedAt = now;
        summary_.lastActiveAt = now;
        run.streamingCardId = makeUuid();
        // Added before the preparation below, so an answer card is there while that work goes on.
        appendScrollback(step, streamingAnswerCard(run.streamingCardId, model_, now));
    }
    saveSummaryInBackground();
    notifyDashboard();
    ensureHistory();
    refreshSystemPrompt();
    lookForWorkspace();
    beginRewindCheckpoint(&run.ticket);
    run.temperature = config.temperature;
    run.topP = config.topP;
    run.maxCompletionTokens = config.maxCompletionTokens;
    run.baseURL = config.baseURL;
    run.tools = services_.tools().registry()->definitions();
    const bool planActive = services_.planMode()->isActive(id_);
    // The calls above ran without a step, so the turn may have been cancelled since the last
    // check.
    Step step(*this);
    if (!isCurrent(step, run.ticket))
        return false;
    cachedPlanModeActive_ = planActive;
    return true;
}

void SessionActor::compactForTurn(const CompactionRequest& request, const TurnTicket& ticket) {
    compactConversation(request, &ticket);
}

// Copies the state under a step and builds the request after it, so a long conversation isn't
// worked through while others wait. Gives nothing when the turn is stale.
std::optional<SampleAccum> SessionActor::sampleRound(TurnRun& run) {
    const Date now = services_.clock()->now();
    const bool demoMode = DemoModeStore(services_.defaults()).isActive();
    SampleRequest request;
    bool apple = false;
    {
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return std::nullopt;
        // The first round uses the card beginRun added; later rounds and prompts get a new one
        // each.
        if (!run.firstRound) {
            run.streamingCardId = makeUuid();
            appendScrollback(step, streamingAnswerCard(run.streamingCardId, model_, now));
        } else if (!scrollback_.find(run.streamingCardId)) {
            // Compaction may have rebuilt the cards.
            appendScrollback(step, streamingAnswerCard(run.streamingCardId, model_, now));
        }
        // Only the id is set now; recordReply checks whether a thought came and made the card.
        run.thinkingCardId = makeUuid();
        apple = inferenceProvider_ == InferenceProviderKind::appleIntelligence;
        if (demoMode)
            activityLine_ = ActivityLines::demoReply;
        else if (apple)
            activityLine_ = ActivityLines::appleIntelligence;
        request.model = model_;
        request.messages = messages_;
        request.reasoningEffort = effort_;
    }
    // Works on the request's copy, so messages_ keeps the full conversation.
    request.messages = CompactionEngine::prepareForRequest(std::move(request.messages));
    // Here the tools are described in the system text, and recordReply may have to read calls back
    // out of the reply's text. Other providers get the tools as a field of the request.
    if (apple)
        request.messages = withAppleToolInstructions(std::move(request.messages),
                                                     AppleToolProtocol::availableTools(run.tools), now);
    else
        request.tools = run.tools;
    request.temperature = run.temperature;
    request.topP = run.topP;
    request.maxTokens = static_cast<int>(run.maxCompletionTokens);
    request.sessionId = id_;
    request.conversationId = id_;
    request.baseURL = run.baseURL;
    request.backend = ApiBackend::chatCompletions;
    // Cancellation lands here too, as an exception; afterSamplingError decides what the round
    // returns.
    try {
        return sampleOnce(request, run.streamingCardId, run.thinkingCardId, run.ticket);
    } catch (...) {
        return afterSamplingError(run, std::current_exception(), request);
    }
}

// Takes the messages by value, so the instructions go into this request and not into the session's
// conversation.
std::vector<ConversationMessage>
SessionActor::withAppleToolInstructions(std::vector<ConversationMessage> messages,
                                        const std::vector<ToolDefinition>& appleTools, Date now) {
    const std::string text = AppleToolProtocol::instructions(appleTools);
    if (text.empty())
        return messages;
    const auto system = std::ranges::find(messages, MessageRole::system, &ConversationMessage::role);
    if (system != messages.end()) {
        // The header marks instructions already present, which are not added twice.
        if (system->content.find(AppleToolProtocol::instructionsHeader) == std::string::npos)
            system->content += text;
        return messages;
    }
    ConversationMessage instructions;
    instructions.id = makeUuid();
    instructions.role = MessageRole::system;
    // Trimmed because here the text stands alone instead of following a system prompt.
    instructions.content = trimmed(text);
    instructions.createdAt = now;
    instructions.isSynthetic = true;
    messages.insert(messages.begin(), std::move(instructions));
    return messages;
}

// Records the reply as message, history line and cards in one step, so a cancel sees either none
// of it or all. Returns the calls to run, an empty list for a plain answer, or nothing when the
// turn is stale.
std::optional<std::vector<ToolCallSpec>> SessionActor::recordReply(TurnRun& run, SampleAccum accum) {
    const Date now = services_.clock()->now();
    std::string text = std::move(accum.assistantText);
    std::vector<ToolCallSpec> calls = std::move(accum.toolCalls);
    std::vector<std::string> cardIds = std::move(accum.toolCardIds);
    bool parsedCalls = false;
    {
        Step step(*this);
        // Text is searched for calls only when none came as such; what is left of the text becomes
        // the answer.
        if (inferenceProvider_ == InferenceProviderKind::appleIntelligence && calls.empty() &&
            !text.empty()) {
            AppleToolProtocol::ParsedReply parsed = AppleToolProtocol::parseInvocations(text);
            if (!parsed.calls.empty()) {
                text = std::move(parsed.text);
                calls = std::move(parsed.calls);
                parsedCalls = true;
            }
        }
    }
    Step step(*this);
    if (!isCurrent(step, run.ticket))
        return std::nullopt;
    settleStreamedText(step);
    if (parsedCalls) {
        // One card for each call in the same order, since the round pairs calls and cards by
        // position.
        cardIds.clear();
        for (const ToolCallSpec& call : calls) {
            cardIds.push_back(scrollback_.unusedId(call.id));
            appendScrollback(step, invocationCard(call, cardIds.back(), now));
        }
    }
    // A refusal is the model's reply to the prompt: shown and sent back as its answer, and marked.
    const bool refused = !accum.refusal.empty();
    // Text that came before the refusal is kept: "A" refused with "B" reads "A", a blank line,
    // "B".
    if (refused)
        text = text.empty() ? std::move(accum.refusal) : std::move(text) + "\n\n" + accum.refusal;
    // The card and the message hold one copy of the answer between them.
    const SharedText answer = std::move(text);
    scrollback_.update(run.streamingCardId, [&](ScrollbackEntry& card) {
        card.body = answer;
        card.isStreaming = false;
    });
    // A thought that was still open when the reply ended would otherwise leave its card streaming.
    if (accum.thinkingCardCreated && !accum.thinkingFinished)
        scrollback_.finish(run.thinkingCardId, true, now);
    // The thought card and the message share the thought likewise.
    const SharedText thought = std::move(accum.thinking);
    if (accum.thinkingCardCreated)
        scrollback_.update(run.thinkingCardId, [&](ScrollbackEntry& card) {
            // Not a no-op: the text is equal, but the card's own copy is swapped for the shared
            // one. A card that differs is left alone.
            if (card.body == thought)
                card.body = thought;
        });
    bool empty = false;
    if (!answer.empty() || !thought.empty() || !calls.empty()) {
        ConversationMessage reply;
        reply.id = makeUuid();
        reply.role = MessageRole::assistant;
        reply.content = answer;
        // Copied, because the open round and the caller need the calls as well.
        reply.toolCalls = calls;
        if (!thought.empty()) {
            reply.thinking = thought;
            if (!accum.thinkingField.empty())
                reply.thinkingField = std::move(accum.thinkingField);
        }
        // Dated as its card, which a reload makes again from it.
        const Scrollback::Card shown = scrollback_.find(run.streamingCardId);
        // Falls back to the present time if the card is gone.
        reply.createdAt = shown ? shown->createdAt : now;
        writeLater(
            step,
            assistantHistoryLine(reply, model_, scrollback_.find(run.thinkingCardId), accum.streamedCards),
            "assistant turn");
        messages_.push_back(std::move(reply));
        // Opened in the same step as the reply, so a cancel before the tools start still finds the
        // round and answers each call.
        if (!calls.empty())
            openToolRound_ = OpenToolRound{run.ticket.generation, calls, std::move(cardIds), {}};
    } else if (const Scrollback::Card card = scrollback_.find(run.streamingCardId);
               card && card->body.empty()) {
        // Nothing came at all: the blank card goes, and no message or line is recorded.
        scrollback_.remove(run.streamingCardId);
        empty = true;
    }
    noteReplyEnd(step, {accum.cutShortBy, empty, refused, accum.unreadableChunks}, now);
    publishFull(step);
    step.later([this] { writeHistoryLines(); });
    return calls;
}

// The first count takes in tool and system messages, the second only user and assistant ones. A
// prompt, a reply with one call, its result and a final answer count as 4 and 3.
void SessionActor::countMessages(Step&) {
    // The note of how a cut answer ended is for the model: nobody said it.
    summary_.numMessages = std::ranges::count_if(messages_, std::not_fn(isCutReply));
    summary_.numChatMessages = std::ranges::count_if(messages_, [](const ConversationMessage& message) {
        return (message.role == MessageRole::user || message.role == MessageRole::assistant) &&
               !isCutReply(message);
    });
}

// Returns true when runTurn should sample again, for an interjection or the next queued prompt,
// and false when the turn is over or stale.
bool SessionActor::endPrompt(TurnRun& run) {
    {
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return false;
    }
    // A plan the prompt wrote decides how the prompt ends.
    refreshPlanApproval();
    bool nextPrompt = false;
    {
        const Date now = services_.clock()->now();
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return false;
        if (!pendingInterjections_.empty()) {
            // Typed during the last reply: answered before the prompt ends, not left waiting.
            run.firstRound = false;
            // The prompt goes on, so no turn end is recorded and the tool round count is kept;
            // runTurn takes the messages in at the top of its loop.
            return true;
        }
        recordTurnEnd(step, TurnEnd::completed);
        // A queued prompt continues on the same task and ticket, so the generation stays as it is.
        if (!pendingQueue_.empty()) {
            PendingUserInput next = std::move(pendingQueue_.front());
            pendingQueue_.erase(pendingQueue_.begin());
            commitPendingUserMessage(step, next);
            publishFull(step);
            nextPrompt = true;
        } else {
            // Cleared in the step that checked the ticket, so a later cancel finds no task to
            // stop. turnTasks_ still holds it, which keeps this thread from destroying its own
            // task.
            turnTask_.reset();
            runtimeState_ = AgentRuntimeState::completed;
            if (!pendingPlanApproval_)
                activityLine_ = ActivityLines::done;
            else
                activityLine_ = pendingPlanApproval_->hasPlan ? ActivityLines::waitingOnPlanApproval
                                                              : ActivityLines::noPlanWritten;
            countMessages(step);
            summary_.updatedAt = now;
            summary_.lastActiveAt = now;
            ++turnEpoch_;
            publishFull(step);
        }
    }
    writeHistoryLines();
    if (!nextPrompt) {
        // Saving and notifying come after the step and after the history lines are written.
        saveSummaryNow();
        notifyDashboard();
        notifyTurnFinished(TurnNotificationService::Outcome::completed, std::nullopt);
        return false;
    }
    // Needs no step held, hence the new check of the ticket below.
    beginRewindCheckpoint(&run.ticket);
    {
        const Date now = services_.clock()->now();
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return false;
        runtimeState_ = AgentRuntimeState::working;
        activityLine_ = ActivityLines::nextInQueue;
        summary_.updatedAt = now;
        summary_.lastActiveAt = now;
        ++turnEpoch_;
        publishFull(step);
    }
    notifyDashboard();
    // The limit is for each prompt, so the next one starts from zero.
    run.toolRounds = 0;
    // Makes sampleRound add a new answer card; the last one belongs to the prompt just ended.
    run.firstRound = false;
    return true;
}

} // namespace kestrune
