/*
 * Holds a session's cards as a list of pointers to constant entries and finds them by id with a
 * scan from the oldest. Changing a card means copying its entry, altering the copy and swapping in
 * a new pointer, so snapshots taken earlier keep the old card. Growth through `append` or `insert`
 * ends in `trim`, which cuts the oldest cards and adds them to the two dropped counters. Taking
 * cards away with `remove` or `keepFirst` leaves those counters alone.
 */
#include "Engine/Scrollback/Scrollback.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <unordered_map>

namespace kestrune {

namespace {

Scrollback::Card share(ScrollbackEntry entry) {
    return std::make_shared<const ScrollbackEntry>(std::move(entry));
}

} // namespace

Scrollback::Scrollback(std::vector<ScrollbackEntry> entries) {
    // With 2,003 entries the first 3 are skipped: they get no card here but count as dropped, as
    // do the prompts among them.
    const std::size_t skipped = entries.size() > capacity ? entries.size() - capacity : 0;
    droppedCards_ = skipped;
    droppedPrompts_ = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(skipped),
                      [](const ScrollbackEntry& entry) { return entry.kind == ScrollbackEntryKind::user; }));
    cards_.reserve(entries.size() - skipped);
    for (std::size_t i = skipped; i < entries.size(); ++i)
        cards_.push_back(share(std::move(entries[i])));
}

Scrollback::Scrollback(std::vector<ScrollbackEntry> newest, std::size_t droppedCards,
                       std::size_t droppedPrompts)
    : Scrollback(std::move(newest)) {
    // The delegated constructor has already counted what it skipped itself, so the earlier drops
    // are added: 2,003 entries with 500 dropped before give 503.
    droppedCards_ += droppedCards;
    droppedPrompts_ += droppedPrompts;
}

void Scrollback::keepIdentities(const Scrollback& before) {
    // An earlier id another card here already has stays with that card: ids stay unique.
    std::unordered_map<std::string, std::size_t> idsHere;
    for (const Card& card : cards_)
        ++idsHere[card->id];
    const std::size_t shared = std::min(cards_.size(), before.cards_.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const Card& earlier = before.cards_[i];
        if (earlier->id != cards_[i]->id && idsHere[earlier->id] > 0)
            continue;
        ScrollbackEntry made = *cards_[i];
        made.id = earlier->id;
        if (made == *earlier) {
            // The counts follow the swap: the id given up is free for a later place, the one taken
            // is not. With equal ids the two steps cancel out.
            --idsHere[cards_[i]->id];
            ++idsHere[earlier->id];
            cards_[i] = earlier;
        }
    }
}

void Scrollback::standInFor(const Scrollback& before) {
    droppedCards_ += before.droppedCards_;
    droppedPrompts_ += before.droppedPrompts_;
}

std::vector<Scrollback::Card> Scrollback::lastCards(std::size_t count) const {
    const std::size_t first = cards_.size() > count ? cards_.size() - count : 0;
    return {cards_.begin() + static_cast<std::ptrdiff_t>(first), cards_.end()};
}

std::vector<ScrollbackEntry> Scrollback::entries() const {
    std::vector<ScrollbackEntry> copies;
    copies.reserve(cards_.size());
    for (const Card& card : cards_)
        copies.push_back(*card);
    return copies;
}

std::vector<ScrollbackEntry> Scrollback::entriesAfter(std::string_view id) const {
    std::vector<ScrollbackEntry> copies;
    if (const std::optional<std::size_t> position = index(id))
        for (std::size_t i = *position + 1; i < cards_.size(); ++i)
            copies.push_back(*cards_[i]);
    return copies;
}

void Scrollback::append(ScrollbackEntry entry) {
    cards_.push_back(share(std::move(entry)));
    trim();
}

void Scrollback::insert(ScrollbackEntry entry, std::string_view beforeId) {
    const std::optional<std::size_t> position = index(beforeId);
    if (!position) {
        append(std::move(entry));
        return;
    }
    // At capacity, a card put in front of the oldest becomes the oldest, so `trim` drops it again
    // and counts it.
    cards_.insert(cards_.begin() + static_cast<std::ptrdiff_t>(*position), share(std::move(entry)));
    trim();
}

std::string Scrollback::unusedId(std::string_view wanted) const {
    std::string id(wanted);
    // With "a" and "a#2" present, "a" becomes "a#3"; the number goes on the wanted id each time,
    // not on an earlier try.
    for (int occurrence = 2; index(id); ++occurrence)
        id = std::string(wanted) + "#" + std::to_string(occurrence);
    return id;
}

std::vector<std::string> Scrollback::latestCallCards(const std::vector<ToolCallSpec>& calls) const {
    std::unordered_map<std::string, std::size_t> callsOfId;
    for (const ToolCallSpec& call : calls)
        ++callsOfId[call.id];
    // Each id's last cards, oldest first, as many as it has calls.
    std::unordered_map<std::string, std::deque<std::string>> cardsOfId;
    // Going from the newest card back and adding at the front leaves the last cards in reading
    // order: two calls of one id and cards A, B, C give B, C.
    for (auto card = cards_.rbegin(); card != cards_.rend(); ++card) {
        if ((*card)->kind != ScrollbackEntryKind::tool || !(*card)->toolCallId)
            continue;
        const auto wanted = callsOfId.find(*(*card)->toolCallId);
        if (wanted == callsOfId.end())
            continue;
        std::deque<std::string>& found = cardsOfId[wanted->first];
        if (found.size() < wanted->second)
            found.push_front((*card)->id);
    }
    std::vector<std::string> ids;
    for (const ToolCallSpec& call : calls) {
        // `callsOfId` now counts the calls still to be placed, this one included. Two calls with
        // one card: 1 is below 2, so the first gets ""; then 1 equals 1 and the second gets the
        // card.
        std::deque<std::string>& found = cardsOfId[call.id];
        // The calls short of cards are the earliest of their id.
        if (found.size() < callsOfId[call.id]) {
            --callsOfId[call.id];
            ids.emplace_back();
            continue;
        }
        ids.push_back(std::move(found.front()));
        found.pop_front();
        --callsOfId[call.id];
    }
    return ids;
}

std::optional<std::size_t> Scrollback::index(std::string_view id) const {
    const auto found =
        std::find_if(cards_.begin(), cards_.end(), [&](const Card& card) { return card->id == id; });
    if (found == cards_.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - cards_.begin());
}

Scrollback::Card Scrollback::find(std::string_view id) const {
    const std::optional<std::size_t> position = index(id);
    return position ? cards_[*position] : nullptr;
}

bool Scrollback::hasSubagentCard(std::string_view id) const {
    // Id and kind are tested together, so a subagent card counts even behind another card with its
    // id, which `find` would return instead.
    return std::any_of(cards_.begin(), cards_.end(), [&](const Card& card) {
        return card->id == id && card->kind == ScrollbackEntryKind::subagent;
    });
}

void Scrollback::keepFirst(std::size_t count) {
    // Without the test a larger `count` would make `resize` add null cards.
    if (count < cards_.size())
        cards_.resize(count);
}

bool Scrollback::replace(ScrollbackEntry entry) {
    const std::optional<std::size_t> position = index(entry.id);
    if (!position)
        return false;
    cards_[*position] = share(std::move(entry));
    return true;
}

bool Scrollback::remove(std::string_view id) {
    const std::optional<std::size_t> position = index(id);
    if (!position)
        return false;
    cards_.erase(cards_.begin() + static_cast<std::ptrdiff_t>(*position));
    return true;
}

bool Scrollback::update(std::string_view id, const std::function<void(ScrollbackEntry&)>& change) {
    const std::optional<std::size_t> position = index(id);
    if (!position)
        return false;
    // The position is taken before the change, so the card keeps its place even if `change` alters
    // its id, and an exception from `change` leaves the old card standing.
    ScrollbackEntry copy = *cards_[*position];
    change(copy);
    cards_[*position] = share(std::move(copy));
    return true;
}

bool Scrollback::finish(std::string_view id, bool collapse, Date now) {
    return update(id, [&](ScrollbackEntry& card) {
        card.isStreaming = false;
        if (card.kind != ScrollbackEntryKind::thinking)
            return;
        if (collapse)
            card.isCollapsed = true;
        card.title = finishedThoughtTitle;
        // A duration set earlier is kept, and a `now` before the creation gives 0.
        if (!card.elapsedMs)
            card.elapsedMs = std::max<std::int64_t>((now - card.createdAt).count(), 0);
    });
}

bool Scrollback::stopStreaming(std::string_view id) {
    return update(id, [](ScrollbackEntry& card) { card.isStreaming = false; });
}

void Scrollback::trim() {
    if (cards_.size() <= capacity)
        return;
    const auto end = cards_.begin() + static_cast<std::ptrdiff_t>(cards_.size() - capacity);
    droppedCards_ += cards_.size() - capacity;
    droppedPrompts_ += static_cast<std::size_t>(std::count_if(
        cards_.begin(), end, [](const Card& card) { return card->kind == ScrollbackEntryKind::user; }));
    // Comes last, since the prompt count above still reads these cards.
    cards_.erase(cards_.begin(), end);
}

} // namespace kestrune
