/*
 * Brings a session id to its trimmed, lower-cased form and checks that form, not the text handed
 * in.
 */
#include "Engine/Manager/SessionIds.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Support/Text.hpp"

namespace kestrune {

std::optional<std::string> SessionIds::normalized(std::string_view sessionId) {
    std::string id = lowercased(trimmed(sessionId));
    if (!ZoriPaths::isValidSessionId(id))
        return std::nullopt;
    return id;
}

} // namespace kestrune
