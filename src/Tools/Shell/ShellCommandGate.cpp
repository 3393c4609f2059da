/*
 * Runs its checks in a fixed order and returns the first refusal. The user is asked only when the
 * switch is off, and before the command text or the folder is looked at.
 */
#include "Tools/Shell/ShellCommandGate.hpp"

#include "Tools/Shell/ShellSandboxPolicy.hpp"
#include "Tools/ToolNotifications.hpp"

namespace kestrune {

ShellCommandGate::ShellCommandGate(std::shared_ptr<ShellToolsPreference> preference,
                                   std::shared_ptr<TerminalToolsEnableBroker> enableBroker,
                                   std::shared_ptr<EventBus> bus,
                                   std::shared_ptr<const WorkspaceAccessStore> access)
    : preference_(std::move(preference)), enableBroker_(std::move(enableBroker)), bus_(std::move(bus)),
      access_(std::move(access)) {}

std::optional<ToolResult> ShellCommandGate::refusal(const std::string& command,
                                                    const std::filesystem::path& cwd,
                                                    std::stop_token stop) const {
    if (!preference_->isEnabled()) {
        if (!enableBroker_->requestEnable(command, stop))
            return ToolResult::fail(std::string(notEnabledText));
        // Reached only after a yes. The event goes out even when a later check refuses this
        // command.
        bus_->post(std::string(ToolNotifications::terminalToolsEnabledByPrompt));
    }
    if (auto reason = ShellSandboxPolicy::refusalReason(command))
        return ToolResult::fail(*reason);
    // Lack of access is reported by an exception. Only WorkspaceAccessError becomes a refusal,
    // with the hint added; others reach the caller.
    try {
        access_->ensureAccess(cwd.string());
    } catch (const WorkspaceAccessError& error) {
        return ToolResult::fail(error.what() + std::string(accessHint));
    }
    return std::nullopt;
}

} // namespace kestrune
