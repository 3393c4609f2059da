#pragma once

#include "Support/EventBus.hpp"
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"
#include "Tools/Shell/ShellToolsPreference.hpp"
#include "Tools/ToolResult.hpp"
#include "Tools/WorkspaceAccessStore.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kestrune {

// What stands before every shell command the model starts (in the foreground, the background or as a
// monitor): the terminal-tools switch, asking the user to turn it on when it is off; the sandbox
// refusals; and the workspace access check on the session's folder.
class ShellCommandGate {
  public:
    static constexpr std::string_view notEnabledText =
        "Terminal tools were not enabled. Turn them on in Settings \u2192 Terminal tools (or allow when "
        "prompted) to run shell commands.";
    static constexpr std::string_view accessHint =
        "\n\nOpen **File \u2192 Open Workspace\u2026** (or the workspace access sheet) and grant the project "
        "folder, then re-run the command.";

    ShellCommandGate(std::shared_ptr<ShellToolsPreference> preference,
                     std::shared_ptr<TerminalToolsEnableBroker> enableBroker, std::shared_ptr<EventBus> bus,
                     std::shared_ptr<const WorkspaceAccessStore> access);

    // The failed result that answers the call in place of running `command` in `cwd`, or nullopt when it
    // may run. Blocks while the user is asked; a stop answers the request no. A yes turns terminal tools
    // on and announces "Kestrune.terminalToolsEnabledByPrompt".
    std::optional<ToolResult> refusal(const std::string& command, const std::filesystem::path& cwd,
                                      std::stop_token stop) const;

  private:
    std::shared_ptr<ShellToolsPreference> preference_;
    std::shared_ptr<TerminalToolsEnableBroker> enableBroker_;
    std::shared_ptr<EventBus> bus_;
    std::shared_ptr<const WorkspaceAccessStore> access_;
};

} // namespace kestrune
