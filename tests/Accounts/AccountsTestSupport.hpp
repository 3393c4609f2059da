#pragma once

#include "Accounts/AuthService.hpp"
#include "Accounts/OAuthBrowserLogin.hpp"
#include "Platform/SecretStore.hpp"
#include "Support/Base64.hpp"
#include "Support/Clock.hpp"
#include "Support/EventBus.hpp"
#include "Support/Executor.hpp"
#include "Support/Files.hpp"
#include "Support/Json.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

namespace kestrune::testkit {

// An unsigned token carrying `claims`, the way the identity provider's tokens look to a reader.
inline std::string makeJwt(const Json& claims) {
    return base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + base64UrlEncode(claims.dump()) + ".c2ln";
}

inline std::string tokenExpiringAt(Date expiry, const std::string& subject = "user-1") {
    return makeJwt({{"sub", subject}, {"exp", secondsSinceEpoch(expiry)}});
}

// `body` must throw `Error` of that kind and with that user-facing text.
template <class Error, class Body>
void expectError(Body body, typename Error::Kind kind, const std::string& description) {
    try {
        body();
        ADD_FAILURE() << "expected " << description;
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), kind);
        EXPECT_EQ(std::string(error.what()), description);
    }
}

inline FakeReply jsonReply(int status, const Json& body) {
    return FakeReply::withBody(status, body.dump());
}

// The fake identity provider's discovery document, pointing back at the same fake server.
inline FakeReply discoveryReply(const FakeHttpServer& idp) {
    return jsonReply(200, {{"authorization_endpoint", idp.baseUrl() + "/authorize"},
                           {"token_endpoint", idp.baseUrl() + "/token"}});
}

// The credential service wired to a fake identity provider, an in-memory keyring, a virtual
// clock and a manually pumped main thread, in a temporary agent home.
struct AuthHarness {
    TempHome home;
    ScopedEnv noEnvironmentKey{"VEZ_API_KEY", std::nullopt};
    FakeHttpServer idp;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<ManualExecutor> mainThread = std::make_shared<ManualExecutor>();
    std::shared_ptr<EventBus> events = std::make_shared<EventBus>(mainThread);
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Every authorisation page shown, and what the "browser" then does with it (nothing by default).
    std::vector<std::string> openedUrls;
    OAuthBrowserLogin::UrlOpener browser;
    std::shared_ptr<OAuthBrowserLogin> login = std::make_shared<OAuthBrowserLogin>(
        makeCurlHttpClient(), clock,
        [this](const std::string& url) {
            openedUrls.push_back(url);
            if (browser)
                browser(url);
        },
        OAuthBrowserLogin::Options{idp.baseUrl(), std::chrono::milliseconds(2000)});
    std::shared_ptr<AuthService> auth = std::make_shared<AuthService>(login, secrets, events, clock);

    std::filesystem::path authFile() const { return home.zoriHome() / "auth.json"; }
    std::string builtInKey() const { return login->authFileKey(); }

    // Writes auth.json with this program's entry holding `entry`.
    void writeSession(const Json& entry) const {
        home.dir().write("zori/auth.json", Json{{builtInKey(), entry}}.dump(2));
    }

    // The isRefreshing values of the refresh notices, in the order the main thread received them.
    std::vector<bool> notices;
    std::uint64_t noticeSubscription = events->subscribe(
        std::string(AuthService::tokenRefreshNotification), [this](const std::any& payload) {
            notices.push_back(std::any_cast<TokenRefreshNotice>(payload).isRefreshing);
        });
};

} // namespace kestrune::testkit
