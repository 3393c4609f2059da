#include "Support/EventBus.hpp"

#include <utility>
#include <vector>

namespace kestrune {

EventBus::EventBus(std::shared_ptr<Executor> executor)
    : executor_(std::move(executor)), state_(std::make_shared<State>()) {}

std::uint64_t EventBus::subscribe(std::string name, Handler handler) {
    std::lock_guard lock(state_->mutex);
    auto token = state_->nextToken++;
    state_->subscriptions.emplace(
        token, Subscription{std::move(name), std::make_shared<Handler>(std::move(handler))});
    return token;
}

void EventBus::unsubscribe(std::uint64_t token) {
    // Released after the lock: the handler's captures may reach the bus again as they go.
    std::shared_ptr<Handler> released;
    std::lock_guard lock(state_->mutex);
    auto it = state_->subscriptions.find(token);
    if (it == state_->subscriptions.end()) {
        return;
    }
    released = std::move(it->second.handler);
    state_->subscriptions.erase(it);
}

void EventBus::post(std::string name, std::any payload) {
    // The delivery looks subscribers up when it runs, so one that unsubscribed in the meantime is skipped,
    // and it holds the state weakly so a bus destroyed before the executor runs delivers nothing.
    std::weak_ptr<State> weakState = state_;
    executor_->post([weakState, name = std::move(name), payload = std::move(payload)] {
        auto state = weakState.lock();
        if (!state) {
            return;
        }
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Handler>>> handlers;
        {
            std::lock_guard lock(state->mutex);
            for (const auto& [token, subscription] : state->subscriptions) {
                if (subscription.name == name) {
                    handlers.emplace_back(token, subscription.handler);
                }
            }
        }
        for (const auto& [token, handler] : handlers) {
            // A handler may unsubscribe a later one; that one must not run.
            {
                std::lock_guard lock(state->mutex);
                if (!state->subscriptions.contains(token)) {
                    continue;
                }
            }
            (*handler)(payload);
        }
    });
}

} // namespace kestrune
