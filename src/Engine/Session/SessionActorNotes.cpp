/*
 * Adds note cards to the scrollback and hands out copies of the conversation for use outside the
 * actor. Both readers take messages_ inside a Step, so the text they return comes from a single
 * moment.
 */
#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Engine/Session/PromptNumbering.hpp"
#include "Engine/Session/RecentTranscript.hpp"

namespace kestrune {

namespace {

constexpr std::string_view btwCardTitle = "BTW";

} // namespace

void SessionActor::appendNoteCard(std::string title, std::string body) {
    Step step(*this);
    appendNotice(step, title, std::move(body));
}

void SessionActor::appendBtwCard(const std::string& question, const std::string& answer) {
    appendNoteCard(std::string(btwCardTitle), "**Q:** " + question + "\n\n" + answer);
}

std::string SessionActor::transcriptText(std::size_t maxCharacters) const {
    Step step(*this);
    return recentTranscript(messages_, maxCharacters);
}

SessionActor::CurrentSummary SessionActor::currentSummary() const {
    std::vector<TodoItem> todos = todos_->items();
    Step step(*this);
    // The prompts that messages_ does not hold: with 12 counted and 9 found there, this is 3.
    return {summary_, messages_, model_, promptCount(step) - PromptNumbering::countPrompts(messages_),
            std::move(todos)};
}

} // namespace kestrune
