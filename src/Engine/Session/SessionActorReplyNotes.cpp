/*
 * Records how a reply ended when it did not end normally. keepCutReply turns an interrupted answer
 * into an assistant message in the conversation, while noteReplyEnd adds notice cards for refused,
 * shortened, unreadable or empty replies. Both run inside the caller's Step and only queue their
 * history lines through writeLater; writeHistoryLines puts them on disk later, in queue order.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Support/Uuid.hpp"

namespace kestrune {

namespace {

constexpr std::string_view refusedTitle = "Refused";
constexpr std::string_view refusedNote =
    "The model declined this request: what it said above is its refusal.";
constexpr std::string_view cutShortTitle = "Answer cut short";
constexpr std::string_view emptyReplyTitle = "Empty reply";
constexpr std::string_view emptyReplyNote = "The model returned nothing. Try again.";
constexpr std::string_view unreadableTitle = "Unreadable reply";

std::string cutShortNote(std::string_view finishReason) {
    // Only this reason has its own text; every other one gets the length wording.
    if (finishReason == "content_filter")
        return "The server stopped the answer here: its content filter held back the rest.";
    return "The server stopped the answer here: it reached the server's length limit.";
}

// nothingElse chooses between a reply lost entirely and one with gaps. A count of 3 reads "3
// chunks were", a count of 1 takes the singular.
std::string unreadableNote(std::size_t chunks, bool nothingElse) {
    const std::string skipped = chunks == 1
                                    ? "1 chunk was not valid JSON and was skipped"
                                    : std::to_string(chunks) + " chunks were not valid JSON and were skipped";
    if (nothingElse)
        return "The model's reply could not be read: " + skipped +
               ". Try again; if it keeps happening, the server is sending malformed replies.";
    return "Part of this reply could not be read: " + skipped + ", so the answer above may be missing parts.";
}

std::string cutReplyNote(bool stoppedByUser, bool anythingShown) {
    if (stoppedByUser)
        return anythingShown ? "[The user stopped this answer here.]"
                             : "[The user stopped this reply before any answer was written.]";
    return anythingShown ? "[An error cut this answer off here.]"
                         : "[An error ended this reply before any answer was written.]";
}

} // namespace

void SessionActor::keepCutReply(Step& step, const std::string& answerCardId, bool stoppedByUser, Date now) {
    // A missing card is treated like an empty one: the message then consists of the bracketed note
    // alone.
    const Scrollback::Card card = scrollback_.find(answerCardId);
    const std::string shown = card ? std::string(card->body) : std::string();
    ConversationMessage reply;
    reply.id = makeUuid();
    reply.role = MessageRole::assistant;
    // With "Half an" on the card and a user stop, the content is "Half an", a blank line, then
    // "[The user stopped this answer here.]".
    reply.content = shown.empty() ? cutReplyNote(stoppedByUser, false)
                                  : shown + "\n\n" + cutReplyNote(stoppedByUser, true);
    reply.createdAt = now;
    reply.isSynthetic = true;
    // Built before the next line moves the reply away; in the other order the queued line would
    // come from an emptied message.
    writeLater(step, ChatHistory::rewriteLine(reply), "cut reply");
    messages_.push_back(std::move(reply));
}

void SessionActor::noteReplyEnd(Step& step, const ReplyEnd& end, Date now) {
    // An answer that merely stops, or no card at all, would pass for a complete reply.
    std::vector<ScrollbackEntry> notes;
    if (end.refused)
        notes.push_back(noticeCard(std::string(refusedTitle), std::string(refusedNote), now));
    if (end.cutShortBy)
        notes.push_back(noticeCard(std::string(cutShortTitle), cutShortNote(*end.cutShortBy), now));
    // Unreadable chunks explain an empty reply better than the plain empty note, so the two
    // exclude each other: empty with 3 bad chunks gives one card. An empty reply that was cut
    // short gets only the cut-short card, while a refusal card can stand beside any of them.
    if (end.unreadableChunks > 0)
        notes.push_back(
            noticeCard(std::string(unreadableTitle), unreadableNote(end.unreadableChunks, end.empty), now));
    else if (end.empty && !end.cutShortBy)
        notes.push_back(noticeCard(std::string(emptyReplyTitle), std::string(emptyReplyNote), now));
    for (ScrollbackEntry& note : notes) {
        // Queued before the note is moved into the scrollback, since the line is made from it.
        writeLater(step, ChatHistory::cardLine(note), "card");
        appendScrollback(step, std::move(note));
    }
}

} // namespace kestrune
