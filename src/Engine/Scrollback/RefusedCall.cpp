/*
 * Tells a refused call by comparing the whole result part of a card's body, arguments and outer
 * white space removed, with the two refusal texts.
 */
#include "Engine/Scrollback/RefusedCall.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/Shell/ShellCommandGate.hpp"

namespace kestrune {

std::string callResultOf(std::string_view body) {
    constexpr std::string_view separator = "\n\u2014\n";
    const std::string shown = trimmed(body);
    // The first separator counts, so later dash lines stay in the result.
    const std::size_t at = shown.find(separator);
    return at == std::string::npos ? shown : shown.substr(at + separator.size());
}

bool refusedCallBody(std::string_view body) {
    static const std::string permissionRefused = ToolError::permissionDenied().what();
    const std::string result = callResultOf(body);
    return result == permissionRefused || result == ShellCommandGate::notEnabledText;
}

} // namespace kestrune
