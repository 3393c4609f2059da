#pragma once

#include "Model/Vendor/VendorCredentials.hpp"

#include <string>
#include <string_view>

namespace kestrune {

// A key typed but not stored yet (the first-run sheet's own-server group), sent as the stored one would
// be: cleaned as pasted keys are, refused (CredentialsUnavailable::unsendable) while it still holds a
// line break or a control character.
class TypedKeyCredentials : public VendorCredentials {
  public:
    explicit TypedKeyCredentials(std::string_view typed);

    std::string bearerToken(bool forceRefresh = false) override;
    std::optional<BrowserIdentity> browserIdentity() const override { return std::nullopt; }
    bool isAuthenticated() const override { return !key_.empty(); }
    // These credentials when a key was typed, else `inForce`.
    VendorCredentials& orInForce(VendorCredentials& inForce) { return key_.empty() ? inForce : *this; }

  private:
    std::string key_;
};

// Why the key typed cannot be sent, in words for the user; none when it can (or nothing was typed).
std::optional<std::string> typedKeyRefusal(std::string_view typed);

} // namespace kestrune
