/*
 * Sends each model call to one of three backends: demo mode wins, then the on-device backend if it
 * was asked for and the system supports it, then zori. configure() sets the last two and stream()
 * reads them, with a mutex guarding both pointers. Until configure() has run, calls outside demo
 * mode end in a failed stream.
 */
#include "Inference/InferenceRouter.hpp"

#include "Inference/Demo/DemoModeStore.hpp"
#include "Inference/Http/ZoriInferenceBackend.hpp"
#include "Inference/OnDevice/AppleIntelligenceBackend.hpp"
#include "Inference/SystemOS.hpp"

namespace kestrune {

RouterSystem RouterSystem::current() {
    // Holds the functions, not their results, so the system is asked at routing time rather than
    // once at construction.
    return {&SystemOS::isMacOS27OrLater, &AppleIntelligenceSupport::current};
}

InferenceRouter::InferenceRouter(std::shared_ptr<Defaults> defaults, std::shared_ptr<Clock> clock,
                                 RouterSystem system)
    : defaults_(std::move(defaults)), system_(std::move(system)),
      demo_(std::make_shared<DemoInferenceBackend>(InferenceProviderKind::zori, std::move(clock))) {}

void InferenceRouter::configure(std::shared_ptr<InferenceBackend> zori,
                                std::shared_ptr<InferenceBackend> apple) {
    std::lock_guard lock(mutex_);
    zori_ = std::move(zori);
    apple_ = std::move(apple);
}

void InferenceRouter::configure(std::shared_ptr<SamplerClient> sampler) {
    configure(std::make_shared<ZoriInferenceBackend>(std::move(sampler)),
              std::make_shared<AppleIntelligenceBackend>());
}

namespace {

SampleStream refusal(BackendError::Kind kind, const std::string& text) {
    return makeFailedStream<SampleEvent>(std::make_exception_ptr(BackendError(kind, text)));
}

} // namespace

SampleStream InferenceRouter::stream(SampleRequest request, InferenceProviderKind provider) {
    if (DemoModeStore(defaults_).isActive()) {
        return demo_->stream(std::move(request));
    }
    // Copied under the lock and used outside it: a configure() running meanwhile cannot destroy
    // the backend in use, and no lock is held while a backend starts its stream.
    std::shared_ptr<InferenceBackend> zori;
    std::shared_ptr<InferenceBackend> apple;
    {
        std::lock_guard lock(mutex_);
        zori = zori_;
        apple = apple_;
    }
    // Without system support an appleIntelligence request skips this block and is answered by zori
    // below.
    if (provider == InferenceProviderKind::appleIntelligence && system_.supportsOnDeviceModel()) {
        auto support = system_.appleIntelligenceSupport();
        // Tested before the pointer, so the user reads why the model is unavailable even when no
        // backend was configured.
        if (!support.isAvailable()) {
            return refusal(BackendError::Kind::unavailable, support.unavailableText());
        }
        if (!apple) {
            return refusal(BackendError::Kind::notConfigured, "Apple Intelligence backend not configured");
        }
        return apple->stream(std::move(request));
    }
    if (zori) {
        return zori->stream(std::move(request));
    }
    if (provider == InferenceProviderKind::appleIntelligence) {
        return refusal(BackendError::Kind::notConfigured,
                       "Not signed in. Open Credentials to sign in with vEZ.");
    }
    return refusal(BackendError::Kind::notConfigured, "Zori backend not configured");
}

} // namespace kestrune
