/*
 * Gives each agent state its stored name, its title and its place in the session list. The three
 * tables run parallel to the enum, so a new or moved case must change all of them together.
 */
#include "Model/Records/AgentRuntimeState.hpp"

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 7> runtimeStateRawValues{"needsInput", "working", "idle",   "inactive",
                                                                "completed",  "failed",  "blocked"};
constexpr std::array<std::string_view, 7> displayTitles{"Needs input", "Working", "Idle",   "Inactive",
                                                        "Completed",   "Failed",  "Blocked"};
// Entries follow the enum's order, not the list's: blocked is declared last but has rank 3, so it
// sorts before idle with rank 4.
constexpr std::array<int, 7> sortRanks{0, 1, 4, 5, 2, 6, 3};

} // namespace

std::string_view rawValue(AgentRuntimeState state) {
    return rawValueIn(runtimeStateRawValues, state);
}

template <> std::optional<AgentRuntimeState> fromRawValue<AgentRuntimeState>(std::string_view text) {
    return caseIn<AgentRuntimeState>(runtimeStateRawValues, text);
}

std::string_view displayTitle(AgentRuntimeState state) {
    return entryFor(displayTitles, state);
}

int sortRank(AgentRuntimeState state) {
    return entryFor(sortRanks, state);
}

} // namespace kestrune
