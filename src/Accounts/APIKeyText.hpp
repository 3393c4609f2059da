#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A key as people paste it, wherever it came from: white space and line breaks around it go, and so
// does a "Bearer " copied with it from a curl line or a header (any case, any blanks after it), since
// the request puts its own in front.
std::string cleanedAPIKey(std::string_view pasted);

// What makes a cleaned key unfit for a header, in words to follow "holds ": "a line break inside it",
// "a control character (U+0007)"; none for a key that can be sent. A header holding the break would
// end early and send the rest of the key as headers or body of its own.
std::optional<std::string> apiKeyFault(std::string_view key);

} // namespace kestrune
