#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace kestrune {

// The browser session in force, as requests that name the account send it.
struct BrowserIdentity {
    std::string userId;
    std::string email;

    bool operator==(const BrowserIdentity&) const = default;
};

// No bearer token can be had. A failed session refresh keeps the refresh's own message, which the model
// client shows as an expired session; every other cause (no credential at all, a store that cannot be
// read) carries none.
class CredentialsUnavailable : public std::runtime_error {
  public:
    explicit CredentialsUnavailable(const std::string& description,
                                    std::optional<std::string> refreshFailure = std::nullopt);
    // A credential is in force but cannot go into a header (a line break inside the key): what() says
    // so, and nothing is to be sent in its place, not even a request without it.
    static CredentialsUnavailable unsendable(const std::string& description);

    const std::optional<std::string>& refreshFailure() const { return refreshFailure_; }
    bool isUnsendable() const { return unsendable_; }

  private:
    std::optional<std::string> refreshFailure_;
    bool unsendable_ = false;
};

// The account's credential as every client of the vendor's services uses it. The credentials service
// implements it and is the only thing that fetches or refreshes tokens.
class VendorCredentials {
  public:
    virtual ~VendorCredentials();

    // A token fit to send as "Bearer". `forceRefresh` renews a browser session even before it expires:
    // the server has refused the token it had. Throws CredentialsUnavailable.
    virtual std::string bearerToken(bool forceRefresh = false) = 0;
    // The identity of the credential in force when it is a browser session; nullopt for an API key or
    // no credential.
    virtual std::optional<BrowserIdentity> browserIdentity() const = 0;
    // Whether any credential is in force (an API key or a browser session).
    virtual bool isAuthenticated() const = 0;
};

} // namespace kestrune
