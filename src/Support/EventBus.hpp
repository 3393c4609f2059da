#pragma once

#include "Support/Executor.hpp"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune {

// In-process notifications by name. Handlers run through the executor, never on the posting thread
// (unless the executor is inline). Notification names live with their owners as constants.
class EventBus {
  public:
    using Handler = std::function<void(const std::any& payload)>;

    explicit EventBus(std::shared_ptr<Executor> executor);

    // Returns a token for unsubscribe; tokens are never reused.
    std::uint64_t subscribe(std::string name, Handler handler);
    // Deliveries that have not started yet skip the handler, including those already posted.
    void unsubscribe(std::uint64_t token);
    void post(std::string name, std::any payload = {});

  private:
    struct Subscription {
        std::string name;
        std::shared_ptr<Handler> handler;
    };
    struct State {
        std::mutex mutex;
        std::uint64_t nextToken = 1;
        std::map<std::uint64_t, Subscription> subscriptions;
    };

    std::shared_ptr<Executor> executor_;
    std::shared_ptr<State> state_;
};

} // namespace kestrune
