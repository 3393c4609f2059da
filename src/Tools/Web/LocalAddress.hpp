#pragma once

#include "Support/IpAddress.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace kestrune {

// Addresses that lead to this machine: an interface's own address, and on a loopback interface every
// address of its network (the kernel answers the whole prefix of an address put on `lo` locally).
struct LocalNetwork {
    IpAddress address;
    int prefixLength = 0;
};

// What the interfaces of this machine answer to now (getifaddrs); empty when they cannot be listed.
std::vector<LocalNetwork> thisMachinesNetworks();

// Whether a connection to `address` reaches this machine or a service that only a machine's own
// neighbourhood should reach: 0.0.0.0/8, 127.0.0.0/8, the link-local ranges 169.254.0.0/16 and fe80::/10,
// the cloud metadata services 100.100.100.200 and fd00:ec2::254, "::" and "::1", every address in
// `localNetworks`, and each of those IPv4 addresses in its IPv4-mapped, IPv4-translated, IPv4-compatible
// and NAT64 (64:ff9b::/96) IPv6 forms. Other private networks (10/8, 192.168/16, fd00::/8…) are not local.
bool isLocalAddress(const IpAddress& address, std::span<const LocalNetwork> localNetworks);

// Whether a host names this machine or a local address (isLocalAddress): the names "localhost" and any
// name under ".localhost" (any letter case, a final dot allowed), and every numeric address that
// isLocalAddress refuses, in any notation IpAddress::parse reads.
bool isLocalHost(std::string_view host, std::span<const LocalNetwork> localNetworks = {});

// Whether a connection to `address` reaches this machine as it stands now: isLocalAddress with its
// interfaces, or a local route (isRoutedLocally) for the address or for the IPv4 address an IPv6 form
// of it carries. An address whose route cannot be looked up counts as this machine: what cannot be
// judged is not reached.
bool reachesThisMachine(const IpAddress& address);
// isLocalHost judged by reachesThisMachine.
bool namesThisMachine(std::string_view host);

// Whether `address` belongs to a network other than the public internet, such as the user's own or a
// cloud provider's: private (10/8, 172.16/12, 192.168/16), carrier-grade NAT (100.64/10), link-local,
// unique-local (fc00::/7), site-local (fec0::/10), documented metadata services (169.254.169.254,
// 168.63.129.16, 100.100.100.200, fd00:ec2::254), benchmarking, multicast and broadcast ranges, and each
// IPv4 one in the IPv6 forms that carry it. This machine's own (loopback, its interfaces) are judged by
// reachesThisMachine instead.
bool isPrivateNetworkAddress(const IpAddress& address);
// Whether a host names such a network: a numeric address isPrivateNetworkAddress holds, or a site-local
// name (one without a dot, or under .local, .lan, .internal, .intranet, .home, .home.arpa, .corp,
// .localdomain or .private; any letter case, a final dot allowed).
bool namesPrivateNetwork(std::string_view host);

} // namespace kestrune
