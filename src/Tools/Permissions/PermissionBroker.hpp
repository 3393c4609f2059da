#pragma once

#include "Model/Records/UserPrompts.hpp"
#include "Support/EventBus.hpp"
#include "Support/Executor.hpp"
#include "Support/OneShot.hpp"

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// What a lasting answer to a request grants, and which waiting requests such a grant covers.
struct GrantReach {
    // The grant key an "always allow" answer stores; empty: none.
    std::string key;
    // Whether a stored grant of `key` lets this request pass (false for an edit outside its workspace,
    // which is asked about each time).
    bool coveredByGrant = false;
    // The workspace whose project grants the asking session reads; none for a session bound to none.
    std::optional<std::filesystem::path> workspace;
    // A call that could read a secret: no answer to it covers another request, and no answer to another
    // request covers it.
    bool thisCallOnly = false;
};

// Puts permission requests to the user one at a time, in the order they came, across all sessions.
// The request shown is announced as "Kestrune.permission" (payload: the PermissionRequest); the rest
// wait unannounced. An "always allow" answer also answers (allow once) the waiting requests its grant now
// covers: the same key from the same session or workspace, or every request after "always allow all";
// never a read of a secret, whose request is answered by its own answer alone.
// All changes happen on the main executor, so announcements follow the queue's order.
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
    Waiter submit(PermissionRequest request, GrantReach reach = {});
    // Any thread. Takes back a request whose turn was cancelled: on the main executor its waiter is
    // answered reject and it leaves the queue; when it was the one shown, "Kestrune.promptWithdrawn" (its
    // id) goes out and the next request is shown.
    void withdraw(std::string requestId);

    // Main executor: the user's answer to `requestId`, which then makes way for the next request. Only
    // the request shown can be answered: false otherwise (a sheet answered after its request was
    // withdrawn answers nothing, never the request shown after it).
    bool resolve(const std::string& requestId, PermissionDecision decision);

    std::optional<PermissionRequest> pending() const;
    std::size_t queuedCount() const;

  private:
    struct Pending {
        PermissionRequest request;
        Waiter waiter;
        GrantReach reach;
    };

    void enqueue(Pending entry);
    void remove(const std::string& requestId);
    // Makes the oldest queued request, whose waiter is still unanswered, the one shown; the caller holds
    // the lock and announces what this returns.
    std::optional<PermissionRequest> showNextLocked();
    // Takes out of the queue the requests that `decision`, the answer to `answered`, grants as well; the
    // caller holds the lock and answers them.
    std::vector<Waiter> takeCoveredLocked(const Pending& answered, PermissionDecision decision);
    void announce(const std::optional<PermissionRequest>& request) const;

    std::shared_ptr<Executor> mainExecutor_;
    std::shared_ptr<EventBus> bus_;
    mutable std::mutex mutex_;
    std::optional<Pending> pending_;
    std::deque<Pending> queue_;
};

} // namespace kestrune
