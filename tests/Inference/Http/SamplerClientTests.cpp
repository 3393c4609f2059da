#include "Inference/Http/SampleReplyParser.hpp"
#include "Inference/Http/SamplerClient.hpp"
#include "Inference/Http/SamplerReply.hpp"
#include "Inference/Http/WireNames.hpp"
#include "Inference/InferenceTestSupport.hpp"
#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Support/Text.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testkit::drain;
using testkit::expectedEvents;
using testkit::FakeHttpServer;
using testkit::FakeReply;
using testkit::FakeTokens;
using testkit::readFixture;

const std::string textReply = "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n";

FakeReply sse(std::string body) {
    FakeReply reply;
    reply.headers = {{"Content-Type", "text/event-stream"}};
    reply.body = std::move(body);
    return reply;
}

FakeReply status(int code, std::string body = {}) {
    FakeReply reply;
    reply.status = code;
    reply.body = std::move(body);
    return reply;
}

class SamplerClientTest : public ::testing::Test {
  protected:
    SampleRequest request(ApiBackend backend = ApiBackend::chatCompletions) {
        SampleRequest request;
        request.model = "zori-4.6";
        ConversationMessage user;
        user.role = MessageRole::user;
        user.content = "Hi";
        request.messages = {user};
        request.baseURL = server.baseUrl() + "/v1/";
        request.sessionId = "s1";
        request.conversationId = "s1";
        request.backend = backend;
        return request;
    }

    FakeHttpServer server;
    std::shared_ptr<FakeTokens> tokens = std::make_shared<FakeTokens>();
    SamplerClient client{tokens};
};

TEST_F(SamplerClientTest, StreamsTranscriptsCutMidLineAndMidCharacter) {
    struct Transcript {
        const char* name;
        ApiBackend backend;
        std::string_view path;
    };
    for (auto transcript :
         {Transcript{"chat_text", ApiBackend::chatCompletions, wire::chatCompletionsPath},
          Transcript{"chat_tool_calls", ApiBackend::chatCompletions, wire::chatCompletionsPath},
          Transcript{"chat_unindexed_tool_calls", ApiBackend::chatCompletions, wire::chatCompletionsPath},
          Transcript{"responses_stream", ApiBackend::responses, wire::responsesPath}}) {
        auto body = readFixture(std::string("inference/") + transcript.name + ".sse");
        auto reply = sse({});
        for (std::size_t offset = 0; offset < body.size(); offset += 5) {
            reply.chunks.push_back(body.substr(offset, 5));
        }
        server.enqueue("/v1" + std::string(transcript.path), reply);
        auto result = drain(client.stream(request(transcript.backend)));
        EXPECT_EQ(result.events, expectedEvents(std::string(transcript.name) + ".events")) << transcript.name;
        EXPECT_FALSE(result.error) << *result.error;
    }
}

TEST_F(SamplerClientTest, SendsThePostWithTokenAndIdentity) {
    server.enqueue(sse(textReply));
    drain(client.stream(request()));
    auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.path, "/v1/chat/completions");
    EXPECT_EQ(recorded.header("Authorization"), "Bearer token-1");
    EXPECT_EQ(recorded.header("Accept"), "text/event-stream");
    EXPECT_EQ(recorded.header("x-zori-agent-id"), "kestrune");
    EXPECT_FALSE(recorded.header("X-VEZ-Token-Auth"));
    EXPECT_EQ(Json::parse(recorded.body).at("model"), "zori-4.6");
}

// What nginx answers plain HTTP sent to its HTTPS port with, and a proxy's browser challenge.
constexpr std::string_view nginxHttpsPortPage =
    "<html>\r\n<head><title>400 The plain HTTP request was sent to HTTPS port</title></head>\r\n<body>\r\n"
    "<center><h1>400 Bad Request</h1></center>\r\n<center>The plain HTTP request was sent to HTTPS "
    "port</center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
constexpr std::string_view challengePage =
    "<!DOCTYPE html><html lang=\"en-US\"><head><title>Just a moment...</title><meta http-equiv=\"refresh\" "
    "content=\"390\"></head><body><noscript>Enable JavaScript and cookies to "
    "continue</noscript></body></html>";

struct StatusCase {
    const char* name;
    std::vector<FakeReply> replies;
    std::optional<std::string> error;
    std::size_t requestCount;
    bool refreshFails = false;
};

TEST_F(SamplerClientTest, AnswersEveryStatus) {
    const std::string contextOverflow =
        R"({"error":{"message":"This model's maximum context length is 200000 tokens.","code":"context_length_exceeded"}})";
    const std::vector<StatusCase> cases{
        {"401 then refreshed 200", {status(401, "expired"), sse(textReply)}, std::nullopt, 2},
        {"401 twice",
         {status(401), status(401)},
         "HTTP 401: Unauthorized \u2014 re-authenticate or set API key in Settings.",
         2},
        {"401 and the refresh fails",
         {status(401)},
         "HTTP 401: Unauthorized \u2014 session expired. Sign in with browser in Settings.",
         1,
         true},
        {"426 with a body",
         {status(426, "minimum version\n0.3.0\n")},
         "HTTP 426: Server rejected client version. Sent x-zori-client-version=0.2.102. minimum version0.3.0",
         1},
        // The user's own server (or a proxy before it): named, with its own words when it gave some.
        {"502 from an own server",
         {status(502, "bad gateway")},
         "HTTP 502: The server at <base> could not answer (bad gateway). Try again in a moment.",
         1},
        {"503 from an own server, in its own words",
         {status(503, R"({"error":{"message":"Loading model","code":503}})")},
         "HTTP 503: The server at <base> could not answer (Loading model). Try again in a moment.",
         1},
        {"504 from an own server, as a page",
         {status(504, "<html><body>Gateway Timeout</body></html>")},
         "HTTP 504: The server at <base>, or a proxy in front of it, is down or busy. Try again in a moment.",
         1},
        {"HTML 500",
         {status(500, "\n\n  <!DOCTYPE html>\n<html><body>oops</body></html>")},
         "HTTP 500: The server at <base> failed and answered with an error page, not with its own words. Try "
         "again.",
         1},
        // A page that names its own fix is said by its title.
        {"nginx 400 page",
         {status(400, std::string(nginxHttpsPortPage))},
         "HTTP 400: The server at <base> answered with a page titled \u201c400 The plain HTTP request was "
         "sent "
         "to HTTPS port\u201d, not with chat completions.",
         1},
        {"challenge page",
         {status(403, std::string(challengePage))},
         "HTTP 403: The server at <base> answered with a page titled \u201cJust a moment...\u201d, not with "
         "chat completions.",
         1},
        {"400 context overflow",
         {status(400, contextOverflow)},
         "HTTP 400: This model's maximum context length is 200000 tokens.",
         1},
    };
    for (const auto& statusCase : cases) {
        FakeHttpServer caseServer;
        auto caseTokens = std::make_shared<FakeTokens>();
        if (statusCase.refreshFails) {
            caseTokens->forcedToken.reset();
        }
        SamplerClient caseClient(caseTokens);
        for (const auto& reply : statusCase.replies) {
            caseServer.enqueue(reply);
        }
        auto caseRequest = request();
        caseRequest.baseURL = caseServer.baseUrl();
        auto result = drain(caseClient.stream(caseRequest));
        const auto expected =
            statusCase.error ? std::optional(replacingAll(*statusCase.error, "<base>", caseServer.baseUrl()))
                             : std::nullopt;
        EXPECT_EQ(result.error, expected) << statusCase.name;
        auto requests = caseServer.requests();
        EXPECT_EQ(requests.size(), statusCase.requestCount) << statusCase.name;
        if (!statusCase.error) {
            EXPECT_EQ(result.events, (std::vector<std::string>{"textDelta(ok)", "finished(stop)"}));
        }
        if (requests.size() == 2) {
            EXPECT_EQ(caseTokens->calls(), (std::vector<bool>{false, true})) << statusCase.name;
            EXPECT_EQ(requests[1].header("Authorization"), "Bearer token-2");
            EXPECT_NE(requests[0].header("x-zori-req-id"), requests[1].header("x-zori-req-id"));
            EXPECT_EQ(requests[0].body, requests[1].body);
        }
    }
}

TEST_F(SamplerClientTest, TokenFailuresSendNothing) {
    tokens->refreshFailure = "refresh token revoked";
    EXPECT_EQ(drain(client.stream(request())).error,
              "HTTP 401: Session expired \u2014 sign in again. (refresh token revoked)");
    tokens->refreshFailure.reset();
    tokens->token.reset();
    auto vendors = request();
    vendors.baseURL = std::string(defaultChatProxyBaseURL) + "/";
    const auto missing = drain(client.stream(vendors)).error;
    EXPECT_EQ(missing, std::string(SamplerClient::missingKeyMessage));
    EXPECT_NE(missing->find("Settings \u2192 Account"), std::string::npos) << "says where the key is set";
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SamplerClientTest, AnOwnServerWithoutAKeyIsAskedWithoutAuthorization) {
    tokens->token.reset();
    server.enqueue(sse(textReply));
    auto result = drain(client.stream(request()));
    EXPECT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.events, (std::vector<std::string>{"textDelta(ok)", "finished(stop)"}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].header("Authorization"));

    // It turns out to want one: the message gives the server's words and says where the key goes, and no
    // refresh is tried.
    server.enqueue(status(401, "{\"error\":{\"message\":\"Missing bearer token\"}}"));
    EXPECT_EQ(drain(client.stream(request())).error,
              "HTTP 401: The server at " + server.baseUrl() +
                  "/v1 asks for an API key (Missing bearer token). Enter it in Settings \u2192 Account "
                  "\u2192 Enter API key\u2026 (or "
                  "set VEZ_API_KEY).");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(tokens->calls(), (std::vector<bool>{false, false}));
}

// A server behind basic authorisation, its base typed with the user's name and password: they go as the
// Basic authorisation, the key set or not, and no text names the server with them.
TEST_F(SamplerClientTest, UserInformationInTheBaseAuthenticatesAndIsNeverShown) {
    const std::string withUser = replacingAll(server.baseUrl(), "http://", "http://alice:S3cretPw@") + "/v1";
    auto behindAuth = request();
    behindAuth.baseURL = withUser;
    server.enqueue(sse(textReply));
    EXPECT_FALSE(drain(client.stream(behindAuth)).error);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic YWxpY2U6UzNjcmV0UHc=");

    const std::string shown = server.baseUrl() + "/v1";
    server.enqueue(status(401, R"({"error":{"message":"bad credentials"}})"));
    EXPECT_EQ(
        drain(client.stream(behindAuth)).error,
        "HTTP 401: The server at " + shown +
            " refused the user name and password in its URL (bad credentials). Check them in the API base "
            "URL in Settings \u2192 Models.");
    server.enqueue(status(500, "<html><body>oops</body></html>"));
    EXPECT_EQ(drain(client.stream(behindAuth)).error,
              "HTTP 500: The server at " + shown +
                  " failed and answered with an error page, not with its own words. Try again.");
    // Nothing refreshed or resent: the key has nothing to do with it.
    EXPECT_EQ(server.requests().size(), 3u);

    FakeHttpServer listing;
    SamplerClient refusing(std::make_shared<DestinationCredentials>(tokens, nullptr), makeCurlHttpClient(),
                           [](const std::string&) {
                               return std::optional<std::vector<std::string>>(
                                   std::vector<std::string>{"alpha"});
                           });
    auto unlisted = request();
    unlisted.baseURL = replacingAll(listing.baseUrl(), "http://", "http://alice:S3cretPw@");
    const std::optional<std::string> refused = drain(refusing.stream(unlisted)).error;
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("The model server at " + listing.baseUrl() + " does not list"), std::string::npos)
        << *refused;
}

// An Azure-style base: a deployment's path with the API version as its query, kept on every request,
// the one with /v1 added too.
TEST_F(SamplerClientTest, ABaseWithAQueryKeepsItOnEveryRequest) {
    auto deployment = request();
    deployment.baseURL = server.baseUrl() + "/openai/deployments/dep1?api-version=2024-10-21";
    server.enqueue("/openai/deployments/dep1/chat/completions", status(404, "Resource not found"));
    server.enqueue("/openai/deployments/dep1/v1/chat/completions", sse(textReply));
    server.enqueue("/openai/deployments/dep1/v1/chat/completions", sse(textReply));
    for (int turn = 0; turn < 2; ++turn) {
        auto result = drain(client.stream(deployment));
        EXPECT_FALSE(result.error) << *result.error;
    }
    std::vector<std::string> asked;
    for (const auto& recorded : server.requests()) {
        asked.push_back(recorded.path + "?" + recorded.query);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{
                         "/openai/deployments/dep1/chat/completions?api-version=2024-10-21",
                         "/openai/deployments/dep1/v1/chat/completions?api-version=2024-10-21",
                         "/openai/deployments/dep1/v1/chat/completions?api-version=2024-10-21"}));
    EXPECT_EQ(client.answeringBase(deployment.baseURL),
              server.baseUrl() + "/openai/deployments/dep1/v1?api-version=2024-10-21");
}

// LM Studio answers a path it does not serve with a success and an error text where others answer 404.
const std::string unexpectedEndpoint =
    R"j({"error":"Unexpected endpoint or method. (POST /chat/completions)"})j";

TEST_F(SamplerClientTest, ABaseWithoutVersionIsTriedWithV1AfterAnUnexpectedEndpointText) {
    auto bare = request();
    bare.baseURL = server.baseUrl();
    server.enqueue("/chat/completions", status(200, unexpectedEndpoint));
    server.enqueue("/v1/chat/completions", sse(textReply));
    auto result = drain(client.stream(bare));
    EXPECT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.events, (std::vector<std::string>{"textDelta(ok)", "finished(stop)"}));
    EXPECT_EQ(client.answeringBase(bare.baseURL), server.baseUrl() + "/v1");

    FakeHttpServer nowhere;
    nowhere.enqueue(status(200, unexpectedEndpoint));
    nowhere.enqueue(status(200, unexpectedEndpoint));
    auto lost = request();
    lost.baseURL = nowhere.baseUrl() + "/api";
    EXPECT_EQ(drain(client.stream(lost)).error,
              "No chat-completions endpoint at " + nowhere.baseUrl() + "/api/chat/completions or " +
                  nowhere.baseUrl() +
                  "/api/v1/chat/completions. Check the API base URL in Settings \u2192 Models.");
}

TEST_F(SamplerClientTest, ABaseWithoutVersionIsTriedWithV1AfterA404AndKeptOnceItAnswers) {
    auto bare = request();
    bare.baseURL = server.baseUrl() + "/";
    server.enqueue("/chat/completions", status(404, "404 page not found"));
    server.enqueue("/v1/chat/completions", sse(textReply));
    server.enqueue("/v1/chat/completions", sse(textReply));
    EXPECT_FALSE(client.answeringBase(bare.baseURL));
    for (int turn = 0; turn < 2; ++turn) {
        auto result = drain(client.stream(bare));
        EXPECT_FALSE(result.error) << *result.error;
        EXPECT_EQ(result.events, (std::vector<std::string>{"textDelta(ok)", "finished(stop)"}));
    }
    std::vector<std::string> paths;
    for (const auto& recorded : server.requests()) {
        paths.push_back(recorded.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/chat/completions", "/v1/chat/completions",
                                               "/v1/chat/completions"}));
    // Told to whoever asks (the settings), for the base as configured, slashes or none.
    EXPECT_EQ(client.answeringBase(bare.baseURL), server.baseUrl() + "/v1");
    EXPECT_EQ(client.answeringBase(server.baseUrl()), server.baseUrl() + "/v1");

    FakeHttpServer nowhere;
    nowhere.enqueue(status(404, "{\"detail\":\"Not Found\"}"));
    nowhere.enqueue(status(404, "{\"detail\":\"Not Found\"}"));
    auto lost = request();
    lost.baseURL = nowhere.baseUrl() + "/api";
    EXPECT_EQ(drain(client.stream(lost)).error,
              "HTTP 404: No chat-completions endpoint at " + nowhere.baseUrl() + "/api/chat/completions or " +
                  nowhere.baseUrl() +
                  "/api/v1/chat/completions. Check the API base URL in Settings \u2192 Models.");
    EXPECT_FALSE(client.answeringBase(lost.baseURL));

    // A base that names its version is not second-guessed.
    FakeHttpServer versioned;
    versioned.enqueue(status(404, "no such model route"));
    auto withVersion = request();
    withVersion.baseURL = versioned.baseUrl() + "/v1";
    EXPECT_EQ(drain(client.stream(withVersion)).error, "HTTP 404: no such model route");
    EXPECT_EQ(versioned.requests().size(), 1u);
}

TEST_F(SamplerClientTest, AnErrorReplyShowsTheServersOwnMessage) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"error":{"message":"model 'llama9' not found","type":"invalid_request_error"}})",
         "HTTP 400: model 'llama9' not found"},
        {"{\n  \"error\": {\n    \"message\": \"pretty printed\"\n  }\n}\n", "HTTP 400: pretty printed"},
        {R"({"error":"model is required"})", "HTTP 400: model is required"},
        {R"({"detail":"Input should be a valid list"})", "HTTP 400: Input should be a valid list"},
        {R"({"message":"Bad request: tools unsupported"})", "HTTP 400: Bad request: tools unsupported"},
        {R"({"error":{"code":400}})", R"(HTTP 400: {"error":{"code":400}})"},
        {"plain words from a proxy", "HTTP 400: plain words from a proxy"},
        // FastAPI's validation errors.
        {R"({"detail":[{"type":"missing","loc":["body","messages",0,"role"],"msg":"Field required"}]})",
         "HTTP 400: body.messages.0.role: Field required"},
        {R"({"detail":[{"msg":"one"},{"msg":"two"},{"msg":"three"},{"msg":"four"},{"msg":"five"},{"msg":"six"},)"
         R"({"msg":"seven"}]})",
         "HTTP 400: one; two; three; four; five; and 2 more"},
        {R"({"detail":[{"loc":["body"]}]})", R"(HTTP 400: {"detail":[{"loc":["body"]}]})"},
    };
    for (const auto& [body, expected] : cases) {
        server.enqueue(status(400, body));
        EXPECT_EQ(drain(client.stream(request())).error, expected) << body;
    }
}

// A 404 that is the server's own words about the model means the path answered: it is said as an
// unknown model, and a base without its version is not tried again with /v1 for it.
TEST_F(SamplerClientTest, A404ForAnUnknownModelSaysSoWithTheServersMessage) {
    const std::string ollama = R"({"error":{"message":"model \"llama9\" not found, try pulling it first"}})";
    const std::string said =
        "HTTP 404: The model server does not know the model \"zori-4.6\": model \"llama9\" "
        "not found, try pulling it first. Choose or type another in Settings \u2192 Models.";
    struct Case {
        const char* name;
        const char* basePath;
        std::vector<std::pair<std::string, FakeReply>> replies;
        std::vector<std::string> paths;
    };
    const std::vector<Case> cases{
        {"versioned base", "/v1", {{"/v1/chat/completions", status(404, ollama)}}, {"/v1/chat/completions"}},
        {"bare base", "", {{"/chat/completions", status(404, ollama)}}, {"/chat/completions"}},
        {"bare base whose /v1 knows no such model",
         "",
         {{"/chat/completions", status(404, "404 page not found")},
          {"/v1/chat/completions", status(404, ollama)}},
         {"/chat/completions", "/v1/chat/completions"}},
    };
    for (const Case& c : cases) {
        FakeHttpServer modelServer;
        for (const auto& [path, reply] : c.replies) {
            modelServer.enqueue(path, reply);
        }
        auto asked = request();
        asked.baseURL = modelServer.baseUrl() + c.basePath;
        EXPECT_EQ(drain(client.stream(asked)).error, said) << c.name;
        std::vector<std::string> paths;
        for (const auto& recorded : modelServer.requests()) {
            paths.push_back(recorded.path);
        }
        EXPECT_EQ(paths, c.paths) << c.name;
    }
}

// A model that the user's own server did not list is never sent to it: the stream says which models it
// lists. While the server lists none or its list is not known, only the model the user named is sent.
// The vEZ service is asked as before.
TEST_F(SamplerClientTest, AModelTheOwnServerDoesNotListIsNeverSent) {
    std::vector<std::string> askedLists;
    FakeHttpServer unlisted;
    FakeHttpServer empty;
    std::optional<std::string> named;
    SamplerClient guarded(
        std::make_shared<DestinationCredentials>(tokens, nullptr), makeCurlHttpClient(),
        [&](const std::string& base) -> std::optional<std::vector<std::string>> {
            askedLists.push_back(base);
            if (base == server.baseUrl() + "/v1")
                return std::vector<std::string>{"alpha-7b", "beta-13b"};
            if (base == empty.baseUrl() + "/v1")
                return std::vector<std::string>{};
            return std::nullopt;
        },
        [&] { return named; });
    struct Case {
        const char* name;
        std::string model;
        std::optional<std::string> named;
        FakeHttpServer& at;
        std::string said; // empty: sent
    };
    const std::string listedBase = server.baseUrl() + "/v1";
    const std::string unknownBase = unlisted.baseUrl() + "/v1";
    const std::string emptyBase = empty.baseUrl() + "/v1";
    const Case cases[] = {
        {"not listed", "zori-4.6", "zori-4.6", server,
         "The model server at " + listedBase +
             " does not list the model \"zori-4.6\", so nothing was sent. It lists \"alpha-7b\", "
             "\"beta-13b\": "
             "pick one in Settings → Models, or in this session's model menu."},
        {"listed, none chosen", "", std::nullopt, server,
         "No model is chosen for the model server at " + listedBase +
             ", so nothing was sent. It lists \"alpha-7b\", \"beta-13b\": pick one in Settings → Models, or "
             "in this session's model menu."},
        {"listed", "beta-13b", std::nullopt, server, ""},
        {"list not known, the model named", "llama3.2:1b", "llama3.2:1b", unlisted, ""},
        {"list not known, the built-in model", "zori-4.6", std::nullopt, unlisted,
         "The model server at " + unknownBase +
             " has not listed its models and no model is named in Settings → Models, so nothing was sent. "
             "Type the model's id there, or pick one once the server lists them."},
        {"list not known, another model named", "zori-4.6", "llama3.2:1b", unlisted,
         "The model server at " + unknownBase +
             " has not listed its models and \"zori-4.6\" is not the model named in Settings → Models, so "
             "nothing was sent. Type the model's id there, or pick one once the server lists them."},
        {"list not known, none chosen", "", std::nullopt, unlisted,
         "The model server at " + unknownBase +
             " has not listed its models and no model is named in Settings → Models, so nothing was sent. "
             "Type the model's id there, or pick one once the server lists them."},
        {"lists nothing, the model named", "llama3.2:1b", "llama3.2:1b", empty, ""},
        {"lists nothing, none named", "zori-4.6", std::nullopt, empty,
         "The model server at " + emptyBase +
             " lists no models and no model is named in Settings → Models, so nothing was sent. Load or "
             "pull a model on the server, or type its id there."},
    };
    for (const Case& c : cases) {
        named = c.named;
        auto asked = request();
        asked.model = c.model;
        asked.baseURL = c.at.baseUrl() + "/v1/";
        const std::size_t before = c.at.requests().size();
        if (c.said.empty()) {
            c.at.enqueue(sse(textReply));
        }
        const auto result = drain(guarded.stream(asked));
        EXPECT_EQ(c.at.requests().size(), before + (c.said.empty() ? 1 : 0)) << c.name;
        EXPECT_EQ(result.error.value_or(""), c.said) << c.name;
    }
    // The vEZ service's own base is never asked about: its list is the catalogue's, not the user's server's.
    auto vendor = request();
    vendor.baseURL = std::string(defaultChatProxyBaseURL);
    tokens->token.reset();
    drain(guarded.stream(vendor));
    EXPECT_EQ(std::ranges::count(askedLists, std::string(defaultChatProxyBaseURL)), 0);
}

// A browser sign-in's token goes to a server of one's own only once the user agreed for its host;
// an API key goes wherever the base names.
TEST(SamplerClientSignIn, ABrowserSignInGoesToAnOwnServerOnlyWithTheUsersAgreement) {
    struct Case {
        const char* name;
        bool browserSession;
        std::optional<bool> agreed; // none: not asked yet
        std::optional<std::string> authorization;
    };
    const Case cases[] = {
        {"sign-in, not asked", true, std::nullopt, std::nullopt},
        {"sign-in, refused", true, false, std::nullopt},
        {"sign-in, agreed", true, true, "Bearer token-1"},
        {"API key, not asked", false, std::nullopt, "Bearer token-1"},
    };
    for (const Case& c : cases) {
        FakeHttpServer server;
        server.enqueue(sse(textReply));
        auto tokens = std::make_shared<FakeTokens>();
        tokens->browserSession = c.browserSession;
        auto defaults = std::make_shared<MemoryDefaults>();
        auto destinations = std::make_shared<SignInDestinations>(defaults);
        if (c.agreed) {
            destinations->answer(server.baseUrl() + "/v1", *c.agreed);
        }
        SamplerClient client(tokens, makeCurlHttpClient(), destinations);
        SampleRequest request;
        request.model = "llama3.2:1b";
        ConversationMessage user;
        user.role = MessageRole::user;
        user.content = "Hi";
        request.messages = {user};
        request.baseURL = server.baseUrl() + "/v1";
        request.sessionId = request.conversationId = "s1";
        auto result = drain(client.stream(request));
        EXPECT_FALSE(result.error) << c.name << ": " << *result.error;
        ASSERT_EQ(server.requests().size(), 1u) << c.name;
        EXPECT_EQ(server.requests()[0].header("Authorization"), c.authorization) << c.name;
    }
}

// A base that is no URL sends nothing and says why, and what to type instead.
TEST_F(SamplerClientTest, AnInvalidBaseSendsNothingAndSaysWhatToType) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"::not a url::", "A URL has no spaces: \u201c::not a url::\u201d cannot be used."},
        {"localhost:11434/v1", "\u201clocalhost:11434/v1\u201d needs http:// or https:// in front, for "
                               "example http://localhost:11434/v1."},
        {"ftp://models.example/v1", "Only http:// and https:// servers can be used, not ftp://."},
    };
    for (const auto& [base, said] : cases) {
        auto bad = request();
        bad.baseURL = base;
        EXPECT_EQ(drain(client.stream(bad)).error, said + " Set it in Settings \u2192 Models.") << base;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SamplerClientTest, AReplyCutShortIsAnErrorAfterWhatArrived) {
    server.enqueue(sse("data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n\n"));
    auto result = drain(client.stream(request()));
    EXPECT_EQ(result.events, std::vector<std::string>{"textDelta(par)"});
    EXPECT_EQ(result.error, std::string(SampleReplyParser::truncatedReplyMessage));
}

TEST_F(SamplerClientTest, AnEndlessLineEndsWithAnErrorInsteadOfGrowing) {
    auto reply = sse({});
    const std::string megabyte(1024 * 1024, 'x');
    reply.chunks.push_back("data: ");
    for (int i = 0; i < 9; ++i) {
        reply.chunks.push_back(megabyte);
    }
    server.enqueue(reply);
    EXPECT_EQ(drain(client.stream(request())).error, std::string(SamplerClient::lineTooLongMessage));

    auto errorBody = status(400);
    errorBody.chunks = reply.chunks;
    errorBody.chunks.erase(errorBody.chunks.begin());
    server.enqueue(errorBody);
    EXPECT_EQ(drain(client.stream(request())).error, std::string(SamplerClient::lineTooLongMessage));
}

TEST_F(SamplerClientTest, CancellingAfterTheFirstDeltaDropsTheConnection) {
    auto reply = sse({});
    reply.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n"};
    reply.chunkDelay = 20ms;
    reply.keepOpenWith = ": ping\n\n";
    server.enqueue(reply);
    {
        auto stream = client.stream(request());
        auto first = stream.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(describe(*first), "textDelta(first)");
    }
    EXPECT_TRUE(server.waitForDisconnect(200ms));
}

// A port on 127.0.0.1 that refuses connections: bound, never listening, held for the test's length.
class RefusingPort {
  public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(fd_); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// What a consumer catches, most specific type first.
struct CaughtError {
    std::string type;
    std::optional<SamplerError::Kind> kind;
    int code = 0;
    std::string text;
    std::vector<std::string> eventsBefore;
};

CaughtError readToTheError(SampleStream& stream, const std::function<void()>& afterFirstEvent = {}) {
    CaughtError caught;
    try {
        while (auto event = stream.next()) {
            caught.eventsBefore.push_back(describe(*event));
            if (afterFirstEvent && caught.eventsBefore.size() == 1) {
                afterFirstEvent();
            }
        }
        caught.type = "none";
    } catch (const SamplingCancelled& error) {
        caught = {"SamplingCancelled", error.kind(), error.code(), error.what(), caught.eventsBefore};
    } catch (const SamplerError& error) {
        caught = {"SamplerError", error.kind(), error.code(), error.what(), caught.eventsBefore};
    } catch (const HttpError& error) {
        caught = {error.kind == HttpError::Kind::network ? "HttpError(network)" : "HttpError(other)",
                  std::nullopt, 0, error.what(), caught.eventsBefore};
    } catch (const std::exception& error) {
        caught = {"other", std::nullopt, 0, error.what(), caught.eventsBefore};
    }
    return caught;
}

struct TypedErrorCase {
    const char* name;
    std::vector<FakeReply> replies;
    std::string type;
    std::optional<SamplerError::Kind> kind;
    int code;
    // The whole text ("<server>" stands for the host and port the request went to).
    std::string text;
    std::vector<std::string> eventsBefore = {};
    bool unreachable = false;
    // The client goes away after the first event.
    bool clientGoesAway = false;
};

TEST_F(SamplerClientTest, EveryFailureReachesTheConsumerAsItsOwnType) {
    using Kind = SamplerError::Kind;
    const std::string contextOverflow =
        R"({"error":{"message":"This model's maximum context length is 200000 tokens.","code":"context_length_exceeded"}})";
    auto endless = sse({});
    endless.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n\n"};
    endless.chunkDelay = 20ms;
    endless.keepOpenWith = ": ping\n\n";
    const std::vector<TypedErrorCase> cases{
        {"401 after the refresh",
         {status(401), status(401)},
         "SamplerError",
         Kind::http,
         401,
         "HTTP 401: Unauthorized \u2014 re-authenticate or set API key in Settings."},
        {"426",
         {status(426, "minimum version 0.3.0")},
         "SamplerError",
         Kind::http,
         426,
         "HTTP 426: Server rejected client version. Sent x-zori-client-version=0.2.102. minimum version "
         "0.3.0"},
        {"429",
         {status(429, "Too many requests")},
         "SamplerError",
         Kind::http,
         429,
         "HTTP 429: Too many requests. Try again in a moment."},
        {"429 with the server's words and when to try again",
         {FakeReply::withBody(429, R"({"error":{"message":"Rate limit reached"}})",
                              {{"Content-Type", "application/json"}, {"Retry-After", "30"}})},
         "SamplerError",
         Kind::http,
         429,
         "HTTP 429: Rate limit reached. Try again in 30 seconds."},
        {"a redirect names where it points",
         {FakeReply::withBody(307, "", {{"Location", "https://example.invalid/v1/chat/completions"}})},
         "SamplerError",
         Kind::http,
         307,
         "HTTP 307: The server at http://<server> sends requests on to "
         "https://example.invalid/v1/chat/completions: enter https://example.invalid/v1 as the API base URL "
         "in "
         "Settings → Models."},
        {"a redirect to a path alone names the base on the same server",
         {FakeReply::withBody(308, "", {{"Location", "/api/v1/chat/completions/"}})},
         "SamplerError",
         Kind::http,
         308,
         "HTTP 308: The server at http://<server> sends requests on to /api/v1/chat/completions/: enter "
         "http://<server>/api/v1 as the API base URL in Settings → Models."},
        {"a redirect elsewhere than chat completions",
         {FakeReply::withBody(302, "<html><body>Moved</body></html>",
                              {{"Location", "https://sso.example/login?next=/v1"}})},
         "SamplerError",
         Kind::http,
         302,
         "HTTP 302: The server at http://<server> sends requests on to https://sso.example/login?next=/v1, "
         "not to "
         "chat completions: check the API base URL in Settings → Models."},
        {"context overflow",
         {status(400, contextOverflow)},
         "SamplerError",
         Kind::http,
         400,
         "HTTP 400: This model's maximum context length is 200000 tokens."},
        {"the server's error inside the stream",
         {sse("data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n\n"
              "data: {\"error\":{\"message\":\"Rate limit reached for requests\"}}\n\n")},
         "SamplerError",
         Kind::replyError,
         0,
         "Rate limit reached for requests",
         {"textDelta(par)"}},
        {"a reply cut short",
         {sse("data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n\n")},
         "SamplerError",
         Kind::brokenReply,
         0,
         std::string(SampleReplyParser::truncatedReplyMessage),
         {"textDelta(par)"}},
        {"cancellation",
         {endless},
         "SamplingCancelled",
         Kind::cancelled,
         0,
         "Cancelled",
         {"textDelta(first)"},
         false,
         true},
        {"network failure",
         {},
         "HttpError(network)",
         std::nullopt,
         0,
         "Could not connect to <server>: no server answers there. Is it running?",
         {},
         true},
    };
    for (const auto& errorCase : cases) {
        SCOPED_TRACE(errorCase.name);
        FakeHttpServer caseServer;
        RefusingPort refusing;
        auto caseClient = std::make_unique<SamplerClient>(std::make_shared<FakeTokens>());
        for (const auto& reply : errorCase.replies) {
            caseServer.enqueue(reply);
        }
        auto caseRequest = request();
        caseRequest.baseURL = errorCase.unreachable ? refusing.baseUrl() : caseServer.baseUrl();
        auto stream = caseClient->stream(caseRequest);
        auto caught = readToTheError(stream, [&] {
            if (errorCase.clientGoesAway) {
                caseClient.reset();
            }
        });
        EXPECT_EQ(caught.type, errorCase.type);
        EXPECT_EQ(caught.kind, errorCase.kind);
        EXPECT_EQ(caught.code, errorCase.code);
        EXPECT_EQ(caught.eventsBefore, errorCase.eventsBefore);
        EXPECT_EQ(caught.text, replacingAll(errorCase.text, "<server>", caseRequest.baseURL.substr(7)));
    }
}

// A server that reads one request whole, promises a longer body than it writes, and hangs up.
class HangingUpServer {
  public:
    explicit HangingUpServer(std::string partialReply) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, reply = std::move(partialReply)] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            std::string request;
            char buffer[4096];
            while (!wholeRequest(request)) {
                const auto got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                request.append(buffer, std::size_t(got));
            }
            (void)!::write(client, reply.data(), reply.size());
            ::close(client);
        });
    }
    ~HangingUpServer() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    HangingUpServer(const HangingUpServer&) = delete;
    HangingUpServer& operator=(const HangingUpServer&) = delete;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    static bool wholeRequest(const std::string& request) {
        const auto headersEnd = request.find("\r\n\r\n");
        if (headersEnd == std::string::npos) {
            return false;
        }
        const auto field = lowercased(request.substr(0, headersEnd)).find("content-length:");
        const std::size_t length =
            field == std::string::npos ? 0 : std::stoul(request.substr(field + 15, headersEnd - field - 15));
        return request.size() >= headersEnd + 4 + length;
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(SamplerClientTest, AConnectionClosedMidAnswerIsSaidInPlainWords) {
    const std::string firstEvent = "data: {\"choices\":[{\"delta\":{\"content\":\"par\"}}]}\n\n";
    HangingUpServer hangingUp(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 4000\r\n\r\n" + firstEvent);
    auto cut = request();
    cut.baseURL = hangingUp.baseUrl() + "/v1";
    auto stream = client.stream(cut);
    auto caught = readToTheError(stream);
    EXPECT_EQ(caught.eventsBefore, std::vector<std::string>{"textDelta(par)"});
    EXPECT_EQ(caught.type, "HttpError(network)");
    EXPECT_EQ(caught.text, "The server closed the connection before the answer ended.");
}

TEST(SamplerReply, TheVendorsGatewayErrorsKeepTheirOwnWordsAndLeaveTheBodyUnread) {
    for (int code : {502, 503, 504}) {
        auto [stream, events] = makeStream<SampleEvent>();
        SamplerReply reply(*events, {});
        reply.onResponse(code);
        EXPECT_FALSE(reply.onData(R"({"error":{"message":"upstream words"}})"));
        try {
            reply.finish();
            FAIL() << code << " must fail";
        } catch (const SamplerError& error) {
            EXPECT_EQ(error.code(), code);
            EXPECT_EQ(std::string(error.what()), "HTTP " + std::to_string(code) +
                                                     ": vEZ gateway unavailable (" + std::to_string(code) +
                                                     "). Try again in a moment.");
        }
    }
}

struct WholeReplyCase {
    const char* name;
    FakeReply reply;
    std::vector<std::string> events;
    std::optional<std::string> error;
};

// What a success status carries is read by its first bytes, whatever its content type says.
TEST_F(SamplerClientTest, ReadsAWholeReplyOrTheServersErrorUnderASuccessStatus) {
    const std::vector<HttpHeader> json{{"Content-Type", "application/json"}};
    const std::string wholeReply =
        R"({"id":"c","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant",)"
        R"("content":"ok"},"finish_reason":"stop"}]})";
    const std::string truncated(SampleReplyParser::truncatedReplyMessage);
    const std::vector<WholeReplyCase> cases{
        {"a whole reply",
         FakeReply::withBody(200, wholeReply, json),
         {"textDelta(ok)", "finished(stop)"},
         {}},
        {"a whole reply after a byte-order mark and blank lines, in pieces",
         FakeReply::streamed({"\xEF", "\xBB\xBF\r\n", "\n  ", wholeReply.substr(0, 9), wholeReply.substr(9)},
                             json),
         {"textDelta(ok)", "finished(stop)"},
         {}},
        {"events labelled as JSON",
         FakeReply::withBody(200, textReply, json),
         {"textDelta(ok)", "finished(stop)"},
         {}},
        {"an error object",
         FakeReply::withBody(200, R"({"error":{"message":"Model not loaded"}})", json),
         {},
         "Model not loaded"},
        {"an error text",
         FakeReply::withBody(200, R"({"error":"Model not loaded"})", json),
         {},
         "Model not loaded"},
        {"an error text among events",
         sse("data: {\"error\":\"Model not loaded\"}\n\n"),
         {},
         "Model not loaded"},
        {"a web page",
         FakeReply::withBody(200, "<!doctype html>\n<html><body>Sign in</body></html>",
                             {{"Content-Type", "text/html"}}),
         {},
         "The server at " + server.baseUrl() +
             "/v1 answered with a web page, not chat completions. Check the API base URL in Settings \u2192 "
             "Models: it is the address the server's chat completions are under, often ending in /v1."},
        {"JSON that is no reply", FakeReply::withBody(200, R"({"status":"ok"})", json), {}, truncated},
        {"white space only", FakeReply::withBody(200, "\n\n  \n", json), {}, truncated},
    };
    for (const auto& replyCase : cases) {
        server.enqueue(replyCase.reply);
        auto result = drain(client.stream(request()));
        EXPECT_EQ(result.events, replyCase.events) << replyCase.name;
        EXPECT_EQ(result.error, replyCase.error) << replyCase.name;
    }
}

// Each failure said as a person would say it, naming what failed: when to try again in words, the
// server's message wherever it put it, the status in words when that is all there is, and never an
// error without words.
TEST_F(SamplerClientTest, FailuresAreSaidInWordsThatBlameWhatFailed) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string said;
    };
    const auto retryingAfter = [](int code, std::string body, std::string after) {
        FakeReply reply = FakeReply::withBody(code, std::move(body));
        reply.headers.push_back({"Retry-After", std::move(after)});
        return reply;
    };
    const std::vector<Case> cases{
        {"503 with Retry-After", retryingAfter(503, R"({"error":{"message":"Loading model"}})", "30"),
         "HTTP 503: The server at <base> could not answer (Loading model). Try again in 30 seconds."},
        {"503 page with Retry-After",
         retryingAfter(503, "<html><body>Service Unavailable</body></html>", "120"),
         "HTTP 503: The server at <base>, or a proxy in front of it, is down or busy. Try again in 2 "
         "minutes."},
        {"429 after a fraction of a second", retryingAfter(429, "slow down", "1.5"),
         "HTTP 429: slow down. Try again in 2 seconds."},
        {"429 after a day", retryingAfter(429, "", "86400"),
         "HTTP 429: Too many requests. Try again in 24 hours."},
        {"429 after three days", retryingAfter(429, "", "259200"),
         "HTTP 429: Too many requests. Try again in 3 days."},
        {"429 after one second", retryingAfter(429, "", "1"),
         "HTTP 429: Too many requests. Try again in 1 second."},
        {"429 after an HTTP date", retryingAfter(429, "", "Wed, 21 Oct 2026 07:28:00 GMT"),
         "HTTP 429: Too many requests. Try again after Wed, 21 Oct 2026 07:28:00 GMT."},
        {"429 after nonsense", retryingAfter(429, "", "soon-ish"),
         "HTTP 429: Too many requests. Try again in a moment."},
        {"koboldcpp's detail object",
         FakeReply::withBody(422, R"({"detail":{"msg":"Prompt is too long","type":"bad_input"}})"),
         "HTTP 422: Prompt is too long"},
        {"500 with an empty body", FakeReply::withBody(500, ""),
         "HTTP 500: The server at <base> answered Internal Server Error and said nothing more. Try again."},
        {"400 with white space only", FakeReply::withBody(400, "\n \n"),
         "HTTP 400: The server at <base> answered Bad Request and said nothing more."},
        {"an error object with an empty message", sse("data: {\"error\":{\"message\":\"\"}}\n\n"),
         "The model server reported an error and did not say what it was."},
        {"an error object with an empty message and a code",
         sse("data: {\"error\":{\"message\":\" \",\"code\":500,\"type\":\"server_error\"}}\n\n"),
         R"(The model server reported an error without a message: {"code":500,"type":"server_error"})"},
    };
    for (const Case& c : cases) {
        FakeHttpServer caseServer;
        caseServer.enqueue(c.reply);
        auto caseRequest = request();
        caseRequest.baseURL = caseServer.baseUrl() + "/v1";
        EXPECT_EQ(drain(client.stream(caseRequest)).error,
                  replacingAll(c.said, "<base>", caseRequest.baseURL))
            << c.name;
    }
}

// Only in this test's process: every request goes through the proxy these variables name.
class ThroughAProxy {
  public:
    explicit ThroughAProxy(const std::string& proxy)
        : http_("http_proxy", proxy), https_("https_proxy", proxy), all_("all_proxy", std::nullopt),
          none_("no_proxy", std::nullopt), noneUpper_("NO_PROXY", std::nullopt) {}

  private:
    testkit::ScopedEnv http_, https_, all_, none_, noneUpper_;
};

// A proxy that wants credentials, or one that is down, is named as what failed: the chat request, the
// model list, and a first run's refusal for want of a list all say so rather than blame the server.
TEST_F(SamplerClientTest, AProxyThatRefusesOrIsDownIsNamed) {
    FakeHttpServer proxy;
    // The chat request, then the list.
    for (int asked = 0; asked < 2; ++asked) {
        proxy.enqueue(FakeReply::withBody(407, "<html><body>Proxy Authentication Required</body></html>",
                                          {{"Proxy-Authenticate", "Basic realm=\"corp\""}}));
    }
    RefusingPort downProxy;
    const std::string proxyPlace = proxy.baseUrl().substr(7);
    const std::string downPlace = downProxy.baseUrl().substr(7);
    const std::string wantsCredentials =
        "The proxy at " + proxyPlace +
        " asks for a user name and password (HTTP 407). Add them to the proxy's address in the environment "
        "(http_proxy, https_proxy): http://user:password@" +
        proxyPlace + ".";
    const std::string isDown = "Could not connect to the proxy at " + downPlace +
                               " (set in the environment: http_proxy, https_proxy): nothing answers at its "
                               "address. Is it running?";
    struct Case {
        const char* name;
        std::string proxy;
        std::string said;
        std::string listFailure;
    };
    const std::vector<Case> cases{
        {"407", proxy.baseUrl(), wantsCredentials,
         "the proxy at " + proxyPlace + " asks for a user name and password (HTTP 407)"},
        {"down", downProxy.baseUrl(), isDown,
         "could not connect to the proxy at " + downPlace +
             " (set in the environment: http_proxy, https_proxy): nothing answers at its address"},
    };
    for (const Case& c : cases) {
        ThroughAProxy through(c.proxy);
        EXPECT_EQ(drain(client.stream(request())).error, c.said) << c.name;

        testkit::TempHome home;
        ModelCatalog catalog;
        std::string listFailure;
        FakeTokens account;
        catalog.fetchChoices(account, *makeCurlHttpClient(), server.baseUrl() + "/v1", {},
                             {.failed = [&](const std::string& why, bool) { listFailure = why; }});
        EXPECT_EQ(listFailure, c.listFailure) << c.name;
        SamplerClient firstRun(
            std::make_shared<DestinationCredentials>(tokens, nullptr), makeCurlHttpClient(),
            [&](const std::string& base) { return catalog.listedAt(base); }, [] { return std::nullopt; },
            [&](const std::string& base) { return catalog.listFailureAt(base); });
        auto unnamed = request();
        unnamed.model.clear();
        EXPECT_EQ(drain(firstRun.stream(unnamed)).error,
                  "Nothing was sent to the model server at " + server.baseUrl() +
                      "/v1: asking it for its models failed. " + c.said)
            << c.name;
    }
    EXPECT_TRUE(server.requests().empty());
}

// A first run whose list the server refused says the refusal (the key, the page it sent, a base that is no
// URL), not that the model's id is to be typed: that would only draw the same refusal.
TEST_F(SamplerClientTest, AFirstRunWhoseListWasRefusedSaysTheRefusal) {
    struct Case {
        const char* name;
        std::optional<FakeReply> listReply;
        std::optional<std::string> key;
        bool schemeless = false;
        // The list's failure after "did not list its models: ", and the first run's refusal after
        // "asking it for its models failed. " (or the whole refusal, for a base that is no URL).
        std::string listFailure;
        std::string said;
    };
    const std::string refusedPage = "400 The plain HTTP request was sent to HTTPS port";
    const std::vector<Case> cases{
        {"401 to the key", status(401, R"({"error":"invalid api key"})"), "token-1", false,
         "it refused the API key (HTTP 401)",
         "It refused the API key (HTTP 401). Check the key in Settings \u2192 Account \u2192 Enter API "
         "key\u2026"},
        {"401 without a key", status(401), std::nullopt, false, "it asks for an API key (HTTP 401)",
         "It asks for an API key (HTTP 401). Enter it in Settings \u2192 Account \u2192 Enter API key\u2026 "
         "(or set "
         "VEZ_API_KEY)."},
        {"nginx 400 page", status(400, std::string(nginxHttpsPortPage)), "token-1", false,
         "it answered HTTP 400 with a page titled \u201c" + refusedPage + "\u201d, not a model list",
         "It answered HTTP 400 with a page titled \u201c" + refusedPage + "\u201d, not a model list."},
        {"challenge page", status(403, std::string(challengePage)), "token-1", false,
         "it answered HTTP 403 with a page titled \u201cJust a moment...\u201d, not a model list",
         "It answered HTTP 403 with a page titled \u201cJust a moment...\u201d, not a model list."},
        {"no http://", std::nullopt, "token-1", true, "", ""},
    };
    for (const Case& c : cases) {
        testkit::TempHome home;
        FakeHttpServer listing;
        if (c.listReply)
            listing.enqueue("/v1/models", *c.listReply);
        const std::string place = listing.baseUrl().substr(7) + "/v1";
        const std::string base = c.schemeless ? place : listing.baseUrl() + "/v1";
        const std::string baseProblem = "\u201c" + place +
                                        "\u201d needs http:// or https:// in front, for example "
                                        "http://" +
                                        place + ".";
        auto account = std::make_shared<FakeTokens>();
        account->token = c.key;
        ModelCatalog catalog;
        std::string listFailure;
        catalog.fetchChoices(*account, *makeCurlHttpClient(), base, {},
                             {.failed = [&](const std::string& why, bool) { listFailure = why; }});
        EXPECT_EQ(listFailure, c.schemeless ? baseProblem.substr(0, baseProblem.size() - 1) : c.listFailure)
            << c.name;
        SamplerClient firstRun(
            std::make_shared<DestinationCredentials>(account, nullptr), makeCurlHttpClient(),
            [&](const std::string& asked) { return catalog.listedAt(asked); }, [] { return std::nullopt; },
            [&](const std::string& asked) { return catalog.listFailureAt(asked); });
        auto unnamed = request();
        unnamed.model.clear();
        unnamed.baseURL = base;
        EXPECT_EQ(drain(firstRun.stream(unnamed)).error,
                  c.schemeless ? baseProblem + " Set it in Settings \u2192 Models."
                               : "Nothing was sent to the model server at " + listing.baseUrl() +
                                     "/v1: asking it for its models failed. " + c.said)
            << c.name;
        // Only the list was asked for; no chat request went out.
        EXPECT_EQ(listing.requests().size(), c.listReply ? 1u : 0u) << c.name;
    }
}

// A first run against a server that is simply down says so, not that the model's id is to be typed.
TEST_F(SamplerClientTest, AFirstRunAgainstAServerThatIsDownSaysItIsDown) {
    testkit::TempHome home;
    RefusingPort down;
    ModelCatalog catalog;
    FakeTokens account;
    catalog.fetchChoices(account, *makeCurlHttpClient(), down.baseUrl() + "/v1");
    SamplerClient firstRun(
        std::make_shared<DestinationCredentials>(tokens, nullptr), makeCurlHttpClient(),
        [&](const std::string& base) { return catalog.listedAt(base); }, [] { return std::nullopt; },
        [&](const std::string& base) { return catalog.listFailureAt(base); });
    auto unnamed = request();
    unnamed.model.clear();
    unnamed.baseURL = down.baseUrl() + "/v1";
    EXPECT_EQ(drain(firstRun.stream(unnamed)).error,
              "Nothing was sent to the model server at " + down.baseUrl() +
                  "/v1: asking it for its models failed. Could not connect to " + down.baseUrl().substr(7) +
                  ": no server answers there. Is it running?");
}

TEST(SamplerReply, A426BodyKeepsItsWholeFirstLineButTheDescriptionShowsFourHundred) {
    auto [stream, events] = makeStream<SampleEvent>();
    SamplerReply reply(*events, {});
    reply.onResponse(426);
    const std::string line(10000, 'v');
    reply.onData(line + "\nsecond line never read\n");
    try {
        reply.finish();
        FAIL() << "426 must fail";
    } catch (const SamplerError& error) {
        EXPECT_EQ(error.code(), 426);
        const std::string prefix = "Server rejected client version. Sent x-zori-client-version=0.2.102. ";
        EXPECT_EQ(error.body(), prefix + line);
        EXPECT_EQ(std::string(error.what()), "HTTP 426: " + (prefix + line).substr(0, 400));
    }
}

} // namespace
} // namespace kestrune
