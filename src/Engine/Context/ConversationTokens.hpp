#pragma once

#include "Model/Records/ConversationMessage.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestrune {

// The token estimate of a conversation, kept message by message so that estimating it again counts
// only the messages added since. A conversation grows at its end; when it is replaced or cut instead,
// its first or last counted message is no longer the one counted there (another id, or text of
// another length), and the counts past the change are dropped. Whoever rewrites a message in place
// forgets the counts from it on. Not thread-safe: the session keeps one under its lock and does the
// counting itself (`count`) outside it.
class ConversationTokens {
  public:
    // Every message of `messages` counted.
    static ConversationTokens of(std::span<const ConversationMessage> messages);
    // TokenEstimate::message of each message, in order.
    static std::vector<std::int64_t> count(std::span<const ConversationMessage> messages);

    // How many leading messages of `messages` are counted as they stand; counts that no longer match
    // are dropped first.
    std::size_t counted(std::span<const ConversationMessage> messages);
    // Changes whenever counts are dropped: counts made of messages read before the change may be stale.
    std::uint64_t edition() const { return edition_; }
    // Keeps `tokens`, the counts of `messages` from `from` on as they stood at `edition`, for those
    // messages that still stand there; nothing when counts were dropped since.
    void keep(std::span<const ConversationMessage> messages, std::size_t from, std::uint64_t edition,
              std::span<const ConversationMessage> fresh, std::span<const std::int64_t> tokens);
    // Drops the counts of the messages from `position` on.
    void forgetFrom(std::size_t position);
    // TokenEstimate::total of the counted messages (of the whole conversation once `counted` says all).
    std::int64_t total() const;

  private:
    struct Count {
        std::string id;
        std::size_t contentBytes = 0;
        std::int64_t tokens = 0;
    };
    static bool stillCounts(const Count& count, const ConversationMessage& message);
    void drop(std::size_t position);

    std::vector<Count> counts_;
    std::int64_t sum_ = 0;
    std::uint64_t edition_ = 0;
};

} // namespace kestrune
