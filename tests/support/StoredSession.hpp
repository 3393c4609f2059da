#pragma once

// A stored session of `turns` rounds, each a prompt, a call with its thought and result, and
// `answer`: what the session tour and the program-level figures open.
#include "Model/Records/ConversationMessage.hpp"
#include "Storage/SessionStore.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrune::testkit {

inline std::string writeStoredSession(SessionStore& store, const std::string& cwd, const std::string& title,
                                      int turns, const std::string& answer) {
    std::filesystem::create_directories(cwd);
    SessionSummary summary = store.createSession(cwd, "zori-4.6");
    summary.generatedTitle = title;
    store.saveSummary(summary);
    std::vector<ConversationMessage> messages;
    for (int turn = 0; turn < turns; ++turn) {
        const std::string n = std::to_string(turn);
        messages.push_back({.role = MessageRole::user, .content = "Show me the figures, round " + n});
        messages.push_back({.role = MessageRole::assistant,
                            .content = "Looking.",
                            .toolCalls = {{"call-" + n, "list_files", R"({"path":"."})"}},
                            .thinking = std::string("First list the folder, then read the figures.")});
        messages.push_back({.role = MessageRole::tool, .content = "a.txt\nb.txt", .toolCallId = "call-" + n});
        messages.push_back({.role = MessageRole::assistant, .content = answer});
    }
    store.rewriteHistory(messages, summary.info.id, cwd);
    return summary.info.id;
}

} // namespace kestrune::testkit
