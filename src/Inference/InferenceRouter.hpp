#pragma once

#include "Inference/Demo/DemoInferenceBackend.hpp"
#include "Inference/InferenceBackend.hpp"
#include "Inference/OnDevice/AppleIntelligenceSupport.hpp"
#include "Support/Clock.hpp"
#include "Support/Defaults.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune {

class SamplerClient;

// What the router asks of the system; replaced in tests to walk every branch.
struct RouterSystem {
    std::function<bool()> supportsOnDeviceModel;
    std::function<AppleIntelligenceSupport()> appleIntelligenceSupport;

    static RouterSystem current();
};

// Picks the backend for every model call. A refusal comes back as a stream that fails with a
// BackendError, so callers need no special path; the router checks no credentials (the HTTP client
// fails without one).
class InferenceRouter {
  public:
    InferenceRouter(std::shared_ptr<Defaults> defaults, std::shared_ptr<Clock> clock,
                    RouterSystem system = RouterSystem::current());

    // Replaces both backends; either may be null. `apple` is the on-device backend.
    void configure(std::shared_ptr<InferenceBackend> zori, std::shared_ptr<InferenceBackend> apple);
    // The app's wiring: Zori over the one model client, and the on-device backend over the system's
    // model (made on every system; routing decides whether it is used).
    void configure(std::shared_ptr<SamplerClient> sampler);

    // Never fails at call time.
    SampleStream stream(SampleRequest request, InferenceProviderKind provider);

  private:
    std::shared_ptr<Defaults> defaults_;
    RouterSystem system_;
    std::shared_ptr<DemoInferenceBackend> demo_;

    std::mutex mutex_;
    std::shared_ptr<InferenceBackend> zori_;
    std::shared_ptr<InferenceBackend> apple_;
};

} // namespace kestrune
