#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrune::testkit {

// A raw TCP client on 127.0.0.1, so tests control every byte the loopback server sees.
class LoopbackClient {
  public:
    explicit LoopbackClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~LoopbackClient() { ::close(fd_); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool isConnected() const { return connected_; }

    // Bounds each receive, so a server that never answers fails the test instead of hanging it.
    void setReceiveTimeout(std::chrono::seconds timeout) {
        timeval limit{static_cast<time_t>(timeout.count()), 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Everything the server sends until it closes the connection.
    std::string readAll() {
        std::string received;
        char chunk[4096];
        while (true) {
            ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
            if (count <= 0)
                return received;
            received.append(chunk, static_cast<std::size_t>(count));
        }
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// One request, the whole answer ("" when the connection is refused or dropped).
inline std::string exchangeRequest(std::uint16_t port, const std::string& request) {
    LoopbackClient client(port);
    if (!client.isConnected())
        return {};
    client.send(request);
    return client.readAll();
}

} // namespace kestrune::testkit
