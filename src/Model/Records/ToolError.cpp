/*
 * Builds each kind of tool error through its own factory, since the constructor is private. The
 * factory fixes which kind, payload and description go together, so callers cannot pair them
 * wrongly.
 */
#include "Model/Records/ToolError.hpp"

namespace kestrune {

ToolError::ToolError(Kind kind, std::string payload, const std::string& description)
    : std::runtime_error(description), kind_(kind), payload_(std::move(payload)) {}

// For "grep" the payload is "grep" and what() gives "Unknown tool: grep".
ToolError ToolError::unknownTool(const std::string& toolName) {
    return {Kind::unknownTool, toolName, "Unknown tool: " + toolName};
}

ToolError ToolError::invalidArguments(const std::string& reason) {
    return {Kind::invalidArguments, reason, "Invalid arguments: " + reason};
}

ToolError ToolError::planModeBlocked(const std::string& reason) {
    return {Kind::planModeBlocked, reason, "Plan mode: " + reason};
}

ToolError ToolError::executionFailed(const std::string& message) {
    return {Kind::executionFailed, message, message};
}

ToolError ToolError::permissionDenied() {
    return {Kind::permissionDenied, "", "Permission denied"};
}

} // namespace kestrune
