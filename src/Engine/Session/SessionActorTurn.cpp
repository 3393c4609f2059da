#include "Engine/Session/SessionActor.hpp"

#include "Engine/CoreServices.hpp"
#include "Inference/SamplerError.hpp"

#include <utility>

namespace kestrune {

void SessionActor::startTurnTask(std::function<void(const TurnTicket&)> body) {
    // Ended tasks are joined after the step, outside the lock.
    std::vector<std::shared_ptr<Task>> ended;
    Step step(*this);
    std::erase_if(turnTasks_, [&](const std::shared_ptr<Task>& task) {
        if (task->isRunning())
            return false;
        ended.push_back(task);
        return true;
    });
    const std::uint64_t generation = ++turnGeneration_;
    auto task = std::make_shared<Task>();
    // Starting a thread waits for nothing; the body waits for this step to end before it reaches the state.
    task->start(
        [this, generation, body = std::move(body), running = runningTurns_.enter()](std::stop_token stop) {
            body(TurnTicket{generation, stop});
            running->leave();
        });
    turnTask_ = task;
    turnTasks_.push_back(std::move(task));
}

void SessionActor::cancelTurnTask(CancelReason reason) {
    Step step(*this);
    cancelReason_ = reason;
    ++turnGeneration_;
    if (!turnTask_)
        return;
    // Stop callbacks run on the cancelling thread: after the lock.
    step.later([task = std::exchange(turnTask_, nullptr)] { task->cancel(); });
}

bool SessionActor::finishTurnTask(const TurnTicket& ticket) {
    Step step(*this);
    if (!turnTask_ || ticket.generation != turnGeneration_)
        return false;
    turnTask_.reset();
    return true;
}

std::optional<CancelReason> SessionActor::cancelReason() const {
    Step step(*this);
    return cancelReason_;
}

bool SessionActor::isCurrent(const Step&, const TurnTicket& ticket) const {
    return ticket.generation == turnGeneration_ && !ticket.stop.stop_requested();
}

SampleAccum SessionActor::sampleOnce(const SampleRequest& request, const std::string& streamingCardId,
                                     const std::string& thinkingCardId, const TurnTicket& ticket) {
    InferenceProviderKind provider;
    std::uint64_t pass;
    {
        Step step(*this);
        if (!isCurrent(step, ticket))
            throw SamplerError::cancelled();
        settleStreamedText(step);
        pass = ++passNumber_;
        pass_.emplace(streamingCardId, thinkingCardId);
        provider = inferenceProvider_;
    }
    // However the pass ends, its gathered text reaches its cards and the pass is forgotten.
    struct PassEnd {
        SessionActor& actor;
        std::uint64_t pass;
        ~PassEnd() { actor.endPass(pass); }
    } passEnd{*this, pass};

    SampleStream stream = services_.router().stream(request, provider);
    while (true) {
        std::optional<SampleEvent> event = stream.next(ticket.stop);
        const Date now = services_.clock()->now();
        Step step(*this);
        if (!isCurrent(step, ticket) || passNumber_ != pass)
            throw SamplerError::cancelled();
        if (!event)
            return pass_->finish(scrollback_);
        applySampleEffect(step, pass_->apply(*event, scrollback_, now));
    }
}

void SessionActor::endPass(std::uint64_t pass) {
    Step step(*this);
    if (passNumber_ != pass || !pass_)
        return;
    pass_->settle(scrollback_);
    pass_.reset();
}

void SessionActor::applySampleEffect(Step& step, SamplingPass::Effect effect) {
    if (effect.working)
        runtimeState_ = AgentRuntimeState::working;
    if (effect.activityLine)
        activityLine_ = std::move(*effect.activityLine);
    if (effect.publishFull)
        publishFull(step);
    if (effect.cacheWhenObserved && uiObservationEnabled_)
        persistScrollbackCache(step, false);
    if (effect.streamedCard) {
        lastStreamedEntryId_ = std::move(effect.streamedCard);
        schedulePublish(step);
    }
}

} // namespace kestrune
