#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrune::testkit {

// An HTTP proxy on 127.0.0.1 that tunnels every CONNECT to the same port on 127.0.0.1, whatever host it
// names, so the fake servers of a test can stand behind it; any other request is answered 502. It
// serves one connection at a time and records the first line of every request it receives.
class FakeProxy {
  public:
    FakeProxy();
    ~FakeProxy();
    FakeProxy(const FakeProxy&) = delete;
    FakeProxy& operator=(const FakeProxy&) = delete;

    // "http://127.0.0.1:<port>"
    std::string url() const;
    std::vector<std::string> requestLines() const;

  private:
    void serve();
    void handle(int client);

    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<std::string> requestLines_;
    std::thread thread_;
};

} // namespace kestrune::testkit
