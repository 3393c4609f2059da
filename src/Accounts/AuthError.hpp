#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace kestrune {

// Failures of the credential service; what() is the text shown to the user.
class AuthError : public std::runtime_error {
  public:
    enum class Kind { refreshFailed, emptyKey, unsendableKey, notAuthenticated, sessionExpired };

    static AuthError refreshFailed(const std::string& message);
    static AuthError emptyKey();
    // A key that still holds a line break or a control character once cleaned: refused, never sent.
    static AuthError unsendableKey(const std::string& description);
    static AuthError notAuthenticated();
    static AuthError sessionExpired();

    Kind kind() const { return kind_; }
    // For refreshFailed: the refresh's own message, without the sign-in advice around it; else empty.
    const std::string& refreshMessage() const { return refreshMessage_; }

  private:
    AuthError(Kind kind, const std::string& description, std::string refreshMessage = {})
        : std::runtime_error(description), kind_(kind), refreshMessage_(std::move(refreshMessage)) {}

    Kind kind_;
    std::string refreshMessage_;
};

} // namespace kestrune
