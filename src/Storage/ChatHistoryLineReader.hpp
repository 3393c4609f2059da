#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Support/Dates.hpp"
#include "Support/UuidMaker.hpp"

#include <optional>
#include <string_view>

namespace kestrune::ChatHistory {

// What one line holds: a message of the conversation, or a card the user saw that no message makes
// (a "card" line); neither for a line that is skipped.
struct LineContent {
    std::optional<ConversationMessage> message;
    std::optional<ScrollbackEntry> card;
};

// The message or card one chat history line holds, read in a single pass of the JSON parser straight into the
// message: no document is built. Reads as the lenient shared reader would: a lone surrogate escape
// becomes U+FFFD, a member given twice counts its last value, and a line that is not a JSON object,
// holds ill-formed UTF-8 (before any NUL outside a string, where the parser stops), nests deeper than
// maxJsonDepth or has no known type gives none. The parser's own check is the UTF-8 check: a byte past
// ASCII outside a string is a syntax error to it, and inside one it takes only well-formed sequences. Ids the
// line does not hold come from `ids`; a line without a readable "at" is dated `loadedAt`.
LineContent readLine(std::string_view line, Date loadedAt, UuidMaker& ids);

} // namespace kestrune::ChatHistory
