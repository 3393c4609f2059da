#pragma once

#include "Engine/Publishing/DashboardFields.hpp"
#include "Support/Dates.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrune {

// The payload of "Kestrune.sessionDashboard", posted on the event bus whenever a session's row
// changes. Member names are the user-info keys. Two notifications of one session may arrive in
// either order: a receiver keeps, per session, only a `seq` higher than the last it applied.
struct SessionDashboardNotification {
    static constexpr std::string_view name = "Kestrune.sessionDashboard";

    std::string sessionId;
    // From the process's DashboardSequence: rises across every actor a session ever has.
    std::uint64_t seq = 0;
    AgentRuntimeState state = AgentRuntimeState::inactive;
    std::string activityLine;
    std::string model;
    bool isRunning = false;
    std::int64_t contextTokens = 0;
    // The summary's short title.
    std::string title;
    std::string cwd;
    bool pinned = false;
    bool archived = false;
    // The summary's last activity, else its last update.
    Date updatedAt{};

    static SessionDashboardNotification make(const DashboardFields& fields, std::uint64_t seq);

    bool operator==(const SessionDashboardNotification&) const = default;
};

} // namespace kestrune
