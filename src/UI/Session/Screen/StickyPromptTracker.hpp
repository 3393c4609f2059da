#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

// Which user prompt has scrolled past the top of the list. Prompt rows report their top edge in the
// coordinates of the list's content, as the view lays it out; a row out of view keeps its last
// position, which a later layout of the rows above it can leave far off. So once the view names the
// row at its top, that row decides: the last prompt above it, or the prompt of that row itself once
// its top has passed. Without it, the stored positions are compared with the offset, and of the
// prompts that have passed the last in the list is the one whose answer is being read.
class StickyPromptTracker {
  public:
    // How far below the top of the visible area a prompt's top may still be and count as passed.
    static constexpr double engageSlop = 12;

    // Each returns whether `scrolledPast()` changed.
    bool recordPromptPosition(const std::string& id, double contentTop);
    // The list's prompts, in list order, with the index of each one's row when known.
    bool setUserPromptIds(std::vector<std::string> ids, std::vector<int> rows = {});
    // The row at the top of the visible area; -1 when none is (above the first row).
    bool setContentOffset(double contentY, int topRow = -1);
    // Forgets every position (a new session).
    bool reset();

    const std::optional<std::string>& scrolledPast() const { return scrolledPast_; }

  private:
    bool update();
    std::optional<std::string> passedAboveTopRow() const;
    std::optional<std::string> passedByPosition() const;

    // Each prompt's place in the list; empty until the list names its prompts.
    std::unordered_map<std::string, std::size_t> order_;
    std::vector<std::string> ids_;
    // Each prompt's row, parallel to `ids_`; empty when not known.
    std::vector<int> rows_;
    int topRow_ = -1;
    std::map<std::string, double> positions_;
    double contentY_ = 0;
    std::optional<std::string> scrolledPast_;
};

} // namespace kestrune
