/*
 * Shrinks a conversation by trying steps in order of strength and stopping at the first whose
 * token total is within the target. Each step works on the list the step before it produced, and
 * the tokens are counted again after each one. The light pass also serves model requests through
 * prepareForRequest, which repairs tool calls but never summarizes. Messages made by
 * syntheticMessage carry a flag that lets a later summary tell an earlier one from the user's own
 * words.
 */
#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Context/TokenEstimate.hpp"
#include "Support/Uuid.hpp"

namespace kestrune::CompactionEngine {

namespace {

std::string progress(std::int64_t before, std::int64_t after) {
    return std::to_string(before) + " → " + std::to_string(after) + " tok";
}

} // namespace

ConversationMessage syntheticMessage(std::string content, Date now) {
    ConversationMessage message;
    message.id = makeUuid();
    message.role = MessageRole::user;
    message.content = std::move(content);
    message.createdAt = now;
    message.isSynthetic = true;
    return message;
}

// Both tests are needed: a user may type the tag, and other synthetic messages may lack it. The
// emergency note of a hard truncation holds the tag too, so it counts as an earlier summary.
bool isEarlierSummary(const ConversationMessage& message) {
    return message.isSynthetic && message.content.find(compactedHistoryOpening) != std::string::npos;
}

std::vector<ConversationMessage> prepareForRequest(std::vector<ConversationMessage> messages) {
    messages = lightPass(std::move(messages), false);
    for (ConversationMessage& message : messages) {
        if (message.role == MessageRole::assistant && !message.toolCalls.empty())
            message = repairToolCallArguments(std::move(message));
    }
    // Pairing comes last because the repair can remove calls, and their results must then go as
    // well. No awaited calls are passed, so a call without a result is dropped here even if its
    // round is still open.
    return keepToolPairs(std::move(messages));
}

CompactionResult compact(std::vector<ConversationMessage> messages, std::int64_t targetTokens,
                         std::string_view focus, std::size_t keepRecent, Date now,
                         const SummaryWriter& writer) {
    const std::int64_t before = TokenEstimate::total(messages);
    const bool empty = messages.empty();
    std::vector<ConversationMessage> light = lightPass(std::move(messages), false);
    // An empty list returns here whatever the target, so the stronger steps have at least one
    // message to work on.
    if (targetTokens >= before || empty)
        return {std::move(light), before, before, false, "Within budget"};
    std::int64_t after = TokenEstimate::total(light);
    if (targetTokens >= after)
        return {std::move(light), before, after, true,
                "Truncated tool outputs and dropped old image payloads (" + progress(before, after) + ")"};

    std::vector<ConversationMessage> summary =
        summarizeOlderTurns(std::move(light), keepRecent, focus, now, writer);
    after = TokenEstimate::total(summary);
    if (targetTokens >= after)
        return {std::move(summary), before, after, true,
                "Summarized older turns (" + progress(before, after) + ")"};

    // Keeps fewer recent messages than the first summary did: 10 becomes 5, and 6 becomes 4. The
    // summary just made now lies among the older messages and is itself summarized, and the
    // aggressive limits then cut what remains.
    const std::size_t heavyKeep = keepRecent < 8 ? 4 : keepRecent / 2;
    std::vector<ConversationMessage> heavy =
        lightPass(summarizeOlderTurns(std::move(summary), heavyKeep, focus, now, writer), true);
    after = TokenEstimate::total(heavy);
    // Hard truncation grants each kept message a minimum budget, so its result can still exceed a
    // small target. That is why the total is counted once more before the note is chosen.
    if (after > targetTokens) {
        heavy = hardTruncate(std::move(heavy), targetTokens, now);
        after = TokenEstimate::total(heavy);
    }
    const std::string counts = progress(before, after) + ", target " + std::to_string(targetTokens);
    if (after <= targetTokens)
        return {std::move(heavy), before, after, true, "Hard-compacted to fit budget (" + counts + ")"};
    // The recent turns alone are over the target: every request would fail the same way.
    return {std::move(heavy), before, after, true,
            "Could not fit the target (" + counts +
                "): the latest messages alone are too large. Rewind to an earlier prompt, or start a new "
                "session (/new)."};
}

} // namespace kestrune::CompactionEngine
