#pragma once

#include <stdexcept>
#include <string>

namespace kestrune {

// Failures of the credential service; what() is the text shown to the user.
class AuthError : public std::runtime_error {
  public:
    enum class Kind { refreshFailed, emptyKey, notAuthenticated, sessionExpired };

    static AuthError refreshFailed(const std::string& message);
    static AuthError emptyKey();
    static AuthError notAuthenticated();
    static AuthError sessionExpired();

    Kind kind() const { return kind_; }

  private:
    AuthError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}

    Kind kind_;
};

} // namespace kestrune
