/*
 * Parks each calling thread on a OneShot and moves the work to the main executor, where one
 * request is shown on behalf of all the callers. requestEnable() queues present(), which stores
 * the waiter and announces a request if none is pending. resolve() or leave() then clears it. The
 * mutex guards pending_ and waiters_, and a pending request has at least one waiter whenever the
 * lock is free.
 */
#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"

#include "Support/Uuid.hpp"
#include "Tools/ToolNotifications.hpp"

#include <algorithm>

namespace kestrune {

TerminalToolsEnableBroker::TerminalToolsEnableBroker(std::shared_ptr<Executor> mainExecutor,
                                                     std::shared_ptr<EventBus> bus,
                                                     std::shared_ptr<ShellToolsPreference> preference)
    : mainExecutor_(std::move(mainExecutor)), bus_(std::move(bus)), preference_(std::move(preference)) {}

TerminalToolsEnableBroker::~TerminalToolsEnableBroker() {
    for (const Waiter& waiter : waiters_)
        waiter->resume(false);
}

bool TerminalToolsEnableBroker::requestEnable(const std::string& commandPreview, std::stop_token stop) {
    if (preference_->isEnabled())
        return true;
    EnableTerminalToolsRequest request{makeUuid(), commandPreview, std::string(requestSummary)};
    auto waiter = std::make_shared<OneShot<bool>>();
    mainExecutor_->post([weak = weak_from_this(), request, waiter] {
        if (auto self = weak.lock())
            self->present(request, waiter);
        else
            waiter->resume(false);
    });
    if (auto answer = waiter->wait(stop))
        return *answer;
    // Resolved before leave() is queued, so a present() that has not run yet sees isResolved() and
    // does not show a request nobody waits for.
    waiter->resume(false);
    mainExecutor_->post([weak = weak_from_this(), waiter] {
        if (auto self = weak.lock())
            self->leave(waiter);
    });
    return *waiter->wait();
}

void TerminalToolsEnableBroker::present(EnableTerminalToolsRequest request, Waiter waiter) {
    // Answered yes while this call was on its way: nothing to ask.
    if (preference_->isEnabled()) {
        waiter->resume(true);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Cancelled before it got here.
        if (waiter->isResolved())
            return;
        // The waiter is stored before the pending check, so a later caller joins the request
        // shown. Its own id and command preview are then dropped, and the user sees the first
        // caller's.
        waiters_.push_back(std::move(waiter));
        if (pending_)
            return;
        pending_ = request;
    }
    // Posted with the lock released, so a handler that calls pending() or resolve() does not meet
    // a mutex this thread still holds.
    bus_->post(std::string(ToolNotifications::enableTerminalTools), std::move(request));
}

void TerminalToolsEnableBroker::leave(const Waiter& waiter) {
    std::string withdrawnId;
    {
        std::lock_guard lock(mutex_);
        std::erase(waiters_, waiter);
        if (!pending_ || !waiters_.empty())
            return;
        withdrawnId = pending_->id;
        pending_.reset();
    }
    bus_->post(std::string(ToolNotifications::promptWithdrawn), std::move(withdrawnId));
}

bool TerminalToolsEnableBroker::resolve(const std::string& requestId, bool enable) {
    std::vector<Waiter> waiters;
    {
        std::lock_guard lock(mutex_);
        if (!pending_ || pending_->id != requestId)
            return false;
        pending_.reset();
        waiters = std::exchange(waiters_, {});
    }
    // Set before the waiters wake, so a resumed caller already finds the tools on.
    if (enable)
        preference_->setEnabled(true);
    for (const Waiter& waiter : waiters)
        waiter->resume(enable);
    return true;
}

std::optional<EnableTerminalToolsRequest> TerminalToolsEnableBroker::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

std::size_t TerminalToolsEnableBroker::waitingCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

} // namespace kestrune
