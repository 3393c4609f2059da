#pragma once

// A stored session of `turns` rounds, each a prompt, a call with its thought and result, and
// `answer`: what the session tour and the program-level figures open.
#include "Model/Records/ConversationMessage.hpp"
#include "Storage/ChatHistory.hpp"
#include "Storage/SessionStore.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// A stored session whose history file grows to about `bytes`, as months of work leave one: turns of a
// prompt, a read with its thought, a long file's text as the result and a long answer, written a
// hundred turns at a time so the seed never holds the whole history.
inline std::string writeLargeStoredSession(SessionStore& store, const std::string& cwd,
                                           const std::string& title, std::size_t bytes,
                                           std::size_t turnBytes = 100'000);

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

inline std::string writeLargeStoredSession(SessionStore& store, const std::string& cwd,
                                           const std::string& title, std::size_t bytes,
                                           std::size_t turnBytes) {
    const std::string id = writeStoredSession(store, cwd, title, 0, "");
    const std::filesystem::path file = store.paths().sessionDirectory(cwd, id) / ChatHistory::fileName;
    std::ofstream out(file, std::ios::binary | std::ios::app);
    std::string source;
    for (std::size_t line = 1; source.size() < turnBytes * 3 / 5; ++line)
        source += "    const std::size_t value" + std::to_string(line) + " = table.lookup(" +
                  std::to_string(line) + ");  // read once, kept for the report\n";
    const std::string answer = answerOfLines(turnBytes * 2 / 5);
    std::size_t written = 0;
    for (int turn = 0; written < bytes;) {
        std::vector<ConversationMessage> batch;
        // Each batch as long as what is left to write, a hundred turns at most.
        const auto turns = static_cast<int>(std::clamp<std::size_t>((bytes - written) / turnBytes, 1, 100));
        for (int end = turn + turns; turn < end; ++turn) {
            const std::string n = std::to_string(turn);
            batch.push_back({.role = MessageRole::user, .content = "Read part " + n + " and explain it"});
            batch.push_back(
                {.role = MessageRole::assistant,
                 .content = "Reading.",
                 .toolCalls = {{"call-" + n, "read_file", R"({"path":"src/part)" + n + R"(.cpp"})"}},
                 .thinking = std::string("Read the file first.")});
            batch.push_back({.role = MessageRole::tool, .content = source, .toolCallId = "call-" + n});
            batch.push_back({.role = MessageRole::assistant, .content = "Part " + n + ":\n" + answer});
        }
        const std::string text = ChatHistory::encodeRewrite(batch);
        out << text;
        written += text.size();
    }
    return id;
}

} // namespace kestrune::testkit
