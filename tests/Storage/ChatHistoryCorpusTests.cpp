// Histories written before the reader changed read back the same, message for message: each corpus file
// beside its reading as this reader produced it then (`<name>.expected`, one message a line).
#include "Storage/ChatHistory.hpp"
#include "Support/Uuid.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

// One message a line. An id the reader made up (one the file does not hold) reads "(made up)", so the
// reading is the same from one run to the next.
std::string describe(const std::vector<ConversationMessage>& messages, std::string_view source) {
    auto idText = [&](const std::string& id) {
        return isUuid(id) && source.find(id) == std::string_view::npos ? std::string("(made up)") : id;
    };
    std::string text;
    for (const auto& message : messages) {
        Json calls = Json::array();
        for (const auto& call : message.toolCalls)
            calls.push_back(Json::array({idText(call.id), call.name, call.argumentsJSON}));
        Json line{{"role", rawValue(message.role)},
                  {"content", message.content},
                  {"synthetic", message.isSynthetic},
                  {"toolCallId", message.toolCallId ? Json(*message.toolCallId) : Json()},
                  {"calls", std::move(calls)},
                  {"id", idText(message.id)}};
        text += encodeJsonLine(line) + "\n";
    }
    return text;
}

class ChatHistoryCorpus : public testing::TestWithParam<std::string> {};

TEST_P(ChatHistoryCorpus, ReadsAsItDidBefore) {
    const std::string name = "storage/history-corpus/" + GetParam();
    const std::string source = testkit::readFixture(name + ".jsonl");
    const std::string reading = describe(ChatHistory::decode(source, currentDate()), source);
    EXPECT_EQ(reading, testkit::readFixture(name + ".expected"));
}

INSTANTIATE_TEST_SUITE_P(Files, ChatHistoryCorpus, testing::Values("all-types", "escaped-role", "odd-lines"));

} // namespace
} // namespace kestrune
