#include "Accounts/AccountsTestSupport.hpp"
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

} // namespace
} // namespace kestrune
