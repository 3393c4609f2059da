#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrune {

// Which user prompt has scrolled past the top of the list: the last prompt whose card's top lies
// above the list's visible top, none while the prompt's card is wholly below it. The view names the
// row at its top and where that row's card begins, read from the rows as laid out, every time a row
// comes, goes, moves or changes size and on every scroll; the rows above it are in list order, so
// no position kept from an earlier layout takes part.
class StickyPromptTracker {
  public:
    // One row of the list: the item's identity as the view names it, and the prompt's entry id when
    // the row is a user prompt.
    struct Row {
        std::string itemId;
        std::optional<std::string> promptId;
    };

    // Each returns whether `scrolledPast()` changed.
    bool setRows(const std::vector<Row>& rows);
    // The row at the top of the visible area (empty: none, as above the first row) and its card's top
    // measured from that top, negative once it has passed.
    bool setTopRow(const std::string& itemId, double cardTop);
    // Forgets the row at the top (a new session).
    bool reset();

    const std::optional<std::string>& scrolledPast() const { return scrolledPast_; }

  private:
    bool update();

    struct Place {
        // The last prompt of a row above this one, as an index into `prompts_`.
        std::optional<std::size_t> promptAbove;
        std::optional<std::size_t> ownPrompt;
    };
    std::unordered_map<std::string, Place> places_;
    std::vector<std::string> prompts_;
    std::string topItemId_;
    double topCardTop_ = 0;
    std::optional<std::string> scrolledPast_;
};

} // namespace kestrune
