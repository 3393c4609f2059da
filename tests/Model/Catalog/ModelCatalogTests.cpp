#include "Model/Catalog/ModelCatalog.hpp"
#include "Model/Configuration/ZoriConfig.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Support/Http.hpp"
#include "Support/Json.hpp"
#include "Support/Text.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace kestrune;
using kestrune::testkit::FakeHttpServer;
using kestrune::testkit::FakeReply;
using kestrune::testkit::TempHome;

namespace {

struct RankCase {
    const char* id;
    ModelCatalog::Rank rank;
};

class ModelRank : public ::testing::TestWithParam<RankCase> {};

TEST_P(ModelRank, ReadsVersionAndStabilityFromTheId) {
    const RankCase& c = GetParam();
    EXPECT_EQ(ModelCatalog::rank(c.id), c.rank) << c.id;
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ModelRank,
    ::testing::Values(RankCase{"zori-4.6", {4, 6, 0, 2}}, RankCase{"zori-4", {4, 0, 0, 2}},
                      RankCase{"zori-3-mini", {3, 0, 0, 0}}, RankCase{"zori-code-fast-1", {0, 0, 0, 0}},
                      RankCase{"zori-4o", {4, 0, 0, 2}}, RankCase{"ZORI_5_1_2-preview", {5, 1, 2, 1}},
                      RankCase{"zori-4-20250709", {4, 0, 0, 2}}, RankCase{"zori-4.1.3.9", {4, 1, 3, 2}},
                      RankCase{"zori-4.5-beta", {4, 5, 0, 1}}, RankCase{"7+8", {78, 0, 0, 2}},
                      RankCase{"other-7", {0, 0, 0, 2}},
                      RankCase{"zori-99999999999999999999.2", {2, 0, 0, 2}}));

struct TitleCase {
    const char* id;
    const char* title;
};

class ModelDisplayName : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ModelDisplayName, NamesEachId) {
    EXPECT_EQ(ModelCatalog::displayName(GetParam().id), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, ModelDisplayName,
    ::testing::Values(TitleCase{"zori-4.6", "Zori 4.6"}, TitleCase{"ZORI-4-6", "Zori 4.6"},
                      TitleCase{"zori-4-5", "Zori 4.5"}, TitleCase{"zori-4-0709", "Zori 4"},
                      TitleCase{"zori-2-1212", "Zori 2"}, TitleCase{"zori-3-mini", "Zori 3 Mini"},
                      TitleCase{"zori-code-fast-1", "Zori Code Fast"}, TitleCase{"zori-build", "Zori Build"},
                      TitleCase{"zori-4-fast-reasoning", "Zori 4 Fast Reasoning"},
                      TitleCase{"zori-4.1-fast", "Zori 4.1 Fast"}, TitleCase{"zori--x--2", "Zori X 2"},
                      TitleCase{"Zori-éclair", "Zori Éclair"}, TitleCase{"other-model", "other-model"}));

TEST(ModelCatalog, AnIdWithAnInvalidByteIsNamedFromItsCleanedCopy) {
    // A Latin-1 "é" (one byte, E9) is no UTF-8; its U+FFFD takes three bytes.
    const std::vector<TitleCase> cases{
        {"zori-\xE9", "Zori \uFFFD"},
        {"zori-caf\xE9", "Zori Caf\uFFFD"},
        {"zori-\xE9t\xE9-2", "Zori \uFFFDt\uFFFD 2"},
        {"ZORI-4-\xFF", "Zori 4 \uFFFD"},
        {"\xE9"
         "clair",
         "\uFFFDclair"},
        {"zori\xE9", "zori\uFFFD"},
    };
    for (const auto& titleCase : cases) {
        std::string title;
        EXPECT_NO_THROW(title = ModelCatalog::displayName(titleCase.id)) << titleCase.title;
        EXPECT_EQ(title, titleCase.title);
    }
}

ModelChoice choice(std::string id, std::string title) {
    return ModelChoice{std::move(id), std::move(title), "", false, std::nullopt, std::nullopt};
}

std::vector<std::string> idsOf(const std::vector<ModelChoice>& choices) {
    std::vector<std::string> ids;
    for (const auto& c : choices)
        ids.push_back(c.id);
    return ids;
}

TEST(ModelCatalogOrder, BestRankIsDefaultThenRankThenTitle) {
    auto sorted = ModelCatalog::normalized({choice("zori-3-mini", "Zori 3 Mini"), choice("zori-a", "beta"),
                                            choice("zori-4.5", "Zori 4.5"), choice("zori-b", "Alpha"),
                                            choice("zori-4.6", "Zori 4.6"), choice("zori-c", "gamma")});
    EXPECT_EQ(idsOf(sorted), (std::vector<std::string>{"zori-4.6", "zori-4.5", "zori-3-mini", "zori-b",
                                                       "zori-a", "zori-c"}));
    EXPECT_TRUE(sorted[0].isDefault);
    for (std::size_t i = 1; i < sorted.size(); ++i)
        EXPECT_FALSE(sorted[i].isDefault) << sorted[i].id;
}

TEST(ModelCatalogOrder, EveryChoiceWithTheBestIdIsDefaultAndEmptyGivesTheFallback) {
    auto sorted = ModelCatalog::normalized({choice("zori-4", "B"), choice("zori-4", "A")});
    EXPECT_TRUE(sorted[0].isDefault && sorted[1].isDefault);
    EXPECT_EQ(sorted[0].title, "A");

    EXPECT_EQ(ModelCatalog::normalized({}), (std::vector<ModelChoice>{{"zori-4.6", "Zori 4.6", "Fallback",
                                                                       true, std::nullopt, std::nullopt}}));
}

TEST(ModelCatalogCache, PlaceholderWithoutACache) {
    TempHome home;
    EXPECT_EQ(ModelCatalog().cachedChoices(std::string("zori-3")),
              (std::vector<ModelChoice>{
                  {"zori-3", "Zori 3", "Catalog not fetched yet", true, std::nullopt, std::nullopt}}));
    EXPECT_EQ(ModelCatalog().cachedChoices(std::nullopt)[0].id, "zori-4.6");
    EXPECT_EQ(ModelCatalog().defaultModelId(), "zori-4.6");
    EXPECT_EQ(ModelCatalog().resolveModelId("zori-3"), "zori-3");
}

TEST(ModelCatalogCache, CachedModelsAreReadFromInfoOrTheEntryItself) {
    TempHome home;
    home.dir().write("zori/models_cache.json", R"({
        "models": {
            "zori-3-mini": {"info": {"id": "zori-3-mini", "name": "Zori 3 Mini", "context_window": 32000.9}},
            "zori-4.5": {"name": "Zori 4.5", "description": "d", "apiBackend": "responses",
                         "context_window": 18446744073709551615},
            "zori-4.6": {"info": {"model": "zori-4.6", "contextWindow": 1e300}},
            "hidden": {"info": {"hidden": true}},
            "unsupported": {"info": {"supportedInApi": false}},
            "not-an-object": 3
        }})");
    auto choices = ModelCatalog().cachedChoices(std::string("zori-3-mini"));
    EXPECT_EQ(idsOf(choices), (std::vector<std::string>{"zori-4.6", "zori-4.5", "zori-3-mini"}));
    EXPECT_EQ(choices[0].title, "zori-4.6");
    EXPECT_EQ(choices[0].contextWindow, std::nullopt);
    EXPECT_EQ(choices[1].subtitle, "d");
    EXPECT_EQ(choices[1].apiBackend, "responses");
    EXPECT_EQ(choices[1].contextWindow, std::nullopt); // past the signed 64-bit range
    EXPECT_EQ(choices[2].contextWindow, 32000);
    // A configured model the catalogue lists stays the one chosen; one it no longer lists gives way to
    // the catalogue's default.
    EXPECT_EQ(ModelCatalog().resolveModelId("zori-3-mini"), "zori-3-mini");
    EXPECT_EQ(ModelCatalog().resolveModelId("zori-2"), "zori-4.6");
}

TEST(ModelCatalogCache, UnreadableCacheCountsAsEmpty) {
    TempHome home;
    home.dir().write("zori/models_cache.json", "{ not json");
    EXPECT_EQ(ModelCatalog().cachedChoices(std::nullopt)[0].subtitle, "Catalog not fetched yet");
    home.dir().write("zori/models_cache.json", R"({"models": []})");
    EXPECT_EQ(ModelCatalog().cachedChoices(std::nullopt)[0].subtitle, "Catalog not fetched yet");
}

class FakeAccount : public VendorCredentials {
  public:
    std::optional<BrowserIdentity> session;
    bool signedIn = true;

    std::string bearerToken(bool) override {
        if (!signedIn)
            throw CredentialsUnavailable("no credential");
        return "tok-123";
    }
    std::optional<BrowserIdentity> browserIdentity() const override { return session; }
    bool isAuthenticated() const override { return signedIn; }
};

class ModelCatalogFetch : public ::testing::Test {
  protected:
    TempHome home;
    FakeHttpServer server;
    std::shared_ptr<HttpClient> http = makeCurlHttpClient();
    FakeAccount account;

    Json cacheJson() const { return *parseJson(home.dir().read("zori/models_cache.json")); }
};

TEST_F(ModelCatalogFetch, WritesTheCacheAndAnswersTheChoices) {
    account.session = BrowserIdentity{"user-1", ""};
    server.enqueue("/v1/models", FakeReply::withBody(200, R"({"data": [
        {"id": "zori-4.5", "name": "Zori 4.5", "description": "Balanced", "context_window": 131072.7,
         "api_backend": "chat"},
        {"model": "zori-4.6", "contextWindow": "big", "_meta": {"totalContextTokens": 256000}},
        {"_meta": {"modelId": "zori-3-mini"}, "baseUrl": "https://elsewhere/v1"},
        {"id": "zori-hidden", "_meta": {"hidden": true}},
        {"id": "zori-internal", "supported_in_api": false},
        {"id": ""},
        {"name": "no id"}
    ]})",
                                                     {{"ETag", "\"v7\""}}));

    auto choices = ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/v1//");

    EXPECT_EQ(idsOf(choices), (std::vector<std::string>{"zori-4.6", "zori-4.5", "zori-3-mini"}));
    EXPECT_TRUE(choices[0].isDefault);
    EXPECT_EQ(choices[0].title, "zori-4.6");
    EXPECT_EQ(choices[0].contextWindow, 256000);
    EXPECT_EQ(choices[1].subtitle, "Balanced");
    EXPECT_EQ(choices[1].contextWindow, 131072);
    EXPECT_EQ(choices[1].apiBackend, "chat");

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/models");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(request.header("User-Agent"), clientUserAgent(clientArch()));
    EXPECT_EQ(request.header("x-zori-client-version"), "0.2.102");
    EXPECT_EQ(request.header("x-zori-client-identifier"), "zori-shell");
    EXPECT_EQ(request.header("x-zori-agent-id"), "kestrune");
    EXPECT_EQ(request.header("X-VEZ-Token-Auth"), "vez-zori-cli");
    EXPECT_EQ(request.header("x-userid"), "user-1");
    EXPECT_EQ(request.header("x-email"), std::nullopt);

    Json cache = cacheJson();
    std::string fetchedAt = cache["fetched_at"];
    EXPECT_EQ(fetchedAt.size(), 20u) << fetchedAt; // 2026-01-02T03:04:05Z
    EXPECT_EQ(fetchedAt.back(), 'Z');
    EXPECT_EQ(cache["auth_method"], "session");
    EXPECT_EQ(cache["origin"], server.baseUrl() + "/v1/models");
    EXPECT_EQ(cache["etag"], "\"v7\"");
    EXPECT_EQ(cache["models"].size(), 3u);
    EXPECT_EQ(cache["models"]["zori-4.5"]["info"], (Json{{"id", "zori-4.5"},
                                                         {"model", "zori-4.5"},
                                                         {"name", "Zori 4.5"},
                                                         {"description", "Balanced"},
                                                         {"hidden", false},
                                                         {"supported_in_api", true},
                                                         {"context_window", 131072},
                                                         {"api_backend", "chat"},
                                                         {"base_url", server.baseUrl() + "/v1"}}));
    EXPECT_EQ(cache["models"]["zori-3-mini"]["info"]["base_url"], "https://elsewhere/v1");
    EXPECT_EQ(cache["models"]["zori-3-mini"]["info"]["name"], "zori-3-mini");

    // The written cache is what later answers come from.
    EXPECT_EQ(idsOf(ModelCatalog().cachedChoices(std::nullopt)), idsOf(choices));
}

TEST_F(ModelCatalogFetch, ApiKeyWithoutEtagAndBaseFromConfig) {
    home.dir().write("zori/config.toml",
                     "[endpoints]\nbase_url = \"http://unused\"\ncli_chat_proxy_base_url = \"" +
                         server.baseUrl() + "/api/\"\n");
    server.enqueue("/api/models", FakeReply::withBody(200, R"({"data": [{"id": "zori-4"}]})"));

    auto choices = ModelCatalog().fetchChoices(account, *http, std::nullopt);

    EXPECT_EQ(idsOf(choices), std::vector<std::string>{"zori-4"});
    EXPECT_EQ(server.requests()[0].header("X-VEZ-Token-Auth"), std::nullopt);
    Json cache = cacheJson();
    EXPECT_EQ(cache["auth_method"], "api_key");
    EXPECT_FALSE(cache.contains("etag"));
}

TEST_F(ModelCatalogFetch, AMovedListIsFollowedWithItsCredentials) {
    for (int status : {301, 302}) {
        SCOPED_TRACE(status);
        const std::string moved = "/moved-" + std::to_string(status) + "/models";
        server.enqueue("/v1/models", FakeReply::withBody(status, "", {{"Location", moved}}));
        server.enqueue(moved, FakeReply::withBody(200, R"({"data": [{"id": "zori-4"}]})"));

        auto choices = ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/v1");

        EXPECT_EQ(idsOf(choices), std::vector<std::string>{"zori-4"});
        auto followed = server.requests().back();
        EXPECT_EQ(followed.path, moved);
        EXPECT_EQ(followed.header("Authorization"), "Bearer tok-123");
        EXPECT_EQ(cacheJson()["models"].size(), 1u);
    }
}

TEST_F(ModelCatalogFetch, EmptyBasesFallThroughToTheNextSource) {
    home.dir().write("zori/config.toml", "[endpoints]\ncli_chat_proxy_base_url = \" \"\nbase_url = \" " +
                                             server.baseUrl() + "/alt/ \"\n");
    server.enqueue("/alt/models", FakeReply::withBody(200, R"({"data": [{"id": "zori-4"}]})"));
    EXPECT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, std::string(""))),
              std::vector<std::string>{"zori-4"});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/alt/models");
}

// A server of one's own that lists nothing is offered nothing: no fallback model stands in for its list.
TEST_F(ModelCatalogFetch, EmptyListWritesAnEmptyCacheAndOffersNothing) {
    server.enqueue(FakeReply::withBody(200, R"({"data": []})"));
    auto choices = ModelCatalog().fetchChoices(account, *http, server.baseUrl());
    EXPECT_TRUE(choices.empty());
    EXPECT_EQ(cacheJson()["models"], Json::object());
}

TEST_F(ModelCatalogFetch, NonSuccessKeepsTheCacheAndCarriesTheBodyStart) {
    std::string previous = R"({"origin": ")" + server.baseUrl() +
                           R"(/models", "models": {"zori-3": {"info": {"id": "zori-3", "name": "Zori 3"}}}})";
    home.dir().write("zori/models_cache.json", previous);
    std::string longBody(450, 'x');
    server.enqueue(FakeReply::withBody(401, longBody));
    server.enqueue(FakeReply::withBody(401, longBody));

    auto choices = ModelCatalog().fetchChoices(account, *http, server.baseUrl());
    EXPECT_EQ(idsOf(choices), std::vector<std::string>{"zori-3"});
    EXPECT_EQ(home.dir().read("zori/models_cache.json"), previous);

    try {
        ModelCatalog().requestModels(account, *http, server.baseUrl());
        FAIL() << "expected an error";
    } catch (const ModelCatalog::CatalogError& error) {
        EXPECT_EQ(error.kind(), ModelCatalog::CatalogError::Kind::http);
        EXPECT_EQ(error.status(), 401);
        EXPECT_EQ(error.what(), "HTTP 401: " + std::string(400, 'x'));
    }
}

struct FailureCase {
    const char* name;
    int status;
    const char* body;
    ModelCatalog::CatalogError::Kind kind;
};

class ModelCatalogBadReplies : public ModelCatalogFetch, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ModelCatalogBadReplies, AnswerTheCacheAndWriteNothing) {
    const FailureCase& c = GetParam();
    server.enqueue(FakeReply::withBody(c.status, c.body));
    server.enqueue(FakeReply::withBody(c.status, c.body));
    EXPECT_TRUE(ModelCatalog().fetchChoices(account, *http, server.baseUrl()).empty())
        << "no list known of one's own server: no placeholder stands in for it";
    EXPECT_FALSE(std::filesystem::exists(home.zoriHome() / "models_cache.json"));
    try {
        ModelCatalog().requestModels(account, *http, server.baseUrl());
        FAIL() << "expected an error";
    } catch (const ModelCatalog::CatalogError& error) {
        EXPECT_EQ(error.kind(), c.kind);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ModelCatalogBadReplies,
    ::testing::Values(FailureCase{"server_error", 503, "down", ModelCatalog::CatalogError::Kind::http},
                      FailureCase{"not_json", 200, "<html>", ModelCatalog::CatalogError::Kind::badResponse},
                      FailureCase{"no_data", 200, R"({"models": []})",
                                  ModelCatalog::CatalogError::Kind::badResponse},
                      FailureCase{"data_not_objects", 200, R"({"data": ["zori-4"]})",
                                  ModelCatalog::CatalogError::Kind::badResponse}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelCatalogFetch, AnOwnServerIsAskedWithoutAKeyWhenThereIsNone) {
    account.signedIn = false;
    server.enqueue("/v1/models",
                   FakeReply::withBody(200, R"({"object":"list","data":[{"id":"llama3.2:1b"}]})"));
    EXPECT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/v1")),
              std::vector<std::string>{"llama3.2:1b"});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), std::nullopt);
}

TEST_F(ModelCatalogFetch, AFailedFetchNeverOffersAnotherServersList) {
    server.enqueue("/v1/models", FakeReply::withBody(200, R"({"data":[{"id":"zori-4.5"}]})"));
    ASSERT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/v1")),
              std::vector<std::string>{"zori-4.5"});

    FakeHttpServer ownServer;
    ownServer.enqueue(FakeReply::withBody(404, "404 page not found"));
    EXPECT_TRUE(ModelCatalog().fetchChoices(account, *http, ownServer.baseUrl()).empty())
        << "the model is typed instead";

    server.enqueue(FakeReply::withBody(500, "busy"));
    EXPECT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/v1")),
              std::vector<std::string>{"zori-4.5"})
        << "the same server's list stays while it cannot be fetched";
}

// What the cache says of each server: its list is known only for the server it came from (as typed, or
// with /v1 added), and a server of one's own is offered no other server's list.
TEST_F(ModelCatalogFetch, AServersListIsKnownOnlyForThatServer) {
    account.signedIn = false;
    EXPECT_EQ(ModelCatalog().listedAt(server.baseUrl() + "/v1"), std::nullopt) << "nothing cached";
    EXPECT_TRUE(ModelCatalog().cachedChoicesFor(server.baseUrl() + "/v1").empty())
        << "no list known: nothing of the service's stands in for it";

    server.enqueue("/v1/models",
                   FakeReply::withBody(200, R"({"data":[{"id":"alpha-7b"},{"id":"beta-13b"}]})"));
    ASSERT_EQ(ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/v1").size(), 2u);
    FakeHttpServer other;
    struct Case {
        const char* name;
        std::string base;
        std::optional<std::vector<std::string>> listed;
        std::vector<std::string> offered;
    };
    const std::vector<std::string> both{"alpha-7b", "beta-13b"};
    const Case cases[] = {
        {"the server, as asked", server.baseUrl() + "/v1", both, both},
        {"the server, with a slash", server.baseUrl() + "/v1/", both, both},
        {"the server typed without /v1", server.baseUrl(), both, both},
        {"another own server", other.baseUrl() + "/v1", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        std::optional<std::vector<std::string>> listed = ModelCatalog().listedAt(c.base);
        if (listed)
            std::ranges::sort(*listed);
        EXPECT_EQ(listed, c.listed) << c.name;
        std::vector<std::string> offered = idsOf(ModelCatalog().cachedChoicesFor(c.base));
        std::ranges::sort(offered);
        EXPECT_EQ(offered, c.offered) << c.name;
    }
    // The vEZ service is offered the cache as it stands, as before.
    EXPECT_EQ(ModelCatalog().cachedChoicesFor(std::string(defaultChatProxyBaseURL)).size(), 2u);

    // A server that lists nothing (Ollama with nothing pulled, LM Studio with nothing loaded) is known to
    // list nothing, and offers nothing: no placeholder model stands in for its list.
    for (const char* empty : {R"({"object":"list","data":[]})", R"({"data":[],"object":"list"})"}) {
        server.enqueue("/v1/models", FakeReply::withBody(200, empty));
        EXPECT_TRUE(ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/v1").empty()) << empty;
        EXPECT_EQ(ModelCatalog().listedAt(server.baseUrl() + "/v1"), std::vector<std::string>{}) << empty;
        EXPECT_TRUE(ModelCatalog().cachedChoicesFor(server.baseUrl() + "/v1").empty()) << empty;
    }
}

// A list that does not come is said in a few words, for each way one's own server fails to give it.
TEST_F(ModelCatalogFetch, AListThatDoesNotComeSaysWhy) {
    // Gives up as the client does when no byte arrives for the request's whole timeout.
    struct SilentHttp : HttpClient {
        HttpResponse send(const HttpRequest& request, std::stop_token) override {
            throw HttpError(HttpError::Kind::timeout, "GET " + request.url + " failed: timed out");
        }
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, FakeReply>> replies;
        std::string base;
        std::shared_ptr<HttpClient> client;
        std::string why;
    };
    std::vector<Case> cases;
    cases.push_back({"not JSON",
                     {{"/v1/models", FakeReply::withBody(200, "<html><body>It works!</body></html>")}},
                     server.baseUrl() + "/v1",
                     http,
                     "its answer is not a model list"});
    cases.push_back({"only Ollama's /api/tags",
                     {{"/models", FakeReply::withBody(404, "404 page not found")},
                      {"/v1/models", FakeReply::withBody(404, "404 page not found")}},
                     server.baseUrl(),
                     http,
                     "it answered HTTP 404"});
    cases.push_back({"no answer in time",
                     {},
                     server.baseUrl() + "/v1",
                     std::make_shared<SilentHttp>(),
                     "no answer within 60 s"});
    cases.push_back({"nobody listens", {}, "http://127.0.0.1:9/v1", http, "it could not be reached"});
    for (Case& c : cases) {
        for (auto& [path, reply] : c.replies)
            server.enqueue(path, std::move(reply));
        std::vector<std::string> said;
        bool answered = false;
        const auto choices = ModelCatalog().fetchChoices(
            account, *c.client, c.base, {},
            {.answered = [&](const std::vector<std::string>&) { answered = true; },
             .failed = [&](const std::string& why, bool) { said.push_back(why); }});
        EXPECT_TRUE(choices.empty()) << c.name;
        EXPECT_FALSE(answered) << c.name;
        EXPECT_EQ(said, std::vector<std::string>{c.why}) << c.name;
    }
}

// A list asked for a base no longer in force leaves the cache to the base now in force.
TEST_F(ModelCatalogFetch, AListNoLongerWantedIsNotCached) {
    account.signedIn = false;
    server.enqueue("/v1/models", FakeReply::withBody(200, R"({"data":[{"id":"alpha-7b"}]})"));
    ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/v1", {},
                                {.stillWanted = [] { return false; }});
    EXPECT_EQ(ModelCatalog().cachedOrigin(), std::nullopt);
}

// A base typed without /v1 whose server lists its models only under /v1, as chat requests find it.
TEST_F(ModelCatalogFetch, ABaseWithoutVersionIsAskedWithV1AfterA404) {
    server.enqueue("/models", FakeReply::withBody(404, "404 page not found"));
    server.enqueue("/v1/models", FakeReply::withBody(200, R"({"data":[{"id":"llama3.2:1b"}]})"));
    EXPECT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, server.baseUrl() + "/")),
              std::vector<std::string>{"llama3.2:1b"});
    std::vector<std::string> paths;
    for (const auto& request : server.requests())
        paths.push_back(request.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/models", "/v1/models"}));
    EXPECT_EQ(cacheJson()["origin"], server.baseUrl() + "/v1/models");

    // The list it gave stays while neither path answers.
    server.enqueue(FakeReply::withBody(500, "busy"));
    EXPECT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, server.baseUrl())),
              std::vector<std::string>{"llama3.2:1b"});

    // A base that names its version is not second-guessed.
    FakeHttpServer versioned;
    versioned.enqueue(FakeReply::withBody(404, "no list here"));
    EXPECT_TRUE(ModelCatalog().fetchChoices(account, *http, versioned.baseUrl() + "/v1").empty());
    EXPECT_EQ(versioned.requests().size(), 1u);
}

// A base behind basic authorisation is asked with the user information it holds, not the key, and the
// cache keeps its address without them; a base with a query keeps it, the address with /v1 too.
TEST_F(ModelCatalogFetch, UserInformationAuthenticatesAndAQueryStaysOnTheListsAddress) {
    server.enqueue("/v1/models", FakeReply::withBody(200, R"({"data":[{"id":"llama3.2:1b"}]})"));
    const std::string withUser = replacingAll(server.baseUrl(), "http://", "http://alice:S3cretPw@") + "/v1";
    EXPECT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, withUser)),
              std::vector<std::string>{"llama3.2:1b"});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Basic YWxpY2U6UzNjcmV0UHc=");
    EXPECT_EQ(home.dir().read("zori/models_cache.json").find("S3cretPw"), std::string::npos);
    EXPECT_EQ(ModelCatalog().listedAt(withUser), std::vector<std::string>{"llama3.2:1b"});

    FakeHttpServer deployment;
    deployment.enqueue("/openai/deployments/dep1/models", FakeReply::withBody(404, "Resource not found"));
    deployment.enqueue("/openai/deployments/dep1/v1/models",
                       FakeReply::withBody(200, R"({"data":[{"id":"gpt-4o"}]})"));
    const std::string base = deployment.baseUrl() + "/openai/deployments/dep1?api-version=2024-10-21";
    EXPECT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, base)), std::vector<std::string>{"gpt-4o"});
    std::vector<std::string> asked;
    for (const auto& request : deployment.requests())
        asked.push_back(request.path + "?" + request.query);
    EXPECT_EQ(asked, (std::vector<std::string>{"/openai/deployments/dep1/models?api-version=2024-10-21",
                                               "/openai/deployments/dep1/v1/models?api-version=2024-10-21"}));
    EXPECT_EQ(ModelCatalog().listedAt(base), std::vector<std::string>{"gpt-4o"});
}

// LM Studio answers a path it does not serve with 200 and an error text, where others answer 404.
TEST_F(ModelCatalogFetch, ABaseWithoutVersionIsAskedWithV1AfterAnUnexpectedEndpointText) {
    server.enqueue("/models",
                   FakeReply::withBody(200, R"j({"error":"Unexpected endpoint or method. (GET /models)"})j"));
    server.enqueue("/v1/models", FakeReply::withBody(200, R"({"data":[{"id":"qwen2.5-7b-instruct"}]})"));
    EXPECT_EQ(idsOf(ModelCatalog().fetchChoices(account, *http, server.baseUrl())),
              std::vector<std::string>{"qwen2.5-7b-instruct"});
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/v1/models");
}

TEST_F(ModelCatalogFetch, NoCredentialOrBadUrlSendsNothing) {
    account.signedIn = false;
    EXPECT_THROW(
        {
            try {
                ModelCatalog().requestModels(account, *http, std::string(defaultChatProxyBaseURL));
            } catch (const ModelCatalog::CatalogError& error) {
                EXPECT_STREQ(error.what(), "Not authenticated — sign in or set VEZ_API_KEY");
                throw;
            }
        },
        ModelCatalog::CatalogError);

    account.signedIn = true;
    // No scheme, a blank inside, no host before the query.
    for (std::string base : {"not a url", "http://127.0.0.1:1/a b", "http://?host=127.0.0.1"}) {
        EXPECT_THROW(
            {
                try {
                    ModelCatalog().requestModels(account, *http, base);
                } catch (const ModelCatalog::CatalogError& error) {
                    EXPECT_EQ(error.kind(), ModelCatalog::CatalogError::Kind::invalidURL);
                    throw;
                }
            },
            ModelCatalog::CatalogError)
            << base;
    }
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
