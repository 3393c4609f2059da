#include "Engine/Session/SamplingPass.hpp"

#include "Engine/Publishing/ActivityLines.hpp"
#include "Engine/Scrollback/CardStatus.hpp"

#include <algorithm>

namespace kestrune {

namespace {

constexpr std::string_view thinkingTitle = "Thinking";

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
        return reasoning(delta->text, scrollback, now);
    if (const auto* start = event.as<SampleEvent::ToolCallStart>())
        return callStarted(*start, scrollback, now);
    if (const auto* delta = event.as<SampleEvent::ToolCallArgsDelta>())
        return callArguments(*delta);
    if (const auto* finish = event.as<SampleEvent::ToolCallFinish>())
        return callFinished(finish->call, scrollback);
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
        settle(scrollback);
        effect.publishFull = scrollback.finish(thinkingCardId_, true, now);
    }
    markStale(streamingCardId_);
    effect.streamedCard = streamingCardId_;
    return effect;
}

SamplingPass::Effect SamplingPass::reasoning(const std::string& text, Scrollback& scrollback, Date now) {
    Effect effect{.working = true};
    if (thinkingClosed_)
        return effect;
    accum_.thinking += text;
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
    accum_.pendingArgs[start.id].clear();
    ScrollbackEntry card = streamingCard(start.id, ScrollbackEntryKind::tool, start.name, now);
    card.toolName = start.name;
    card.toolCallId = start.id;
    card.status = std::string(CardStatus::running);
    scrollback.append(std::move(card));
    return {.working = true,
            .activityLine = ActivityLines::calling(start.name),
            .publishFull = true,
            .cacheWhenObserved = true};
}

SamplingPass::Effect SamplingPass::callArguments(const SampleEvent::ToolCallArgsDelta& delta) {
    accum_.pendingArgs[delta.id] += delta.jsonDelta;
    markStale(delta.id);
    return {.streamedCard = delta.id};
}

SamplingPass::Effect SamplingPass::callFinished(const ToolCallSpec& call, Scrollback& scrollback) {
    const bool known = std::any_of(accum_.toolCalls.begin(), accum_.toolCalls.end(),
                                   [&](const ToolCallSpec& seen) { return seen.id == call.id; });
    if (!known)
        accum_.toolCalls.push_back(call);
    accum_.pendingArgs[call.id] = call.argumentsJSON;
    std::erase(staleCards_, call.id);
    scrollback.update(call.id, [&](ScrollbackEntry& card) {
        card.body = call.argumentsJSON;
        card.isStreaming = false;
        card.status = std::string(CardStatus::pending);
    });
    return {.publishFull = true};
}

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
    if (!lastHandedOut_ || now - *lastHandedOut_ < every)
        return {};
    std::vector<UnwrittenText> pieces;
    const auto handOut = [&](const std::string& cardId, const std::string& text, std::size_t& handedOut) {
        if (text.size() <= handedOut)
            return;
        pieces.push_back({cardId, handedOut, text.substr(handedOut)});
        handedOut = text.size();
        if (std::find(accum_.streamedCards.begin(), accum_.streamedCards.end(), cardId) ==
            accum_.streamedCards.end())
            accum_.streamedCards.push_back(cardId);
    };
    if (thinkingCardExists_)
        handOut(thinkingCardId_, accum_.thinking, thinkingHandedOut_);
    handOut(streamingCardId_, accum_.assistantText, answerHandedOut_);
    if (!pieces.empty())
        lastHandedOut_ = now;
    return pieces;
}

SampleAccum SamplingPass::finish(Scrollback& scrollback) {
    settle(scrollback);
    return std::move(accum_);
}

} // namespace kestrune
