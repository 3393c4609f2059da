#pragma once

#include "Engine/Scrollback/Scrollback.hpp"

#include <cstddef>
#include <vector>

namespace kestrune {

// A run of a session's cards older than those it holds in memory, rebuilt from its history file for
// the published window: at most `held` of them, so a window moved toward the start reads the file
// again only every so many cards, and what stays in memory does not grow with the history. Places
// count from the session's first card.
class HistoryCards {
  public:
    static constexpr std::size_t held = 2'000;

    // Whether every card of [first, end) is held (an empty run always is).
    bool covers(std::size_t first, std::size_t end) const;
    // Of the first `before` cards, the run [from, to) of at most `held` that holds [first, end) and
    // reaches as far as it can the way the user reads (toward the start unless `towardNewest`).
    struct Span {
        std::size_t from = 0;
        std::size_t to = 0;
    };
    static Span runFor(std::size_t before, std::size_t first, std::size_t end, bool towardNewest);
    // Holds `run`, the cards from place `from` on, `promptsBefore` prompts before them. Each card is
    // named by its place ("history-<n>"), so a card read again is the same card: one equal to a card
    // held before is kept as it was.
    void keep(std::vector<ScrollbackEntry> run, std::size_t from, std::size_t promptsBefore);
    // The held cards of [first, end).
    std::vector<Scrollback::Card> cards(std::size_t first, std::size_t end) const;
    // How many of the cards before `place` are the user's prompts; `place` held or just after.
    std::size_t promptsBefore(std::size_t place) const;
    void clear();

  private:
    std::size_t from_ = 0;
    std::size_t promptsBeforeFrom_ = 0;
    std::vector<Scrollback::Card> cards_;
};

} // namespace kestrune
