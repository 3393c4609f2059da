#pragma once

#include "Accounts/CallbackRequest.hpp"
#include "Accounts/OAuthBrowserLogin.hpp"
#include "Support/OneShot.hpp"
#include "Support/Task.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <variant>

namespace kestrune {

// A one-shot HTTP/1.1 server on 127.0.0.1 (kernel-chosen port) that receives the browser's
// redirect at the end of a sign-in. Its own thread accepts and serves one connection at a time;
// the first request to ".../callback" with a code or an error ends the wait and the server.
class LoopbackCallbackServer {
  public:
    using Result = std::variant<LoopbackCallback, OAuthBrowserLogin::LoginError>;

    // Throws LoginError::bindFailed. `readTimeout` bounds how long one connection may take to send
    // its request, so a silent client cannot hold the server.
    explicit LoopbackCallbackServer(std::chrono::milliseconds readTimeout = std::chrono::seconds(5));
    // Wakes a blocked accept and joins the accepting task.
    ~LoopbackCallbackServer();
    LoopbackCallbackServer(const LoopbackCallbackServer&) = delete;
    LoopbackCallbackServer& operator=(const LoopbackCallbackServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/callback"
    std::string redirectUri() const;

    // The callback, also one that arrived before this call. Throws the LoginError the server was
    // finished with, or LoginError::cancelled when `stop` is requested first.
    LoopbackCallback waitForCallback(std::stop_token stop = {});
    // The first result wins; later ones are ignored.
    void finish(Result result);
    // Stops accepting: the listening socket is shut down (waking a blocked accept) at most once.
    void closeListeningSocket();

  private:
    void acceptLoop(std::stop_token stop);
    void handleConnection(int connection);
    bool isFinished() const;

    int serverFd_ = -1;
    std::uint16_t port_ = 0;
    std::chrono::milliseconds readTimeout_;
    OneShot<Result> result_;
    mutable std::mutex lock_;
    bool socketClosed_ = false;
    Task acceptTask_;
};

} // namespace kestrune
