#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace kestrune {

// Which user prompt has scrolled past the top of the list. Prompt rows report their top edge in
// content coordinates; a row out of view keeps its last position, so each scroll step only compares
// the stored positions with the new offset.
class StickyPromptTracker {
  public:
    // How far below the top of the visible area a prompt's top may still be and count as passed.
    static constexpr double engageSlop = 12;

    // Each returns whether `scrolledPast()` changed.
    bool recordPromptPosition(const std::string& id, double contentTop);
    bool setUserPromptIds(std::set<std::string> ids);
    bool setContentOffset(double contentY);
    // Forgets every position (a new session).
    bool reset();

    const std::optional<std::string>& scrolledPast() const { return scrolledPast_; }

  private:
    bool update();

    std::set<std::string> userPromptIds_;
    std::map<std::string, double> positions_;
    double contentY_ = 0;
    std::optional<std::string> scrolledPast_;
};

} // namespace kestrune
