#pragma once

#include "Engine/Scrollback/Scrollback.hpp"
#include "Inference/SampleEvent.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

// What one streamed reply gave, handed to the turn loop when the stream ends.
struct SampleAccum {
    // Every text delta, in arrival order.
    std::string assistantText;
    // The accepted reasoning deltas, in arrival order.
    std::string thinking;
    // The member of the server's reply the reasoning came in (the first accepted delta's); empty when
    // the form names none.
    std::string thinkingField;
    // Every finished call, in the order the finish events arrived, whatever ids the server gave
    // (some number calls per reply, or give two calls one id).
    std::vector<ToolCallSpec> toolCalls;
    // The id of the card that shows each call of `toolCalls` (a card's id is unique in its session,
    // a call's is the server's); empty for a call that never started a card.
    std::vector<std::string> toolCardIds;
    // Each call's argument text, by its card's id (by the call id for a call without a card): grown
    // by its deltas, replaced by its finished arguments.
    std::unordered_map<std::string, std::string> pendingArgs;
    // A reasoning card was made in this pass.
    bool thinkingCardCreated = false;
    // That card was finished because answer text followed it.
    bool thinkingFinished = false;
    // The cards whose text was handed out to be written down while they streamed.
    std::vector<std::string> streamedCards;
    // The finish reason of a reply the server cut short ("length", "content_filter").
    std::optional<std::string> cutShortBy;
    // The model's refusal, in arrival order; kept apart from the answer so it is shown as what it is.
    std::string refusal;
    // The pieces of the reply that could not be read and were skipped.
    std::size_t unreadableChunks = 0;

    bool operator==(const SampleAccum&) const = default;
};

// One streamed reply being folded into a session's cards. Text, reasoning and call arguments are
// appended in place as they arrive; the cards that show them are rewritten only by `settle`, which
// the session calls before it publishes or touches a card, so a long reply costs one copy of a
// card per publish rather than one per delta.
//
// Reasoning is accepted until the first text delta that follows accepted reasoning, which finishes
// its card; reasoning that first arrives after answer text is still accepted. A card the pass names
// but the scrollback lacks is skipped. Not thread-safe: the session uses it under its lock.
class SamplingPass {
  public:
    // What the session does after an event, in this order.
    struct Effect {
        // The session's state becomes working.
        bool working = false;
        std::optional<std::string> activityLine;
        // A card was added, inserted or finished: publish a full change.
        bool publishFull = false;
        // A card was appended: hand the scrollback to the cache (debounced) while observed.
        bool cacheWhenObserved = false;
        // The card whose text grew: publish it as a coalesced patch.
        std::optional<std::string> streamedCard;
    };

    SamplingPass(std::string streamingCardId, std::string thinkingCardId);

    const std::string& streamingCardId() const { return streamingCardId_; }
    const std::string& thinkingCardId() const { return thinkingCardId_; }

    // A piece of a card's text gathered since the card last handed its text out: from byte `offset` on.
    struct UnwrittenText {
        std::string cardId;
        std::size_t offset = 0;
        std::string text;
    };
    // The text the cards gathered since they last handed any out (the thought first), when that was
    // at least `every` before `now` (or, the first time, when their first text was); none otherwise.
    std::vector<UnwrittenText> takeUnwritten(Date now, std::chrono::milliseconds every);

    Effect apply(const SampleEvent& event, Scrollback& scrollback, Date now);
    // Writes the gathered text into the cards it belongs to.
    void settle(Scrollback& scrollback);
    const SampleAccum& accum() const { return accum_; }
    // Settles, then hands the accumulator over.
    SampleAccum finish(Scrollback& scrollback);
    // Closes the cards of the calls a pass cut off before its reply ended: none of them will run, so
    // none may still show as running or waiting. True when a card changed.
    bool closeCutCalls(Scrollback& scrollback);
    bool finished() const { return finished_; }

  private:
    Effect text(const std::string& text, Scrollback& scrollback, Date now);
    Effect reasoning(const SampleEvent::ThinkingDelta& delta, Scrollback& scrollback, Date now);
    Effect callStarted(const SampleEvent::ToolCallStart& start, Scrollback& scrollback, Date now);
    Effect callArguments(const SampleEvent::ToolCallArgsDelta& delta);
    Effect callFinished(const ToolCallSpec& call, Scrollback& scrollback);
    void markStale(const std::string& cardId);

    // A call started in this pass: the server's id and the card that shows the call.
    struct StartedCall {
        std::string callId;
        std::string cardId;
        bool finished = false;
    };
    // The unfinished started call with `callId`, the earliest (`earliest`) or the latest; null when none.
    StartedCall* openCall(const std::string& callId, bool earliest);

    std::string streamingCardId_;
    std::string thinkingCardId_;
    SampleAccum accum_;
    bool thinkingCardExists_ = false;
    bool finished_ = false;
    bool thinkingStarted_ = false;
    bool thinkingClosed_ = false;
    // How much of each text was handed out, and when last.
    std::size_t answerHandedOut_ = 0;
    std::size_t thinkingHandedOut_ = 0;
    std::optional<Date> lastHandedOut_;
    // Cards whose gathered text is newer than their body.
    std::vector<std::string> staleCards_;
    // The calls started in this pass, in order. Deltas go to the latest open call of their id, a
    // finish to the earliest, so calls that share an id each keep their own card.
    std::vector<StartedCall> startedCalls_;
};

} // namespace kestrune
