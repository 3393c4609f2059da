#include "Storage/SessionFork.hpp"

#include "Model/Configuration/ZoriPaths.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/RewindSnapshotCopy.hpp"
#include "Storage/SessionStore.hpp"
#include "Support/Files.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <algorithm>

namespace kestrune::SessionFork {

namespace fs = std::filesystem;

Json forkLine(const ConversationMessage& message) {
    // The rewrite's line: replies keep their calls and each result its call id, so the fork goes on
    // from the conversation the model saw.
    Json line = ChatHistory::rewriteLine(message);
    if (message.isSynthetic)
        line["synthetic_reason"] = "synthetic";
    return line;
}

namespace {

// The fork's chat history: one line per message and a final line feed (a lone line feed for none).
void copyHistory(const ZoriPaths& paths, const std::vector<ConversationMessage>& messages,
                 const std::string& newSessionId, const std::string& cwd) {
    std::vector<std::string> lines;
    lines.reserve(messages.size());
    for (const auto& message : messages)
        lines.push_back(encodeJsonLine(forkLine(message)));
    writeFileAtomically(paths.sessionDirectory(cwd, newSessionId) / ChatHistory::fileName,
                        joined(lines, "\n") + '\n');
}

} // namespace

Result fork(const ZoriPaths& paths, const std::string& sourceSessionId, const std::string& cwd,
            const SessionSummary& sourceSummary, const std::vector<ConversationMessage>& messages,
            std::int64_t foldedPrompts, const std::string& modelId, const std::string& titleSuffix) {
    paths.ensureDirectories();
    std::string newId = makeLowercaseUuid();
    fs::path folder = paths.sessionDirectory(cwd, newId);
    fs::create_directories(folder);

    Date createdAt = currentDate();
    SessionSummary summary(SessionInfo{newId, cwd}, modelId, createdAt, currentDate());
    std::string sourceTitle = sourceSummary.shortTitle();
    if (sourceTitle == untitledSessionTitle) {
        summary.generatedTitle = "Fork of session";
    } else {
        summary.generatedTitle = sourceTitle + titleSuffix;
        summary.sessionSummary = summary.generatedTitle;
    }
    summary.numMessages = static_cast<std::int64_t>(messages.size());
    summary.numChatMessages =
        std::count_if(messages.begin(), messages.end(), [](const ConversationMessage& m) {
            return m.role == MessageRole::user || m.role == MessageRole::assistant;
        });
    summary.parentSessionId = sourceSessionId;

    // The summary last: it is what lists the session, so a fork cut short is never listed without its
    // conversation.
    copyHistory(paths, messages, newId, cwd);
    // The prompts the fork numbers: the user's own messages, not those the system made up.
    const std::int64_t prompts =
        std::count_if(messages.begin(), messages.end(), [](const ConversationMessage& m) {
            return m.role == MessageRole::user && !m.isSynthetic;
        });
    copyRewindSnapshots(paths.sessionDirectory(cwd, sourceSessionId) / "rewind", folder / "rewind",
                        foldedPrompts, prompts);
    writeFileAtomically(folder / "updates.jsonl", "");
    SessionStore::writeSummaryFile(folder, summary);
    return Result{newId, cwd, summary.shortTitle(), static_cast<std::int64_t>(messages.size())};
}

} // namespace kestrune::SessionFork
