/*
 * Checks how chat messages, their content parts and their tool calls are read from JSON and
 * written back. Reading is lenient about absence, with null treated like a missing key, but strict
 * about types: a wrong type in a nested part or call throws DecodeError for the entire message.
 * The usual path is parseJson, then fromJson, then comparison with a value built in code; round
 * trips add toJson and an encoder in front. Defaults that depend on the moment, the id and the
 * creation date, are checked by form and by range.
 */
#include "Model/Records/ConversationMessage.hpp"
#include "Model/Records/DecodeError.hpp"
#include "Support/Text.hpp"
#include "Support/Uuid.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace kestrune;
using namespace std::chrono_literals;

TEST(MessageContentPart, ReadsLenientlyByType) {
    struct Case {
        const char* json;
        MessageContentPart expected;
    };
    // An unknown type falls back to a text part, empty if there is no text. An image is accepted
    // as an object or as a bare string, and its detail is read without leaving a trace in the
    // result.
    const Case cases[] = {
        {R"({"type":"text","text":"hi"})", MessageContentPart::text("hi")},
        {R"({"type":"image_url","image_url":{"url":"https://x/a.png"}})",
         MessageContentPart::imageURL("https://x/a.png")},
        {R"({"type":"image_url","image_url":{"url":"u","detail":"high"}})",
         MessageContentPart::imageURL("u")},
        {R"({"type":"image_url","image_url":"data:image/png;base64,AAAA"})",
         MessageContentPart::imageURL("data:image/png;base64,AAAA")},
        {R"({"type":"input_audio"})", MessageContentPart::text("")},
        {R"({"type":"input_audio","text":"spoken"})", MessageContentPart::text("spoken")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageContentPart::fromJson(parseJson(c.json).value()), c.expected) << c.json;
}

TEST(MessageContentPart, RefusesMalformedParts) {
    // These mark where leniency ends. A missing text is fine for an unknown type but not for
    // "text", and even an unknown type may not carry a number as its text. Next to the url, detail
    // is tolerated while width is refused.
    const char* cases[] = {
        R"({"type":"text"})",
        R"({"text":"no type"})",
        R"({"type":7,"text":"x"})",
        R"({"type":"image_url","image_url":{"url":"u","width":512}})",
        R"({"type":"image_url","image_url":{"detail":"high"}})",
        R"({"type":"image_url"})",
        R"({"type":"image_url","image_url":null})",
        R"({"type":"input_audio","text":3})",
        R"("text")",
    };
    for (const char* json : cases)
        EXPECT_THROW(MessageContentPart::fromJson(parseJson(json).value()), DecodeError) << json;
}

// Images are written in the object form, so one that was read from a bare string does not come
// back out as a string.
TEST(MessageContentPart, WritesTheWireShapes) {
    EXPECT_EQ(encodeJsonLine(toJson(MessageContentPart::text("a"))), R"({"text":"a","type":"text"})");
    EXPECT_EQ(encodeJsonLine(toJson(MessageContentPart::imageURL("u"))),
              R"({"image_url":{"url":"u"},"type":"image_url"})");
}

TEST(ToolCallSpec, CarriesArgumentsAsTextAndRequiresEveryKey) {
    // The arguments are JSON held as a string; they are carried as they are and not unpacked into
    // the surrounding object.
    ToolCallSpec call{"call_1", "grep", R"({"pattern":"x"})"};
    Json json = toJson(call);
    EXPECT_TRUE(json["argumentsJSON"].is_string());
    EXPECT_EQ(ToolCallSpec::fromJson(json), call);
    for (const char* key : {"id", "name", "argumentsJSON"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(ToolCallSpec::fromJson(missing), DecodeError) << key;
    }
    Json nested = json;
    // The same arguments as a real object are refused, not converted to text.
    nested["argumentsJSON"] = Json{{"pattern", "x"}};
    EXPECT_THROW(ToolCallSpec::fromJson(nested), DecodeError);
}

TEST(ConversationMessage, OnlyRoleGivesEveryDefault) {
    // The default date comes from the clock during decoding, so it is bounded by a reading before
    // and one after instead of compared with a fixed value.
    Date before = currentDate();
    auto message = ConversationMessage::fromJson(parseJson(R"({"role":"user"})").value());
    EXPECT_EQ(message.role, MessageRole::user);
    // A UUID in text form has 32 hex digits and 4 hyphens, which makes 36 characters. Comparing
    // the id with its uppercased copy then shows that it has no lowercase letters.
    EXPECT_EQ(message.id.size(), 36u);
    EXPECT_TRUE(isUuid(message.id));
    EXPECT_EQ(message.id, uppercased(message.id));
    EXPECT_EQ(message.content, "");
    EXPECT_TRUE(message.parts.empty());
    EXPECT_TRUE(message.toolCalls.empty());
    EXPECT_FALSE(message.toolCallId);
    EXPECT_FALSE(message.thinking);
    EXPECT_GE(message.createdAt, before);
    EXPECT_LE(message.createdAt, currentDate());
    EXPECT_FALSE(message.isStreaming);
    EXPECT_FALSE(message.isSynthetic);
}

// The role is the one key here with a value. A null id still yields a generated one, and a null
// flag reads as false.
TEST(ConversationMessage, NullCountsAsAbsent) {
    auto message = ConversationMessage::fromJson(
        parseJson(
            R"({"role":"tool","id":null,"content":null,"parts":null,"toolCallId":null,"isStreaming":null})")
            .value());
    EXPECT_EQ(message.id.size(), 36u);
    EXPECT_EQ(message.content, "");
    EXPECT_FALSE(message.toolCallId);
    EXPECT_FALSE(message.isStreaming);
}

TEST(ConversationMessage, FailsWholeOnBadRoleOrWrongType) {
    // The first three fail on the role: missing, unknown, and wrong in case. The others have a
    // valid role, so their failure comes from the second key, such as a date given as a number or
    // a tool call without argumentsJSON.
    const char* cases[] = {
        R"({})",
        R"({"role":"developer"})",
        R"({"role":"User"})",
        R"({"role":"user","content":5})",
        R"({"role":"user","parts":{}})",
        R"({"role":"user","parts":[{"type":"text"}]})",
        R"({"role":"user","isSynthetic":"yes"})",
        R"({"role":"user","createdAt":"yesterday"})",
        R"({"role":"user","createdAt":1700000000})",
        R"({"role":"assistant","toolCalls":[{"id":"a","name":"b"}]})",
    };
    for (const char* json : cases)
        EXPECT_THROW(ConversationMessage::fromJson(parseJson(json).value()), DecodeError) << json;
}

TEST(ConversationMessage, UnreadableDateNamesTheText) {
    try {
        ConversationMessage::fromJson(parseJson(R"({"role":"user","createdAt":"yesterday"})").value());
        FAIL();
    } catch (const DecodeError& error) {
        // The message quotes the rejected text, so changing the wording breaks this exact
        // comparison.
        EXPECT_STREQ(error.what(), "Bad date yesterday");
    }
}

TEST(ConversationMessage, RoundTripsAndLeavesOutAbsentOptionals) {
    // Designated initializers must follow the declaration order of the members. Those left out,
    // here toolCallId, thinking and isSynthetic, take their defaults.
    ConversationMessage message{
        .id = "m1",
        .role = MessageRole::assistant,
        .content = "",
        .parts = {MessageContentPart::text("see"), MessageContentPart::imageURL("data:image/png;base64,AA")},
        .toolCalls = {{"c1", "read_file", R"({"target_file":"a"})"}},
        .createdAt = Date(1767323045678ms),
        .isStreaming = true,
    };
    Json json = toJson(message);
    EXPECT_FALSE(json.contains("toolCallId"));
    EXPECT_FALSE(json.contains("thinking"));
    // The last three digits of 1767323045678 are the milliseconds and reappear as .678.
    EXPECT_EQ(json["createdAt"], "2026-01-02T03:04:05.678Z");
    EXPECT_TRUE(json["isSynthetic"].is_boolean());
    // Going through text and not just the Json tree also covers encoding and parsing. The second
    // pass below repeats this with the optionals set and the pretty encoder.
    EXPECT_EQ(ConversationMessage::fromJson(parseJson(encodeJsonLine(json)).value()), message);

    message.toolCallId = "c0";
    message.thinking = "hmm";
    EXPECT_EQ(ConversationMessage::fromJson(parseJson(encodeJsonPretty(toJson(message))).value()), message);
}

TEST(ConversationMessage, ReadsDatesWithoutFractionsAndIgnoresUnknownKeys) {
    auto message = ConversationMessage::fromJson(
        parseJson(R"({"role":"system","createdAt":"2026-01-02T03:04:05Z","x":1})").value());
    // A missing fraction reads as zero milliseconds and is written back with three digits.
    EXPECT_EQ(formatIsoDate(message.createdAt), "2026-01-02T03:04:05.000Z");
}

TEST(ConversationMessage, EqualityCoversEveryField) {
    ConversationMessage a{.id = "m", .role = MessageRole::user, .createdAt = Date(1000ms)};
    ConversationMessage b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ConversationMessage>{}(a), std::hash<ConversationMessage>{}(b));
    // A single millisecond is enough to make two messages unequal.
    b.createdAt = Date(1001ms);
    EXPECT_NE(a, b);
    // Arguments are compared as text, so two spellings of the same empty object differ.
    EXPECT_NE(ToolCallSpec("c", "n", "{}"), ToolCallSpec("c", "n", "{ }"));
}

TEST(MessageRole, RawValuesAreExact) {
    EXPECT_EQ(fromRawValue<MessageRole>("assistant"), MessageRole::assistant);
    EXPECT_EQ(rawValue(MessageRole::tool), "tool");
    EXPECT_FALSE(fromRawValue<MessageRole>("Assistant"));
    EXPECT_FALSE(fromRawValue<MessageRole>("developer"));
}
