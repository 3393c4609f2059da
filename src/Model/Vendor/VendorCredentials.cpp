#include "Model/Vendor/VendorCredentials.hpp"

#include <utility>

namespace kestrune {

CredentialsUnavailable::CredentialsUnavailable(const std::string& description,
                                               std::optional<std::string> refreshFailure)
    : std::runtime_error(description), refreshFailure_(std::move(refreshFailure)) {}

VendorCredentials::~VendorCredentials() = default;

} // namespace kestrune
