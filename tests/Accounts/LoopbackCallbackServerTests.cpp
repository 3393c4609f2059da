/*
 * Runs the callback server on a real loopback port and talks to it over raw TCP, with a fresh
 * server for each case because a server keeps a single result. A request goes from the client to
 * the accept thread, which answers it and, when it is a callback, stores the result that
 * waitForCallback hands out. A call to finish or a stop request ends the wait with an error
 * instead.
 */
#include "Accounts/LoopbackCallbackServer.hpp"
#include "LoopbackTestClient.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

using LoginError = OAuthBrowserLogin::LoginError;

std::string requestFor(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
}

std::string statusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// The 4 skips the "\r\n\r\n" that ends the head; an answer without it has no body.
std::string bodyOf(const std::string& answer) {
    auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

} // namespace

// Every case sends its request before anyone waits: a callback that arrives early must be kept.
TEST(LoopbackCallbackServer, AnswersEachKindOfRequestAndEndsTheWaitOnlyForCallbacks) {
    struct Case {
        const char* name;
        std::string target;
        const char* status;
        // Empty when the request gets the 204 answer and must leave the wait running.
        std::optional<LoopbackCallback> result;
    };
    // An `error` item wins over `code`, which is dropped, and a non-empty description follows it
    // after a colon. A name with an empty value counts as absent. In the last case '+' is not
    // turned into a space, %21 becomes '!', %zz is kept as it is, and the second code replaces the
    // first.
    const Case cases[] = {
        {"code and state", "/callback?code=abc&state=XYZ", "HTTP/1.1 200 OK",
         LoopbackCallback{"abc", "XYZ", {}}},
        {"favicon", "/favicon.ico", "HTTP/1.1 204 No Content", std::nullopt},
        {"missing query", "/callback", "HTTP/1.1 200 OK", LoopbackCallback{{}, {}, "missing query"}},
        {"error with description",
         "/callback?code=dropped&error=access_denied&error_description=User%20denied", "HTTP/1.1 200 OK",
         LoopbackCallback{{}, {}, "access_denied: User denied"}},
        {"error without description", "/callback?error=access_denied&error_description=", "HTTP/1.1 200 OK",
         LoopbackCallback{{}, {}, "access_denied"}},
        {"absolute-form target", "http://127.0.0.1:49152/callback?code=abc&state=S#frag", "HTTP/1.1 200 OK",
         LoopbackCallback{"abc", "S", {}}},
        {"longer path ending in /callback", "/oauth/callback?code=c1", "HTTP/1.1 200 OK",
         LoopbackCallback{"c1", {}, {}}},
        {"name with empty value only", "/callback?code=", "HTTP/1.1 204 No Content", std::nullopt},
        {"plus stays, bad escape stays, later name wins", "/callback?code=a+b&state=%zz&code=a+b%21",
         "HTTP/1.1 200 OK", LoopbackCallback{"a+b!", "%zz", {}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LoopbackCallbackServer server;
        std::string answer = exchangeRequest(server.port(), requestFor(testCase.target));
        EXPECT_EQ(statusLine(answer), testCase.status);
        EXPECT_NE(answer.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos);
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos);
        if (!testCase.result) {
            EXPECT_NE(answer.find("\r\nContent-Length: 2\r\n"), std::string::npos);
            EXPECT_EQ(bodyOf(answer), "ok");
            // The first result wins, so this error can only be thrown if the request before it
            // stored nothing.
            server.finish(LoginError::cancelled());
            EXPECT_THROW(server.waitForCallback(), LoginError) << "the empty request did not end the wait";
            continue;
        }
        // The page depends on code and error alone: a callback without a state still shows "Signed
        // in", so the server does not judge the state.
        bool signedIn = testCase.result->code && !testCase.result->error;
        EXPECT_NE(bodyOf(answer).find(signedIn ? "<h1>Signed in</h1>" : "<h1>Access denied</h1>"),
                  std::string::npos);
        EXPECT_EQ(server.waitForCallback(), *testCase.result);
    }
}

TEST(LoopbackCallbackServer, FirstResultWinsAndLaterOnesAreIgnored) {
    LoopbackCallbackServer server;
    auto waiter = std::async(std::launch::async, [&server] { return server.waitForCallback(); });
    // exchangeRequest returns when the server closes the connection; the callback must be stored
    // by then, or the timeout below could win.
    exchangeRequest(server.port(), requestFor("/callback?code=first&state=s"));
    server.finish(LoginError::timedOut());
    EXPECT_EQ(waiter.get().code, "first");
    // Waiting does not use the result up; a second wait gets the same one.
    EXPECT_EQ(server.waitForCallback().code, "first");
}

TEST(LoopbackCallbackServer, ClosesTheListeningSocketAfterTheFinishingConnection) {
    LoopbackCallbackServer server;
    exchangeRequest(server.port(), requestFor("/callback?code=abc&state=s"));
    ASSERT_EQ(server.waitForCallback().code, "abc");
    // Refused, or dropped from the backlog: either way no answer and no change.
    EXPECT_EQ(exchangeRequest(server.port(), requestFor("/callback?code=second&state=s")), "");
    EXPECT_EQ(server.waitForCallback().code, "abc");
}

TEST(LoopbackCallbackServer, ASilentConnectionIsClosedAfterTheReadTimeoutAndCannotBlockTheServer) {
    // Connections are served in turn, so the silent client, which connects first, holds up the
    // next one until these 200 ms are over.
    LoopbackCallbackServer server(200ms);
    LoopbackClient silent(server.port());
    ASSERT_TRUE(silent.isConnected());
    // Served only once the silent connection has been given up on.
    std::string answer = exchangeRequest(server.port(), requestFor("/callback?code=abc&state=s"));
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 200 OK");
    EXPECT_EQ(server.waitForCallback().code, "abc");
    // The silent client saw its connection closed (after an answer to its empty request).
    std::string silentAnswer = silent.readAll();
    EXPECT_TRUE(silentAnswer.empty() || statusLine(silentAnswer) == "HTTP/1.1 204 No Content")
        << silentAnswer;
}

// The bytes 0xff and 0xfe cannot occur in UTF-8. They spoil the whole request and not just the
// code, so the answer is 204 although the path would fit a callback.
TEST(LoopbackCallbackServer, ARequestThatIsNotUtf8CountsAsEmpty) {
    LoopbackCallbackServer server;
    std::string answer = exchangeRequest(server.port(), "GET /callback?code=\xff\xfe HTTP/1.1\r\n\r\n");
    EXPECT_EQ(statusLine(answer), "HTTP/1.1 204 No Content");
}

TEST(LoopbackCallbackServer, StopRequestEndsAWaitAsCancelled) {
    LoopbackCallbackServer server;
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] { return server.waitForCallback(stop.get_token()); });
    // The stop may come before or after the other thread reaches the wait. Both must end as
    // cancelled, since the token remembers the request.
    stop.request_stop();
    try {
        waiter.get();
        // Reached only when the wait returned normally; an exception of another type passes the
        // catch and fails the test as well.
        FAIL();
    } catch (const LoginError& error) {
        EXPECT_EQ(error.kind(), LoginError::Kind::cancelled);
    }
}

TEST(LoopbackCallbackServer, ShutdownWakesABlockedAcceptAndRefusesConnections) {
    auto server = std::make_unique<LoopbackCallbackServer>();
    // Read while the server still listens, because the port is needed after the socket is closed.
    auto port = server->port();
    server->closeListeningSocket();
    EXPECT_EQ(exchangeRequest(port, requestFor("/callback?code=abc")), "");
    server.reset(); // joins the accept thread; would hang if accept stayed blocked
}

TEST(LoopbackCallbackServer, AnswersOnceTheHeadEndsOrPassesTheSizeCapWhileTheClientStaysOpen) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        const char* code;
    };
    // The first case splits the closing "\r\n\r\n" between two sends, so the end must be looked
    // for in the collected bytes and not in one piece. The second never sends an empty line; its
    // 70000 filler bytes must pass the cap, and the code is still read from the request line.
    const Case cases[] = {
        {"head split across sends",
         {"GET /callback?code=split&state=s HTTP/1.1\r\nHost: x\r\n\r", "\n"},
         "split"},
        {"head past the cap without an empty line",
         {"GET /callback?code=big&state=s HTTP/1.1\r\nX-Filler: " + std::string(70000, 'a')},
         "big"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A deadline far away: only the end of the head or the cap can end the read.
        LoopbackCallbackServer server(std::chrono::minutes(10));
        LoopbackClient client(server.port());
        ASSERT_TRUE(client.isConnected());
        // Far below the server's 10 minutes: if the server waited for its deadline, recv would
        // give up first, readAll would return nothing and the status check would fail.
        client.setReceiveTimeout(30s);
        for (const auto& piece : testCase.pieces)
            client.send(piece);
        EXPECT_EQ(statusLine(client.readAll()), "HTTP/1.1 200 OK");
        EXPECT_EQ(server.waitForCallback().code, testCase.code);
    }
}
