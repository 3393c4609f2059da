#include "Tools/Web/LocalAddress.hpp"
#include "Tools/Web/WebFetchTool.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(LocalAddress, KnowsThisMachineInEveryNotation) {
    const char* local[] = {
        "localhost",
        "LOCALHOST",
        "localhost.",
        "api.localhost",
        "a.b.LocalHost.",
        "127.0.0.1",
        "127.0.0.1.",
        "127.255.255.255",
        "127.1",
        "127.0.1",
        "0x7f.1",
        "0x7F000001",
        "2130706433",
        "0177.0.0.1",
        "017700000001",
        "0.0.0.0",
        "0",
        "0.1.2.3",
        "00",
        "::1",
        "[::1]",
        "0:0:0:0:0:0:0:1",
        "::",
        "[::]",
        "::ffff:127.0.0.1",
        "[::FFFF:7F00:1]",
        "::ffff:0.0.0.0",
    };
    for (const char* host : local)
        EXPECT_TRUE(isLocalHost(host)) << host;
}

TEST(LocalAddress, LeavesOtherHostsAndPrivateNetworksAlone) {
    const char* remote[] = {
        "",
        "example.com",
        "localhost.example.com",
        "mylocalhost",
        "localhostx",
        "128.0.0.1",
        "1.0.0.127",
        "126.255.255.255",
        "10.0.0.5",
        "192.168.1.1",
        "172.16.0.1",
        "169.254.1.1",
        "0x80.0.0.1",
        "2147483648",
        "4294967296",
        "::2",
        "fe80::1",
        "fd00::1",
        "2001:db8::1",
        "::ffff:10.0.0.1",
        "[::ffff:8.8.8.8]",
        "64:ff9b::7f00:1",
        "[fe80::1]",
    };
    for (const char* host : remote)
        EXPECT_FALSE(isLocalHost(host)) << host;
}

TEST(LocalAddress, TheDefaultConnectionPolicyRefusesOnlyThisMachine) {
    EXPECT_FALSE(WebFetchTool::isRemotePeer("127.0.0.1", 443));
    EXPECT_FALSE(WebFetchTool::isRemotePeer("::ffff:127.0.0.1", 80));
    EXPECT_TRUE(WebFetchTool::isRemotePeer("10.0.0.5", 443));
    EXPECT_TRUE(WebFetchTool::isRemotePeer("fd00::1", 80));
}

} // namespace
} // namespace kestrune
