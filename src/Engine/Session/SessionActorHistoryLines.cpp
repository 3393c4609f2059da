#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Model/Records/TurnEnd.hpp"
#include "Storage/ChatHistory.hpp"
#include "Support/Log.hpp"
#include "Support/Uuid.hpp"

#include <utility>

namespace kestrune {

namespace {

ScrollbackEntry unsavedLineCard(const std::string& what, const std::string& reason, Date now) {
    ScrollbackEntry entry;
    entry.id = makeUuid();
    entry.kind = ScrollbackEntryKind::error;
    entry.title = "Not saved";
    entry.body = "Failed to persist " + what + ": " + reason +
                 "\n\nThis session could not be saved. What it shows from here on stays only while Kestrune "
                 "is open, until a save works again; reopened, the session will miss it.";
    entry.createdAt = now;
    return entry;
}

bool isTurnEndLine(const Json& line) {
    return line.value("type", "") == "turn" && line.value("state", "") != rawValue(TurnEnd::open);
}

} // namespace

void SessionActor::writeLater(Step&, Json line, std::string what,
                              std::optional<PromptCheckpoint> opensCheckpoint) {
    unwrittenLines_.push_back({std::move(line), std::move(what), std::nullopt, std::move(opensCheckpoint)});
}

void SessionActor::startHistoryLater(Step&, Json firstLine, Date now) {
    unwrittenLines_.push_back({std::move(firstLine), "new conversation", now});
}

void SessionActor::startHistoryOver(const Json& firstLine, Date now) {
    // The old prompts' file snapshots go first: their numbers belong to the new conversation's prompts,
    // and a crash between the two steps must not leave them to a history that no longer holds them.
    services_.rewindSnapshots()->prune(id_, cwd_, -1);
    try {
        services_.sessions().startNewHistory(firstLine, id_, cwd_, now);
    } catch (const std::exception& error) {
        logError("new chat history of session " + id_ + " not started: " + error.what(), "session");
    }
}

void SessionActor::writeHistoryLines() {
    // Lines are queued in the step that changed the conversation and written here in that order, by
    // whichever caller gets the writer first; a caller returns once its own lines are on disk.
    std::lock_guard writer(historyWriteMutex_);
    while (true) {
        UnwrittenLine next;
        {
            Step step(*this);
            if (unwrittenLines_.empty())
                return;
            next = std::move(unwrittenLines_.front());
            unwrittenLines_.pop_front();
            // A turn whose lines were not all written was not completed as far as the disk knows: its
            // end says so, and a reload shows the turn cut short.
            if (turnLineLost_ && isTurnEndLine(next.line) &&
                next.line.value("state", "") == rawValue(TurnEnd::completed))
                next.line["state"] = std::string(rawValue(TurnEnd::interrupted));
        }
        try {
            // A retired session (moved or deleted) writes nothing: the line is dropped, the conversation
            // stays in memory with the actor.
            const bool written = whileWritable([&] {
                if (next.opensCheckpoint)
                    services_.rewindSnapshots()->beginPrompt(id_, cwd_, next.opensCheckpoint->promptIndex,
                                                             next.opensCheckpoint->promptText);
                if (next.startsHistoryAt)
                    startHistoryOver(next.line, *next.startsHistoryAt);
                else
                    services_.sessions().appendHistoryRecord(next.line, id_, cwd_);
            });
            if (!written)
                return;
            Step step(*this);
            unsavedShown_ = false;
            if (ChatHistory::isPromptLine(next.line) || isTurnEndLine(next.line))
                turnLineLost_ = false;
        } catch (const std::exception& error) {
            logError("chat history line of session " + id_ + " not written (kept in memory): " + error.what(),
                     "session");
            // Once until a line is written again: a full disk fails every line of the turn.
            const Date now = services_.clock()->now();
            Step step(*this);
            turnLineLost_ = true;
            if (!std::exchange(unsavedShown_, true))
                appendScrollback(step, unsavedLineCard(next.what, error.what(), now));
        }
    }
}

} // namespace kestrune
