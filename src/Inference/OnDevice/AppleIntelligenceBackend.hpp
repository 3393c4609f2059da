#pragma once

#include "Inference/InferenceBackend.hpp"
#include "Platform/OnDeviceModel.hpp"
#include "Support/ProducerThreads.hpp"

#include <memory>
#include <string>

namespace kestrune {

// Answers with the operating system's own language model. The model gets no native tools: tools reach
// it as text in the system message, so this backend only ever streams text and a finish. It fails with
// BackendError (unavailable, or the model failed) or SamplingCancelled.
class AppleIntelligenceBackend : public InferenceBackend {
  public:
    // `systemSupportsModel`: whether this system has the framework at all.
    explicit AppleIntelligenceBackend(std::shared_ptr<OnDeviceModel> model = systemOnDeviceModel(),
                                      bool systemSupportsModel = defaultSystemSupport());

    InferenceProviderKind kind() const override { return InferenceProviderKind::appleIntelligence; }
    SampleStream stream(SampleRequest request) override;

    // The text of a snapshot or response: its content, else its description when that is shorter than
    // 12000 characters.
    static std::string snapshotText(const OnDeviceResponse& response);

  private:
    static bool defaultSystemSupport();

    std::shared_ptr<OnDeviceModel> model_;
    bool systemSupportsModel_;
    // Last member: its destruction stops and joins the producers before the rest goes away.
    ProducerThreads producers_;
};

} // namespace kestrune
