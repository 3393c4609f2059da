#include "Tools/Web/LocalAddress.hpp"

#include "Support/Text.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace kestrune {

namespace {

bool isLocalIPv4(std::uint32_t hostOrder) {
    const auto firstByte = hostOrder >> 24;
    return firstByte == 127 || firstByte == 0;
}

// inet_aton reads every notation getaddrinfo treats as a numeric IPv4 address.
bool isLocalIPv4Text(const std::string& text) {
    in_addr address{};
    return inet_aton(text.c_str(), &address) != 0 && isLocalIPv4(ntohl(address.s_addr));
}

bool isLocalIPv6Text(const std::string& text) {
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1)
        return false;
    const auto zeroBefore = [&](std::size_t end) {
        return std::all_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end),
                           [](unsigned char byte) { return byte == 0; });
    };
    // "::" and "::1".
    if (zeroBefore(15))
        return bytes[15] <= 1;
    if (zeroBefore(10) && bytes[10] == 0xff && bytes[11] == 0xff) {
        const std::uint32_t mapped = (std::uint32_t{bytes[12]} << 24) | (std::uint32_t{bytes[13]} << 16) |
                                     (std::uint32_t{bytes[14]} << 8) | std::uint32_t{bytes[15]};
        return isLocalIPv4(mapped);
    }
    return false;
}

} // namespace

bool isLocalHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.ends_with('.'))
        host.remove_suffix(1);
    const std::string name = lowercased(host);
    if (name == "localhost" || name.ends_with(".localhost"))
        return true;
    return isLocalIPv4Text(name) || isLocalIPv6Text(name);
}

} // namespace kestrune
