/*
 * Gathers the newest eligible messages by walking backwards, then writes them out oldest first and
 * trims the joined text from its front.
 */
#include "Engine/Session/RecentTranscript.hpp"

#include "Support/Text.hpp"

#include <vector>

namespace kestrune {

namespace {

constexpr std::size_t transcriptMessageCount = 8;
constexpr std::size_t transcriptCharactersPerMessage = 400;

bool belongsInTranscript(const ConversationMessage& message) {
    return !message.isSynthetic &&
           (message.role == MessageRole::user || message.role == MessageRole::assistant);
}

} // namespace

std::string recentTranscript(std::span<const ConversationMessage> messages, std::size_t maxCharacters) {
    std::vector<const ConversationMessage*> kept;
    // Skipped messages do not use up the limit, so the walk can reach further back than 8
    // messages.
    for (auto it = messages.rbegin(); it != messages.rend() && kept.size() < transcriptMessageCount; ++it) {
        if (belongsInTranscript(*it))
            kept.push_back(&*it);
    }
    std::vector<std::string> lines;
    lines.reserve(kept.size());
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        lines.push_back(std::string(rawValue((*it)->role)) + ": " +
                        graphemePrefix((*it)->content, transcriptCharactersPerMessage));
    std::string text = joined(lines, "\n");
    if (text.size() <= maxCharacters)
        return text;
    // Keeping the end drops the oldest text first, so the result can begin in the middle of a
    // line, without its role.
    return graphemeSuffix(text, maxCharacters);
}

} // namespace kestrune
