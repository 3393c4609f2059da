/*
 * Reads claims out of a JWT by taking its second piece, decoding it and parsing it as JSON. A step
 * that fails gives an absent result instead of an error, and the expiry reader builds on the same
 * path.
 */
#include "Accounts/JwtClaims.hpp"

#include "Support/Base64.hpp"
#include "Support/Text.hpp"

#include <cmath>
#include <vector>

namespace kestrune {

std::optional<Json> jwtClaims(std::string_view token) {
    std::vector<std::string_view> pieces = splitDroppingEmpty(token, '.');
    // Two pieces are enough, so a token without a signature piece is read too.
    if (pieces.size() < 2)
        return std::nullopt;
    auto payload = base64UrlDecode(pieces[1]);
    if (!payload)
        return std::nullopt;
    auto claims = parseJson(*payload);
    if (!claims || !claims->is_object())
        return std::nullopt;
    return claims;
}

std::optional<std::string> claimString(const std::optional<Json>& claims, std::string_view name) {
    if (!claims)
        return std::nullopt;
    return jsonOptionalString(*claims, name);
}

std::optional<Date> jwtExpiry(std::string_view token) {
    auto claims = jwtClaims(token);
    if (!claims)
        return std::nullopt;
    // The limit of 1e14 seconds below is about three million years either way.
    auto seconds = jsonNumber(*claims, "exp");
    // An absurd expiry cannot be a date; treat it like a missing one.
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 1e14)
        return std::nullopt;
    return dateFromSeconds(*seconds);
}

} // namespace kestrune
