#pragma once

#include "Support/Dates.hpp"
#include "Support/Json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The claims object carried in a token's second dot-separated piece. The signature is not
// checked: the claims are only read for display and expiry.
std::optional<Json> jwtClaims(std::string_view token);

// A claim that is a string; absent without claims or when the claim is anything else.
std::optional<std::string> claimString(const std::optional<Json>& claims, std::string_view name);

// The token's "exp" claim (seconds since 1970, integral or not) as a date.
std::optional<Date> jwtExpiry(std::string_view token);

} // namespace kestrune
