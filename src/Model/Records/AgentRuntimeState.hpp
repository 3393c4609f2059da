#pragma once

#include "Model/Records/RawValue.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace kestrune {

// A session's state as the session list and the session screen show it.
enum class AgentRuntimeState { needsInput, working, idle, inactive, completed, failed, blocked };

inline constexpr std::array allAgentRuntimeStates{
    AgentRuntimeState::needsInput, AgentRuntimeState::working,   AgentRuntimeState::idle,
    AgentRuntimeState::inactive,   AgentRuntimeState::completed, AgentRuntimeState::failed,
    AgentRuntimeState::blocked,
};

std::string_view rawValue(AgentRuntimeState state);
template <> std::optional<AgentRuntimeState> fromRawValue<AgentRuntimeState>(std::string_view text);

// "Needs input", "Working", ...
std::string_view displayTitle(AgentRuntimeState state);
// The session list's order: needsInput, working, completed, blocked, idle, inactive, failed.
int sortRank(AgentRuntimeState state);

} // namespace kestrune
