/*
 * Builds the key that tells a plan's revisions apart and finds a snapshot's card by a linear scan.
 */
#include "Engine/Session/SessionSnapshot.hpp"

#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

std::string PendingPlanApproval::revisionKey() const {
    // Id p at revision 2 with 340 characters gives p-2-340.
    return id + "-" + std::to_string(revision) + "-" + std::to_string(graphemeCount(content));
}

Scrollback::Card SessionSnapshot::card(std::string_view id) const {
    const auto found = std::find_if(scrollback.begin(), scrollback.end(),
                                    [&](const Scrollback::Card& card) { return card->id == id; });
    return found == scrollback.end() ? nullptr : *found;
}

} // namespace kestrune
