#include "Tools/Permissions/TerminalToolsEnableBroker.hpp"

#include "Support/Uuid.hpp"
#include "Tools/ToolNotifications.hpp"

namespace kestrune {

TerminalToolsEnableBroker::TerminalToolsEnableBroker(std::shared_ptr<Executor> mainExecutor,
                                                     std::shared_ptr<EventBus> bus,
                                                     std::shared_ptr<ShellToolsPreference> preference)
    : mainExecutor_(std::move(mainExecutor)), bus_(std::move(bus)), preference_(std::move(preference)) {}

TerminalToolsEnableBroker::~TerminalToolsEnableBroker() {
    if (waiter_)
        waiter_->resume(false);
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
    waiter->resume(false);
    mainExecutor_->post([weak = weak_from_this(), id = request.id] {
        if (auto self = weak.lock())
            self->remove(id);
    });
    return *waiter->wait();
}

void TerminalToolsEnableBroker::present(EnableTerminalToolsRequest request, Waiter waiter) {
    Waiter replaced;
    {
        std::lock_guard lock(mutex_);
        // Cancelled before it got here.
        if (waiter->isResolved())
            return;
        replaced = std::exchange(waiter_, waiter);
        pending_ = request;
    }
    if (replaced)
        replaced->resume(false);
    bus_->post(std::string(ToolNotifications::enableTerminalTools), std::move(request));
}

void TerminalToolsEnableBroker::remove(const std::string& requestId) {
    Waiter waiter;
    {
        std::lock_guard lock(mutex_);
        if (!pending_ || pending_->id != requestId)
            return;
        pending_.reset();
        waiter = std::exchange(waiter_, nullptr);
    }
    if (waiter)
        waiter->resume(false);
    bus_->post(std::string(ToolNotifications::promptWithdrawn), requestId);
}

void TerminalToolsEnableBroker::resolve(bool enable) {
    if (enable)
        preference_->setEnabled(true);
    Waiter waiter;
    {
        std::lock_guard lock(mutex_);
        pending_.reset();
        waiter = std::exchange(waiter_, nullptr);
    }
    if (waiter)
        waiter->resume(enable);
}

bool TerminalToolsEnableBroker::resolve(const std::string& requestId, bool enable) {
    {
        std::lock_guard lock(mutex_);
        if (!pending_ || pending_->id != requestId)
            return false;
    }
    resolve(enable);
    return true;
}

std::optional<EnableTerminalToolsRequest> TerminalToolsEnableBroker::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

} // namespace kestrune
