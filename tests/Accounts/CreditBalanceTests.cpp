/*
 * Pins down how a credit balance turns into text and warnings. Small builders fill in just the
 * fields a case needs; the cases then check cent formatting, the usage line and bar severity, the
 * choice of a low-credit warning, and the full summary. Amounts are whole 64-bit cents, so the
 * ends of that range are tried beside ordinary sums.
 */
#include "Accounts/CreditBalance.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace kestrune;

namespace {

constexpr std::int64_t mostNegative = std::numeric_limits<std::int64_t>::min();

CreditBalance usage(double usagePct, double effectiveUsagePct) {
    CreditBalance balance;
    balance.usagePct = usagePct;
    balance.effectiveUsagePct = effectiveUsagePct;
    return balance;
}

// Usage defaults to 100% because a prepaid balance raises a warning only once usage is full.
CreditBalance prepaid(std::int64_t cents, double usagePct = 100) {
    auto balance = usage(usagePct, usagePct);
    balance.prepaidBalanceCents = cents;
    return balance;
}

// Usage is full here too, so a case with enough left also shows that pay-as-you-go keeps the
// percentage warning quiet.
CreditBalance payAsYouGo(std::int64_t cap, std::int64_t used) {
    auto balance = usage(100, 100);
    balance.payAsYouGo = true;
    balance.onDemandCapCents = cap;
    balance.onDemandUsedCents = used;
    return balance;
}

const AutoTopupInfo disabledRule{};
const AutoTopupInfo ruleWithMaximum{true, 2000, 10000};
const AutoTopupInfo ruleWithoutMaximum{true, 2000, std::nullopt};

} // namespace

// Whole dollars drop the decimals, other amounts keep two digits: 1205 splits into 12 and 5, and
// the 5 is padded to "05".
TEST(CreditBalance, FormatsCentsAsDollars) {
    EXPECT_EQ(formatCents(1200), "$12");
    EXPECT_EQ(formatCents(0), "$0");
    EXPECT_EQ(formatCents(1234), "$12.34");
    EXPECT_EQ(formatCents(1205), "$12.05");
    EXPECT_EQ(formatCents(std::numeric_limits<std::int64_t>::max()), "$92233720368547758.07");
}

TEST(CreditBalance, MagnitudeOfTheMostNegativeAmountDoesNotOverflow) {
    EXPECT_EQ(centsMagnitude(-300), 300);
    // The true magnitude does not fit in 64 bits, so it is clamped to the largest value, one cent
    // less; the texts below therefore end in .07 and not .08.
    EXPECT_EQ(centsMagnitude(mostNegative), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(formatCents(mostNegative), "-$92233720368547758.07");
    EXPECT_EQ(prepaid(mostNegative).summaryText(std::nullopt),
              "Usage: 100%\n\nCredits: $92233720368547758.07\nAuto topup: disabled");
}

TEST(CreditBalance, LimitLabelUsageLineAndBarSeverity) {
    struct Case {
        std::optional<std::string> periodType;
        const char* label;
    };
    // Matching is case-sensitive and looks for a word inside the type; weekly is preferred when
    // both words occur.
    const Case labels[] = {{"WEEKLY_CREDITS", "Weekly limit"},
                           {"MONTHLY", "Monthly limit"},
                           {"weekly", "Usage"},
                           {"MONTHLY_WEEKLY", "Weekly limit"},
                           {std::nullopt, "Usage"}};
    for (const auto& testCase : labels) {
        CreditBalance balance;
        balance.periodType = testCase.periodType;
        EXPECT_EQ(balance.limitLabel(), testCase.label);
    }
    // Decimals are cut toward zero, so 42.9 gives 42 and -0.5 gives 0 without a minus sign. The
    // effective share is 0 in these checks, which shows that line and bar read usagePct.
    EXPECT_EQ(usage(42.9, 0).usageLine(), "Credits used: 42%");
    EXPECT_EQ(usage(-0.5, 0).usageLine(), "Credits used: 0%");
    EXPECT_EQ(usage(-1e30, 0).usageLine(), "Credits used: -1000000000000000019884624838656%")
        << "a percentage beyond the 64-bit range is still written exactly";
    EXPECT_EQ(usage(79.99, 0).barSeverity(), CreditBarSeverity::ok);
    EXPECT_EQ(usage(80, 0).barSeverity(), CreditBarSeverity::warning);
    EXPECT_EQ(usage(100, 0).barSeverity(), CreditBarSeverity::critical);
    EXPECT_EQ(fromRawValue<CreditBarSeverity>("critical"), CreditBarSeverity::critical);
    EXPECT_FALSE(fromRawValue<CreditBarSeverity>("Critical"));
}

TEST(CreditBalance, LowCreditWarning) {
    struct Case {
        const char* name;
        CreditBalance balance;
        std::optional<AutoTopupInfo> rule;
        std::optional<CreditWarning> expected;
    };
    // With a disabled rule, prepaid credit warns at 1000 cents or less; with an enabled rule that
    // has a maximum, below one top-up (1999 against 2000). Pay-as-you-go looks at cap minus used:
    // 5000 - 4500 = 500 sets the flag, 501 does not, and 1001 gives no warning. Overspending
    // leaves 0, not a negative rest. The percentage warning starts above 90% effective usage.
    const Case cases[] = {
        {"prepaid $10 at 100% with a disabled rule", prepaid(1000), disabledRule,
         CreditWarning{"Credits left: $10", true}},
        {"prepaid $10.01", prepaid(1001), disabledRule, std::nullopt},
        {"prepaid below 100% usage, even above 90% effective",
         [] {
             // Effective usage of 99 would raise the percentage warning if the prepaid balance did
             // not rule it out.
             auto b = prepaid(500, 99);
             b.effectiveUsagePct = 99;
             return b;
         }(),
         disabledRule, std::nullopt},
        {"prepaid at 100% without a rule", prepaid(500), std::nullopt, std::nullopt},
        {"enabled rule, prepaid below one top-up", prepaid(1999), ruleWithMaximum,
         CreditWarning{"Credits left: $19.99", true}},
        {"enabled rule, prepaid one top-up", prepaid(2000), ruleWithMaximum, std::nullopt},
        {"enabled rule without maximum", prepaid(1999), ruleWithoutMaximum, std::nullopt},
        {"negative prepaid counts by magnitude", prepaid(-300), disabledRule,
         CreditWarning{"Credits left: $3", true}},
        {"pay-as-you-go $10 left", payAsYouGo(5000, 4000), std::nullopt,
         CreditWarning{"Pay-as-you-go limit left: $10", false}},
        {"pay-as-you-go $5 left", payAsYouGo(5000, 4500), std::nullopt,
         CreditWarning{"Pay-as-you-go limit left: $5", true}},
        {"pay-as-you-go $5.01 left", payAsYouGo(5000, 4499), std::nullopt,
         CreditWarning{"Pay-as-you-go limit left: $5.01", false}},
        {"pay-as-you-go $10.01 left", payAsYouGo(5000, 3999), std::nullopt, std::nullopt},
        {"pay-as-you-go overspent", payAsYouGo(5000, 6000), std::nullopt,
         CreditWarning{"Pay-as-you-go limit left: $0", true}},
        {"pay-as-you-go at the extremes", payAsYouGo(mostNegative, mostNegative), std::nullopt,
         CreditWarning{"Pay-as-you-go limit left: $0", true}},
        {"zero prepaid falls through to the percentage",
         [] {
             // A balance of zero counts as no prepaid credit, so the effective share decides: 100
             // - 92 = 8.
             auto b = prepaid(0, 50);
             b.effectiveUsagePct = 92;
             return b;
         }(),
         disabledRule, CreditWarning{"Usage left: 8%", false}},
        {"exactly 90%", usage(50, 90), std::nullopt, std::nullopt},
        {"90.5%", usage(50, 90.5), std::nullopt, CreditWarning{"Usage left: 10%", false}},
        {"95.01%", usage(50, 95.01), std::nullopt, CreditWarning{"Usage left: 5%", true}},
        {"100%", usage(50, 100), std::nullopt, CreditWarning{"Usage left: 0%", true}},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(testCase.balance.warning(testCase.rule), testCase.expected) << testCase.name;
}

// Blocks are separated by one blank line, and a block without data leaves no gap behind.
TEST(CreditBalance, SummaryText) {
    CreditBalance weekly = usage(42.5, 42.5);
    weekly.periodType = "WEEKLY";
    weekly.prepaidBalanceCents = 1200;
    weekly.subscriptionTier = "Pro";
    EXPECT_EQ(weekly.summaryText(AutoTopupInfo{true, 2500, 10000}),
              "Weekly limit: 42%\n\nCredits: $12\nAuto topup: $25\nMax monthly topup: $100\n\nPlan: Pro");

    CreditBalance full = usage(100, 100);
    full.periodEndDisplay = "July 1, 02:00";
    full.prepaidBalanceCents = -300;
    full.payAsYouGo = true;
    full.onDemandCapCents = 5000;
    full.onDemandUsedCents = -1234;
    full.subscriptionTier = "";
    // The rule is enabled but has no amount, so it reads as disabled and its maximum is left out.
    // The empty plan name drops its block, and negative amounts appear without a sign.
    EXPECT_EQ(full.summaryText(AutoTopupInfo{true, std::nullopt, 10000}),
              "Usage: 100%\nResets July 1, 02:00\n\nCredits: $3\nAuto topup: disabled\n\n"
              "Pay-as-you-go: $12.34 used of $50.00 limit");

    // Whole cents, not a double: an amount past 2^53 cents keeps its last cent.
    CreditBalance huge = payAsYouGo(mostNegative, 9007199254740993);
    EXPECT_EQ(huge.summaryText(std::nullopt),
              "Usage: 100%\n\nPay-as-you-go: $90071992547409.93 used of $92233720368547758.07 limit");

    // With a prepaid balance of zero the whole credits block goes, and the top-up line with it,
    // even though the rule is enabled.
    CreditBalance plain = usage(0, 0);
    plain.prepaidBalanceCents = 0;
    EXPECT_EQ(plain.summaryText(AutoTopupInfo{true, -2500, std::nullopt}), "Usage: 0%");
}

TEST(CreditBalance, ReadingsTakenAtDifferentMomentsDiffer) {
    CreditBalance first = usage(10, 10);
    // The copy carries the same fetchedAt, so the millisecond added below is the only difference:
    // the time of reading is part of equality.
    CreditBalance second = first;
    EXPECT_EQ(first, second);
    second.fetchedAt += std::chrono::milliseconds(1);
    EXPECT_NE(first, second);
}
