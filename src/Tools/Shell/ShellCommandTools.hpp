#pragma once

#include "Tools/Shell/RunTerminalTool.hpp"

#include <string_view>

namespace kestrune {

// Tools whose call runs its "command" in the shell: each command is judged, granted and shown on its
// own.
inline bool runsShellCommand(std::string_view toolName) {
    return toolName == RunTerminalTool::name || toolName == "run_terminal_cmd" || toolName == "monitor";
}

} // namespace kestrune
