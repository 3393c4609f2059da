/*
 * Runs the web search tool against a fake HTTP server and checks the request it posts, how replies
 * become results, and when nothing is sent. Replies are queued before the search that consumes
 * them, and the requests the server recorded are inspected afterwards. The fixture's token source
 * and base URL stay reachable after the tool is built, so a test can change credentials or
 * destination between searches. HTTP error statuses and missing credentials come back as failed
 * results, while bad arguments and transport failures are thrown.
 */
#include "Tools/Web/WebSearchTool.hpp"

#include "Inference/InferenceTestSupport.hpp"
#include "Tools/InvalidArguments.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/FakeHttpServer.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using testkit::FakeReply;

class WebSearchToolTest : public ::testing::Test {
  protected:
    ToolResult search(const std::string& arguments) { return tool.run(arguments, context, {}); }

    testkit::FakeHttpServer server;
    std::shared_ptr<testkit::FakeTokens> tokens = std::make_shared<testkit::FakeTokens>();
    std::shared_ptr<SignInDestinations> destinations =
        std::make_shared<SignInDestinations>(std::make_shared<MemoryDefaults>());
    // Initialized from the server, so it must be declared after it. The doubled slash at the end
    // exercises the trimming of the base.
    std::string apiBase = server.baseUrl() + "/api/v1//";
    // The callback reads the member when it is called, so assigning a new base in a test takes
    // effect on a tool that already exists.
    WebSearchTool tool{makeCurlHttpClient(), std::make_shared<DestinationCredentials>(tokens, destinations),
                       [this] { return apiBase; }};
    ToolContext context = testkit::toolContext("/tmp");
};

// Wraps the content in the smallest reply the tool can read, {"choices": [{"message": {"content":
// ...}}]}. It takes Json rather than a string so that tests can put null or a number where text
// belongs.
std::string answer(const Json& content) {
    return Json{{"choices", Json::array({Json{{"message", Json{{"content", content}}}}})}}.dump();
}

TEST_F(WebSearchToolTest, SendsOneChatCompletionsRequestAndAnswersWithItsText) {
    server.enqueue(FakeReply::withBody(200, answer("Found: Kestrune is a bird.")));
    EXPECT_EQ(search(R"({"query": "what is a kestrune", "num_results": 3})"),
              ToolResult::ok("Found: Kestrune is a bird."));
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    // The base keeps its path; every slash at its end is trimmed to one.
    EXPECT_EQ(request.path, "/api/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Comparing parsed values ignores key order and spacing but fails on any extra field, so this
    // also shows that num_results is not passed on.
    EXPECT_EQ(
        Json::parse(request.body),
        (Json{{"model", "zori-4.20-multi-agent"},
              {"messages",
               {{{"role", "system"},
                 {"content", "You are a web research assistant. Summarize the top findings for the query "
                             "with sources."}},
                {{"role", "user"}, {"content", "what is a kestrune"}}}},
              {"stream", false},
              {"temperature", 0.2}}));
    EXPECT_EQ(tokens->calls(), std::vector<bool>{false});
}

TEST_F(WebSearchToolTest, EveryOtherAnswerIsAFailureNamingStatusAndBody) {
    // The body is 713 characters: 11 before the run of e's, 700 of them, and 2 after. The failure
    // keeps the first 500, so it ends after 489 e's with the JSON left unclosed.
    const std::string longError = R"({"error": ")" + std::string(700, 'e') + R"("})";
    struct Case {
        int status;
        std::string body;
        std::string output;
    };
    // A 2xx status is not enough: the reply must also hold a string at choices[0].message.content.
    // Each 2xx case here breaks that path at a different depth, from text that is not JSON to
    // content that is null or a number.
    const Case cases[] = {
        {401, longError, "web_search failed HTTP 401: " + longError.substr(0, 500)},
        {500, "overloaded", "web_search failed HTTP 500: overloaded"},
        {302, "", "web_search failed HTTP 302: "},
        {200, answer(nullptr), "web_search failed HTTP 200: " + answer(nullptr)},
        {200, answer(42), "web_search failed HTTP 200: " + answer(42)},
        {200, R"({"choices": []})", R"(web_search failed HTTP 200: {"choices": []})"},
        {200, R"({"choices": ["text"]})", R"(web_search failed HTTP 200: {"choices": ["text"]})"},
        {200, R"({"choices": [{"message": "text"}]})",
         R"(web_search failed HTTP 200: {"choices": [{"message": "text"}]})"},
        {200, "not json", "web_search failed HTTP 200: not json"},
        {201, "[1]", "web_search failed HTTP 201: [1]"},
        // A body that is not UTF-8 shows nothing of itself.
        {503, "\xff\xfe", "web_search failed HTTP 503: "},
    };
    // All replies are queued first, so both loops must walk the cases in the same order for each
    // search to meet its own reply.
    for (const auto& c : cases)
        server.enqueue(FakeReply::withBody(c.status, c.body));
    for (const auto& c : cases)
        EXPECT_EQ(search(R"({"query": "q"})"), ToolResult::fail(c.output)) << c.status << " " << c.body;
}

TEST_F(WebSearchToolTest, AcceptsAnyTwoHundredStatusAndAnEmptyQuery) {
    // Empty text is still a string, so it counts as an answer, unlike the null content that fails
    // above.
    server.enqueue(FakeReply::withBody(203, answer("")));
    EXPECT_EQ(search(R"({"query": ""})"), ToolResult::ok(""));
    EXPECT_EQ(Json::parse(server.requests().at(0).body)["messages"][1]["content"], "");
}

TEST_F(WebSearchToolTest, WithoutCredentialsNothingIsSent) {
    tokens->token.reset();
    EXPECT_EQ(search(R"({"query": "q"})"), ToolResult::fail("Not authenticated for web_search"));
    // The token is restored so that the second search can fail only through the refresh failure,
    // whose own text does not show in the result.
    tokens->token = "token-1";
    tokens->refreshFailure = "expired";
    EXPECT_EQ(search(R"({"query": "q"})"), ToolResult::fail("Not authenticated for web_search"));
    EXPECT_TRUE(server.requests().empty());
}

// A browser sign-in's token goes to a server of one's own only once the user agreed for its host; an
// API key goes wherever the base names.
TEST_F(WebSearchToolTest, ABrowserSignInGoesToAnOwnServerOnlyWithTheUsersAgreement) {
    struct Case {
        const char* name;
        bool browserSession;
        std::optional<bool> agreed;               // none: not asked yet
        std::optional<std::string> authorization; // none: nothing is sent
    };
    const Case cases[] = {
        {"sign-in, not asked", true, std::nullopt, std::nullopt},
        {"sign-in, refused", true, false, std::nullopt},
        {"sign-in, agreed", true, true, "Bearer token-1"},
        {"API key, not asked", false, std::nullopt, "Bearer token-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh destinations, tokens and server for each case keep an agreement or a recorded
        // request from carrying over into the next.
        auto caseDestinations = std::make_shared<SignInDestinations>(std::make_shared<MemoryDefaults>());
        auto caseTokens = std::make_shared<testkit::FakeTokens>();
        caseTokens->browserSession = c.browserSession;
        testkit::FakeHttpServer caseServer;
        const std::string base = caseServer.baseUrl() + "/v1";
        const WebSearchTool caseTool(makeCurlHttpClient(),
                                     std::make_shared<DestinationCredentials>(caseTokens, caseDestinations),
                                     [&] { return base; });
        // Recorded after the tool is built, so the agreement has to be looked up when the search
        // runs. Cases without an answer leave the host unasked.
        if (c.agreed)
            caseDestinations->answer(base, *c.agreed);
        // Queued even where nothing should be sent, so a request sent by mistake would get a
        // normal answer and show up in the checks below.
        caseServer.enqueue(FakeReply::withBody(200, answer("found")));

        const ToolResult result = caseTool.run(R"({"query": "q"})", context, {});
        if (c.authorization) {
            EXPECT_EQ(result, ToolResult::ok("found"));
            ASSERT_EQ(caseServer.requests().size(), 1u);
            EXPECT_EQ(caseServer.requests()[0].header("Authorization"), c.authorization);
        } else {
            // A refusal and a question not yet asked give the same message, which names the host
            // taken from the base.
            EXPECT_EQ(result,
                      ToolResult::fail("Not authenticated for web_search: The vEZ sign-in is not sent to " +
                                       SignInDestinations::hostOf(base) +
                                       " unless you agree to it in Settings → Models."));
            EXPECT_TRUE(caseServer.requests().empty());
        }
    }
}

TEST_F(WebSearchToolTest, ABaseThatFormsNoURLIsRefused) {
    // None of these has a scheme, and the slashes alone leave nothing once trimmed.
    for (const std::string base : {"", "///", "no scheme here", "api.example.com"}) {
        apiBase = base;
        EXPECT_EQ(search(R"({"query": "q"})"), ToolResult::fail("Bad base URL")) << base;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WebSearchToolTest, NeedsAQueryAndPassesTransportFailuresOn) {
    for (const char* arguments : {"{}", R"({"query": 1})"}) {
        EXPECT_EQ(testkit::invalidArgumentsReason([&] { search(arguments); }), "query required") << arguments;
    }
    // Nothing is expected to listen on port 1, so the connection itself fails. With no HTTP status
    // to report, the error reaches the caller as an exception instead of a failed result.
    apiBase = "http://127.0.0.1:1";
    EXPECT_THROW(search(R"({"query": "q"})"), HttpError);
}

} // namespace
} // namespace kestrune
