/*
 * Changes the actor's card list and queues the history lines that go with its cards. A change
 * opens a Step, or works in the caller's, and settles the running pass's streamed text into
 * scrollback_ before touching the cards. Changes that show at once end in publishFull, while
 * placeCard and rebuildScrollback leave publishing to their caller. The keep, record and queue
 * methods hand lines to writeLater rather than writing them on the spot.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Support/Uuid.hpp"

#include <unordered_map>

namespace kestrune {

namespace {

// A card kept from before a rebuild holds a copy of its own of the text the card made in its place
// shared with a message: the message reads the kept card's copy instead, so the text is held once.
void shareKeptTexts(const std::vector<Scrollback::Card>& made, const Scrollback& kept,
                    std::vector<ConversationMessage>& messages) {
    // Keyed by the address of the text, not by its characters, so a message matches only when it
    // shares the very buffer of the replaced card. The caller's copy of the made cards keeps those
    // buffers alive during the lookup.
    std::unordered_map<const char*, const SharedText*> keptTexts;
    // Both lists have to line up index by index. A different pointer at the same index means the
    // made card was swapped for a kept one.
    for (std::size_t i = 0; i < made.size(); ++i)
        if (kept.cards()[i] != made[i] && !made[i]->body.empty())
            keptTexts.emplace(made[i]->body.data(), &kept.cards()[i]->body);
    if (keptTexts.empty())
        return;
    for (ConversationMessage& message : messages)
        if (const auto found = keptTexts.find(message.content.data()); found != keptTexts.end())
            message.content = *found->second;
}

} // namespace

void SessionActor::settleStreamedText(Step&) {
    if (pass_)
        pass_->settle(scrollback_);
}

void SessionActor::appendScrollback(ScrollbackEntry entry) {
    Step step(*this);
    appendScrollback(step, std::move(entry));
}

void SessionActor::appendScrollback(Step& step, ScrollbackEntry entry) {
    placeCard(step, std::move(entry));
    publishFull(step);
}

// Does not publish, so a caller can place a card and publish once afterwards. The cache save is
// the scheduled kind, and happens only while the UI is observed.
void SessionActor::placeCard(Step& step, ScrollbackEntry entry) {
    settleStreamedText(step);
    scrollback_.append(std::move(entry));
    if (uiObservationEnabled_)
        persistScrollbackCache(step, false);
}

void SessionActor::insertScrollbackEntry(ScrollbackEntry entry, const std::string& before) {
    Step step(*this);
    settleStreamedText(step);
    scrollback_.insert(std::move(entry), before);
    publishFull(step);
}

void SessionActor::finishScrollbackEntry(const std::string& id, bool collapse) {
    const Date now = services_.clock()->now();
    Step step(*this);
    settleStreamedText(step);
    if (scrollback_.finish(id, collapse, now))
        publishFull(step);
}

void SessionActor::stopEntryStreaming(const std::string& id) {
    Step step(*this);
    settleStreamedText(step);
    if (scrollback_.stopStreaming(id))
        publishFull(step);
}

std::optional<std::size_t> SessionActor::scrollbackIndex(const std::string& id) const {
    Step step(*this);
    return scrollback_.index(id);
}

bool SessionActor::hasSubagentCard(const std::string& id) const {
    Step step(*this);
    return scrollback_.hasSubagentCard(id);
}

void SessionActor::keepCard(Step& step, const std::string& id) {
    const Scrollback::Card card = scrollback_.find(id);
    if (card && !card->body.empty())
        writeLater(step, ChatHistory::cardLine(*card), "card");
}

// The thought is written under its finished title through a copy, because cards are shared and
// must not be changed in place. It is queued before the answer, so the history holds them in that
// order.
void SessionActor::keepPassCards(Step& step, const std::string& thinkingId, const std::string& answerId) {
    if (const Scrollback::Card thought = scrollback_.find(thinkingId); thought && !thought->body.empty()) {
        ScrollbackEntry kept = *thought;
        kept.title = Scrollback::finishedThoughtTitle;
        writeLater(step, ChatHistory::cardLine(kept), "card");
    }
    keepCard(step, answerId);
}

void SessionActor::recordTurnEnd(Step& step, TurnEnd end) {
    const Date now = services_.clock()->now();
    writeLater(step, ChatHistory::turnLine(end, now), "turn");
    if (std::optional<ScrollbackEntry> note = turnEndCard(end, makeUuid(), now))
        appendScrollback(step, std::move(*note));
}

// Needs a running pass, since pass_ is used unchecked. A piece whose card can't be found is
// skipped, and the result is true only if at least one line was queued.
bool SessionActor::queueStreamedText(Step& step, Date now) {
    constexpr std::chrono::seconds every{1};
    bool queued = false;
    for (const SamplingPass::UnwrittenText& piece : pass_->takeUnwritten(now, every)) {
        const Scrollback::Card card = scrollback_.find(piece.cardId);
        if (!card)
            continue;
        const std::string_view title =
            card->kind == ScrollbackEntryKind::thinking ? Scrollback::finishedThoughtTitle : card->title;
        writeLater(step, ChatHistory::streamedLine(*card, title, piece.offset, piece.text),
                   "streamed answer");
        queued = true;
    }
    return queued;
}

// The order matters: made must be copied before keepIdentities swaps in cards from the old list,
// and the texts must be shared before rebuilt is moved away.
void SessionActor::rebuildScrollback(Step& step, std::span<const PlacedScrollbackEntry> kept) {
    settleStreamedText(step);
    Scrollback rebuilt = Scrollback::rebuilt(messages_, kept, model_);
    const std::vector<Scrollback::Card> made = rebuilt.cards();
    rebuilt.keepIdentities(scrollback_);
    shareKeptTexts(made, rebuilt, messages_);
    scrollback_ = std::move(rebuilt);
    window_.showNewest();
    historyCards_.clear();
}

} // namespace kestrune
