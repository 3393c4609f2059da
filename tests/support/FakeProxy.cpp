/*
 * Plays an HTTP proxy on loopback that accepts CONNECT, records the first line of each request and
 * relays bytes both ways. One thread serves one client at a time, so a further client waits in the
 * listen queue until the current tunnel closes. The destructor writes a single byte to the wake_
 * pipe; nobody reads it, so the pipe stays readable and ends handle() and then serve() in turn.
 */
#include "support/FakeProxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrune::testkit {

namespace {

// send may take only part of the text, so the rest is sent again. MSG_NOSIGNAL turns a vanished
// peer into a false result instead of a SIGPIPE.
bool sendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto sent = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

int connectToLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

FakeProxy::FakeProxy() {
    if (pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("FakeProxy: no pipe");
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in `address` is still 0, so the kernel picks a free one, and getsockname reads it
    // back.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("FakeProxy could not listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FakeProxy::~FakeProxy() {
    [[maybe_unused]] const auto ignored = write(wake_[1], "x", 1);
    // The thread must be gone before the descriptors it polls are closed.
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

std::string FakeProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> FakeProxy::requestLines() const {
    std::lock_guard lock(mutex_);
    return requestLines_;
}

void FakeProxy::serve() {
    for (;;) {
        pollfd waits[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(waits, 2, -1) < 0)
            continue;
        // Checked before accepting, so shutdown wins over a client that is waiting at the same
        // time.
        if (waits[1].revents != 0)
            return;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
            handle(client);
            close(client);
        }
    }
}

void FakeProxy::handle(int client) {
    std::string head;
    char buffer[16384];
    // The request head may arrive in several pieces; reading goes on until the blank line that
    // ends it.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd waits[] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(waits, 2, -1);
        if (waits[1].revents != 0)
            return;
        const auto got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(mutex_);
        requestLines_.push_back(line);
    }
    // The last colon precedes the port: "CONNECT example.com:443 HTTP/1.1" yields 443, since atoi
    // stops at the space. The host name is ignored, and the tunnel leads to that port on
    // 127.0.0.1.
    const auto colon = line.rfind(':');
    if (!line.starts_with("CONNECT ") || colon == std::string::npos) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const int upstream = connectToLoopback(std::atoi(line.c_str() + colon + 1));
    if (upstream < 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    // The last read may have taken bytes beyond the head; they already belong to the tunnel and go
    // upstream first.
    const std::string early = head.substr(head.find("\r\n\r\n") + 4);
    bool open = sendAll(upstream, early);
    while (open) {
        pollfd waits[] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(waits, 3, -1);
        if (waits[2].revents != 0)
            break;
        // Index 0 is the client and 1 the upstream, so 1 - side is the opposite end. End of stream
        // or an error on either side closes the whole tunnel.
        for (int side = 0; side < 2 && open; ++side) {
            if (waits[side].revents == 0)
                continue;
            const auto got = recv(waits[side].fd, buffer, sizeof buffer, 0);
            open = got > 0 &&
                   sendAll(waits[1 - side].fd, std::string_view(buffer, static_cast<std::size_t>(got)));
        }
    }
    close(upstream);
}

} // namespace kestrune::testkit
