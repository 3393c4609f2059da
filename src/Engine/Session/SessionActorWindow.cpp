// The published window: which of the session's cards its snapshots carry, moved as the user scrolls,
// with the cards only the history file still holds rebuilt from it.
#include "Engine/Session/SessionActor.hpp"

#include <algorithm>

namespace kestrune {

void SessionActor::showEarlierCards() {
    moveWindow([](PublishedWindow& window, std::size_t total) { window.showEarlier(total); });
}

void SessionActor::showFirstCards() {
    moveWindow([](PublishedWindow& window, std::size_t total) { window.showFirst(total); });
}

void SessionActor::showLaterCards() {
    moveWindow([](PublishedWindow& window, std::size_t total) { window.showLater(total); });
}

void SessionActor::showNewestCards() {
    moveWindow([](PublishedWindow& window, std::size_t) { window.showNewest(); });
}

void SessionActor::moveWindow(const std::function<void(PublishedWindow&, std::size_t total)>& move) {
    std::string model;
    std::size_t shownFirst = 0;
    HistoryCards::Span wanted;
    std::optional<HistoryTurns> turns;
    {
        Step step(*this);
        shownFirst = shownRange(step).first;
        PublishedWindow moved = window_;
        const std::size_t dropped = scrollback_.droppedCards();
        move(moved, dropped + scrollback_.size());
        const PublishedWindow::Range range = moved.range(dropped + scrollback_.size());
        if (historyCards_.covers(range.first, std::min(range.end, dropped))) {
            window_ = moved;
            if (range.first >= dropped)
                historyCards_.clear();
            publishFull(step);
            return;
        }
        wanted =
            HistoryCards::runFor(dropped, range.first, range.end, /*towardNewest=*/range.first > shownFirst);
        model = model_;
        turns = historyTurns_;
    }
    // The window stays where it is until its cards are here: a publish meanwhile shows no gap. Only
    // the turns that hold them are read, once the file's turns are known.
    const Date now = services_.clock()->now();
    std::optional<HistoryTurns::Run> run;
    for (int attempt = 0; attempt < 2 && !run; ++attempt) {
        if (!turns || !turns->current())
            turns = HistoryTurns::read(historyFile(), now, model, 0);
        if (turns)
            run = turns->cards(wanted.from, wanted.to, now, model);
    }
    if (!run)
        return;
    Step step(*this);
    historyTurns_ = std::move(turns);
    const std::size_t dropped = scrollback_.droppedCards();
    const std::size_t total = dropped + scrollback_.size();
    move(window_, total);
    if (window_.range(total).first < dropped)
        historyCards_.keep(std::move(run->cards), wanted.from, run->promptsBefore);
    publishFull(step);
}

PublishedWindow::Range SessionActor::shownRange(const Step&) const {
    return window_.range(scrollback_.droppedCards() + scrollback_.size());
}

std::size_t SessionActor::promptsBefore(const Step&, std::size_t place) const {
    const std::size_t dropped = scrollback_.droppedCards();
    if (place < dropped)
        return historyCards_.promptsBefore(place);
    const std::vector<Scrollback::Card>& cards = scrollback_.cards();
    const auto end = cards.begin() + static_cast<std::ptrdiff_t>(std::min(place - dropped, cards.size()));
    return scrollback_.droppedPrompts() +
           static_cast<std::size_t>(std::count_if(cards.begin(), end, [](const Scrollback::Card& card) {
               return card->kind == ScrollbackEntryKind::user;
           }));
}

} // namespace kestrune
