/*
 * Extracts a tool call's path from its JSON arguments.
 */
#include "Tools/NamedPath.hpp"

#include "Tools/JSONArgs.hpp"

namespace kestrune {

std::optional<std::string> namedPath(std::string_view argumentsJSON) {
    // A parse failure becomes an empty result, so callers need not catch it.
    try {
        Json arguments = JSONArgs::parseObject(argumentsJSON);
        // "file_path" wins when both keys hold strings.
        if (auto path = JSONArgs::string(arguments, "file_path"))
            return path;
        return JSONArgs::string(arguments, "path");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kestrune
