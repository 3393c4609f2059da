/*
 * Decides whether a host or numeric address leads to this machine, or to a network outside the
 * public internet, from fixed address ranges, the interfaces' current addresses and local route
 * lookups. The host checks read only the name or literal they are given, so an ordinary DNS name
 * is judged once its resolved address is passed in. IPv6 forms that carry an IPv4 address are
 * unwrapped, so the IPv4 ranges apply to them too. Interfaces are listed anew on each
 * reachesThisMachine call, because they can change while the program runs.
 */
#include "Tools/Web/LocalAddress.hpp"

#include "Support/LocalRoute.hpp"
#include "Support/Text.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace kestrune {

namespace {

IpAddress ipv4(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    return {false, {a, b, c, d}};
}

// Leading bytes go to the front and trailing ones to the end, with zeros between: ({}, {1}) gives
// ::1 and ({0xfe, 0x80}) gives fe80::.
IpAddress ipv6(std::initializer_list<unsigned char> leading,
               std::initializer_list<unsigned char> trailing = {}) {
    IpAddress address{true, {}};
    std::ranges::copy(leading, address.bytes.begin());
    std::ranges::copy(trailing, address.bytes.end() - static_cast<std::ptrdiff_t>(trailing.size()));
    return address;
}

struct Range {
    IpAddress network;
    int prefixLength;
};

const Range alwaysLocal[] = {
    {ipv4(0, 0, 0, 0), 8},
    {ipv4(127, 0, 0, 0), 8},
    {ipv4(169, 254, 0, 0), 16},
    {ipv4(100, 100, 100, 200), 32},
    {ipv6({}), 128},
    {ipv6({}, {1}), 128},
    {ipv6({0xfe, 0x80}), 10},
    {ipv6({0xfd, 0x00, 0x0e, 0xc2}, {0x02, 0x54}), 128},
};

const Range privateNetworks[] = {
    {ipv4(10, 0, 0, 0), 8},    {ipv4(172, 16, 0, 0), 12},  {ipv4(192, 168, 0, 0), 16},
    {ipv4(100, 64, 0, 0), 10}, {ipv4(169, 254, 0, 0), 16}, {ipv4(168, 63, 129, 16), 32},
    {ipv4(192, 0, 0, 0), 24},  {ipv4(198, 18, 0, 0), 15},  {ipv4(224, 0, 0, 0), 4},
    {ipv4(240, 0, 0, 0), 4},   {ipv6({0xfc}), 7},          {ipv6({0xfe, 0x80}), 10},
    {ipv6({0xfe, 0xc0}), 10},  {ipv6({0xff}), 8},
};

// Name endings that only a local network's resolver answers.
constexpr std::string_view siteLocalSuffixes[] = {".local",     ".lan",  ".internal",    ".intranet", ".home",
                                                  ".home.arpa", ".corp", ".localdomain", ".private"};

// The IPv6 forms that carry an IPv4 address in their last four bytes and reach it: mapped
// (::ffff:a.b.c.d), translated (::ffff:0:a.b.c.d), compatible (::a.b.c.d) and NAT64 (64:ff9b::a.b.c.d).
const Range ipv4Carriers[] = {
    {ipv6({}, {0xff, 0xff, 0, 0, 0, 0}), 96},
    {ipv6({}, {0xff, 0xff, 0, 0, 0, 0, 0, 0}), 96},
    {ipv6({}), 96},
    {ipv6({0x00, 0x64, 0xff, 0x9b}), 96},
};

std::optional<IpAddress> embeddedIPv4(const IpAddress& address) {
    if (!address.isV6)
        return std::nullopt;
    for (const auto& carrier : ipv4Carriers) {
        if (address.isWithin(carrier.network, carrier.prefixLength))
            return ipv4(address.bytes[12], address.bytes[13], address.bytes[14], address.bytes[15]);
    }
    return std::nullopt;
}

int prefixLengthOf(const sockaddr* mask) {
    if (!mask)
        return -1;
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    if (mask->sa_family == AF_INET) {
        bytes = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
        size = 4;
    } else if (mask->sa_family == AF_INET6) {
        bytes = reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr.s6_addr;
        size = 16;
    }
    int length = 0;
    for (std::size_t i = 0; i < size; ++i)
        length += __builtin_popcount(bytes[i]);
    return length;
}

// Interface lists also hold entries without an address or of another family, such as link-layer
// ones; those give nullopt and are passed over.
std::optional<IpAddress> addressOf(const sockaddr* socketAddress) {
    if (!socketAddress)
        return std::nullopt;
    IpAddress address;
    if (socketAddress->sa_family == AF_INET) {
        std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(socketAddress)->sin_addr, 4);
        return address;
    }
    if (socketAddress->sa_family == AF_INET6) {
        address.isV6 = true;
        std::memcpy(address.bytes.data(),
                    reinterpret_cast<const sockaddr_in6*>(socketAddress)->sin6_addr.s6_addr, 16);
        return address;
    }
    return std::nullopt;
}

// "localhost" and the names under it, any letter case, a final dot allowed.
bool isLocalName(std::string_view host) {
    // Brackets come off before the final dot, so "[localhost.]" is recognised as well.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string name = lowercased(host.ends_with('.') ? host.substr(0, host.size() - 1) : host);
    return name == "localhost" || name.ends_with(".localhost");
}

} // namespace

std::vector<LocalNetwork> thisMachinesNetworks() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    // The list belongs to the caller of getifaddrs; this owner frees it on every way out, also
    // when push_back throws.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
    std::vector<LocalNetwork> networks;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        const auto address = addressOf(entry->ifa_addr);
        if (!address)
            continue;
        const int wholeAddress = address->isV6 ? 128 : 32;
        const int prefixLength = prefixLengthOf(entry->ifa_netmask);
        const bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        networks.push_back({*address, loopback && prefixLength >= 0 ? prefixLength : wholeAddress});
    }
    return networks;
}

bool isLocalAddress(const IpAddress& address, std::span<const LocalNetwork> localNetworks) {
    if (const auto carried = embeddedIPv4(address))
        return isLocalAddress(*carried, localNetworks);
    return std::ranges::any_of(
               alwaysLocal,
               [&](const Range& range) { return address.isWithin(range.network, range.prefixLength); }) ||
           std::ranges::any_of(localNetworks, [&](const LocalNetwork& network) {
               return address.isWithin(network.address, network.prefixLength);
           });
}

bool isLocalHost(std::string_view host, std::span<const LocalNetwork> localNetworks) {
    if (isLocalName(host))
        return true;
    const auto address = IpAddress::parse(host);
    return address && isLocalAddress(*address, localNetworks);
}

bool reachesThisMachine(const IpAddress& address) {
    // The ranges and interfaces come first, so an address they already settle needs no route
    // lookup.
    if (isLocalAddress(address, thisMachinesNetworks()))
        return true;
    const auto routedHere = [](const IpAddress& target) { return isRoutedLocally(target).value_or(true); };
    const auto carried = embeddedIPv4(address);
    // Both forms are looked up, because the IPv6 form and the IPv4 address inside it can have
    // different routes.
    return routedHere(address) || (carried && routedHere(*carried));
}

bool namesThisMachine(std::string_view host) {
    if (isLocalName(host))
        return true;
    const auto address = IpAddress::parse(host);
    return address && reachesThisMachine(*address);
}

bool isPrivateNetworkAddress(const IpAddress& address) {
    auto within = [](const IpAddress& candidate) {
        return std::ranges::any_of(privateNetworks, [&](const Range& range) {
            return candidate.isV6 == range.network.isV6 &&
                   candidate.isWithin(range.network, range.prefixLength);
        });
    };
    if (within(address))
        return true;
    const auto carried = embeddedIPv4(address);
    return carried && within(*carried);
}

bool namesPrivateNetwork(std::string_view host) {
    // A numeric address is settled here and must not fall through: a public IPv6 literal holds no
    // dot and would pass for a single-label name below.
    if (auto address = IpAddress::parse(host))
        return isPrivateNetworkAddress(*address);
    std::string name = lowercased(host);
    // The final dot goes before the search for a dot, or "printer." would not count as a
    // single-label name.
    if (name.ends_with('.'))
        name.pop_back();
    if (name.find('.') == std::string::npos)
        return true;
    return std::ranges::any_of(siteLocalSuffixes,
                               [&](std::string_view suffix) { return name.ends_with(suffix); });
}

} // namespace kestrune
