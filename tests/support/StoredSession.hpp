#pragma once

// A stored session of `turns` rounds, each a prompt, a call with its thought and result, and
// `answer`: what the session tour and the program-level figures open.
#include "Model/Records/ConversationMessage.hpp"
#include "Storage/SessionStore.hpp"

#include <filesystem>
#include <string>
#include <string_view>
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

// An answer of about `bytes` bytes in paragraphs of short numbered lines, as a long report reads.
inline std::string answerOfLines(std::size_t bytes) {
    std::string answer;
    answer.reserve(bytes + 64);
    for (std::size_t line = 1; answer.size() < bytes; ++line) {
        answer += "Line " + std::to_string(line) + " of the long answer, with a few words to wrap.\n";
        if (line % 8 == 0)
            answer += '\n';
    }
    return answer;
}

// An answer that is one markdown table of `rows` body rows under a line of prose, as a long report's
// listing reads, some 24 bytes a row: the run's number (bold every tenth), its state in code, a time.
inline std::string answerOfTable(std::size_t rows) {
    std::string answer = "The runs, one a row:\n\n| Run | State | Time |\n|---|---|---|\n";
    for (std::size_t row = 1; row <= rows; ++row) {
        const std::string number = std::to_string(row);
        answer += "| " + (row % 10 == 0 ? "**" + number + "**" : number) + " | `" +
                  (row % 7 == 0 ? "fail" : "ok") + "` | " + std::to_string(row % 97 + 3) + " ms |\n";
    }
    return answer;
}

// One line of `bytes` bytes without a space or break, as a blob of encoded data comes.
inline std::string unbrokenLine(std::size_t bytes) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string line(bytes, 'A');
    for (std::size_t i = 0; i < bytes; ++i)
        line[i] = alphabet[(i * 7 + i / 64) % alphabet.size()];
    return line;
}

} // namespace kestrune::testkit
