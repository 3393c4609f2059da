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
// parent_session_id. The copy carries texts only: tool results are written as "tool" lines, which the
// history reader skips, and assistant lines carry no tool calls, so no call is left without its result.
namespace SessionFork {

struct Result {
    std::string newSessionId;
    std::string cwd;
    std::string title;
    std::int64_t messageCount = 0;
};

// Throws the first file-system or serialisation error; what was written before it stays.
Result fork(const ZoriPaths& paths, const std::string& sourceSessionId, const std::string& cwd,
            const SessionSummary& sourceSummary, const std::vector<ConversationMessage>& messages,
            const std::string& modelId, const std::string& titleSuffix);

// The line a fork writes for a message.
Json forkLine(const ConversationMessage& message);

} // namespace SessionFork

} // namespace kestrune
