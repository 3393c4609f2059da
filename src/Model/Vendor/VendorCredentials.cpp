/*
 * Builds the error for a bearer token that cannot be had, and defines the credentials interface's
 * destructor.
 */
#include "Model/Vendor/VendorCredentials.hpp"

#include <utility>

namespace kestrune {

CredentialsUnavailable::CredentialsUnavailable(const std::string& description,
                                               std::optional<std::string> refreshFailure)
    : std::runtime_error(description), refreshFailure_(std::move(refreshFailure)) {}

CredentialsUnavailable CredentialsUnavailable::unsendable(const std::string& description) {
    // Built without a refresh failure, so an unsendable credential does not read as an expired
    // session.
    CredentialsUnavailable unavailable(description);
    unavailable.unsendable_ = true;
    return unavailable;
}

VendorCredentials::~VendorCredentials() = default;

} // namespace kestrune
