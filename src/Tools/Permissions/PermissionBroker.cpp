/*
 * Keeps the questions waiting for the user: the one shown sits in pending_, the rest in queue_,
 * each with the one-shot waiter its asker blocks on. submit and withdraw only post tasks to the
 * main executor; those tasks and resolve change the queue under mutex_, then answer waiters and
 * post to the bus once the lock is let go, so a listener that calls pending() cannot deadlock. A
 * request leaves the queue when it is shown, withdrawn, covered by another's lasting answer, or
 * found already answered.
 */
#include "Tools/Permissions/PermissionBroker.hpp"

#include "Tools/ToolNotifications.hpp"

#include <algorithm>

namespace kestrune {

PermissionBroker::PermissionBroker(std::shared_ptr<Executor> mainExecutor, std::shared_ptr<EventBus> bus)
    : mainExecutor_(std::move(mainExecutor)), bus_(std::move(bus)) {}

PermissionBroker::~PermissionBroker() {
    // No lock is needed: posted tasks hold weak pointers, which can no longer be locked once
    // destruction has begun.
    if (pending_)
        pending_->waiter->resume(PermissionDecision::reject);
    for (auto& entry : queue_)
        entry.waiter->resume(PermissionDecision::reject);
}

PermissionBroker::Waiter PermissionBroker::submit(PermissionRequest request, GrantReach reach) {
    auto waiter = std::make_shared<OneShot<PermissionDecision>>();
    // The weak pointer keeps a posted task from prolonging the broker's life. If the broker is
    // gone when the task runs, the waiter is still refused, or its asker would block for good.
    mainExecutor_->post(
        [weak = weak_from_this(), entry = Pending{std::move(request), waiter, std::move(reach)}]() mutable {
            if (auto self = weak.lock())
                self->enqueue(std::move(entry));
            else
                entry.waiter->resume(PermissionDecision::reject);
        });
    return waiter;
}

void PermissionBroker::withdraw(std::string requestId) {
    mainExecutor_->post([weak = weak_from_this(), requestId = std::move(requestId)] {
        if (auto self = weak.lock())
            self->remove(requestId);
    });
}

void PermissionBroker::enqueue(Pending entry) {
    std::optional<PermissionRequest> shown;
    {
        std::lock_guard lock(mutex_);
        // Cancelled before it got here: the withdrawal that follows finds nothing to do.
        if (entry.waiter->isResolved())
            return;
        queue_.push_back(std::move(entry));
        if (!pending_)
            shown = showNextLocked();
    }
    announce(shown);
}

void PermissionBroker::remove(const std::string& requestId) {
    Waiter waiter;
    bool wasShown = false;
    std::optional<PermissionRequest> next;
    {
        std::lock_guard lock(mutex_);
        if (pending_ && pending_->request.id == requestId) {
            waiter = pending_->waiter;
            wasShown = true;
            pending_.reset();
            next = showNextLocked();
        } else {
            auto queued = std::ranges::find(queue_, requestId, [](const Pending& p) { return p.request.id; });
            if (queued == queue_.end())
                return;
            waiter = queued->waiter;
            queue_.erase(queued);
        }
    }
    waiter->resume(PermissionDecision::reject);
    // Sent before the next request is announced, so a listener can close the old question before
    // it opens the new one.
    if (wasShown)
        bus_->post(std::string(ToolNotifications::promptWithdrawn), requestId);
    announce(next);
}

bool PermissionBroker::resolve(const std::string& requestId, PermissionDecision decision) {
    Waiter waiter;
    std::vector<Waiter> covered;
    std::optional<PermissionRequest> next;
    {
        std::lock_guard lock(mutex_);
        if (!pending_ || pending_->request.id != requestId)
            return false;
        waiter = pending_->waiter;
        // Done while pending_ still holds the answered request, which is passed by reference, and
        // before the next one is chosen, so a request this answer covers is never shown.
        covered = takeCoveredLocked(*pending_, decision);
        pending_.reset();
        next = showNextLocked();
    }
    waiter->resume(decision);
    for (const Waiter& other : covered)
        other->resume(PermissionDecision::allowOnce);
    announce(next);
    return true;
}

std::vector<PermissionBroker::Waiter> PermissionBroker::takeCoveredLocked(const Pending& answered,
                                                                          PermissionDecision decision) {
    auto covers = [&](const Pending& waiting) {
        if (answered.reach.thisCallOnly || waiting.reach.thisCallOnly)
            return false;
        if (decision == PermissionDecision::alwaysAllowAll)
            return true;
        const GrantReach& grant = answered.reach;
        const GrantReach& reach = waiting.reach;
        // With "terminal::make" always allowed by a session in /w, a waiting "terminal::make" from
        // another session in /w is covered, and one from another session in /x stays queued.
        // allowOnce and reject stop here and cover nothing.
        if (decision != PermissionDecision::alwaysAllowCommand || grant.key.empty() ||
            !reach.coveredByGrant || reach.key != grant.key)
            return false;
        return waiting.request.sessionId == answered.request.sessionId ||
               (grant.workspace && reach.workspace == grant.workspace);
    };
    std::vector<Waiter> covered;
    std::erase_if(queue_, [&](const Pending& waiting) {
        if (!covers(waiting))
            return false;
        covered.push_back(waiting.waiter);
        return true;
    });
    return covered;
}

std::optional<PermissionRequest> PermissionBroker::showNextLocked() {
    // The caller must have emptied pending_, which is overwritten here. Requests cancelled while
    // they queued are dropped silently, since they were never announced.
    while (!queue_.empty()) {
        Pending next = std::move(queue_.front());
        queue_.pop_front();
        if (next.waiter->isResolved())
            continue;
        pending_ = std::move(next);
        return pending_->request;
    }
    return std::nullopt;
}

void PermissionBroker::announce(const std::optional<PermissionRequest>& request) const {
    if (request)
        bus_->post(std::string(ToolNotifications::permission), *request);
}

std::optional<PermissionRequest> PermissionBroker::pending() const {
    std::lock_guard lock(mutex_);
    if (!pending_)
        return std::nullopt;
    return pending_->request;
}

std::size_t PermissionBroker::queuedCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace kestrune
