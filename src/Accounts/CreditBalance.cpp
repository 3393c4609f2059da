/*
 * Turns an account's credit figures into the texts and severity levels shown to the user. Money
 * stays in whole 64-bit cents throughout, while usage stays a double that is cut to a whole number
 * only for printing. Amounts lose their sign before they are compared or shown by the balance's
 * methods, so a balance stored as a negative number reads like a positive one. Each result is
 * computed afresh from the fields, so nothing is cached and no order of calls matters.
 */
#include "Accounts/CreditBalance.hpp"

#include "Support/Text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace kestrune {

namespace {

// Listed in the order of the enumerators of CreditBarSeverity; keep the two in step.
constexpr std::array<std::string_view, 3> severityRawValues{"ok", "warning", "critical"};

// "$12.30": always two decimals, from whole cents, so neither a double's rounding nor the
// process's numeric locale can change the figure.
std::string dollarsWithCents(std::int64_t cents) {
    // Expects zero or more cents, as the callers here ensure: 1205 gives "$12.05", while a
    // negative remainder would put a minus sign after the point.
    char fraction[4];
    std::snprintf(fraction, sizeof fraction, "%02lld", static_cast<long long>(cents % 100));
    return "$" + std::to_string(cents / 100) + "." + fraction;
}

// A percentage truncated toward zero, as a decimal integer of any size ("42" for 42.9).
std::string truncatedPercentText(double percent) {
    if (std::isnan(percent))
        return "0";
    // The largest finite double has 309 digits before the point, so sign and terminator fit as
    // well.
    char buffer[400];
    // Adding zero turns a negative zero into zero, so -0.5 reads "0", not "-0".
    std::snprintf(buffer, sizeof buffer, "%.0f", std::trunc(percent) + 0.0);
    return buffer;
}

} // namespace

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    // A sum overflows only when both operands have the same sign, so the sign of one tells which
    // end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return a < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference;
    // A difference overflows only when the operands lie on opposite sides of zero: taking away a
    // negative number passes the upper end, a positive one the lower end.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

std::string_view rawValue(CreditBarSeverity severity) {
    return rawValueIn(severityRawValues, severity);
}

template <> std::optional<CreditBarSeverity> fromRawValue<CreditBarSeverity>(std::string_view text) {
    return caseIn<CreditBarSeverity>(severityRawValues, text);
}

std::int64_t centsMagnitude(std::int64_t cents) {
    // Negating the minimum would itself overflow, which is undefined for signed integers.
    if (cents == std::numeric_limits<std::int64_t>::min())
        return std::numeric_limits<std::int64_t>::max();
    return cents < 0 ? -cents : cents;
}

std::string formatCents(std::int64_t cents) {
    // The magnitude is never negative, so this recurses only once: -1230 gives "-$12.30".
    if (cents < 0)
        return "-" + formatCents(centsMagnitude(cents));
    // Integer arithmetic keeps large amounts exact, where a double would round them.
    if (cents % 100 == 0)
        return "$" + std::to_string(cents / 100);
    return dollarsWithCents(cents);
}

std::string CreditBalance::limitLabel() const {
    // Weekly is tested first and wins if a text holds both words. The match is case-sensitive.
    if (periodType && periodType->find("WEEKLY") != std::string::npos)
        return "Weekly limit";
    if (periodType && periodType->find("MONTHLY") != std::string::npos)
        return "Monthly limit";
    return "Usage";
}

std::string CreditBalance::usageLine() const {
    return "Credits used: " + truncatedPercentText(usagePct) + "%";
}

CreditBarSeverity CreditBalance::barSeverity() const {
    // The limits apply to the exact value, not the printed one: 79.9 is still ok, 80 is a warning.
    if (usagePct >= 100)
        return CreditBarSeverity::critical;
    if (usagePct >= 80)
        return CreditBarSeverity::warning;
    return CreditBarSeverity::ok;
}

// Looks at prepaid credits, then the pay-as-you-go allowance, then the usage percentage. Any
// prepaid balance decides alone: if it gives no warning, the later sources are not consulted.
std::optional<CreditWarning> CreditBalance::warning(const std::optional<AutoTopupInfo>& autoTopup) const {
    std::int64_t prepaid = prepaidBalanceCents ? centsMagnitude(*prepaidBalanceCents) : 0;
    if (prepaid != 0) {
        if (usagePct < 100 || !autoTopup)
            return std::nullopt;
        if (autoTopup->enabled) {
            if (!autoTopup->topupAmountCents || !autoTopup->maxAmountCents)
                return std::nullopt;
            // With top-up on, credits count as low only below one top-up: 1500 cents against a
            // top-up of 2000 warns with "Credits left: $15".
            if (prepaid >= centsMagnitude(*autoTopup->topupAmountCents))
                return std::nullopt;
        } else if (prepaid > 1000) {
            // Without automatic top-up the line is ten dollars: 1000 cents still warns, 1001 does
            // not.
            return std::nullopt;
        }
        return CreditWarning{"Credits left: " + formatCents(prepaid), true};
    }
    if (payAsYouGo && usagePct >= 100) {
        // A cap of 2000 with 1700 used leaves 300, shown as "$3" and critical. An absent amount
        // counts as zero, and use beyond the cap is shown as nothing left.
        std::int64_t left = saturatingSubtract(centsMagnitude(onDemandCapCents.value_or(0)),
                                               centsMagnitude(onDemandUsedCents.value_or(0)));
        if (left < 0)
            left = 0;
        if (left > 1000)
            return std::nullopt;
        return CreditWarning{"Pay-as-you-go limit left: " + formatCents(left), left <= 500};
    }
    if (effectiveUsagePct > 90) {
        // Usage is cut before the subtraction, so the two printed figures add up to 100: 90.5
        // shows as 90 used and 10 left. Usage above 100 leaves 0.
        double left = std::max(0.0, 100 - std::trunc(effectiveUsagePct));
        return CreditWarning{limitLabel() + " left: " + truncatedPercentText(left) + "%",
                             effectiveUsagePct > 95};
    }
    return std::nullopt;
}

std::string CreditBalance::summaryText(const std::optional<AutoTopupInfo>& autoTopup) const {
    std::vector<std::string> lines;
    lines.push_back(limitLabel() + ": " + truncatedPercentText(usagePct) + "%");
    if (periodEndDisplay)
        lines.push_back("Resets " + *periodEndDisplay);

    std::int64_t prepaid = prepaidBalanceCents ? centsMagnitude(*prepaidBalanceCents) : 0;
    if (prepaid != 0) {
        // The empty entry becomes a blank line between sections once the lines are joined.
        lines.emplace_back();
        lines.push_back("Credits: " + formatCents(prepaid));
        if (autoTopup && autoTopup->enabled && autoTopup->topupAmountCents) {
            lines.push_back("Auto topup: " + formatCents(centsMagnitude(*autoTopup->topupAmountCents)));
            if (autoTopup->maxAmountCents)
                lines.push_back("Max monthly topup: " +
                                formatCents(centsMagnitude(*autoTopup->maxAmountCents)));
        } else {
            lines.push_back("Auto topup: disabled");
        }
    }
    if (payAsYouGo) {
        lines.emplace_back();
        // Both amounts keep two decimals so that they line up in style: "$3.00 used of $20.00
        // limit".
        lines.push_back("Pay-as-you-go: " + dollarsWithCents(centsMagnitude(onDemandUsedCents.value_or(0))) +
                        " used of " + dollarsWithCents(centsMagnitude(onDemandCapCents.value_or(0))) +
                        " limit");
    }
    if (subscriptionTier && !subscriptionTier->empty()) {
        lines.emplace_back();
        lines.push_back("Plan: " + *subscriptionTier);
    }
    return joined(lines, "\n");
}

} // namespace kestrune
