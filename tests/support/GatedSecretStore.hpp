#pragma once

#include "Platform/SecretStore.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune::testkit {

// An in-memory keyring that answers only once the test opens its gate, as a Secret Service stuck
// on an unlock prompt would. Cancelling its calls (the program going) lets them fail at once.
class GatedSecretStore : public MemorySecretStore {
  public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        passGate();
        return MemorySecretStore::read(service, account);
    }
    void store(const std::string& service, const std::string& account, const std::string& secret) override {
        passGate();
        MemorySecretStore::store(service, account, secret);
    }
    void remove(const std::string& service, const std::string& account) override {
        passGate();
        MemorySecretStore::remove(service, account);
    }
    void cancelCalls() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits (in real time) until `count` calls have reached the keyring; false on timeout.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return calls_ >= count; });
    }
    std::size_t calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    bool wasCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

  private:
    void passGate() {
        std::unique_lock lock(mutex_);
        ++calls_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_ || cancelled_; });
        if (!open_)
            throw SecretStoreError("cancelled");
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t calls_ = 0;
    bool open_ = false;
    bool cancelled_ = false;
};

} // namespace kestrune::testkit
