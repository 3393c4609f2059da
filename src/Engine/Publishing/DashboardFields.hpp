#pragma once

#include "Model/Records/AgentRuntimeState.hpp"
#include "Model/Records/SessionSummary.hpp"

#include <cstdint>
#include <string>

namespace kestrune {

// The values of one session-list row that a session owns. A session only opened for viewing
// reports inactive and "Viewing history", whatever it holds.
struct DashboardFields {
    SessionSummary summary;
    AgentRuntimeState state = AgentRuntimeState::inactive;
    std::string activityLine;
    std::string model;
    bool isRunning = false;
    std::int64_t contextTokensEstimate = 0;

    bool operator==(const DashboardFields&) const = default;
};

} // namespace kestrune
