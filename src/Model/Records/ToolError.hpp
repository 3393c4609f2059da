#pragma once

#include <stdexcept>
#include <string>

namespace kestrune {

// A tool's refusal or failure. `what()` is the user-facing description that the tool layer
// hands to the model as the failed tool's result.
class ToolError : public std::runtime_error {
  public:
    enum class Kind { unknownTool, invalidArguments, planModeBlocked, executionFailed, permissionDenied };

    static ToolError unknownTool(const std::string& toolName);
    static ToolError invalidArguments(const std::string& reason);
    static ToolError planModeBlocked(const std::string& reason);
    // The description is the message exactly as given.
    static ToolError executionFailed(const std::string& message);
    static ToolError permissionDenied();

    Kind kind() const { return kind_; }
    // The case's own text: the tool name, reason or message (empty for permissionDenied).
    const std::string& payload() const { return payload_; }

  private:
    ToolError(Kind kind, std::string payload, const std::string& description);

    Kind kind_;
    std::string payload_;
};

} // namespace kestrune
