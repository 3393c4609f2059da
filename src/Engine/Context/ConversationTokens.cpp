/*
 * Keeps one token count per leading message, with a running sum, so a growing conversation is not
 * estimated afresh. A caller asks `counted` where to resume, notes the edition, estimates the
 * remaining messages with `count` and hands them to `keep`. Counts are removed through `drop`,
 * which raises the edition, so `keep` can reject work begun before a removal.
 */
#include "Engine/Context/ConversationTokens.hpp"

#include "Engine/Context/TokenEstimate.hpp"

namespace kestrune {

ConversationTokens ConversationTokens::of(std::span<const ConversationMessage> messages) {
    ConversationTokens tokens;
    tokens.keep(messages, 0, tokens.edition(), messages, count(messages));
    return tokens;
}

std::vector<std::int64_t> ConversationTokens::count(std::span<const ConversationMessage> messages) {
    std::vector<std::int64_t> tokens;
    tokens.reserve(messages.size());
    for (const ConversationMessage& message : messages)
        tokens.push_back(TokenEstimate::message(message));
    return tokens;
}

bool ConversationTokens::stillCounts(const Count& count, const ConversationMessage& message) {
    return count.id == message.id && count.contentBytes == message.content.size();
}

std::size_t ConversationTokens::counted(std::span<const ConversationMessage> messages) {
    if (messages.size() < counts_.size())
        drop(messages.size());
    // The cut above leaves no more counts than messages, so both indexes exist. Only the two ends
    // are compared: a rewrite between them must be reported through `forgetFrom`.
    if (!counts_.empty() && (!stillCounts(counts_.front(), messages.front()) ||
                             !stillCounts(counts_.back(), messages[counts_.size() - 1])))
        drop(0);
    return counts_.size();
}

void ConversationTokens::keep(std::span<const ConversationMessage> messages, std::size_t from,
                              std::uint64_t edition, std::span<const ConversationMessage> fresh,
                              std::span<const std::int64_t> tokens) {
    // `counted` must run first, since it may drop counts and raise the edition that the second
    // test compares.
    if (counted(messages) != from || edition != edition_)
        return;
    for (std::size_t i = 0; i < fresh.size() && from + i < messages.size(); ++i) {
        const ConversationMessage& message = messages[from + i];
        // Counts match messages by position, so nothing after a changed message may be appended;
        // those already added stay.
        if (message.id != fresh[i].id || message.content.size() != fresh[i].content.size())
            return;
        counts_.push_back({message.id, message.content.size(), tokens[i]});
        sum_ += tokens[i];
    }
}

void ConversationTokens::forgetFrom(std::size_t position) {
    // Also with nothing counted there yet: a count in progress may have read the message before it changed.
    ++edition_;
    drop(position);
}

void ConversationTokens::drop(std::size_t position) {
    if (counts_.size() > position)
        ++edition_;
    while (counts_.size() > position) {
        sum_ -= counts_.back().tokens;
        counts_.pop_back();
    }
}

std::int64_t ConversationTokens::total() const {
    // `sum_` leaves out the per-message overhead, so it is added here: two messages of 10 tokens
    // give 512 + 20 + 8 = 540.
    return TokenEstimate::listOverhead + sum_ +
           TokenEstimate::messageOverhead * static_cast<std::int64_t>(counts_.size());
}

} // namespace kestrune
