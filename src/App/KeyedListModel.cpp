/*
 * Finds which entries of a sequence form a longest strictly increasing run, so that `applyKeyed`
 * can leave those rows in place and move only the others.
 */
#include "App/KeyedListModel.hpp"

namespace kestrune::detail {

std::vector<bool> longestIncreasingRun(const std::vector<int>& sequence) {
    // Patience sorting: tails of the best run of each length, with back links.
    std::vector<int> tailValues;
    std::vector<int> tailIndex;
    std::vector<int> previous(sequence.size(), -1);
    for (int i = 0; i < static_cast<int>(sequence.size()); ++i) {
        // An equal value replaces its tail instead of extending it, which keeps the run strict.
        // For {2, 0, 1}, 0 replaces 2, 1 extends 0, and positions 1 and 2 are marked.
        auto at = std::lower_bound(tailValues.begin(), tailValues.end(), sequence[i]);
        const auto length = static_cast<std::size_t>(at - tailValues.begin());
        if (length > 0) {
            previous[i] = tailIndex[length - 1];
        }
        if (at == tailValues.end()) {
            tailValues.push_back(sequence[i]);
            tailIndex.push_back(i);
        } else {
            *at = sequence[i];
            tailIndex[length] = i;
        }
    }
    std::vector<bool> member(sequence.size(), false);
    for (int i = tailIndex.empty() ? -1 : tailIndex.back(); i >= 0; i = previous[i]) {
        member[i] = true;
    }
    return member;
}

} // namespace kestrune::detail
