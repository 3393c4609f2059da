/*
 * Handles a sampling pass that ended in an exception, sorting it into cancellation, prompt
 * overflow or any other failure. An overflow compacts the conversation and samples once more into
 * the same cards; a cancellation or failure keeps what the cut pass had produced, then closes the
 * turn. The run's ticket is checked again in each new Step, because another operation may have
 * taken over the turn in between. History lines are queued inside a Step and written after it
 * closes.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/Context/PromptLimitError.hpp"
#include "Engine/CoreServices.hpp"
#include "Engine/Publishing/ActivityLines.hpp"
#include "Inference/OnDevice/AppleToolProtocol.hpp"
#include "Inference/SamplerError.hpp"
#include "Support/Log.hpp"
#include "Support/Uuid.hpp"

namespace kestrune {

namespace {

constexpr std::string_view overflowNotice = "Prompt exceeded the model limit. Compacting and retrying once…";
constexpr std::string_view samplerErrorTitle = "Model server error";

ScrollbackEntry samplerErrorCard(std::string body, Date now) {
    ScrollbackEntry entry;
    entry.id = makeUuid();
    entry.kind = ScrollbackEntryKind::error;
    entry.title = std::string(samplerErrorTitle);
    entry.body = std::move(body);
    entry.createdAt = now;
    return entry;
}

// An estimate of 131000 reads "(~131000 tok)" in the advice.
std::string stillTooLargeAdvice(std::int64_t estimate) {
    return "Context is still too large after compaction (~" + std::to_string(estimate) +
           " tok). Start a **new session** (`/new`) or run `/compact` after clearing huge tool dumps.";
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

// The type behind an exception_ptr can only be tested by rethrowing it, so the pointer must not be
// null here or in the two neighbouring helpers.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SamplingCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Something thrown that does not derive from std::exception is never an overflow, so it fails the
// turn without a retry.
bool isOverflow(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return PromptLimitError::isPromptTooLong(failure);
    } catch (...) {
        return false;
    }
}

} // namespace

// Returns the retry's result, or nullopt once the turn has been closed or superseded, leaving the
// caller nothing to continue with. Cancellation is tested first so that a stopped pass never shows
// an error card.
std::optional<SampleAccum> SessionActor::afterSamplingError(TurnRun& run, std::exception_ptr error,
                                                            const SampleRequest& request) {
    if (isCancellation(error)) {
        endCancelledPass(run);
        return std::nullopt;
    }
    if (!isOverflow(error)) {
        failTurn(run, describe(error), false);
        return std::nullopt;
    }
    {
        const Date now = services_.clock()->now();
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return std::nullopt;
        activityLine_ = ActivityLines::contextFullCompacting;
        appendScrollback(step, noticeCard("Auto-compact", std::string(overflowNotice), now));
    }
    // Runs between two Steps, so the turn can be superseded meanwhile; the next Step checks the
    // ticket before touching the cards.
    compactForTurn(CompactionRequest::overflowRetry(), run.ticket);
    SampleRequest retry = request;
    bool apple = false;
    {
        Step step(*this);
        if (!isCurrent(step, run.ticket))
            return std::nullopt;
        // Empties and reopens the card, otherwise partial text from the first attempt would stay
        // in front of the retry's reply.
        scrollback_.update(run.streamingCardId, [](ScrollbackEntry& card) {
            card.body.clear();
            card.isStreaming = true;
        });
        publishFull(step);
        // The copied request still carries the messages that were too long, so they are read again
        // after the compaction; its other settings are kept.
        retry.messages = messages_;
        apple = inferenceProvider_ == InferenceProviderKind::appleIntelligence;
    }
    retry.messages = CompactionEngine::prepareForRequest(std::move(retry.messages));
    if (apple)
        retry.messages =
            withAppleToolInstructions(std::move(retry.messages), AppleToolProtocol::availableTools(run.tools),
                                      services_.clock()->now());
    try {
        return sampleOnce(retry, run.streamingCardId, run.thinkingCardId, run.ticket);
    } catch (...) {
        // There is no second retry: whatever the error, it ends the turn here.
        const std::exception_ptr retryError = std::current_exception();
        if (isCancellation(retryError))
            endCancelledPass(run);
        else
            failTurn(run, describe(retryError), true);
        return std::nullopt;
    }
}

// Keeps the cards and partial reply of an unfinished pass. A superseded run returns before
// recording or writing anything.
void SessionActor::keepCutPass(TurnRun& run, Date now) {
    {
        Step step(*this);
        settleStreamedText(step);
        if (!isCurrent(step, run.ticket))
            return;
        keepPassCards(step, run.thinkingCardId, run.streamingCardId);
        keepCutReply(step, run.streamingCardId, false, now);
    }
    writeHistoryLines();
}

// The cut reply is saved first, so its history lines come before the error card and the failed
// turn's end.
void SessionActor::failTurn(TurnRun& run, const std::string& description, bool afterRetry) {
    const Date now = services_.clock()->now();
    keepCutPass(run, now);
    {
        Step step(*this);
        settleStreamedText(step);
        const bool current = isCurrent(step, run.ticket);
        if (current) {
            std::string body = description;
            if (afterRetry)
                body += "\n\n" + stillTooLargeAdvice(contextTokensEstimate_);
            ScrollbackEntry error = samplerErrorCard(std::move(body), now);
            scrollback_.finish(run.thinkingCardId, true, now);
            // The history line is built before the card is moved into the scrollback on the next
            // step.
            writeLater(step, ChatHistory::cardLine(error), "card");
            scrollback_.append(std::move(error));
            writeLater(step, ChatHistory::turnLine(TurnEnd::failed, now), "turn");
            runtimeState_ = AgentRuntimeState::failed;
            activityLine_ = description;
            // The prompt and whatever the turn recorded before it failed are in the conversation.
            countMessages(step);
            turnTask_.reset();
            // No turn takes them in now: they wait as prompts, ahead of those queued after them.
            requeueWaitingInterjections(step);
        }
        // The run's own cards close either way; a superseded run leaves the rest to its successor.
        scrollback_.stopStreaming(run.streamingCardId);
        scrollback_.finish(run.thinkingCardId, true, now);
        publishFull(step);
        if (!current)
            return;
    }
    writeHistoryLines();
    saveSummaryNow();
    notifyDashboard();
    notifyTurnFinished(TurnNotificationService::Outcome::failed, description);
}

void SessionActor::endCancelledPass(TurnRun& run) {
    const Date now = services_.clock()->now();
    keepCutPass(run, now);
    bool current = false;
    {
        Step step(*this);
        settleStreamedText(step);
        // Both calls run even for a superseded run, whose own cards must not stay open; it
        // publishes only if one of them reports true.
        const bool stopped = scrollback_.stopStreaming(run.streamingCardId);
        const bool finished = scrollback_.finish(run.thinkingCardId, true, now);
        current = isCurrent(step, run.ticket);
        // Cancelled by the stop command or a prompt sent at once: that operation owns the state and
        // the turn slot. Still current: the stream itself was cut off.
        if (current) {
            recordTurnEnd(step, TurnEnd::interrupted);
            countMessages(step);
            runtimeState_ = AgentRuntimeState::idle;
            activityLine_ = ActivityLines::stopped;
            turnTask_.reset();
            requeueWaitingInterjections(step);
        }
        if (stopped || finished || current)
            publishFull(step);
    }
    if (current) {
        writeHistoryLines();
        saveSummaryNow();
        notifyDashboard();
    }
}

} // namespace kestrune
