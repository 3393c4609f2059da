/*
 * Turns a goal status into its word through a table that lists the words in the enum's order.
 */
#include "Tools/Goals/GoalState.hpp"

#include "Model/Records/RawValue.hpp"

namespace kestrune {

namespace {

constexpr std::array<std::string_view, 4> statusNames{"active", "paused", "completed", "blocked"};

} // namespace

std::string_view rawValue(GoalState::Status status) {
    return rawValueIn(statusNames, status);
}

} // namespace kestrune
