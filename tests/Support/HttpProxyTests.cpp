/*
 * Checks two functions against tables of cases: whether a host is on a proxy exclusion list, and
 * which proxy the environment gives for a scheme and host. The first test passes the list in
 * directly, so it doesn't depend on the process environment. The second changes real environment
 * variables, so each case clears the whole set before it applies its own values.
 */
#include "Support/HttpProxy.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(HttpProxy, TheExclusionListCoversNamesBelowItsEntriesAndAddressesInItsNetworks) {
    struct Case {
        const char* noProxy;
        const char* host;
        bool excluded;
    } cases[] = {
        {"*", "example.com", true},
        {" * ", "10.0.0.1", true},
        {"", "example.com", false},
        {"example.com", "example.com", true},
        {"example.com", "WWW.Example.COM.", true},
        {".example.com", "api.example.com", true},
        {".example.com", "example.com", true},
        {"example.com", "badexample.com", false},
        {"example.com", "example.com.evil.test", false},
        {"a.test, example.com\tb.test", "b.test", true},
        {"a.test,,example.com", "example.com", true},
        {"127.0.0.1,localhost", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.0/8", "10.1.2.3", true},
        {"10.0.0.0/8", "11.1.2.3", false},
        {"10.0.0.0/99", "10.1.2.3", false},
        {"::1", "[::1]", true},
        {"fd00::/8", "[fd12::5]", true},
        {"*.example.com", "api.example.com", false},
        // Only dotted IPv4 is an address to libcurl; other notations are names.
        {"127.0.0.1", "127.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isExcludedFromProxy(c.noProxy, c.host), c.excluded) << c.noProxy << " / " << c.host;
}

TEST(HttpProxy, TheEnvironmentNamesTheProxyOfEachScheme) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> environment;
        const char* scheme;
        const char* host;
        std::string proxy;
    } cases[] = {
        {{}, "https", "example.com", ""},
        {{{"https_proxy", "http://p:1"}}, "https", "example.com", "http://p:1"},
        {{{"HTTPS_PROXY", "http://p:2"}}, "https", "example.com", "http://p:2"},
        {{{"https_proxy", "http://p:1"}, {"HTTPS_PROXY", "http://p:2"}},
         "https",
         "example.com",
         "http://p:1"},
        {{{"https_proxy", "http://p:1"}}, "http", "example.com", ""},
        {{{"http_proxy", "http://p:3"}}, "http", "example.com", "http://p:3"},
        // A web server may set HTTP_PROXY for the programs it runs from a request's "Proxy:" header.
        {{{"HTTP_PROXY", "http://p:4"}}, "http", "example.com", ""},
        {{{"all_proxy", "socks5h://p:5"}}, "https", "example.com", "socks5h://p:5"},
        {{{"ALL_PROXY", "socks5h://p:6"}}, "http", "example.com", "socks5h://p:6"},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "example.com"}}, "https", "www.example.com", ""},
        {{{"https_proxy", "http://p:1"}, {"NO_PROXY", "example.com"}}, "https", "example.com", ""},
        {{{"https_proxy", "http://p:1"}, {"no_proxy", "other.test"}, {"NO_PROXY", "example.com"}},
         "https",
         "example.com",
         "http://p:1"},
    };
    // A variable that proxyFromEnvironment reads has to be listed here, or a value set on the
    // machine running the tests could decide a case.
    const char* names[] = {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY",
                           "all_proxy",   "ALL_PROXY",   "no_proxy",   "NO_PROXY"};
    for (const auto& c : cases) {
        // Holds the overrides until the iteration ends, so they are still in force when the
        // expectation runs.
        std::vector<std::unique_ptr<testkit::ScopedEnv>> scope;
        for (const char* name : names)
            scope.push_back(std::make_unique<testkit::ScopedEnv>(name, std::nullopt));
        // Comes after the clearing loop; the other way round, the case's own values would be
        // wiped.
        for (const auto& [name, value] : c.environment)
            scope.push_back(std::make_unique<testkit::ScopedEnv>(name, value));
        EXPECT_EQ(proxyFromEnvironment(c.scheme, c.host), c.proxy)
            << c.scheme << "://" << c.host << " with " << c.environment.size() << " variables";
    }
}

} // namespace
} // namespace kestrune
