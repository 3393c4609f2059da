#include "Accounts/JwtClaims.hpp"

#include "Accounts/Base64Url.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace kestrune {

std::optional<Json> jwtClaims(std::string_view token) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= token.size()) {
        std::size_t dot = token.find('.', start);
        std::size_t end = dot == std::string_view::npos ? token.size() : dot;
        if (end > start)
            pieces.push_back(token.substr(start, end - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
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
    auto seconds = jsonNumber(*claims, "exp");
    // An absurd expiry cannot be a date; treat it like a missing one.
    if (!seconds || !std::isfinite(*seconds) || std::fabs(*seconds) > 1e14)
        return std::nullopt;
    return dateFromSeconds(*seconds);
}

} // namespace kestrune
