#pragma once

#include "Model/Records/Modes.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace kestrune {

// The facts of one tool call, built by the engine for each call. Services are not here: a tool gets
// the ones it needs when it is made.
struct ToolContext {
    std::string sessionId;
    // The session's workspace folder.
    std::filesystem::path cwd;
    PermissionMode permissionMode = PermissionMode::ask;
    SandboxProfile sandbox = SandboxProfile::off;
    bool planModeActive = false;
    // The user prompt being answered.
    std::int64_t promptIndex = 0;
};

} // namespace kestrune
