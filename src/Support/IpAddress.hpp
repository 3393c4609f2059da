#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// A numeric IPv4 or IPv6 address, in network byte order (IPv4 in the first four bytes).
struct IpAddress {
    bool isV6 = false;
    std::array<unsigned char, 16> bytes{};

    // Every notation the resolver reads as a number: IPv4 dotted, short ("127.1"), whole ("2130706433"),
    // octal and hexadecimal parts, a final dot allowed; IPv6 with or without brackets, a zone ("%eth0")
    // ignored.
    static std::optional<IpAddress> parse(std::string_view text);

    // Whether the first `prefixLength` bits equal those of `network` (of the same family).
    bool isWithin(const IpAddress& network, int prefixLength) const;
    // Dotted IPv4, IPv6 in its shortest form without brackets.
    std::string text() const;

    bool operator==(const IpAddress&) const = default;
};

} // namespace kestrune
