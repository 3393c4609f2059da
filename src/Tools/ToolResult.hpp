#pragma once

#include <map>
#include <string>

namespace kestrune {

// What a tool answers: the text the model reads, whether the call failed, and facts for the engine
// and the interface.
struct ToolResult {
    std::string output;
    bool isError = false;
    std::map<std::string, std::string> metadata{};

    static ToolResult ok(std::string output);
    static ToolResult fail(std::string output);

    bool operator==(const ToolResult&) const = default;
};

} // namespace kestrune
