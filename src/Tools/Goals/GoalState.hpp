#pragma once

#include "Support/Dates.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A session's goal: what the user asked for and how the model last reported on it.
struct GoalState {
    enum class Status { active, paused, completed, blocked };

    // "(implicit)" for a goal that began with a progress report.
    std::string objective{};
    Status status = Status::active;
    // The last progress message; "Goal set" right after the goal is set.
    std::string message{};
    // The last non-empty blocker reported.
    std::optional<std::string> blockedReason{};
    Date updatedAt{};

    bool operator==(const GoalState&) const = default;
};

// The word "/goal" shows for a status.
std::string_view rawValue(GoalState::Status status);

} // namespace kestrune
