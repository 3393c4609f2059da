/*
 * Blocks the asking thread in a cancellable sleep until an answer, a timeout or a stop ends it.
 * The waiters_ map decides who settles a prompt: whoever take() hands the waiter to must resume
 * it, and everyone else gets null.
 */
#include "Tools/Questions/AskUserBridge.hpp"

#include "Support/Uuid.hpp"
#include "Tools/ToolNotifications.hpp"

namespace kestrune {

AskUserBridge::AskUserBridge(std::shared_ptr<EventBus> bus, std::shared_ptr<Clock> clock)
    : bus_(std::move(bus)), clock_(std::move(clock)) {}

AskUserAnswers AskUserBridge::request(const std::string& sessionId, std::vector<AskUserQuestion> questions,
                                      std::stop_token stop) {
    AskUserPrompt prompt{makeUuid(), sessionId, std::move(questions)};
    const std::string promptId = prompt.id;
    auto waiter = std::make_shared<Waiter>();
    {
        std::lock_guard lock(mutex_);
        waiters_.emplace(promptId, waiter);
    }
    bus_->post(std::string(ToolNotifications::askUser), std::move(prompt));
    {
        // Forwards the caller's stop to the token the sleep watches, so a single token covers both
        // answer and cancellation. If stop was already requested, the callback runs right here.
        std::stop_callback cancelled(stop, [&waiter] { waiter->answered.request_stop(); });
        clock_->sleepFor(answerTimeout, waiter->answered.get_token());
    }
    // Still parked: the time ran out or the turn was cancelled, and no answer can come any more.
    if (take(promptId)) {
        waiter->answers.resume({});
        bus_->post(std::string(ToolNotifications::promptWithdrawn), promptId);
    }
    // When take() found nothing, resolve() holds the waiter but may not have resumed it yet, so
    // this wait also covers that short gap.
    return *waiter->answers.wait();
}

bool AskUserBridge::resolve(const std::string& promptId, AskUserAnswers answers) {
    auto waiter = take(promptId);
    if (!waiter)
        return false;
    waiter->answers.resume(std::move(answers));
    waiter->answered.request_stop();
    return true;
}

std::shared_ptr<AskUserBridge::Waiter> AskUserBridge::take(const std::string& promptId) {
    std::lock_guard lock(mutex_);
    auto found = waiters_.find(promptId);
    if (found == waiters_.end())
        return nullptr;
    auto waiter = std::move(found->second);
    waiters_.erase(found);
    return waiter;
}

} // namespace kestrune
