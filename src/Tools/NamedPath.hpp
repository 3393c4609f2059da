#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The path a tool call names, as the model wrote it: the string under "file_path", else the string under
// "path". None when the arguments are not a JSON object or hold neither as a string (the tool's own
// parse reports that, if the tool runs at all).
std::optional<std::string> namedPath(std::string_view argumentsJSON);

} // namespace kestrune
