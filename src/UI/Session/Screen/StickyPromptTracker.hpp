#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

// Which user prompt has scrolled past the top of the list. Prompt rows report their top edge in the
// coordinates of the list's content, as the view lays it out; a row out of view keeps its last
// position, so each scroll step only compares the stored positions with the new offset. Of the
// prompts that have passed, the last in the list is the one whose answer is being read: a position
// kept from an earlier layout may be off, the order of the prompts never is.
class StickyPromptTracker {
  public:
    // How far below the top of the visible area a prompt's top may still be and count as passed.
    static constexpr double engageSlop = 12;

    // Each returns whether `scrolledPast()` changed.
    bool recordPromptPosition(const std::string& id, double contentTop);
    // The list's prompts, in list order.
    bool setUserPromptIds(std::vector<std::string> ids);
    bool setContentOffset(double contentY);
    // Forgets every position (a new session).
    bool reset();

    const std::optional<std::string>& scrolledPast() const { return scrolledPast_; }

  private:
    bool update();

    // Each prompt's place in the list; empty until the list names its prompts.
    std::unordered_map<std::string, std::size_t> order_;
    std::map<std::string, double> positions_;
    double contentY_ = 0;
    std::optional<std::string> scrolledPast_;
};

} // namespace kestrune
