#pragma once

#include "Model/Records/AgentRuntimeState.hpp"
#include "Support/Dates.hpp"

#include <cstdint>
#include <string>

namespace kestrune {

// One row of the session list; identified by `id` (the session id).
struct DashboardRow {
    std::string id{};
    // The session's short title.
    std::string title{};
    std::string cwd{};
    AgentRuntimeState state = AgentRuntimeState::idle;
    std::string activityLine{};
    std::string modelId{};
    bool pinned = false;
    bool archived = false;
    Date updatedAt{};
    std::int64_t contextTokensUsed = 0;

    bool operator==(const DashboardRow&) const = default;
};

} // namespace kestrune
