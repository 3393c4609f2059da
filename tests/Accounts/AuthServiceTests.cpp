/*
 * Tests the credential service against a fake identity provider, an in-memory keyring and a
 * virtual clock. A test puts a session into auth.json or a key into the keyring, lets the service
 * load it and asks for a token. A session near its expiry makes the service fetch the discovery
 * document and then call /token, so those replies are queued in the fake server beforehand. Gates
 * hold back a reply or the keyring while the test acts in the middle of a call, and notices arrive
 * only when the test pumps the main thread. The stuck-keyring tests move the clock past the
 * keyring's deadline.
 */
#include "Accounts/AuthError.hpp"
#include "Accounts/AuthService.hpp"
#include "AccountsTestSupport.hpp"
#include "support/GatedSecretStore.hpp"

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

// The other members are taken from `harness`, so it has to stay first. `now` is read once and
// equals the service's time as long as the test does not advance the clock.
struct AuthServiceTest : ::testing::Test {
    AuthHarness harness;
    AuthService& auth = *harness.auth;
    FakeHttpServer& idp = harness.idp;
    Date now = harness.clock->now();

    // A stored browser session whose token expires `after` from now.
    std::string storeSession(std::chrono::seconds after, const std::string& refreshToken = "refresh-1") {
        // The expiry is only in the token's exp claim. No expires_at is written, so the service
        // has to read it from there.
        std::string token = tokenExpiringAt(now + after);
        harness.writeSession({{"key", token},
                              {"auth_mode", "oidc"},
                              {"refresh_token", refreshToken},
                              {"user_id", "user-1"},
                              {"email", "me@example.com"},
                              {"oidc_issuer", idp.baseUrl()}});
        return token;
    }

    // A refresh takes two requests, discovery and then token. With `hold` given, the token reply
    // waits for the gate, which keeps the refresh in progress for as long as the test needs.
    void scriptRefresh(const std::string& newToken, std::shared_ptr<FakeGate> hold = nullptr) {
        idp.enqueue("/.well-known/openid-configuration", discoveryReply(idp));
        // There is no refresh_token in this reply, so the service has to keep the one it has.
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
    // A session and a stored key both exist from the start, and the steps below take away the
    // strongest source one at a time.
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
    // The item exists in the keyring, but an empty value must count as no credential.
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
    // No request at all, not even for the discovery document.
    EXPECT_TRUE(idp.requests().empty());
}

TEST_F(AuthServiceTest, SaveApiKeyTrimsAndKeepsARefusedKeyForThisRunOnly) {
    expectError<AuthError>([&] { auth.saveAPIKey(" \n\t "); }, AuthError::Kind::emptyKey, "API key is empty");
    // nullopt means that the keyring took the key. A refusal is returned as its message, not
    // thrown, because the key still takes effect.
    EXPECT_EQ(auth.saveAPIKey("  sk-first \n"), std::nullopt);
    EXPECT_EQ(harness.secrets->read(service, account), "sk-first");
    EXPECT_EQ(auth.validAccessToken(), "sk-first");

    harness.secrets->setFailStores(true);
    EXPECT_EQ(auth.saveAPIKey("sk-second"), "The keyring refused the item");
    EXPECT_EQ(auth.credentials(), AuthCredentials::key("sk-second", AuthCredentials::Source::apiKey))
        << "the refused key is in force for this run";
    EXPECT_EQ(harness.secrets->read(service, account), "sk-first") << "the next run finds the old key";
}

TEST_F(AuthServiceTest, SignOutForgetsTheKeyAndEveryBrowserSession) {
    // load() picks the session, so the stored key is not in force; signing out has to remove it
    // all the same, or the next start would sign in with it.
    storeSession(1h);
    harness.secrets->store(service, account, "sk-stored");
    auth.load();
    auth.signOut();
    EXPECT_FALSE(auth.credentials());
    EXPECT_FALSE(harness.secrets->read(service, account));
    // The session was the only entry, so removing it deletes the file.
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
    // With no expires_at the snapshot takes now + 1h from the token, and with no name stored
    // displayName() gives the e-mail address.
    harness.writeSession({{"key", tokenExpiringAt(now + 1h)}, {"email", "me@example.com"}});
    auth.reloadCredentials();
    auto snapshot = auth.accountSnapshot();
    EXPECT_TRUE(snapshot.isSignedIn);
    EXPECT_EQ(snapshot.expiresAt, now + 1h);
    EXPECT_EQ(snapshot.displayName(), "me@example.com");
}

TEST_F(AuthServiceTest, TenConcurrentCallersShareExactlyOneRefresh) {
    // With 60 seconds left the token is close enough to its expiry to be refreshed without being
    // forced.
    std::string oldToken = storeSession(60s);
    auth.reloadCredentials();
    auto gate = std::make_shared<FakeGate>();
    std::string newToken = tokenExpiringAt(now + 1h, "user-1");
    scriptRefresh(newToken, gate);

    constexpr int callers = 10;
    std::vector<std::string> tokens(callers);
    // Lets the ten threads go together, so that their calls overlap.
    std::barrier start(callers);
    {
        // A jthread joins when destroyed, so the end of this block waits for every caller. Each
        // thread writes its own element of `tokens`, which can then be read without a lock.
        std::vector<std::jthread> threads;
        for (int i = 0; i < callers; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                tokens[i] = auth.validAccessToken();
            });
        }
        // The second request is the one to /token, whose reply is held, so the refresh is certain
        // to be in progress when the flag is checked.
        bool refreshStarted = idp.waitForRequests(2, 5s);
        EXPECT_TRUE(auth.isRefreshingToken());
        gate->release(); // before any assertion can leave the scope, whose threads wait on it
        ASSERT_TRUE(refreshStarted);
    }
    for (const auto& token : tokens)
        EXPECT_EQ(token, newToken);
    // Callers that did not start the refresh waited for its result or found the new token; had
    // they refreshed on their own, these counts would be higher.
    EXPECT_EQ(requestsTo("/.well-known/openid-configuration"), 1u);
    EXPECT_EQ(requestsTo("/token"), 1u);
    EXPECT_FALSE(auth.isRefreshingToken());
    EXPECT_EQ(auth.credentials()->accessToken, newToken);

    // The last request is the one to /token, since discovery comes first. Its principal_id is the
    // user_id of the stored session.
    auto tokenRequest = idp.requests().back();
    EXPECT_EQ(tokenRequest.body, "grant_type=refresh_token&refresh_token=refresh-1&client_id=" +
                                     std::string(OAuthBrowserLogin::clientId) +
                                     "&principal_type=User&principal_id=user-1");

    // The notices wait in the main thread's queue until now. One true and one false again show a
    // single refresh.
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
    // The refresh ends at the failed discovery, so no reply for /token is needed.
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
    // The file now holds a session with two hours left, so the caller gets that token instead of
    // an error.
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
    // The failure ends the refresh but does not sign the user out: the old session stays in force.
    EXPECT_EQ(auth.credentials()->accessToken, old);
    EXPECT_FALSE(auth.isRefreshingToken());

    // A stored session that is itself about to expire is not adopted either.
    auth.reloadCredentials();
    storeSession(30s, "other");
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
    // The other session has 30 seconds left and would need a refresh itself, so the error stands.
    EXPECT_THROW(auth.validAccessToken(), AuthError);
}

TEST_F(AuthServiceTest, AnExpiringSessionWithoutRefreshTokenIsExpired) {
    // An empty refresh token counts as none. There is nothing to send, so the call fails before
    // any request.
    storeSession(60s, "");
    auth.reloadCredentials();
    expectError<AuthError>([&] { auth.validAccessToken(); }, AuthError::Kind::sessionExpired,
                           "Session expired. Sign in with browser again.");
    EXPECT_TRUE(idp.requests().empty());
}

TEST_F(AuthServiceTest, StartUpRefreshesAnExpiringSessionAndSurvivesItsFailure) {
    std::string old = storeSession(60s);
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(503, ""));
    // load() swallows the failed refresh and keeps the old session, where validAccessToken() would
    // throw.
    EXPECT_NO_THROW(auth.load());
    EXPECT_EQ(auth.credentials()->accessToken, old);

    scriptRefresh("fresh");
    auth.load();
    EXPECT_EQ(auth.credentials()->accessToken, "fresh");
    // "fresh" is not a JWT and has no exp claim, so the expiry comes from the reply's expires_in,
    // 3600 seconds after now.
    EXPECT_EQ(auth.credentials()->expiresAt, now + 1h);
}

TEST_F(AuthServiceTest, ARefreshOvertakenBySignOutStoresNothingButARereadOfTheSameSessionKeepsIt) {
    // `meanwhile` runs while the token reply is held back; `stored` tells whether the refreshed
    // session must then be in the file and in the service.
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
        // Written anew for each case, because the sign-out of the first one deletes the file.
        storeSession(60s);
        auth.reloadCredentials();
        auto gate = std::make_shared<FakeGate>();
        std::string newToken = tokenExpiringAt(now + 1h);
        scriptRefresh(newToken, gate);
        // The server's list keeps the requests of the case before, so the wait counts from its
        // present size: with 2 there, it waits for 4.
        std::size_t before = idp.requests().size();

        // The caller blocks until the gate opens, so it needs a thread of its own while this one
        // acts.
        auto caller = std::async(std::launch::async, [&] { return auth.validAccessToken(); });
        bool refreshStarted = idp.waitForRequests(before + 2, 5s);
        testCase.meanwhile(auth);
        // Opened before the assertion can leave the test: the future of std::async waits for its
        // task when destroyed, and the task waits for this gate.
        gate->release();
        ASSERT_TRUE(refreshStarted);

        EXPECT_EQ(caller.get(), newToken) << "the caller still gets the token it waited for";
        auto stored = auth.loadBrowserSession();
        // Storing the new session after a sign-out would sign the user in again. A re-read that
        // finds the same session changes nothing the refresh depends on, so its result is kept.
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
    // The same object through the interface the vendor clients use, where a missing token surfaces
    // as CredentialsUnavailable instead of AuthError.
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
    // The saved key is still in the keyring, but on a reload the browser session goes before it,
    // as at start-up.
    auth.reloadCredentials();
    auto session = credentials.browserIdentity();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->userId, "user-1");
    EXPECT_EQ(session->email, "") << "no e-mail is stored, so none is sent";
}

namespace {

// Why the vendor's clients got no token, as they see it.
std::optional<CredentialsUnavailable> unavailable(VendorCredentials& credentials, bool forceRefresh) {
    // A token that does come back gives nullopt, so the tests assert on the result before using
    // it. An exception of another type passes through and fails the test.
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
    // No refresh was tried, and the empty refreshFailure() is how a client can tell this from a
    // refresh that failed.
    EXPECT_FALSE(failure->refreshFailure());
    EXPECT_STREQ(failure->what(), "Not signed in. Use Sign in with browser or an API key in Settings.");
}

TEST_F(AuthServiceTest, AFailedRefreshIsUnavailableWithOnlyItsOwnMessage) {
    storeSession(60s);
    auth.reloadCredentials();
    idp.enqueue("/.well-known/openid-configuration", FakeReply::withBody(500, "down"));
    auto failure = unavailable(auth, false);
    ASSERT_TRUE(failure);
    // Just the cause, without the words about refreshing and signing in again that
    // validAccessToken() puts around it for the same failure.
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
    // A second service, as the harness's own reads the in-memory keyring. There is no variable and
    // no auth.json here, so the search for credentials gets as far as the locked keyring.
    AuthService locked(harness.login, std::make_shared<LockedKeyring>(), harness.events, harness.clock);
    // Asked directly, the service lets the keyring's own exception out; the vendor interface turns
    // it into its own type with the same text.
    EXPECT_THROW(locked.validAccessToken(), SecretStoreError);
    auto failure = unavailable(locked, false);
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "the keyring is locked");
    EXPECT_FALSE(failure->refreshFailure());
}

namespace {

// The credentials service over a keyring that answers only once the test opens it.
struct StuckKeyringTest : AuthServiceTest {
    std::shared_ptr<GatedSecretStore> keyring = std::make_shared<GatedSecretStore>();
    std::shared_ptr<AuthService> stuck =
        std::make_shared<AuthService>(harness.login, keyring, harness.events, harness.clock);
    // Changed only by notices that runPending() delivers, so it stays 0 until a test pumps the
    // main thread.
    std::size_t keyringAnswers = 0;
    std::uint64_t answerSubscription = harness.events->subscribe(
        std::string(AuthService::keyringAnsweredNotification), [this](const std::any&) { ++keyringAnswers; });

    // Start-up as the program runs it: the read asked for early, then load() on a worker, which the
    // keyring's deadline lets go on.
    void startUpPastTheDeadline() {
        stuck->prefetchStoredAPIKey();
        // The read must have reached the keyring before the clock moves, so that it is the one
        // that runs past the deadline.
        ASSERT_TRUE(keyring->waitForCalls(1));
        std::future<void> load = std::async(std::launch::async, [&] { stuck->load(); });
        // Nothing orders this against the start of load() on its thread, so load() must finish
        // whether the clock moves before or during its wait.
        harness.clock->advance(BoundedSecretStore::defaultDeadline);
        ASSERT_EQ(load.wait_for(10s), std::future_status::ready);
        // Rethrows what load() may have thrown, which wait_for() does not report.
        load.get();
    }

    // Lets the keyring answer and waits (in real time) until the service has heard it.
    void answer(const std::optional<std::string>& stored) {
        // The qualified call goes to the base class past any override, so the item is in place
        // before the gate opens.
        if (stored)
            keyring->MemorySecretStore::store(service, account, *stored);
        keyring->open();
        // At most 1000 tries of 10 ms, about ten seconds. Each one pumps the main thread, since
        // the notice is only queued there.
        for (int attempt = 0; attempt < 1000 && keyringAnswers == 0; ++attempt) {
            std::this_thread::sleep_for(10ms);
            harness.mainThread->runPending();
        }
    }
};

} // namespace

TEST_F(StuckKeyringTest, StartUpGoesOnSignedOutAndALateKeySignsIn) {
    startUpPastTheDeadline();
    EXPECT_FALSE(stuck->credentials());
    EXPECT_TRUE(stuck->isWaitingForKeyring());
    // A vendor call meanwhile finds no token at once instead of queueing behind the stuck read.
    auto failure = unavailable(*stuck, false);
    ASSERT_TRUE(failure);
    EXPECT_STREQ(failure->what(), "the keyring is not answering");

    answer("sk-late");
    // The late key signs in without another load().
    EXPECT_EQ(stuck->credentials(), AuthCredentials::key("sk-late", AuthCredentials::Source::apiKey));
    EXPECT_FALSE(stuck->isWaitingForKeyring());
    EXPECT_EQ(keyringAnswers, 1u);
}

TEST_F(StuckKeyringTest, ALateEmptyAnswerEndsTheWaitSignedOut) {
    startUpPastTheDeadline();
    answer(std::nullopt);
    // An answer without a key still ends the wait and sends its notice.
    EXPECT_FALSE(stuck->credentials());
    EXPECT_FALSE(stuck->isWaitingForKeyring());
    EXPECT_EQ(keyringAnswers, 1u) << "the sign-in state is known now";
}

// A key typed while the keyring is stuck is in force at once; the keyring's late answer (an older
// key) changes nothing, and the typed key is what the keyring holds once it answers.
TEST_F(StuckKeyringTest, AKeyTypedMeanwhileOutlivesTheLateAnswer) {
    startUpPastTheDeadline();
    // Put behind the closed gate, so that the read still pending can find this older key once the
    // gate opens.
    keyring->MemorySecretStore::store(service, account, "sk-old");
    std::future<std::optional<std::string>> save =
        std::async(std::launch::async, [&] { return stuck->saveAPIKey("sk-typed"); });
    // This save waits on a timer of its own. If the clock moved before that timer was set, the
    // deadline would lie ahead of the new time and save.get() would not return.
    ASSERT_TRUE(harness.clock->waitForTimers(1, 10s));
    harness.clock->advance(BoundedSecretStore::defaultDeadline);
    // The message says that the key is not in the keyring yet, although it is already in force.
    EXPECT_EQ(save.get(), "the keyring is not answering");
    EXPECT_EQ(stuck->credentials()->accessToken, "sk-typed");
    EXPECT_FALSE(stuck->isWaitingForKeyring());

    keyring->open();
    // Polls the keyring itself, because no notice is expected that could mark the late write.
    for (int attempt = 0; attempt < 1000 && keyring->MemorySecretStore::read(service, account) != "sk-typed";
         ++attempt)
        std::this_thread::sleep_for(10ms);
    // Delivers whatever the late answer queued, so that a notice or a takeover by the old key
    // would show in the checks below.
    harness.mainThread->runPending();
    EXPECT_EQ(keyring->MemorySecretStore::read(service, account), "sk-typed");
    EXPECT_EQ(stuck->credentials()->accessToken, "sk-typed");
    EXPECT_EQ(keyringAnswers, 0u);
}
