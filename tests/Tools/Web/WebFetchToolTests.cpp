#include "Tools/Web/WebFetchTool.hpp"

#include "Support/Text.hpp"
#include "Tools/InvalidArguments.hpp"
#include "Tools/ToolsTestSupport.hpp"
#include "support/FakeHttpServer.hpp"
#include "support/FakeProxy.hpp"
#include "support/NetworkNamespace.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificate.hpp"

#include <gtest/gtest.h>

#include <set>

namespace kestrune {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeReply;
using testkit::FakeServerOptions;

// Four servers on this machine: "site.test" and "plain.test" play public sites (TLS and plain HTTP),
// which the tool may reach only because the test's policy lets their two ports through; every other
// local address stays refused as in the app. "internal.test" and the loopback literals play a local
// service that must never be reached.
class WebFetchToolTest : public ::testing::Test {
  protected:
    ToolResult fetch(const std::string& url) { return tool.run(Json{{"url", url}}.dump(), context, {}); }
    std::string site(const std::string& path) const { return "https://site.test:" + port(secure) + path; }
    std::string internalURL(const std::string& host, const std::string& path = "/secret") const {
        return "http://" + host + ":" + port(internal) + path;
    }
    static std::string port(const FakeHttpServer& server) { return std::to_string(server.port()); }
    std::shared_ptr<HttpClient> client() const {
        return makeCurlHttpClient(
            {caFile,
             {"site.test:" + port(secure) + ":127.0.0.1", "plain.test:" + port(plain) + ":127.0.0.1",
              "internal.test:" + port(internal) + ":127.0.0.1",
              "internal6.test:" + port(internal6) + ":[::1]",
              "gone.test:" + std::to_string(closedPort) + ":127.0.0.1"}});
    }

    // Names given by CURLOPT_RESOLVE must not go to a proxy of the environment.
    testkit::ScopedEnv noProxy{"no_proxy", "*"};
    testkit::TempDir dir;
    testkit::TestCertificate certificate{{"site.test", "unresolved.test"}};
    std::filesystem::path caFile = certificate.writePem(dir / "ca.pem");
    FakeHttpServer secure{FakeServerOptions{"127.0.0.1", &certificate}};
    FakeHttpServer plain;
    FakeHttpServer internal;
    FakeHttpServer internal6{FakeServerOptions{"::1"}};
    // A port nothing listens on any more.
    int closedPort = [] {
        FakeHttpServer gone;
        return gone.port();
    }();
    std::set<int> publicPorts{secure.port(), plain.port(), closedPort};
    WebFetchTool tool{client(), [this](std::string_view address, int port) {
                          return publicPorts.contains(port) || WebFetchTool::isRemotePeer(address, port);
                      }};
    ToolContext context = testkit::toolContext(dir.path());
};

TEST_F(WebFetchToolTest, UpgradesHttpToHttpsKeepingHostPortPathAndQuery) {
    secure.enqueue(FakeReply::withBody(200, "<p>over TLS</p>"));
    // The secure server speaks only TLS: a plain request could not be answered.
    EXPECT_EQ(fetch("http://site.test:" + port(secure) + "/a/b?q=1&r=2"), ToolResult::ok(" over TLS "));
    ASSERT_EQ(secure.requests().size(), 1u);
    EXPECT_EQ(secure.requests()[0].method, "GET");
    EXPECT_EQ(secure.requests()[0].path, "/a/b");
    EXPECT_EQ(secure.requests()[0].query, "q=1&r=2");
}

TEST_F(WebFetchToolTest, SchemeInCapitalsIsFetchedAsWritten) {
    plain.enqueue(FakeReply::withBody(200, "plain page"));
    EXPECT_EQ(fetch("HTTP://plain.test:" + port(plain) + "/x"), ToolResult::ok("plain page"));
    EXPECT_EQ(plain.requests().size(), 1u);
}

TEST_F(WebFetchToolTest, RefusesEveryFormOfThisMachineBeforeConnecting) {
    const std::string internalPort = port(internal);
    const std::string hosts[] = {
        "localhost",
        "LocalHost",
        "localhost:" + internalPort,
        "localhost.",
        "api.localhost",
        "%6cocalhost",
        "127.0.0.1",
        "127.0.0.1:" + internalPort,
        "127.255.255.254",
        "127.1",
        "127.0.1",
        "2130706433",
        "0x7f000001",
        "0x7f.1",
        "0177.0.0.1",
        "017700000001",
        "0.0.0.0",
        "0",
        "0.1.2.3",
        "[::1]",
        "[::1]:" + internalPort,
        "[0:0:0:0:0:0:0:1]",
        "[::]",
        "[::ffff:127.0.0.1]",
        "[::ffff:7f00:1]",
        "[::ffff:0.0.0.0]",
    };
    for (const auto& host : hosts) {
        for (const char* scheme : {"http://", "https://"})
            EXPECT_EQ(fetch(scheme + host + "/"), ToolResult::fail("Refusing to fetch local network address"))
                << scheme << host;
    }
    EXPECT_TRUE(internal.requests().empty());
}

// A host is judged as it is looked up: written in full-width digits, letters and dots, or with the
// ideographic full stops, this machine's host is refused as this machine (never asked about as a private
// network), and a private network's host is asked about under the name it is reached by.
TEST_F(WebFetchToolTest, AHostIsJudgedAsItIsLookedUp) {
    // Each ASCII character in the spelling chosen for it by `seed`: itself or a full-width form, and a
    // dot as one of the three other full stops.
    auto spelled = [](std::string_view host, unsigned seed) {
        std::string text;
        for (char c : host) {
            seed = seed * 1103515245u + 12345u;
            const unsigned choice = (seed >> 16) % 4;
            if (c == '.') {
                const char* stops[] = {".", "\uFF0E", "\u3002", "\uFF61"};
                text += stops[choice];
            } else if (choice == 0) {
                text += c;
            } else {
                // Full width: U+FF01 + (c - '!').
                const char32_t wide = 0xFF01 + static_cast<char32_t>(c - '!');
                text += static_cast<char>(0xE0 | (wide >> 12));
                text += static_cast<char>(0x80 | ((wide >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (wide & 0x3F));
            }
        }
        return text;
    };
    auto arguments = [](const std::string& host) { return Json{{"url", "http://" + host + "/x"}}.dump(); };
    for (unsigned seed = 1; seed < 40; ++seed) {
        for (std::string_view thisMachine : {"127.0.0.1", "127.1", "localhost", "api.localhost", "0.0.0.0"}) {
            const std::string host = spelled(thisMachine, seed);
            EXPECT_EQ(WebFetchTool::privateNetworkHost(arguments(host)), std::nullopt) << host;
            EXPECT_EQ(fetch("http://" + host + "/"),
                      ToolResult::fail(std::string(WebFetchTool::localRefusal)))
                << host;
        }
        for (std::string_view privateHost : {"192.168.1.1", "10.0.0.5", "printer.local"}) {
            const std::string host = spelled(privateHost, seed);
            EXPECT_EQ(WebFetchTool::privateNetworkHost(arguments(host)), std::string(privateHost)) << host;
        }
    }
    EXPECT_TRUE(internal.requests().empty());
}

TEST_F(WebFetchToolTest, ChecksTheAddressActuallyConnectedTo) {
    // A name that resolves to loopback, the loopback literals after a redirect, and IPv6 forms that
    // reach a local listener: none of them is connected to.
    secure.enqueue(FakeReply::withBody(302, "", {{"Location", internalURL("127.0.0.1")}}));
    secure.enqueue(FakeReply::withBody(302, "", {{"Location", internalURL("internal.test")}}));
    secure.enqueue(FakeReply::withBody(301, "", {{"Location", internalURL("[::ffff:127.0.0.1]")}}));
    secure.enqueue(FakeReply::withBody(307, "", {{"Location", internalURL("2130706433")}}));
    secure.enqueue(
        FakeReply::withBody(302, "", {{"Location", "http://[::1]:" + port(internal6) + "/secret"}}));
    const std::string urls[] = {
        "https://internal.test:" + port(internal) + "/secret",
        "https://internal6.test:" + port(internal6) + "/secret",
        site("/to-literal"),
        site("/to-name"),
        site("/to-mapped"),
        site("/to-number"),
        site("/to-ipv6"),
    };
    for (const auto& url : urls)
        EXPECT_EQ(fetch(url), ToolResult::fail("Refusing to fetch local network address")) << url;
    EXPECT_EQ(secure.requests().size(), 5u);
    EXPECT_TRUE(internal.requests().empty());
    EXPECT_TRUE(internal6.requests().empty());
}

TEST_F(WebFetchToolTest, FollowsRedirectsToPermittedPeers) {
    secure.enqueue(
        FakeReply::withBody(302, "", {{"Location", "http://plain.test:" + port(plain) + "/moved"}}));
    plain.enqueue(FakeReply::withBody(200, "arrived"));
    EXPECT_EQ(fetch(site("/old")), ToolResult::ok("arrived"));
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].path, "/moved");
}

TEST_F(WebFetchToolTest, StripsMarkupAndReadsErrorPagesAsText) {
    secure.enqueue(FakeReply::withBody(
        200, "<html><head><style>p{color:red}</style><script>alert(1)</script></head>\n"
             "<body><SCRIPT>kept()</SCRIPT><p>One</p>\n two\n\n three  &amp; four\n five</body></html>"));
    secure.enqueue(FakeReply::withBody(404, "<h1>Not found</h1>"));
    EXPECT_EQ(fetch(site("/page")), ToolResult::ok(" kept() One two three &amp; four five "));
    EXPECT_EQ(fetch(site("/missing")), ToolResult::ok(" Not found "));
}

TEST_F(WebFetchToolTest, KeepsTheFirstFortyThousandCharacters) {
    std::string body;
    for (int i = 0; i < 50000; ++i)
        body += "e\u0301";
    secure.enqueue(FakeReply::withBody(200, body));
    const ToolResult result = fetch(site("/long"));
    EXPECT_FALSE(result.isError);
    EXPECT_EQ(graphemeCount(result.output), 40000u);
    EXPECT_EQ(result.output, graphemePrefix(body, 40000));
}

TEST_F(WebFetchToolTest, DescribesBodiesThatAreNotText) {
    std::string png = "\x89PNG\r\n\x1a\n";
    png.resize(3000, '\xff');
    secure.enqueue(FakeReply::withBody(200, png, {{"Content-Type", "image/png"}}));
    EXPECT_EQ(fetch(site("/image.png")), ToolResult::fail("Non-text response (3000 bytes) status=200"));
}

TEST_F(WebFetchToolTest, ReadsPagesInTheCharacterSetTheyDeclare) {
    using namespace std::string_literals;
    secure.enqueue(
        FakeReply::withBody(200, "<p>caf\xe9</p>", {{"Content-Type", "text/html; charset=ISO-8859-1"}}));
    secure.enqueue(FakeReply::withBody(
        200,
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"><p>\x93\xfa\x96\x7b</p>",
        {{"Content-Type", "text/html"}}));
    secure.enqueue(
        FakeReply::withBody(200, "\xff\xfe<\0b\0>\0\xe9\0<\0/\0b\0>\0"s, {{"Content-Type", "text/html"}}));
    EXPECT_EQ(fetch(site("/latin")), ToolResult::ok(" café "));
    EXPECT_EQ(fetch(site("/japanese")), ToolResult::ok(" 日本 "));
    EXPECT_EQ(fetch(site("/utf16")), ToolResult::ok(" é "));
}

TEST_F(WebFetchToolTest, StopsReadingAtTheDownloadCap) {
    // Past the cap by more than a chunk, and cut inside a two-byte character: the start is still text.
    std::string body = "<p>start</p>" + std::string(WebFetchTool::downloadCap - 13, 'x');
    for (int i = 0; i < 500000; ++i)
        body += "\u00e9";
    secure.enqueue(FakeReply::withBody(200, body));
    const ToolResult result = fetch(site("/huge"));
    EXPECT_FALSE(result.isError);
    EXPECT_TRUE(result.output.starts_with(" start " + std::string(100, 'x'))) << result.output.substr(0, 20);
    EXPECT_TRUE(result.output.ends_with("\n[Download stopped at 10 MB: only the start of the page was read]"))
        << result.output.substr(result.output.size() - 80);
}

TEST_F(WebFetchToolTest, FetchesOnlyHttpAndHttps) {
    dir.write("secret.txt", "secret");
    const std::pair<std::string, std::string> cases[] = {
        {"file://" + (dir / "secret.txt").string(), "file"},
        {"ftp://example.com/file", "ftp"},
        {"gopher://example.com/", "gopher"},
    };
    for (const auto& [url, scheme] : cases)
        EXPECT_EQ(fetch(url), ToolResult::fail("Refusing to fetch a " + scheme +
                                               " address: only http and https pages are fetched"))
            << url;
}

TEST_F(WebFetchToolTest, RejectsArgumentsThatNameNoURL) {
    for (const std::string arguments : {"{}", R"({"url": 5})", R"({"url": "not a url"})", R"({"url": ""})",
                                        R"j({"url": "javascript:alert(1)"})j", R"({"url": "http://"})"}) {
        EXPECT_EQ(testkit::invalidArgumentsReason([&] { tool.run(arguments, context, {}); }),
                  "valid url required")
            << arguments;
    }
}

TEST_F(WebFetchToolTest, PassesTransportFailuresOn) {
    EXPECT_THROW(fetch("https://gone.test:" + std::to_string(closedPort) + "/"), HttpError);
}

// The environment names a proxy on this machine. The proxy's own address is not judged: each target is,
// by its name and the addresses this machine resolves it to.
class WebFetchThroughProxyTest : public WebFetchToolTest {
  protected:
    testkit::FakeProxy proxy;
    testkit::ScopedEnv noProxyHere{"no_proxy", std::nullopt};
    testkit::ScopedEnv noProxyUpper{"NO_PROXY", std::nullopt};
    testkit::ScopedEnv httpsProxy{"https_proxy", proxy.url()};
};

TEST_F(WebFetchThroughProxyTest, FetchesPublicSitesThroughAProxyToTheAddressJudged) {
    // The proxy is given the address this machine resolved and judged, never the name; plain http
    // goes through a tunnel too.
    secure.enqueue(FakeReply::withBody(200, "<p>through the proxy</p>"));
    plain.enqueue(FakeReply::withBody(200, "plain through the proxy"));
    testkit::ScopedEnv httpProxy{"http_proxy", proxy.url()};
    EXPECT_EQ(fetch("http://site.test:" + port(secure) + "/page"), ToolResult::ok(" through the proxy "));
    EXPECT_EQ(fetch("HTTP://plain.test:" + port(plain) + "/page"), ToolResult::ok("plain through the proxy"));
    EXPECT_EQ(proxy.requestLines(),
              (std::vector<std::string>{"CONNECT 127.0.0.1:" + port(secure) + " HTTP/1.1",
                                        "CONNECT 127.0.0.1:" + port(plain) + " HTTP/1.1"}));
    ASSERT_EQ(secure.requests().size(), 1u);
    EXPECT_EQ(findHttpHeader(secure.requests()[0].headers, "Host"), "site.test:" + port(secure));
}

TEST_F(WebFetchThroughProxyTest, NeverLeavesANameToTheProxysResolver) {
    // This proxy reaches this machine for any name; "unresolved.test" resolves to nothing here, so
    // nothing here can judge where it leads: it is not fetched, after a redirect or directly.
    secure.enqueue(
        FakeReply::withBody(307, "", {{"Location", "https://unresolved.test:" + port(secure) + "/secret"}}));
    secure.enqueue(FakeReply::withBody(200, "secret"));
    EXPECT_THROW(fetch(site("/to-unresolved")), HttpError);
    EXPECT_THROW(fetch("https://unresolved.test:" + port(secure) + "/secret"), HttpError);
    EXPECT_EQ(proxy.requestLines(),
              std::vector<std::string>{"CONNECT 127.0.0.1:" + port(secure) + " HTTP/1.1"});
    ASSERT_EQ(secure.requests().size(), 1u);
    EXPECT_EQ(secure.requests()[0].path, "/to-unresolved");
}

TEST_F(WebFetchThroughProxyTest, RefusesTargetsOnThisMachineWithoutAskingTheProxy) {
    const std::string internalTLS = "https://internal.test:" + port(internal) + "/secret";
    for (const std::string& location : {internalTLS, "https://127.0.0.1:" + port(internal) + "/secret",
                                        "https://localhost:" + port(internal) + "/",
                                        std::string("https://169.254.169.254/latest/meta-data/"),
                                        "https://[::ffff:127.0.0.1]:" + port(internal) + "/"})
        secure.enqueue(FakeReply::withBody(302, "", {{"Location", location}}));
    const std::string urls[] = {
        internalTLS,           "https://internal6.test:" + port(internal6) + "/",
        site("/to-name"),      site("/to-number"),
        site("/to-localhost"), site("/to-metadata"),
        site("/to-mapped"),
    };
    for (const auto& url : urls)
        EXPECT_EQ(fetch(url), ToolResult::fail("Refusing to fetch local network address")) << url;
    // Only the five redirecting pages went through the proxy.
    EXPECT_EQ(proxy.requestLines(),
              std::vector<std::string>(5, "CONNECT 127.0.0.1:" + port(secure) + " HTTP/1.1"));
    EXPECT_TRUE(internal.requests().empty());
    EXPECT_TRUE(internal6.requests().empty());
}

TEST_F(WebFetchThroughProxyTest, GoesDirectToHostsTheEnvironmentExcludes) {
    testkit::ScopedEnv excluded{"no_proxy", "example.org, site.test"};
    secure.enqueue(FakeReply::withBody(200, "direct"));
    EXPECT_EQ(fetch(site("/page")), ToolResult::ok("direct"));
    EXPECT_TRUE(proxy.requestLines().empty());
}

// In a network of its own, a "public" site (its port let through by the policy) redirects to a service
// on a private address (its port let through too, as if it were not this machine's): by a site-local name
// and through a public-looking name that resolves to it, each hop is refused naming the host (by number,
// as this machine's), and the service is never reached; a call that names it, which the gate asks about
// first, reaches it.
TEST(WebFetchOnAPrivateNetwork, OnlyACallNamingAPrivateHostReachesIt) {
    testkit::ScopedEnv noProxy{"no_proxy", "*"};
    const auto failures = testkit::runInOwnNetwork({"10.88.0.1/24"}, [] {
        FakeHttpServer target{FakeServerOptions{"10.88.0.1"}};
        FakeHttpServer site;
        const std::string targetPort = std::to_string(target.port());
        const std::string sitePort = std::to_string(site.port());
        for (const char* host : {"10.88.0.1", "router.lan", "intranet.example"})
            site.enqueue(FakeReply::withBody(
                302, "", {{"Location", std::string("http://") + host + ":" + targetPort + "/secret"}}));
        target.enqueue(FakeReply::withBody(200, "private page"));
        WebFetchTool tool{
            makeCurlHttpClient(
                {{},
                 {"site.test:" + sitePort + ":127.0.0.1", "router.lan:" + targetPort + ":10.88.0.1",
                  "intranet.example:" + targetPort + ":10.88.0.1"}}),
            [&](std::string_view, int port) { return port == site.port() || port == target.port(); }};
        const auto fetch = [&](const std::string& url) {
            return tool.run(Json{{"url", url}}.dump(), testkit::toolContext("/"), {});
        };
        std::string failures;
        for (const std::string& refusal :
             {std::string(WebFetchTool::localRefusal),
              "Refusing to fetch router.lan" + std::string(WebFetchTool::privateRefusal),
              "Refusing to fetch intranet.example (10.88.0.1)" + std::string(WebFetchTool::privateRefusal)}) {
            const ToolResult result = fetch("HTTP://site.test:" + sitePort + "/hop");
            if (result != ToolResult::fail(refusal))
                failures += refusal + " was answered: " + result.output + "\n";
        }
        if (!target.requests().empty())
            failures += "the private service was reached through a redirect\n";
        if (fetch("HTTP://router.lan:" + targetPort + "/secret") != ToolResult::ok("private page"))
            failures += "the call naming the private host did not reach it\n";
        return failures;
    });
    if (!failures)
        GTEST_SKIP() << "this system does not let a process make its own network namespace";
    EXPECT_EQ(*failures, "");
}

// On a machine whose loopback interface also carries 10.77.0.0/24, a server listening on every address is
// never reached through those addresses: not by number, not by a name that resolves to one, not through
// a redirect; while a private address that is not this machine's is still tried.
TEST(WebFetchOnThisMachine, RefusesEveryAddressOfItsInterfaces) {
    testkit::ScopedEnv noProxy{"no_proxy", "*"};
    const auto failures = testkit::runInOwnNetwork({"10.77.0.1/24"}, [] {
        FakeHttpServer local{FakeServerOptions{"0.0.0.0"}};
        FakeHttpServer site;
        const std::string localPort = std::to_string(local.port());
        const std::string sitePort = std::to_string(site.port());
        for (const char* address : {"10.77.0.1", "10.77.0.200", "[::ffff:10.77.0.1]", "private.test"})
            site.enqueue(FakeReply::withBody(
                302, "", {{"Location", std::string("http://") + address + ":" + localPort + "/secret"}}));
        for (int i = 0; i < 12; ++i)
            local.enqueue(FakeReply::withBody(200, "secret"));
        // "site.test" plays a public site: the policy lets its port through.
        WebFetchTool tool{
            makeCurlHttpClient(
                {{}, {"private.test:" + localPort + ":10.77.0.1", "site.test:" + sitePort + ":127.0.0.1"}}),
            [&](std::string_view address, int port) {
                return port == site.port() || WebFetchTool::isRemotePeer(address, port);
            }};
        std::string failures;
        const auto fetch = [&](const std::string& url) {
            return tool.run(Json{{"url", url}}.dump(), testkit::toolContext("/"), {});
        };
        // Upper-case HTTP keeps the scheme, so the plain servers can answer.
        for (const std::string& url :
             {"HTTP://10.77.0.1:" + localPort + "/", "HTTP://10.77.0.200:" + localPort + "/",
              "HTTP://[::ffff:10.77.0.1]:" + localPort + "/", "HTTP://private.test:" + localPort + "/",
              "HTTP://site.test:" + sitePort + "/to-address",
              "HTTP://site.test:" + sitePort + "/to-neighbour", "HTTP://site.test:" + sitePort + "/to-mapped",
              "HTTP://site.test:" + sitePort + "/to-name"}) {
            try {
                const ToolResult result = fetch(url);
                if (result != ToolResult::fail(std::string(WebFetchTool::localRefusal)))
                    failures += url + " answered: " + result.output + "\n";
            } catch (const HttpError& error) {
                failures += url + " failed otherwise: " + error.what() + "\n";
            }
        }
        if (!local.requests().empty())
            failures += "the local server was reached\n";
        // Nothing routes to another private network here: the attempt fails as a connection, not a refusal.
        try {
            fetch("HTTP://10.78.0.5:" + localPort + "/");
            failures += "10.78.0.5 answered\n";
        } catch (const HttpError& error) {
            if (error.kind == HttpError::Kind::refused)
                failures += std::string("10.78.0.5 was refused: ") + error.what() + "\n";
        }
        return failures;
    });
    if (!failures)
        GTEST_SKIP() << "this system does not let a process make its own network namespace";
    EXPECT_EQ(*failures, "");
}

// On a machine that routes 10.99.0.0/16 and fd99::/64 to itself without those addresses being on any
// interface, a server listening on every address is never reached through them: by number in any
// notation, by a name, through a redirect, or through a proxy that resolves names itself.
TEST(WebFetchOnThisMachine, RefusesEveryAddressRoutedToThisMachine) {
    testkit::ScopedEnv noProxy{"no_proxy", "*"};
    const auto failures = testkit::runInOwnNetwork({}, {"10.99.0.0/16", "fd99::/64"}, [] {
        FakeHttpServer local{FakeServerOptions{"0.0.0.0"}};
        FakeHttpServer local6{FakeServerOptions{"::"}};
        FakeHttpServer site;
        const std::string localPort = std::to_string(local.port());
        const std::string local6Port = std::to_string(local6.port());
        const std::string sitePort = std::to_string(site.port());
        std::string failures;
        // The routes are real: without the policy, both servers answer there.
        local.enqueue(FakeReply::withBody(200, "reached"));
        local6.enqueue(FakeReply::withBody(200, "reached"));
        const auto direct = makeCurlHttpClient();
        for (const std::string& url :
             {"http://10.99.3.4:" + localPort + "/", "http://[fd99::7]:" + local6Port + "/"}) {
            try {
                HttpRequest request;
                request.url = url;
                if (direct->send(request).body != "reached")
                    failures += url + " is not routed here\n";
            } catch (const HttpError& error) {
                failures += url + " is not routed here: " + error.what() + "\n";
            }
        }
        const auto reachedBefore = local.requests().size() + local6.requests().size();

        const std::vector<std::string> targets = {
            "10.99.0.5:" + localPort,      "0x0a630005:" + localPort,    "10.99.5:" + localPort,
            "174260229:" + localPort,      "012.0143.0.05:" + localPort, "[::ffff:10.99.0.5]:" + localPort,
            "[::ffff:a63:5]:" + localPort, "routed.test:" + localPort,   "[fd99::5]:" + local6Port,
            "routed6.test:" + local6Port,
        };
        std::vector<std::string> urls;
        for (const auto& target : targets) {
            urls.push_back("HTTP://" + target + "/secret");
            for (const int status : {302, 307}) {
                site.enqueue(FakeReply::withBody(status, "", {{"Location", "http://" + target + "/secret"}}));
                urls.push_back("HTTP://site.test:" + sitePort + "/to-" + std::to_string(status));
            }
        }
        for (int i = 0; i < 40; ++i) {
            local.enqueue(FakeReply::withBody(200, "secret"));
            local6.enqueue(FakeReply::withBody(200, "secret"));
        }
        // "site.test" plays a public site: the policy lets its port through.
        WebFetchTool tool{makeCurlHttpClient({{},
                                              {"routed.test:" + localPort + ":10.99.0.5",
                                               "routed6.test:" + local6Port + ":[fd99::5]",
                                               "site.test:" + sitePort + ":127.0.0.1"}}),
                          [&](std::string_view address, int port) {
                              return port == site.port() || WebFetchTool::isRemotePeer(address, port);
                          }};
        const auto refused = [&](const std::string& url) {
            try {
                const ToolResult result = tool.run(Json{{"url", url}}.dump(), testkit::toolContext("/"), {});
                if (result != ToolResult::fail(std::string(WebFetchTool::localRefusal)))
                    failures += url + " answered: " + result.output + "\n";
            } catch (const HttpError& error) {
                failures += url + " failed otherwise: " + error.what() + "\n";
            }
        };
        for (const auto& url : urls)
            refused(url);
        // A proxy on this machine that would tunnel to this machine whatever it is asked for.
        testkit::FakeProxy proxy;
        {
            testkit::ScopedEnv noProxyHere{"no_proxy", std::nullopt};
            testkit::ScopedEnv httpProxy{"http_proxy", proxy.url()};
            for (const auto& target : targets)
                refused("HTTP://" + target + "/secret");
        }
        if (!proxy.requestLines().empty())
            failures += "the proxy was asked: " + proxy.requestLines().front() + "\n";
        if (local.requests().size() + local6.requests().size() != reachedBefore)
            failures += "a local server was reached\n";
        return failures;
    });
    if (!failures)
        GTEST_SKIP() << "this system does not let a process make its own network namespace";
    EXPECT_EQ(*failures, "");
}

} // namespace
} // namespace kestrune
