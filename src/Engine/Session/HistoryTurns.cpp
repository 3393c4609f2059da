/*
 * Indexes a history file by turn, then reads back only the turns that a run of cards touches. read
 * builds the index in one pass, noting each turn's byte range, its first card and the prompts
 * ahead of it; cards searches that index and rebuilds the turns it finds. The size and
 * modification time taken by read tie the index to the file, and cards returns none once they
 * differ.
 */
#include "Engine/Session/HistoryTurns.hpp"

#include "Engine/Context/TokenEstimate.hpp"
#include "Storage/ChatHistory.hpp"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unordered_set>

namespace kestrune {

namespace {

bool isPromptCard(const ScrollbackEntry& card) {
    return card.kind == ScrollbackEntryKind::user;
}

std::size_t promptCardsIn(std::span<const ScrollbackEntry> cards) {
    return static_cast<std::size_t>(std::ranges::count_if(cards, isPromptCard));
}

} // namespace

std::optional<HistoryTurns::Stamp> HistoryTurns::stampOf(const std::filesystem::path& file) {
    std::error_code error;
    Stamp stamp{.size = std::filesystem::file_size(file, error)};
    if (error)
        return std::nullopt;
    stamp.modified = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    return stamp;
}

std::optional<HistoryTurns> HistoryTurns::read(const std::filesystem::path& file, Date loadedAt,
                                               std::string_view modelId, std::size_t keep, Pass* pass) {
    // Taken first: a line appended while the file is read makes the next look read it again.
    const std::optional<Stamp> stamp = stampOf(file);
    if (!stamp)
        return std::nullopt;
    HistoryTurns turns;
    turns.file_ = file;
    turns.stamp_ = *stamp;
    Pass read;
    std::deque<ScrollbackEntry> newest;
    std::unordered_set<std::string> takenIds;
    std::size_t prompts = 0;
    read.tokenEstimate = TokenEstimate::listOverhead;
    const bool whole = ChatHistory::readTurns(file, loadedAt, [&](ChatHistory::Turn turn) {
        std::vector<ScrollbackEntry> cards =
            Scrollback::rebuiltEntries(turn.contents.messages, turn.contents.cards, modelId, takenIds);
        // Recorded before the counters grow, so they hold the totals ahead of this turn: after
        // turns of 3 and 4 cards, the third has firstCard 7.
        turns.turns_.push_back({turn.offset, turn.length, read.cards, prompts});
        read.cards += cards.size();
        prompts += promptCardsIn(cards);
        for (const ConversationMessage& message : turn.contents.messages) {
            // Cut replies stay out of both message counts, though the estimate below is still
            // given them.
            if (isCutReply(message))
                continue;
            ++read.messages;
            if (message.role == MessageRole::user || message.role == MessageRole::assistant)
                ++read.chatMessages;
        }
        // The overhead is added once before the pass and taken off each turn's total, so it does
        // not pile up with the number of turns.
        read.tokenEstimate += TokenEstimate::total(turn.contents.messages) - TokenEstimate::listOverhead;
        for (ScrollbackEntry& card : cards)
            newest.push_back(std::move(card));
        // Prompts are counted as they fall out of the front: with keep 2 and the cards prompt,
        // answer, answer, the prompt leaves and the count is 1. A keep of 0 counts every prompt
        // and leaves newest empty.
        for (; newest.size() > keep; newest.pop_front())
            read.promptsBeforeNewest += isPromptCard(newest.front()) ? 1 : 0;
        // Moved last, because the counts and the estimate above still read these messages.
        read.lastTurn = std::move(turn.contents.messages);
    });
    if (!whole)
        return std::nullopt;
    read.newest.assign(std::make_move_iterator(newest.begin()), std::make_move_iterator(newest.end()));
    if (pass)
        *pass = std::move(read);
    return turns;
}

// A file that can no longer be examined gives no stamp, which never equals the held one, so it
// counts as changed.
bool HistoryTurns::current() const {
    return stampOf(file_) == stamp_;
}

std::optional<HistoryTurns::Run> HistoryTurns::cards(std::size_t first, std::size_t end, Date loadedAt,
                                                     std::string_view modelId) const {
    if (!current())
        return std::nullopt;
    Run run;
    // The last turn that begins at or before `first`.
    auto turn = std::ranges::upper_bound(turns_, first, {}, &Turn::firstCard);
    // The search finds the first turn that begins after first, so the wanted one is a step back:
    // with turns at 0, 3 and 7 and first 5, it finds 7 and steps to 3.
    if (turn != turns_.begin())
        --turn;
    bool counted = false;
    for (; turn != turns_.end() && turn->firstCard < end; ++turn) {
        std::optional<ChatHistory::Contents> contents =
            ChatHistory::loadRange(file_, turn->offset, turn->length, loadedAt);
        if (!contents)
            return std::nullopt;
        std::vector<ScrollbackEntry> cards =
            Scrollback::rebuiltEntries(contents->messages, contents->cards, modelId);
        // Both bounds are clamped to this turn and made relative to it: for [5, 9) the turn
        // holding cards 3 to 6 gives its indexes 2 and 3, and the turn at 7 its first two.
        const std::size_t from =
            std::clamp(first, turn->firstCard, turn->firstCard + cards.size()) - turn->firstCard;
        const std::size_t to =
            std::clamp(end, turn->firstCard, turn->firstCard + cards.size()) - turn->firstCard;
        // Only the first turn read can have cards ahead of the run, so the prompt count is settled
        // there.
        if (!counted) {
            run.promptsBefore = turn->promptsBefore + promptCardsIn(std::span(cards).first(from));
            counted = true;
        }
        run.cards.insert(run.cards.end(),
                         std::make_move_iterator(cards.begin() + static_cast<std::ptrdiff_t>(from)),
                         std::make_move_iterator(cards.begin() + static_cast<std::ptrdiff_t>(to)));
    }
    return run;
}

} // namespace kestrune
