#pragma once

#include "Model/Vendor/VendorCredentials.hpp"
#include "Support/Http.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace kestrune {

// How much of the client identity a request names.
enum class ClientIdentityScope {
    // "User-Agent", "x-zori-client-version" and "x-zori-client-identifier".
    full,
    // "x-zori-client-version" only.
    versionOnly,
};

// The headers every request to the vendor's services opens with: "Accept", "Authorization" with the
// bearer token, the client identity, then the browser-session headers when `browser` is given.
std::vector<HttpHeader> vendorRequestHeaders(std::string_view accept, std::string_view token,
                                             const std::optional<BrowserIdentity>& browser,
                                             ClientIdentityScope scope = ClientIdentityScope::full);

} // namespace kestrune
