/*
 * Builds the headers that name this client and, for browser sessions, the account. The
 * architecture is asked of the kernel once and then reused in each user agent.
 */
#include "Model/Vendor/ClientIdentity.hpp"

#include <sys/utsname.h>

namespace kestrune {

const std::string& clientArch() {
    // Set on the first call; the language makes this initialization thread-safe, and the reference
    // returned stays valid until the program exits.
    static const std::string arch = [] {
        utsname names{};
        // A failed call or an empty name gives "unknown", so clientArch() is never empty.
        if (::uname(&names) == 0 && names.machine[0] != '\0')
            return std::string(names.machine);
        return std::string("unknown");
    }();
    return arch;
}

std::string clientUserAgent(std::string_view arch) {
    return std::string(clientName) + "/" + std::string(clientVersion) + " (linux; " + std::string(arch) + ")";
}

std::vector<HttpHeader> clientIdentityHeaders() {
    return {
        {"User-Agent", clientUserAgent(clientArch())},
        {"x-zori-client-version", std::string(clientVersion)},
        {"x-zori-client-identifier", std::string(clientName)},
    };
}

std::vector<HttpHeader> browserSessionHeaders(std::string_view userId, std::string_view email) {
    std::vector<HttpHeader> headers{{"X-VEZ-Token-Auth", std::string(tokenAuthValue), true}};
    if (!userId.empty())
        headers.push_back({"x-userid", std::string(userId), true});
    if (!email.empty())
        headers.push_back({"x-email", std::string(email), true});
    return headers;
}

} // namespace kestrune
