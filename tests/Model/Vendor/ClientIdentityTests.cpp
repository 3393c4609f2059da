#include "Model/Vendor/ClientIdentity.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

using namespace kestrune;

TEST(ClientIdentity, UserAgentNamesTheRealSystemAndMachine) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(clientArch(), names.machine);
    EXPECT_EQ(clientUserAgent("x86_64"), "zori-shell/0.2.102 (linux; x86_64)");

    using Headers = std::vector<HttpHeader>;
    EXPECT_EQ(clientIdentityHeaders(), (Headers{{"User-Agent", clientUserAgent(clientArch())},
                                                {"x-zori-client-version", "0.2.102"},
                                                {"x-zori-client-identifier", "zori-shell"}}));
}

TEST(ClientIdentity, BrowserSessionHeadersSkipEmptyAccountFields) {
    using Headers = std::vector<HttpHeader>;
    EXPECT_EQ(browserSessionHeaders("", ""), (Headers{{"X-VEZ-Token-Auth", "vez-zori-cli", true}}));
    EXPECT_EQ(browserSessionHeaders("u1", "a@b.c"), (Headers{{"X-VEZ-Token-Auth", "vez-zori-cli", true},
                                                             {"x-userid", "u1", true},
                                                             {"x-email", "a@b.c", true}}));
    EXPECT_EQ(browserSessionHeaders("", "a@b.c"),
              (Headers{{"X-VEZ-Token-Auth", "vez-zori-cli", true}, {"x-email", "a@b.c", true}}));
}
