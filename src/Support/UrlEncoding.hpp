#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune {

// Percent-encodes everything except ASCII letters, digits, "-._~" and the characters in `keep`.
std::string percentEncode(std::string_view text, std::string_view keep = {});
// Each "%XY" escape back to its byte (either case of hex digit); "+" stays "+". nullopt when a "%" is not
// followed by two hex digits. The bytes are returned as they are: callers check them for what they need
// (valid UTF-8, no NUL).
std::optional<std::string> percentDecode(std::string_view text);
// application/x-www-form-urlencoded, fields in the given order; only letters, digits and "-._~" stay as
// they are, so a space becomes %20.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace kestrune
