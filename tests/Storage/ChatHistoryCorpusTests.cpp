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

INSTANTIATE_TEST_SUITE_P(Files, ChatHistoryCorpus,
                         testing::Values("all-types", "escaped-role", "odd-lines", "damaged-bytes"));

// A file is read in stretches of a megabyte: lines cut where a stretch ends, a line longer than a
// stretch, a damaged line among sound ones and a last line without its end read as the whole text does.
TEST(ChatHistoryLoad, ReadsAFileInStretchesAsItsWholeText) {
    std::string corpus;
    for (const char* name : {"all-types", "escaped-role", "odd-lines"})
        corpus += testkit::readFixture(std::string("storage/history-corpus/") + name + ".jsonl");
    auto longLine = [](std::size_t size) {
        return R"({"role":"user","content":")" + std::string(size, 'x') + "\"}\n";
    };
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += corpus;
    text += longLine(std::size_t{950} << 10); // ends past the first stretch
    for (int i = 0; i < 10; ++i)
        text += corpus;
    text += "{\"role\":\"user\",\"content\":\"cut \xC3\"}\n";
    text += longLine(std::size_t{5} << 18); // longer than a stretch
    text += corpus;
    text += R"({"role":"assistant","content":"no line end"})";
    testkit::TempDir dir;
    const auto file = dir.write("chat.jsonl", text);

    const auto loaded = ChatHistory::load(file);
    EXPECT_GT(loaded.size(), 100u);
    // Every id in the file is one of the corpus's.
    EXPECT_EQ(describe(loaded, corpus), describe(ChatHistory::decode(text, currentDate()), corpus));
}

} // namespace
} // namespace kestrune
