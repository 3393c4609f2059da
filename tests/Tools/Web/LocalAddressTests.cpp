#include "Tools/Web/LocalAddress.hpp"
#include "Tools/Web/WebFetchTool.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrune {
namespace {

LocalNetwork network(const char* address, int prefixLength) {
    return {*IpAddress::parse(address), prefixLength};
}

// A machine with 10.77.0.0/24 put on its loopback interface beside 127.0.0.0/8, a LAN address
// 192.168.1.20 and a global IPv6 address, as thisMachinesNetworks reads them.
const LocalNetwork machine[] = {
    network("127.0.0.1", 8),     network("10.77.0.1", 24),       network("::1", 128),
    network("192.168.1.20", 32), network("2001:db8:5::20", 128),
};

TEST(LocalAddress, JudgesEachAddressAsThisMachineOrElsewhere) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {
        // This machine in every notation the resolver reads.
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"127.1", true},
        {"2130706433", true},
        {"0x7f.1", true},
        {"0177.0.0.1", true},
        {"0.0.0.0", true},
        {"0", true},
        {"0.1.2.3", true},
        {"::1", true},
        {"[0:0:0:0:0:0:0:1]", true},
        {"::", true},
        // Its interfaces: the whole network of an address on the loopback interface, the exact address
        // of any other one.
        {"10.77.0.1", true},
        {"10.77.0.200", true},
        {"192.168.1.20", true},
        {"2001:db8:5::20", true},
        // Link-local ranges and the cloud metadata services.
        {"169.254.169.254", true},
        {"169.254.0.1", true},
        {"fe80::1", true},
        {"[fe80::1%25eth0]", true},
        {"febf:ffff::1", true},
        {"fd00:ec2::254", true},
        {"100.100.100.200", true},
        // IPv4 forms inside IPv6: mapped, translated, compatible and NAT64.
        {"::ffff:127.0.0.1", true},
        {"[::FFFF:7F00:1]", true},
        {"::ffff:0:127.0.0.1", true},
        {"::127.0.0.1", true},
        {"[::127.0.0.1]", true},
        {"64:ff9b::7f00:1", true},
        {"[64:ff9b::127.0.0.1]", true},
        {"::ffff:169.254.169.254", true},
        {"64:ff9b::a4d:1", true},
        {"::ffff:192.168.1.20", true},
        // Elsewhere: other private networks stay reachable, as do the neighbours of a LAN address.
        {"10.0.0.5", false},
        {"10.77.1.1", false},
        {"192.168.1.21", false},
        {"172.16.0.1", false},
        {"100.100.100.201", false},
        {"100.64.0.1", false},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"169.253.255.255", false},
        {"fd00::1", false},
        {"fd00:ec2::253", false},
        {"fec0::1", false},
        {"2001:db8:5::21", false},
        {"::ffff:10.0.0.1", false},
        {"[::ffff:8.8.8.8]", false},
        {"64:ff9b::808:808", false},
        {"64:ff9c::7f00:1", false},
    };
    for (const auto& c : cases) {
        const auto address = IpAddress::parse(c.address);
        ASSERT_TRUE(address) << c.address;
        EXPECT_EQ(isLocalAddress(*address, machine), c.local) << c.address;
        EXPECT_EQ(isLocalHost(c.address, machine), c.local) << c.address;
    }
}

TEST(LocalAddress, KnowsTheNamesOfThisMachine) {
    for (const char* host : {"localhost", "LOCALHOST", "localhost.", "api.localhost", "a.b.LocalHost."})
        EXPECT_TRUE(isLocalHost(host)) << host;
    for (const char* host : {"", "example.com", "localhost.example.com", "mylocalhost", "localhostx",
                             "4294967296", "0x80.0.0.1", "127.0.0.1.example.com"})
        EXPECT_FALSE(isLocalHost(host)) << host;
}

TEST(LocalAddress, ReadsTheInterfacesOfThisMachine) {
    const auto networks = thisMachinesNetworks();
    // The loopback interface answers its whole network.
    EXPECT_TRUE(std::ranges::any_of(networks, [](const LocalNetwork& n) {
        return n.address == *IpAddress::parse("127.0.0.1") && n.prefixLength == 8;
    }));
}

TEST(LocalAddress, TheDefaultConnectionPolicyRefusesOnlyLocalAddresses) {
    for (const char* address : {"127.0.0.1", "::ffff:127.0.0.1", "169.254.169.254", "fe80::1", "::127.0.0.1",
                                "64:ff9b::7f00:1", "not an address"})
        EXPECT_FALSE(WebFetchTool::isRemotePeer(address, 443)) << address;
    for (const char* address : {"10.0.0.5", "fd00::1", "93.184.216.34"})
        EXPECT_TRUE(WebFetchTool::isRemotePeer(address, 443)) << address;
}

} // namespace
} // namespace kestrune
