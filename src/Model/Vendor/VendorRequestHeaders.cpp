/*
 * Assembles the opening headers of a vendor request in a fixed order, with the client identity
 * chosen by scope.
 */
#include "Model/Vendor/VendorRequestHeaders.hpp"

#include "Model/Vendor/ClientIdentity.hpp"

#include <string>

namespace kestrune {

std::vector<HttpHeader> vendorRequestHeaders(std::string_view accept, std::string_view token,
                                             const std::optional<BrowserIdentity>& browser,
                                             ClientIdentityScope scope) {
    // The header is written whatever the token holds; an empty one gives "Bearer " alone.
    std::vector<HttpHeader> headers{{"Accept", std::string(accept)},
                                    {"Authorization", "Bearer " + std::string(token), true}};
    if (scope == ClientIdentityScope::full) {
        auto identity = clientIdentityHeaders();
        headers.insert(headers.end(), identity.begin(), identity.end());
    } else {
        headers.push_back({"x-zori-client-version", std::string(clientVersion)});
    }
    // Nothing here ties `browser` to `token`: the caller must take both from the same credential.
    if (browser) {
        auto account = browserSessionHeaders(browser->userId, browser->email);
        headers.insert(headers.end(), account.begin(), account.end());
    }
    return headers;
}

} // namespace kestrune
