/*
 * Turns the JSON bodies of the two billing replies into CreditBalance and AutoTopupInfo values,
 * reading each field under two spellings. Both parsers first step into a "result" object if there
 * is one, then pull fields out through small lookup and conversion helpers that answer with
 * nothing, not an error, for a missing or mistyped value. parseCreditBalance goes on to derive the
 * figures the reply left out, and its steps build on one another: usage share, then on-demand
 * amounts, then the effective share.
 */
#include "Accounts/BillingReplies.hpp"

#include "Model/Vendor/ReplyParsing.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kestrune {

namespace {

using Int64Limits = std::numeric_limits<std::int64_t>;

// The first key when it is present at all (whatever its type), else the second.
const Json* firstPresent(const Json& object, std::string_view first, std::string_view second) {
    // A first key of the wrong type still hides the second: with "creditUsagePercent" holding the
    // text "40" and "credit_usage_percent" the number 40, the caller gets the text and
    // billingPercent turns it into nothing.
    if (const Json* value = jsonFind(object, first))
        return value;
    return jsonFind(object, second);
}

// Unlike firstPresent, a first key whose value has the wrong type is passed over, so a usable
// value under the second spelling is still found.
template <typename IsRightType>
const Json* firstOfType(const Json& object, std::string_view first, std::string_view second,
                        IsRightType isRight) {
    if (const Json* value = jsonFind(object, first); value && isRight(*value))
        return value;
    if (const Json* value = jsonFind(object, second); value && isRight(*value))
        return value;
    return nullptr;
}

std::optional<std::string> textOf(const Json* value) {
    if (value && value->is_string())
        return value->get<std::string>();
    return std::nullopt;
}

// The reference points into `top` or is `top` itself, so the caller has to keep that Json alive
// while it reads from the result.
const Json& unwrappedResult(const Json& top) {
    const Json* result = jsonFind(top, "result");
    return result && result->is_object() ? *result : top;
}

std::optional<std::int64_t> wholeCents(const Json& number) {
    // nlohmann's is_number_integer is also true for unsigned numbers, which need the range check
    // below, so they are kept out of this branch.
    if (number.is_number_integer() && !number.is_number_unsigned())
        return number.get<std::int64_t>();
    if (number.is_number_unsigned()) {
        auto value = number.get<std::uint64_t>();
        // Compared while still unsigned: 2^63 cast first would turn negative and pass as a valid
        // amount.
        if (value > static_cast<std::uint64_t>(Int64Limits::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (number.is_number_float()) {
        // Truncation comes before the range test, so the test sees the value that is cast: 250.9
        // gives 250 and -3.7 gives -3.
        double truncated = std::trunc(number.get<double>());
        // -2^63 still fits; 2^63 does not.
        if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(truncated);
    }
    return std::nullopt;
}

} // namespace

std::optional<double> billingPercent(const Json* value) {
    if (value && value->is_number())
        return value->get<double>();
    return std::nullopt;
}

std::optional<std::int64_t> billingAmount(const Json* value) {
    if (!value)
        return std::nullopt;
    if (value->is_object()) {
        // Just one level is unwrapped; a "val" that is itself an object gives nothing.
        const Json* inner = jsonFind(*value, "val");
        return inner ? wholeCents(*inner) : std::nullopt;
    }
    return wholeCents(*value);
}

std::optional<std::string> formatPeriodEnd(std::string_view text) {
    auto date = parseIsoDate(text);
    if (!date)
        return std::nullopt;
    // ICU reports failure through `status` instead of throwing, so it is checked before the
    // formatter is used.
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("MMMM d, HH:mm"), icu::Locale::getDefault(),
                                 status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Detected afresh each time, so a change of the system's zone is honoured at once.
    format.adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString formatted;
    // UDate is a count of milliseconds since the Unix epoch, so this relies on Date ticking in
    // milliseconds.
    format.format(static_cast<UDate>(date->time_since_epoch().count()), formatted);
    std::string result;
    formatted.toUTF8String(result);
    return result;
}

std::optional<CreditBalance> parseCreditBalance(std::string_view body, Date now) {
    Json top = parseJsonReply(body);
    const Json& outer = unwrappedResult(top);
    const Json* config = jsonFind(outer, "config");
    if (!config || !config->is_object())
        return std::nullopt;

    auto percent = billingPercent(firstPresent(*config, "creditUsagePercent", "credit_usage_percent"));
    auto limit = billingAmount(firstPresent(*config, monthlyLimitKey, "monthly_limit"));
    auto used = billingAmount(jsonFind(*config, "used"));

    CreditBalance balance;
    // A reported percentage wins over the computed one. Without it, 750 used of a 3000 limit gives
    // 25; a missing or zero limit leaves the field at its default and avoids a division by zero.
    if (percent)
        balance.usagePct = std::clamp(*percent, 0.0, 100.0);
    else if (limit && *limit > 0 && used)
        balance.usagePct = std::min(static_cast<double>(*used) / static_cast<double>(*limit) * 100, 100.0);

    auto isObject = [](const Json& value) { return value.is_object(); };
    auto isString = [](const Json& value) { return value.is_string(); };
    const Json* period = firstOfType(*config, "currentPeriod", "current_period", isObject);
    std::optional<std::string> endText;
    if (period) {
        balance.periodType = textOf(firstOfType(*period, "type", "periodType", isString));
        endText = textOf(jsonFind(*period, "end"));
    }
    // The fallback is for a period without a textual "end". An "end" that is text but no valid
    // date does not lead here, and the display stays absent.
    if (!endText)
        endText = textOf(firstOfType(*config, "billingPeriodEnd", "billing_period_end", isString));
    if (endText)
        balance.periodEndDisplay = formatPeriodEnd(*endText);

    balance.onDemandCapCents = billingAmount(firstPresent(*config, "onDemandCap", "on_demand_cap"));
    balance.onDemandUsedCents = billingAmount(firstPresent(*config, "onDemandUsed", "on_demand_used"));
    // Without a reported figure, on-demand use is what exceeds the included limit: 3500 used of
    // 3000 gives 500, and 2000 of 3000 gives 0. From here on onDemandUsedCents holds a value,
    // which the effective share below dereferences unchecked.
    if (!balance.onDemandUsedCents)
        balance.onDemandUsedCents =
            std::max<std::int64_t>(saturatingSubtract(used.value_or(0), limit.value_or(0)), 0);
    // Requiring a cap above zero also keeps the division by `cap` below valid.
    balance.payAsYouGo = balance.onDemandCapCents && *balance.onDemandCapCents > 0;
    balance.prepaidBalanceCents = billingAmount(firstPresent(*config, "prepaidBalance", "prepaid_balance"));

    balance.effectiveUsagePct = balance.usagePct;
    if (balance.payAsYouGo) {
        double cap = static_cast<double>(*balance.onDemandCapCents);
        // With the included usage exhausted, the effective share measures the on-demand cap
        // instead: 500 used of a 2000 cap shows 25, not 100.
        if (balance.usagePct >= 100) {
            balance.effectiveUsagePct =
                std::min(static_cast<double>(*balance.onDemandUsedCents) / cap * 100, 100.0);
        } else if (!percent) {
            // When the share was computed here, limit and cap count as one pool: 1000 used of 3000
            // plus 2000 shows 20, not 33.3. A reported percentage below 100 stays as it is.
            std::int64_t total = saturatingAdd(limit.value_or(0), *balance.onDemandCapCents);
            if (total > 0 && used)
                balance.effectiveUsagePct =
                    std::min(static_cast<double>(*used) / static_cast<double>(total) * 100, 100.0);
        }
    }

    auto isBool = [](const Json& value) { return value.is_boolean(); };
    if (const Json* unified = firstOfType(*config, "isUnifiedBillingUser", "is_unified_billing_user", isBool))
        balance.isUnifiedBillingUser = unified->get<bool>();
    // The tier is looked up beside "config", not inside it.
    balance.subscriptionTier = textOf(firstOfType(outer, "subscriptionTier", "subscription_tier", isString));
    balance.fetchedAt = now;
    return balance;
}

std::optional<AutoTopupInfo> parseAutoTopupRule(std::string_view body) {
    auto top = parseJson(body);
    if (!top || !top->is_object())
        return std::nullopt;
    const Json& outer = unwrappedResult(*top);
    const Json* rule = jsonFind(outer, "rule");
    if (!rule || !rule->is_object())
        return AutoTopupInfo{};
    AutoTopupInfo info;
    const Json* enabled = jsonFind(*rule, "enabled");
    // Just a JSON true enables the rule; 1 or the text "true" leaves it disabled.
    info.enabled = enabled && enabled->is_boolean() && enabled->get<bool>();
    info.topupAmountCents = billingAmount(firstPresent(*rule, "topupAmount", "topup_amount"));
    info.maxAmountCents = billingAmount(firstPresent(*rule, "maxAmountPerMonth", "max_amount_per_month"));
    return info;
}

} // namespace kestrune
