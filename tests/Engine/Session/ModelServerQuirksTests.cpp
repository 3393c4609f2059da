// Model servers other than the reference one (servers on one's own computer, proxies, other vendors'
// compatible endpoints) deviate from the reference stream in small ways. A scripted server on 127.0.0.1
// plays each deviation from the table below (the longer ones from tests/fixtures/model-servers, which
// the window's test plays too) to a session over the real HTTP client: the user sees the
// answer or a clear error naming the cause, the next prompt works, and the reopened session shows the
// outcomes it showed.
#include "Engine/Session/TurnTestSupport.hpp"

#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "support/ChatStreamReplies.hpp"
#include "support/FakeHttpServer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

const std::vector<HttpHeader> eventStream{{"Content-Type", "text/event-stream"}};
const std::vector<HttpHeader> jsonBody{{"Content-Type", "application/json"}};

// The dump writes the surrounding quotes and escapes what is inside, so the result can be spliced
// into hand-written JSON as a string value: {"target_file":"notes.txt"} becomes
// "{\"target_file\":\"notes.txt\"}".
std::string quoted(const std::string& text) {
    return Json(text).dump();
}

// The blank line at the end is what closes a server-sent event. The payload has to be a single
// line, since a line break in it would start a line without the data: prefix; textChunk keeps to
// this because quoted() escapes line breaks.
std::string event(const std::string& payload) {
    return "data: " + payload + "\n\n";
}

// With no finish reason the field is left out altogether, not sent as null: textChunk("Start")
// gives {"choices":[{"index":0,"delta":{"content":"Start"}}]}. A row that needs the text and the
// end in one chunk passes the reason, such as "length".
std::string textChunk(const std::string& text, const std::string& finishReason = {}) {
    return R"({"choices":[{"index":0,"delta":{"content":)" + quoted(text) + "}" +
           (finishReason.empty() ? "" : R"(,"finish_reason":)" + quoted(finishReason)) + "}]}";
}

// One call of read_file with these arguments (a JSON text, or an object when `asObject`).
std::string callChunk(const std::string& id, const std::string& arguments, bool asObject = false) {
    // The arguments normally travel as a string holding JSON, so they are quoted once more; broken
    // arguments then still leave the chunk around them valid, and only the inner text fails to
    // parse. With asObject they are spliced in raw and must be valid JSON themselves. The index is
    // fixed at 0, so calls built here and put in one reply would share it.
    return R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":)" + quoted(id) +
           R"(,"type":"function","function":{"name":"read_file","arguments":)" +
           (asObject ? arguments : quoted(arguments)) + "}}]}}]}";
}

// Sent after the chunk with the call, with an empty delta, to say that the calls are whole. The
// row WholeToolCallsEndedByTheEndMarkerAlone leaves it out and expects the call to run all the
// same.
const std::string toolCallsFinish = R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})";

FakeReply sse(std::string body, std::vector<HttpHeader> headers = eventStream) {
    return FakeReply::withBody(200, std::move(body), std::move(headers));
}

FakeReply answer(const std::string& text) {
    return sse(event(textChunk(text, "stop")) + event("[DONE]"));
}

// The page nginx answers with in place of the server behind it.
FakeReply nginxPage(int status, const std::string& title) {
    const std::string heading = std::to_string(status) + " " + title;
    return FakeReply::withBody(
        status,
        "<html>\r\n<head><title>" + heading + "</title></head>\r\n<body>\r\n<center><h1>" + heading +
            "</h1></center>\r\n<hr><center>nginx/1.24.0</center>\r\n</body>\r\n</html>\r\n",
        {{"Content-Type", "text/html"}});
}

// One row of the table and one test. `replies` has to hold exactly as many replies as the first
// prompt makes requests, because the test compares the two counts, and `shown` has to list every
// card in order. The last three members have defaults, so a row gives them only as far as it needs
// them; one that sets only `sentBack` writes {} for the two before it.
struct Quirk {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and wants each name once.
    const char* name;
    // What the server answers the first prompt with, one reply per request.
    std::vector<FakeReply> replies;
    // The cards the prompt shows after the prompt's own, each as "<kind>/<status> <part of its text>".
    std::vector<std::string> shown;
    // Texts the request after the first must carry.
    std::vector<std::string> sentNext = {};
    // What the API base URL adds to the server's address.
    std::string basePath = {};
    // A text the answer the next prompt's request carries back must hold (a turn without a whole answer
    // is sent as what it showed and how it ended).
    std::string sentBack = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name when a test fails,
// instead of the raw bytes of the struct.
void PrintTo(const Quirk& quirk, std::ostream* out) {
    *out << quirk.name;
}

// Rows with more than one reply are those whose first prompt takes several requests: a tool result
// goes back to the model, a refused key is tried a second time, or the path is tried again under
// v1. A row with a single error reply therefore also states that the client does not ask again.
std::vector<Quirk> quirks() {
    const std::string readNotes = R"({"target_file":"notes.txt"})";
    // ErrorFieldSplitAcrossChunks places its cuts where a reader that handles one piece at a time
    // goes wrong: inside the field name (er, ror), inside a JSON key (mess, age) and between the
    // carriage return and the line feed of one line end. CallIdsNumberedAgainInEachReply gives
    // call_0 to two calls in one turn, so results matched by id alone would be confused.
    return {
        {"WholeJsonReplyToAStreamRequest",
         {FakeReply::withBody(
             200,
             "\xEF\xBB\xBF\n{\n  \"choices\": [{\"index\": 0, \"message\": {\"role\": \"assistant\", "
             "\"content\": \"Plain answer.\"}, \"finish_reason\": \"stop\"}]\n}\n",
             jsonBody)},
         {"assistant/ Plain answer."}},
        {"EventsLabelledAsJson",
         {sse(event(textChunk("Streamed answer.")) + event("[DONE]"), jsonBody)},
         {"assistant/ Streamed answer."}},
        {"ErrorObjectUnderSuccessStatus",
         {FakeReply::withBody(200, R"({"error":{"message":"Model not loaded","code":503}})", jsonBody)},
         {"error/ Model not loaded"}},
        {"ErrorTextInTheStream",
         {sse(event(textChunk("Start")) + event(R"({"error":"Model not loaded"})"))},
         {"assistant/ Start", "error/ Model not loaded"}},
        {"AnswerCutAtTheLengthLimit",
         {sse(event(textChunk("The first half", "length")) + event("[DONE]"))},
         {"assistant/ The first half", "system/ it reached the server's length limit"}},
        {"AnswerStoppedByAContentFilter",
         {sse(event(textChunk("The first half", "content_filter")) + event("[DONE]"))},
         {"assistant/ The first half", "system/ its content filter held back the rest"}},
        {"OnlyTheEndMarker", {sse(event("[DONE]"))}, {"system/ The model returned nothing."}},
        {"NoChoices",
         {sse(event(R"({"choices":[]})") + event("[DONE]"))},
         {"system/ The model returned nothing."}},
        {"GatewayErrorOfTheUsersOwnServer",
         {FakeReply::withBody(503, R"({"error":{"message":"Loading model","code":503}})", jsonBody)},
         {"error/ could not answer (Loading model). Try again in a moment."}},
        {"EventSplitOverDataLinesWithByteOrderMarkAndCrLf",
         {sse(
             "\xEF\xBB\xBF"
             "data:{\"choices\":[{\"index\":0,\r\ndata: \"delta\":{\"content\":\"Joined answer.\"}}]}\r\n\r\n"
             ": keep-alive\r\nevent: done\r\ndata:[DONE]\r\n\r\n")},
         {"assistant/ Joined answer."}},
        {"CarriageReturnLineEndsWithoutBlankLines",
         {sse(": hello\rdata: " + textChunk("Carried ") + "\rdata: " + textChunk("answer.") +
              "\rdata: [DONE]\r")},
         {"assistant/ Carried answer."}},
        {"ToolArgumentsThatAreNotJson",
         {sse(event(callChunk("call_bad", R"({"target_file": "notes.txt")")) + event(toolCallsFinish) +
              event("[DONE]")),
          answer("The call was broken.")},
         {"tool/error are not valid JSON", "assistant/ The call was broken."},
         {"call_bad", "are not valid JSON"}},
        {"ToolArgumentsSentAsAnObject",
         {sse(event(callChunk("call_obj", readNotes, true)) + event(toolCallsFinish) + event("[DONE]")),
          answer("Read it.")},
         {"tool/done alpha", "assistant/ Read it."},
         {"alpha"}},
        {"WholeToolCallsEndedByTheEndMarkerAlone",
         {sse(event(callChunk("call_done", readNotes)) + event("[DONE]")), answer("Read it.")},
         {"tool/done alpha", "assistant/ Read it."},
         {"alpha"}},
        {"TwoCallsSharingAnIndexEachWithItsOwnId",
         {fixtureReply("model-servers/two_calls_at_one_index.sse"), answer("Read them both.")},
         {"tool/done alpha", "tool/done gamma", "assistant/ Read them both."},
         {"call_one", "call_two", "alpha", "gamma"}},
        {"ErrorChunkMarkedByItsObjectThenTheEndMarker",
         {fixtureReply("model-servers/text_then_error_object.sse")},
         {"assistant/ Start of the answer, then the server fails.", "error/ The model is overloaded"}},
        // llama.cpp's server and its forks: an "error" field, then "[DONE]".
        {"ErrorFieldAfterText",
         {fixtureReply("model-servers/text_then_error_field.sse")},
         {"assistant/ Start of the answer, then the context runs out.",
          "error/ Context size has been exceeded."}},
        {"ErrorFieldFirst",
         {fixtureReply("model-servers/error_field_first.sse")},
         {"error/ Context size has been exceeded."}},
        {"ErrorFieldSplitAcrossChunks",
         {FakeReply::streamed({"data: " + textChunk("Split answer.") + "\r\n\r\ner",
                               "ror: {\"code\":500,\"mess", "age\":\"Context size has been exceeded.\"}\r",
                               "\n\r\ndata: [DONE]\r\n\r\n"},
                              eventStream)},
         {"assistant/ Split answer.", "error/ Context size has been exceeded."}},
        {"ErrorEventWithAMessage",
         {fixtureReply("model-servers/text_then_error_event.sse")},
         {"assistant/ Start of the answer, ", "error/ The server is shutting down."}},
        {"ErrorEventWithAnErrorObject",
         {sse("event: error\ndata: {\"error\":{\"message\":\"Model not loaded\",\"code\":503}}\n\n")},
         {"error/ Model not loaded"}},
        {"StreamCutOffMidAnswer",
         {fixtureReply("model-servers/text_cut_off.sse")},
         {"assistant/ Start of the answer, and the stream goes no further",
          "error/ The model's reply ended before it was complete."},
         {},
         {},
         "Start of the answer, and the stream goes no further\n\n[An error cut this answer off here.]"},
        {"ServerErrorBeforeAnyAnswer",
         {FakeReply::withBody(500, R"({"error":{"message":"Internal failure","type":"server_error"}})",
                              jsonBody)},
         {"error/ Internal failure"},
         {},
         {},
         "[An error ended this reply before any answer was written.]"},
        {"KeyRefusedTwice",
         {FakeReply::withBody(401, R"({"error":{"message":"Invalid API key"}})", jsonBody),
          FakeReply::withBody(401, R"({"error":{"message":"Invalid API key"}})", jsonBody)},
         {"error/ 401"},
         {},
         {},
         "[An error ended this reply before any answer was written.]"},
        {"RefusalWithoutContent",
         {sse(event(R"({"choices":[{"index":0,"delta":{"role":"assistant","content":null,)"
                    R"("refusal":"I can't help with that."}}]})") +
              event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})") + event("[DONE]"))},
         {"assistant/ I can't help with that.", "system/ Refused: The model declined this request"},
         {},
         {},
         "I can't help with that."},
        {"RefusalAfterSomeContent",
         {sse(event(R"({"choices":[{"index":0,"delta":{"content":"Let me see.","refusal":"No."}}]})") +
              event(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})") + event("[DONE]"))},
         {"assistant/ Let me see.\n\nNo.", "system/ Refused: "},
         {},
         {},
         "Let me see.\n\nNo."},
        {"OnlyChunksThatAreNotJson",
         {sse(event(R"({"choices":[{"index":0,"delta":{"content":NaN}}]})") +
              event(R"({"choices":[{"index":0,"delta":{"content":"x"},}]})") + event("[DONE]"))},
         {"system/ Unreadable reply: The model's reply could not be read: 2 chunks were not valid JSON"}},
        {"SomeChunksThatAreNotJson",
         {sse(event(textChunk("Readable part.")) +
              event(R"({"choices":[{"index":0,"delta":{"content":" lost"},}]})") +
              event(textChunk("", "stop")) + event("[DONE]"))},
         {"assistant/ Readable part.",
          "system/ Part of this reply could not be read: 1 chunk was not valid JSON"}},
        {"CallIdsNumberedAgainInEachReply",
         {sse(event(callChunk("call_0", readNotes)) + event(toolCallsFinish) + event("[DONE]")),
          sse(event(callChunk("call_0", R"({"target_file":"todo.txt"})")) + event(toolCallsFinish) +
              event("[DONE]")),
          answer("Read them both.")},
         {"tool/done alpha", "tool/done gamma", "assistant/ Read them both."},
         {"alpha"}},
        {"CallWithoutAnId",
         {sse(event(
                  R"({"choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"function":{"name":"read_file",)"
                  R"("arguments":"{\"target_file\":\"notes.txt\"}"}}]}}]})") +
              event(toolCallsFinish) + event("[DONE]")),
          answer("Read it.")},
         {"tool/done alpha", "assistant/ Read it."},
         {"alpha"}},
        {"AWebPageUnderASuccessStatus",
         {FakeReply::withBody(200, "<!DOCTYPE html>\n<html><body>Open WebUI</body></html>",
                              {{"Content-Type", "text/html"}})},
         {"error/ answered with a web page, not chat completions"}},
        // A page says nothing of its own: what its status means, naming the address.
        {"ProxyPageForARequestTooLarge",
         {nginxPage(413, "Request Entity Too Large")},
         {"error/ HTTP 413: The request is too large for the server at http://127.0.0.1:"}},
        {"ProxyPageForAServerDownOrBusy",
         {nginxPage(502, "Bad Gateway")},
         {"error/ , or a proxy in front of it, is down or busy. Try again in a moment."}},
        {"NotFoundPageAtAVersionedBase",
         {nginxPage(404, "Not Found")},
         {"error/ HTTP 404: No chat completions answer under http://127.0.0.1:"},
         {},
         "/v1"},
        {"FastApiValidationErrors",
         {FakeReply::withBody(
             422,
             R"({"detail":[{"type":"missing","loc":["body","messages"],"msg":"Field required",)"
             R"("input":null},{"type":"missing","loc":["body","model"],"msg":"Field required"}]})",
             jsonBody)},
         {"error/ HTTP 422: body.messages: Field required; body.model: Field required"}},
        {"RedirectToAChatAddress",
         {FakeReply::withBody(307, "", {{"Location", "https://models.example/v1/chat/completions"}})},
         {"error/ https://models.example/v1/chat/completions: enter https://models.example/v1 as the API "
          "base URL"}},
        {"UnexpectedEndpointWithoutV1",
         {FakeReply::withBody(200, R"j({"error":"Unexpected endpoint or method. (POST /chat/completions)"})j",
                              jsonBody),
          answer("Answered under v1.")},
         {"assistant/ Answered under v1."}},
        {"FailingToolCall",
         {sse(event(callChunk("call_missing", R"({"target_file":"missing.txt"})")) + event(toolCallsFinish) +
              event("[DONE]")),
          answer("There is no such file.")},
         {"tool/error File not found", "assistant/ There is no such file."},
         {"File not found"}},
    };
}

// A session whose model is the vendor's HTTP client talking to the scripted server.
struct QuirkSession : TurnSession {
    FakeHttpServer server;

    explicit QuirkSession(const std::string& basePath) {
        // Set before any prompt is submitted. With the basePath "/v1" the session asks below that
        // path; with an empty one it asks at the root, which is what lets
        // UnexpectedEndpointWithoutV1 see the request tried again under v1.
        home.services.config().setBaseURL(server.baseUrl() + basePath);
        home.services.router().configure(std::make_shared<SamplerClient>(std::make_shared<FakeTokens>()));
        std::ofstream(std::filesystem::path(home.workspace) / "notes.txt", std::ios::binary) << "alpha\n";
        std::ofstream(std::filesystem::path(home.workspace) / "todo.txt", std::ios::binary) << "gamma\n";
    }

    // Every card as "<kind>/<status> <title>: <body>", without the empty answer card of a reply that only
    // called tools.
    std::vector<std::string> shownCards() {
        std::vector<std::string> shown;
        const auto held = snapshot();
        for (const Scrollback::Card& card : held->scrollback) {
            if (card->kind == ScrollbackEntryKind::assistant && card->body.empty())
                continue;
            // A card without a status leaves nothing after the slash: the prompt "go" comes out as
            // "user/ You: go", while a failed tool call begins with "tool/error ".
            shown.push_back(std::string(rawValue(card->kind)) + "/" + card->status.value_or("") + " " +
                            card->title + ": " + card->body);
        }
        return shown;
    }

    bool prompt(const std::string& text) {
        actor->submit(text, {}, SubmitMode::auto_);
        return settles();
    }

    // The "messages" of the request numbered `index` (from 0).
    Json sentMessages(std::size_t index) const {
        // An index past the last request throws. A body that is not JSON counts as an empty
        // object, and a missing "messages" gives null, so callers check is_array() before they
        // index the result.
        return parseJson(server.requests().at(index).body).value_or(Json::object()).value("messages", Json());
    }

    // Let go, as when the program ends, and opened again from its files.
    bool reopen() {
        if (!releaseActor())
            return false;
        // Follow-ups are work the session has put off, file writes among them; they have to run
        // before the session is read back, or the new actor could miss the end of the
        // conversation.
        home.followUps->runPending();
        actor = home.activated(summary);
        home.followUps->runPending();
        return true;
    }
};

// "<kind>/<status> <text>": the card is of that kind and status and shows that text.
bool cardShows(const std::string& card, const std::string& expected) {
    // For "tool/error are not valid JSON" the first space is at 10: the card has to begin with
    // "tool/error " and hold "are not valid JSON" anywhere, title included. Keeping the space in
    // the prefix makes "assistant/ " match only a card without a status. An expected text without
    // any space gives npos, and npos + 1 wraps to 0, so the prefix is empty and the whole text is
    // looked for.
    const std::size_t space = expected.find(' ');
    return card.starts_with(expected.substr(0, space + 1)) &&
           card.find(expected.substr(space + 1)) != std::string::npos;
}

class ModelServerQuirk : public ::testing::TestWithParam<Quirk> {};

// Each row goes through three prompts: "go" meets the quirk, "again" shows that the session still
// works and what it tells the model about the first turn, and "third" follows a reopening to show
// that the files hold the same conversation.
TEST_P(ModelServerQuirk, ShowsTheOutcomeTakesTheNextPromptAndReopensAsShown) {
    const Quirk& quirk = GetParam();
    QuirkSession session(quirk.basePath);
    for (const FakeReply& reply : quirk.replies)
        session.server.enqueue(reply);
    // Queued behind the row's replies before the first prompt. Should the first turn make one
    // request too many, it takes this answer, and the comparison of request and reply counts below
    // fails.
    session.server.enqueue(answer("Second answer."));

    ASSERT_TRUE(session.prompt("go"));
    // A turn that shows the server's error failed: whatever it answered before is kept as cut.
    const bool failed =
        std::ranges::any_of(quirk.shown, [](const std::string& card) { return card.starts_with("error/"); });
    // Only a card of kind error counts. A tool/error card, as in FailingToolCall, or a system note
    // about a cut or filtered answer still goes with a completed turn.
    EXPECT_EQ(session.snapshot()->state, failed ? AgentRuntimeState::failed : AgentRuntimeState::completed);
    const std::vector<std::string> afterFirst = session.shownCards();
    ASSERT_FALSE(afterFirst.empty());
    ASSERT_TRUE(afterFirst.front().starts_with("user/ You: go")) << afterFirst.front();
    const std::vector<std::string> shown(afterFirst.begin() + 1, afterFirst.end());
    ASSERT_EQ(shown.size(), quirk.shown.size()) << testing::PrintToString(shown);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_TRUE(cardShows(shown[i], quirk.shown[i])) << shown[i] << "\nexpected " << quirk.shown[i];

    const std::vector<RecordedRequest> requests = session.server.requests();
    ASSERT_EQ(requests.size(), quirk.replies.size());
    // requests[1] is the one sent after the tool ran or failed, so the texts looked for are tool
    // results and call ids. Rows with an empty sentNext skip the loop and so need no second
    // request.
    for (const std::string& sent : quirk.sentNext) {
        ASSERT_GE(requests.size(), 2u);
        EXPECT_NE(requests[1].body.find(sent), std::string::npos) << sent << " in " << requests[1].body;
    }

    ASSERT_TRUE(session.prompt("again"));
    EXPECT_EQ(session.snapshot()->state, AgentRuntimeState::completed);
    // After a turn that failed or answered, the next prompt is sent alone, after what the turn
    // answered or showed (a reply of nothing leaves the prompt to be asked again with the next).
    const Json again = session.sentMessages(session.server.requests().size() - 1);
    ASSERT_TRUE(again.is_array() && again.size() >= 2) << again.dump();
    if (failed || !quirk.sentBack.empty())
        EXPECT_EQ(again.back(), (Json{{"role", "user"}, {"content", "again"}})) << again.dump();
    if (!quirk.sentBack.empty()) {
        // For StreamCutOffMidAnswer this is the assistant message with the partial text followed
        // by the note that an error cut it off, so the model is not given a fragment as if it were
        // a whole answer.
        const Json& before = again[again.size() - 2];
        EXPECT_EQ(jsonString(before, "role"), "assistant") << again.dump();
        EXPECT_NE(jsonString(before, "content").find(quirk.sentBack), std::string::npos) << again.dump();
    }
    const std::vector<std::string> seen = session.shownCards();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back(), "assistant/ zori-4: Second answer.");
    EXPECT_TRUE(historyPairingProblems(session.history()).empty());

    ASSERT_TRUE(session.reopen());
    // Compares every card of both turns, so error cards and notes have to come back from the files
    // with the same kind, status, title and text.
    EXPECT_EQ(session.shownCards(), seen);
    // Reopened, the session sends the conversation it sent before.
    session.server.enqueue(answer("Third answer."));
    ASSERT_TRUE(session.prompt("third"));
    Json third = session.sentMessages(session.server.requests().size() - 1);
    // The two more are the answer to "again" and the prompt "third": if the second prompt was sent
    // with 4 messages, the third has to be sent with 6.
    ASSERT_TRUE(third.is_array() && third.size() == again.size() + 2) << third.dump() << "\n" << again.dump();
    // Starts at 1, so message 0 is not compared; from there on each earlier message has to be the
    // same after reopening.
    for (std::size_t i = 1; i < again.size(); ++i)
        EXPECT_EQ(third[i], again[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Engine, ModelServerQuirk, ::testing::ValuesIn(quirks()),
                         [](const ::testing::TestParamInfo<Quirk>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
