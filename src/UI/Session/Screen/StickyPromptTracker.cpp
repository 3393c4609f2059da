#include "StickyPromptTracker.hpp"

#include <algorithm>

namespace kestrune {

bool StickyPromptTracker::setRows(const std::vector<Row>& rows) {
    places_.clear();
    prompts_.clear();
    std::optional<std::size_t> above;
    for (const Row& row : rows) {
        Place place{above, std::nullopt};
        if (row.promptId) {
            place.ownPrompt = prompts_.size();
            above = prompts_.size();
            prompts_.push_back(*row.promptId);
        }
        places_.try_emplace(row.itemId, place);
    }
    return update();
}

bool StickyPromptTracker::setTopRow(const std::string& itemId, double cardTop) {
    topItemId_ = itemId;
    topCardTop_ = cardTop;
    return update();
}

bool StickyPromptTracker::reset() {
    topItemId_.clear();
    return update();
}

bool StickyPromptTracker::update() {
    std::optional<std::string> pinned;
    if (!topItemId_.empty()) {
        const auto top = places_.find(topItemId_);
        if (top == places_.end()) {
            // A row the list has dropped: the view names the new top once it is laid out, and until
            // then the pinned prompt stays while it is still in the list.
            if (!scrolledPast_ || std::ranges::find(prompts_, *scrolledPast_) != prompts_.end()) {
                return false;
            }
        } else {
            const Place& place = top->second;
            const std::optional<std::size_t> passed =
                place.ownPrompt && topCardTop_ < 0 ? place.ownPrompt : place.promptAbove;
            if (passed) {
                pinned = prompts_[*passed];
            }
        }
    }
    if (pinned == scrolledPast_) {
        return false;
    }
    scrolledPast_ = std::move(pinned);
    return true;
}

} // namespace kestrune
