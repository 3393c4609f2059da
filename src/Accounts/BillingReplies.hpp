#pragma once

#include "Accounts/CreditBalance.hpp"
#include "Support/Dates.hpp"
#include "Support/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The camelCase key of the period's included usage, tried before "monthly_limit".
inline constexpr std::string_view monthlyLimitKey = "monthlyLimit";

// The reply of "/billing?format=credits": absent when it holds no "config" object. Throws
// JsonReplyError when the body is not a JSON object or array. `now` becomes `fetchedAt`.
std::optional<CreditBalance> parseCreditBalance(std::string_view body, Date now);

// The reply of "/auto-topup-rule": the disabled rule when it holds no "rule" object; absent when
// it is not a JSON object.
std::optional<AutoTopupInfo> parseAutoTopupRule(std::string_view body);

// A JSON number as a percentage; anything else (or nullptr) gives nothing.
std::optional<double> billingPercent(const Json* value);

// Whole cents from a number or an object holding the number in "val"; fractions are truncated
// toward zero. Amounts outside the signed 64-bit range, numbers written as text and anything
// else (or nullptr) give nothing.
std::optional<std::int64_t> billingAmount(const Json* value);

// An ISO 8601 date-time with a zone designator, as "July 1, 02:00" in the user's locale and the
// system's time zone.
std::optional<std::string> formatPeriodEnd(std::string_view text);

} // namespace kestrune
