#pragma once

#include "Model/Records/Modes.hpp"
#include "Support/JudgedPlace.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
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
    // Where the call writes, as it was when the call was judged (ToolExecutor::judgeWritePlace); none
    // when the call writes no file or was not judged first.
    std::shared_ptr<const JudgedPlace> judgedPlace;
};

} // namespace kestrune
