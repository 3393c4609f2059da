#include "Engine/Scrollback/RefusedCall.hpp"

#include "Model/Records/ToolError.hpp"
#include "Support/Text.hpp"
#include "Tools/Shell/ShellCommandGate.hpp"

namespace kestrune {

bool refusedCallBody(std::string_view body) {
    static const std::string permissionRefused = ToolError::permissionDenied().what();
    constexpr std::string_view separator = "\n\u2014\n";
    const std::string shown = trimmed(body);
    // A call without arguments shows its result alone.
    const std::size_t at = shown.find(separator);
    const std::string_view result = at == std::string::npos
                                        ? std::string_view(shown)
                                        : std::string_view(shown).substr(at + separator.size());
    return result == permissionRefused || result == ShellCommandGate::notEnabledText;
}

} // namespace kestrune
