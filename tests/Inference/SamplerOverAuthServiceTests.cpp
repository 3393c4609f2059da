#include "Accounts/AccountsTestSupport.hpp"
#include "Accounts/AuthError.hpp"
#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceTestSupport.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testkit::AuthHarness;
using testkit::discoveryReply;
using testkit::drain;
using testkit::FakeHttpServer;
using testkit::FakeReply;
using testkit::jsonReply;
using testkit::message;
using testkit::ScopedEnv;
using testkit::tokenExpiringAt;

// The model client over the real credentials service and a fake identity provider.
class SamplerOverAuthService : public ::testing::Test {
  protected:
    // A browser session whose token expires `after` from now, with a refresh token.
    std::string storeSession(std::chrono::seconds after) {
        auto token = tokenExpiringAt(harness.clock->now() + after);
        harness.writeSession({{"key", token},
                              {"auth_mode", "oidc"},
                              {"refresh_token", "refresh-1"},
                              {"user_id", "user-1"},
                              {"oidc_issuer", harness.idp.baseUrl()}});
        harness.auth->reloadCredentials();
        return token;
    }

    // The identity provider's reply to the next refresh: unreachable, or a new token.
    void scriptRefresh(std::optional<std::string> newToken) {
        if (!newToken) {
            harness.idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
            return;
        }
        harness.idp.enqueue("/.well-known/openid-configuration", discoveryReply(harness.idp));
        harness.idp.enqueue("/token", jsonReply(200, {{"access_token", *newToken}, {"expires_in", 3600}}));
    }

    SampleRequest request() {
        SampleRequest request;
        request.model = "zori-4.6";
        request.messages = {message(MessageRole::user, "Hi")};
        request.baseURL = model.baseUrl();
        return request;
    }

    AuthHarness harness;
    FakeHttpServer model;
    SamplerClient client{harness.auth};
};

TEST_F(SamplerOverAuthService, AFailedRefreshReadsAsAnExpiredSessionAndSendsNothing) {
    storeSession(60s);
    scriptRefresh(std::nullopt);
    auto result = drain(client.stream(request()));
    EXPECT_EQ(result.error,
              "HTTP 401: Session expired \u2014 sign in again. (Could not reach sign-in service: HTTP 500)");
    EXPECT_TRUE(model.requests().empty());
}

TEST_F(SamplerOverAuthService, ARefusedTokenIsRefreshedAtTheIdentityProviderAndSentOnce) {
    auto first = storeSession(1h);
    auto renewed = tokenExpiringAt(harness.clock->now() + 2h);
    scriptRefresh(renewed);
    model.enqueue(FakeReply::withBody(401, ""));
    model.enqueue(FakeReply::withBody(
        200, "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n"));
    auto result = drain(client.stream(request()));
    EXPECT_EQ(result.events, (std::vector<std::string>{"textDelta(ok)", "finished(stop)"}));
    EXPECT_FALSE(result.error) << *result.error;
    auto sent = model.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + first);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + renewed);
}

// Where a pasted key enters: the environment, the keyring read at start-up, or typed and saved (in
// Settings or on the first-run sheet, both of which save through the credentials service).
enum class KeySource { environment, keyring, typed };

struct PastedKey {
    std::string pasted;
    // What arrives as the Authorization header; none when the key is refused and nothing is sent.
    std::optional<std::string> arrives;
    // Said when the key is refused.
    std::string refusal;
};

TEST_F(SamplerOverAuthService, AKeyFromAnySourceIsSentCleanedOrRefusedWithNothingInjected) {
    const std::vector<PastedKey> cases{
        {"sk-test-1\r\n", "Bearer sk-test-1", ""},
        {"sk-test-1\n", "Bearer sk-test-1", ""},
        {"  sk-test-1 \t", "Bearer sk-test-1", ""},
        {"Bearer sk-test-1", "Bearer sk-test-1", ""},
        {"  bEaReR \t sk-test-1\r\n", "Bearer sk-test-1", ""},
        {"sk-test-1\nX-Injected: yes", std::nullopt, "a line break inside it"},
        {"sk-test-1\r\nX-Injected: yes\r\n", std::nullopt, "a line break inside it"},
        {"sk-te\x07st-1", std::nullopt, "a control character (U+0007)"},
    };
    for (const KeySource source : {KeySource::environment, KeySource::keyring, KeySource::typed}) {
        for (const PastedKey& key : cases) {
            SCOPED_TRACE(std::to_string(int(source)) + ": " + key.pasted);
            AuthHarness fresh;
            FakeHttpServer server;
            std::optional<ScopedEnv> environment;
            if (source == KeySource::environment)
                environment.emplace("VEZ_API_KEY", key.pasted);
            if (source == KeySource::keyring)
                fresh.secrets->store(std::string(AuthService::keychainService),
                                     std::string(AuthService::keychainAccount), key.pasted);
            fresh.auth->load();
            if (source == KeySource::typed) {
                try {
                    fresh.auth->saveAPIKey(key.pasted);
                    EXPECT_TRUE(key.arrives) << "a broken key was saved";
                } catch (const AuthError& error) {
                    EXPECT_FALSE(key.arrives);
                    EXPECT_EQ(error.kind(), AuthError::Kind::unsendableKey);
                    EXPECT_NE(std::string(error.what()).find(key.refusal), std::string::npos) << error.what();
                    EXPECT_FALSE(fresh.secrets->read(std::string(AuthService::keychainService),
                                                     std::string(AuthService::keychainAccount)));
                    continue;
                }
            }
            server.enqueue(FakeReply::withBody(
                200, "data: {\"choices\":[{\"delta\":{\"content\":\"ok\"}}]}\n\ndata: [DONE]\n\n"));
            SamplerClient sampler{fresh.auth};
            SampleRequest asked = request();
            asked.baseURL = server.baseUrl();
            auto result = drain(sampler.stream(asked));
            const auto sent = server.requests();
            for (const auto& arrived : sent) {
                EXPECT_FALSE(arrived.header("X-Injected"));
                EXPECT_TRUE(arrived.header("Content-Type"));
            }
            if (key.arrives) {
                EXPECT_FALSE(result.error) << *result.error;
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].header("Authorization"), *key.arrives);
            } else {
                EXPECT_TRUE(sent.empty());
                ASSERT_TRUE(result.error);
                EXPECT_NE(result.error->find(key.refusal), std::string::npos) << *result.error;
                EXPECT_EQ(result.error->find("sk-te"), std::string::npos) << *result.error;
            }
        }
    }
}

} // namespace
} // namespace kestrune
