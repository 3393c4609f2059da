#pragma once

#include "Model/Records/RawValue.hpp"
#include "Support/Dates.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The account credential in force, wherever it came from.
struct AuthCredentials {
    enum class Source { session, apiKey, environment };

    // Sent as the bearer credential: an access token or an API key.
    std::string accessToken;
    std::optional<std::string> refreshToken;
    std::optional<std::string> email;
    std::optional<std::string> userId;
    std::optional<Date> expiresAt;
    Source source = Source::session;
    std::optional<std::string> oidcIssuer;
    std::optional<std::string> oidcClientId;
    std::optional<std::string> principalType;
    std::optional<std::string> principalId;

    bool operator==(const AuthCredentials&) const = default;

    // A key (stored or from the environment) carries nothing but its text.
    static AuthCredentials key(std::string accessToken, Source source);

    // True for a browser session whose token expires within two minutes (or has expired), by its
    // recorded expiry or, failing that, by the token's own "exp".
    bool needsRefresh(Date now) const;
    // The same test with one minute and any source: the recorded expiry alone decides when present.
    bool isNearExpiry(Date now) const;
};

std::string_view rawValue(AuthCredentials::Source source);
template <>
std::optional<AuthCredentials::Source> fromRawValue<AuthCredentials::Source>(std::string_view text);

// What the interface shows of the account.
struct AccountSnapshot {
    bool isSignedIn = false;
    std::optional<std::string> email;
    std::optional<std::string> userId;
    std::optional<AuthCredentials::Source> source;
    std::optional<Date> expiresAt;

    bool operator==(const AccountSnapshot&) const = default;

    std::string displayName() const;
    std::string sourceLabel() const;
};

} // namespace kestrune
