#include "Inference/OnDevice/AppleIntelligenceBackend.hpp"

#include "Inference/OnDevice/AppleIntelligenceSupport.hpp"
#include "Inference/OnDevice/ApplePrompt.hpp"
#include "Inference/OnDevice/SnapshotDeltas.hpp"
#include "Inference/SystemOS.hpp"
#include "Support/Text.hpp"

#include <exception>

namespace kestrune {

namespace {

constexpr std::size_t maxDescriptionCharacters = 12000;

using Continuation = std::shared_ptr<StreamContinuation<SampleEvent>>;

// One call of `stream`: gate, prompt, streamed answer, then the one-shot fallback or the retry.
class AppleGeneration {
  public:
    AppleGeneration(OnDeviceModel& model, Continuation continuation, std::stop_token stop)
        : model_(model), continuation_(std::move(continuation)), stop_(std::move(stop)) {}

    void run(bool systemSupportsModel, const std::vector<ConversationMessage>& messages) {
        auto support = AppleIntelligenceSupport::evaluate(systemSupportsModel, model_);
        if (!support.isAvailable()) {
            fail(BackendError::Kind::unavailable, support.unavailableText());
            return;
        }
        instructions_ = ApplePrompt::makeInstructions(messages);
        prompt_ = ApplePrompt::makePrompt(messages);

        try {
            streamAnswer();
        } catch (const std::exception& error) {
            if (isCancellation(error)) {
                endCancelled();
                return;
            }
            retry(messages);
        }
    }

  private:
    void streamAnswer() {
        auto session = model_.makeSession(instructions_);
        auto snapshots = session->streamResponse(prompt_, options_);
        while (true) {
            auto snapshot = snapshots->nextSnapshot(stop_);
            if (stop_.stop_requested()) {
                endCancelled();
                return;
            }
            if (!snapshot) {
                break;
            }
            send(deltas_.offer(AppleIntelligenceBackend::snapshotText(*snapshot)));
        }
        if (!deltas_.hasText()) {
            sendAnswer(session->respond(prompt_, options_, stop_));
        }
        finishStop();
    }

    // A fresh session, told that the images could not be handed over. They are loaded only here, the
    // one place their number is used.
    void retry(const std::vector<ConversationMessage>& messages) {
        try {
            auto imageCount = ApplePrompt::promptImages(messages).size();
            auto session = model_.makeSession(instructions_);
            sendAnswer(session->respond(ApplePrompt::retryPrompt(prompt_, imageCount), options_, stop_));
            finishStop();
        } catch (const std::exception& error) {
            if (stop_.stop_requested()) {
                endCancelled();
                return;
            }
            fail(BackendError::Kind::failed, "Apple Intelligence: " + std::string(error.what()));
        }
    }

    // Once stop is requested, whatever the platform throws comes from the interruption, and no retry
    // may start for a reader that has gone.
    bool isCancellation(const std::exception& error) const {
        const auto* platformError = dynamic_cast<const OnDeviceModelError*>(&error);
        return stop_.stop_requested() || (platformError && platformError->isCancellation());
    }

    // A whole answer goes through the same bookkeeping as the snapshots, so a fallback or retry after
    // partial output never repeats what consumers already hold.
    void sendAnswer(const OnDeviceResponse& response) {
        send(deltas_.offerAnswer(AppleIntelligenceBackend::snapshotText(response)));
    }

    void send(std::string delta) {
        if (!delta.empty()) {
            continuation_->yield(SampleEvent::textDelta(std::move(delta)));
        }
    }

    void finishStop() {
        continuation_->yield(SampleEvent::finished("stop"));
        continuation_->finish();
    }

    void fail(BackendError::Kind kind, const std::string& text) {
        continuation_->fail(std::make_exception_ptr(BackendError(kind, text)));
    }

    void endCancelled() { continuation_->fail(std::make_exception_ptr(SamplerError::cancelled())); }

    OnDeviceModel& model_;
    Continuation continuation_;
    std::stop_token stop_;
    // Left at the platform's defaults: no sampling mode, temperature or length limit.
    OnDeviceGenerationOptions options_;
    std::string instructions_;
    std::string prompt_;
    SnapshotDeltas deltas_;
};

} // namespace

AppleIntelligenceBackend::AppleIntelligenceBackend(std::shared_ptr<OnDeviceModel> model,
                                                   bool systemSupportsModel)
    : model_(std::move(model)), systemSupportsModel_(systemSupportsModel) {}

bool AppleIntelligenceBackend::defaultSystemSupport() {
    return SystemOS::isMacOS27OrLater();
}

SampleStream AppleIntelligenceBackend::stream(SampleRequest request) {
    auto [stream, continuation] = makeStream<SampleEvent>();
    producers_.start(continuation->stopToken(),
                     [model = model_, continuation = continuation, supports = systemSupportsModel_,
                      messages = std::move(request.messages)](std::stop_token stop) {
                         AppleGeneration(*model, continuation, stop).run(supports, messages);
                     });
    return std::move(stream);
}

std::string AppleIntelligenceBackend::snapshotText(const OnDeviceResponse& response) {
    if (response.content) {
        return *response.content;
    }
    if (graphemeCount(response.description) < maxDescriptionCharacters) {
        return response.description;
    }
    return {};
}

} // namespace kestrune
