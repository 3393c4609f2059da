#pragma once

#include "Model/Records/RawValue.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace kestrune {

// When tools need the user's permission.
enum class PermissionMode { ask, alwaysApprove, auto_ };

inline constexpr std::array allPermissionModes{PermissionMode::ask, PermissionMode::alwaysApprove,
                                               PermissionMode::auto_};

// `PermissionMode::auto_` is written "auto".
std::string_view rawValue(PermissionMode mode);
template <> std::optional<PermissionMode> fromRawValue<PermissionMode>(std::string_view text);
// "Ask", "Always approve", "Auto".
std::string_view displayTitle(PermissionMode mode);

// The one mode the user picks for a session: a permission mode, or plan mode.
enum class SessionAgentMode { normal, plan, auto_, alwaysApprove };

inline constexpr std::array allSessionAgentModes{SessionAgentMode::normal, SessionAgentMode::plan,
                                                 SessionAgentMode::auto_, SessionAgentMode::alwaysApprove};

// `SessionAgentMode::auto_` is written "auto".
std::string_view rawValue(SessionAgentMode mode);
template <> std::optional<SessionAgentMode> fromRawValue<SessionAgentMode>(std::string_view text);
std::string_view title(SessionAgentMode mode);
std::string_view subtitle(SessionAgentMode mode);
// The name of the symbol image shown beside the mode.
std::string_view symbolName(SessionAgentMode mode);
// The permission mode the agent mode sets; none for plan, which leaves it as it is.
std::optional<PermissionMode> permissionMode(SessionAgentMode mode);
bool isPlan(SessionAgentMode mode);
// The agent mode a session's state shows: plan whenever plan mode is active.
SessionAgentMode sessionAgentMode(bool planModeActive, PermissionMode permissionMode);
// The cycle normal -> plan -> auto -> alwaysApprove -> normal.
SessionAgentMode next(SessionAgentMode mode);

// How far a tool run is confined; the tools' sandbox rules give each its meaning.
enum class SandboxProfile { off, workspace, readOnly, strict };

inline constexpr std::array allSandboxProfiles{SandboxProfile::off, SandboxProfile::workspace,
                                               SandboxProfile::readOnly, SandboxProfile::strict};

std::string_view rawValue(SandboxProfile profile);
template <> std::optional<SandboxProfile> fromRawValue<SandboxProfile>(std::string_view text);

// The effort sent with a model request.
enum class ReasoningEffort { low, medium, high, xhigh };

inline constexpr std::array allReasoningEfforts{ReasoningEffort::low, ReasoningEffort::medium,
                                                ReasoningEffort::high, ReasoningEffort::xhigh};

std::string_view rawValue(ReasoningEffort effort);
template <> std::optional<ReasoningEffort> fromRawValue<ReasoningEffort>(std::string_view text);
// "Low Effort", ...
std::string_view title(ReasoningEffort effort);
std::string_view subtitle(ReasoningEffort effort);

} // namespace kestrune
