#include "Inference/Http/SampleReplyParser.hpp"
#include "Inference/Http/SseDecoder.hpp"
#include "Inference/InferenceTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrune {
namespace {

using testkit::expectedEvents;
using testkit::readFixture;

struct Decoded {
    std::vector<std::string> events;
    std::optional<std::string> incomplete;
    // The server's own error the reply ended with.
    std::optional<SamplerError> failure;
};

// The client's pipeline without a socket: bytes in pieces -> data payloads -> events.
Decoded decode(const std::string& transcript, const std::vector<std::size_t>& pieceSizes) {
    Decoded decoded;
    SampleReplyParser parser([&](SampleEvent event) { decoded.events.push_back(describe(event)); });
    SseDecoder decoder;
    bool done = false;
    auto onLine = [](std::string_view) { return true; };
    auto onEvent = [&](const SseEvent& event) {
        done = !parser.handleEvent(event);
        return !done;
    };
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < transcript.size() && !done; ++i) {
        auto size = pieceSizes[i % pieceSizes.size()];
        decoder.feed(std::string_view(transcript).substr(offset, size), onLine, onEvent);
        offset += size;
    }
    if (!done) {
        decoder.finish(onLine, onEvent);
    }
    decoded.incomplete = parser.incompleteReason();
    decoded.failure = parser.failure();
    return decoded;
}

Decoded decode(const std::string& transcript) {
    return decode(transcript, {transcript.size()});
}

std::string data(const std::string& payload) {
    return "data: " + payload + "\n\n";
}

class RecordedTranscript : public ::testing::TestWithParam<const char*> {};

TEST_P(RecordedTranscript, GivesTheSameEventsInEveryChunking) {
    const std::string name = GetParam();
    const auto transcript = readFixture("inference/" + name + ".sse");
    const auto expected = expectedEvents(name + ".events");

    std::vector<std::vector<std::size_t>> chunkings{{transcript.size()}, {1}, {2}, {3}, {7}, {64}};
    std::mt19937 random(5);
    for (int run = 0; run < 20; ++run) {
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 16; ++i) {
            sizes.push_back(std::uniform_int_distribution<std::size_t>(1, 40)(random));
        }
        chunkings.push_back(sizes);
    }
    for (const auto& sizes : chunkings) {
        auto decoded = decode(transcript, sizes);
        EXPECT_EQ(decoded.events, expected) << "first piece size " << sizes.front();
        EXPECT_FALSE(decoded.incomplete) << *decoded.incomplete;
    }
    for (std::size_t cut = 1; cut < transcript.size(); ++cut) {
        auto decoded = decode(transcript, {cut, transcript.size()});
        ASSERT_EQ(decoded.events, expected) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Inference, RecordedTranscript,
                         ::testing::Values("chat_text", "chat_tool_calls", "chat_unindexed_tool_calls",
                                           "responses_stream"));

TEST(SampleReplyParser, DoneEndsTheReplyWithOrWithoutASpaceButNotInCapitals) {
    EXPECT_EQ(decode("data:[DONE]\n").events, std::vector<std::string>{"finished(stop)"});
    EXPECT_EQ(decode("data: [DONE]\ndata: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n").events,
              std::vector<std::string>{"finished(stop)"});
    auto capitals = decode("DATA: [DONE]\n");
    EXPECT_TRUE(capitals.events.empty());
    EXPECT_EQ(capitals.incomplete, std::string(SampleReplyParser::truncatedReplyMessage));
}

TEST(SampleReplyParser, EveryDataLineIsAPayloadOfItsOwnWhateverSurroundsIt) {
    // Two data lines in one event, CRLF endings, fields and a comment between, no final line feed.
    auto decoded = decode("event: message\r\nid: 4\r\n"
                          "data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\r\n"
                          "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\r\n"
                          ": ping\r\nretry: 10\r\n\r\ndata: [DONE]");
    EXPECT_EQ(decoded.events, (std::vector<std::string>{"textDelta(a)", "textDelta(b)", "finished(stop)"}));
    EXPECT_FALSE(decoded.incomplete);
}

TEST(SampleReplyParser, NamesACallWithoutIdAndKeysItsArgumentsByThatId) {
    auto decoded =
        decode(data(R"({"choices":[{"delta":{"tool_calls":[{"index":3,"function":{"name":"grep"}}]}}]})") +
               data(R"({"choices":[{"delta":{"tool_calls":[{"index":3,"function":{"arguments":"{}"}}]}}]})") +
               data(R"({"choices":[{"finish_reason":"tool_calls"}]})"));
    ASSERT_EQ(decoded.events.size(), 4u);
    const auto start = decoded.events[0];
    ASSERT_TRUE(start.starts_with("toolCallStart(call_3_")) << start;
    const auto id = start.substr(14, start.find(',') - 14);
    EXPECT_EQ(id.size(), 15u);
    EXPECT_EQ(decoded.events[1], "toolCallArgsDelta(" + id + ", {})");
    EXPECT_EQ(decoded.events[2], "toolCallFinish(" + id + ", grep, {})");
    EXPECT_EQ(decoded.events[3], "finished(tool_calls)");
}

TEST(SampleReplyParser, ArgumentsBeforeTheNameAttachToTheCallsFinalId) {
    // No id and no name yet: the text waits for the id the call will keep.
    auto nameless = decode(
        data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"a\":"}}]}}]})") +
        data(
            R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"read_file","arguments":"1}"}}]}}]})") +
        data(R"({"choices":[{"finish_reason":"tool_calls"}]})"));
    ASSERT_EQ(nameless.events.size(), 5u);
    const auto id = nameless.events[0].substr(14, nameless.events[0].find(',') - 14);
    EXPECT_EQ(nameless.events[0], "toolCallStart(" + id + ", read_file)");
    EXPECT_EQ(nameless.events[1], "toolCallArgsDelta(" + id + ", {\"a\":)");
    EXPECT_EQ(nameless.events[2], "toolCallArgsDelta(" + id + ", 1})");
    EXPECT_EQ(nameless.events[3], "toolCallFinish(" + id + ", read_file, {\"a\":1})");

    // The server's id arrives before the name: the held text goes out with it at once.
    auto identified = decode(
        data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{"}}]}}]})") +
        data(
            R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"call_9","function":{"arguments":"}"}}]}}]})") +
        data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"","function":{"name":"ls"}}]}}]})") +
        data(R"({"choices":[{"finish_reason":"tool_calls"}]})") + data("[DONE]"));
    EXPECT_EQ(identified.events,
              (std::vector<std::string>{"toolCallArgsDelta(call_9, {)", "toolCallArgsDelta(call_9, })",
                                        "toolCallStart(call_9, ls)", "toolCallFinish(call_9, ls, {})",
                                        "finished(tool_calls)", "finished(stop)"}));
    EXPECT_FALSE(identified.incomplete);
}

TEST(SampleReplyParser, ResponsesArgumentDeltasFollowTheItemsCall) {
    auto decoded = decode(
        data(
            R"({"type":"response.output_item.added","item":{"type":"function_call","id":"fc_7","call_id":"call_7","name":"grep"}})") +
        data(R"({"type":"response.function_call_arguments.delta","item_id":"fc_7","delta":"{}"})") +
        data(R"({"type":"response.function_call_arguments.delta","item_id":"fc_unknown","delta":"x"})") +
        data(R"({"type":"response.completed"})"));
    EXPECT_EQ(decoded.events,
              (std::vector<std::string>{"toolCallStart(call_7, grep)", "toolCallArgsDelta(call_7, {})",
                                        "toolCallArgsDelta(fc_unknown, x)", "finished(stop)"}));
    EXPECT_FALSE(decoded.incomplete);
}

TEST(SampleReplyParser, ASecondNameForTheSameIndexIsIgnored) {
    auto decoded = decode(
        data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c","function":{"name":"a"}}]}}]})") +
        data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"name":"b"}}]}}]})") +
        data(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"));
    EXPECT_EQ(decoded.events,
              (std::vector<std::string>{"toolCallStart(c, a)", "toolCallFinish(c, a, )", "finished(stop)"}));
}

struct QuirkCase {
    const char* name;
    std::string transcript;
    std::vector<std::string> events;
    std::optional<std::string> incomplete;
};

// Replies of servers other than the reference one: what each means is read as it is meant.
TEST(SampleReplyParser, ReadsWhatOtherServersSendAsItIsMeant) {
    const std::string readCall =
        data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"read_file",)"
             R"("arguments":"{\"target_file\":\"a\"}"}}]}}]})");
    const std::string open(SampleReplyParser::openToolCallMessage);
    const std::vector<QuirkCase> cases{
        {"a whole call ended by [DONE] alone runs",
         readCall + data("[DONE]"),
         {"toolCallStart(c1, read_file)", "toolCallArgsDelta(c1, {\"target_file\":\"a\"})",
          "toolCallFinish(c1, read_file, {\"target_file\":\"a\"})", "finished(stop)"},
         std::nullopt},
        {"a call cut off before [DONE] stays open",
         data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"read_file",)"
              R"("arguments":"{\"target_"}}]}}]})") +
             data("[DONE]"),
         {"toolCallStart(c1, read_file)", "toolCallArgsDelta(c1, {\"target_)", "finished(stop)"},
         open},
        {"arguments sent as an object",
         data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"read_file",)"
              R"("arguments":{"target_file":"a"}}}]}}]})") +
             data(R"({"choices":[{"finish_reason":"tool_calls"}]})"),
         {"toolCallStart(c1, read_file)", "toolCallArgsDelta(c1, {\"target_file\":\"a\"})",
          "toolCallFinish(c1, read_file, {\"target_file\":\"a\"})", "finished(tool_calls)"},
         std::nullopt},
        {"a whole reply in place of a stream",
         data(R"({"id":"x","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
              R"("content":"Hello","tool_calls":[{"id":"c1","type":"function","function":{"name":"ls",)"
              R"("arguments":"{}"}},{"type":"function","function":{"name":"pwd","arguments":"{}"}}]},)"
              R"("finish_reason":"tool_calls"}]})"),
         {"textDelta(Hello)", "toolCallStart(c1, ls)", "toolCallArgsDelta(c1, {})",
          "toolCallStart(call_1_*, pwd)", "toolCallArgsDelta(call_1_*, {})", "toolCallFinish(c1, ls, {})",
          "toolCallFinish(call_1_*, pwd, {})", "finished(tool_calls)"},
         std::nullopt},
        {"two calls at one index, each with its own id",
         data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"ls",)"
              R"("arguments":"{\"path\":\"a\"}"}}]}}]})") +
             data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c2","function":{"name":"ls",)"
                  R"("arguments":"{\"path\":\"b\"}"}}]}}]})") +
             data(R"({"choices":[{"finish_reason":"tool_calls"}]})"),
         {"toolCallStart(c1, ls)", "toolCallArgsDelta(c1, {\"path\":\"a\"})", "toolCallStart(c2, ls)",
          "toolCallArgsDelta(c2, {\"path\":\"b\"})", "toolCallFinish(c1, ls, {\"path\":\"a\"})",
          "toolCallFinish(c2, ls, {\"path\":\"b\"})", "finished(tool_calls)"},
         std::nullopt},
        {"calls without an index, interleaved, each fragment naming its id",
         data(
             R"({"choices":[{"delta":{"tool_calls":[{"id":"a","function":{"name":"ls","arguments":"{"}}]}}]})") +
             data(
                 R"({"choices":[{"delta":{"tool_calls":[{"id":"b","function":{"name":"pwd","arguments":"{"}}]}}]})") +
             data(R"({"choices":[{"delta":{"tool_calls":[{"id":"a","function":{"arguments":"}"}}]}}]})") +
             data(R"({"choices":[{"delta":{"tool_calls":[{"id":"b","function":{"arguments":"}"}}]}}]})") +
             data(R"({"choices":[{"finish_reason":"tool_calls"}]})"),
         {"toolCallStart(a, ls)", "toolCallArgsDelta(a, {)", "toolCallStart(b, pwd)",
          "toolCallArgsDelta(b, {)", "toolCallArgsDelta(a, })", "toolCallArgsDelta(b, })",
          "toolCallFinish(a, ls, {})", "toolCallFinish(b, pwd, {})", "finished(tool_calls)"},
         std::nullopt},
        {"an index reused by a later call whose id repeats the first",
         readCall +
             data(R"({"choices":[{"delta":{"tool_calls":[{"index":1,"id":"c1","function":{"name":"ls",)"
                  R"("arguments":"{}"}}]}}]})") +
             data(R"({"choices":[{"finish_reason":"tool_calls"}]})"),
         {"toolCallStart(c1, read_file)", "toolCallArgsDelta(c1, {\"target_file\":\"a\"})",
          "toolCallStart(c1, ls)", "toolCallArgsDelta(c1, {})",
          "toolCallFinish(c1, read_file, {\"target_file\":\"a\"})", "toolCallFinish(c1, ls, {})",
          "finished(tool_calls)"},
         std::nullopt},
        {"a length finish is passed on",
         data(R"({"choices":[{"delta":{"content":"cut"},"finish_reason":"length"}]})"),
         {"textDelta(cut)", "finished(length)"},
         std::nullopt},
        {"a refusal in its own member, beside no content",
         data(R"({"choices":[{"delta":{"role":"assistant","content":null,"refusal":"I can't help"}}]})") +
             data(R"({"choices":[{"delta":{"refusal":" with that."},"finish_reason":"stop"}]})"),
         {"refusalDelta(I can't help)", "refusalDelta( with that.)", "finished(stop)"},
         std::nullopt},
        {"a refusal after some answer text, and in a whole reply",
         data(R"({"choices":[{"delta":{"content":"Well,","refusal":"no."}}]})") +
             data(
                 R"({"choices":[{"message":{"content":null,"refusal":"Still no."},"finish_reason":"stop"}]})"),
         {"textDelta(Well,)", "refusalDelta(no.)", "refusalDelta(Still no.)", "finished(stop)"},
         std::nullopt},
        {"a responses refusal",
         data(R"({"type":"response.refusal.delta","delta":"Declined."})") +
             data(R"({"type":"response.completed"})"),
         {"refusalDelta(Declined.)", "finished(stop)"},
         std::nullopt},
        {"chunks that are not JSON are skipped and counted",
         data(R"({"choices":[{"delta":{"content":"a"},}]})") +
             data(R"({"choices":[{"delta":{"content":NaN}}]})") +
             data(R"({"choices":[{"delta":{"content":"b"}}]})") + data(R"({"choices":[{"delta":{"cont)") +
             data("[1,2]") + data(R"({"choices":[{"delta":{"content":"c"},"finish_reason":"stop"}]})"),
         {"unreadableChunk", "unreadableChunk", "textDelta(b)", "unreadableChunk", "unreadableChunk",
          "textDelta(c)", "finished(stop)"},
         std::nullopt},
    };
    for (const auto& quirk : cases) {
        SCOPED_TRACE(quirk.name);
        auto decoded = decode(quirk.transcript);
        // A made-up id is random past its index.
        for (auto& event : decoded.events) {
            for (auto at = event.find("call_1_"); at != std::string::npos;
                 at = event.find("call_1_", at + 1)) {
                event.replace(at + 7, 8, "*");
            }
        }
        EXPECT_EQ(decoded.events, quirk.events);
        EXPECT_EQ(decoded.incomplete, quirk.incomplete);
        EXPECT_FALSE(decoded.failure);
    }
}

struct EndCase {
    const char* name;
    std::string transcript;
    std::optional<std::string> incomplete;
};

// A server asked for more than one choice lists them in any order, and streams each one's chunks apart:
// the answer is choice 0, its finish reason the reply's end.
TEST(SampleReplyParser, ReadsTheChoiceWithIndexZeroWhereverItIsListed) {
    const struct {
        const char* name;
        std::string transcript;
        std::vector<std::string> events;
    } cases[] = {
        {"streamed, index 1 listed first",
         data(
             R"({"choices":[{"index":1,"delta":{"content":"second"}},{"index":0,"delta":{"content":"first"}}]})") +
             data(R"({"choices":[{"index":1,"delta":{},"finish_reason":"length"},)"
                  R"({"index":0,"delta":{},"finish_reason":"stop"}]})"),
         {"textDelta(first)", "finished(stop)"}},
        {"streamed, each choice in chunks of its own",
         data(R"({"choices":[{"index":1,"delta":{"content":"second"}}]})") +
             data(R"({"choices":[{"index":0,"delta":{"content":"first"}}]})") +
             data(R"({"choices":[{"index":1,"delta":{},"finish_reason":"stop"}]})") +
             data(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"),
         {"textDelta(first)", "finished(stop)"}},
        {"a whole reply, index 1 listed first",
         data(R"({"choices":[{"index":1,"message":{"content":"second"},"finish_reason":"stop"},)"
              R"({"index":0,"message":{"content":"first"},"finish_reason":"stop"}]})"),
         {"textDelta(first)", "finished(stop)"}},
        {"one choice without an index",
         data(R"({"choices":[{"delta":{"content":"only"},"finish_reason":"stop"}]})"),
         {"textDelta(only)", "finished(stop)"}},
    };
    for (const auto& c : cases) {
        const Decoded decoded = decode(c.transcript);
        EXPECT_EQ(decoded.events, c.events) << c.name;
        EXPECT_EQ(decoded.incomplete, std::nullopt) << c.name;
    }
}

TEST(SampleReplyParser, TellsACompleteReplyFromACutOne) {
    const std::string text = data(R"({"choices":[{"delta":{"content":"hi"}}]})");
    const std::string openCall =
        data(R"({"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c","function":{"name":"a"}}]}}]})");
    const std::string truncated(SampleReplyParser::truncatedReplyMessage);
    const std::string open(SampleReplyParser::openToolCallMessage);
    const std::vector<EndCase> cases{
        {"done", text + data("[DONE]"), std::nullopt},
        {"finish reason, no done", text + data(R"({"choices":[{"finish_reason":"stop"}]})"), std::nullopt},
        {"cut after text", text, truncated},
        {"empty body", "", truncated},
        {"open call at done", text + openCall + data("[DONE]"), open},
        {"open call at end of body", openCall, open},
        {"responses completed", data(R"({"type":"response.completed"})"), std::nullopt},
        {"responses error event", data(R"({"type":"error","error":{"message":"m"}})"), std::nullopt},
        {"responses cut", data(R"({"type":"response.output_text.delta","delta":"x"})"), truncated},
    };
    for (const auto& endCase : cases) {
        EXPECT_EQ(decode(endCase.transcript).incomplete, endCase.incomplete) << endCase.name;
    }
}

struct ServerErrorCase {
    const char* name;
    std::string transcript;
    std::optional<std::string> message;
};

TEST(SampleReplyParser, TheServersErrorObjectEndsTheReplyWithItsMessage) {
    const std::string text = data(R"({"choices":[{"delta":{"content":"par"}}]})");
    const std::string after = data(R"({"choices":[{"delta":{"content":"never"}}]})") + data("[DONE]");
    const std::vector<ServerErrorCase> cases{
        {"chat error object", text + data(R"({"error":{"message":"Incorrect API key","code":401}})") + after,
         "Incorrect API key"},
        {"chat error object without a message", text + data(R"({"error":{"code":"rate_limit"}})") + after,
         R"(The model server reported an error without a message: {"code":"rate_limit"})"},
        {"chat error object with an empty message",
         text + data(R"({"error":{"message":"","code":503}})") + after,
         R"(The model server reported an error without a message: {"code":503})"},
        {"chat error object with a blank message and nothing else",
         text + data(R"({"error":{"message":"  "}})") + after,
         "The model server reported an error and did not say what it was."},
        {"chat error that is no object", text + data(R"({"error":null})") + data("[DONE]"), std::nullopt},
        {"responses error event",
         text + data(R"({"type":"error","error":{"message":"rate limited"}})") + after, "rate limited"},
        {"responses error that is no object",
         text + data(R"({"type":"error","error":"not an object"})") + after, "not an object"},
        {"responses error without one", text + data(R"({"type":"error"})") + after,
         "The model server reported an error and did not say what it was."},
        {"chat error sent as a text", text + data(R"({"error":"Model not loaded"})") + after,
         "Model not loaded"},
        {"chat error that is an empty text", text + data(R"({"error":""})") + after,
         "The model server reported an error and did not say what it was."},
        {"the chunk itself marked as an error",
         text +
             data(R"({"object":"error","message":"max_tokens is too large","type":"BadRequestError",)"
                  R"("param":null,"code":400})") +
             after,
         "max_tokens is too large"},
        {"an error marked by its object without a message", text + data(R"({"object":"error"})") + after,
         "The model server reported an error and did not say what it was."},
        {"an error event with its message beside the type",
         text + data(R"({"type":"error","message":"overloaded"})") + after, "overloaded"},
        // Outside the data: llama.cpp's server and its forks send an "error" field, then "[DONE]".
        {"an error field",
         text +
             "error: " + R"({"code":500,"message":"Context size has been exceeded.","type":"server_error"})" +
             "\n\n" + after,
         "Context size has been exceeded."},
        {"an error field with the end marker in its event",
         text + "error: {\"message\":\"Context size has been exceeded.\"}\ndata: [DONE]\n",
         "Context size has been exceeded."},
        {"an error field holding an error object",
         text +
             R"(error: {"error":{"message":"Busy"}})"
             "\n\n" +
             after,
         "Busy"},
        {"an error field as a JSON text", text + "error: \"Busy\"\n\n" + after, "Busy"},
        {"an error field as plain words", text + "error: slot unavailable\n\n" + after,
         "The model server reported an error: slot unavailable"},
        {"an error field without words", text + "error:\n\n" + after,
         "The model server reported an error and did not say what it was."},
        {"an error event with a message", text + "event: error\ndata: {\"message\":\"Busy\"}\n\n" + after,
         "Busy"},
        {"an error event with an error object",
         text + "event: error\ndata: {\"error\":{\"message\":\"Busy\",\"code\":503}}\n\n" + after, "Busy"},
    };
    for (const auto& errorCase : cases) {
        SCOPED_TRACE(errorCase.name);
        auto decoded = decode(errorCase.transcript);
        if (!errorCase.message) {
            EXPECT_FALSE(decoded.failure);
            EXPECT_EQ(decoded.events, (std::vector<std::string>{"textDelta(par)", "finished(stop)"}));
            continue;
        }
        ASSERT_TRUE(decoded.failure);
        EXPECT_EQ(decoded.failure->kind(), SamplerError::Kind::replyError);
        EXPECT_EQ(std::string(decoded.failure->what()), *errorCase.message);
        EXPECT_EQ(decoded.events, std::vector<std::string>{"textDelta(par)"})
            << "nothing after the error is read";
        EXPECT_FALSE(decoded.incomplete) << "the server ended the reply itself";
    }
}

} // namespace
} // namespace kestrune
