/*
 * Folds the events of one streamed reply into cards and an accumulator. `apply` picks a handler by
 * event type; the handler gathers the text in `accum_` and returns an Effect that tells the caller
 * what to publish. A card whose text grew is only noted in `staleCards_`, and `settle` later
 * copies the gathered text into it. `startedCalls_` links the server's call ids to card ids, which
 * key the argument text of calls that have a card. `finish` settles and moves `accum_` out, so no
 * event may be applied after it.
 */
#include "Engine/Session/SamplingPass.hpp"

#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Scrollback/CardStatus.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view thinkingTitle = "Thinking";
constexpr std::string_view cutCallOutput = "Not run: the reply was cut off before this call could run.";

ScrollbackEntry streamingCard(std::string id, ScrollbackEntryKind kind, std::string title, Date now) {
    ScrollbackEntry card;
    card.id = std::move(id);
    card.kind = kind;
    card.title = std::move(title);
    card.isStreaming = true;
    card.createdAt = now;
    return card;
}

} // namespace

SamplingPass::SamplingPass(std::string streamingCardId, std::string thinkingCardId)
    : streamingCardId_(std::move(streamingCardId)), thinkingCardId_(std::move(thinkingCardId)) {}

SamplingPass::Effect SamplingPass::apply(const SampleEvent& event, Scrollback& scrollback, Date now) {
    if (const auto* delta = event.as<SampleEvent::TextDelta>())
        return text(delta->text, scrollback, now);
    if (const auto* delta = event.as<SampleEvent::ThinkingDelta>())
        return reasoning(*delta, scrollback, now);
    if (const auto* start = event.as<SampleEvent::ToolCallStart>())
        return callStarted(*start, scrollback, now);
    if (const auto* delta = event.as<SampleEvent::ToolCallArgsDelta>())
        return callArguments(*delta);
    if (const auto* finish = event.as<SampleEvent::ToolCallFinish>())
        return callFinished(finish->call, scrollback);
    if (const auto* refusal = event.as<SampleEvent::RefusalDelta>()) {
        accum_.refusal += refusal->text;
        return {.working = true};
    }
    if (event.as<SampleEvent::UnreadableChunk>())
        ++accum_.unreadableChunks;
    // Any other finish reason leaves `cutShortBy` empty, which marks the reply as not cut short.
    if (const auto* finished = event.as<SampleEvent::Finished>();
        finished && (finished->finishReason == "length" || finished->finishReason == "content_filter"))
        accum_.cutShortBy = finished->finishReason;
    // Usage and the model's end of reply change no card; the stream's own end closes the pass.
    return {};
}

SamplingPass::Effect SamplingPass::text(const std::string& text, Scrollback& scrollback, Date now) {
    Effect effect{.working = true, .activityLine = std::string(ActivityLines::responding)};
    accum_.assistantText += text;
    if (thinkingStarted_ && !thinkingClosed_) {
        accum_.thinkingFinished = true;
        thinkingClosed_ = true;
        // Must come before the card is finished: the card still lacks the reasoning gathered since
        // the last settle, and settling sets `isStreaming` again, which would reopen a finished
        // card. Reasoning is dropped from here on, so the card never becomes stale again.
        settle(scrollback);
        effect.publishFull = scrollback.finish(thinkingCardId_, true, now);
    }
    markStale(streamingCardId_);
    effect.streamedCard = streamingCardId_;
    return effect;
}

SamplingPass::Effect SamplingPass::reasoning(const SampleEvent::ThinkingDelta& delta, Scrollback& scrollback,
                                             Date now) {
    Effect effect{.working = true};
    // Late reasoning still reports the session as working, but its text is dropped because its
    // card is already finished.
    if (thinkingClosed_)
        return effect;
    accum_.thinking += delta.text;
    // A delta with an empty field leaves this open, so a later accepted delta can still fill it.
    if (accum_.thinkingField.empty())
        accum_.thinkingField = delta.field;
    if (!thinkingCardExists_) {
        accum_.thinkingCardCreated = true;
        thinkingCardExists_ = true;
        scrollback.insert(
            streamingCard(thinkingCardId_, ScrollbackEntryKind::thinking, std::string(thinkingTitle), now),
            streamingCardId_);
        effect.publishFull = true;
    }
    thinkingStarted_ = true;
    markStale(thinkingCardId_);
    effect.activityLine = std::string(ActivityLines::thinking);
    effect.streamedCard = thinkingCardId_;
    return effect;
}

SamplingPass::Effect SamplingPass::callStarted(const SampleEvent::ToolCallStart& start,
                                               Scrollback& scrollback, Date now) {
    // The server's id names the card unless a card of the session has it already.
    std::string cardId = scrollback.unusedId(start.id);
    // Argument deltas that came before any start are gathered under the call id. When the card
    // takes that same id, this discards them, and the arguments begin empty.
    accum_.pendingArgs[cardId].clear();
    ScrollbackEntry card = streamingCard(cardId, ScrollbackEntryKind::tool, start.name, now);
    card.toolName = start.name;
    card.toolCallId = start.id;
    card.status = std::string(CardStatus::running);
    scrollback.append(std::move(card));
    // `cardId` is moved only here, after its last use above. Both ids are kept because they differ
    // when the server's id was already taken by another card.
    startedCalls_.push_back({start.id, std::move(cardId)});
    return {.working = true,
            .activityLine = ActivityLines::calling(start.name),
            .publishFull = true,
            .cacheWhenObserved = true};
}

SamplingPass::Effect SamplingPass::callArguments(const SampleEvent::ToolCallArgsDelta& delta) {
    // Suppose two calls with id "a" start and get cards c1 and c2. A delta for "a" then goes to
    // c2, the latest open one; the first finish closes c1 and the second closes c2.
    const StartedCall* call = openCall(delta.id, false);
    if (!call) {
        accum_.pendingArgs[delta.id] += delta.jsonDelta;
        return {};
    }
    accum_.pendingArgs[call->cardId] += delta.jsonDelta;
    markStale(call->cardId);
    return {.streamedCard = call->cardId};
}

SamplingPass::Effect SamplingPass::callFinished(const ToolCallSpec& call, Scrollback& scrollback) {
    StartedCall* started = openCall(call.id, true);
    accum_.toolCalls.push_back(call);
    // An empty id is pushed for a call without a card, so that `toolCardIds` and `toolCalls` keep
    // matching positions.
    accum_.toolCardIds.push_back(started ? started->cardId : std::string());
    if (!started) {
        accum_.pendingArgs[call.id] = call.argumentsJSON;
        return {.publishFull = true};
    }
    started->finished = true;
    accum_.pendingArgs[started->cardId] = call.argumentsJSON;
    // The body is written just below from the finished arguments, so a later settle would only
    // write the same text again.
    std::erase(staleCards_, started->cardId);
    scrollback.update(started->cardId, [&](ScrollbackEntry& card) {
        card.body = call.argumentsJSON;
        card.isStreaming = false;
        card.status = std::string(CardStatus::pending);
    });
    return {.publishFull = true};
}

// The pointer goes into `startedCalls_`, so it must not be kept past the next started call, whose
// push_back may move the elements.
SamplingPass::StartedCall* SamplingPass::openCall(const std::string& callId, bool earliest) {
    const auto open = [&](const StartedCall& call) { return !call.finished && call.callId == callId; };
    if (earliest) {
        const auto found = std::find_if(startedCalls_.begin(), startedCalls_.end(), open);
        return found == startedCalls_.end() ? nullptr : &*found;
    }
    const auto found = std::find_if(startedCalls_.rbegin(), startedCalls_.rend(), open);
    return found == startedCalls_.rend() ? nullptr : &*found;
}

// Each id is held once, so `settle` writes a card once however many deltas it gathered.
void SamplingPass::markStale(const std::string& cardId) {
    if (std::find(staleCards_.begin(), staleCards_.end(), cardId) == staleCards_.end())
        staleCards_.push_back(cardId);
}

void SamplingPass::settle(Scrollback& scrollback) {
    for (const std::string& id : staleCards_) {
        scrollback.update(id, [&](ScrollbackEntry& card) {
            if (id == streamingCardId_) {
                card.body = accum_.assistantText;
                card.isStreaming = true;
            } else if (id == thinkingCardId_) {
                card.title = thinkingTitle;
                card.body = accum_.thinking;
                card.isStreaming = true;
            } else {
                // What is left is the card of a call still receiving arguments; its streaming flag
                // and status stay as `callStarted` set them.
                card.body = accum_.pendingArgs[id];
            }
        });
    }
    staleCards_.clear();
}

std::vector<SamplingPass::UnwrittenText> SamplingPass::takeUnwritten(Date now,
                                                                     std::chrono::milliseconds every) {
    // The first text waits its turn too: an answer done within a second is never written twice.
    if (!lastHandedOut_ && (!accum_.thinking.empty() || !accum_.assistantText.empty()))
        lastHandedOut_ = now;
    // With `every` at 1000 ms and text first seen at time 0, that call only starts the clock. A
    // call at 600 ms gives nothing, and one at 1000 ms hands out everything gathered so far.
    if (!lastHandedOut_ || now - *lastHandedOut_ < every)
        return {};
    std::vector<UnwrittenText> pieces;
    const auto handOut = [&](const std::string& cardId, const std::string& text, std::size_t& handedOut) {
        if (text.size() <= handedOut)
            return;
        // Offsets count bytes: with 6 of 10 bytes already handed out, the piece has offset 6 and
        // holds the last 4.
        pieces.push_back({cardId, handedOut, text.substr(handedOut)});
        handedOut = text.size();
        if (std::find(accum_.streamedCards.begin(), accum_.streamedCards.end(), cardId) ==
            accum_.streamedCards.end())
            accum_.streamedCards.push_back(cardId);
    };
    if (thinkingCardExists_)
        handOut(thinkingCardId_, accum_.thinking, thinkingHandedOut_);
    handOut(streamingCardId_, accum_.assistantText, answerHandedOut_);
    // A call that finds nothing new leaves the time alone, so text arriving after a quiet stretch
    // does not wait out another full interval.
    if (!pieces.empty())
        lastHandedOut_ = now;
    return pieces;
}

SampleAccum SamplingPass::finish(Scrollback& scrollback) {
    // Settling reads the texts in `accum_`, so it has to happen before the move below.
    settle(scrollback);
    finished_ = true;
    return std::move(accum_);
}

// Covers every started call, including those whose arguments were complete and whose cards show as
// pending. The argument text is read from `accum_`, so it can be shown only while `finish` has not
// moved that out.
bool SamplingPass::closeCutCalls(Scrollback& scrollback) {
    bool closed = false;
    for (const StartedCall& call : startedCalls_) {
        // `|=` evaluates its right side each time, so every card is updated even after one has
        // reported a change.
        closed |= scrollback.update(call.cardId, [&](ScrollbackEntry& card) {
            card.body = toolCardBody(accum_.pendingArgs[call.cardId], cutCallOutput);
            card.status = std::string(CardStatus::error);
            card.isStreaming = false;
            card.isCollapsed = false;
        });
    }
    return closed;
}

} // namespace kestrune
