/*
 * Forwards token requests to the credentials service and turns the standard exceptions it throws
 * into AccessTokenUnavailable.
 */
#include "Inference/AuthServiceTokenProvider.hpp"

#include "Accounts/AuthError.hpp"

#include <exception>

namespace kestrune {

AuthServiceTokenProvider::AuthServiceTokenProvider(std::shared_ptr<AuthService> auth)
    : auth_(std::move(auth)) {}

std::string AuthServiceTokenProvider::validAccessToken(bool forceRefresh) {
    try {
        return auth_->validAccessToken(forceRefresh);
    } catch (const AuthError& error) {
        // A throw from this handler is not caught by the std::exception handler below it, so the
        // refresh message survives.
        if (error.kind() == AuthError::Kind::refreshFailed) {
            throw AccessTokenUnavailable(error.refreshMessage());
        }
        throw AccessTokenUnavailable();
    } catch (const std::exception&) {
        // A credential store that cannot be read leaves no token either.
        throw AccessTokenUnavailable();
    }
}

} // namespace kestrune
