#pragma once

#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceBackend.hpp"

#include <memory>

namespace kestrune {

// The vendor's HTTP API as a backend: the client's own stream, events and end passed on unchanged.
class ZoriInferenceBackend : public InferenceBackend {
  public:
    explicit ZoriInferenceBackend(std::shared_ptr<SamplerClient> sampler);

    InferenceProviderKind kind() const override;
    SampleStream stream(SampleRequest request) override;

  private:
    std::shared_ptr<SamplerClient> sampler_;
};

} // namespace kestrune
