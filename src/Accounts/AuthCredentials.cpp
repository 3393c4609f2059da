/*
 * Answers when a credential is due for renewal and how the account is worded for the user. Both
 * expiry tests rest on expiresWithin and differ in margin and in which expiry they trust. The
 * wording prefers an identity, such as the email, and falls back on where the credential came
 * from.
 */
#include "Accounts/AuthCredentials.hpp"

#include "Accounts/JwtClaims.hpp"

namespace kestrune {

namespace {

// Kept in the order of Source's enumerators, since nothing else here ties a text to its case.
constexpr std::array<std::string_view, 3> sourceRawValues{"session", "apiKey", "environment"};

bool expiresWithin(std::optional<Date> expiry, Date now, std::chrono::seconds margin) {
    // An unknown expiry never counts as near, and a past one does, its difference being negative.
    // With a margin of 120 seconds, 119 left is near and 120 is not.
    return expiry && *expiry - now < margin;
}

} // namespace

AuthCredentials AuthCredentials::key(std::string accessToken, Source source) {
    AuthCredentials credentials;
    credentials.accessToken = std::move(accessToken);
    credentials.source = source;
    return credentials;
}

bool AuthCredentials::needsRefresh(Date now) const {
    if (source != Source::session)
        return false;
    constexpr std::chrono::seconds margin{120};
    // The token's own expiry is consulted even when the recorded one is far away: the recorded
    // lifetime may be longer than what the token really carries.
    return expiresWithin(expiresAt, now, margin) || expiresWithin(jwtExpiry(accessToken), now, margin);
}

bool AuthCredentials::isNearExpiry(Date now) const {
    constexpr std::chrono::seconds margin{60};
    if (expiresAt)
        return expiresWithin(expiresAt, now, margin);
    return expiresWithin(jwtExpiry(accessToken), now, margin);
}

std::string_view rawValue(AuthCredentials::Source source) {
    return rawValueIn(sourceRawValues, source);
}

template <>
std::optional<AuthCredentials::Source> fromRawValue<AuthCredentials::Source>(std::string_view text) {
    return caseIn<AuthCredentials::Source>(sourceRawValues, text);
}

std::string AccountSnapshot::displayName() const {
    if (!isSignedIn)
        return "Not signed in";
    // An empty email or user id counts as absent, so the name shown is never blank.
    if (email && !email->empty())
        return *email;
    if (userId && !userId->empty())
        return *userId;
    if (source == AuthCredentials::Source::apiKey)
        return "API key";
    if (source == AuthCredentials::Source::environment)
        return "VEZ_API_KEY (environment)";
    return "Signed in";
}

std::string AccountSnapshot::sourceLabel() const {
    if (!source)
        return "—";
    switch (*source) {
    case AuthCredentials::Source::session:
        return "Browser sign-in";
    case AuthCredentials::Source::apiKey:
        return "API key";
    case AuthCredentials::Source::environment:
        return "Environment variable";
    }
    return "—";
}

} // namespace kestrune
