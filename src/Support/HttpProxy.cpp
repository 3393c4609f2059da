/*
 * Chooses the proxy for a request from environment variables, after checking whether a no_proxy
 * list exempts the host. The exemption is tested first, so an excluded host gets an empty result
 * before any proxy variable is read. The list check strips the host's brackets and final dot,
 * tries once to read it as an address, then tests the entries in turn until one covers it.
 */
#include "Support/HttpProxy.hpp"

#include "Support/IpAddress.hpp"
#include "Support/Text.hpp"

#include <charconv>
#include <cstdlib>

namespace kestrune {

namespace {

// Unset and empty variables both give an empty view, so callers fall through to the next name. The
// view points into the environment, so it must be used before that variable changes.
std::string_view environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string_view(value) : std::string_view();
}

bool tokenCovers(std::string_view token, std::string_view host, const std::optional<IpAddress>& hostAddress) {
    if (hostAddress) {
        const auto slash = token.find('/');
        const auto network = IpAddress::parse(token.substr(0, slash));
        if (!network)
            return false;
        if (slash == std::string_view::npos)
            return *network == *hostAddress;
        int bits = -1;
        const auto digits = token.substr(slash + 1);
        // The number must fill the whole rest of the token: "8x" stops early and is refused. Empty
        // or overflowing digits leave bits at -1, which the range test refuses.
        if (std::from_chars(digits.data(), digits.data() + digits.size(), bits).ptr !=
                digits.data() + digits.size() ||
            bits < 0 || bits > (network->isV6 ? 128 : 32))
            return false;
        return hostAddress->isWithin(*network, bits);
    }
    if (token.starts_with('.'))
        token.remove_prefix(1);
    if (token.ends_with('.'))
        token.remove_suffix(1);
    if (token.empty() || token.size() > host.size())
        return false;
    const auto tail = host.substr(host.size() - token.size());
    return equalsIgnoringAsciiCase(tail, token) &&
           (tail.size() == host.size() || host[host.size() - token.size() - 1] == '.');
}

} // namespace

bool isExcludedFromProxy(std::string_view noProxy, std::string_view host) {
    constexpr std::string_view separators = ", \t\r\n";
    const auto first = noProxy.find_first_not_of(separators);
    const auto last = noProxy.find_last_not_of(separators);
    // The star counts only as the whole list; beside other entries it is compared as an ordinary
    // name.
    if (first != std::string_view::npos && noProxy.substr(first, last - first + 1) == "*")
        return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.ends_with('.'))
        host.remove_suffix(1);
    // Only dotted IPv4 counts as an address here, as in libcurl: "127.1" is a name to it.
    std::optional<IpAddress> hostAddress = IpAddress::parse(host);
    if (hostAddress && !hostAddress->isV6 && hostAddress->text() != host)
        hostAddress.reset();
    std::size_t start = 0;
    while (start < noProxy.size()) {
        start = noProxy.find_first_not_of(separators, start);
        if (start == std::string_view::npos)
            break;
        const auto end = std::min(noProxy.find_first_of(separators, start), noProxy.size());
        if (tokenCovers(noProxy.substr(start, end - start), host, hostAddress))
            return true;
        start = end;
    }
    return false;
}

std::string proxyFromEnvironment(std::string_view scheme, std::string_view host) {
    const std::string_view noProxy =
        !environment("no_proxy").empty() ? environment("no_proxy") : environment("NO_PROXY");
    if (isExcludedFromProxy(noProxy, host))
        return {};
    const std::string lower = lowercased(scheme) + "_proxy";
    std::string_view proxy = environment(lower);
    if (proxy.empty() && lower != "http_proxy")
        proxy = environment(uppercased(lower));
    if (proxy.empty())
        proxy = environment("all_proxy");
    if (proxy.empty())
        proxy = environment("ALL_PROXY");
    return std::string(proxy);
}

} // namespace kestrune
