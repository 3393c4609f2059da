#include "StickyPromptTracker.hpp"

#include <iterator>

namespace kestrune {

bool StickyPromptTracker::recordPromptPosition(const std::string& id, double contentTop) {
    if (!userPromptIds_.empty() && !userPromptIds_.contains(id)) {
        return false; // not a prompt of the list
    }
    positions_[id] = contentTop;
    return update();
}

bool StickyPromptTracker::setUserPromptIds(std::set<std::string> ids) {
    userPromptIds_ = std::move(ids);
    std::erase_if(positions_, [&](const auto& kept) { return !userPromptIds_.contains(kept.first); });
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
    for (const auto& [id, top] : positions_) {
        if (contentY_ + engageSlop > top && (!pinned || top > lowest)) {
            pinned = id;
            lowest = top;
        }
    }
    if (pinned == scrolledPast_) {
        return false;
    }
    scrolledPast_ = std::move(pinned);
    return true;
}

} // namespace kestrune
