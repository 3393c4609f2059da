#pragma once

#include <cstddef>
#include <optional>

namespace kestrune {

// Which of a session's cards its published snapshots carry, by their place among all the session
// has had (those only in its history file first): the newest `SessionSnapshot::publishedCardCount`
// until the user scrolls toward the start, then a run moved `step` cards at a time and never longer
// than `largest`, so what the view holds stays bounded however long the session is. A run that
// reaches the newest card follows it as cards come.
class PublishedWindow {
  public:
    static constexpr std::size_t step = 200;
    static constexpr std::size_t largest = 600;

    struct Range {
        std::size_t first = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    // The cards carried when the session has `total`.
    Range range(std::size_t total) const;
    bool followsNewest() const { return !end_; }

    // `step` cards further toward the start; the far end goes once the run would pass `largest`.
    void showEarlier(std::size_t total);
    // The session's first cards.
    void showFirst(std::size_t total);
    // `step` cards further toward the newest; the start goes once the run would pass `largest`.
    void showLater(std::size_t total);
    // The newest cards again.
    void showNewest();

  private:
    // None: the newest `SessionSnapshot::publishedCardCount`.
    std::optional<std::size_t> first_;
    // None: up to the newest card.
    std::optional<std::size_t> end_;
};

} // namespace kestrune
