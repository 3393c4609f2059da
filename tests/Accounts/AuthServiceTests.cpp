#include "Accounts/AuthError.hpp"
#include "Accounts/AuthService.hpp"
#include "AccountsTestSupport.hpp"

#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <future>
#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

const std::string service(AuthService::keychainService);
const std::string account(AuthService::keychainAccount);

struct AuthServiceTest : ::testing::Test {
    AuthHarness harness;
    AuthService& auth = *harness.auth;
    FakeHttpServer& idp = harness.idp;
    Date now = harness.clock->now();

    // A stored browser session whose token expires `after` from now.
    std::string storeSession(std::chrono::seconds after, const std::string& refreshToken = "refresh-1") {
        std::string token = tokenExpiringAt(now + after);
        harness.writeSession({{"key", token},
                              {"auth_mode", "oidc"},
                              {"refresh_token", refreshToken},
                              {"user_id", "user-1"},
                              {"email", "me@example.com"},
                              {"oidc_issuer", idp.baseUrl()}});
        return token;
    }

    void scriptRefresh(const std::string& newToken, std::shared_ptr<FakeGate> hold = nullptr) {
        idp.enqueue("/.well-known/openid-configuration", discoveryReply(idp));
        auto reply = jsonReply(200, {{"access_token", newToken}, {"expires_in", 3600}});
        reply.hold = std::move(hold);
        idp.enqueue("/token", reply);
    }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t count = 0;
        for (const auto& request : idp.requests())
            count += request.path == path;
        return count;
    }
};

} // namespace

TEST_F(AuthServiceTest, StartUpPrefersTheEnvironmentThenTheBrowserSessionThenTheStoredKey) {
    storeSession(1h);
    harness.secrets->store(service, account, "sk-stored");
    {
        ScopedEnv key("VEZ_API_KEY", "sk-env");
        auth.load();
        EXPECT_EQ(auth.credentials(), AuthCredentials::key("sk-env", AuthCredentials::Source::environment));
    }
    {
        ScopedEnv emptyKey("VEZ_API_KEY", "");
        auth.load();
        EXPECT_EQ(auth.credentials()->source, AuthCredentials::Source::session)
            << "an empty variable is ignored";
    }
    fs::remove(harness.authFile());
    auth.load();
    EXPECT_EQ(auth.credentials(), AuthCredentials::key("sk-stored", AuthCredentials::Source::apiKey));
}

TEST_F(AuthServiceTest, AnEmptyStoredKeyIsNoKey) {
    harness.secrets->store(service, account, "");
    auth.load();
    EXPECT_FALSE(auth.credentials());
    expectError<AuthError>([&] { auth.validAccessToken(); }, AuthError::Kind::notAuthenticated,
                           "Not signed in. Use Sign in with browser or an API key in Settings.");
}

TEST_F(AuthServiceTest, KeysAreNeverRefreshedEvenWhenForced) {
    ScopedEnv key("VEZ_API_KEY", "sk-env");
    auth.load();
    EXPECT_EQ(auth.validAccessToken(true), "sk-env");
    EXPECT_TRUE(idp.requests().empty());
}

TEST_F(AuthServiceTest, SaveApiKeyTrimsAndKeepsTheOldKeyWhenTheKeyringRefuses) {
    expectError<AuthError>([&] { auth.saveAPIKey(" \n\t "); }, AuthError::Kind::emptyKey, "API key is empty");
    auth.saveAPIKey("  sk-first \n");
    EXPECT_EQ(harness.secrets->read(service, account), "sk-first");
    EXPECT_EQ(auth.validAccessToken(), "sk-first");

    harness.secrets->setFailStores(true);
    EXPECT_THROW(auth.saveAPIKey("sk-second"), SecretStoreError);
    EXPECT_EQ(harness.secrets->read(service, account), "sk-first") << "the old key survives a refused store";
    EXPECT_EQ(auth.credentials()->accessToken, "sk-first");
}

TEST_F(AuthServiceTest, SignOutForgetsTheKeyAndEveryBrowserSession) {
    storeSession(1h);
    harness.secrets->store(service, account, "sk-stored");
    auth.load();
    auth.signOut();
    EXPECT_FALSE(auth.credentials());
    EXPECT_FALSE(harness.secrets->read(service, account));
    EXPECT_FALSE(fs::exists(harness.authFile()));
    EXPECT_EQ(auth.accountSnapshot(), AccountSnapshot{});
}

TEST_F(AuthServiceTest, SignOutReportsAnUnparsableAuthFileAndKeepsTheCredentials) {
    auth.saveAPIKey("sk-stored");
    harness.home.dir().write("zori/auth.json", "{not json");
    EXPECT_THROW(auth.signOut(), AuthFileError);
    EXPECT_TRUE(auth.credentials());
    EXPECT_EQ(harness.home.dir().read("zori/auth.json"), "{not json");
}

TEST_F(AuthServiceTest, SnapshotFallsBackToTheTokensExpiry) {
    harness.writeSession({{"key", tokenExpiringAt(now + 1h)}, {"email", "me@example.com"}});
    auth.reloadCredentials();
    auto snapshot = auth.accountSnapshot();
    EXPECT_TRUE(snapshot.isSignedIn);
    EXPECT_EQ(snapshot.expiresAt, now + 1h);
    EXPECT_EQ(snapshot.displayName(), "me@example.com");
}

TEST_F(AuthServiceTest, TenConcurrentCallersShareExactlyOneRefresh) {
    std::string oldToken = storeSession(60s);
    auth.reloadCredentials();
    auto gate = std::make_shared<FakeGate>();
    std::string newToken = tokenExpiringAt(now + 1h, "user-1");
    scriptRefresh(newToken, gate);

    constexpr int callers = 10;
    std::vector<std::string> tokens(callers);
    std::barrier start(callers);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                tokens[i] = auth.validAccessToken();
            });
        }
        bool refreshStarted = idp.waitForRequests(2, 5s);
        EXPECT_TRUE(auth.isRefreshingToken());
        gate->release(); // before any assertion can leave the scope, whose threads wait on it
        ASSERT_TRUE(refreshStarted);
    }
    for (const auto& token : tokens)
        EXPECT_EQ(token, newToken);
    EXPECT_EQ(requestsTo("/.well-known/openid-configuration"), 1u);
    EXPECT_EQ(requestsTo("/token"), 1u);
    EXPECT_FALSE(auth.isRefreshingToken());
    EXPECT_EQ(auth.credentials()->accessToken, newToken);

    auto tokenRequest = idp.requests().back();
    EXPECT_EQ(tokenRequest.body, "grant_type=refresh_token&refresh_token=refresh-1&client_id=" +
                                     std::string(OAuthBrowserLogin::clientId) +
                                     "&principal_type=User&principal_id=user-1");

    harness.mainThread->runPending();
    EXPECT_EQ(harness.notices, (std::vector<bool>{true, false}));

    auto stored = auth.loadBrowserSession();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->accessToken, newToken);
    EXPECT_EQ(stored->refreshToken, "refresh-1") << "a reply without a refresh token keeps the old one";
    EXPECT_EQ(stored->email, "me@example.com");
}

TEST_F(AuthServiceTest, AFailedRefreshAdoptsANewerSessionFoundInTheAuthFile) {
    storeSession(60s);
    auth.reloadCredentials();
    // Another program renews the session while our refresh fails.
    std::string theirs = storeSession(2h, "their-refresh");
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
    EXPECT_EQ(auth.validAccessToken(), theirs);
    EXPECT_EQ(auth.credentials()->refreshToken, "their-refresh");
}

TEST_F(AuthServiceTest, AFailedRefreshWithNothingBetterStoredFailsAndKeepsTheOldSession) {
    std::string old = storeSession(60s);
    auth.reloadCredentials();
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
    expectError<AuthError>(
        [&] { auth.validAccessToken(); }, AuthError::Kind::refreshFailed,
        "Could not refresh session: Could not reach sign-in service: HTTP 500. Sign in with browser "
        "again.");
    EXPECT_EQ(auth.credentials()->accessToken, old);
    EXPECT_FALSE(auth.isRefreshingToken());

    // A stored session that is itself about to expire is not adopted either.
    auth.reloadCredentials();
    storeSession(30s, "other");
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
    EXPECT_THROW(auth.validAccessToken(), AuthError);
}

TEST_F(AuthServiceTest, AnExpiringSessionWithoutRefreshTokenIsExpired) {
    storeSession(60s, "");
    auth.reloadCredentials();
    expectError<AuthError>([&] { auth.validAccessToken(); }, AuthError::Kind::sessionExpired,
                           "Session expired. Sign in with browser again.");
    EXPECT_TRUE(idp.requests().empty());
}

TEST_F(AuthServiceTest, StartUpRefreshesAnExpiringSessionAndSurvivesItsFailure) {
    std::string old = storeSession(60s);
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(503, ""));
    EXPECT_NO_THROW(auth.load());
    EXPECT_EQ(auth.credentials()->accessToken, old);

    scriptRefresh("fresh");
    auth.load();
    EXPECT_EQ(auth.credentials()->accessToken, "fresh");
    EXPECT_EQ(auth.credentials()->expiresAt, now + 1h);
}

TEST_F(AuthServiceTest, ARefreshOvertakenBySignOutStoresNothingButARereadOfTheSameSessionKeepsIt) {
    struct Case {
        const char* name;
        std::function<void(AuthService&)> meanwhile;
        bool stored;
    };
    const Case cases[] = {
        {"sign-out", [](AuthService& auth) { auth.signOut(); }, false},
        {"re-reading the same session", [](AuthService& auth) { auth.reloadCredentials(); }, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        storeSession(60s);
        auth.reloadCredentials();
        auto gate = std::make_shared<FakeGate>();
        std::string newToken = tokenExpiringAt(now + 1h);
        scriptRefresh(newToken, gate);
        std::size_t before = idp.requests().size();

        auto caller = std::async(std::launch::async, [&] { return auth.validAccessToken(); });
        bool refreshStarted = idp.waitForRequests(before + 2, 5s);
        testCase.meanwhile(auth);
        gate->release();
        ASSERT_TRUE(refreshStarted);

        EXPECT_EQ(caller.get(), newToken) << "the caller still gets the token it waited for";
        auto stored = auth.loadBrowserSession();
        EXPECT_EQ(stored.has_value(), testCase.stored);
        EXPECT_EQ(auth.credentials().has_value(), testCase.stored);
        if (testCase.stored) {
            EXPECT_EQ(stored->accessToken, newToken);
            EXPECT_EQ(auth.credentials()->accessToken, newToken);
        }
        EXPECT_FALSE(auth.isRefreshingToken());
    }
}

TEST_F(AuthServiceTest, ServesTheVendorClientsAsTheirCredentials) {
    VendorCredentials& credentials = auth;
    EXPECT_THROW(auth.validAccessToken(false), AuthError);
    EXPECT_THROW(credentials.bearerToken(false), CredentialsUnavailable);
    EXPECT_FALSE(credentials.browserIdentity());
    EXPECT_FALSE(credentials.isAuthenticated());

    auth.saveAPIKey("sk-key");
    EXPECT_EQ(credentials.bearerToken(false), "sk-key");
    EXPECT_EQ(credentials.bearerToken(true), "sk-key") << "an API key has nothing to refresh";
    EXPECT_FALSE(credentials.browserIdentity()) << "an API key sends no browser-session identity";
    EXPECT_TRUE(credentials.isAuthenticated());

    harness.writeSession({{"key", tokenExpiringAt(now + 1h)}, {"user_id", "user-1"}});
    auth.reloadCredentials();
    auto session = credentials.browserIdentity();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->userId, "user-1");
    EXPECT_EQ(session->email, "") << "no e-mail is stored, so none is sent";
}

namespace {

// Why the vendor's clients got no token, as they see it.
std::optional<CredentialsUnavailable> unavailable(VendorCredentials& credentials, bool forceRefresh) {
    try {
        credentials.bearerToken(forceRefresh);
    } catch (const CredentialsUnavailable& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

TEST_F(AuthServiceTest, NoCredentialIsUnavailableWithoutARefreshMessage) {
    auto failure = unavailable(auth, false);
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->refreshFailure());
    EXPECT_STREQ(failure->what(), "Not signed in. Use Sign in with browser or an API key in Settings.");
}

TEST_F(AuthServiceTest, AFailedRefreshIsUnavailableWithOnlyItsOwnMessage) {
    storeSession(60s);
    auth.reloadCredentials();
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
    auto failure = unavailable(auth, false);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->refreshFailure(), "Could not reach sign-in service: HTTP 500");
}

namespace {

// A keyring whose read fails outright instead of answering "no item".
struct LockedKeyring : MemorySecretStore {
    std::optional<std::string> read(const std::string&, const std::string&) override {
        throw SecretStoreError("the keyring is locked");
    }
};

} // namespace

TEST_F(AuthServiceTest, WhateverReadingTheCredentialsThrowsIsUnavailableToTheVendorClients) {
    AuthService locked(harness.login, std::make_shared<LockedKeyring>(), harness.events, harness.clock);
    EXPECT_THROW(locked.validAccessToken(), SecretStoreError);
    auto failure = unavailable(locked, false);
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "the keyring is locked");
    EXPECT_FALSE(failure->refreshFailure());
}
