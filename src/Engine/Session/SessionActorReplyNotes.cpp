#include "Engine/Session/SessionActor.hpp"

namespace kestrune {

namespace {

constexpr std::string_view cutShortTitle = "Answer cut short";
constexpr std::string_view emptyReplyTitle = "Empty reply";
constexpr std::string_view emptyReplyNote = "The model returned nothing. Try again.";

std::string cutShortNote(std::string_view finishReason) {
    if (finishReason == "content_filter")
        return "The server stopped the answer here: its content filter held back the rest.";
    return "The server stopped the answer here: it reached the server's length limit.";
}

} // namespace

void SessionActor::noteReplyEnd(Step& step, const std::optional<std::string>& cutShortBy, bool empty,
                                Date now) {
    // An answer that merely stops, or no card at all, would pass for a complete reply.
    if (!cutShortBy && !empty)
        return;
    ScrollbackEntry note = cutShortBy
                               ? noticeCard(std::string(cutShortTitle), cutShortNote(*cutShortBy), now)
                               : noticeCard(std::string(emptyReplyTitle), std::string(emptyReplyNote), now);
    writeLater(step, ChatHistory::cardLine(note), "card");
    appendScrollback(step, std::move(note));
}

} // namespace kestrune
