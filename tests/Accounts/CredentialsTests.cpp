/*
 * Checks how sign-in data is read: claims and expiry from a token's payload, the two expiry
 * questions asked of credentials, and the texts built from an account snapshot. Time is one fixed
 * instant passed in by hand, so the limits can be tested to the second without waiting.
 * Credentials can carry two dates, a recorded one and the token's own `exp`, and much of the
 * checking is about which of them counts.
 */
#include "Accounts/AuthCredentials.hpp"
#include "Accounts/JwtClaims.hpp"
#include "AccountsTestSupport.hpp"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

// The virtual clock starts at the instant that `exp` 1767225600 stands for; the expiry test below
// relies on the two being equal.
const Date now = VirtualClock::defaultStart;

// Without a token expiry the token carries only `sub`, so the recorded date is the only one left,
// and with both empty there is no date at all.
AuthCredentials sessionWith(std::optional<Date> expiresAt, std::optional<Date> tokenExpiry) {
    AuthCredentials credentials;
    credentials.source = AuthCredentials::Source::session;
    credentials.accessToken = tokenExpiry ? tokenExpiringAt(*tokenExpiry) : makeJwt({{"sub", "user-1"}});
    credentials.expiresAt = expiresAt;
    return credentials;
}

} // namespace

TEST(JwtClaims, ReadsThePayloadAndRefusesWhatIsNotAnObject) {
    auto claims = jwtClaims(makeJwt({{"sub", "abc"}, {"email", "a@b.c"}}));
    ASSERT_TRUE(claims);
    EXPECT_EQ((*claims)["email"], "a@b.c");

    EXPECT_FALSE(jwtClaims("no-dots-at-all"));
    EXPECT_FALSE(jwtClaims("head.!!!not-base64!!!.sig"));
    // Decodes and parses, but to an array: the payload must be an object.
    EXPECT_FALSE(jwtClaims("head." + base64UrlEncode("[1,2]") + ".sig"));
    // Empty pieces are dropped, so "..x" has a single piece.
    EXPECT_FALSE(jwtClaims("..x"));
}

TEST(JwtClaims, ExpiryAcceptsIntegralAndFractionalSeconds) {
    EXPECT_EQ(jwtExpiry(makeJwt({{"exp", 1767225600}})), now);
    EXPECT_EQ(jwtExpiry(makeJwt({{"exp", 1767225600.5}})), now + 500ms);
    EXPECT_FALSE(jwtExpiry(makeJwt({{"exp", "1767225600"}})));
    EXPECT_FALSE(jwtExpiry(makeJwt({{"sub", "x"}})));
}

TEST(AuthCredentials, NeedsRefreshOnlyForSessionsCloseToExpiry) {
    struct Case {
        const char* name;
        std::optional<Date> expiresAt;
        std::optional<Date> tokenExpiry;
        bool needsRefresh;
    };
    // Either date can ask for a refresh, and the limit is exclusive: 119 s left is true, 120 s is
    // false. A token `exp` in 60 s wins over a recorded expiry an hour away.
    const Case cases[] = {
        {"recorded expiry in 119 s", now + 119s, std::nullopt, true},
        {"recorded expiry in 120 s", now + 120s, std::nullopt, false},
        {"recorded expiry in the past", now - 1h, std::nullopt, true},
        {"far recorded expiry but token exp in 60 s", now + 1h, now + 60s, true},
        {"both far", now + 1h, now + 1h, false},
        {"only the token's exp, close", std::nullopt, now + 30s, true},
        {"no date at all", std::nullopt, std::nullopt, false},
    };
    for (const auto& testCase : cases) {
        auto credentials = sessionWith(testCase.expiresAt, testCase.tokenExpiry);
        EXPECT_EQ(credentials.needsRefresh(now), testCase.needsRefresh) << testCase.name;
    }
    // The token expired an hour ago, so only the source can make the answer false.
    auto key = AuthCredentials::key(tokenExpiringAt(now - 1h), AuthCredentials::Source::apiKey);
    EXPECT_FALSE(key.needsRefresh(now)) << "a key is never refreshed";
}

// Unlike in needsRefresh, the token's `exp` counts only when no expiry is recorded: an hour
// recorded with 10 s on the token is not near expiry.
TEST(AuthCredentials, NearExpiryLetsTheRecordedExpiryDecideAlone) {
    EXPECT_TRUE(sessionWith(now + 59s, now + 1h).isNearExpiry(now));
    EXPECT_FALSE(sessionWith(now + 1h, now + 10s).isNearExpiry(now));
    EXPECT_TRUE(sessionWith(std::nullopt, now + 10s).isNearExpiry(now));
    EXPECT_FALSE(sessionWith(std::nullopt, std::nullopt).isNearExpiry(now));
}

TEST(AuthCredentials, SourceRawValuesAreExact) {
    EXPECT_EQ(fromRawValue<AuthCredentials::Source>("apiKey"), AuthCredentials::Source::apiKey);
    EXPECT_EQ(rawValue(AuthCredentials::Source::environment), "environment");
    EXPECT_FALSE(fromRawValue<AuthCredentials::Source>("ApiKey"));
}

TEST(AccountSnapshot, DisplayNameAndSourceLabel) {
    using Source = AuthCredentials::Source;
    struct Case {
        AccountSnapshot snapshot;
        const char* displayName;
        const char* sourceLabel;
    };
    // The name falls through in order: signed out, email, user id, then a text for the source.
    // Empty strings are skipped like missing ones, so "" with "user-1" gives "user-1". The label
    // depends on the source alone, even when signed out.
    const Case cases[] = {
        {{false, "a@b.c", std::nullopt, Source::session, std::nullopt}, "Not signed in", "Browser sign-in"},
        {{true, "a@b.c", "user-1", Source::session, std::nullopt}, "a@b.c", "Browser sign-in"},
        {{true, "", "user-1", Source::session, std::nullopt}, "user-1", "Browser sign-in"},
        {{true, std::nullopt, std::nullopt, Source::apiKey, std::nullopt}, "API key", "API key"},
        {{true, std::nullopt, "", Source::environment, std::nullopt},
         "VEZ_API_KEY (environment)",
         "Environment variable"},
        {{true, std::nullopt, std::nullopt, Source::session, std::nullopt}, "Signed in", "Browser sign-in"},
        {{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, "Signed in", "—"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.snapshot.displayName(), testCase.displayName);
        EXPECT_EQ(testCase.snapshot.sourceLabel(), testCase.sourceLabel);
    }
}
