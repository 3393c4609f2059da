#include "Accounts/AuthCredentials.hpp"

#include "Accounts/JwtClaims.hpp"

namespace kestrune {

namespace {

bool expiresWithin(std::optional<Date> expiry, Date now, std::chrono::seconds margin) {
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
    switch (source) {
    case AuthCredentials::Source::session:
        return "session";
    case AuthCredentials::Source::apiKey:
        return "apiKey";
    case AuthCredentials::Source::environment:
        return "environment";
    }
    return "session";
}

std::optional<AuthCredentials::Source> authSourceFromRaw(std::string_view raw) {
    for (auto source : {AuthCredentials::Source::session, AuthCredentials::Source::apiKey,
                        AuthCredentials::Source::environment}) {
        if (rawValue(source) == raw)
            return source;
    }
    return std::nullopt;
}

std::string AccountSnapshot::displayName() const {
    if (!isSignedIn)
        return "Not signed in";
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
