/*
 * Holds one contiguous run of cards by place and replaces it without giving up cards that came out
 * equal. covers tells whether the held run is enough, runFor picks the span to read when it is
 * not, and keep stores what was read. cards and promptsBefore then answer from the held run alone,
 * clamping places that lie outside it.
 */
#include "Engine/Session/HistoryCards.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace kestrune {

namespace {

bool isPrompt(const ScrollbackEntry& entry) {
    return entry.kind == ScrollbackEntryKind::user;
}

} // namespace

bool HistoryCards::covers(std::size_t first, std::size_t end) const {
    return first >= end || (first >= from_ && end <= from_ + cards_.size());
}

HistoryCards::Span HistoryCards::runFor(std::size_t before, std::size_t first, std::size_t end,
                                        bool towardNewest) {
    end = std::min(end, before);
    first = std::min(first, end);
    // The room the shown run leaves goes to the cards the user reads next.
    const std::size_t room = held - std::min(held, end - first);
    // With before 5000 and [4500, 4700) shown, 1800 cards of room remain. Toward the start the run
    // is [2700, 4700); toward the newest, reach stops at 5000 and the run is pulled back to [3000,
    // 5000) to stay full.
    const std::size_t reach = std::min(before, first + held);
    const std::size_t from = towardNewest ? reach - std::min(reach, held) : first - std::min(first, room);
    return {from, std::min(before, from + held)};
}

void HistoryCards::keep(std::vector<ScrollbackEntry> run, std::size_t from, std::size_t promptsBefore) {
    // The old pointers move into this map, so cards_ holds only nulls until it is cleared.
    std::unordered_map<std::string, Scrollback::Card> earlier;
    for (Scrollback::Card& card : cards_)
        earlier.emplace(card->id, std::move(card));
    cards_.clear();
    cards_.reserve(run.size());
    for (std::size_t i = 0; i < run.size(); ++i) {
        ScrollbackEntry& entry = run[i];
        entry.id = "history-" + std::to_string(from + i);
        // An equal card keeps its old pointer, so whoever shares it still has the same object.
        const auto same = earlier.find(entry.id);
        if (same != earlier.end() && *same->second == entry)
            cards_.push_back(same->second);
        else
            cards_.push_back(std::make_shared<const ScrollbackEntry>(std::move(entry)));
    }
    from_ = from;
    promptsBeforeFrom_ = promptsBefore;
}

std::vector<Scrollback::Card> HistoryCards::cards(std::size_t first, std::size_t end) const {
    // Clamping end against the clamped first keeps the iterators in order: with places 100 to 299
    // held, [50, 120) yields 100 to 119 and [400, 500) yields nothing.
    first = std::clamp(first, from_, from_ + cards_.size());
    end = std::clamp(end, first, from_ + cards_.size());
    return {cards_.begin() + static_cast<std::ptrdiff_t>(first - from_),
            cards_.begin() + static_cast<std::ptrdiff_t>(end - from_)};
}

std::size_t HistoryCards::promptsBefore(std::size_t place) const {
    place = std::clamp(place, from_, from_ + cards_.size());
    return promptsBeforeFrom_ +
           static_cast<std::size_t>(
               std::count_if(cards_.begin(), cards_.begin() + static_cast<std::ptrdiff_t>(place - from_),
                             [](const Scrollback::Card& card) { return isPrompt(*card); }));
}

void HistoryCards::clear() {
    from_ = 0;
    promptsBeforeFrom_ = 0;
    cards_.clear();
}

} // namespace kestrune
