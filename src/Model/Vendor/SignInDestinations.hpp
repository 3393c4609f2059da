#pragma once

#include "Model/Vendor/VendorCredentials.hpp"
#include "Support/Defaults.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

// Where the token of a browser sign-in may go: to the vEZ service, and to a server of one's own only
// once the user agreed to send it to that host (asked once per host; the answer is a user default).
// An API key is not held back: it was entered for whatever server the base names.
class SignInDestinations {
  public:
    static constexpr std::string_view agreedHostsKey = "kestrune.modelServer.signInAgreedHosts";
    static constexpr std::string_view refusedHostsKey = "kestrune.modelServer.signInRefusedHosts";

    explicit SignInDestinations(std::shared_ptr<Defaults> defaults);

    // The host (with its port, lower-cased) a base URL names; empty for no URL.
    static std::string hostOf(std::string_view base);
    // Whether a browser sign-in's token may be sent to `base`.
    bool mayReceiveSignIn(std::string_view base) const;
    // Whether the user has answered for the host of `base` (a base of the vEZ service needs no answer).
    bool isAnswered(std::string_view base) const;
    void answer(std::string_view base, bool agreed);

  private:
    bool listed(std::string_view key, const std::string& host) const;

    std::shared_ptr<Defaults> defaults_;
};

// A browser sign-in is in force and its token is not sent to the host a request goes to.
class SignInWithheld : public CredentialsUnavailable {
  public:
    explicit SignInWithheld(const std::string& host);
};

// The credential as a request to `base` may use it: a browser sign-in that `destinations` keeps from
// that base reads as no credential at all, so the request goes as to a server that needs no key.
// Without `destinations` (a client tested on its own) nothing is kept back.
class CredentialsForDestination : public VendorCredentials {
  public:
    CredentialsForDestination(VendorCredentials& credentials, const SignInDestinations* destinations,
                              std::string base);

    // Throws SignInWithheld for a withheld sign-in.
    std::string bearerToken(bool forceRefresh = false) override;
    std::optional<BrowserIdentity> browserIdentity() const override;
    bool isAuthenticated() const override;
    // Whether a browser sign-in is in force and kept from this base.
    bool withholdsSignIn() const;

  private:
    VendorCredentials& credentials_;
    const SignInDestinations* destinations_;
    std::string base_;
};

// The account's credential as every client of the vendor's services gets it: only for the base its
// request goes to, so the token of a browser sign-in reaches the vEZ service and the hosts the user
// agreed to, and no other.
class DestinationCredentials {
  public:
    DestinationCredentials(std::shared_ptr<VendorCredentials> account,
                           std::shared_ptr<const SignInDestinations> destinations);

    // For one request, or one exchange with one base; it must not outlive this object.
    CredentialsForDestination toward(std::string base) const;

  private:
    std::shared_ptr<VendorCredentials> account_;
    std::shared_ptr<const SignInDestinations> destinations_;
};

} // namespace kestrune
