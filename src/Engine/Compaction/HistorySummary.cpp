/*
 * Replaces the older part of a conversation with one synthetic message that summarizes it.
 * summarizeOlderTurns chooses a cut, hands what lies before it to the given writer or to the local
 * summaryLines, and rebuilds the list as system message, summary and recent messages. Tool pairing
 * and a normal light pass then run over the rebuilt list. Earlier summaries get a larger share of
 * characters than ordinary messages, so repeated compaction still carries their content forward.
 */
#include "Engine/Compaction/CompactionEngine.hpp"

#include "Engine/Context/CharacterCount.hpp"
#include "Support/Log.hpp"
#include "Support/Text.hpp"

#include <exception>
#include <optional>

namespace kestrune::CompactionEngine {

namespace {

std::string toolCallNames(const ConversationMessage& message) {
    std::vector<std::string> names;
    names.reserve(message.toolCalls.size());
    for (const ToolCallSpec& call : message.toolCalls)
        names.push_back(call.name);
    return "[tool calls: " + joined(names, ", ") + "]";
}

// Content wins over tool calls, whose names stand in only when the content is empty. Image data is
// removed before the prefix is taken, or it would use up the 400 characters, and line breaks
// become spaces so that each message stays on one line.
std::string snippet(const ConversationMessage& message) {
    std::string text = !message.content.empty()     ? message.content.str()
                       : !message.toolCalls.empty() ? toolCallNames(message)
                                                    : std::string();
    text = graphemePrefix(stripInlineImageData(text), static_cast<std::size_t>(summaryLineCharacters));
    return replacingAll(text, "\n", " ");
}

// The fallback covers exceptions derived from std::exception. Whatever the writer returns, even an
// empty text, is used as the body.
std::string summaryBody(std::span<const ConversationMessage> older, std::string_view focus,
                        const SummaryWriter& writer) {
    if (writer) {
        try {
            return writer(older, focus);
        } catch (const std::exception& error) {
            logError(std::string("summary writer failed, summarising locally: ") + error.what(),
                     "compaction");
        }
    }
    return summaryLines(older);
}

// Needs keepRecent to be no more than the message count, since the subtraction is unsigned; the
// early return in summarizeOlderTurns sees to that. With 20 messages and keepRecent 10 the cut
// starts at 10. If messages 9 and 10 are tool results answering a call in 8, it moves back to 8
// and the round stays whole.
std::size_t cutIndex(const std::vector<ConversationMessage>& messages, std::size_t keepRecent,
                     bool hasSystem) {
    std::size_t cut = messages.size() - keepRecent;
    while (cut > 0 && messages[cut].role == MessageRole::tool)
        --cut;
    if (cut == 0 && hasSystem)
        cut = 1;
    return cut;
}

} // namespace

std::string summaryLines(std::span<const ConversationMessage> older) {
    std::vector<std::string> lines;
    std::int64_t total = 0;
    for (const ConversationMessage& message : older) {
        // An earlier summary is added without a check against the total, but its length counts,
        // which leaves less room for the ordinary lines after it.
        if (isEarlierSummary(message)) {
            std::string line = "prior-summary: " + truncateMiddle(message.content, priorSummaryCharacters);
            total += characterCount(line);
            lines.push_back(std::move(line));
            continue;
        }
        std::string line = std::string(rawValue(message.role)) + ": " + snippet(message);
        const std::int64_t length = characterCount(line);
        // The first ordinary line that does not fit ends the body, so later messages are not
        // quoted. Lines of 406 characters count 407 with their line break: 58 of them make 23,606,
        // and one more would reach 24,012, over the limit of 24,000.
        if (total + length > summaryLinesCharacters)
            break;
        total += length + 1;
        lines.push_back(std::move(line));
    }
    return joined(lines, "\n");
}

std::vector<ConversationMessage> summarizeOlderTurns(std::vector<ConversationMessage> messages,
                                                     std::size_t keepRecent, std::string_view focus, Date now,
                                                     const SummaryWriter& writer) {
    // Goes on only when at least two messages lie before the kept ones, so the cut starts at 2 or
    // higher.
    if (keepRecent + 1 >= messages.size())
        return messages;
    // Taken while the list is whole, because the loop below moves the older messages out of it.
    // keepToolPairs needs these counts to leave an open tool round alone.
    const AwaitedCalls awaited = unansweredCalls(messages);
    std::optional<ConversationMessage> system;
    for (const ConversationMessage& message : messages) {
        if (message.role == MessageRole::system) {
            system = message;
            break;
        }
    }
    const std::size_t cut = cutIndex(messages, keepRecent, system.has_value());
    std::vector<ConversationMessage> older;
    for (std::size_t i = 0; i < cut; ++i) {
        if (messages[i].role != MessageRole::system)
            older.push_back(std::move(messages[i]));
    }
    std::string preserve = trimmed(focus);
    if (preserve.empty())
        preserve = defaultFocus;
    std::string text = std::string(compactedHistoryOpening) +
                       "\nConversation was auto-compacted to fit the model context window.\nOlder turns (" +
                       std::to_string(older.size()) +
                       " messages) summarized below. Prefer this over inventing history.\n\n" +
                       summaryBody(older, preserve, writer) + "\n\nPreserve: " + preserve +
                       std::string(compactedHistoryClosing);

    std::vector<ConversationMessage> result;
    result.reserve(messages.size() - cut + 2);
    if (system)
        result.push_back(*system);
    result.push_back(syntheticMessage(std::move(text), now));
    for (std::size_t i = cut; i < messages.size(); ++i) {
        // The first system message may lie after the cut; comparing ids keeps it from appearing
        // twice.
        if (!system || messages[i].id != system->id)
            result.push_back(std::move(messages[i]));
    }
    return lightPass(keepToolPairs(std::move(result), awaited), false);
}

} // namespace kestrune::CompactionEngine
