/*
 * Checks how billing replies become figures, without a server: fixture files and inline JSON go
 * through the parsers, and the results are compared with values written out here. One table covers
 * whole credit balances, and later tests take the amount, percentage, period end and top-up rule
 * helpers one at a time. A recurring distinction is between a reply that cannot be read, one that
 * holds no figures, and one whose figures are simply at their defaults. Period end texts depend on
 * the display zone, so tests that expect one set up a fixed display environment first.
 */
#include "Accounts/BillingReplies.hpp"
#include "DisplayEnvironment.hpp"
#include "Model/Vendor/ReplyParsing.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrune;
using namespace kestrune::testkit;

namespace {

// Handed to the parser and also placed in each expected balance, so whole balances can be
// compared, time included.
const Date fetchedAt = parseIsoDate("2026-03-04T05:06:07.089Z").value();
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// The defaults describe the balance expected from an empty config, so a case names just the fields
// that differ. On-demand use starts at 0 while the cap and prepaid balance start absent.
// Designated initializers must follow the declaration order, so moving a field here breaks cases
// that name it out of order.
struct Fields {
    double usagePct = 0;
    double effectiveUsagePct = 0;
    std::optional<std::string> periodEndDisplay;
    bool payAsYouGo = false;
    std::optional<std::int64_t> onDemandCapCents;
    std::optional<std::int64_t> onDemandUsedCents = 0;
    std::optional<std::int64_t> prepaidBalanceCents;
    std::optional<std::string> periodType;
    std::optional<bool> isUnifiedBillingUser;
    std::optional<std::string> subscriptionTier;

    // Values are passed by position. Swapping neighbours of the same type, such as the two
    // percentages, would still compile and compare the wrong figures.
    CreditBalance balance() const {
        return {
            usagePct,          effectiveUsagePct,   periodEndDisplay, payAsYouGo,           onDemandCapCents,
            onDemandUsedCents, prepaidBalanceCents, periodType,       isUnifiedBillingUser, subscriptionTier,
            fetchedAt};
    }
};

std::optional<CreditBalance> parseFixture(const std::string& name) {
    return parseCreditBalance(readFixture("accounts/billing/" + name), fetchedAt);
}

} // namespace

TEST(BillingReplies, FixturesBecomeTheseCreditBalances) {
    // Set up before any fixture is parsed, because the expected period ends are text in this zone
    // and locale.
    FixedDisplayEnvironment display;
    struct Case {
        const char* fixture;
        std::optional<Fields> expected;
    };
    // An absent expectation means no balance at all, while Fields{} means a balance with default
    // figures: an empty object gives the first, an empty config the second. The two percentages
    // differ just in the pay-as-you-go limit cases, for example 100 against 10, where 500 of a
    // 5000 cent cap is used.
    const Case cases[] = {
        {"empty-array.json", std::nullopt},
        {"empty-object.json", std::nullopt},
        {"empty-config.json", Fields{}},
        {"camel-case.json", Fields{.usagePct = 100,
                                   .effectiveUsagePct = 100,
                                   .periodEndDisplay = "July 1, 02:00",
                                   .onDemandCapCents = 0,
                                   .prepaidBalanceCents = 1200,
                                   .periodType = "WEEKLY_CREDITS",
                                   .isUnifiedBillingUser = true,
                                   .subscriptionTier = "Pro"}},
        {"snake-case-in-result.json", Fields{.periodEndDisplay = "July 1, 02:00",
                                             .payAsYouGo = true,
                                             .onDemandCapCents = 3000,
                                             .onDemandUsedCents = 250,
                                             .prepaidBalanceCents = -300,
                                             .periodType = "MONTHLY",
                                             .isUnifiedBillingUser = false,
                                             .subscriptionTier = "Team"}},
        {"derived-usage.json", Fields{.usagePct = 100, .effectiveUsagePct = 100, .onDemandUsedCents = 500}},
        {"pay-as-you-go-over-limit.json", Fields{.usagePct = 100,
                                                 .effectiveUsagePct = 10,
                                                 .payAsYouGo = true,
                                                 .onDemandCapCents = 5000,
                                                 .onDemandUsedCents = 500}},
        {"pay-as-you-go-under-limit.json",
         Fields{.usagePct = 50, .effectiveUsagePct = 20, .payAsYouGo = true, .onDemandCapCents = 3000}},
        {"percent-as-text.json", Fields{.usagePct = 10, .effectiveUsagePct = 10}},
        {"period-end-from-config.json", Fields{.periodEndDisplay = "July 1, 02:00", .periodType = "MONTHLY"}},
        {"date-only-end.json", Fields{}},
        {"extreme-amounts.json", Fields{.onDemandUsedCents = int64Max, .prepaidBalanceCents = int64Min}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.fixture);
        auto parsed = parseFixture(testCase.fixture);
        if (!testCase.expected) {
            EXPECT_FALSE(parsed);
            continue;
        }
        // Stops the test before an empty result is dereferenced; the remaining fixtures are then
        // not checked.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, testCase.expected->balance());
    }
}

TEST(BillingReplies, ABodyThatIsNotJsonFails) {
    EXPECT_THROW(parseCreditBalance("<html>oops</html>", fetchedAt), JsonReplyError);
    // Valid JSON, yet a bare number throws, whereas the empty array fixture above just yields no
    // balance.
    EXPECT_THROW(parseCreditBalance("42", fetchedAt), JsonReplyError)
        << "only an object or array is accepted";
}

TEST(BillingReplies, AmountsAndPercentages) {
    // The literal is dereferenced without a check, so it must be valid JSON. The parsed value gets
    // a name because billingAmount takes a pointer.
    auto amount = [](const char* json) {
        Json value = *parseJson(json);
        return billingAmount(&value);
    };
    auto percent = [](const char* json) {
        Json value = *parseJson(json);
        return billingPercent(&value);
    };
    EXPECT_EQ(amount("1999.9"), 1999);
    // Fractions are cut toward zero; rounding down would give -2000 here.
    EXPECT_EQ(amount("-1999.9"), -1999);
    // An amount may be wrapped in an object, but just under the key val.
    EXPECT_EQ(amount(R"({"val": 1999.9})"), 1999);
    EXPECT_EQ(amount(R"({"value": 5})"), std::nullopt);
    EXPECT_EQ(amount(R"("12")"), std::nullopt);
    // The largest 64-bit value must survive exactly. One more, or anything below the minimum of
    // about -9.22e18, gives no amount rather than a clamped one.
    EXPECT_EQ(amount("9223372036854775807"), int64Max);
    EXPECT_EQ(amount("9223372036854775808"), std::nullopt);
    EXPECT_EQ(amount("-9.3e18"), std::nullopt);
    EXPECT_EQ(billingAmount(nullptr), std::nullopt);
    EXPECT_EQ(percent("42.5"), 42.5);
    EXPECT_EQ(percent("null"), std::nullopt);
}

TEST(BillingReplies, PeriodEndFollowsTheZoneAndLocale) {
    FixedDisplayEnvironment display("Europe/Berlin");
    EXPECT_EQ(formatPeriodEnd("2025-07-01T00:00:00.000Z"), "July 1, 02:00");
    // Berlin is at +01:00 in December, so the hour stays 18:05, while midnight UTC in July moves
    // to 02:00.
    EXPECT_EQ(formatPeriodEnd("2025-12-24T18:05:00+01:00"), "December 24, 18:05");
    EXPECT_EQ(formatPeriodEnd("2025-07-01"), std::nullopt);
    EXPECT_EQ(formatPeriodEnd("2025-07-01T00:00:00"), std::nullopt) << "a zone designator is required";
    FixedDisplayEnvironment utc("UTC");
    EXPECT_EQ(formatPeriodEnd("2025-07-01T00:00:00Z"), "July 1, 00:00");
}

TEST(BillingReplies, AutoTopupRule) {
    // Mixes both key spellings and both amount forms, wrapped and bare, inside a result envelope;
    // the last case but two has no envelope.
    EXPECT_EQ(parseAutoTopupRule(R"({"result": {"rule": {"enabled": true, "topupAmount": {"val": 2500},
                                      "max_amount_per_month": 10000}}})"),
              (AutoTopupInfo{true, 2500, 10000}));
    // A missing rule still gives a default AutoTopupInfo, unlike unreadable text or an array,
    // which give nothing and do not throw.
    EXPECT_EQ(parseAutoTopupRule(R"({"result": {}})"), AutoTopupInfo{});
    EXPECT_EQ(parseAutoTopupRule(R"({"rule": {"enabled": "true", "topupAmount": "5", "topup_amount": 7}})"),
              AutoTopupInfo{})
        << "the text true is not enabled; a present camelCase key hides the other";
    EXPECT_EQ(parseAutoTopupRule("not json"), std::nullopt);
    EXPECT_EQ(parseAutoTopupRule("[]"), std::nullopt);
}
