#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Support/Dates.hpp"

#include <optional>
#include <string_view>

namespace kestrune::ChatHistory {

// The message one chat history line holds, read in a single pass of the JSON parser straight into the
// message: no document is built. The line is taken as valid UTF-8 (the caller checks). Reads as the
// lenient shared reader would: a lone surrogate escape becomes U+FFFD, a member given twice counts
// its last value, and a line that is not a JSON object, nests deeper than maxJsonDepth or has no known
// type gives none.
std::optional<ConversationMessage> readLine(std::string_view line, Date loadedAt);

} // namespace kestrune::ChatHistory
