/*
 * Reads numeric addresses into one fixed byte array, so that equality and network tests work on
 * bytes whatever notation was given.
 */
#include "Support/IpAddress.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace kestrune {

std::optional<IpAddress> IpAddress::parse(std::string_view text) {
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // The C functions below stop at a NUL, so text after one would otherwise be ignored.
    if (text.empty() || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    IpAddress address;
    if (text.find(':') == std::string_view::npos) {
        if (text.ends_with('.'))
            text.remove_suffix(1);
        // inet_aton reads every notation getaddrinfo treats as a numeric IPv4 address.
        in_addr ipv4{};
        if (inet_aton(std::string(text).c_str(), &ipv4) == 0)
            return std::nullopt;
        // The other twelve bytes stay zero, which the defaulted equality relies on.
        std::memcpy(address.bytes.data(), &ipv4, 4);
        return address;
    }
    // A zone names the interface a link-local address is meant on; the address alone decides.
    text = text.substr(0, text.find('%'));
    address.isV6 = true;
    if (inet_pton(AF_INET6, std::string(text).c_str(), address.bytes.data()) != 1)
        return std::nullopt;
    return address;
}

bool IpAddress::isWithin(const IpAddress& network, int prefixLength) const {
    if (isV6 != network.isV6)
        return false;
    prefixLength = std::clamp(prefixLength, 0, isV6 ? 128 : 32);
    const int whole = prefixLength / 8;
    if (!std::equal(bytes.begin(), bytes.begin() + whole, network.bytes.begin()))
        return false;
    const int rest = prefixLength % 8;
    // Stopping here also keeps a full 128-bit prefix from reading bytes[16], past the array.
    if (rest == 0)
        return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (bytes[whole] & mask) == (network.bytes[whole] & mask);
}

std::string IpAddress::text() const {
    char buffer[INET6_ADDRSTRLEN] = {};
    inet_ntop(isV6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
    return buffer;
}

} // namespace kestrune
