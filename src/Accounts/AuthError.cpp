/*
 * Pairs each failure's kind, for code to branch on, with its text for the user; refreshFailed also
 * keeps the bare cause, so "timeout" can be shown without the sentence built around it.
 */
#include "Accounts/AuthError.hpp"

namespace kestrune {

AuthError AuthError::refreshFailed(const std::string& message) {
    return {Kind::refreshFailed, "Could not refresh session: " + message + ". Sign in with browser again.",
            message};
}

AuthError AuthError::emptyKey() {
    return {Kind::emptyKey, "API key is empty"};
}

AuthError AuthError::unsendableKey(const std::string& description) {
    return {Kind::unsendableKey, description};
}

AuthError AuthError::notAuthenticated() {
    return {Kind::notAuthenticated, "Not signed in. Use Sign in with browser or an API key in Settings."};
}

AuthError AuthError::sessionExpired() {
    return {Kind::sessionExpired, "Session expired. Sign in with browser again."};
}

} // namespace kestrune
