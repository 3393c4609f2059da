/*
 * Runs an httplib server on its own thread and answers requests from replies the test has
 * scripted. For each request the handler records it, picks a reply, waits at the reply's gate if
 * it has one, and sends either a plain body or a stream driven by ChunkWriter. The test's thread,
 * the handlers and the writers meet in one FakeHttpServerState, guarded by its mutex, whose
 * condition variable announces requests, disconnects and shutdown. Shutdown has to set the
 * stopping flag before it stops httplib, so that waiting handlers give up.
 */
#include "support/FakeHttpServer.hpp"

#include "support/TestCertificate.hpp"

#include "Support/Text.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <map>
#include <stdexcept>

namespace kestrune::testkit {

namespace {

// Keeps a stream with no chunkDelay from writing its keep-open text in a busy loop.
constexpr std::chrono::milliseconds minimumKeepOpenInterval{10};
// Bounds how long a handler held at a gate takes to notice that the server is stopping.
constexpr std::chrono::milliseconds holdPollInterval{10};

// httplib adds these to the request's headers; they were never on the wire.
bool isSyntheticHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

void FakeGate::release() {
    {
        // The flag changes under the mutex so that a waiter cannot check it, miss the notification
        // and then sleep.
        std::lock_guard lock(mutex_);
        isReleased_ = true;
    }
    released_.notify_all();
}

// A released gate stays released, so later calls return true at once.
bool FakeGate::waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return released_.wait_for(lock, timeout, [this] { return isReleased_; });
}

FakeReply FakeReply::withBody(int status, std::string body, std::vector<HttpHeader> headers) {
    FakeReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

FakeReply FakeReply::streamed(std::vector<std::string> chunks, std::vector<HttpHeader> headers) {
    FakeReply reply;
    reply.chunks = std::move(chunks);
    reply.headers = std::move(headers);
    return reply;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    return findHttpHeader(headers, name);
}

// What the test's thread and httplib's threads share. The mutex guards every other field; whoever
// changes requests, disconnects or stopping notifies `changed` afterwards.
struct FakeHttpServerState {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<FakeReply> anyPathReplies;
    std::map<std::string, std::deque<FakeReply>> pathReplies;
    std::map<std::string, std::function<FakeReply(const RecordedRequest&)>> responders;
    std::vector<RecordedRequest> requests;
    std::size_t disconnects = 0;
    bool stopping = false;

    // Real-time pause that ends early when the server shuts down; false then.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        // A notification for a new request or a disconnect does not shorten the pause, because the
        // predicate looks only at stopping.
        return !changed.wait_for(lock, duration, [this] { return stopping; });
    }

    bool isStopping() const {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void noteDisconnect() {
        {
            std::lock_guard lock(mutex);
            ++disconnects;
        }
        changed.notify_all();
    }

    // Looks in the path's own queue, then for its responder, then in the any-path queue. With one
    // reply queued for "/a" and a responder on "/a", the first request gets the queued reply and
    // later ones get the responder's; the any-path queue is not touched for "/a".
    FakeReply takeReply(const RecordedRequest& request) {
        std::unique_lock lock(mutex);
        const std::string& path = request.path;
        if (auto found = pathReplies.find(path); found != pathReplies.end() && !found->second.empty()) {
            auto reply = std::move(found->second.front());
            found->second.pop_front();
            return reply;
        }
        if (auto found = responders.find(path); found != responders.end()) {
            // The responder is copied and called without the lock, so it may itself call enqueue()
            // or requests(), which take the same non-recursive mutex.
            auto responder = found->second;
            lock.unlock();
            return responder(request);
        }
        if (!anyPathReplies.empty()) {
            auto reply = std::move(anyPathReplies.front());
            anyPathReplies.pop_front();
            return reply;
        }
        // A request nobody scripted gets an immediate 500 instead of leaving the client waiting.
        FakeReply missing;
        missing.status = 500;
        missing.body = "no scripted reply";
        return missing;
    }

    RecordedRequest record(const httplib::Request& request) {
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        // The target "/v1/items?a=1&b=2" gives the query "a=1&b=2"; without a question mark the
        // query stays empty.
        if (const auto mark = request.target.find('?'); mark != std::string::npos) {
            recorded.query = request.target.substr(mark + 1);
        }
        recorded.body = request.body;
        for (const auto& [name, value] : request.headers) {
            if (!isSyntheticHeader(name)) {
                recorded.headers.push_back({name, value});
            }
        }
        {
            // Stored before a reply is chosen, so waitForRequests can succeed while the reply is
            // still held at its gate.
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
        }
        changed.notify_all();
        return recorded;
    }
};

namespace {

// Gives -1 for other address families, such as Unix sockets, which matches no real port.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The server's end of one connection, found among the process's open sockets by its two ports (httplib
// does not hand a handler its socket); -1 when none matches.
int connectionSocket(int localPort, int peerPort) {
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = ::readdir(folder)) {
        // The entries "." and ".." become 0 here and are dropped by the check for fd > 0;
        // descriptors that are not sockets fail getsockname.
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // Both ports must match in this order, because a client in the same process owns a socket
        // with the same pair reversed. For server port 8080 and client port 50000, the server's
        // end has local 8080 and peer 50000, the client's end the opposite.
        if (fd > 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            portOf(local) == localPort && portOf(peer) == peerPort) {
            found = fd;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

// Resets the connection (an RST, no FIN) once the peer has acknowledged every byte written to it, so
// the client reads all of them before the reset. The socket stays open for httplib to close.
void resetOnceDelivered(int fd) {
    // A client that stops reading would keep bytes unacknowledged, so the wait is bounded and the
    // reset then happens anyway.
    constexpr auto deliveryBound = std::chrono::seconds(30);
    const auto deadline = std::chrono::steady_clock::now() + deliveryBound;
    // On a TCP socket SIOCOUTQ reports the bytes in the send queue that the peer has not yet
    // acknowledged, including those not sent.
    int unacknowledged = 0;
    while (::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Disconnecting an established TCP socket sends a reset.
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    ::connect(fd, &unspecified, sizeof unspecified);
}

// Streams a reply's chunks one per call, so each reaches the socket as its own piece.
class ChunkWriter {
  public:
    ChunkWriter(std::shared_ptr<FakeHttpServerState> shared, FakeReply reply, int localPort, int peerPort)
        : shared_(std::move(shared)), reply_(std::move(reply)), localPort_(localPort), peerPort_(peerPort) {}

    // httplib calls this again and again until the sink is done or it returns false, which drops
    // the connection. Each call sends at most one chunk; once they are used up, the keep-open text
    // or the chosen ending takes over.
    bool operator()(size_t, httplib::DataSink& sink) {
        if (next_ < reply_.chunks.size()) {
            // The first chunk goes out without a delay. A pause cut short by shutdown ends the
            // stream without counting as a client's disconnect.
            if (next_ > 0 && reply_.chunkDelay.count() > 0 && !shared_->pause(reply_.chunkDelay)) {
                return false;
            }
            const auto& chunk = reply_.chunks[next_++];
            // An empty write would end httplib's chunk loop without the closing chunk.
            if (!chunk.empty() && !sink.write(chunk.data(), chunk.size())) {
                shared_->noteDisconnect();
                return false;
            }
            return true;
        }
        if (reply_.keepOpenWith) {
            // A chunkDelay of 0 gives an interval of 10 ms, one of 250 ms stays at 250 ms.
            const auto interval = std::max(reply_.chunkDelay, minimumKeepOpenInterval);
            // Only shutdown or a failed write ends this loop, so `ending` has no effect on a reply
            // with keepOpenWith.
            while (shared_->pause(interval)) {
                if (!sink.write(reply_.keepOpenWith->data(), reply_.keepOpenWith->size())) {
                    shared_->noteDisconnect();
                    return false;
                }
            }
            return false;
        }
        switch (reply_.ending) {
        case FakeReply::Ending::whole:
            // Makes httplib write the closing chunk, which tells the client that the body is
            // complete.
            sink.done();
            return true;
        case FakeReply::Ending::cut:
            // httplib closes the connection without the closing chunk.
            return false;
        case FakeReply::Ending::reset:
            // The writer knows its connection only by the two ports, so the descriptor is looked
            // up at the moment it is needed.
            if (const int fd = connectionSocket(localPort_, peerPort_); fd >= 0)
                resetOnceDelivered(fd);
            return false;
        }
        return false;
    }

  private:
    std::shared_ptr<FakeHttpServerState> shared_;
    FakeReply reply_;
    int localPort_;
    int peerPort_;
    std::size_t next_ = 0;
};

} // namespace

namespace {

// SSLServer derives from Server, so routing, binding and shutdown are the same with and without
// TLS.
std::unique_ptr<httplib::Server> makeServer(const FakeServerOptions& options) {
    if (!options.tls)
        return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(options.tls->certificate(), options.tls->key());
    if (!server->is_valid())
        throw std::runtime_error("FakeHttpServer could not set up TLS");
    return server;
}

} // namespace

FakeHttpServer::FakeHttpServer(FakeServerOptions options)
    : shared_(std::make_shared<FakeHttpServerState>()), server_(makeServer(options)) {
    // A client that hangs up mid-reply must show up as a failed write, not kill the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // In seconds: an idle keep-alive connection occupies a worker thread only this long.
    server_->set_keep_alive_timeout(1);

    // The handler holds its own reference to the state and does not capture the FakeHttpServer.
    auto handler = [shared = shared_](const httplib::Request& request, httplib::Response& response) {
        auto reply = shared->takeReply(shared->record(request));
        if (reply.hold) {
            // The gate has its own condition variable, which shutdown does not notify, so the wait
            // is cut into short slices with a look at the stopping flag between them.
            while (!reply.hold->waitFor(holdPollInterval)) {
                if (shared->isStopping()) {
                    return;
                }
            }
        }
        response.status = reply.status;
        std::string contentType = "text/plain";
        for (const auto& header : reply.headers) {
            // The content type is passed to the body calls below as an argument instead of being
            // set as a header; if a reply lists several, the last one wins.
            if (equalsIgnoringAsciiCase(header.name, "Content-Type")) {
                contentType = header.value;
            } else {
                response.set_header(header.name, header.value);
            }
        }
        // `body` is used only when there are neither chunks nor a keep-open text; `ending` and
        // chunkDelay matter only for a streamed reply.
        if (reply.chunks.empty() && !reply.keepOpenWith) {
            response.set_content(reply.body, contentType);
        } else {
            response.set_chunked_content_provider(
                contentType, ChunkWriter(shared, std::move(reply), request.local_port, request.remote_port));
        }
    };
    // Route patterns are matched against short request paths only.
    const std::string anyPath = ".*";
    server_->Get(anyPath, handler);
    server_->Post(anyPath, handler);
    server_->Put(anyPath, handler);
    server_->Patch(anyPath, handler);
    server_->Delete(anyPath, handler);
    server_->Options(anyPath, handler);

    // Binding happens before the thread starts, so the port the kernel chose is known for baseUrl_
    // and a failure can be thrown from here.
    port_ = server_->bind_to_any_port(options.host);
    if (port_ <= 0) {
        throw std::runtime_error("FakeHttpServer could not bind to " + options.host);
    }
    const bool isIPv6 = options.host.find(':') != std::string::npos;
    baseUrl_ = std::string(options.tls ? "https" : "http") + "://" +
               (isIPv6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(port_);
    // The thread uses a plain pointer to the server, which is valid because the destructor joins
    // the thread before server_ is destroyed.
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // stop() is ignored until the accept loop runs, so a quick destruction would wait for ever.
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

FakeHttpServer::~FakeHttpServer() {
    {
        // The flag is set and announced before stop(), so handlers waiting in a pause or at a gate
        // return; otherwise the join would wait for a stream kept open or a gate never released.
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    server_->stop();
    thread_.join();
}

std::string FakeHttpServer::baseUrl() const {
    return baseUrl_;
}

void FakeHttpServer::enqueue(FakeReply reply) {
    std::lock_guard lock(shared_->mutex);
    shared_->anyPathReplies.push_back(std::move(reply));
}

void FakeHttpServer::enqueue(std::string path, FakeReply reply) {
    std::lock_guard lock(shared_->mutex);
    shared_->pathReplies[std::move(path)].push_back(std::move(reply));
}

void FakeHttpServer::answer(std::string path, std::function<FakeReply(const RecordedRequest&)> responder) {
    std::lock_guard lock(shared_->mutex);
    // A second responder for the same path replaces the first, unlike enqueue, which adds to the
    // queue.
    shared_->responders[std::move(path)] = std::move(responder);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests;
}

bool FakeHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // Counts all requests since the server started: after three, waiting for a fourth takes a
    // count of 4, not 1.
    return shared_->changed.wait_for(lock, timeout, [&] { return shared_->requests.size() >= count; });
}

bool FakeHttpServer::waitForDisconnect(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // The count is never reset, so one earlier disconnect makes all later calls return true at
    // once.
    return shared_->changed.wait_for(lock, timeout, [&] { return shared_->disconnects > 0; });
}

} // namespace kestrune::testkit
