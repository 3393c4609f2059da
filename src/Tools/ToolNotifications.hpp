#pragma once

#include <string_view>

namespace kestrune {

// The in-process notifications of the tool side, posted on the EventBus and observed by the app model
// on the main thread. Payloads: the PermissionRequest; the EnableTerminalToolsRequest; nothing; the
// AskUserPrompt; a PlanReadyNotice; the session engine's own; the withdrawn request's id (std::string).
namespace ToolNotifications {

inline constexpr std::string_view permission = "Kestrune.permission";
inline constexpr std::string_view enableTerminalTools = "Kestrune.enableTerminalTools";
inline constexpr std::string_view terminalToolsEnabledByPrompt = "Kestrune.terminalToolsEnabledByPrompt";
inline constexpr std::string_view askUser = "Kestrune.askUser";
inline constexpr std::string_view planReady = "Kestrune.planReady";
inline constexpr std::string_view sessionDashboard = "Kestrune.sessionDashboard";
// A request shown to the user whose turn was cancelled: the app closes its sheet.
inline constexpr std::string_view promptWithdrawn = "Kestrune.promptWithdrawn";

} // namespace ToolNotifications

} // namespace kestrune
