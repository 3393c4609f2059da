/*
 * Builds a finished tool answer, either success or failure, with empty metadata.
 */
#include "Tools/ToolResult.hpp"

namespace kestrune {

ToolResult ToolResult::ok(std::string output) {
    return {std::move(output), false, {}};
}

ToolResult ToolResult::fail(std::string output) {
    return {std::move(output), true, {}};
}

} // namespace kestrune
