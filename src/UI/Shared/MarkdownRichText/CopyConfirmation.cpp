/*
 * Tracks which keys show a confirmation: a key is shown while the map holds a timer for it. A
 * click schedules a timer, whose callback posts to the main executor, where expire() removes the
 * key. The change callback runs when a key appears and when it goes, not for repeated clicks.
 */
#include "UI/Shared/MarkdownRichText/CopyConfirmation.hpp"

namespace kestrune {

CopyConfirmation::CopyConfirmation(Clock& clock, Executor& main,
                                   std::function<void(const std::string&)> onChange)
    : clock_(clock), main_(main), onChange_(std::move(onChange)),
      self_(std::make_shared<CopyConfirmation*>(this)) {}

CopyConfirmation::~CopyConfirmation() {
    for (auto& [key, timer] : shown_) {
        timer->cancel();
    }
}

void CopyConfirmation::copied(const std::string& key) {
    // Asked first, because the lookup below inserts the key.
    const bool wasShown = isShown(key);
    auto& timer = shown_[key];
    if (timer) {
        timer->cancel(); // the last click counts
    }
    // The callback needs its own timer to compare in expire(), but that exists only after
    // schedule() returns, so a shared box is filled afterwards.
    auto scheduled = std::make_shared<std::shared_ptr<ClockTimer>>();
    std::weak_ptr<CopyConfirmation*> self = self_;
    Executor& main = main_;
    timer = clock_.schedule(shownFor, [self, key, scheduled, &main] {
        main.post([self, key, scheduled] {
            if (auto owner = self.lock()) {
                (*owner)->expire(key, *scheduled);
            }
        });
    });
    *scheduled = timer;
    if (!wasShown) {
        onChange_(key);
    }
}

void CopyConfirmation::expire(const std::string& key, const std::shared_ptr<ClockTimer>& timer) {
    auto it = shown_.find(key);
    // A later click replaced the timer: the confirmation stays for that one.
    if (it == shown_.end() || it->second != timer) {
        return;
    }
    shown_.erase(it);
    onChange_(key);
}

} // namespace kestrune
