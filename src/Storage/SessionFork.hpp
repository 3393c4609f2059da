#pragma once

#include "Model/Configuration/ZoriPaths.hpp"
#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/SessionSummary.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune {

// A new session that starts from a copy of another session's conversation, linked to it by
// parent_session_id. The copy is the conversation as the model saw it: replies with their tool calls,
// and the results of those calls (a call still open is answered when the fork is first loaded, as
// in any session). The chat history is written before the summary, which is what lists a session.
namespace SessionFork {

struct Result {
    std::string newSessionId;
    std::string cwd;
    std::string title;
    std::int64_t messageCount = 0;
};

// The fork keeps the source's rewind snapshots of the prompts in `messages`, whose first prompt is the
// source's prompt `foldedPrompts` (those before it were folded away by compaction). Throws the first
// file-system or serialisation error; what was written before it stays (never a summary without the
// history).
Result fork(const ZoriPaths& paths, const std::string& sourceSessionId, const std::string& cwd,
            const SessionSummary& sourceSummary, const std::vector<ConversationMessage>& messages,
            std::int64_t foldedPrompts, const std::string& modelId, const std::string& titleSuffix);

// The line a fork writes for a message: the rewrite's line (calls and result call ids kept), marked
// synthetic when the message is.
Json forkLine(const ConversationMessage& message);

} // namespace SessionFork

} // namespace kestrune
