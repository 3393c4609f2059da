#include "Inference/Http/SampleRequestBuilder.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Support/ServerUrl.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using testkit::message;
using testkit::readFixture;

SampleRequest minimalRequest(ApiBackend backend) {
    SampleRequest request;
    request.model = "zori-4.6";
    request.messages = {message(MessageRole::system, "You are helpful."),
                        message(MessageRole::user, "Hello")};
    request.temperature = 0.2;
    request.topP = 1.0;
    request.baseURL = "https://api.example.com/v1";
    request.backend = backend;
    return request;
}

SampleRequest fullRequest(ApiBackend backend) {
    auto request = minimalRequest(backend);
    auto assistantCalls = message(MessageRole::assistant, "");
    assistantCalls.toolCalls = {{"call_1", "read_file", R"({"path":"a.txt"})"}, {"call_2", "list_dir", "{}"}};
    assistantCalls.thinking = "never sent";
    auto answered = message(MessageRole::tool, "file text");
    answered.toolCallId = "call_1";
    auto synthetic = message(MessageRole::user, "", {MessageContentPart::text("")});
    synthetic.isSynthetic = true;
    request.messages = {
        message(MessageRole::system, "You are helpful."),
        message(MessageRole::user, "What is in this picture?",
                {MessageContentPart::imageURL("data:image/png;base64,iVBORw0KGgo=")}),
        message(MessageRole::user, "ignored: the parts carry text",
                {MessageContentPart::text("Compare these"), MessageContentPart::text(""),
                 MessageContentPart::imageURL("https://example.com/a.png")}),
        assistantCalls,
        answered,
        message(MessageRole::tool, "orphan result"),
        message(MessageRole::assistant, "Done."),
        synthetic,
    };
    AnyCodable::Object schema{
        {"type", "object"},
        {"properties",
         AnyCodable::Object{{"path", AnyCodable::Object{{"type", "string"}}},
                            {"limit", AnyCodable::Object{{"type", "integer"}, {"minimum", 1}}}}},
        {"required", AnyCodable::Array{"path"}},
        {"additionalProperties", false},
    };
    request.tools = {{"read_file", "Read a file", schema, ToolKind::read, true},
                     {"list_dir", "List a folder", {}, ToolKind::listDir, true}};
    request.temperature = 0.5;
    request.topP = 0.9;
    request.maxTokens = 2048;
    request.reasoningEffort = ReasoningEffort::high;
    return request;
}

struct GoldenCase {
    const char* fixture;
    SampleRequest request;
};

TEST(SampleRequestBuilder, BodiesMatchTheGoldenFiles) {
    const std::vector<GoldenCase> cases{
        {"chat_minimal.json", minimalRequest(ApiBackend::chatCompletions)},
        {"chat_full.json", fullRequest(ApiBackend::chatCompletions)},
        {"responses_minimal.json", minimalRequest(ApiBackend::responses)},
        {"responses_full.json", fullRequest(ApiBackend::responses)},
    };
    for (const auto& golden : cases) {
        auto expected = Json::parse(readFixture(std::string("inference/") + golden.fixture));
        auto body = Json::parse(SampleRequestBuilder::body(golden.request));
        EXPECT_EQ(body, expected) << golden.fixture << "\n" << body.dump(2);
    }
}

TEST(SampleRequestBuilder, MinimalChatBodyHasExactlyFiveMembers) {
    auto body = SampleRequestBuilder::chatCompletionsBody(minimalRequest(ApiBackend::chatCompletions));
    EXPECT_EQ(body.size(), 5u);
}

TEST(SampleRequestBuilder, ImageOnlyPartsWithoutContentStayImageOnly) {
    auto imageOnly = message(MessageRole::user, "", {MessageContentPart::imageURL("u")});
    EXPECT_EQ(SampleRequestBuilder::messageContent(imageOnly),
              Json::parse(R"([{"type":"image_url","image_url":{"url":"u"}}])"));
    EXPECT_EQ(SampleRequestBuilder::responsesUserContent(imageOnly),
              Json::parse(R"([{"type":"input_image","image_url":"u"}])"));
}

TEST(SampleRequestBuilder, ChatContentIsAStringUnlessThereIsAnImage) {
    struct ContentCase {
        const char* name;
        ConversationMessage message;
        Json content;
    };
    const std::vector<ContentCase> cases{
        {"a typed prompt", message(MessageRole::user, "Hello", {MessageContentPart::text("Hello")}), "Hello"},
        {"text parts and a notice",
         message(MessageRole::user, "Look",
                 {MessageContentPart::text("Look"), MessageContentPart::text(""),
                  MessageContentPart::text("[ 1 earlier image(s) omitted from context ]")}),
         "Look\n\n[ 1 earlier image(s) omitted from context ]"},
        {"only empty text parts", message(MessageRole::user, "kept", {MessageContentPart::text("")}), "kept"},
        {"text and an image",
         message(MessageRole::user, "See",
                 {MessageContentPart::text("See"), MessageContentPart::imageURL("u")}),
         Json::parse(R"([{"type":"text","text":"See"},{"type":"image_url","image_url":{"url":"u"}}])")},
    };
    for (const auto& contentCase : cases) {
        EXPECT_EQ(SampleRequestBuilder::messageContent(contentCase.message), contentCase.content)
            << contentCase.name;
    }
}

TEST(SampleRequestBuilder, UrlTrimsSlashesAndAppendsTheFormsPath) {
    struct UrlCase {
        std::string base;
        ApiBackend backend;
        std::optional<std::string> url;
    };
    const std::vector<UrlCase> cases{
        {"https://api.example.com/v1", ApiBackend::chatCompletions,
         "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/v1///", ApiBackend::chatCompletions,
         "https://api.example.com/v1/chat/completions"},
        {"https://api.example.com/proxy/v1/", ApiBackend::responses,
         "https://api.example.com/proxy/v1/responses"},
        {"http://127.0.0.1:8080", ApiBackend::chatCompletions, "http://127.0.0.1:8080/chat/completions"},
        {"", ApiBackend::chatCompletions, std::nullopt},
        {"not a url", ApiBackend::chatCompletions, std::nullopt},
        {"ftp://files.example.com", ApiBackend::responses, std::nullopt},
    };
    for (const auto& urlCase : cases) {
        auto request = minimalRequest(urlCase.backend);
        request.baseURL = urlCase.base;
        EXPECT_EQ(SampleRequestBuilder::url(request), urlCase.url) << urlCase.base;
    }
}

// Bases as people write them: the form's path goes after the base's own path and before its query,
// which stays; a fragment never goes to a server; user information stays in what is requested and is
// left out of the form the URL is shown in.
TEST(SampleRequestBuilder, TheFormsPathGoesBeforeTheBasesQuery) {
    struct UrlCase {
        std::string base;
        std::string url;
        std::string shown;
    };
    const std::vector<UrlCase> cases{
        {"http://127.0.0.1:8080/v1", "http://127.0.0.1:8080/v1/chat/completions",
         "http://127.0.0.1:8080/v1/chat/completions"},
        {"http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1/chat/completions",
         "http://127.0.0.1:8080/v1/chat/completions"},
        {"https://res.example.com/openai/deployments/dep1?api-version=2024-10-21",
         "https://res.example.com/openai/deployments/dep1/chat/completions?api-version=2024-10-21",
         "https://res.example.com/openai/deployments/dep1/chat/completions?api-version=2024-10-21"},
        {"https://res.example.com/openai/deployments/dep1/?api-version=2024-10-21",
         "https://res.example.com/openai/deployments/dep1/chat/completions?api-version=2024-10-21",
         "https://res.example.com/openai/deployments/dep1/chat/completions?api-version=2024-10-21"},
        {"https://res.example.com?api-version=1", "https://res.example.com/chat/completions?api-version=1",
         "https://res.example.com/chat/completions?api-version=1"},
        {"http://h.example/v1#models", "http://h.example/v1/chat/completions",
         "http://h.example/v1/chat/completions"},
        {"http://h.example/v1?a=1&b=2#models", "http://h.example/v1/chat/completions?a=1&b=2",
         "http://h.example/v1/chat/completions?a=1&b=2"},
        {"http://alice:S3cretPw@127.0.0.1:11434/v1",
         "http://alice:S3cretPw@127.0.0.1:11434/v1/chat/completions",
         "http://127.0.0.1:11434/v1/chat/completions"},
        {"https://alice@h.example/v1/", "https://alice@h.example/v1/chat/completions",
         "https://h.example/v1/chat/completions"},
        {"http://al%40ice:p%3Aw@h.example:81?x=y", "http://al%40ice:p%3Aw@h.example:81/chat/completions?x=y",
         "http://h.example:81/chat/completions?x=y"},
        {"http://[::1]:8080/v1", "http://[::1]:8080/v1/chat/completions",
         "http://[::1]:8080/v1/chat/completions"},
        {"http://bob:pw@[::1]?k=v", "http://bob:pw@[::1]/chat/completions?k=v",
         "http://[::1]/chat/completions?k=v"},
    };
    for (const auto& urlCase : cases) {
        const std::optional<std::string> url =
            SampleRequestBuilder::url(urlCase.base, ApiBackend::chatCompletions);
        EXPECT_EQ(url, urlCase.url) << urlCase.base;
        EXPECT_EQ(shownUrl(url.value_or("")), urlCase.shown) << urlCase.base;
        EXPECT_EQ(hasUserInfo(urlCase.base), urlCase.url != urlCase.shown) << urlCase.base;
    }
    EXPECT_EQ(urlWithPath("https://res.example.com/deployments/dep1?api-version=2024-10-21", "/v1"),
              "https://res.example.com/deployments/dep1/v1?api-version=2024-10-21");
    EXPECT_EQ(urlPath("https://res.example.com/deployments/v1/?api-version=2024-10-21"), "/deployments/v1");
}

// The key never replaces the user information a URL authenticates with.
TEST(SampleRequestBuilder, AUrlWithUserInformationGoesWithoutTheBearerToken) {
    auto request = minimalRequest(ApiBackend::chatCompletions);
    EXPECT_EQ(
        findHttpHeader(
            SampleRequestBuilder::httpRequest(request, "https://x/v1/chat/completions", "{}", "tok").headers,
            "Authorization"),
        "Bearer tok");
    EXPECT_FALSE(findHttpHeader(
        SampleRequestBuilder::httpRequest(request, "https://alice:pw@x/v1/chat/completions", "{}", "tok")
            .headers,
        "Authorization"));
}

TEST(SampleRequestBuilder, NonFiniteNumbersAreRefusedNotSentAsNull) {
    auto request = minimalRequest(ApiBackend::chatCompletions);
    request.temperature = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(SampleRequestBuilder::body(request), JsonEncodeError);
}

TEST(SampleRequestBuilder, HeadersCarryTokenIdentityAndAFreshRequestId) {
    auto request = minimalRequest(ApiBackend::chatCompletions);
    request.sessionId = "session-1";
    request.conversationId = "conversation-1";
    auto first = SampleRequestBuilder::httpRequest(request, "https://x/chat/completions", "{}", "tok");
    auto second = SampleRequestBuilder::httpRequest(request, "https://x/chat/completions", "{}", "tok");
    std::vector<std::string> names;
    for (const auto& header : first.headers) {
        names.push_back(header.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Content-Type", "Accept", "Authorization", "User-Agent",
                                               "x-zori-client-version", "x-zori-client-identifier",
                                               "x-zori-conv-id", "x-zori-req-id", "x-zori-session-id",
                                               "x-zori-agent-id", "x-zori-model-override"}));
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(findHttpHeader(first.headers, "Authorization"), "Bearer tok");
    EXPECT_EQ(findHttpHeader(first.headers, "x-zori-conv-id"), "conversation-1");
    EXPECT_EQ(findHttpHeader(first.headers, "x-zori-session-id"), "session-1");
    EXPECT_EQ(findHttpHeader(first.headers, "x-zori-model-override"), "zori-4.6");
    EXPECT_EQ(findHttpHeader(first.headers, "User-Agent"), clientUserAgent(clientArch()));
    EXPECT_EQ(findHttpHeader(first.headers, "x-zori-client-version"), "0.2.102");
    EXPECT_EQ(findHttpHeader(first.headers, "x-zori-client-identifier"), "zori-shell");
    auto firstId = findHttpHeader(first.headers, "x-zori-req-id").value();
    EXPECT_EQ(firstId.size(), 36u);
    EXPECT_EQ(firstId, uppercased(firstId));
    EXPECT_NE(firstId, findHttpHeader(second.headers, "x-zori-req-id").value());
}

// A model may write for hours, a word every moment: only silence ends its stream (the HTTP client's idle
// limit, which its own tests trip without a transfer limit), never the length of the whole transfer.
TEST(SampleRequestBuilder, AStreamIsEndedBySilenceAloneNeverByItsLength) {
    const HttpRequest http = SampleRequestBuilder::httpRequest(minimalRequest(ApiBackend::chatCompletions),
                                                               "https://x/chat/completions", "{}", "tok");
    EXPECT_EQ(http.timeout.count(), 0) << "a limit on the whole transfer cuts a long answer";
    EXPECT_GT(http.idleTimeout.count(), 0) << "a silent server must still end the turn";
    EXPECT_GT(http.connectTimeout.count(), 0);
}

} // namespace
} // namespace kestrune
