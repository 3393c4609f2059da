#pragma once

#include "Inference/Http/SamplerClient.hpp"
#include "Inference/InferenceBackend.hpp"

#include <memory>

namespace kestrune {

// The vendor's HTTP API as a backend: the client's own stream, events and end passed on unchanged.
class ZoriInferenceBackend : public InferenceBackend {
  public:
    explicit ZoriInferenceBackend(std::shared_ptr<SamplerClient> sampler) : sampler_(std::move(sampler)) {}

    InferenceProviderKind kind() const override { return InferenceProviderKind::zori; }
    SampleStream stream(SampleRequest request) override { return sampler_->stream(std::move(request)); }

  private:
    std::shared_ptr<SamplerClient> sampler_;
};

} // namespace kestrune
