/*
 * Runs a small HTTP listener on the loopback interface and hands the first real callback to the
 * thread that waits for it. The constructor binds, listens and starts a thread, which accepts a
 * connection, reads and answers its request and, for a callback that is not empty, resolves the
 * shared one-shot result. The same result can be resolved from outside with an error. Shutdown
 * takes two steps: the socket is shut down to wake the accept, and the destructor closes the
 * descriptor after the join.
 */
#include "Accounts/LoopbackCallbackServer.hpp"

#include "Support/Clock.hpp"
#include "Support/Log.hpp"
#include "Support/Text.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kestrune {

namespace {

using LoginError = OAuthBrowserLogin::LoginError;

constexpr std::size_t maximumRequestBytes = 65536;
constexpr std::chrono::milliseconds acceptRetryPause{100};

std::string systemText(int error) {
    const char* text = std::strerror(error);
    return text ? text : "?";
}

// Reads until the end of the request head, the peer's close, the size cap or the deadline.
// Absent when the connection fails.
std::optional<std::string> readRequest(int connection, std::chrono::milliseconds timeout) {
    std::string buffer;
    buffer.reserve(8192);
    // One deadline covers the whole request and each poll gets only what is left, so a client that
    // sends byte by byte gets no more time than a silent one.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[4096];
    while (true) {
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Also keeps a negative timeout away from poll, which would take it as a wait without
        // limit.
        if (remaining.count() <= 0)
            break;
        pollfd waiting{connection, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(remaining.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // Running out of time is not a failure: what has arrived so far is returned and parsed.
        if (ready == 0)
            break;
        ssize_t received = ::recv(connection, chunk, sizeof chunk, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (received == 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(received));
        // The whole buffer is searched because the blank line may be split over two chunks. The
        // size is tested after appending, so the buffer can pass the cap by up to one chunk.
        if (buffer.find("\r\n\r\n") != std::string::npos || buffer.size() > maximumRequestBytes)
            break;
    }
    return buffer;
}

void sendAll(int connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a connection closed by the browser into an error return instead of a SIGPIPE,
        // which would end the process by default.
        ssize_t written = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0)
            return;
        sent += static_cast<std::size_t>(written);
    }
}

} // namespace

LoopbackCallbackServer::LoopbackCallbackServer(std::chrono::milliseconds readTimeout)
    : readTimeout_(readTimeout) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        throw LoginError::bindFailed("socket() failed: " + systemText(errno));
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        ::close(fd);
        throw LoginError::bindFailed("bind(127.0.0.1) failed: " + systemText(error) + " (errno " +
                                     std::to_string(error) + ").");
    }
    // From here on the kernel queues connections, so a browser that arrives before the thread's
    // first accept is not turned away.
    if (::listen(fd, 16) != 0) {
        int error = errno;
        ::close(fd);
        throw LoginError::bindFailed("listen() failed: " + systemText(error));
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw LoginError::bindFailed("getsockname() failed");
    }
    if (ntohs(address.sin_port) == 0) {
        ::close(fd);
        throw LoginError::bindFailed("no port assigned");
    }
    // Set before the thread starts, since the accept loop reads the descriptor without taking the
    // lock.
    serverFd_ = fd;
    port_ = ntohs(address.sin_port);
    logLine("[Kestrune:auth] OAuth loopback listening on http://127.0.0.1:" + std::to_string(port_) +
            "/callback");

    // The destructor does not run for an object whose constructor throws, so a failed thread start
    // has to close the descriptor here.
    try {
        acceptTask_.start([this](std::stop_token stop) {
            // Thread names are limited to 15 characters.
            pthread_setname_np(pthread_self(), "Kestrune.OAuth");
            // Stopping the task wakes a blocked accept the only way there is: by shutting the socket.
            std::stop_callback wake(stop, [this] { closeListeningSocket(); });
            acceptLoop(stop);
        });
    } catch (const std::system_error& error) {
        ::close(fd);
        throw LoginError::bindFailed(error.what());
    }
}

LoopbackCallbackServer::~LoopbackCallbackServer() {
    // The shutdown lets a blocked accept return, without which the join would not end. A
    // connection still being read can delay the join until its read timeout.
    closeListeningSocket();
    acceptTask_.cancel();
    acceptTask_.join();
    // Closed only once the thread is gone, so its accept can never reach a reused descriptor.
    ::close(serverFd_);
}

std::string LoopbackCallbackServer::redirectUri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/callback";
}

LoopbackCallback LoopbackCallbackServer::waitForCallback(std::stop_token stop) {
    auto result = result_.wait(stop);
    if (!result)
        throw LoginError::cancelled();
    // The error crosses from the finishing thread as a value and is thrown here, on the waiting
    // one.
    if (auto* error = std::get_if<LoginError>(&*result))
        throw *error;
    return std::get<LoopbackCallback>(*result);
}

// Resolving does not wake a blocked accept; after a finish from outside, the listening socket has
// to be shut down as well.
void LoopbackCallbackServer::finish(Result result) {
    result_.resume(std::move(result));
}

bool LoopbackCallbackServer::isFinished() const {
    return result_.isResolved();
}

void LoopbackCallbackServer::closeListeningSocket() {
    // The accepting thread, a stop request and the owner may all come here, so the flag is tested
    // and set under the lock.
    std::lock_guard lock(lock_);
    if (socketClosed_)
        return;
    socketClosed_ = true;
    ::shutdown(serverFd_, SHUT_RDWR);
}

void LoopbackCallbackServer::acceptLoop(std::stop_token stop) {
    while (!isFinished() && !stop.stop_requested()) {
        int connection = ::accept4(serverFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            // Served on this same thread, so the next connection waits in the queue meanwhile. An
            // empty callback leaves the server unfinished and the loop accepts again.
            handleConnection(connection);
            if (isFinished()) {
                closeListeningSocket();
                return;
            }
            continue;
        }
        int error = errno;
        // A signal, or a client that gave up before it was accepted, says nothing against the
        // listening socket, so the loop tries again at once.
        if (error == EINTR || error == ECONNABORTED)
            continue;
        // A shut-down listening socket makes accept fail with EINVAL.
        if (error == EBADF || error == EINVAL)
            return;
        logLine("[Kestrune:auth] accept() errno=" + std::to_string(error) + " " + systemText(error));
        // Out of descriptors or memory, accept fails again at once while the connection waits:
        // pause instead of spinning and flooding the log. A stop ends the pause at once.
        systemClock()->sleepFor(acceptRetryPause, stop);
    }
}

void LoopbackCallbackServer::handleConnection(int connection) {
    auto request = readRequest(connection, readTimeout_);
    if (!request) {
        ::close(connection);
        return;
    }
    logLine("[Kestrune:auth] OAuth callback request (" + std::to_string(request->size()) + " bytes)");
    // A request that is not UTF-8 reads as nothing at all.
    auto callback =
        parseCallbackRequest(isValidUtf8(*request) ? std::string_view(*request) : std::string_view());
    // The answer is sent before the result is resolved, and a failed send does not keep the
    // callback from the waiting thread.
    sendAll(connection, callbackResponse(callback));
    if (!callback.isEmpty())
        finish(callback);
    ::close(connection);
}

} // namespace kestrune
