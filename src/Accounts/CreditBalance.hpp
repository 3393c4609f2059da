#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Dates.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The account's automatic top-up rule. The default value is the disabled rule.
struct AutoTopupInfo {
    bool enabled = false;
    std::optional<std::int64_t> topupAmountCents;
    std::optional<std::int64_t> maxAmountCents;

    bool operator==(const AutoTopupInfo&) const = default;
};

// Colour level of the usage bar.
enum class CreditBarSeverity { ok, warning, critical };

std::string_view rawValue(CreditBarSeverity severity);
template <> std::optional<CreditBarSeverity> fromRawValue<CreditBarSeverity>(std::string_view text);

struct CreditWarning {
    std::string text;
    bool critical = false;

    bool operator==(const CreditWarning&) const = default;
};

// The account's credit state as read from the billing service. Amounts are whole cents.
struct CreditBalance {
    // Share of the period's included usage used up, in per cent.
    double usagePct = 0;
    // Usage counting the pay-as-you-go allowance, in per cent.
    double effectiveUsagePct = 0;
    // End of the billing period, already formatted for display.
    std::optional<std::string> periodEndDisplay;
    bool payAsYouGo = false;
    std::optional<std::int64_t> onDemandCapCents;
    std::optional<std::int64_t> onDemandUsedCents;
    std::optional<std::int64_t> prepaidBalanceCents;
    // As the service names it; texts containing "WEEKLY" or "MONTHLY" are recognised.
    std::optional<std::string> periodType;
    std::optional<bool> isUnifiedBillingUser;
    std::optional<std::string> subscriptionTier;
    // Two readings taken at different moments never compare equal.
    Date fetchedAt;

    bool operator==(const CreditBalance&) const = default;

    std::string limitLabel() const;
    // The credits chip: "Credits used: 42%".
    std::string usageLine() const;
    CreditBarSeverity barSeverity() const;
    // The low-credit warning, if any, given the auto top-up rule in force.
    std::optional<CreditWarning> warning(const std::optional<AutoTopupInfo>& autoTopup) const;
    // The multi-line summary of the usage command.
    std::string summaryText(const std::optional<AutoTopupInfo>& autoTopup) const;
};

// "$12" for whole dollars, "$12.34" otherwise.
std::string formatCents(std::int64_t cents);

// |cents|; the most negative amount, which has no positive counterpart, gives the largest one.
std::int64_t centsMagnitude(std::int64_t cents);

// Sums and differences of amounts stop at the ends of the 64-bit range instead of wrapping.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b);

} // namespace kestrune
