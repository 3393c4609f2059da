#include "Storage/SessionSummaryReader.hpp"

#include "Support/Json.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

std::string defaultModel() {
    return "catalogue-default";
}

// What the document readers make of the same text.
std::optional<SessionSummary> throughDocument(std::string_view text) {
    auto json = parseJson(text);
    if (!json)
        return std::nullopt;
    try {
        return SessionSummary::fromJson(*json, defaultModel);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Both readers date a summary without a creation date at the moment they read it.
void expectSame(const std::optional<SessionSummary>& read, std::optional<SessionSummary> expected) {
    ASSERT_EQ(read.has_value(), expected.has_value());
    if (!read)
        return;
    if (read->createdAt != expected->createdAt &&
        std::chrono::abs(read->createdAt - expected->createdAt) < std::chrono::seconds(10)) {
        if (expected->updatedAt == expected->createdAt)
            expected->updatedAt = read->updatedAt;
        expected->createdAt = read->createdAt;
    }
    EXPECT_EQ(*read, *expected);
}

TEST(SessionSummaryReader, ReadsEverySummaryAsTheDocumentReadersDo) {
    const std::string whole =
        R"({"info":{"id":"abc","cwd":"/work/a"},"created_at":"2026-01-02T03:04:05.678Z",)"
        R"("updated_at":"2026-01-03T00:00:00Z","last_active_at":"2026-01-04T00:00:00Z",)"
        R"("num_messages":4,"num_chat_messages":2,"current_model_id":"zori-4","pinned":true,)"
        R"("archived":false,"chat_format_version":2,"session_summary":"s","generated_title":"t",)"
        R"("agent_name":"a","sandbox_profile":"off","reasoning_effort":"high","parent_session_id":"p"})";
    const std::vector<std::string> texts = {
        whole,
        "  \n" + whole + "\n",
        R"({"info":{"id":"abc","cwd":"/w"}})",
        R"({"info":{"id":"abc","cwd":"/w","extra":{"id":"not this"}},"unknown":[{"info":{}}],"x":{"pinned":1}})",
        // A later member wins, also a null one, which counts as absent.
        R"({"info":{"id":"a","cwd":"/w","id":"b"},"pinned":true,"pinned":null,"generated_title":"x","generated_title":"y"})",
        R"({"info":{"id":"a","cwd":"/w"},"info":{"cwd":"/v"}})",
        R"({"info":{"id":"a","cwd":"/w"},"info":null})",
        R"({"info":{"id":"a","cwd":"/w"},"current_model_id":null})",
        // Numbers: integral ones written as fractions count; too large or fractional ones do not.
        R"({"info":{"id":"a","cwd":"/w"},"num_messages":3.0,"num_chat_messages":1e3,"chat_format_version":-2})",
        R"({"info":{"id":"a","cwd":"/w"},"num_messages":18446744073709551615})",
        R"({"info":{"id":"a","cwd":"/w"},"num_messages":1.5})",
        // Wrong types and missing members make the summary unreadable.
        R"({"info":{"id":"a","cwd":"/w"},"pinned":"yes"})",
        R"({"info":{"id":"a","cwd":"/w"},"generated_title":["t"]})",
        R"({"info":{"id":"a","cwd":"/w"},"updated_at":"yesterday"})",
        R"({"info":{"id":"a","cwd":"/w"},"created_at":5})",
        R"({"info":{"id":"a"}})",
        R"({"info":{"id":{"x":"a"},"cwd":"/w"}})",
        R"({"info":["a","/w"]})",
        R"({"session_summary":"no info"})",
        R"(["info"])",
        "5",
        "",
        R"({"info":{"id":"a","cwd":"/w"})",
        R"({"info":{"id":"a","cwd":"/w"}} trailing)",
        // Repaired text: invalid UTF-8 and lone surrogate escapes read as U+FFFD.
        "{\"info\":{\"id\":\"a\",\"cwd\":\"/w\"},\"generated_title\":\"caf\xe9\"}",
        R"({"info":{"id":"a","cwd":"/w"},"generated_title":"cut \ud83d emoji"})",
        // Nested deeper than any reader goes.
        R"({"info":{"id":"a","cwd":"/w"},"deep":)" + std::string(600, '[') + std::string(600, ']') + "}",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 120));
        expectSame(readSessionSummary(text, defaultModel), throughDocument(text));
    }
    EXPECT_TRUE(readSessionSummary(whole, defaultModel));
}

TEST(SessionSummaryReader, ASummaryReadsBackAsItWasWritten) {
    SessionSummary summary({"abc", "/work/a"}, "zori-4", Date{std::chrono::milliseconds(1767225600123)},
                           Date{std::chrono::milliseconds(1767225700000)});
    summary.generatedTitle = "Find why start-up is slow";
    summary.pinned = true;
    EXPECT_EQ(readSessionSummary(encodeJsonPretty(toJson(summary)), defaultModel), summary);
}

} // namespace
} // namespace kestrune
