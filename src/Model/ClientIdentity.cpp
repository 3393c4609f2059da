/*
 * Builds the headers with which the client names itself to services, and those that go with a
 * browser session. The User-Agent carries the machine architecture, asked of the kernel through
 * uname.
 */
#include "Model/ClientIdentity.hpp"

#include <sys/utsname.h>

namespace kestrune {

const std::string& clientArch() {
    // Computed on the first call and kept for the whole run, "unknown" included; the language
    // makes this initialisation thread-safe.
    static const std::string arch = [] {
        utsname names{};
        if (::uname(&names) == 0 && names.machine[0] != '\0')
            return std::string(names.machine);
        return std::string("unknown");
    }();
    return arch;
}

std::string clientUserAgent(std::string_view arch) {
    return std::string(clientName) + "/" + std::string(clientVersion) + " (linux; " + std::string(arch) + ")";
}

std::vector<std::pair<std::string, std::string>> clientIdentityHeaders() {
    return {
        {"User-Agent", clientUserAgent(clientArch())},
        {"x-zori-client-version", std::string(clientVersion)},
        {"x-zori-client-identifier", std::string(clientName)},
    };
}

std::vector<std::pair<std::string, std::string>> browserSessionHeaders(std::string_view userId,
                                                                       std::string_view email) {
    std::vector<std::pair<std::string, std::string>> headers{
        {"X-VEZ-Token-Auth", std::string(tokenAuthValue)}};
    // An empty value leaves its header out instead of sending it blank.
    if (!userId.empty())
        headers.emplace_back("x-userid", userId);
    if (!email.empty())
        headers.emplace_back("x-email", email);
    return headers;
}

} // namespace kestrune
