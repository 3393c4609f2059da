#include "StickyPromptTracker.hpp"

namespace kestrune {

bool StickyPromptTracker::recordPromptPosition(const std::string& id, double contentTop) {
    if (!order_.empty() && !order_.contains(id)) {
        return false; // not a prompt of the list
    }
    positions_[id] = contentTop;
    return update();
}

bool StickyPromptTracker::setUserPromptIds(std::vector<std::string> ids, std::vector<int> rows) {
    order_.clear();
    for (const std::string& id : ids) {
        order_.try_emplace(id, order_.size());
    }
    ids_ = std::move(ids);
    rows_ = rows.size() == ids_.size() ? std::move(rows) : std::vector<int>{};
    std::erase_if(positions_, [&](const auto& kept) { return !order_.contains(kept.first); });
    return update();
}

bool StickyPromptTracker::setContentOffset(double contentY, int topRow) {
    contentY_ = contentY;
    topRow_ = topRow;
    return update();
}

std::optional<std::string> StickyPromptTracker::passedAboveTopRow() const {
    std::optional<std::string> pinned;
    // The rows at the top and just below it are in view: their positions are fresh.
    for (std::size_t at = 0; at < ids_.size() && rows_[at] <= topRow_ + 1; ++at) {
        if (rows_[at] < topRow_) {
            pinned = ids_[at];
        } else if (const auto top = positions_.find(ids_[at]);
                   top != positions_.end() && contentY_ + engageSlop > top->second) {
            pinned = ids_[at];
        }
    }
    return pinned;
}

bool StickyPromptTracker::reset() {
    positions_.clear();
    return update();
}

bool StickyPromptTracker::update() {
    std::optional<std::string> pinned =
        topRow_ >= 0 && !rows_.empty() ? passedAboveTopRow() : passedByPosition();
    if (pinned == scrolledPast_) {
        return false;
    }
    scrolledPast_ = std::move(pinned);
    return true;
}

std::optional<std::string> StickyPromptTracker::passedByPosition() const {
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
    return pinned;
}

} // namespace kestrune
