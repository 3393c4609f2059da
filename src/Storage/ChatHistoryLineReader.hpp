#pragma once

#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/ScrollbackEntry.hpp"
#include "Model/Records/TurnEnd.hpp"
#include "Support/Dates.hpp"
#include "Support/UuidMaker.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::ChatHistory {

// A piece of a card's text written while it streamed (a "streamed" line): the text from byte `offset`
// of the card's text on.
struct StreamedPiece {
    // The id the card had while it was shown.
    std::string cardId;
    std::size_t offset = 0;
    // The card, its body the piece's text.
    ScrollbackEntry card;
};

// What one line holds: a message of the conversation, a card the user saw that no message makes (a
// "card" line), or a piece of a streamed card; none of them for a line that is skipped. An assistant
// line with "thinking" holds both its message and the thought's card, shown before it.
struct LineContent {
    std::optional<ConversationMessage> message;
    std::optional<ScrollbackEntry> card;
    std::optional<StreamedPiece> streamed;
    // A "card" line: the id of the streamed card it stands for ("card").
    std::optional<std::string> replacesCard;
    // An assistant line: the ids of the streamed cards its message shows again ("cards").
    std::vector<std::string> closesCards;
    // A "turn" line: where the prompt's turn stands ("state"), dated `turnAt`.
    std::optional<TurnEnd> turn;
    Date turnAt{};
};

// The message or card one chat history line holds, read in a single pass of the JSON parser straight into the
// message: no document is built. Its long strings are read by the long-string scanner (JsonLongStrings),
// which reads them as the parser does. Reads as the lenient shared reader would: a lone surrogate escape
// becomes U+FFFD, a member given twice counts its last value, and a line that is not a JSON object,
// holds ill-formed UTF-8 (before any NUL outside a string, where the parser stops), nests deeper than
// maxJsonDepth or has no known type gives none. The parser's own check is the UTF-8 check: a byte past
// ASCII outside a string is a syntax error to it, and inside one it takes only well-formed sequences. Ids the
// line does not hold come from `ids`; a line without a readable "at" is dated `loadedAt`.
LineContent readLine(std::string_view line, Date loadedAt, UuidMaker& ids);

} // namespace kestrune::ChatHistory
