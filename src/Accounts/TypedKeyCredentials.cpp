/*
 * Cleans the typed key once, at construction, and checks it at each request for a token, so a
 * faulty key throws there and not in the constructor.
 */
#include "Accounts/TypedKeyCredentials.hpp"

#include "Accounts/APIKeyText.hpp"

namespace kestrune {

TypedKeyCredentials::TypedKeyCredentials(std::string_view typed) : key_(cleanedAPIKey(typed)) {}

std::string TypedKeyCredentials::bearerToken(bool) {
    if (const std::optional<std::string> refusal = typedKeyRefusal(key_))
        throw CredentialsUnavailable::unsendable(*refusal);
    // An empty key has no fault to report, so it passes the check above and needs its own error.
    if (key_.empty())
        throw CredentialsUnavailable("No API key typed");
    return key_;
}

std::optional<std::string> typedKeyRefusal(std::string_view typed) {
    const std::optional<std::string> fault = apiKeyFault(cleanedAPIKey(typed));
    if (!fault)
        return std::nullopt;
    return "The API key typed holds " + *fault +
           ", so it is neither sent nor stored. Paste the key alone, on one line.";
}

} // namespace kestrune
