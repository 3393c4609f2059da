/*
 * Drives BillingService over HTTP against a local fake server and checks the state it holds after
 * each refresh along with the requests it sent. BillingHarness prepares the account, the user's
 * agreement to the server and a clock shared by sign-in and billing. A test queues its replies
 * before calling refresh, then reads the balance, the top-up rule, the last error and the recorded
 * requests. Tests about keeping or clearing earlier state call prime() first, which leaves a known
 * balance and rule behind.
 */
#include "Accounts/BillingService.hpp"
#include "AccountsTestSupport.hpp"
#include "DisplayEnvironment.hpp"
#include "Model/Vendor/ClientIdentity.hpp"
#include "Support/Text.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// The fake server stands in for the vEZ service, to which a browser sign-in goes; with
// sessionNotAgreed it is a server of one's own the user has not agreed to send the sign-in to.
enum class Account { signedOut, apiKey, session, sessionWithoutUserId, sessionNotAgreed };

// What the rule reply queued in prime() parses to; that reply has no monthly maximum, so the last
// field is absent.
const AutoTopupInfo primedRule{true, 2500, std::nullopt};

// Members initialize in declaration order: the clock comes from auth, the base from the running
// server, and billing comes last because it uses all of them. The constructor body then fills in
// credentials and agreement.
struct BillingHarness {
    explicit BillingHarness(Account account) {
        if (account == Account::apiKey)
            auth.auth->saveAPIKey("sk-test");
        if (account != Account::signedOut && account != Account::apiKey) {
            // Expiry is measured on the virtual clock, so the token stays valid through the one
            // second that prime() advances.
            Json entry = {{"key", tokenExpiringAt(auth.clock->now() + 1h)}, {"auth_mode", "oidc"}};
            if (account != Account::sessionWithoutUserId)
                entry["user_id"] = "user-1";
            auth.writeSession(entry);
            // Has to follow writeSession, so that the entry just written is picked up.
            auth.auth->reloadCredentials();
        }
        // Agreement is also given for the signed-out and API key accounts, so their refreshes stop
        // for lack of a sign-in and not for lack of agreement.
        if (account != Account::sessionNotAgreed)
            destinations->answer(apiBase, true);
    }

    // A successful refresh that leaves a balance of $12 and an enabled rule behind.
    CreditBalance prime() {
        // The nonzero prepaid balance is what makes refresh go on to ask for the rule, hence the
        // second queued reply.
        api.enqueue("/billing", jsonReply(200, {{"config", {{"prepaidBalance", 1200}}}}));
        api.enqueue("/auto-topup-rule",
                    jsonReply(200, {{"rule", {{"enabled", true}, {"topupAmount", 2500}}}}));
        auto balance = billing.refresh(true);
        EXPECT_TRUE(balance);
        EXPECT_EQ(billing.latestAutoTopup(), primedRule);
        // Gives the next reading a later fetchedAt, so it differs from this balance even if the
        // figures agree.
        clock->advance(1s);
        return *balance;
    }

    // Lists requests in the order received, including those answered with a redirect or an error.
    std::vector<std::string> paths() const {
        std::vector<std::string> seen;
        for (const auto& request : api.requests())
            seen.push_back(request.path);
        return seen;
    }

    AuthHarness auth;
    FakeHttpServer api;
    std::shared_ptr<VirtualClock> clock = auth.clock;
    // Ends in a slash on purpose: the header test checks that the request path still starts with a
    // single one.
    std::string apiBase = api.baseUrl() + "/";
    std::shared_ptr<SignInDestinations> destinations =
        std::make_shared<SignInDestinations>(std::make_shared<MemoryDefaults>());
    // The base is read through a lambda, so a test can change apiBase after construction. The
    // lambda holds this, so a harness must stay where it was built.
    BillingService billing{std::make_shared<DestinationCredentials>(auth.auth, destinations),
                           [this] { return apiBase; }, makeCurlHttpClient(), clock};
};

} // namespace

TEST(BillingService, RefreshOutcomes) {
    const std::string longBody(500, 'b');
    // The state expected after one refresh. When primedBalanceKept is false, the old balance was
    // either replaced or cleared, and balance tells which; for unprimed cases there was none.
    struct Expected {
        bool balance; // a balance is held afterwards
        bool primedBalanceKept;
        std::optional<AutoTopupInfo> autoTopup;
        bool pollWanted;
        bool usageVisible;
        // May contain {host}, filled in during the run because the fake server's address is not
        // known when the table is written.
        std::optional<std::string> lastError;
        std::vector<std::string> paths; // requests of this refresh
    };
    // With silent set, a missing sign-in or agreement leaves no error, but a failed reply is still
    // recorded, as the 403 case shows.
    struct Case {
        const char* name;
        Account account;
        bool silent;
        bool primed;
        std::vector<std::pair<std::string, FakeReply>> replies;
        Expected expected;
    };
    // Three outcomes matter after priming. A bad status or unreadable body keeps both balance and
    // rule. An empty config replaces the balance and drops the rule, with no rule request. A
    // missing config clears both and ends polling, yet usage stays visible. Any nonzero prepaid
    // balance, even -300, leads to a rule request, and if that fails the old rule remains without
    // an error.
    const Case cases[] = {
        {"signed out",
         Account::signedOut,
         false,
         false,
         {},
         {false, false, std::nullopt, false, false, "Sign in to view usage", {}}},
        {"signed out, silent",
         Account::signedOut,
         true,
         false,
         {},
         {false, false, std::nullopt, false, false, std::nullopt, {}}},
        {"API key",
         Account::apiKey,
         false,
         false,
         {},
         {false,
          false,
          std::nullopt,
          false,
          false,
          "Usage is available when signed in with a Zori account (not an API key).",
          {}}},
        // Nothing is asked of a server the sign-in may not go to, so it never sees the token.
        {"sign-in not agreed for the server",
         Account::sessionNotAgreed,
         false,
         false,
         {},
         {false,
          false,
          std::nullopt,
          false,
          false,
          "The vEZ sign-in is not sent to {host} unless you agree to it in Settings → Models.",
          {}}},
        {"sign-in not agreed for the server, silent",
         Account::sessionNotAgreed,
         true,
         false,
         {},
         {false, false, std::nullopt, false, false, std::nullopt, {}}},
        {"status 403 keeps the old balance",
         Account::session,
         true,
         true,
         {{"/billing", FakeReply::withBody(403, longBody)}},
         {true, true, primedRule, true, true, "Billing HTTP 403: " + longBody.substr(0, 200), {"/billing"}}},
        {"body not JSON keeps the old balance",
         Account::session,
         true,
         true,
         {{"/billing", FakeReply::withBody(200, "<html>")}},
         {true,
          true,
          primedRule,
          true,
          true,
          "The data couldn't be read because it isn't valid JSON.",
          {"/billing"}}},
        {"empty config",
         Account::session,
         true,
         true,
         {{"/billing", jsonReply(200, {{"config", Json::object()}})}},
         {true, false, std::nullopt, true, true, std::nullopt, {"/billing"}}},
        {"no config",
         Account::session,
         true,
         true,
         {{"/billing", jsonReply(200, Json::object())}},
         {false, false, std::nullopt, false, true, "No billing data available.", {"/billing"}}},
        {"prepaid credits fetch the rule",
         Account::session,
         true,
         false,
         {{"/billing", jsonReply(200, {{"config", {{"prepaidBalance", -300}}}})},
          {"/auto-topup-rule", jsonReply(200, {{"result", Json::object()}})}},
         {true, false, AutoTopupInfo{}, true, true, std::nullopt, {"/billing", "/auto-topup-rule"}}},
        {"a failing rule request keeps the old rule",
         Account::session,
         true,
         true,
         {{"/billing", jsonReply(200, {{"config", {{"prepaidBalance", 500}}}})},
          {"/auto-topup-rule", FakeReply::withBody(500, "")}},
         {true, false, primedRule, true, true, std::nullopt, {"/billing", "/auto-topup-rule"}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new harness for each case, so no balance, error or queued reply carries over.
        BillingHarness harness(testCase.account);
        std::optional<CreditBalance> primed;
        if (testCase.primed)
            primed = harness.prime();
        // Priming makes two requests of its own; counting them here lets the path check below skip
        // them.
        std::size_t before = harness.api.requests().size();
        // Queued after priming, which would otherwise consume these replies itself.
        for (const auto& [path, reply] : testCase.replies)
            harness.api.enqueue(path, reply);

        auto result = harness.billing.refresh(testCase.silent);

        const auto& expected = testCase.expected;
        auto held = harness.billing.latestBalance();
        EXPECT_EQ(held.has_value(), expected.balance);
        EXPECT_EQ(result, held) << "the result is the balance held";
        // Comparing whole balances includes fetchedAt, so a fresh reading with equal figures would
        // not pass as the old one. If nothing is held, neither branch applies and the has_value
        // check above decides.
        if (expected.primedBalanceKept) {
            EXPECT_EQ(held, primed);
        } else if (held && primed) {
            EXPECT_NE(held, primed) << "a new reading replaced the old balance";
        }
        EXPECT_EQ(harness.billing.latestAutoTopup(), expected.autoTopup);
        EXPECT_EQ(harness.billing.pollWanted(), expected.pollWanted);
        EXPECT_EQ(harness.billing.usageVisible(), expected.usageVisible);
        std::optional<std::string> lastError = expected.lastError;
        if (lastError)
            lastError = replacingAll(*lastError, "{host}", SignInDestinations::hostOf(harness.apiBase));
        EXPECT_EQ(harness.billing.lastError(), lastError);
        auto paths = harness.paths();
        EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()),
                  expected.paths);
    }
}

TEST(BillingService, RequestsCarryTheirHeadersUnderTheTrimmedBase) {
    BillingHarness harness(Account::session);
    harness.prime();
    auto requests = harness.api.requests();
    // The test indexes both entries below, so it must stop here if either is missing.
    ASSERT_EQ(requests.size(), 2u);
    const auto& billing = requests[0];
    EXPECT_EQ(billing.method, "GET");
    EXPECT_EQ(billing.path, "/billing") << "no double slash after a base ending in /";
    EXPECT_EQ(billing.query, "format=credits");
    auto token = harness.auth.auth->currentAccessToken().value();
    EXPECT_EQ(billing.header("Accept"), "application/json");
    EXPECT_EQ(billing.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(billing.header("X-VEZ-Token-Auth"), "vez-zori-cli");
    EXPECT_EQ(billing.header("x-userid"), "user-1");
    EXPECT_EQ(billing.header("x-zori-client-version"), "0.2.102");
    EXPECT_EQ(billing.header("x-zori-client-identifier"), "zori-shell");
    EXPECT_EQ(billing.header("User-Agent"), clientUserAgent(clientArch()));

    const auto& rule = requests[1];
    EXPECT_EQ(rule.path, "/auto-topup-rule");
    EXPECT_EQ(rule.header("Authorization"), "Bearer " + token);
    EXPECT_EQ(rule.header("x-userid"), "user-1");
    // The rule request carries the sign-in and user id but not the client identifier or the
    // client's User-Agent that the billing request sends.
    EXPECT_FALSE(rule.header("x-zori-client-identifier"));
    EXPECT_NE(rule.header("User-Agent"), clientUserAgent(clientArch()));
}

TEST(BillingService, MovedRequestsAreFollowedWithTheirHeaders) {
    BillingHarness harness(Account::session);
    // The two endpoints use different redirect codes, 301 and 302, each with a Location on the
    // same server.
    harness.api.enqueue("/billing",
                        FakeReply::withBody(301, "", {{"Location", "/v2/billing?format=credits"}}));
    harness.api.enqueue("/v2/billing", jsonReply(200, {{"config", {{"prepaidBalance", 1200}}}}));
    harness.api.enqueue("/auto-topup-rule",
                        FakeReply::withBody(302, "", {{"Location", "/v2/auto-topup-rule"}}));
    harness.api.enqueue("/v2/auto-topup-rule",
                        jsonReply(200, {{"rule", {{"enabled", true}, {"topupAmount", 2500}}}}));

    auto balance = harness.billing.refresh(false);

    ASSERT_TRUE(balance);
    EXPECT_EQ(harness.billing.latestAutoTopup(), primedRule);
    EXPECT_EQ(harness.billing.lastError(), std::nullopt);
    // The billing redirect is followed to its end before the rule is requested, since the balance
    // decides whether the rule is needed.
    EXPECT_EQ(harness.paths(), (std::vector<std::string>{"/billing", "/v2/billing", "/auto-topup-rule",
                                                         "/v2/auto-topup-rule"}));
    auto token = harness.auth.auth->currentAccessToken().value();
    // Covers the redirected requests as well as the first ones, so the headers must be sent again
    // on each hop.
    for (const auto& request : harness.api.requests()) {
        SCOPED_TRACE(request.path);
        EXPECT_EQ(request.header("Authorization"), "Bearer " + token);
        EXPECT_EQ(request.header("x-userid"), "user-1");
        EXPECT_EQ(request.header("x-email"), std::nullopt) << "billing names the account by its id alone";
    }
}

TEST(BillingService, NoUserIdHeaderWithoutAUserId) {
    BillingHarness harness(Account::sessionWithoutUserId);
    // An empty config has no prepaid balance, so no rule request follows and exactly one request
    // is expected.
    harness.api.enqueue("/billing", jsonReply(200, {{"config", Json::object()}}));
    harness.billing.refresh(true);
    ASSERT_EQ(harness.api.requests().size(), 1u);
    EXPECT_FALSE(harness.api.requests()[0].header("x-userid"));
}

TEST(BillingService, TransportFailureAndAnInvalidBaseAreReported) {
    BillingHarness harness(Account::session);
    auto primed = harness.prime();
    harness.apiBase = "http://127.0.0.1:1";
    // The new base is another destination and needs its own agreement; without it the refresh
    // would report the missing agreement instead of a connection failure.
    harness.destinations->answer(harness.apiBase, true);
    EXPECT_EQ(harness.billing.refresh(true), primed);
    // The wording comes from the transport, so the test requires just some text.
    EXPECT_TRUE(harness.billing.lastError().has_value());
    EXPECT_FALSE(harness.billing.lastError()->empty());

    harness.apiBase = "";
    // Here the return value and the held balance part: refresh returns nothing for an invalid
    // base, while latestBalance still gives the primed one. The connection failure above returned
    // the held balance.
    EXPECT_EQ(harness.billing.refresh(true), std::nullopt);
    EXPECT_EQ(harness.billing.lastError(), "Invalid billing URL");
    EXPECT_EQ(harness.billing.latestBalance(), primed) << "the balance held is not touched";
}

TEST(BillingService, TheBalanceCarriesThePeriodEndForTheUsersZone) {
    // Created before the refresh, because the period end is turned into text for the zone in
    // force.
    FixedDisplayEnvironment display("Europe/Berlin");
    BillingHarness harness(Account::session);
    harness.api.enqueue(
        "/billing",
        jsonReply(200, {{"config",
                         {{"creditUsagePercent", 42.5},
                          {"currentPeriod", {{"type", "WEEKLY"}, {"end", "2025-07-01T00:00:00.000Z"}}}}}}));
    auto balance = harness.billing.refresh(false);
    ASSERT_TRUE(balance);
    // The virtual clock has not moved since the refresh, so an exact match is possible.
    EXPECT_EQ(balance->fetchedAt, harness.clock->now());
    // The summary drops the fraction of 42.5, and midnight UTC becomes 02:00 in Berlin.
    EXPECT_EQ(balance->summaryText(std::nullopt), "Weekly limit: 42%\nResets July 1, 02:00");
}

TEST(BillingService, SigningOutClearsTheFiguresButASilentRefreshKeepsTheLastFailure) {
    BillingHarness harness(Account::session);
    harness.prime();
    // Leaves a known error in place before signing out, so the last checks can tell whether the
    // silent refresh overwrote it.
    harness.api.enqueue("/billing", FakeReply::withBody(403, "forbidden"));
    harness.billing.refresh(true);
    harness.auth.auth->signOut();

    // Being signed out clears the balance, polling and visibility even when silent; a refresh that
    // is not silent would also set the sign-in message as the error.
    EXPECT_EQ(harness.billing.refresh(true), std::nullopt);
    EXPECT_EQ(harness.billing.latestBalance(), std::nullopt);
    EXPECT_FALSE(harness.billing.pollWanted());
    EXPECT_FALSE(harness.billing.usageVisible());
    EXPECT_EQ(harness.billing.lastError(), "Billing HTTP 403: forbidden");
    EXPECT_EQ(harness.billing.latestAutoTopup(), primedRule) << "the rule is the app model's to clear";
}
