#include "StickyPromptTracker.hpp"

namespace kestrune {

bool StickyPromptTracker::recordPromptPosition(const std::string& id, double contentTop) {
    if (!order_.empty() && !order_.contains(id)) {
        return false; // not a prompt of the list
    }
    positions_[id] = contentTop;
    return update();
}

bool StickyPromptTracker::setUserPromptIds(std::vector<std::string> ids) {
    order_.clear();
    for (std::string& id : ids) {
        order_.try_emplace(std::move(id), order_.size());
    }
    std::erase_if(positions_, [&](const auto& kept) { return !order_.contains(kept.first); });
    return update();
}

bool StickyPromptTracker::setContentOffset(double contentY) {
    contentY_ = contentY;
    return update();
}

bool StickyPromptTracker::reset() {
    positions_.clear();
    return update();
}

bool StickyPromptTracker::update() {
    std::optional<std::string> pinned;
    double lowest = 0;
    std::size_t latest = 0;
    for (const auto& [id, top] : positions_) {
        if (contentY_ + engageSlop <= top) {
            continue;
        }
        // Before the list names its prompts, the lowest position decides.
        const auto placed = order_.find(id);
        const std::size_t place = placed == order_.end() ? 0 : placed->second;
        if (!pinned || (placed != order_.end() ? place > latest : top > lowest)) {
            pinned = id;
            lowest = top;
            latest = place;
        }
    }
    if (pinned == scrolledPast_) {
        return false;
    }
    scrolledPast_ = std::move(pinned);
    return true;
}

} // namespace kestrune
