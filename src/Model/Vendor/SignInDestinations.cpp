/*
 * Decides by destination host whether a browser sign-in may be used, and wraps the account's
 * credentials so that the decision holds wherever they are read. The user's answers are two lists
 * of hosts in the defaults, looked up anew for each question, so a new answer also counts for
 * wrappers already handed out. DestinationCredentials::toward ties the account to one base; the
 * wrapper it returns asks SignInDestinations before it passes anything on from the account.
 */
#include "Model/Vendor/SignInDestinations.hpp"

#include "Model/Configuration/ZoriConfig.hpp"
#include "Support/Text.hpp"

#include <algorithm>

namespace kestrune {

SignInDestinations::SignInDestinations(std::shared_ptr<Defaults> defaults) : defaults_(std::move(defaults)) {}

std::string SignInDestinations::hostOf(std::string_view base) {
    const std::string text = trimmed(base);
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    std::string authority = text.substr(scheme + 3, text.find_first_of("/?#", scheme + 3) - (scheme + 3));
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    return lowercased(authority);
}

bool SignInDestinations::listed(std::string_view key, const std::string& host) const {
    const std::optional<Json> hosts = defaults_->value(std::string(key));
    if (!hosts || !hosts->is_array()) {
        return false;
    }
    // The comparison is exact, which works because `answer` stores hosts in the lower-cased form
    // hostOf returns.
    return std::ranges::any_of(*hosts, [&](const Json& entry) { return entry.is_string() && entry == host; });
}

bool SignInDestinations::mayReceiveSignIn(std::string_view base) const {
    // A refused host and one not yet asked about both give false here; isAnswered tells them
    // apart.
    return !isOwnModelServer(base) || listed(agreedHostsKey, hostOf(base));
}

bool SignInDestinations::isAnswered(std::string_view base) const {
    const std::string host = hostOf(base);
    return !isOwnModelServer(base) || listed(agreedHostsKey, host) || listed(refusedHostsKey, host);
}

void SignInDestinations::answer(std::string_view base, bool agreed) {
    const std::string host = hostOf(base);
    if (host.empty() || !isOwnModelServer(base)) {
        return;
    }
    // Both lists are rewritten without the host, then it is added to one of them. A changed answer
    // thus moves the host, and a repeated one leaves no duplicate.
    for (const std::string_view key : {agreedHostsKey, refusedHostsKey}) {
        std::optional<Json> hosts = defaults_->value(std::string(key));
        Json kept = Json::array();
        if (hosts && hosts->is_array()) {
            for (const Json& entry : *hosts) {
                if (entry.is_string() && entry != host) {
                    kept.push_back(entry);
                }
            }
        }
        // With `agreed` false this holds only for the refused list, with true only for the agreed
        // one.
        if ((key == agreedHostsKey) == agreed) {
            kept.push_back(host);
        }
        defaults_->set(std::string(key), std::move(kept));
    }
}

SignInWithheld::SignInWithheld(const std::string& host)
    : CredentialsUnavailable("The vEZ sign-in is not sent to " + host +
                             " unless you agree to it in Settings → Models.") {}

CredentialsForDestination::CredentialsForDestination(VendorCredentials& credentials,
                                                     const SignInDestinations* destinations, std::string base)
    : credentials_(credentials), destinations_(destinations), base_(std::move(base)) {}

bool CredentialsForDestination::withholdsSignIn() const {
    // An API key has no browser identity, so it is not withheld even from a refused host.
    return destinations_ && !destinations_->mayReceiveSignIn(base_) &&
           credentials_.browserIdentity().has_value();
}

std::string CredentialsForDestination::bearerToken(bool forceRefresh) {
    // Asked before the account is, so a withheld sign-in is not fetched or refreshed for this
    // base.
    if (withholdsSignIn()) {
        throw SignInWithheld(SignInDestinations::hostOf(base_));
    }
    std::string token = credentials_.bearerToken(forceRefresh);
    // A browser sign-in that came into force while the token was fetched is held back all the same.
    if (withholdsSignIn()) {
        throw SignInWithheld(SignInDestinations::hostOf(base_));
    }
    return token;
}

std::optional<BrowserIdentity> CredentialsForDestination::browserIdentity() const {
    return withholdsSignIn() ? std::nullopt : credentials_.browserIdentity();
}

bool CredentialsForDestination::isAuthenticated() const {
    return !withholdsSignIn() && credentials_.isAuthenticated();
}

DestinationCredentials::DestinationCredentials(std::shared_ptr<VendorCredentials> account,
                                               std::shared_ptr<const SignInDestinations> destinations)
    : account_(std::move(account)), destinations_(std::move(destinations)) {}

CredentialsForDestination DestinationCredentials::toward(std::string base) const {
    // The wrapper gets a reference and a raw pointer, not a share of either object. The account is
    // dereferenced here and must not be null; the destinations may be.
    return CredentialsForDestination(*account_, destinations_.get(), std::move(base));
}

} // namespace kestrune
