#pragma once

// Replies of a chat-completions server as a test's loopback server streams them.

#include "Support/Json.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::testkit {

// One reply that calls `tool` once per entry, with the given id and arguments, then ends for its tools.
inline FakeReply toolCalls(const std::string& tool,
                           const std::vector<std::pair<std::string, Json>>& idsAndArguments) {
    Json calls = Json::array();
    for (std::size_t i = 0; i < idsAndArguments.size(); ++i) {
        calls.push_back({{"index", i},
                         {"id", idsAndArguments[i].first},
                         {"type", "function"},
                         {"function", {{"name", tool}, {"arguments", idsAndArguments[i].second.dump()}}}});
    }
    const Json delta{{"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", calls}}}}})}};
    const Json end{
        {"choices",
         Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "tool_calls"}}})}};
    return FakeReply::withBody(200,
                               "data: " + delta.dump() + "\n\ndata: " + end.dump() + "\n\ndata: [DONE]\n\n",
                               {{"Content-Type", "text/event-stream"}});
}

// One reply that calls run_terminal_command once per command, with the given ids, then ends for its
// tools.
inline FakeReply commandCalls(const std::vector<std::pair<std::string, std::string>>& idsAndCommands) {
    std::vector<std::pair<std::string, Json>> calls;
    for (const auto& [id, command] : idsAndCommands) {
        calls.emplace_back(id, Json{{"command", command}, {"description", "Run it"}});
    }
    return toolCalls("run_terminal_command", calls);
}

// One reply that answers `text` and stops.
inline FakeReply answerReply(const std::string& text) {
    const Json delta{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}};
    const Json end{
        {"choices", Json::array({{{"index", 0}, {"delta", Json::object()}, {"finish_reason", "stop"}}})}};
    return FakeReply::withBody(200,
                               "data: " + delta.dump() + "\n\ndata: " + end.dump() + "\n\ndata: [DONE]\n\n",
                               {{"Content-Type", "text/event-stream"}});
}

// One reply that streams `pieces` of an answer, `delay` apart, and then stays open without ending, as a
// model still writing: its turn runs until it is stopped.
inline FakeReply openAnswerStream(const std::vector<std::string>& pieces, std::chrono::milliseconds delay) {
    FakeReply reply = FakeReply::streamed({}, {{"Content-Type", "text/event-stream"}});
    for (const std::string& piece : pieces) {
        const Json delta{{"choices", Json::array({{{"index", 0}, {"delta", {{"content", piece}}}}})}};
        reply.chunks.push_back("data: " + delta.dump() + "\n\n");
    }
    reply.chunkDelay = delay;
    reply.keepOpenWith = ": ping\n\n";
    return reply;
}

// A fixture's events (tests/fixtures/<name>), streamed one event a chunk with `eventDelay` between
// them, as a server writes them while it works.
inline FakeReply fixtureReply(const std::string& name, std::chrono::milliseconds eventDelay = {}) {
    const std::string text = readFixture(name);
    std::vector<std::string> events;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\n\n", at);
        const std::size_t next = end == std::string::npos ? text.size() : end + 2;
        events.push_back(text.substr(at, next - at));
        at = next;
    }
    FakeReply reply = FakeReply::streamed(std::move(events), {{"Content-Type", "text/event-stream"}});
    reply.chunkDelay = eventDelay;
    return reply;
}

} // namespace kestrune::testkit
