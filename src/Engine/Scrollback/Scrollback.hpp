#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/ScrollbackEntry.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrune {

// A session's cards, oldest first, at most the last 2,000. Cards are immutable and shared, so a
// snapshot (or its last 120 cards) is a copy of pointers, and a reader on another thread never
// sees a card change under it: every change puts a new card in place of the old one.
//
// A plain value owned by one session; not thread-safe itself. Lookups by id take the first card
// with that id. Text streamed into one card is best gathered by the caller and put in with
// `replace` once per publish, since each change copies the card.
class Scrollback {
  public:
    using Card = std::shared_ptr<const ScrollbackEntry>;

    static constexpr std::size_t capacity = 2'000;
    // A reasoning card's title once its thought is finished.
    static constexpr std::string_view finishedThoughtTitle = "Thought";

    Scrollback() = default;
    // The last `capacity` entries (a cached scrollback, say).
    explicit Scrollback(std::vector<ScrollbackEntry> entries);
    // The newest cards of a session whose `droppedCards` before them, `droppedPrompts` of them prompts,
    // are only in its history file.
    Scrollback(std::vector<ScrollbackEntry> newest, std::size_t droppedCards, std::size_t droppedPrompts);

    // Rebuilt from a conversation: "You" cards for typed prompts, reasoning, answers titled
    // `modelId`, one tool card per call with its result, and a card for a result whose call is
    // not in the conversation, each dated as its message; `kept` cards (those no message makes)
    // stand after as many messages as each names.
    static Scrollback rebuilt(const std::vector<ConversationMessage>& messages,
                              std::span<const PlacedScrollbackEntry> kept, std::string_view modelId);
    // Every card such a rebuild makes, the oldest too (what a long history holds before the last
    // `capacity`).
    static std::vector<ScrollbackEntry> rebuiltEntries(const std::vector<ConversationMessage>& messages,
                                                       std::span<const PlacedScrollbackEntry> kept,
                                                       std::string_view modelId);
    // The same for one piece of a conversation after others: `takenIds` are the ids the cards of the
    // pieces before took, and takes these cards' ids, so the pieces together are named as the whole.
    static std::vector<ScrollbackEntry> rebuiltEntries(const std::vector<ConversationMessage>& messages,
                                                       std::span<const PlacedScrollbackEntry> kept,
                                                       std::string_view modelId,
                                                       std::unordered_set<std::string>& takenIds);

    // Where a card here equals the one at the same place in `before` in all but its id, the card of
    // `before` stands: a reload that makes the same cards again keeps what the window shows of them.
    void keepIdentities(const Scrollback& before);

    std::size_t size() const { return cards_.size(); }
    // The cards let go of at the front (beyond the capacity) since this scrollback was made, and how
    // many of them were the user's prompts: the session's cards before these are only in its history.
    std::size_t droppedCards() const { return droppedCards_; }
    std::size_t droppedPrompts() const { return droppedPrompts_; }
    // These cards stand in place of `before`'s: what it let go of counts as let go of here.
    void standInFor(const Scrollback& before);
    bool empty() const { return cards_.empty(); }
    const std::vector<Card>& cards() const { return cards_; }
    // The last `count` cards (all when there are fewer), sharing the cards.
    std::vector<Card> lastCards(std::size_t count) const;
    // Copies of the cards, for the local cache.
    std::vector<ScrollbackEntry> entries() const;
    // Copies of the cards after the one with `id`; none when no card has it.
    std::vector<ScrollbackEntry> entriesAfter(std::string_view id) const;

    // Both drop the oldest cards beyond the capacity.
    void append(ScrollbackEntry entry);
    // In front of the first card with id `beforeId`; at the end when no card has it.
    void insert(ScrollbackEntry entry, std::string_view beforeId);

    // `wanted` when no card has that id, else the first of "<wanted>#2", "<wanted>#3", … that none
    // has: a card's id stays unique in its session whatever ids a model server gives its calls.
    std::string unusedId(std::string_view wanted) const;

    // The cards that show `calls`, the latest calls of the conversation, in their order: the calls of
    // one id take the last as many tool cards with that call id, in order; "" where there are fewer.
    std::vector<std::string> latestCallCards(const std::vector<ToolCallSpec>& calls) const;

    std::optional<std::size_t> index(std::string_view id) const;
    Card find(std::string_view id) const;
    bool hasSubagentCard(std::string_view id) const;

    // Drops every card after the first `count`.
    void keepFirst(std::size_t count);

    // Puts `entry` in place of the first card with its id; false (nothing changed) when none.
    bool replace(ScrollbackEntry entry);
    // Applies `change` to a copy of the first card with `id` and puts it in place; false when none.
    bool update(std::string_view id, const std::function<void(ScrollbackEntry&)>& change);
    // Removes the first card with `id`; false when none.
    bool remove(std::string_view id);
    // Ends streaming; a reasoning card also collapses (when asked), is titled "Thought" and, when
    // it has no duration yet, gets the whole milliseconds from its creation to `now` (0 below 1).
    // False when no card has the id: the caller then publishes nothing.
    bool finish(std::string_view id, bool collapse, Date now);
    // Only ends streaming. False when no card has the id.
    bool stopStreaming(std::string_view id);

  private:
    void trim();

    std::vector<Card> cards_;
    std::size_t droppedCards_ = 0;
    std::size_t droppedPrompts_ = 0;
};

// A notice of the session itself: a system card with a fresh id, not collapsed, not streaming.
ScrollbackEntry noticeCard(std::string title, std::string body, Date now);

// The body of a finished tool card: the trimmed arguments (none for "" or "{}"; 280 characters
// and "…" at most), then "—" and the trimmed result (1,200 characters and "…" at most).
std::string toolCardBody(std::string_view arguments, std::string_view result);
// The result part of such a body: what follows the "—" line; the whole body when it holds only a
// result, nothing when it holds only arguments (a JSON object).
std::string_view toolCardOutput(std::string_view body);

} // namespace kestrune
