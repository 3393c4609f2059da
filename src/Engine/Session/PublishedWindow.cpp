/*
 * Works out which run of cards to publish from an optional start and end. range fits the stored
 * bounds to the current total and limits the length on each call; showEarlier and showLater move
 * on from its result, so they need the current total too.
 */
#include "Engine/Session/PublishedWindow.hpp"

#include "Engine/Session/SessionSnapshot.hpp"

#include <algorithm>

namespace kestrune {

PublishedWindow::Range PublishedWindow::range(std::size_t total) const {
    const std::size_t end = end_ ? std::min(*end_, total) : total;
    const std::size_t newest = end - std::min(end, SessionSnapshot::publishedCardCount);
    std::size_t first = first_ ? std::min(*first_, newest) : newest;
    // Cards that came while the run followed the newest push its start along.
    first = std::max(first, end - std::min(end, largest));
    return {first, end};
}

void PublishedWindow::showEarlier(std::size_t total) {
    const Range shown = range(total);
    const std::size_t first = shown.first - std::min(shown.first, step);
    // From [500, 1000) a step back would give 700 cards, so the end is pinned at 900 and the run
    // stops following the newest.
    if (shown.end - first > largest)
        end_ = first + largest;
    first_ = first;
}

void PublishedWindow::showFirst(std::size_t total) {
    first_ = 0;
    if (total > largest)
        end_ = largest;
    else
        end_.reset();
}

void PublishedWindow::showLater(std::size_t total) {
    if (!end_)
        return;
    const Range shown = range(total);
    std::size_t end = shown.end + step;
    if (end >= total) {
        end = total;
        end_.reset();
    } else {
        end_ = end;
    }
    first_ = std::max(shown.first, end - std::min(end, largest));
}

void PublishedWindow::showNewest() {
    first_.reset();
    end_.reset();
}

} // namespace kestrune
