/*
 * Drives the libcurl-backed HTTP client against a scripted fake server, and checks URL encoding
 * and the loading of libcurl. A test queues replies on the server, sends or streams a request,
 * then looks at both ends: what the client returned or threw, and what the server recorded.
 * Replies are used up as requests arrive, so the order of queueing and sending matters. Redirect
 * tests run twice, once with libcurl following and once with the client checking each hop, and
 * expect the same result from both.
 */
#include "Support/CurlLibrary.hpp"
#include "Support/Http.hpp"
#include "Support/OneShot.hpp"
#include "Support/UrlEncoding.hpp"
#include "support/FakeHttpServer.hpp"

#include "support/RealTime.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace kestrune;
using namespace kestrune::testkit;
using namespace std::chrono_literals;

namespace {

using kestrune::testkit::realTimeout;

// GoogleTest builds a new fixture for each test, so recorded requests and queued replies don't
// carry over from one test to the next. They do add up across the loops inside a test.
struct HttpClientTest : ::testing::Test {
    // Declared before the client, so it is destroyed after it, and the client never outlives the
    // server it talks to.
    FakeHttpServer server;
    std::shared_ptr<HttpClient> client = makeCurlHttpClient();

    HttpRequest request(std::string path) const {
        HttpRequest request;
        request.url = server.baseUrl() + path;
        return request;
    }
    // A request that follows redirects; a checked one (with a connection policy, here one that accepts
    // every peer) takes them one hop at a time itself, and must end up where libcurl's own following does.
    HttpRequest following(std::string path, bool checked) const {
        // The this-> is needed: the local variable already hides the method of the same name
        // within its own initializer.
        auto request = this->request(std::move(path));
        request.followRedirects = true;
        if (checked)
            request.acceptConnection = [](std::string_view, int) { return true; };
        return request;
    }
};

// What a streamed transfer delivered, and how it ended.
struct StreamOutcome {
    // Counts the calls of the response callback rather than just noting one, so a redirect
    // reported alongside the final response would show up as 2.
    int responses = 0;
    int status = 0;
    std::vector<HttpHeader> headers;
    // Stays true once set, even if the response is reported afterwards.
    bool dataBeforeResponse = false;
    std::string body;
    // Empty when the stream returned normally, which includes a transfer ended by the data
    // callback returning false.
    std::optional<HttpError::Kind> error;
};

// Turns the callbacks and the exception of a streamed transfer into one value to compare. Only
// HttpError is caught; any other exception reaches the test and fails it. Whatever arrived before
// the error stays in the outcome.
StreamOutcome runStream(HttpClient& client, const HttpRequest& request, std::stop_token stop = {},
                        std::function<bool(std::string_view)> onData = {}) {
    StreamOutcome outcome;
    try {
        client.stream(
            request,
            [&](int status, const std::vector<HttpHeader>& headers) {
                ++outcome.responses;
                outcome.status = status;
                outcome.headers = headers;
            },
            [&](std::string_view chunk) {
                // Looks at the response count at the moment of each chunk, because afterwards the
                // order of the two callbacks could no longer be told.
                outcome.dataBeforeResponse = outcome.dataBeforeResponse || outcome.responses == 0;
                // Appended before onData is asked, so even a chunk that the callback refuses can
                // be seen in the body.
                outcome.body.append(chunk);
                return onData ? onData(chunk) : true;
            },
            stop);
    } catch (const HttpError& error) {
        outcome.error = error.kind;
    }
    return outcome;
}

// A reply that sends one event and then never ends by itself.
FakeReply endlessStream() {
    auto reply = FakeReply::streamed({"data: first\n\n"});
    // Sent over and over after the first event, so the connection is never idle and only the
    // client can end the transfer.
    reply.keepOpenWith = ": ping\n\n";
    return reply;
}

// Gives the kind of error a send ends in. A send that succeeds is recorded as a failure here, so
// the test fails whichever kind it compares with.
HttpError::Kind sendErrorKind(HttpClient& client, const HttpRequest& request, std::stop_token stop = {}) {
    try {
        client.send(request, stop);
    } catch (const HttpError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "expected an HttpError";
    // Only satisfies the return type. A caller that expects a network error still fails, through
    // the failure recorded just above.
    return HttpError::Kind::network;
}

} // namespace

TEST_F(HttpClientTest, SendsTheRequestAsGivenAndReturnsStatusHeadersAndBody) {
    server.enqueue("/v1/items",
                   FakeReply::withBody(201, R"({"ok":true})",
                                       {{"Content-Type", "application/json"}, {"X-Trace", "abc"}}));
    // The query is already encoded and must arrive byte for byte: %20 may be neither decoded nor
    // encoded again to %2520.
    auto post = request("/v1/items?limit=5&after=x%20y");
    post.method = "POST";
    post.headers = {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}};
    post.body = R"({"name":"é"})";

    const auto response = client->send(post);

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    // Header lookup ignores case, both in the response and in the recorded request, and an absent
    // header gives no value rather than an empty one.
    EXPECT_EQ(response.header("x-trace"), "abc");
    EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(response.header("X-Missing"), std::nullopt);

    const auto recorded = server.requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].method, "POST");
    EXPECT_EQ(recorded[0].path, "/v1/items");
    EXPECT_EQ(recorded[0].query, "limit=5&after=x%20y");
    EXPECT_EQ(recorded[0].body, R"({"name":"é"})");
    EXPECT_EQ(recorded[0].header("authorization"), "Bearer t0k");
    // libcurl can add "Expect: 100-continue" to an upload by itself; the request must carry only
    // what the caller gave.
    EXPECT_EQ(recorded[0].header("Expect"), std::nullopt);
}

TEST_F(HttpClientTest, ErrorStatusesAreResponsesAndRepliesFollowTheirQueues) {
    // Replies queued for a path go before those queued for any path. The first request to /special
    // therefore takes the 429 although the 404 was queued earlier, and /other takes the 404. By
    // the third request both queues are empty, and the server answers with its own 500. None of
    // these statuses makes send throw.
    server.enqueue(FakeReply::withBody(404, "first any-path"));
    server.enqueue("/special", FakeReply::withBody(429, "for /special"));

    const auto special = client->send(request("/special"));
    const auto other = client->send(request("/other"));
    const auto unscripted = client->send(request("/special"));

    EXPECT_EQ(special.status, 429);
    EXPECT_EQ(special.body, "for /special");
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.body, "first any-path");
    EXPECT_EQ(unscripted.status, 500);
    EXPECT_EQ(unscripted.body, "no scripted reply");
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
    server.enqueue("/old", FakeReply::withBody(302, "", {{"Location", "/new"}}));
    // followRedirects is off unless set, so the 302 itself is the result and /new is not
    // requested.
    EXPECT_EQ(client->send(request("/old")).status, 302);

    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "plain");
        // The redirect has a body so that the test notices if those bytes are passed on ahead of
        // "moved here".
        server.enqueue("/old", FakeReply::withBody(302, "a body of the redirect", {{"Location", "/new"}}));
        server.enqueue("/new", FakeReply::withBody(200, "moved here", {{"X-Final", "yes"}}));
        const auto outcome = runStream(*client, following("/old", checked));
        EXPECT_EQ(outcome.responses, 1);
        EXPECT_EQ(outcome.status, 200);
        EXPECT_EQ(outcome.body, "moved here");
        EXPECT_EQ(findHttpHeader(outcome.headers, "X-Final"), "yes");
        EXPECT_EQ(findHttpHeader(outcome.headers, "Location"), std::nullopt)
            << "headers of the redirect itself are dropped";
    }
}

// A 303 turns the POST into a GET without a body, while a 307 repeats method and body.
// Authorization is dropped on the way to another server even though the header carries no mark
// here, and the ordinary X-Kept goes along.
TEST_F(HttpClientTest, AFollowedRedirectChangesMethodAndDropsCredentialsAsLibcurlDoes) {
    FakeHttpServer other;
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "plain");
        // Both servers keep recording through the two rounds, so each round finds its requests
        // relative to these counts.
        const auto before = server.requests().size();
        const auto otherBefore = other.requests().size();
        server.enqueue("/see-other", FakeReply::withBody(303, "", {{"Location", "/result"}}));
        server.enqueue("/result", FakeReply::withBody(200, "result"));
        server.enqueue("/keep", FakeReply::withBody(307, "", {{"Location", "/kept"}}));
        server.enqueue("/kept", FakeReply::withBody(200, "kept"));
        server.enqueue("/away", FakeReply::withBody(302, "", {{"Location", other.baseUrl() + "/landed"}}));
        other.enqueue(FakeReply::withBody(200, "landed"));

        auto post = following("/see-other", checked);
        post.method = "POST";
        post.body = "form=1";
        EXPECT_EQ(client->send(post).body, "result");
        // Reuses the POST with its method and body, so the two redirects differ only in their
        // status.
        post.url = server.baseUrl() + "/keep";
        EXPECT_EQ(client->send(post).body, "kept");
        auto withCredentials = following("/away", checked);
        withCredentials.headers = {{"Authorization", "Bearer secret"}, {"X-Kept", "1"}};
        EXPECT_EQ(client->send(withCredentials).body, "landed");

        const auto requests = server.requests();
        // Five requests reach this server each round: /see-other, /result, /keep, /kept and /away.
        // So before + 1 is the request after the 303, before + 3 the one after the 307, and before
        // + 4 the first leg of the redirect that leaves. The landing is counted on the other
        // server.
        ASSERT_EQ(requests.size(), before + 5);
        EXPECT_EQ(requests[before + 1].method, "GET");
        EXPECT_EQ(requests[before + 1].body, "");
        EXPECT_EQ(requests[before + 3].method, "POST");
        EXPECT_EQ(requests[before + 3].body, "form=1");
        EXPECT_EQ(requests[before + 4].header("Authorization"), "Bearer secret");
        ASSERT_EQ(other.requests().size(), otherBefore + 1);
        EXPECT_EQ(other.requests().back().header("Authorization"), std::nullopt);
        EXPECT_EQ(other.requests().back().header("X-Kept"), "1");
    }
}

// A redirect that leaves the origin (another port, or another name for the same server) takes none of
// the headers that identify the account; one that stays takes them all.
TEST_F(HttpClientTest, ARedirectThatLeavesTheOriginTakesNoHeaderThatIdentifiesTheAccount) {
    FakeHttpServer other;
    // The third field marks a header as identifying the account. X-Plain, added later without the
    // mark, shows that unmarked headers survive the same redirects.
    const std::vector<HttpHeader> identity{{"Authorization", "Bearer secret", true},
                                           {"X-VEZ-Token-Auth", "vez-zori-cli", true},
                                           {"x-userid", "u1", true},
                                           {"x-email", "a@b.c", true}};
    // Reaches the same server and port under another host name, so the origin has to be judged by
    // the name as written, not by the machine that answers.
    const std::string renamed = "http://localhost:" + std::to_string(server.port()) + "/renamed";
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "plain");
        server.enqueue("/stay", FakeReply::withBody(302, "", {{"Location", "/stayed"}}));
        server.enqueue("/stayed", FakeReply::withBody(200, "stayed"));
        server.enqueue("/leave", FakeReply::withBody(302, "", {{"Location", other.baseUrl() + "/left"}}));
        other.enqueue("/left", FakeReply::withBody(200, "left"));
        server.enqueue("/rename", FakeReply::withBody(307, "", {{"Location", renamed}}));
        server.enqueue("/renamed", FakeReply::withBody(200, "renamed"));
        // The order fixes the positions used below: the server records /stay, /stayed, /leave,
        // /rename, /renamed, and /left goes to the other server.
        for (const char* path : {"/stay", "/leave", "/rename"}) {
            auto request = following(path, checked);
            request.headers = identity;
            request.headers.push_back({"X-Plain", "1"});
            EXPECT_EQ(client->send(request).status, 200) << path;
        }
        const auto requests = server.requests();
        // Guards the subtraction below, which would wrap around on a shorter list because sizes
        // are unsigned.
        ASSERT_GE(requests.size(), 5u);
        // The second of the round's five requests. After the first round the size is 5 and this is
        // index 1; after the second it is 10 and this is index 6.
        const auto& stayed = requests[requests.size() - 4];
        const auto& renamedArrival = requests.back();
        const auto otherRequests = other.requests();
        ASSERT_FALSE(otherRequests.empty());
        const auto& left = otherRequests.back();
        EXPECT_EQ(stayed.path, "/stayed");
        EXPECT_EQ(renamedArrival.path, "/renamed");
        for (const HttpHeader& header : identity) {
            EXPECT_EQ(stayed.header(header.name), header.value) << header.name;
            EXPECT_EQ(left.header(header.name), std::nullopt) << header.name;
            EXPECT_EQ(renamedArrival.header(header.name), std::nullopt) << header.name;
        }
        EXPECT_EQ(left.header("X-Plain"), "1");
        EXPECT_EQ(renamedArrival.header("X-Plain"), "1");
    }
}

// The limit counts redirects, not requests. If it were 3, /hop0 to /hop2 would redirect and /hop3
// would answer, four requests in all, and that must still succeed.
TEST_F(HttpClientTest, FollowedRedirectsStopAtTheHopLimitAndAtOtherSchemes) {
    // Exactly the limit still arrives.
    for (long hop = 0; hop < HttpRequest::maxRedirects; ++hop) {
        server.enqueue("/hop" + std::to_string(hop),
                       FakeReply::withBody(302, "", {{"Location", "/hop" + std::to_string(hop + 1)}}));
    }
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "checked" : "plain");
        for (long hop = 0; hop < HttpRequest::maxRedirects; ++hop) {
            server.enqueue("/hop" + std::to_string(hop),
                           FakeReply::withBody(302, "", {{"Location", "/hop" + std::to_string(hop + 1)}}));
        }
        server.enqueue("/hop" + std::to_string(HttpRequest::maxRedirects),
                       FakeReply::withBody(200, "arrived"));
        EXPECT_EQ(client->send(following("/hop0", checked)).body, "arrived");

        // One hop more is a loop as far as the client can tell.
        for (long hop = 0; hop <= HttpRequest::maxRedirects; ++hop) {
            // The loop runs up to and including the limit, which makes one redirect too many. With
            // a limit of 3, /loop0 to /loop3 all redirect. Nothing is queued for the path after
            // them, so a client that went on would get the server's 500 as an ordinary response,
            // and sendErrorKind would report the absent error.
            server.enqueue("/loop" + std::to_string(hop),
                           FakeReply::withBody(301, "", {{"Location", "/loop" + std::to_string(hop + 1)}}));
        }
        EXPECT_EQ(sendErrorKind(*client, following("/loop0", checked)), HttpError::Kind::network);

        // A redirect may not lead out of HTTP to a local file or another protocol. The result is
        // an error, not the 302 handed back as if redirects had not been asked for.
        for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x"}) {
            server.enqueue("/elsewhere", FakeReply::withBody(302, "", {{"Location", target}}));
            EXPECT_EQ(sendErrorKind(*client, following("/elsewhere", checked)), HttpError::Kind::network)
                << target;
        }
    }
}

TEST_F(HttpClientTest, KeepsNoCookies) {
    server.enqueue(FakeReply::withBody(200, "", {{"Set-Cookie", "session=abc; Path=/"}}));
    server.enqueue(FakeReply{});
    // Both requests go through the same client, since a cookie could only be kept there.
    client->send(request("/login"));
    client->send(request("/next"));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].header("Cookie"), std::nullopt);
}

TEST_F(HttpClientTest, BodyLargerThanTheLimitIsTooLarge) {
    server.enqueue(FakeReply::withBody(200, std::string(1000, 'x')));
    server.enqueue(FakeReply::withBody(200, std::string(1000, 'x')));
    auto limited = request("/big");
    // The limit is inclusive: the 1000-byte body fails at 999 and arrives whole at 1000. Two
    // replies are queued because the failed request uses one up as well.
    limited.maxBodyBytes = 999;
    EXPECT_EQ(sendErrorKind(*client, limited), HttpError::Kind::tooLarge);
    limited.maxBodyBytes = 1000;
    EXPECT_EQ(client->send(limited).body.size(), 1000u);
}

TEST_F(HttpClientTest, StreamDeliversChunksCutMidLineAndMidCharacterIntact) {
    // "é" is C3 A9; the second chunk starts with its second byte.
    const std::vector<std::string> chunks = {"event: delta\ndata: {\"text\":\"caf\xC3", "\xA9\"}\n",
                                             "\nevent: done\nda", "ta: {}\n\n"};
    // The remaining cuts fall between the two line feeds that end the first event, and inside the
    // word "data". The client has to pass bytes on without waiting for whole lines or characters.
    auto reply = FakeReply::streamed(chunks, {{"Content-Type", "text/event-stream"}});
    // Spaces the chunks out, so they are likely to arrive separately instead of merged into one
    // read.
    reply.chunkDelay = 5ms;
    server.enqueue(reply);

    auto streaming = request("/v1/stream");
    // Zero turns off the limit on the whole transfer, which a long-lived stream could not keep to.
    streaming.timeout = 0ms;
    const auto outcome = runStream(*client, streaming);

    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.responses, 1);
    EXPECT_FALSE(outcome.dataBeforeResponse);
    EXPECT_EQ(outcome.status, 200);
    EXPECT_EQ(findHttpHeader(outcome.headers, "content-type"), "text/event-stream");
    // Compares the joined bytes only; the network may split or merge chunks, so their boundaries
    // are not checked.
    EXPECT_EQ(outcome.body, chunks[0] + chunks[1] + chunks[2] + chunks[3]);
}

TEST_F(HttpClientTest, StreamWithoutBodyStillReportsTheResponse) {
    // With an empty body the data callback has nothing to deliver, so the response has to be
    // reported without waiting for a first chunk.
    server.enqueue(FakeReply::withBody(401, ""));
    const auto outcome = runStream(*client, request("/v1/stream"));
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.responses, 1);
    EXPECT_EQ(outcome.status, 401);
    EXPECT_EQ(outcome.body, "");
}

TEST_F(HttpClientTest, DataArrivesBeforeTheReplyEndsAndRefusingItEndsTheTransferQuietly) {
    // The reply never ends by itself, so the first chunk can only be seen as it arrives.
    server.enqueue(endlessStream());
    auto streaming = request("/v1/stream");
    streaming.timeout = 0ms;

    // Refuses the first chunk. Unlike a stop request, which ends in a cancelled error, this is a
    // normal end and leaves the error empty.
    const auto outcome = runStream(*client, streaming, {}, [](std::string_view) { return false; });

    EXPECT_EQ(outcome.error, std::nullopt);
    // Only the start is compared, because pings may already have come in the same chunk as the
    // event.
    EXPECT_TRUE(outcome.body.starts_with("data: first\n\n"));
    // Shows that the connection is really closed, not just that the client stopped listening to
    // it.
    EXPECT_TRUE(server.waitForDisconnect(realTimeout));
}

TEST_F(HttpClientTest, StopMidStreamAbortsTheTransferAndTheServerSeesTheClientGo) {
    server.enqueue(endlessStream());
    auto streaming = request("/v1/stream");
    streaming.timeout = 0ms;
    std::stop_source stop;
    auto firstData = std::make_shared<OneShot<bool>>();
    auto outcome = std::make_shared<OneShot<StreamOutcome>>();

    // Declared after everything it captures by reference, so the thread is joined before those
    // objects are destroyed.
    std::jthread consumer([&] {
        outcome->resume(runStream(*client, streaming, stop.get_token(), [&](std::string_view) {
            // Runs for each chunk, pings included; the test waits only for the first call.
            firstData->resume(true);
            return true;
        }));
    });
    // Makes sure that the stop comes in the middle of the stream. Without this wait it could
    // arrive before the request was sent, which is a different case.
    ASSERT_TRUE(firstData->waitFor(realTimeout));
    stop.request_stop();

    const auto ended = outcome->waitFor(realTimeout);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->error, HttpError::Kind::cancelled);
    EXPECT_TRUE(server.waitForDisconnect(realTimeout));
}

TEST_F(HttpClientTest, StopWhileTheLineIsIdleEndsTheTransferPromptly) {
    auto gate = std::make_shared<FakeGate>();
    auto reply = FakeReply::withBody(200, "late");
    // The server takes the request but holds its reply until the gate is released, so the client
    // waits without a single byte coming in.
    reply.hold = gate;
    server.enqueue(reply);
    auto streaming = request("/v1/stream");
    streaming.timeout = 0ms;
    std::stop_source stop;
    auto outcome = std::make_shared<OneShot<StreamOutcome>>();

    std::jthread consumer([&] { outcome->resume(runStream(*client, streaming, stop.get_token())); });
    // Once the server has the request, the transfer is known to be waiting for a reply, and the
    // stop can't be mistaken for one made beforehand.
    ASSERT_TRUE(server.waitForRequests(1, realTimeout));
    stop.request_stop();

    // Nothing arrives on the line, so only the stop request can end the transfer. The bound sits well
    // under libcurl's own one-second idle poll, which is what a transfer that ignored it would take.
    const auto ended = outcome->waitFor(700ms);
    ASSERT_TRUE(ended.has_value()) << "the transfer did not notice the stop request";
    EXPECT_EQ(ended->error, HttpError::Kind::cancelled);
    // The transfer ended before any status line came, so the response callback must not have run.
    EXPECT_EQ(ended->responses, 0);
    // Lets the held reply go before the fixture destroys the server.
    gate->release();
}

TEST_F(HttpClientTest, StopRequestedBeforehandSendsNothing) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(sendErrorKind(*client, request("/"), stop.get_token()), HttpError::Kind::cancelled);
    // The error alone would not tell a transfer stopped early from one never started; the empty
    // record shows that no request got through.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, AHeaderHoldingALineBreakIsRefusedAndNothingIsSent) {
    // Covers a line break at the end and in the middle, CR and LF each alone, a NUL, and a break
    // in the name instead of the value. The NUL case needs its explicit length of 34: 18
    // characters, the NUL and 15 more. Built from the plain literal, the string would end at the
    // NUL and hold an ordinary value.
    const std::vector<HttpHeader> broken{
        {"Authorization", "Bearer sk-secret-1\r\n"},
        {"Authorization", "Bearer sk-secret-1\n"},
        {"Authorization", "Bearer sk-secret-1\nX-Injected: yes"},
        {"Authorization", "Bearer sk-secret-1\rX-Injected: yes"},
        {"Authorization", std::string("Bearer sk-secret-1\0X-Injected: yes", 34)},
        {"X-Note\r\nX-Injected", "yes"},
    };
    for (const HttpHeader& header : broken) {
        for (const bool checked : {false, true}) {
            SCOPED_TRACE(header.name + ": " + header.value + (checked ? " (checked)" : ""));
            auto sent = checked ? following("/", true) : request("/");
            // The good header beside the broken one shows that the whole request is refused, not
            // sent with the bad header left out.
            sent.headers = {{"Accept", "application/json"}, header};
            try {
                client->send(sent);
                ADD_FAILURE() << "sent";
            } catch (const HttpError& error) {
                EXPECT_EQ(error.kind, HttpError::Kind::refused);
                // The message may end up in logs or on screen, so it must not repeat the header's
                // value.
                EXPECT_EQ(std::string(error.what()).find("sk-secret-1"), std::string::npos) << error.what();
            }
            // Streaming has to apply the same check as send, and report it as the same kind of
            // error.
            EXPECT_EQ(runStream(*client, sent).error, HttpError::Kind::refused);
        }
    }
    // Checked once after all cases, since a single recorded request from any of them is enough to
    // fail.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, ReplySlowerThanTheTimeoutIsATimeout) {
    auto gate = std::make_shared<FakeGate>();
    FakeReply reply;
    reply.hold = gate;
    server.enqueue(reply);
    auto slow = request("/slow");
    // Limits the whole transfer. The gate opens only after the check, so the reply can't come in
    // time.
    slow.timeout = 200ms;
    EXPECT_EQ(sendErrorKind(*client, slow), HttpError::Kind::timeout);
    gate->release();
}

TEST_F(HttpClientTest, SilentServerTripsTheIdleTimeoutEvenWithoutATransferLimit) {
    auto gate = std::make_shared<FakeGate>();
    FakeReply reply;
    reply.hold = gate;
    server.enqueue(reply);
    auto silent = request("/silent");
    silent.timeout = 0ms;
    // Limits the silence between bytes instead of the total time, so it still works with the
    // transfer limit off. Both limits are reported as the same kind of error.
    silent.idleTimeout = 1s;
    EXPECT_EQ(sendErrorKind(*client, silent), HttpError::Kind::timeout);
    gate->release();
}

TEST(HttpClient, RefusedConnectionIsANetworkError) {
    std::string url;
    {
        // Started only to get a port. The server is gone at the end of the block, so the URL then
        // names a port where nothing listens.
        FakeHttpServer closed;
        url = closed.baseUrl() + "/";
    }
    HttpRequest request;
    request.url = url;
    EXPECT_EQ(sendErrorKind(*makeCurlHttpClient(), request), HttpError::Kind::network);
}

// A host with two addresses: the first (where nothing listens) and the fake server's.
TEST_F(HttpClientTest, ARefusedAddressFailsTheRequestOnlyWhenNoOtherOneCarriedIt) {
    // The entry has the form of libcurl's own resolve list, host:port:addresses, so the made-up
    // name needs no DNS and its addresses are tried in a known order.
    auto twoAddresses = makeCurlHttpClient(
        CurlHttpSettings{{}, {"kestrune.test:" + std::to_string(server.port()) + ":127.0.0.2,127.0.0.1"}});
    struct Case {
        const char* name;
        // Compared with each address the client asks about; "none" equals no address, so that case
        // turns both down.
        std::string acceptedAddress;
        // Zero means no limit: the second case receives all ten bytes with it, while a limit of 4
        // fails on the same body.
        std::size_t maxBodyBytes;
        std::optional<HttpError::Kind> error;
    } cases[] = {
        {"no address accepted", "none", 0, HttpError::Kind::refused},
        {"the second carries it", "127.0.0.1", 0, std::nullopt},
        // The refusal of the first address says nothing about what went wrong on the second.
        {"the second fails otherwise", "127.0.0.1", 4, HttpError::Kind::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case never connects and leaves its reply in the queue for the next one. This
        // does no harm because all the replies are identical.
        server.enqueue(FakeReply::withBody(200, "0123456789"));
        HttpRequest request;
        request.url = "http://kestrune.test:" + std::to_string(server.port()) + "/";
        request.maxBodyBytes = c.maxBodyBytes;
        std::vector<std::string> asked;
        request.acceptConnection = [&](std::string_view address, int port) {
            EXPECT_EQ(port, server.port());
            asked.emplace_back(address);
            return address == c.acceptedAddress;
        };
        if (c.error)
            EXPECT_EQ(sendErrorKind(*twoAddresses, request), *c.error);
        else
            EXPECT_EQ(twoAddresses->send(request).body, "0123456789");
        // Shows that the first address really was offered, so the successful case had to get past
        // its refusal.
        EXPECT_EQ(asked.front(), "127.0.0.2");
    }
}

TEST(HttpEncoding, PercentAndFormEncoding) {
    // Letters, digits and ~-._ stay as they are, and everything else is encoded byte by byte, so
    // the two bytes of é become %C3%A9. The optional second argument names further characters to
    // keep, as the next line does with / and : but not the space.
    EXPECT_EQ(percentEncode("a b&c=d/é~-._"), "a%20b%26c%3Dd%2F%C3%A9~-._");
    EXPECT_EQ(percentEncode("a/b:c d", "/:"), "a/b:c%20d");
    EXPECT_EQ(percentEncode("100%"), "100%25");
    // Names are encoded as well as values, and a space becomes %20 rather than the + that HTML
    // forms use.
    EXPECT_EQ(formEncode({{"grant_type", "authorization_code"}, {"redirect uri", "http://x/y?a=1&b"}}),
              "grant_type=authorization_code&redirect%20uri=http%3A%2F%2Fx%2Fy%3Fa%3D1%26b");
    EXPECT_EQ(formEncode({}), "");
}

TEST(HttpEncoding, PercentDecodingUndoesEncodingAndRefusesBrokenEscapes) {
    const std::string original = "a b&c=d/é~-._%+";
    EXPECT_EQ(percentDecode(percentEncode(original)), original);
    // Hex digits of either case are read, and + stays a plus sign, in keeping with the encoder,
    // which never writes a space as +.
    EXPECT_EQ(percentDecode("%c3%A9+%2f"), "é+/");
    EXPECT_EQ(percentDecode("%00"), std::string(1, '\0')) << "bytes come back as they are";
    // One broken escape makes the whole result empty instead of being passed through as text. The
    // list has escapes cut off after no digit and after one, and non-hex characters in either
    // position.
    for (const char* broken : {"%", "%4", "abc%", "%G1", "%4-", "100%!"})
        EXPECT_EQ(percentDecode(broken), std::nullopt) << broken;
}

// libcurl is opened at its first use: a library that cannot be opened, or that lacks a function the
// program calls, is a network error naming what is missing, not a crash at the first call.
TEST(CurlLibrary, ALibraryThatCannotServeIsANetworkErrorNamingWhatIsMissing) {
    // The two ways to fail: the first library does not exist, so the error names the library; the
    // C library opens but has no curl_global_init, so the error names that function.
    const struct {
        std::string soname;
        std::string named;
    } cases[] = {{"libkestrune-absent.so.1", "libkestrune-absent.so.1"}, {"libc.so.6", "curl_global_init"}};
    for (const auto& [soname, named] : cases) {
        // Stands outside the try block because constructing it must not throw, even for an absent
        // library. The failure is kept until usable asks for it.
        const CurlLibrary curl(soname);
        try {
            usable(curl);
            ADD_FAILURE() << soname << " was taken for libcurl";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind, HttpError::Kind::network) << soname;
            EXPECT_NE(std::string(error.what()).find(named), std::string::npos) << error.what();
        }
    }
    // The failed attempts above must not affect the shared library that the rest of the program
    // uses.
    EXPECT_NO_THROW(libcurl());
}
