#pragma once

#include "Platform/SecretStore.hpp"
#include "Support/Clock.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace kestrune {

// The keyring gave no answer within the deadline. The call itself goes on and may still land.
struct SecretStoreNotAnswering : SecretStoreError {
    SecretStoreNotAnswering();
};

// A keyring that may never answer (a daemon stuck on an unlock prompt, an activation that never claims
// its bus name) held to a deadline. Calls run in order on a thread of their own; a caller waits at
// most `deadline` on the clock from the moment its call was asked for. A read's answer that comes
// after its deadline goes to `lateRead`, on that thread.
class BoundedSecretStore {
  public:
    static constexpr std::chrono::milliseconds defaultDeadline{2000};
    using LateRead = std::function<void(const std::string& service, const std::string& account,
                                        const std::optional<std::string>& secret)>;

    BoundedSecretStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<Clock> clock, LateRead lateRead,
                       std::chrono::milliseconds deadline = defaultDeadline);
    // Cancels the keyring's calls in flight and joins its thread; calls still queued are dropped.
    ~BoundedSecretStore();
    BoundedSecretStore(const BoundedSecretStore&) = delete;
    BoundedSecretStore& operator=(const BoundedSecretStore&) = delete;

    // Starts reading the pair's secret without waiting, so a read soon after finds it on its way.
    void prefetch(const std::string& service, const std::string& account);
    // As SecretStore::read. Joins a read of the pair already on its way, whose deadline counts from
    // when it was asked for. Throws SecretStoreNotAnswering once that deadline passes.
    std::optional<std::string> read(const std::string& service, const std::string& account);
    // As SecretStore::store; throws SecretStoreNotAnswering once the deadline passes.
    void store(const std::string& service, const std::string& account, const std::string& secret);
    // As SecretStore::remove; past the deadline it returns and the removal goes on.
    void remove(const std::string& service, const std::string& account);

  private:
    struct Call;
    using Pair = std::pair<std::string, std::string>;

    std::shared_ptr<Call> enqueue(std::function<std::optional<std::string>()> work, std::optional<Pair> read);
    std::shared_ptr<Call> readCall(const std::string& service, const std::string& account);
    void runCalls(std::stop_token stop);

    std::shared_ptr<SecretStore> keyring_;
    std::shared_ptr<Clock> clock_;
    LateRead lateRead_;
    std::chrono::milliseconds deadline_;

    std::mutex mutex_;
    std::condition_variable_any queued_;
    std::deque<std::shared_ptr<Call>> calls_;
    // Reads queued or running, by pair, for later reads to join.
    std::map<Pair, std::shared_ptr<Call>> readsOnTheirWay_;
    // Last, so it stops first.
    std::jthread thread_;
};

} // namespace kestrune
