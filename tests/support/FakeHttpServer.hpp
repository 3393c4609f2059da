#pragma once

#include "Support/Http.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace kestrune::testkit {

// Holds a scripted reply back until the test releases it.
class FakeGate {
  public:
    void release();
    // True once released; false when `timeout` passes first.
    bool waitFor(std::chrono::milliseconds timeout) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable released_;
    bool isReleased_ = false;
};

struct FakeReply {
    int status = 200;
    std::vector<HttpHeader> headers;
    std::string body;
    // When non-empty the body is streamed as exactly these pieces (chunked transfer), each written
    // as soon as it is produced, so a transcript can be cut mid-line or mid-character.
    std::vector<std::string> chunks;
    // Real delay before each chunk after the first.
    std::chrono::milliseconds chunkDelay{0};
    // When set, the reply (status and headers included) waits until the gate is released.
    std::shared_ptr<FakeGate> hold;
    // When set on a streamed reply, the stream stays open after its last chunk, writing this text every
    // chunkDelay (at least 10 ms) until the client goes away or the server stops. A write is the only way
    // to notice a vanished client, so the text should be something the client ignores (an SSE comment
    // such as ": ping\n\n").
    std::optional<std::string> keepOpenWith;
    // How a streamed reply's (chunks') body ends after its last chunk: with the closing chunk; cut before it
    // (the connection closed); or with the connection reset once the client has received every byte written.
    enum class Ending { whole, cut, reset };
    Ending ending = Ending::whole;

    // Shorthands that spare callers designated initializers (which -Wextra flags for omitted members).
    static FakeReply withBody(int status, std::string body, std::vector<HttpHeader> headers = {});
    static FakeReply streamed(std::vector<std::string> chunks, std::vector<HttpHeader> headers = {});
};

struct RecordedRequest {
    std::string method;
    std::string path;
    // The raw query string, without "?".
    std::string query;
    std::string body;
    std::vector<HttpHeader> headers;

    // Compared without case.
    std::optional<std::string> header(std::string_view name) const;
};

struct FakeHttpServerState;
class TestCertificate;

struct FakeServerOptions {
    // The numeric address to listen on ("127.0.0.1", "::1").
    std::string host = "127.0.0.1";
    // When set, the server speaks only TLS, with this certificate (which must outlive the constructor).
    const TestCertificate* tls = nullptr;
};

// A scripted HTTP server, by default on 127.0.0.1, at a port chosen by the kernel.
class FakeHttpServer {
  public:
    explicit FakeHttpServer(FakeServerOptions options = {});
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    // "http://127.0.0.1:<port>"; "https" with TLS, an IPv6 host in brackets.
    std::string baseUrl() const;
    int port() const { return port_; }

    // Replies for any path, in order.
    void enqueue(FakeReply reply);
    // Replies for one path (without query), in order; used before the any-path queue.
    void enqueue(std::string path, FakeReply reply);
    // Answers every request for one path that no scripted reply is left for, from the request itself
    // (a server that judges what it is asked).
    void answer(std::string path, std::function<FakeReply(const RecordedRequest&)> responder);

    std::vector<RecordedRequest> requests() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;
    // True once a streamed reply's client went away before the reply was complete.
    bool waitForDisconnect(std::chrono::milliseconds timeout) const;

  private:
    std::shared_ptr<FakeHttpServerState> shared_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::string baseUrl_;
    int port_ = 0;
};

} // namespace kestrune::testkit
