#pragma once

#include "Model/Records/UserPrompts.hpp"
#include "Support/EventBus.hpp"
#include "Support/Executor.hpp"
#include "Support/OneShot.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kestrune {

// Puts permission requests to the user one at a time, in the order they came, across all sessions.
// The request shown is announced as "Kestrune.permission" (payload: the PermissionRequest); the rest
// wait unannounced. All changes happen on the main executor, so announcements follow the queue's order.
// Make it with std::make_shared.
class PermissionBroker : public std::enable_shared_from_this<PermissionBroker> {
  public:
    using Waiter = std::shared_ptr<OneShot<PermissionDecision>>;

    PermissionBroker(std::shared_ptr<Executor> mainExecutor, std::shared_ptr<EventBus> bus);
    // Refuses every request still waiting, so no turn stays parked.
    ~PermissionBroker();
    PermissionBroker(const PermissionBroker&) = delete;
    PermissionBroker& operator=(const PermissionBroker&) = delete;

    // Any thread. Parks a waiter for the answer, then hands the request to the main executor, where it is
    // shown at once when nothing else is, else queued.
    Waiter submit(PermissionRequest request);
    // Any thread. Takes back a request whose turn was cancelled: on the main executor its waiter is
    // answered reject and it leaves the queue; when it was the one shown, "Kestrune.promptWithdrawn" (its
    // id) goes out and the next request is shown.
    void withdraw(std::string requestId);

    // Main executor: the user's answer to the request shown, which then makes way for the next one.
    // Does nothing when no request is shown.
    void resolve(PermissionDecision decision);
    // Main executor: the same, only when `requestId` is the request shown; false otherwise (a sheet
    // answered after its request was withdrawn answers nothing).
    bool resolve(const std::string& requestId, PermissionDecision decision);

    std::optional<PermissionRequest> pending() const;
    std::size_t queuedCount() const;

  private:
    struct Pending {
        PermissionRequest request;
        Waiter waiter;
    };

    void enqueue(Pending entry);
    void remove(const std::string& requestId);
    // Makes the oldest queued request, whose waiter is still unanswered, the one shown; the caller holds
    // the lock and announces what this returns.
    std::optional<PermissionRequest> showNextLocked();
    void announce(const std::optional<PermissionRequest>& request) const;

    std::shared_ptr<Executor> mainExecutor_;
    std::shared_ptr<EventBus> bus_;
    mutable std::mutex mutex_;
    std::optional<Pending> pending_;
    std::deque<Pending> queue_;
};

} // namespace kestrune
